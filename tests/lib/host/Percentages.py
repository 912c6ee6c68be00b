"""Fake of the host's simulated wheel."""

from host_script import operation

spin_wheel = operation("Percentages", "spin_wheel")
