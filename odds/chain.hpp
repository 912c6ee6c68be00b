// The simulated run as a Markov chain, solved state by state.
//
// A state is what decides the rest of a run: its balance, its highest balance since the last
// reset and its level. From a state that plays a spin the run goes to one state on a hit and
// to another on a miss. A miss raises the level and a reset raises the highest balance, neither
// of which ever comes back down, and between them the balance moves by a nondecreasing function
// of itself (subtract the stake, round, add the payout: each step is monotonic), which can only
// come back to where it started by not moving at all. So the states form a graph without cycles
// but for a hit that changes nothing, and a depth-first walk solves every state from its two
// successors as soon as both are solved.
#pragma once

#include "common/ref.hpp"
#include "odds/amounts.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace odds {

// The most run states one call explores; the memory is proportional to the states reached.
inline constexpr std::size_t max_states = 2'000'000;

enum class Step : std::uint8_t {
    ok,
    error,  // a Python exception is set
    bail,   // machine numbers cannot follow the interpreter here: compute on the objects
};

// How a state ends the run, if it does: the loop test fails there.
struct Ending {
    bool final;
    bool reached;    // the balance is at or above the target
    double balance;  // the final balance as a float
};

struct Outcome {
    double chance;          // of reaching the goal
    double miss_chance;     // of ending below it, summed on its own for precision near 1
    double balance;         // expected final balance
    double miss_balance;    // expected final balance times the indicator of a miss
    double spins;           // expected number of spins
    std::size_t states;     // distinct states reached, final ones included
};

// Cold error paths.
Step too_many_states() noexcept;
Step never_ends() noexcept;
Step cycle_found() noexcept;

// A Space knows the arithmetic of one kind of numbers:
//   Key                                        one run state
//   Step start(Key&)                           the state before the first spin
//   Step ending(const Key&, Ending&)           the loop test on a state
//   Step next(const Key&, bool hit, Key&)      the state after one spin
//   Step intern(const Key&, std::uint32_t& index, bool& added)
//                                              the state's number, new ones numbered in turn
//   const Key& key(std::uint32_t index)        a numbered state, valid until the next intern
template <class Space>
Step solve(Space& space, double hit_probability, Outcome& out) noexcept
{
    using Key = typename Space::Key;
    const double p = hit_probability;
    const double q = 1.0 - p;

    struct Values {
        double reached, missed, balance, miss_balance, spins;
    };
    struct Frame {
        std::uint32_t state;
        std::uint8_t phase;  // 0: hit to visit, 1: miss to visit, 2: both solved
        bool hit_stays;      // the hit leads back to this very state
        std::uint32_t hit, miss;
    };

    try {
        std::vector<Values> values;
        std::vector<std::uint8_t> solved;
        std::vector<Frame> stack;

        // Numbers a state and, when it is new, either solves it (a final state) or opens a
        // frame for it.
        auto visit = [&](const Key& k, std::uint32_t& index, bool& added) -> Step {
            Step s = space.intern(k, index, added);
            if (s != Step::ok || !added)
                return s;
            if (values.size() >= max_states)
                return too_many_states();
            Ending end{};
            s = space.ending(k, end);
            if (s != Step::ok)
                return s;
            if (end.final) {
                values.push_back({end.reached ? 1.0 : 0.0, end.reached ? 0.0 : 1.0, end.balance,
                                  end.reached ? 0.0 : end.balance, 0.0});
                solved.push_back(1);
            } else {
                values.push_back({});
                solved.push_back(0);
                stack.push_back({index, 0, false, 0, 0});
            }
            return Step::ok;
        };

        Key first;
        Step s = space.start(first);
        std::uint32_t root = 0;
        bool added;
        if (s == Step::ok)
            s = visit(first, root, added);
        while (s == Step::ok && !stack.empty()) {
            const std::size_t at = stack.size() - 1;
            Frame& f = stack[at];
            if (f.phase == 2) {
                Values v;
                const Values& m = values[f.miss];
                if (f.hit_stays) {
                    // x = p x + q m + c solves to x = m + c / q: the spins spent on the
                    // unchanging hits are geometric.
                    if (q == 0.0) {
                        s = never_ends();
                        break;
                    }
                    v = m;
                    v.spins = m.spins + 1.0 / q;
                } else if (p == 0.0) {
                    v = m;
                    v.spins = 1.0 + m.spins;
                } else if (q == 0.0) {
                    v = values[f.hit];
                    v.spins = 1.0 + v.spins;
                } else {
                    const Values& h = values[f.hit];
                    v = {p * h.reached + q * m.reached, p * h.missed + q * m.missed,
                         p * h.balance + q * m.balance, p * h.miss_balance + q * m.miss_balance,
                         1.0 + (p * h.spins + q * m.spins)};
                }
                values[f.state] = v;
                solved[f.state] = 1;
                stack.pop_back();
                continue;
            }
            const bool hit = f.phase == 0;
            ++f.phase;
            // An outcome of probability 0 leads nowhere the run can go.
            if (hit ? p == 0.0 : q == 0.0)
                continue;
            const std::uint32_t from = f.state;
            Key k;
            s = space.next(space.key(from), hit, k);
            std::uint32_t to = 0;
            if (s == Step::ok)
                s = visit(k, to, added);
            if (s != Step::ok)
                break;
            // A known state that is not solved yet is on the stack: the run could come back.
            if (!added && !solved[to] && to != from) {
                s = cycle_found();
                break;
            }
            Frame& g = stack[at];  // the stack may have grown and moved
            if (hit) {
                g.hit = to;
                g.hit_stays = to == from;
            } else {
                g.miss = to;
            }
        }
        if (s != Step::ok)
            return s;
        const Values& v = values[root];
        out = {v.reached, v.missed, v.balance, v.miss_balance, v.spins, values.size()};
        return Step::ok;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return Step::error;
    }
}

// The four amounts (base unit, initial balance, goal, loss limit) as exact ints and floats, on
// machine numbers; Step::bail where those cannot follow the interpreter.
Step solve_native(const Amount amounts[4], PyObject* round, double hit_probability,
                  Outcome& out) noexcept;

// The same on the Python objects themselves, with their own operators: any real numbers.
Step solve_objects(PyObject* const amounts[4], PyObject* round, double hit_probability,
                   Outcome& out) noexcept;

}  // namespace odds
