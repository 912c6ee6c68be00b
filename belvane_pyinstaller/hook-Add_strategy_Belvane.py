# What the installer imports when it runs: its attributes os and sys, io and tempfile for the
# rewrite of the host's files, hashlib, json and stat for the journal of a file written in
# place, and the platform's file lock on the host's folder (fcntl, or msvcrt with time for its
# retries on Windows; each is taken where the platform has it).
hiddenimports = ["os", "sys", "io", "tempfile", "hashlib", "json", "stat", "time", "fcntl", "msvcrt"]
