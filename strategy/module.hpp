// What every part of the Belvane module shares: its interned names, its state, and the
// lookup of module globals at the moment of use.
#pragma once

#include "common/ref.hpp"

#include <cstdint>

namespace belvane {

using bv::Ref;

// Module globals, in the order import binds them, then the callables in the order they are
// defined, then the built-ins that the callables use by name. Kept as tables, a few names a row.
// clang-format off
#define BELVANE_GLOBALS(X)                                                                       \
    X(Spinwright, "Spinwright") X(time, "time") X(datetime, "datetime") X(os, "os")              \
    X(Percentages, "Percentages") X(tk, "tk") X(messagebox, "messagebox") X(iio, "iio")          \
    X(pyautogui, "pyautogui") X(json, "json") X(Button, "Button") X(Controller, "Controller")    \
    X(Listener, "Listener") X(Image, "Image") X(ImageTk, "ImageTk") X(np, "np")                  \
    X(Live_Graph, "Live_Graph") X(re, "re") X(math, "math") X(random, "random")                  \
    X(Decimal, "Decimal") X(Counter, "Counter") X(threading, "threading")                        \
    X(read_data_from_file, "read_data_from_file") X(process_data, "process_data")                \
    X(top_ten_streets, "top_ten_streets")                                                        \
    X(get_flat_numbers_from_streets, "get_flat_numbers_from_streets")                            \
    X(Belvane_Strategy, "Belvane_Strategy") X(find_bet_amount, "find_bet_amount")                \
    X(Belvane_Simulator, "Belvane_Simulator") X(Belvane_Percentage, "Belvane_Percentage")        \
    X(Belvane_Optimal_Base_Unit, "Belvane_Optimal_Base_Unit")                                    \
    X(open, "open") X(print, "print") X(round, "round") X(max, "max") X(sorted, "sorted")        \
    X(int_, "int")                                                                               \
    X(range, "range") X(len, "len")

// Attribute names and texts the module uses, interned once.
#define BELVANE_STRINGS(X)                                                                       \
    X(enter, "__enter__") X(exit, "__exit__") X(close, "close")                                  \
    X(stat, "stat") X(st_size, "st_size") X(path, "path") X(join, "join") X(getenv, "getenv")    \
    X(makedirs, "makedirs") X(exist_ok, "exist_ok") X(load, "load") X(get, "get")                \
    X(split, "split") X(strip, "strip") X(items, "items") X(key, "key") X(reverse, "reverse")    \
    X(ceil, "ceil") X(prod, "prod") X(sleep, "sleep") X(time, "time") X(now, "now")              \
    X(date, "date") X(strftime, "strftime") X(_exit, "_exit")                                    \
    X(Tk, "Tk") X(withdraw, "withdraw") X(attributes, "attributes") X(showerror, "showerror")    \
    X(destroy, "destroy") X(parent, "parent") X(title, "title") X(message, "message")           \
    X(is_light, "is_light") X(mute, "mute") X(speak_message, "speak_message")                    \
    X(can_I_bet, "can_I_bet") X(bet_time_closed, "bet_time_closed")                              \
    X(result_check, "result_check") X(max_bets, "max_bets")                                      \
    X(optimize_bet_placement, "optimize_bet_placement")                                          \
    X(find_best_combination, "find_best_combination")                                            \
    X(click_at_base_unit, "click_at_base_unit") X(click_on_triple, "click_on_triple")            \
    X(click_at_double, "click_at_double") X(format_time, "format_time")                          \
    X(save_balance, "save_balance") X(save_data, "save_data") X(send_email, "send_email")        \
    X(from_addr, "from_addr") X(get_base_units, "get_base_units") X(spin_wheel, "spin_wheel")    \
    X(LiveGraph, "LiveGraph") X(update_graph, "update_graph") X(keep_alive, "keep_alive")        \
    X(run, "run")                                                                                \
    X(Belvane_progs, "Belvane_progs") X(comma, ",") X(mode_r, "r") X(mode_w, "w")                \
    X(APPDATA, "APPDATA") X(Vantor_Roulette, "Vantor_Roulette") X(form_data_txt, "form_data.txt") \
    X(Agressive, "Agressive") X(Conservative, "Conservative") X(yes, "yes") X(no, "no")          \
    X(Belvane, "Belvane") X(Old_way, "Old way") X(Stake_us, "Stake_us")                          \
    X(topmost, "-topmost") X(Live_Stats, "Live Stats")                                           \
    X(logo_path, "assets/Spinwright_logo.ico") X(date_format, "%d/%m/%Y")                        \
    X(Won, "Won") X(Lost, "Lost") X(Table_Limit, "Table Limit") X(Tied, "Tied")                 \
    X(values, "values")                                                                          \
    X(refusal_message, "This strategy doesn't work on Live88 tables yet. ")                     \
    X(probability_notice, "Please wait while calculating the probability ...")                   \
    X(base_unit_notice, "Please wait while calculating the optimal base unit ...")               \
    X(index, "index")
// clang-format on

#define BELVANE_ENUM_ENTRY(ident, text) ident,
enum class G : int { BELVANE_GLOBALS(BELVANE_ENUM_ENTRY) count_ };
enum class S : int { BELVANE_STRINGS(BELVANE_ENUM_ENTRY) count_ };
#undef BELVANE_ENUM_ENTRY

constexpr int global_count = static_cast<int>(G::count_);
constexpr int string_count = static_cast<int>(S::count_);

// Bumped on every change of the module's dict or the built-ins (globals.cpp). It starts at 1,
// so an empty cache entry (generation 0) is never current.
inline std::uint64_t globals_generation = 1;
// Bumped on every change of a watched host module's dict (watch_host_dict).
inline std::uint64_t hosts_generation = 1;

struct State {
    PyObject* globals = nullptr;  // borrowed: the module's own dict
    Ref builtins;                 // the interpreter's built-in names
    Ref builtin_round;            // the built-in round, for the exact fast paths
    Ref count_key;                // the sort key of top_ten_streets: pair -> pair[1]
    Ref global_names[global_count];
    Ref strings[string_count];
    // Last resolution of each global, valid while no watched dict has changed since.
    struct Cached {
        PyObject* value = nullptr;  // borrowed from the dict that holds it
        std::uint64_t generation = 0;
    } cache[global_count];
};

// A callable's view of its module: the module object and its state.
class Mod {
public:
    explicit Mod(PyObject* module) noexcept;

    PyObject* self() const noexcept { return self_; }
    State& state() const noexcept { return *state_; }
    PyObject* str(S s) const noexcept { return state_->strings[static_cast<int>(s)].get(); }
    PyObject* name(G g) const noexcept { return state_->global_names[static_cast<int>(g)].get(); }

    // The global's current value, looked up now: module globals first, then the built-ins.
    // NameError when neither has it.
    Ref global(G g) noexcept;
    // The same, borrowed: only valid until Python code next runs. A current cache entry is
    // checked inline: the simulation looks up several globals per spin.
    PyObject* peek(G g) noexcept
    {
        const State::Cached& cached = state_->cache[static_cast<int>(g)];
        return cached.generation == globals_generation ? cached.value : resolve(g);
    }
    // Whether `obj` is this module's own callable of that C entry point.
    bool is_own(PyObject* obj, PyCFunction entry) const noexcept;

private:
    PyObject* resolve(G g) noexcept;

    PyObject* self_;
    State* state_;
};

// Call-time resolution of globals (globals.cpp).
int globals_watch(State& st) noexcept;
void globals_unwatch(State& st) noexcept;
// The generation under which what is read from the globals now may be kept: the current one
// while a watcher follows them, else 0, which is never current.
std::uint64_t cacheable_generation() noexcept;
// Whether changes of a host module's dict now bump hosts_generation: true once it is watched,
// false where it cannot be (the caller then looks up in it at every use).
bool watch_host_dict(PyObject* dict) noexcept;

}  // namespace belvane
