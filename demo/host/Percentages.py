"""The host's simulated wheel for the strategy's estimates, seeded by the simulated host."""

from demo import session

spin_wheel = session.current().estimate_spin
