// The state of one live run, shared by its steps: the caller's arguments, the money, the
// progression level, the street counts and the graph points. It lives in the locals of one
// call of Belvane_Strategy; nothing of it outlasts the run.
#pragma once

#include "common/live_run.hpp"
#include "strategy/module.hpp"
#include "strategy/module_arithmetic.hpp"

#include <cstdint>

namespace belvane::live {

struct RunState {
    explicit RunState(Mod& module) noexcept : m(module) {}

    Mod& m;

    // The caller's arguments, borrowed for the length of the call.
    PyObject* casino = nullptr;
    PyObject* table = nullptr;
    PyObject* currency = nullptr;
    PyObject* base_unit = nullptr;
    PyObject* initial_balance = nullptr;
    PyObject* goal = nullptr;
    PyObject* max_loss = nullptr;
    PyObject* to_addr = nullptr;
    PyObject* version = nullptr;
    PyObject* liveStats = nullptr;

    Ref prog;                   // the progression, then 1000 entries 2
    Num start;                  // clock time at the start, seconds
    Num balance;                // rounded to 2 decimals after every change
    Num last_balance;           // the balance at the last reset of the progression
    Num bet_amount;             // the whole stake of the next spin, a tenth per street
    Ref spins;                  // graph x values
    Ref balances;               // graph y values
    std::int64_t spin = 1;      // one more than the spins read in the main loop
    std::int64_t counter = -1;  // progression level; -1 is the base stake
    Ref winning_streets_counter;
    Ref winning_streets;  // null until the history tally
    Ref winning_numbers;
    Ref result;      // the latest spin's number
    Ref live_graph;  // only when liveStats is true
};

// time.sleep(seconds), `time` looked up now. -1 with an exception on failure, as every step.
[[nodiscard]] int pause(Mod& m, const Num& seconds) noexcept;
// The truth of liveStats as an `if` sees it, asked anew at each use.
[[nodiscard]] int wants_graph(RunState& st) noexcept;
// round(bet_amount / 10, 2) <op> max_bets(casino, table)[2], the table asked now: the truth
// of that comparison, or -1.
[[nodiscard]] int compare_with_table_limit(RunState& st, int op) noexcept;

// The report's outcome of a run that stopped.
[[nodiscard]] int live_outcome_of(RunState& st, bv::LiveEnd& end) noexcept;

// Bet placement: bet_amount on the table, a tenth on each street of winning_streets.
[[nodiscard]] int place_bets(RunState& st) noexcept;

// result != 0, as an `if` sees it.
[[nodiscard]] int is_not_zero(PyObject* result) noexcept;
// The table's last 13 results counted per street, then the streets chosen.
[[nodiscard]] int history_tally(RunState& st) noexcept;
// winning_streets and winning_numbers from the street counts.
[[nodiscard]] int choose_streets(RunState& st) noexcept;
// The street of a non-zero result lifted above every other street.
[[nodiscard]] int promote_street(RunState& st) noexcept;
// The spin just read scored against winning_numbers; balance and progression follow.
[[nodiscard]] int settle_spin(RunState& st) noexcept;

// The live graph: its start before the warm-up, and one feed per placement.
[[nodiscard]] int graph_start(RunState& st) noexcept;
[[nodiscard]] int graph_feed(RunState& st) noexcept;
// The outcome, duration and date, the records and the e-mail, then the graph run to its end.
[[nodiscard]] int run_report(RunState& st) noexcept;

}  // namespace belvane::live
