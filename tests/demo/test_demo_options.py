"""The demo's options, by their properties: any value of any option is either named as a mistake
of that option (exit status 2, no traceback) or taken, and a taken setting goes through every
step that the demo sets up from it (the table, the chips of the first stake, the stake ladder,
the stop test, the graph's scales), in-process."""

import contextlib
import io
import math
import re
import tempfile

import Belvane
import pytest
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

from demo import chips, meaning, odds, options, stop
from demo.clock import SimulatedClock
from demo.formats import money, street_limit
from demo.graph import BalanceGraph
from demo.records import Outbox
from demo.table import LiveTable
from demo.wheel import Wheel

AMOUNTS = ("--balance", "--goal", "--loss-limit", "--base-unit", "--table-limit")

# Texts of numbers the way people and programs write them, odd ones included.
numbers = st.one_of(
    st.integers(-(10**32), 10**32).map(str),
    st.floats().map(repr),
    st.floats(min_value=1e-12, max_value=1e15).map(lambda x: f"{x:.{len(repr(x)) % 4}f}"),
    st.sampled_from(
        [
            "0",
            "0.1",
            "0.15",
            "1e-9",
            "1e308",
            "-1e308",
            "inf",
            "nan",
            "none",
            "None",
            " 2 ",
            "1_000",
            "\u0663",
            "",
            "1,5",
            "0x10",
            "2e2",
        ]
    ),
    st.text(max_size=6),
)
progressions = st.one_of(
    st.lists(st.integers(-2, 10**25), max_size=6).map(lambda xs: ",".join(map(str, xs))),
    st.sampled_from(["", " , ,", "2,,3,", "1_0", "2.5", "٣", "0", "9" * 5000]),
    st.text(alphabet="0123456789, -", max_size=12),
)
whole = st.one_of(st.integers(-(10**10), 3 * 10**6).map(str), numbers)
# Any text a command line can pass, bytes that are not UTF-8 (as surrogates) and line breaks included.
texts = st.text(st.characters(blacklist_categories=()), max_size=12)
values = {
    **{name: numbers for name in AMOUNTS},
    "--progression": st.one_of(progressions, texts),
    "--seed": whole,
    "--max-states": whole,
    "--runs": whole,
    "--email": st.one_of(st.emails(), texts),
}


def parse(argv):
    """(args, None) for a taken setting, (None, message) for a refused one."""
    err = io.StringIO()
    with contextlib.redirect_stderr(err):
        try:
            args, _ = options.parse_args(argv)
        except SystemExit as e:
            assert e.code == 2, err.getvalue()
            return None, err.getvalue()
    return args, None


def set_up(args):
    """What the demo makes of a setting before and around its runs, short of playing them."""
    table = LiveTable(SimulatedClock(0.0), Wheel("options"), args.balance, args.table_limit)
    assert table.max_bets()[2] == args.table_limit
    first = round(10 * args.base_unit, 2)
    assert chips.combination(chips.to_cents(round(first / 10, 2)))
    # The demo's live run reads it through the host's form data.
    progression = Belvane.process_data({"Belvane_progs": args.progression})
    assert all(m >= 1 for m in progression)
    stop.explain(args.base_unit, args.balance, args.goal, args.loss_limit, progression, args.table_limit, [], [], "EUR")
    meaning.ladder(args.base_unit, args.balance, args.goal, args.loss_limit, progression, args.table_limit, "EUR")
    for value in (args.balance, args.goal, args.loss_limit, args.base_unit):
        assert math.isfinite(float(value)) and money(value, "EUR")
    odds.your_run(progression, args.table_limit, "EUR")
    street_limit(args.table_limit, "EUR")
    graph = BalanceGraph("Live Stats", "Belvane", args.balance, "unused.png", args.goal, args.loss_limit, "EUR")
    graph.update_graph("Belvane", [0, 1], [args.balance, round(args.balance - first, 2)], first)
    graph.render()
    with tempfile.TemporaryDirectory() as folder:
        Outbox(folder, "EUR").send_email(
            "Evermoor",
            "Europa_1",
            args.email,
            "Won",
            "EUR",
            args.base_unit,
            args.balance,
            args.balance,
            args.goal,
            "0:00:00",
            "Belvane",
            from_addr="a@example.com",
        )


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(
    st.dictionaries(st.sampled_from(sorted(values)), st.none(), max_size=4).flatmap(
        lambda chosen: st.fixed_dictionaries({name: values[name] for name in chosen})
    )
)
@example({"--balance": "100000000000000000000000000000"})
@example({"--base-unit": "1e-9"})
@example({"--table-limit": "1e308"})
@example({"--table-limit": "none"})
@example({"--email": "player\udcff@example.com"})
@example(
    {
        "--balance": "1000000000000",
        "--goal": "1000000000000",
        "--loss-limit": "1000000000000",
        "--base-unit": "0.1",
        "--table-limit": "none",
    }
)
def test_every_option_value_is_named_as_a_mistake_or_set_up(chosen):
    argv = [f"{name}={value}" for name, value in chosen.items()] + ["--out", "unused"]
    args, message = parse(argv)
    if message is not None:
        assert "Traceback" not in message
        # A mistake is named by an option the user gave, never by a default that clashes with it.
        named = re.search(r"^\./run demo: error: argument (--[a-z-]+): ", message, re.M)
        assert named and named.group(1) in chosen, message
    else:
        set_up(args)


@given(progressions, st.booleans())
@example("--", False)
@example("--", True)
@example("-1,2", True)
def test_a_progression_is_taken_when_the_host_reads_multipliers_that_climb_from_it(text, apart):
    # Written --progression=TEXT, or TEXT as the next word, where argparse would take a text that
    # starts with "-" for an option.
    args, _ = parse(["--progression", text] if apart else [f"--progression={text}"])
    try:
        multipliers = Belvane.process_data({"Belvane_progs": text})
    except ValueError:
        multipliers = None
    assert (args is not None) == (multipliers is not None and all(m >= 1 for m in multipliers))
    if args is not None:
        assert args.progression == text


@pytest.mark.parametrize(
    "argv, field, value",
    [
        (["--email", "-me@example.com"], "email", "-me@example.com"),
        (["--email=--"], "email", "--"),
        (["--seed", "-5"], "seed", -5),
        (["--prog", "-"], None, "argument --progression: '-': "),  # abbreviated, as argparse allows
        (["--balance", "--"], None, "argument --balance: '--' is not a number"),
        (["--goal=-3"], None, "argument --goal: must be above 0, not -3"),
    ],
)
def test_a_value_that_reads_like_an_option_is_the_options_own(argv, field, value):
    args, message = parse(argv)
    if field is None:
        assert message is not None and value in message, message
    else:
        assert getattr(args, field) == value


@pytest.mark.parametrize(
    "argv, goal, loss_limit, max_loss_if_lost",
    [
        ([], 40, 250, 125),
        (["--balance", "100"], 8, 50, 25),
        (["--balance", "1000", "--goal", "7"], 7, 500, 250),
        (["--balance", "2"], 0.2, 1, 0.5),
        # One chip at least: 8 % of 1.00 is 0.08, and the loss limit no more than the balance.
        (["--balance", "1", "--base-unit", "0.1"], 0.1, 0.5, 0.2),
        (["--balance", "300", "--loss-limit", "90"], 24, 90, 45),
        (["--loss-limit", "200", "--max-loss-if-lost", "0"], 40, 200, 0),
        # Half of 0.10 is no chip: the bound is one chip.
        (["--balance", "1", "--base-unit", "0.1", "--loss-limit", "0.1"], 0.1, 0.1, 0.1),
    ],
)
def test_the_goal_and_the_loss_limit_follow_the_balance_unless_given(argv, goal, loss_limit, max_loss_if_lost):
    args, message = parse([*argv, "--out", "unused"])
    assert message is None, message
    assert (args.goal, args.loss_limit, args.max_loss_if_lost) == (goal, loss_limit, max_loss_if_lost)
    # Whole amounts stay ints, as the host passes what the user types.
    assert all(type(v) is int for v in (args.goal, args.loss_limit) if v == int(v))


@pytest.mark.parametrize(
    "argv, message",
    [
        (["--balance", "1.5"], "argument --balance: 1.5 is below the first stake, 10 times the default base unit 0.2"),
        (
            ["--balance", "5000", "--base-unit", "120"],
            "argument --base-unit: 120 is above the default table limit, 100",
        ),
        (["--balance", "100", "--loss-limit", "250"], "argument --loss-limit: must be above 0 and at most the balance"),
        (["--base-unit", "60"], "argument --base-unit: the first stake, 10 times the base unit (600), is above"),
    ],
)
def test_a_default_that_does_not_fit_is_named_by_the_users_own_option(argv, message):
    _, said = parse([*argv, "--out", "unused"])
    assert said is not None and message in said, said


def test_the_help_gives_every_option_and_the_defaults_that_follow_the_balance(capsys):
    with pytest.raises(SystemExit) as exited:
        options.parse_args(["--help"])
    assert exited.value.code == 0
    said = " ".join(capsys.readouterr().out.split())
    for name in [*values, "--max-loss-if-lost", "--out"]:
        assert f"{name} " in said, name
    assert "(default: 8 % of the balance, to the 0.10 chip)" in said
    assert "(default: 50 % of the balance, to the 0.10 chip)" in said and "(default: 50 % of the loss limit)" in said
