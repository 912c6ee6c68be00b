"""A simulated roulette host that runs the whole Belvane plug-in: the installer on a copy of
the host's page, the estimates on a seeded wheel and one live run at a simulated table.

`python -m demo --help` lists the options."""
