"""The demo's command line. Every setting is checked here, before anything is written, and a
mistake is reported as argparse reports it: the option, what is wrong, exit status 2. A mistake
is named by an option the user typed: a default that does not fit the user's own values is not
theirs to fix."""

import argparse
import math
import os
import sys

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
DEFAULT_BALANCE = 500
DEFAULT_BASE_UNIT = 0.2
DEFAULT_TABLE_LIMIT = 100
# The goal and the loss limit follow the balance unless given: these shares of it, to the chip.
GOAL_SHARE = 0.08
LOSS_LIMIT_SHARE = 0.5
# The bound on the average loss of a run that ends "Lost", for the third pick of a base unit:
# this share of the loss limit unless given.
LOSS_IF_LOST_SHARE = 0.5


def to_the_chip(value):
    """`value` to the nearest multiple of the smallest chip, one chip at least; a whole amount
    as an int, as the host passes what the user types."""
    cents = max(round(value * 100 / chips.SMALLEST), 1) * chips.SMALLEST
    return cents // 100 if cents % 100 == 0 else cents / 100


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


class Parser(argparse.ArgumentParser):
    """argparse, but an option's value is the user's whatever it reads: argparse would take a
    value that starts with "-" for an option of its own, and drops a value "--" (its mark for
    the end of the options) even when it is given as --name=--."""

    def __init__(self, *args, **kwargs):
        self.long_options = {}  # each long option string to its action; --help is added by argparse
        super().__init__(*args, **kwargs)

    def add_argument(self, *args, **kwargs):
        action = super().add_argument(*args, **kwargs)
        self.long_options.update({name: action for name in action.option_strings if name.startswith("--")})
        return action

    def takes_a_value(self, word):
        """Whether `word` names an option that takes a value, in full or abbreviated as argparse
        allows; an ambiguous abbreviation is argparse's to refuse."""
        if word in self.long_options:
            meant = [self.long_options[word]]
        elif word.startswith("--") and "=" not in word and self.allow_abbrev:
            meant = list({id(a): a for name, a in self.long_options.items() if name.startswith(word)}.values())
        else:
            return False
        return len(meant) == 1 and meant[0].nargs is None

    def joined(self, argv):
        """argv with each value that follows its option joined to it as --name=value, which
        argparse takes as it stands."""
        words = iter(argv)
        out = []
        for word in words:
            if word == "--":  # the end of the options: what follows is argparse's to refuse
                out.append(word)
                out.extend(words)
                break
            value = next(words, None) if self.takes_a_value(word) else None
            out.append(word if value is None else f"{word}={value}")
        return out

    def parse_args(self, args=None, namespace=None):
        return super().parse_args(self.joined(sys.argv[1:] if args is None else args), namespace)

    def _get_values(self, action, arg_strings):
        if action.option_strings and action.nargs is None and arg_strings == ["--"]:
            value = self._get_value(action, "--")
            self._check_value(action, value)
            return value
        return super()._get_values(action, arg_strings)


def parser():
    p = Parser(
        prog="./run demo",
        description="Run the Belvane plug-in in a simulated roulette host: install it into a copy of "
        "the host's page, estimate its chances on a seeded wheel, give the exact odds of "
        "the host's simulated run and of your live run, and play one live run at a "
        "simulated table, on a simulated clock; all it prints goes into report.html too.",
    )
    p.add_argument("--balance", type=amount, default=None, help=f"starting balance, EUR (default: {DEFAULT_BALANCE})")
    p.add_argument(
        "--goal",
        type=amount,
        default=None,
        help=f"profit to reach, EUR above the starting balance (default: {GOAL_SHARE * 100:g} %% of the balance, "
        f"to the {chips.CHIPS[0]:.2f} chip)",
    )
    p.add_argument(
        "--loss-limit",
        type=amount,
        default=None,
        help=f"largest loss to accept, EUR below the starting balance (default: {LOSS_LIMIT_SHARE * 100:g} %% of the "
        f"balance, to the {chips.CHIPS[0]:.2f} chip)",
    )
    p.add_argument(
        "--base-unit",
        type=base_unit,
        default=None,
        help=f"stake on one street at the base level, EUR, a multiple of the smallest chip, "
        f"{chips.CHIPS[0]} (default: {DEFAULT_BASE_UNIT}); a spin's stake is 10 times it",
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
        default=None,
        help=f"the table's largest stake on one street, EUR, or '{NO_LIMIT}' for a table "
        f"without a limit (default: {DEFAULT_TABLE_LIMIT})",
    )
    p.add_argument(
        "--max-loss-if-lost",
        type=amount,
        default=None,
        help='for the pick of a base unit that weighs the loss: the largest average loss of a run that ends "Lost", '
        f"EUR (default: {LOSS_IF_LOST_SHARE * 100:g} %% of the loss limit)",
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
    typed = {name for name, value in vars(args).items() if value is not None}
    # The options given, by their argparse names, for the words that say where a figure comes from.
    args.typed = sorted(typed & {"balance", "goal", "loss_limit", "base_unit", "table_limit", "max_loss_if_lost"})
    if args.balance is None:
        args.balance = DEFAULT_BALANCE
    if args.balance <= 0:
        p.error(f"argument --balance: must be above 0, not {args.balance}")
    if args.goal is None:
        args.goal = to_the_chip(args.balance * GOAL_SHARE)
    if args.goal <= 0:
        p.error(f"argument --goal: must be above 0, not {args.goal}")
    if args.loss_limit is None:
        args.loss_limit = to_the_chip(args.balance * LOSS_LIMIT_SHARE)
    if not 0 < args.loss_limit <= args.balance:
        p.error(
            f"argument --loss-limit: must be above 0 and at most the balance, {args.balance}, not {args.loss_limit}"
        )
    if args.base_unit is None:
        args.base_unit = DEFAULT_BASE_UNIT
    first_stake = round(10 * args.base_unit, 2)
    if first_stake > args.balance:
        if "base_unit" in typed:
            p.error(
                f"argument --base-unit: the first stake, 10 times the base unit ({first_stake:g}), "
                f"is above the balance, {args.balance}"
            )
        p.error(
            f"argument --balance: {args.balance} is below the first stake, 10 times the default base unit "
            f"{DEFAULT_BASE_UNIT} ({first_stake:g}); give a larger balance or a smaller --base-unit"
        )
    if args.table_limit is None:
        args.table_limit = DEFAULT_TABLE_LIMIT
        if args.table_limit < args.base_unit:
            p.error(
                f"argument --base-unit: {args.base_unit} is above the default table limit, {DEFAULT_TABLE_LIMIT}; "
                "give a smaller base unit or a --table-limit"
            )
    if args.table_limit < args.base_unit:
        p.error(f"argument --table-limit: must be at least the base unit, {args.base_unit}, not {args.table_limit}")
    if args.max_loss_if_lost is None:
        args.max_loss_if_lost = to_the_chip(args.loss_limit * LOSS_IF_LOST_SHARE)
    if args.max_loss_if_lost < 0:
        p.error(f"argument --max-loss-if-lost: must be 0 or above, not {args.max_loss_if_lost}")
    if args.out is None:
        args.out = os.path.join(ROOT, DEFAULT_OUT)
    else:
        args.out = os.path.join(caller_folder(), os.path.expanduser(args.out))
    args.out = os.path.realpath(args.out)
    return args, p
