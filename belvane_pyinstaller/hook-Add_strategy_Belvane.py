# What the installer imports when it runs: its attributes os and sys, io and tempfile for the
# rewrite of the host's files, and the platform's file lock on the host's folder (fcntl, or
# msvcrt with time for its retries on Windows; each is taken where the platform has it).
hiddenimports = ["os", "sys", "io", "tempfile", "time", "fcntl", "msvcrt"]
