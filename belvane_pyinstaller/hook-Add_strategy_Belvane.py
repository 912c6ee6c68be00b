# What the installer imports when it runs: its attributes os and sys, and tempfile for the
# rewrite of the host's files through a temporary file beside them.
hiddenimports = ["os", "sys", "tempfile"]
