"""`python -m demo`: the Belvane plug-in at work in a simulated host, from installing the
strategy into the host's page to one live run at a simulated table and its report."""
import argparse
import importlib
import json
import os
import shutil
import sys
import tempfile
import time

from demo import chips, interface, odds, session

HOST_MODULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host")
CASINO, TABLE, CURRENCY = "Evermoor", "Europa_1", "EUR"
VERSION = 2
USERNAME = "demo"
SUMMARY = "run.json"
INTERFACE = "host_interface"
# Everything a demo run writes, cleared first so that a folder holds one run only.
OUTPUTS = (SUMMARY, session.GRAPH, odds.PLOT, "saved_balances.jsonl", "run_records.csv", "report_email.txt")


def amount(text):
    """An amount as the host passes it: an integer when typed as one, else a float."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if value != value or value in (float("inf"), float("-inf")):
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite number")
    return value


def base_unit(text):
    value = amount(text)
    cents = chips.to_cents(value)
    if value <= 0 or cents % chips.SMALLEST or abs(cents - value * 100) > 1e-6:
        raise argparse.ArgumentTypeError(
            f"the base unit must be a positive multiple of the smallest chip, {chips.CHIPS[0]}")
    return value


def progression(text):
    """The progression as the user types it into the host's form. Multipliers below 1 would
    keep the stake from growing, and the run would never end."""
    items = [item.strip() for item in text.split(",") if item.strip()]
    try:
        values = [int(item) for item in items]
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a list of whole numbers separated by commas") from None
    if any(v < 1 for v in values):
        raise argparse.ArgumentTypeError("every multiplier of the progression must be at least 1")
    return text


def parse_args(argv):
    p = argparse.ArgumentParser(
        prog="./run demo",
        description="Run the Belvane plug-in in a simulated roulette host: install it into a copy of "
                    "the host's page, estimate its chances on a seeded wheel, and play one live run "
                    "at a simulated table, on a simulated clock.")
    p.add_argument("--balance", type=amount, default=500, help="starting balance (default: %(default)s)")
    p.add_argument("--goal", type=amount, default=40, help="profit to reach (default: %(default)s)")
    p.add_argument("--loss-limit", type=amount, default=250, help="largest loss to accept (default: %(default)s)")
    p.add_argument("--base-unit", type=base_unit, default=0.2,
                   help="stake on one street at the base level (default: %(default)s)")
    p.add_argument("--progression", type=progression, default="2,2,3",
                   help="multipliers after each loss, as typed into the host's form (default: %(default)s)")
    p.add_argument("--seed", type=int, default=8, help="seed of the wheel (default: %(default)s)")
    p.add_argument("--table-limit", type=amount, default=100,
                   help="the table's largest stake on one street (default: %(default)s)")
    p.add_argument("--email", default="player@example.com", help="where the report goes (default: %(default)s)")
    p.add_argument("--out", default=os.path.join("artifacts", "demo"),
                   help="folder for the edited page, the graph, the records and the e-mail (default: %(default)s)")
    args = p.parse_args(argv)
    if args.goal <= 0:
        p.error("the goal must be above 0")
    if not 0 < args.loss_limit <= args.balance:
        p.error("the loss limit must be above 0 and at most the balance")
    if args.table_limit < args.base_unit:
        p.error("the table limit must be at least the base unit")
    return args


def ensure_display(argv):
    """The strategy module imports pyautogui and pynput, which need an X display on Linux; without
    one, start again under a virtual one."""
    if not sys.platform.startswith("linux") or os.environ.get("DISPLAY"):
        return
    xvfb = shutil.which("xvfb-run")
    if xvfb is None or os.environ.get("BELVANE_DEMO_XVFB"):
        sys.exit("The demo needs an X display (set DISPLAY, or install xvfb).")
    os.environ["BELVANE_DEMO_XVFB"] = "1"
    sys.stdout.flush()
    os.execv(xvfb, [xvfb, "-a", "-s", "-screen 0 1280x1024x24", sys.executable, "-m", "demo", *argv])


def fresh_folder(out):
    os.makedirs(out, exist_ok=True)
    for name in OUTPUTS:
        path = os.path.join(out, name)
        if os.path.exists(path):
            os.remove(path)
    shutil.rmtree(os.path.join(out, INTERFACE), ignore_errors=True)


def timed(fn, *args):
    began = time.perf_counter()
    value = fn(*args)
    return value, time.perf_counter() - began


def show(path):
    """A path inside the working folder, relative to it; any other in full."""
    try:
        relative = os.path.relpath(path)
    except ValueError:  # another drive
        return path
    return path if relative.startswith(os.pardir) else relative


def write_form_data(appdata, progression_text):
    """What the host saves when the user submits its form; the live run reads the progression
    out of it."""
    folder = os.path.join(appdata, "Vantor_Roulette")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "form_data.txt")
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"strategy": "Belvane", "casino": CASINO, "Belvane_progs": progression_text}, f)
    return path


def live_run(Belvane, args, host):
    with tempfile.TemporaryDirectory(prefix="belvane-appdata-") as appdata:
        form_data = write_form_data(appdata, args.progression)
        previous = os.environ.get("APPDATA")
        os.environ["APPDATA"] = appdata
        try:
            table_start = host.clock.time()
            _, seconds = timed(Belvane.Belvane_Strategy, CASINO, TABLE, CURRENCY, args.base_unit, args.balance,
                               args.goal, args.loss_limit, 0, args.email, VERSION, True)
        finally:
            if previous is None:
                del os.environ["APPDATA"]
            else:
                os.environ["APPDATA"] = previous
        emptied = os.path.getsize(form_data) == 0
    return seconds, host.clock.time() - table_start, emptied


def hours(seconds):
    minutes = round(seconds / 60)
    return f"{minutes // 60} h {minutes % 60:02d} min"


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    args = parse_args(argv)
    ensure_display(argv)
    out = os.path.abspath(args.out)
    fresh_folder(out)

    print(f"Belvane demo: a simulated host, seed {args.seed}")
    print(f"  balance {args.balance} {CURRENCY}, goal +{args.goal}, loss limit {args.loss_limit}, "
          f"base unit {args.base_unit}, progression {args.progression!r}, table limit {args.table_limit} a street")

    print("\n1. Installing the strategy into a copy of the host's page")
    page = interface.install_into_copy(os.path.join(out, INTERFACE))
    offered = interface.offers_belvane(page)
    print(f"  edited page: {show(page)} "
          f"({'the strategy drop-down offers Belvane' if offered else 'Belvane is NOT in the drop-down'})")

    host = session.start(session.SimulatedHost(out, args.seed, CASINO, TABLE, CURRENCY, args.balance,
                                               args.goal, args.loss_limit, args.table_limit))
    sys.path.insert(0, HOST_MODULES)
    Belvane = importlib.import_module("Belvane")
    Belvane.time = host.clock

    print("\n2. Estimates on the simulated wheel (10000 simulated runs each)")
    chance, chance_seconds = timed(Belvane.Belvane_Percentage, args.base_unit, args.balance, args.goal,
                                   args.loss_limit, USERNAME, False)
    print(f"  chance of reaching the goal with base unit {args.base_unit}: {chance} %  ({chance_seconds:.2f} s)")
    ((best, best_chance), scores), best_seconds = timed(
        odds.search_with_scores, Belvane, CASINO, TABLE, CURRENCY, args.balance, args.goal, args.loss_limit, USERNAME)
    print(f"  optimal base unit among {', '.join(map(str, session.BASE_UNITS))}: {best} "
          f"with {best_chance} %  ({best_seconds:.2f} s)")

    print("\n3. The exact odds of the same runs (belvane_odds)")
    low, high = odds.interval_of(chance)
    exact, exact_seconds = timed(odds.exact_percent, args.base_unit, args.balance, args.goal, args.loss_limit)
    print(f"  base unit {args.base_unit}: estimate {chance} %, 95% interval {low:.2f} to {high:.2f} %; "
          f"exact chance {exact:.2f} %  ({exact_seconds * 1000:.1f} ms)")
    candidates = odds.compare(session.BASE_UNITS, scores, args.balance, args.goal, args.loss_limit)
    print("  base unit   host's estimate   95% interval        exact chance")
    for c in candidates:
        if c.admissible:
            print(f"  {c.base_unit:>9g}   {c.estimate:>13.2f} %   {c.interval[0]:6.2f} to {c.interval[1]:6.2f} %"
                  f"   {c.exact:>10.2f} %")
        else:
            print(f"  {c.base_unit:>9g}   not admissible (above the goal, the balance or the loss limit)")
    host_choice = next((c for c in candidates if c.base_unit == best), None)
    exact_best = odds.exact_choice(candidates)
    print(f"  the host's choice: {best} ({best_chance} % estimated); by exact chance: {exact_best.base_unit} "
          f"({exact_best.exact if exact_best.admissible else 0.0:.2f} %)")
    plot = os.path.join(out, odds.PLOT)
    odds.plot(plot, candidates, args.balance, args.goal, args.loss_limit, host_choice, exact_best)
    print(f"  plot of the exact chance by base unit: {show(plot)}")

    print(f"\n4. Live run at the simulated table {CASINO} / {TABLE}, base unit {args.base_unit}")
    run_seconds, table_seconds, emptied = live_run(Belvane, args, host)
    print(f"  progression taken from form_data.txt under a temporary APPDATA"
          f"{' (emptied by the run)' if emptied else ''}")
    record = host.outbox.records[-1]
    date, _, _, _, _, _, balance, outcome, duration = record
    print(f"  record: {record}")
    print(f"  date {date}, outcome {outcome}, balance {balance} {CURRENCY}, duration {duration}")
    rounds = host.table.bet_rounds()
    placed = sum(r.placed for r in rounds)
    doubled = sum(r.placement == "doubling plan" for r in rounds)
    print(f"  {len(rounds)} spins bet over {hours(table_seconds)} of table time, played in {run_seconds:.2f} s "
          f"on the simulated clock")
    print(f"  chips placed {placed / 100:.2f} {CURRENCY} ({doubled} stakes built with the double control); "
          f"table account {host.table.account / 100:.2f} {CURRENCY}")
    for number, what, why in host.table.refused:
        print(f"  the table refused a {what} in round {number}: {why}")
    email = os.path.join(out, host.outbox.EMAIL)
    print(f"\n  report e-mail ({show(email)}):")
    for line in host.outbox.emails[-1].splitlines():
        print(f"    {line}")
    graph = host.graphs[-1] if host.graphs else None
    if graph is not None and graph.drawn:
        print(f"  balance graph: {show(graph.path)}")

    spins, balances = host.outbox.balance_lists[-2:]
    summary = {
        "settings": vars(args),
        "estimates": {"chance": chance, "optimal_base_unit": best, "optimal_chance": best_chance},
        "odds": {"chance": exact, "interval": [low, high], "plot": plot, "exact_choice": exact_best.base_unit,
                 "candidates": [vars(c) for c in candidates]},
        "record": record,
        "spins": spins,
        "balances": balances,
        "graph": {"path": graph.path if graph else None, "stakes": graph.stakes if graph else {}},
        "rounds": [{"round": r.number, "result": r.result, "asked": r.asked, "placement": r.placement,
                    "streets": r.streets, "placed": r.placed, "paid": r.paid} for r in rounds],
        "table": {"account": host.table.account, "refused": host.table.refused},
        "page": page,
        "email": email,
    }
    with open(os.path.join(out, SUMMARY), "w", encoding="utf-8") as f:
        json.dump(summary, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
