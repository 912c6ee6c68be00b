"""`python -m demo`: the Belvane plug-in at work in a simulated host, from installing the
strategy into the host's page to one live run at a simulated table and its report."""

import importlib
import json
import math
import os
import sys
import tempfile
import time
import urllib.parse

from demo import display, interface, meaning, odds, options, progress, report, runs, session
from demo import stop as stops
from demo.formats import count, duration, money, multipliers, percent, spins, street_limit, typed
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
    with (
        progress.bar(odds.RUNS, "estimate", "runs", Belvane) as bar,
        progress.counting(Belvane, "Belvane_Simulator", bar),
    ):
        chance, chance_seconds = timed(
            Belvane.Belvane_Percentage, args.base_unit, args.balance, args.goal, args.loss_limit, USERNAME, False
        )
    t.say(
        f"the host's estimate of the simulated run's chance of reaching the goal with base unit "
        f"{eur(args.base_unit)}: {percent(chance)}  ({duration(chance_seconds)})"
    )
    scored = sum(odds.admissible(b, args.balance, args.goal, args.loss_limit) for b in session.BASE_UNITS)
    with (
        progress.bar(odds.RUNS * scored, "optimal base unit", "runs", Belvane) as bar,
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
        f"the host's search, optimal base unit among {', '.join(f'{b:.2f}' for b in session.BASE_UNITS)} "
        f"{CURRENCY}: {eur(best)} with {percent(best_chance)}, the search's estimate of the simulated run  "
        f"({duration(best_seconds)})"
    )
    t.say("(the search makes an estimate of its own for each base unit, on later spins of the wheel)")
    return chance, (best, best_chance), scores


def link(output, path):
    """The name a file of the run is shown by, and its href from the report page beside it."""
    return {output.show(path): urllib.parse.quote(os.path.relpath(path, output.folder).replace(os.sep, "/"))}


def your_run_now(args, live, refusal, seconds, progression, t):
    """The exact odds of the user's run at their base unit: None, and the solver's refusal, when
    it is too large to solve."""
    t.say(
        f"the exact odds of {odds.your_run(progression, args.table_limit, CURRENCY)}, base unit {eur(args.base_unit)}:"
    )
    if live is None:
        t.say(f"  {odds.why(refusal)}")
        return
    t.say(
        "  "
        + ", ".join(f"{outcome} {percent(getattr(live, name) * 100)}" for outcome, name in runs.OUTCOMES.items())
        + f"  ({duration(seconds)})"
    )
    given = "; ".join(
        f"{outcome} {eur(getattr(live, f'expected_balance_if_{name}'))}"
        for outcome, name in runs.OUTCOMES.items()
        if getattr(live, name) > 0
    )
    t.say(
        f"  expected final balance {eur(live.expected_balance)} (given the outcome: {given}); expected "
        f"{live.expected_spins:,.1f} spins bet, about {duration(live.expected_spins * SPIN_SECONDS)} of table time "
        f"at the simulated table's {SPIN_SECONDS:g} s a spin"
    )
    t.say(f"  in words: {meaning.in_words(live, args.balance, CURRENCY, SPIN_SECONDS)}")


def by_base_unit_table(args, candidates, refusals, t):
    """The host's estimates beside both runs' exact chances, for each base unit the host offers."""
    shown = [c.base_unit for c in candidates if c.admissible]
    second = f" (a second estimate for base unit {eur(args.base_unit)}, on other spins than the one above)"
    t.say(
        f"by base unit: the search's own estimates of the simulated run{second if args.base_unit in shown else ''}, "
        'the exact chance of the simulated run, and the exact chance of "Won" of your run:'
    )
    header = [
        f"base unit ({CURRENCY})",
        "search's estimate",
        "95% interval",
        "simulated run: exact chance",
        "your run: exact Won",
    ]
    rows = []
    for c in candidates:
        if not c.admissible:
            rows.append([f"{c.base_unit:.2f}", NOT_ADMISSIBLE])
            continue
        rows.append(
            [
                f"{c.base_unit:.2f}",
                percent(c.estimate),
                f"{c.interval[0]:.2f} to {percent(c.interval[1])}",
                marked(c.exact if c.solved else None),
                marked(c.live),
            ]
        )
    t.table(header, rows, numeric=[True] * 5, notes=footnote(refusals, rows))


def picks_table(args, your_run, candidates, chosen, refusals, t):
    """The user's run for each base unit the host offers: its chance of "Won", its expected result,
    the average loss of a run that ends "Lost" and its time at the table, with the base unit that
    each criterion of best_live_base_unit picks."""
    t.say(
        f"by base unit, the exact odds of {your_run}, and the base unit that each criterion picks "
        "(belvane_odds.best_live_base_unit):"
    )
    header = [
        f"base unit ({CURRENCY})",
        "exact Won",
        f"expected result ({CURRENCY})",
        f"average loss when Lost ({CURRENCY})",
        "time at the table",
        "picked by",
    ]
    rows = []
    for c in candidates:
        if not c.admissible:
            rows.append([f"{c.base_unit:.2f}", NOT_ADMISSIBLE])
            continue
        marks = " ".join(f"({p.mark})" for p in chosen if p.base_unit is not None and p.base_unit == c.base_unit)
        live = c.odds
        if live is None:
            rows.append([f"{c.base_unit:.2f}", UNSOLVED_MARK, UNSOLVED_MARK, UNSOLVED_MARK, UNSOLVED_MARK, marks])
            continue
        loss = "never Lost" if live.lost == 0 else f"{args.balance - live.expected_balance_if_lost:,.2f}"
        rows.append(
            [
                f"{c.base_unit:.2f}",
                percent(live.won * 100),
                f"{live.expected_balance - args.balance:+,.2f}",
                loss,
                duration(live.expected_spins * SPIN_SECONDS),
                marks,
            ]
        )
    notes = footnote(refusals, rows)
    for p in chosen:
        if p.base_unit is None and not any(c.odds is not None for c in candidates):
            what = "none: no base unit offered is admissible and solved"
        elif p.base_unit is None:
            what = 'none: the runs of every base unit solved lose more on average when "Lost"'  # only (c) has a bound
        elif p.mark == "b":
            what = f"{eur(p.base_unit)} (expected final balance {eur(p.score)})"
        else:
            what = f"{eur(p.base_unit)} ({percent(p.score * 100)})"
        skipped = f", {base_units(len(p.too_large))} left out as {odds.TOO_LARGE}" if p.too_large else ""
        notes.append(f"({p.mark}) {p.words}: {what}{skipped}")
    t.table(header, rows, numeric=[True, True, True, True, True, False], notes=notes)


def exact_odds(args, output, progression, yours, estimated, t):
    """The exact odds of both runs beside the host's estimates: at the user's base unit, by base
    unit with each run's choice, the user's run by base unit with the picks that weigh its loss,
    and the plot of both runs' chances."""
    (chance, (best, best_chance), scores), (live, refusal, live_seconds) = estimated, yours
    t.section("3. The exact odds (belvane_odds)")
    limit = args.max_states
    low, high = odds.interval_of(chance)
    own = odds.Refusals()
    exact, exact_seconds = timed(
        odds.exact_percent, args.base_unit, args.balance, args.goal, args.loss_limit, limit, own
    )
    figure = (
        f"the exact chance of the simulated run {percent(exact)}  ({duration(exact_seconds)})"
        if exact is not None
        else f"the exact chance of the simulated run: {odds.why(own.each[0])}"
    )
    t.say(f"{odds.SIMULATED_RUN}, base unit {eur(args.base_unit)}:")
    t.say(f"  the host's estimate above {percent(chance)}, 95% interval {low:.2f} to {percent(high)}; {figure}")
    your_run_now(args, live, refusal, live_seconds, progression, t)

    offered = session.BASE_UNITS
    setting = (args.balance, args.goal, args.loss_limit, args.progression, args.table_limit)
    shown = [b for b in offered if odds.admissible(b, args.balance, args.goal, args.loss_limit)]
    grid = odds.curve_grid(shown) if shown else []
    your_run = odds.your_run(progression, args.table_limit, CURRENCY)
    table = odds.Refusals()
    with progress.bar(len(offered) + 2 * len(grid), "exact odds", "settings") as bar:
        candidates = odds.compare(offered, scores, *setting, limit, bar, table)
        curves = []
        if shown:
            curves.append(odds.exact_curve(candidates, *setting[:3], limit, bar))
            curves.append(odds.live_curve(candidates, *setting, f'exact chance of "Won" of {your_run}', limit, bar))
        chosen = odds.picks(offered, *setting, args.max_loss_if_lost, loss_bound_words(args), limit)
    by_base_unit_table(args, candidates, table, t)
    if not odds.admissible(args.base_unit, args.balance, args.goal, args.loss_limit):
        t.say(
            f"your base unit {eur(args.base_unit)} is above the goal, the balance or the loss limit: the "
            f"search scores such a base unit 0.00 % without a run, while the host's estimate above "
            f"({percent(chance)}) is Belvane_Percentage's, which checks nothing"
        )
    host_choice = next((c for c in candidates if c.base_unit == best), None)
    exact_best = odds.exact_choice(candidates)
    likeliest = chosen[0]
    live_best = next(
        (c for c in candidates if likeliest.base_unit is not None and c.base_unit == likeliest.base_unit), None
    )

    def chosen_by(c, figure):
        if c is not None and c.admissible and figure(c) is not None:
            partial = any(other.admissible and figure(other) is None for other in candidates)
            return f"{eur(c.base_unit)} ({percent(figure(c))}{', among the base units solved' if partial else ''})"
        return "none (no admissible base unit solved)" if shown else "none (no base unit offered is admissible)"

    t.say(
        f"the host's choice: {eur(best)} ({percent(best_chance)}, the search's estimate); by the exact chance of "
        f'the simulated run: {chosen_by(exact_best, lambda c: c.exact)}; by your run\'s exact chance of "Won": '
        f"{chosen_by(live_best, lambda c: c.live)}"
    )
    picks_table(args, your_run, candidates, chosen, table, t)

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
        CURRENCY,
    )
    if not_drawn:
        t.say(not_drawn)
    else:
        t.say(f"plot of both runs' exact chances by base unit: {output.show(plot)}", link(output, plot))
        t.image(plot, "Exact chances by base unit of the simulated run and of your run, with the host's estimates")
    return {
        "chance": exact,
        "interval": [low, high],
        "max_states": limit,
        "live": None if live is None else live_summary(live),
        "plot": None if not_drawn else odds.PLOT,
        "plot_not_drawn": not_drawn,
        "exact_choice": exact_best.base_unit if exact_best.admissible and exact_best.solved else None,
        "live_choice": likeliest.base_unit,
        "picks": {p.mark: {"criterion": p.words, "base_unit": p.base_unit, "too_large": p.too_large} for p in chosen},
        "max_loss_if_lost": args.max_loss_if_lost,
        "candidates": [{**vars(c), "odds": None if c.odds is None else live_summary(c.odds)} for c in candidates],
        "curve": [list(point) for point in curves[0].points] if curves else [],
        "live_curve": [list(point) for point in curves[1].points] if curves else [],
    }


def base_units(n):
    return f"{count(n)} base unit{'' if n == 1 else 's'}"


def live_summary(live):
    """A LiveOdds for run.json: chances in percent, and no nan (JSON has none)."""
    figures = {name: getattr(live, name) * 100 for name in runs.OUTCOMES.values()}
    for name in live._fields:
        if name not in figures:
            value = getattr(live, name)
            figures[name] = None if isinstance(value, float) and math.isnan(value) else value
    return figures


def loss_bound_words(args):
    """The bound on the average loss of a run that ends "Lost", and where it comes from."""
    if "max_loss_if_lost" in args.typed:
        return f"{eur(args.max_loss_if_lost)} (--max-loss-if-lost)"
    share = f"{options.LOSS_IF_LOST_SHARE * 100:g} %"
    return f"{eur(args.max_loss_if_lost)} ({share} of the loss limit; --max-loss-if-lost sets it)"


# A figure that could not be solved, in a table; its footnote says why.
UNSOLVED_MARK = "--*"
NOT_ADMISSIBLE = "not admissible (above the goal, the balance or the loss limit)"


def marked(value):
    return UNSOLVED_MARK if value is None else percent(value)


def footnote(refusals, rows):
    note = refusals.note()
    return [f"* {note}"] if note and any(UNSOLVED_MARK in row for row in rows) else []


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
    t.say(f"report e-mail ({output.show(email)}):", link(output, email))
    t.lines(host.outbox.emails[-1].splitlines())
    graph = host.graphs[-1] if host.graphs else None
    if graph is not None and graph.drawn:
        t.say(f"balance graph: {output.show(graph.path)}", link(output, graph.path))
        t.image(graph.path, "Balance after each spin and the stake placed for each spin")
    return record, stop


def many_runs(Belvane, args, host, yours, output, t):
    """The outcomes of --runs more live runs beside the exact odds of the user's run, `yours`: its
    LiveOdds and the solver's refusal (a LiveOdds of None, when too large to solve)."""
    live, refusal = yours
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
    shown = f"each run (its number, wheel seed, outcome, final balance, spins): {output.show(table)}"
    if not tally.runs:
        t.say("no run ended")
        t.say(shown, link(output, table))
        return tally
    t.say(
        f"played in {duration(seconds)} of real time; each rate with its 95% interval, beside the exact odds of "
        "your run"
    )
    rows, outside = [], []
    printed = ["outcome            runs    observed   95% interval        exact, your run"]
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
    refused = odds.Refusals()
    refused.each = [refusal] if refusal is not None else []
    header = ["outcome", "runs", "observed", "95% interval", "exact, your run"]
    t.table(header, rows, printed, notes=footnote(refused, rows))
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
    t.say(shown, link(output, table))
    return tally


def settings_and_stakes(args, progression, yours, t):
    """The headline (the odds of the user's run in a sentence, and which figures are not theirs),
    the settings, how the progression was read, and the stakes it leads to."""
    live, refusal, _ = yours
    t.heading(f"Belvane demo: a simulated host, seed {args.seed}")
    if live is None:
        said = f"Your run's exact odds are not solved with these settings: {odds.why(refusal)}."
    else:
        said = meaning.headline(live, args.balance, CURRENCY, SPIN_SECONDS)
    t.lead(
        [
            said,
            meaning.not_the_hosts(
                f"progression {multipliers(progression)}"
                if progression
                else "no progression (the stake doubles after each loss)",
                "has no table limit"
                if args.table_limit == math.inf
                else f"stops at the table limit of {eur(args.table_limit)} a street",
            ),
        ]
    )
    t.say(
        f"balance {eur(args.balance)}, goal +{eur(args.goal)}, loss limit {eur(args.loss_limit)}, "
        f"base unit {eur(args.base_unit)}, progression {typed(args.progression)}, "
        f"{street_limit(args.table_limit, CURRENCY)}"
    )
    t.say(meaning.progression_read(args.progression, progression))
    first = stops.explain(
        args.base_unit, args.balance, args.goal, args.loss_limit, progression, args.table_limit, [], [], CURRENCY
    )
    warning = meaning.cannot_play(first)
    if warning:
        t.say(warning)
    t.section("Your stakes, level by level (the live run's stake after a reset and after each loss since)")
    header, rows, notes = meaning.ladder(
        args.base_unit, args.balance, args.goal, args.loss_limit, progression, args.table_limit, CURRENCY
    )
    t.table(header, rows, numeric=[True, True, True, True, True, False], notes=notes)


def demo(args, output):
    t = report.Transcript(units=("%", CURRENCY))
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
    # The odds of the user's own run come first: the headline says them.
    refused = odds.Refusals()
    setting = (args.balance, args.goal, args.loss_limit, args.progression, args.table_limit)
    live, live_seconds = timed(odds.live_odds, args.base_unit, *setting, args.max_states, refused)
    yours = (live, refused.each[0] if refused.each else None, live_seconds)
    settings_and_stakes(args, host.progression, yours, t)

    t.section("1. Installing the strategy into a copy of the host's page")
    page = interface.install_into_copy(output.path(INTERFACE))
    offered = interface.offers_belvane(page)
    t.say(
        f"edited page: {output.show(page)} "
        f"({'the strategy drop-down offers Belvane' if offered else 'Belvane is NOT in the drop-down'})",
        link(output, page),
    )

    estimated = estimates(Belvane, args, t)
    chance, (best, best_chance), _ = estimated
    exact = exact_odds(args, output, host.progression, yours, estimated, t)
    record, stop = the_live_run(Belvane, args, host, output, t)
    tally = many_runs(Belvane, args, host, yours[:2], output, t) if args.runs else None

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
