"""The simulated run written as plain Python, for the tests to hold the module against: its
own namespace stands for the module's globals, so that a test can replace, delete or rebind
`Percentages`, `find_bet_amount` or `round` there exactly as it does on the module, and see the
same calls and results. The run refuses a base unit that is not above 0, as the module does.
`played_run` is the run itself: it gives the final balance and the spins played beside the
outcome, which is all that Belvane_Simulator returns."""

import builtins
import math
import types

SOURCE = """
def find_bet_amount(Level, prog, base_unit, mode, balance, initial_balance_1):
    if Level == 1:
        bet_amount = 10 * base_unit
    elif mode == "Agressive":
        bet_amount = 10 * prog * base_unit * 2 ** (Level - 2)
    elif mode == "Conservative":
        Delta = round(initial_balance_1 - balance, 2)
        if Delta > 2 * prog * base_unit * 2 ** (Level - 2):
            bet_amount = 10 * prog * base_unit * 2 ** (Level - 2)
        else:
            if base_unit < 0.1:
                bet_on_street = math.ceil(Delta * 100 / 2) / 100
            else:
                bet_on_street = math.ceil(Delta * 10 / 2) / 10
            bet_amount = 10 * bet_on_street
    return round(bet_amount, 2)


def played_run(base_unit, initial_balance, goal, max_loss):
    if not base_unit > 0:
        raise ValueError("base_unit must be greater than 0")
    initial_balance = round(initial_balance, 2)
    initial_balance_1 = initial_balance
    balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    Level = 1
    spins = 0
    while (balance >= (initial_balance - max_loss)
           + find_bet_amount(Level, 3, base_unit, "Agressive", balance, initial_balance_1)
           and balance < initial_balance + goal):
        result = Percentages.spin_wheel()
        spins += 1
        bet_amount = find_bet_amount(Level, 3, base_unit, "Agressive", balance, initial_balance_1)
        balance = round(balance - bet_amount, 2)
        if 4 <= result <= 33:
            balance += round(12 * find_bet_amount(Level, 3, base_unit, "Agressive", balance, initial_balance_1) / 10, 2)
            if balance > initial_balance_1:
                Level = 1
                initial_balance_1 = balance
        else:
            Level += 1
    return ("yes" if balance >= initial_balance + goal else "no"), balance, spins


def Belvane_Simulator(base_unit, initial_balance, goal, max_loss):
    return played_run(base_unit, initial_balance, goal, max_loss)[0]


def Belvane_Percentage(base_unit, initial_balance, goal, max_loss, username, already_checked):
    if not already_checked:
        print("Please wait while calculating the probability ...")
    result = 0
    repetition = 10000
    for i in range(repetition):
        result += Belvane_Simulator(base_unit, initial_balance, goal, max_loss) == "yes"
    return round(result * 100 / repetition, 2)
"""

CODE = compile(SOURCE, "run_reference", "exec")
# The chance that a spin of a European wheel hits the numbers 4 to 33 that both runs bet on.
EUROPEAN = 30 / 37


class Namespace:
    """The reference's globals, read and written as attributes, like the module's."""

    def __init__(self, Percentages):
        object.__setattr__(self, "_globals", {"__builtins__": builtins, "math": math, "Percentages": Percentages})
        exec(CODE, self._globals)

    def __getattr__(self, name):
        try:
            return self._globals[name]
        except KeyError:
            raise AttributeError(name) from None

    def __setattr__(self, name, value):
        self._globals[name] = value

    def __delattr__(self, name):
        del self._globals[name]


# The stake rule alone, as the tests of bet sizing compare with it.
find_bet_amount = Namespace(Percentages=None).find_bet_amount


def simulate(base_unit, initial_balance, goal, max_loss, spin_wheel):
    """One run on the wheel `spin_wheel`: ("yes" or "no", final balance, spins played)."""
    return Namespace(types.SimpleNamespace(spin_wheel=spin_wheel)).played_run(
        base_unit, initial_balance, goal, max_loss
    )
