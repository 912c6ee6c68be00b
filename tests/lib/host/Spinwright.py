"""Fake of the host's table module: every operation records its call and answers from the
test's script (see host_script)."""

from host_script import operation

for _name in (
    "is_light",
    "mute",
    "speak_message",
    "can_I_bet",
    "bet_time_closed",
    "result_check",
    "max_bets",
    "optimize_bet_placement",
    "find_best_combination",
    "click_at_base_unit",
    "click_on_triple",
    "click_at_double",
    "format_time",
    "save_balance",
    "save_data",
    "send_email",
    "get_base_units",
):
    globals()[_name] = operation("Spinwright", _name)
del _name
