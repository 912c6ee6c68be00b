"""The demo's command line. Every setting is checked here, before anything is written, and a
mistake is reported as argparse reports it: the option, what is wrong, exit status 2."""

import argparse
import math
import os

import belvane_odds

from demo import chips

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_OUT = os.path.join("artifacts", "demo")
# `./run` works from the repository; it passes the folder it was called from in this variable,
# so that a relative --out means what it means in the caller's shell.
CALLER_FOLDER = "BELVANE_CALLER_FOLDER"


def caller_folder():
    return os.environ.get(CALLER_FOLDER) or os.getcwd()


# The table keeps its account in cents, and the graph and the odds work on floats, which hold
# every cent only well below 2**53 cents; amounts beyond this are no table's anyway.
MAX_AMOUNT = 10**12
# What --table-limit takes for a table without a limit.
NO_LIMIT = "none"


def amount(text):
    """An amount as the host passes it: an integer when typed as one, else a float."""
    try:
        value = int(text)
    except ValueError:
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
        if not math.isfinite(value):
            raise argparse.ArgumentTypeError(f"{text!r} is not a finite number") from None
    if abs(value) > MAX_AMOUNT:
        raise argparse.ArgumentTypeError(f"{text!r} is beyond {MAX_AMOUNT:,}, the largest amount the demo takes")
    return value


def base_unit(text):
    value = amount(text)
    cents = chips.to_cents(value)
    if cents <= 0 or cents % chips.SMALLEST or abs(cents - value * 100) > 1e-6:
        raise argparse.ArgumentTypeError(f"{text!r} is not a positive multiple of the smallest chip, {chips.CHIPS[0]}")
    return value


def table_limit(text):
    return math.inf if text.strip().lower() == NO_LIMIT else amount(text)


def progression(text):
    """The progression as the user types it into the host's form, read by the modules' own
    reader of that text (the one the live run's hand-over uses). Multipliers below 1 would keep
    the stake from growing, and the run would never end; the reader refuses them too."""
    try:
        belvane_odds.live_stakes(chips.CHIPS[0], text, 1)
    except ValueError as e:
        raise argparse.ArgumentTypeError(f"{text!r}: {str(e).removeprefix('live_stakes(): ')}") from None
    return text


def address(text):
    """The report's address: a header line of the e-mail, so one line of text, and text that
    the e-mail file can hold (a command line can pass bytes that are not)."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        raise argparse.ArgumentTypeError(f"{text!r} holds bytes that are not text") from None
    if not text.isprintable():
        raise argparse.ArgumentTypeError(f"{text!r} is not one line of printable text")
    return text


def max_states(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if not 1 <= value <= belvane_odds.MAX_STATES:
        raise argparse.ArgumentTypeError(f"{text!r} is not from 1 to {belvane_odds.MAX_STATES}")
    return value


def runs(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"{text!r} is below 0")
    return value


def parser():
    p = argparse.ArgumentParser(
        prog="./run demo",
        description="Run the Belvane plug-in in a simulated roulette host: install it into a copy of "
        "the host's page, estimate its chances on a seeded wheel, give the exact odds of "
        "the host's simulated run and of your live run, and play one live run at a "
        "simulated table, on a simulated clock; all it prints goes into report.html too.",
    )
    p.add_argument("--balance", type=amount, default=500, help="starting balance, EUR (default: %(default)s)")
    p.add_argument(
        "--goal", type=amount, default=40, help="profit to reach, EUR above the starting balance (default: %(default)s)"
    )
    p.add_argument(
        "--loss-limit",
        type=amount,
        default=250,
        help="largest loss to accept, EUR below the starting balance (default: %(default)s)",
    )
    p.add_argument(
        "--base-unit",
        type=base_unit,
        default=0.2,
        help=f"stake on one street at the base level, EUR, a multiple of the smallest chip, "
        f"{chips.CHIPS[0]} (default: %(default)s); a spin's stake is 10 times it",
    )
    p.add_argument(
        "--progression",
        type=progression,
        default="2,2,3",
        help="whole numbers separated by commas, as typed into the host's form and read as "
        "the live run reads the host's form data: the k-th loss since the stake was last reset "
        "multiplies the stake by the k-th number, and each loss after them doubles it; "
        "empty for none (default: %(default)s)",
    )
    p.add_argument("--seed", type=int, default=8, help="seed of the wheel, a whole number (default: %(default)s)")
    p.add_argument(
        "--table-limit",
        type=table_limit,
        default=100,
        help=f"the table's largest stake on one street, EUR, or '{NO_LIMIT}' for a table "
        "without a limit (default: %(default)s)",
    )
    p.add_argument(
        "--email", type=address, default="player@example.com", help="where the report goes (default: %(default)s)"
    )
    p.add_argument(
        "--out",
        default=None,
        help="folder for the edited page, the graphs, the records, the e-mail and report.html; the demo "
        f"replaces it whole, so it must be new, empty or written by the demo (default: {DEFAULT_OUT} "
        "in the repository)",
    )
    p.add_argument(
        "--max-states",
        type=max_states,
        default=belvane_odds.MAX_STATES,
        help="the most run states the exact odds solve for one figure (default and largest: %(default)s)",
    )
    p.add_argument(
        "--runs",
        type=runs,
        default=0,
        help="after the live run, play this many more live runs at the simulated table, each "
        "on spins of its own, and count their outcomes beside the exact odds of your run "
        "(default: %(default)s)",
    )
    return p


def parse_args(argv):
    p = parser()
    args = p.parse_args(argv)
    if args.balance <= 0:
        p.error(f"argument --balance: must be above 0, not {args.balance}")
    if args.goal <= 0:
        p.error(f"argument --goal: must be above 0, not {args.goal}")
    if not 0 < args.loss_limit <= args.balance:
        p.error(
            f"argument --loss-limit: must be above 0 and at most the balance, {args.balance}, not {args.loss_limit}"
        )
    first_stake = round(10 * args.base_unit, 2)
    if first_stake > args.balance:
        p.error(
            f"argument --base-unit: the first stake, 10 times the base unit ({first_stake:g}), "
            f"is above the balance, {args.balance}"
        )
    if args.table_limit < args.base_unit:
        p.error(f"argument --table-limit: must be at least the base unit, {args.base_unit}, not {args.table_limit}")
    if args.out is None:
        args.out = os.path.join(ROOT, DEFAULT_OUT)
    else:
        args.out = os.path.join(caller_folder(), os.path.expanduser(args.out))
    args.out = os.path.realpath(args.out)
    return args, p
