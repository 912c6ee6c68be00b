"""A live table scripted pass by pass, for whole runs of Belvane_Strategy.

The run asks the host in a fixed order (warm-up: can_I_bet, 13 results, bet_time_closed,
can_I_bet, the latest result; then per pass: can_I_bet, bet_time_closed, can_I_bet, the
result), so each pass of the script turns into the answers of those calls. Every answer list
must be used up by a run that returns: a run that asks for more, or stops early, fails."""

import Belvane
from host_script import Answers

C, T = "Casino", "T1"
LOSS, WIN = 0, 1  # with the default history 1 stays among the chosen streets, 0 never is

DEFAULTS = dict(
    casino=C,
    table=T,
    currency="EUR",
    base_unit=1,
    initial_balance=100,
    goal=10,
    max_loss=100,
    number=[2, 3],
    to_addr="player@example.org",
    version="v2",
    liveStats=False,
)


def spin(result, *, bet=True, closed=True, opened=True):
    """One pass: a betting window (`bet`), then the betting time closing and the next window
    opening, and `result` read."""
    return dict(bet=bet, closed=closed, opened=opened, result=result)


IDLE = dict(bet=False, closed=False)  # a pass in which the table offers nothing


class Table:
    def __init__(self, host, clock):
        self.host = host
        self.clock = clock
        self._sequences = {}

    def script(
        self,
        passes=(),
        *,
        history=(0,) * 13,
        latest=0,
        warmup_waits=0,
        warmup_open=True,
        is_light=(False,),
        max_bets=(1, 2, 500),
        plan="Old way",
        combination=None,
        **more,
    ):
        can, closed = [False] * warmup_waits + [True, warmup_open], [True]
        results = list(history) + ([latest] if warmup_open else [])
        for p in passes:
            can.append(p["bet"])
            closed.append(p["closed"])
            if p["closed"]:
                can.append(p["opened"])
                if p["opened"]:
                    results.append(p["result"])
        self._sequences = dict(
            is_light=Answers(is_light),
            can_I_bet=Answers(can),
            bet_time_closed=Answers(closed),
            result_check=Answers(results),
        )
        more = {"format_time": lambda seconds: f"{seconds} s", **more}
        self.host.script(
            "Spinwright",
            **self._sequences,
            max_bets=max_bets,
            optimize_bet_placement=plan,
            find_best_combination={1: 1} if combination is None else combination,
            **more,
        )

    def run(self, **args):
        returned = Belvane.Belvane_Strategy(**{**DEFAULTS, **args})
        assert returned is None
        left = {name: answers.left for name, answers in self._sequences.items() if answers.left}
        assert not left, f"the run stopped before the table's script ended: {left}"

    def calls(self, *names):
        """The journal as ("Module.op", *args[, kwargs]), only the given operations if named."""
        out = []
        for module, op, args, kwargs in self.host.calls:
            name = f"{module}.{op}"
            if not names or name in names:
                out.append((name, *args, kwargs) if kwargs else (name, *args))
        return out

    def args(self, name):
        """The arguments of each call of one operation."""
        return [call[1:] for call in self.calls(name)]
