"""`python -m demo`: the Belvane plug-in at work in a simulated host, from installing the
strategy into the host's page to one live run at a simulated table and its report."""

import importlib
import json
import os
import sys
import tempfile
import time

from demo import display, interface, meaning, odds, options, progress, report, runs, session
from demo import stop as stops
from demo.formats import count, duration, money, percent, spins, street_limit
from demo.output import Output, OutputError
from demo.table import BETTING_SECONDS, MAX_ROUNDS, SPINNING_SECONDS, TableClosed

HOST_MODULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host")
CASINO, TABLE, CURRENCY = "Evermoor", "Europa_1", "EUR"
VERSION = 2
USERNAME = "demo"
SUMMARY = "run.json"
RUNS_CSV = "runs.csv"
INTERFACE = "host_interface"
# The simulated table's pace: a betting window, then the wheel until the result.
SPIN_SECONDS = BETTING_SECONDS + SPINNING_SECONDS


def timed(fn, *args):
    began = time.perf_counter()
    value = fn(*args)
    return value, time.perf_counter() - began


def show(path):
    """A path inside the caller's folder, relative to it; any other in full. A name's bytes that
    are not text show as the replacement character, so that the path can be printed and written."""
    try:
        relative = os.path.relpath(path, options.caller_folder())
    except ValueError:  # another drive
        relative = path
    shown = path if relative.startswith(os.pardir) else relative
    return os.fsencode(shown).decode("utf-8", "replace")


def eur(value):
    return money(value, CURRENCY)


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
    """Plays the run; gives its real time in seconds, its table time in seconds, whether the
    form data was emptied, and the table's closing message when the run did not end in time."""
    closed = None
    with tempfile.TemporaryDirectory(prefix="belvane-appdata-") as appdata:
        form_data = write_form_data(appdata, args.progression)
        previous = os.environ.get("APPDATA")
        os.environ["APPDATA"] = appdata
        table_start = host.clock.time()
        began = time.perf_counter()
        try:
            Belvane.Belvane_Strategy(
                CASINO,
                TABLE,
                CURRENCY,
                args.base_unit,
                args.balance,
                args.goal,
                args.loss_limit,
                0,
                args.email,
                VERSION,
                True,
            )
        except TableClosed as e:
            closed = str(e)
        finally:
            if previous is None:
                del os.environ["APPDATA"]
            else:
                os.environ["APPDATA"] = previous
        seconds = time.perf_counter() - began
        emptied = os.path.getsize(form_data) == 0
    return seconds, host.clock.time() - table_start, emptied, closed


def estimates(Belvane, args, t):
    t.section(f"2. The host's estimates: {odds.SIMULATED_RUN}, 10000 runs each on the simulated wheel")
    with progress.bar(odds.RUNS, "estimate", "runs") as bar, progress.counting(Belvane, "Belvane_Simulator", bar):
        chance, chance_seconds = timed(
            Belvane.Belvane_Percentage, args.base_unit, args.balance, args.goal, args.loss_limit, USERNAME, False
        )
    t.say(
        f"chance of reaching the goal with base unit {eur(args.base_unit)}: {percent(chance)}"
        f"  ({duration(chance_seconds)})"
    )
    scored = sum(odds.admissible(b, args.balance, args.goal, args.loss_limit) for b in session.BASE_UNITS)
    with (
        progress.bar(odds.RUNS * scored, "optimal base unit", "runs") as bar,
        progress.counting(Belvane, "Belvane_Simulator", bar),
    ):
        ((best, best_chance), scores), best_seconds = timed(
            odds.search_with_scores,
            Belvane,
            CASINO,
            TABLE,
            CURRENCY,
            args.balance,
            args.goal,
            args.loss_limit,
            USERNAME,
        )
    t.say(
        f"optimal base unit among {', '.join(f'{b:.2f}' for b in session.BASE_UNITS)} {CURRENCY}: {eur(best)} "
        f"with {percent(best_chance)}  ({duration(best_seconds)})"
    )
    t.say("(the search makes an estimate of its own for each base unit, on later spins of the wheel)")
    return chance, (best, best_chance), scores


def exact_odds(args, output, progression, chance, best, best_chance, scores, t):
    t.section("3. The exact odds (belvane_odds)")
    limit = args.max_states
    unsolved = odds.too_many_states(limit)
    low, high = odds.interval_of(chance)
    exact, exact_seconds = timed(odds.exact_percent, args.base_unit, args.balance, args.goal, args.loss_limit, limit)
    figure = (
        f"exact chance {percent(exact)}  ({duration(exact_seconds)})"
        if exact is not None
        else f"exact chance: {unsolved}"
    )
    t.say(f"{odds.SIMULATED_RUN}, base unit {eur(args.base_unit)}:")
    t.say(f"  the estimate above {percent(chance)}, 95% interval {low:.2f} to {percent(high)}; {figure}")

    yours = odds.your_run(progression, args.table_limit, CURRENCY)
    setting = (args.balance, args.goal, args.loss_limit, args.progression, args.table_limit)
    live, live_seconds = timed(odds.live_odds, args.base_unit, *setting, limit)
    t.say(f"{yours}, base unit {eur(args.base_unit)}:")
    if live is None:
        t.say(f"  {unsolved}")
    else:
        t.say(
            "  "
            + ", ".join(f"{outcome} {percent(getattr(live, name) * 100)}" for outcome, name in runs.OUTCOMES.items())
            + f"  ({duration(live_seconds)})"
        )
        t.say(
            f"  expected final balance {eur(live.expected_balance)}; expected {live.expected_spins:,.1f} "
            f"spins bet, about {duration(live.expected_spins * SPIN_SECONDS)} of table time at the simulated "
            f"table's {SPIN_SECONDS:g} s a spin"
        )
        t.say(f"  in words: {meaning.in_words(live, args.balance, args.goal, CURRENCY, SPIN_SECONDS)}")

    offered = session.BASE_UNITS
    shown = [b for b in offered if odds.admissible(b, args.balance, args.goal, args.loss_limit)]
    grid = odds.curve_grid(shown) if shown else []
    with progress.bar(len(offered) + 2 * len(grid), "exact odds", "settings") as bar:
        candidates = odds.compare(
            offered, scores, args.balance, args.goal, args.loss_limit, args.progression, args.table_limit, limit, bar
        )
        curves = []
        if shown:
            curves.append(odds.exact_curve(candidates, args.balance, args.goal, args.loss_limit, limit, bar))
            curves.append(odds.live_curve(candidates, *setting, f'chance of "Won" of {yours}', limit, bar))

    second = f" (a second estimate for base unit {eur(args.base_unit)}, on other spins than the one above)"
    t.say(
        f"by base unit: the search's own estimates{second if args.base_unit in shown else ''}, the exact "
        f'chance of the simulated run, and your run\'s chance of "Won":'
    )
    rows = []
    printed = [f"base unit ({CURRENCY})   search's estimate   95% interval        exact chance   your run: Won"]
    for c in candidates:
        if not c.admissible:
            rows.append([f"{c.base_unit:.2f}", "not admissible (above the goal, the balance or the loss limit)"])
            printed.append(f"{rows[-1][0]:>15}   {rows[-1][1]}")
        else:
            rows.append(
                [
                    f"{c.base_unit:.2f}",
                    percent(c.estimate),
                    f"{c.interval[0]:.2f} to {percent(c.interval[1])}",
                    marked(c.exact if c.solved else None),
                    marked(c.live),
                ]
            )
            printed.append(
                f"{rows[-1][0]:>15}   {rows[-1][1]:>17}   {c.interval[0]:5.2f} to "
                f"{percent(c.interval[1]):>7}   {rows[-1][3]:>12}   {rows[-1][4]:>13}"
            )
    t.table(
        [f"base unit ({CURRENCY})", "search's estimate", "95% interval", "exact chance", "your run: Won"],
        rows,
        printed,
        numeric=[True] * 5,
        notes=footnote(unsolved, rows),
    )
    if not odds.admissible(args.base_unit, args.balance, args.goal, args.loss_limit):
        t.say(
            f"your base unit {eur(args.base_unit)} is above the goal, the balance or the loss limit: the "
            f"search scores such a base unit 0.00 % without a run, while the estimate above "
            f"({percent(chance)}) is Belvane_Percentage's, which checks nothing"
        )
    host_choice = next((c for c in candidates if c.base_unit == best), None)
    exact_best = odds.exact_choice(candidates)
    live_best = odds.live_choice(candidates)

    def chosen(c, figure):
        if c.admissible and figure(c) is not None:
            partial = any(other.admissible and figure(other) is None for other in candidates)
            return f"{eur(c.base_unit)} ({percent(figure(c))}{', among the base units solved' if partial else ''})"
        return "none (no admissible base unit solved)" if shown else "none (no base unit offered is admissible)"

    t.say(
        f"the host's choice: {eur(best)} ({percent(best_chance)} estimated); by exact chance: "
        f"{chosen(exact_best, lambda c: c.exact)}; for your run: {chosen(live_best, lambda c: c.live)}"
    )

    plot = output.path(odds.PLOT)
    title = f"Belvane - chance of +{eur(args.goal)} from {eur(args.balance)}, loss limit {eur(args.loss_limit)}"
    not_drawn = odds.plot(
        plot,
        title,
        curves,
        candidates,
        [
            (host_choice, "host's choice", "estimate"),
            (exact_best, "exact choice", "exact"),
            (live_best, "your run's choice", "live"),
        ],
        limit,
        CURRENCY,
    )
    if not_drawn:
        t.say(not_drawn)
    else:
        t.say(f"plot of both runs' exact chances by base unit: {output.show(plot)}")
        t.image(plot, "Exact chances by base unit of the simulated run and of your run, with the host's estimates")
    return {
        "chance": exact,
        "interval": [low, high],
        "max_states": limit,
        "live": None
        if live is None
        else {
            **{name: getattr(live, name) * 100 for name in runs.OUTCOMES.values()},
            "expected_balance": live.expected_balance,
            "expected_spins": live.expected_spins,
            "states": live.states,
        },
        "plot": None if not_drawn else odds.PLOT,
        "plot_not_drawn": not_drawn,
        "exact_choice": exact_best.base_unit if exact_best.admissible and exact_best.solved else None,
        "live_choice": live_best.base_unit if live_best.admissible and live_best.live is not None else None,
        "candidates": [vars(c) for c in candidates],
        "curve": [list(point) for point in curves[0].points] if curves else [],
        "live_curve": [list(point) for point in curves[1].points] if curves else [],
    }, live


# A figure that could not be solved, in a table; its footnote says why.
UNSOLVED_MARK = "--*"


def marked(value):
    return UNSOLVED_MARK if value is None else percent(value)


def footnote(why, rows):
    return [f"* {why}"] if any(UNSOLVED_MARK in row for row in rows) else []


def the_live_run(Belvane, args, host, output, t):
    t.section(f"4. Live run at the simulated table {CASINO} / {TABLE}, base unit {eur(args.base_unit)}")
    run_seconds, table_seconds, emptied, closed = live_run(Belvane, args, host)
    t.say(f"progression taken from form_data.txt under a temporary APPDATA{' (emptied by the run)' if emptied else ''}")
    rounds = host.table.bet_rounds()
    if closed:
        t.say(
            f"{closed}, {duration(table_seconds)} of table time, before the run ended: "
            f"{spins(len(rounds))} bet, and no record, e-mail or graph"
        )
        return None, None
    record = host.outbox.records[-1]
    outcome = record[7]
    stop = host.stop()
    t.say(f"record saved by the host: {record}")
    t.say(f"outcome {outcome} (the host's word), final balance {eur(record[6])}, duration {record[8]} (h:mm:ss)")
    t.say(f"stopped because: {stop.text}")
    placed = sum(r.placed for r in rounds)
    doubled = sum(r.placement == "doubling plan" for r in rounds)
    t.say(
        f"{spins(len(rounds))} bet: {duration(table_seconds)} of table time on the simulated clock, "
        f"played in {duration(run_seconds)} of real time"
    )
    t.say(
        f"chips placed {eur(placed / 100)} ({doubled} stakes built with the double control); "
        f"table account {eur(host.table.account / 100)}"
    )
    for number, what, why in host.table.refused:
        t.say(f"the table refused a {what} in round {number}: {why}")
    email = output.path(host.outbox.EMAIL)
    t.say(f"report e-mail ({output.show(email)}):")
    t.lines(host.outbox.emails[-1].splitlines())
    graph = host.graphs[-1] if host.graphs else None
    if graph is not None and graph.drawn:
        t.say(f"balance graph: {output.show(graph.path)}")
        t.image(graph.path, "Balance after each spin and the stake placed for each spin")
    return record, stop


def many_runs(Belvane, args, host, live, output, t):
    t.section(
        f"5. {count(args.runs)} more live runs at the simulated table, each on spins of its own "
        f"({odds.your_run(host.progression, args.table_limit, CURRENCY)}, base unit {eur(args.base_unit)})"
    )

    def strategy():
        Belvane.Belvane_Strategy(
            CASINO,
            TABLE,
            CURRENCY,
            args.base_unit,
            args.balance,
            args.goal,
            args.loss_limit,
            list(host.progression),
            args.email,
            VERSION,
            False,
        )

    with progress.bar(args.runs, "live runs", "runs") as bar:
        tally, seconds = timed(runs.play, host, strategy, args.runs, args.seed, bar)
    table = output.path(RUNS_CSV)
    runs.write_csv(table, tally, CURRENCY)
    if tally.cut_off:
        t.say(f"{count(tally.cut_off)} runs were cut off when the table closed after {count(MAX_ROUNDS)} rounds")
    if not tally.runs:
        t.say("no run ended")
        t.say(f"each run (wheel seed, outcome, final balance, spins): {output.show(table)}")
        return tally
    t.say(f"played in {duration(seconds)} of real time; each rate with its 95% interval, beside the exact odds")
    rows, outside = [], []
    printed = ["outcome            runs    observed   95% interval        exact"]
    for outcome, name in runs.OUTCOMES.items():
        low, high = tally.interval(outcome)
        rows.append(
            [
                outcome,
                count(tally.counts[outcome]),
                percent(tally.rate(outcome) * 100),
                f"{low * 100:.2f} to {percent(high * 100)}",
                marked(None if live is None else getattr(live, name) * 100),
            ]
        )
        printed.append(
            f"{outcome:<12} {rows[-1][1]:>9}   {rows[-1][2]:>9}   {low * 100:5.2f} to "
            f"{percent(high * 100):>8}   {rows[-1][4]:>9}"
        )
        if live is not None and not low <= getattr(live, name) <= high:
            outside.append(outcome)
    t.table(
        ["outcome", "runs", "observed", "95% interval", "exact"],
        rows,
        printed,
        notes=footnote(odds.too_many_states(args.max_states), rows),
    )
    mean_balance, mean_spins = tally.balance / tally.runs, tally.spins / tally.runs
    if live is None:
        t.say(f"mean final balance {eur(mean_balance)}; mean {mean_spins:,.1f} spins bet")
    else:
        t.say(
            f"mean final balance {eur(mean_balance)} (exact {eur(live.expected_balance)}); "
            f"mean {mean_spins:,.1f} spins bet (exact {live.expected_spins:,.1f})"
        )
        if outside:
            t.say(f"outside its 95% interval: {', '.join(outside)} (at 95%, about one rate in twenty is)")
        else:
            t.say("every exact figure lies within its 95% interval")
    t.say(f"each run (wheel seed, outcome, final balance, spins): {output.show(table)}")
    return tally


def settings_and_stakes(args, progression, t):
    """The settings, how the progression was read, and the stakes it leads to."""
    t.heading(f"Belvane demo: a simulated host, seed {args.seed}")
    t.say(
        f"balance {eur(args.balance)}, goal +{eur(args.goal)}, loss limit {eur(args.loss_limit)}, "
        f"base unit {eur(args.base_unit)}, progression {args.progression!r}, "
        f"{street_limit(args.table_limit, CURRENCY)}"
    )
    t.say(meaning.progression_read(args.progression, progression))
    limit = "stops at the table limit too" if args.table_limit != float("inf") else "has no table limit"
    t.say(f"the host's estimates describe {odds.SIMULATED_RUN}; the live run plays your progression and {limit}")
    first = stops.explain(
        args.base_unit, args.balance, args.goal, args.loss_limit, progression, args.table_limit, [], [], CURRENCY
    )
    warning = meaning.cannot_play(first)
    if warning:
        t.say(warning)
    t.section("Your stakes, level by level (the live run's stakes from a reset, for a run that loses every spin)")
    header, rows, notes = meaning.ladder(
        args.base_unit, args.balance, args.loss_limit, progression, args.table_limit, CURRENCY
    )
    t.table(header, rows, numeric=[True, True, True, True, True, False], notes=notes)


def demo(args, output):
    t = report.Transcript()
    host = session.start(
        session.SimulatedHost(
            output.folder,
            args.seed,
            CASINO,
            TABLE,
            CURRENCY,
            args.balance,
            args.goal,
            args.loss_limit,
            args.table_limit,
            args.base_unit,
            progression=None,
        )
    )
    sys.path.insert(0, HOST_MODULES)
    Belvane = importlib.import_module("Belvane")
    Belvane.time = host.clock
    host.progression = Belvane.process_data({"Belvane_progs": args.progression})
    settings_and_stakes(args, host.progression, t)

    t.section("1. Installing the strategy into a copy of the host's page")
    page = interface.install_into_copy(output.path(INTERFACE))
    offered = interface.offers_belvane(page)
    t.say(
        f"edited page: {output.show(page)} "
        f"({'the strategy drop-down offers Belvane' if offered else 'Belvane is NOT in the drop-down'})"
    )

    chance, (best, best_chance), scores = estimates(Belvane, args, t)
    exact, live = exact_odds(args, output, host.progression, chance, best, best_chance, scores, t)
    record, stop = the_live_run(Belvane, args, host, output, t)
    tally = many_runs(Belvane, args, host, live, output, t) if args.runs else None

    rounds = host.table.bet_rounds()
    spins, balances = host.outbox.balance_lists[-2:] if record else ([], [])
    graph = host.graphs[-1] if host.graphs else None
    settings_ = dict(vars(args))
    if settings_["table_limit"] == float("inf"):
        settings_["table_limit"] = None  # no limit; JSON has no infinity
    summary = {
        "units": {"amounts": CURRENCY, "chances": "percent", "times": "seconds"},
        "settings": settings_,
        "progression": host.progression,
        "estimates": {"chance": chance, "optimal_base_unit": best, "optimal_chance": best_chance},
        "odds": exact,
        "record": record,
        "stop": {"reason": stop.reason, "text": stop.text, "next_stake": stop.next_stake} if stop else None,
        "spins": spins,
        "balances": balances,
        "graph": {
            "file": os.path.relpath(graph.path, output.folder) if graph and graph.drawn else None,
            "stakes": {str(k): v for k, v in sorted(graph.stakes.items())} if graph else {},
        },
        "rounds": [
            {
                "spin": i,
                "round": r.number,
                "result": r.result,
                "asked": r.asked / 100,
                "placement": r.placement,
                "streets": {str(s): c / 100 for s, c in r.streets.items()},
                "placed": r.placed / 100,
                "paid": r.paid / 100,
            }
            for i, r in enumerate(rounds, 1)
        ],
        "table": {"account": host.table.account / 100, "refused": host.table.refused},
        "page": os.path.join(INTERFACE, "index.html"),
        "email": host.outbox.EMAIL if record else None,
        "report": report.REPORT,
        "runs": None
        if tally is None
        else {
            "ended": tally.runs,
            "cut_off": tally.cut_off,
            "counts": tally.counts,
            "spins": tally.spins,
            "mean_balance": tally.balance / tally.runs if tally.runs else None,
            "intervals": {o: [x * 100 for x in tally.interval(o)] for o in runs.OUTCOMES} if tally.runs else None,
            "file": RUNS_CSV,
        },
    }
    with open(output.path(SUMMARY), "w", encoding="utf-8") as f:
        json.dump(summary, f, indent=1)
    page = output.path(report.REPORT)
    t.write(page)
    print(f"\nreport page (settings, stakes, odds, the run and its graph in one file): {output.show(page)}")


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    args, parser = options.parse_args(argv)
    try:
        output = Output(args.out, show)
    except OutputError as e:
        parser.error(f"argument --out: {e}")
    try:
        with display.ensure():
            demo(args, output)
    except KeyboardInterrupt:
        output.discard()
        print(f"interrupted: {show(args.out)} is as it was before this run", file=sys.stderr)
        return 130
    except display.DisplayError as e:
        output.discard()
        print(f"./run demo: {e}", file=sys.stderr)
        return 1
    except BaseException:
        output.discard()
        raise
    try:
        output.commit()
    except OSError as e:
        print(
            f"./run demo: the results could not be moved to {show(args.out)} ({e.strerror or e}); "
            f"they are in {show(output.folder)}",
            file=sys.stderr,
        )
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
