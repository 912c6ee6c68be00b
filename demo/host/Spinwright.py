"""The host's table module as the simulated host provides it: the table's state and results,
the chip work, the records and the e-mail, all answered by the running simulated host, from
the table and the outbox it has seated at the time of the call."""

from demo import session
from demo.session import BASE_UNITS

_host = session.current()


def is_light(casino, table):
    _host.check_table(casino, table)
    return False


def mute(casino, table):
    _host.check_table(casino, table)


def speak_message():
    pass


def can_I_bet(casino, table):
    _host.check_table(casino, table)
    return _host.table.can_I_bet()


def bet_time_closed(casino, table):
    _host.check_table(casino, table)
    return _host.table.bet_time_closed()


def result_check(casino, table, i):
    _host.check_table(casino, table)
    return _host.table.result_check(i)


def max_bets(casino, table):
    _host.check_table(casino, table)
    return _host.table.max_bets()


def optimize_bet_placement(casino, table, currency, streets, stake, version):
    _host.check_table(casino, table, currency)
    return _host.table.optimize_bet_placement(streets, stake, version)


def find_best_combination(casino, table, currency, street_stake, version):
    _host.check_table(casino, table, currency)
    return _host.table.find_best_combination(street_stake, version)


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    _host.check_table(casino, table, currency)
    _host.table.click_at_base_unit(chip)


def click_on_triple(casino, table, street):
    _host.check_table(casino, table)
    _host.table.click_on_triple(street)


def click_at_double(casino, table, initial_balance, version):
    _host.check_table(casino, table)
    _host.table.click_at_double()


def format_time(seconds):
    return _host.outbox.format_time(seconds)


def save_balance(values):
    _host.outbox.save_balance(values)


def save_data(record):
    _host.outbox.save_data(record)


def send_email(*values, from_addr):
    _host.outbox.send_email(*values, from_addr=from_addr)


def get_base_units(casino, table, currency):
    _host.check_table(casino, table, currency)
    return list(BASE_UNITS)
