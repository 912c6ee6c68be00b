"""live_odds against the live run itself: every hit/miss sequence of Belvane_Strategy played to its
end at a scripted table, with the fake host, and the odds summed over them; and against the
simulated run's exact_chance, where the two runs stake alike."""

import builtins
import itertools
import math
import types
from fractions import Fraction

import Belvane
import belvane_odds
import live_reference
import pytest
from clock import Clock, FixedDate
from odds_reference import probability
from run_reference import EUROPEAN

# With an empty history the run bets on streets 1 to 10: 1 wins (and is promoted to the top), 0
# never does.
WIN, LOSS = 1, 0
# The warm-up reads 13 results of the history and the latest one before the first bet.
WARM_UP_READS = 14
OUTCOMES = {"Won": "won", "Lost": "lost", "Table Limit": "table_limit", "Tied": "tied"}


class Unscripted(Exception):
    """The run asked for a spin beyond the sequence being played."""


@pytest.fixture
def live_run(host, monkeypatch):
    """Plays one Belvane_Strategy whose spins win or lose as a sequence says, at a table whose
    street limit is the setting's; gives the outcome, the final balance and the spins bet."""
    monkeypatch.setattr(Belvane, "time", Clock())
    monkeypatch.setattr(Belvane, "datetime", FixedDate())

    def play(setting, sequence):
        base_unit, initial_balance, goal, max_loss, progression, table_limit = setting
        if isinstance(progression, str):
            progression = Belvane.process_data({"Belvane_progs": progression})
        spins = iter(sequence)
        reads = itertools.count()
        records = []

        def result_check(casino, table, position):
            if next(reads) < WARM_UP_READS:
                return 0
            try:
                return WIN if next(spins) else LOSS
            except StopIteration:
                raise Unscripted from None

        host.calls.clear()
        host.script(
            "Spinwright",
            is_light=False,
            can_I_bet=True,
            bet_time_closed=True,
            result_check=result_check,
            max_bets=(0.1, 1, table_limit),
            optimize_bet_placement="Old way",
            find_best_combination={1: 1},
            format_time=lambda seconds: "0:00:00",
            save_data=records.append,
        )
        Belvane.Belvane_Strategy(
            "Casino",
            "T1",
            "EUR",
            base_unit,
            initial_balance,
            goal,
            max_loss,
            list(progression),
            "player@example.org",
            2,
            False,
        )
        assert next(spins, None) is None, "the run ended before its sequence did"
        (record,) = records
        return record[7], record[6]

    return play


def every_run(play, setting, p=EUROPEAN, least=1e-15):
    """(probability, outcome, final balance, spins) of every sequence the run plays to its end
    when a spin wins with probability p, but for those less likely than `least` (a run that can
    come back to its reset state has sequences of any length), whose summed probability is given
    as well."""
    pending, runs, dropped = [()], [], 0.0
    while pending:
        sequence = pending.pop()
        w = probability(sequence, p)
        if w == 0.0:
            continue
        try:
            outcome, balance = play(setting, sequence)
        except Unscripted:
            if w < least:
                dropped += w
            else:
                pending += [sequence + (True,), sequence + (False,)]
            continue
        runs.append((w, outcome, balance, len(sequence)))
    return runs, dropped


# Small settings whose runs can all be played, between them every outcome, a table limit that
# stops the progression, a win landing back on the reset balance, a goal of 0, a first stake
# already past the loss limit, amounts with cents, fractions and multipliers that are floats.
SMALL = {
    "ints": (1, 100, 5, 30, [2, 3], 500),
    "a win back at the reset balance resets": (1, 100, 2, 100, [5], 500),
    "stakes reaching the table limit": (1, 100, 10, 100, [2, 3], 1.5),
    "a profit that ends Lost": (1, 100, 50, 100, [30], 500),
    "cents: Won, Lost and Tied": (0.3, 77.77, 6.6, 33.3, [20], 10),
    "cents: Won, Lost and Table Limit, from text": (0.3, 77.77, 6.6, 33.3, "4", 2),
    "goal 0": (1, 100, 0, 100, [2], 500),
    "goal 0 above a balance that rounds down": (1, 100.004, 0, 50, [2], 500),
    "first stake past the loss limit": (1, 100, 5, 5, [2], 500),
    "first stake past the loss limit and the table limit": (1, 100, 5, 5, [2], 0.5),
    "fractions": (Fraction(1, 4), Fraction(201, 4), 2, 10, [2, 3], Fraction(5, 2)),
    "float multipliers": (0.5, 50, 3, 20, [1.5, 2.5], 100),
}


@pytest.mark.parametrize("setting", SMALL.values(), ids=SMALL.keys())
def test_live_odds_is_the_sum_over_every_spin_sequence_of_belvane_strategy(setting, live_run):
    runs, dropped = every_run(live_run, setting)
    assert dropped < 1e-13
    odds = belvane_odds.live_odds(*setting)
    for outcome, name in OUTCOMES.items():
        assert getattr(odds, name) == pytest.approx(sum(w for w, o, _, _ in runs if o == outcome), abs=1e-12), outcome
    assert odds.won + odds.lost + odds.table_limit + odds.tied == pytest.approx(1, abs=1e-15)
    assert odds.expected_balance == pytest.approx(sum(w * float(b) for w, _, b, _ in runs), rel=1e-12)
    assert odds.expected_spins == pytest.approx(sum(w * n for w, _, _, n in runs), rel=1e-12, abs=1e-12)


@pytest.mark.parametrize("p", [0.0, 0.1, 0.5, 18 / 37, 0.999, 1.0])
def test_hit_probability(p, live_run):
    setting = SMALL["a win back at the reset balance resets"]
    runs, dropped = every_run(live_run, setting, p)
    odds = belvane_odds.live_odds(*setting, hit_probability=p)
    assert dropped < 1e-13
    assert odds.won == pytest.approx(sum(w for w, o, _, _ in runs if o == "Won"), abs=1e-12)
    assert odds.expected_spins == pytest.approx(sum(w * n for w, _, _, n in runs), rel=1e-12)


def test_the_round_in_use_is_the_one_named_round_in_the_builtins(live_run, monkeypatch):
    # The run looks round up by name: a replaced built-in changes its stakes and balances, and
    # live_odds follows it.
    setting = SMALL["cents: Won, Lost and Tied"]
    before = belvane_odds.live_odds(*setting)
    builtin_round = builtins.round
    monkeypatch.setattr(builtins, "round", lambda x, n: builtin_round(x, n - 1))
    runs, dropped = every_run(live_run, setting)
    odds = belvane_odds.live_odds(*setting)
    assert odds != before and dropped < 1e-13
    for outcome, name in OUTCOMES.items():
        assert getattr(odds, name) == pytest.approx(sum(w for w, o, _, _ in runs if o == outcome), abs=1e-12)
    assert odds.expected_balance == pytest.approx(sum(w * b for w, _, b, _ in runs), rel=1e-12)


@pytest.mark.slow
def test_the_prod_in_use_is_the_one_named_prod_in_math(live_run, monkeypatch):
    # The run looks math.prod up at each loss: a replaced one changes its stakes, and live_odds
    # follows it, asking it once for each level's product, of prog[counter], ..., prog[0].
    setting = SMALL["ints"]
    before = belvane_odds.live_odds(*setting)
    builtin_prod, asked = math.prod, []

    def halved(entries):
        asked.append(entries)
        return builtin_prod(entries) / 2

    monkeypatch.setattr(math, "prod", halved)
    odds = belvane_odds.live_odds(*setting)
    prog = live_reference.multipliers(setting[4])
    assert len(asked) >= 2 and asked == [live_reference.products(prog, counter) for counter in range(len(asked))]
    runs, dropped = every_run(live_run, setting)
    assert odds != before and dropped < 1e-13
    for outcome, name in OUTCOMES.items():
        assert getattr(odds, name) == pytest.approx(sum(w for w, o, _, _ in runs if o == outcome), abs=1e-12)
    assert odds.expected_balance == pytest.approx(sum(w * b for w, _, b, _ in runs), rel=1e-12)


def test_each_outcome_occurs_among_the_settings():
    seen = {
        name
        for setting in SMALL.values()
        for name in OUTCOMES.values()
        if 0 < getattr(belvane_odds.live_odds(*setting), name) < 1
    }
    assert seen == set(OUTCOMES.values())


def test_a_stop_that_the_report_reads_otherwise_is_tied(live_run):
    # From 1 with stakes 0.01, 0.03, 0.06: a win at 0.03 rounds back to 1 and resets, two losses
    # in a row leave 0.96, and 0.96 - 0.06 falls below the floor 0.9 while 0.96 is not below
    # 0.9 + 0.06: the run stops, but not "Lost".
    setting = (0.001, 1, 0.02, 0.1, [3], 100)
    assert live_run(setting, [False, True, True, False, False]) == ("Tied", 0.96)
    odds = belvane_odds.live_odds(*setting)
    assert (odds.tied, odds.expected_balance) == (1.0, pytest.approx(0.96))


class UnequalToItself(float):
    """A float that rounds to itself and is unequal to everything, itself included."""

    def __round__(self, ndigits=None):
        return self

    def __ne__(self, other):
        return True


def test_the_lost_rule_compares_as_the_run_does_also_an_amount_with_itself(live_run):
    # The first stake is past the loss limit: the run ends with the very balance it was given,
    # which `!=` calls unequal to itself, so the report says "Lost".
    setting = (1, UnequalToItself(100), 5, 5, [2], 500)
    assert live_run(setting, []) == ("Lost", 100)
    assert belvane_odds.live_odds(*setting).lost == 1.0


# Where the live run stakes as the simulated run does (progression 3, then doublings) and no
# table limit can stop it, and every amount has at most 2 decimals, the two runs play alike but
# for their resets: at least back at the balance of the last reset, or above it.
SHARED = {
    "ints": (1, 100, 5, 100),
    "halves": (0.5, 200, 20, 150),
    "tenths": (0.1, 1000, 10, 500),
    "cents": (0.25, 50, 3, 20),
}


@pytest.mark.parametrize("setting", SHARED.values(), ids=SHARED.keys())
def test_with_the_simulators_stakes_the_live_run_has_its_odds(setting):
    # Its stakes are 10 base units, then 30 * 2**k: a win gains 6 base units * 2**k, and a
    # balance below the last reset (by 10 base units, and multiples of 6 since) never lands
    # on it exactly; so the two reset rules never differ here.
    simulated = belvane_odds.run_odds(*setting)
    live = belvane_odds.live_odds(*setting, [3], math.inf)
    assert (live.won, live.expected_balance, live.expected_spins) == pytest.approx(
        (simulated.chance, simulated.expected_balance, simulated.expected_spins), rel=1e-12
    )
    assert live.table_limit == live.tied == 0.0


def test_a_win_landing_on_the_reset_balance_resets_the_live_run_only(live_run, monkeypatch):
    # Base unit 0.001: stakes 0.01, whose wins round to nothing, then 0.03. A loss leaves 0.99
    # and a win at 0.03 brings the balance back to exactly 1. The live run, at least back at
    # its reset balance, starts again from 0.01, and its next win leaves 1; the simulated run,
    # not above its highest balance, stays at 0.03, and its next win makes 1.01, its goal.
    setting = (0.001, 1, 0.01, 0.5)
    spins = iter([0, 10, 10])  # a miss, then two hits
    monkeypatch.setattr(Belvane, "Percentages", types.SimpleNamespace(spin_wheel=lambda: next(spins)))
    assert Belvane.Belvane_Simulator(*setting) == "yes"
    with pytest.raises(Unscripted):
        live_run((*setting, [3], math.inf), [False, True, True])
    # Over all their runs, the resets at 1 cost the live run most of its chance.
    assert belvane_odds.exact_chance(*setting) > 0.9
    assert belvane_odds.live_odds(*setting, [3], math.inf).won < 0.55


# Runs that come back to their reset state with a chance near 1 (stakes that a win's rounding
# gives back whole, or that do not move the balance at all), so that they end only after long
# streaks of losses: their odds against the chain solved in exact rationals.
RARELY_ENDING = {
    "stakes of a cent or less": (1e-5, 1, 0.05, 0.5, [2], 100),
    "stakes of nothing for longer": (2e-6, 1, 0.05, 0.5, [2], 100),
    "a balance that no stake moves": (0.3, 2**60, 1, 1, [2], math.inf),
    "420 losses before a stake of a cent": (0.0005 / 2**420 * 1.01, 100, 0.05, 0.05, [2], 100),
}


@pytest.mark.parametrize("setting", RARELY_ENDING.values(), ids=RARELY_ENDING.keys())
def test_a_run_that_rarely_leaves_its_reset_state_keeps_its_precision(setting):
    odds = belvane_odds.live_odds(*setting)
    assert odds[:6] == pytest.approx([float(x) for x in live_reference.live_chain(*setting)], rel=5e-15, abs=0)
    assert odds.won + odds.lost + odds.table_limit + odds.tied == pytest.approx(1, abs=1e-15)


@pytest.mark.parametrize(
    "setting, p, message",
    [
        # A stake of 0.00 for 986 levels: a run ends only after 987 losses in a row, which no float holds.
        (
            (1e-300, 100, 10, 50, [2], 100),
            EUROPEAN,
            r"^this run comes back to the balance of a reset so surely .* "
            r"below the normal floats \(2.2e-308\)",
        ),
        ((0.0005 / 2**430, 100, 0.05, 0.05, [2], 100), 0.9, "below the normal floats"),
        # A stake of 0.01 whose win rounds back to nothing: with every spin a hit the run never ends.
        ((0.001, 1, 0.02, 0.1, [3], 100), 1.0, "^with hit_probability 1 this run never ends"),
    ],
    ids=["no float holds the chance of ending", "only a subnormal float holds it", "hit_probability 1"],
)
def test_a_run_whose_end_cannot_be_solved_says_why(setting, p, message):
    with pytest.raises(ValueError, match=message):
        belvane_odds.live_odds(*setting, hit_probability=p)
