// The simulated run as a Markov chain, solved state by state.
//
// A state is what decides the rest of a run: its balance, its highest balance since the last
// reset and its level. From a state that plays a spin the run goes to one state on a hit and
// to another on a miss. A miss raises the level and a reset raises the highest balance, neither
// of which ever comes back down, and between them the balance moves by a nondecreasing function
// of itself (subtract the stake, round, add the payout: each step is monotonic), which can only
// come back to where it started by not moving at all. So the states form a graph without cycles
// but for a hit that changes nothing, and a depth-first walk solves every state from its two
// successors as soon as both are solved. (A number type whose operators break that order is
// refused when the walk comes back to a state that waits for its successors.)
#pragma once

#include "common/amount.hpp"
#include "common/ref.hpp"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace odds {

using bv::Amount;

// The most run states one call explores; the memory is proportional to the states reached.
inline constexpr std::size_t max_states = 2'000'000;

// A state's hash from the hashes of its balance, its high and its level.
inline std::uint64_t state_hash(std::uint64_t balance, std::uint64_t high, std::uint64_t level) noexcept
{
    std::uint64_t x = balance * 0x9E3779B97F4A7C15u;
    x ^= (high + 0x632BE59BD9B4E019u) * 0xC2B2AE3D27D4EB4Fu;
    x ^= level * 0x165667B19E3779F9u;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 32;
    return x;
}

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
    double chance;        // of reaching the goal
    double miss_chance;   // of ending below it, summed on its own for precision near 1
    double balance;       // expected final balance
    double miss_balance;  // expected final balance times the indicator of a miss
    double spins;         // expected number of spins
    std::size_t states;   // distinct states reached, final ones included
};

// What is known of a state. Until it is solved, spins holds one of the marks below.
struct Values {
    double reached, missed, balance, miss_balance, spins;
};
inline constexpr double unexpanded = -1.0;  // its successors are not known yet
inline constexpr double expanding = -2.0;   // it waits for its successors

template <class Key>
struct Node {
    Key key;
    Values values;
};

struct Frame {
    std::uint32_t state;
    bool expanded;
    bool hit_stays;  // the hit leads back to this very state
    std::uint32_t hit, miss;
};

// The solver's memory. A caller may keep it from one call to the next, so that a run of calls
// reuses pages instead of faulting fresh ones in for every call.
template <class Key>
struct Buffers {
    std::vector<Node<Key>> nodes;
    std::vector<std::uint32_t> slots, spare;  // the hash table and its next size
    std::vector<Frame> stack;

    std::size_t bytes() const noexcept
    {
        return nodes.capacity() * sizeof(Node<Key>)
             + (slots.capacity() + spare.capacity()) * sizeof(std::uint32_t)
             + stack.capacity() * sizeof(Frame);
    }
    void release() noexcept
    {
        std::vector<Node<Key>>().swap(nodes);
        std::vector<std::uint32_t>().swap(slots);
        std::vector<std::uint32_t>().swap(spare);
        std::vector<Frame>().swap(stack);
    }
};

// Cold error paths.
Step too_many_states() noexcept;
Step never_ends() noexcept;
Step cycle_found() noexcept;

// A Space knows the arithmetic of one kind of numbers:
//   Key                                       one run state
//   steps_between_signal_checks               how often a walk lets the interpreter handle
//                                             signals (Ctrl-C), in states
//   Step start(Key&)                          the state before the first spin
//   Step ending(const Key&, Ending&)          the loop test on a state
//   Step next(const Key&, Key* hit, Key* miss)
//                                             the states after a hit and after a miss, each
//                                             only where asked for (non-null)
//   Step hash(const Key&, std::uint64_t&)     equal states hash alike
//   Step same(const Key&, const Key&, bool&)  whether two keys are one state
template <class Space>
class Solver {
public:
    using Key = typename Space::Key;

    Solver(Space& space, Buffers<Key>& buffers, double hit_probability) noexcept
        : space_(space), nodes_(buffers.nodes), slots_(buffers.slots), spare_(buffers.spare),
          stack_(buffers.stack), p_(hit_probability), q_(1.0 - hit_probability),
          until_check_(Space::steps_between_signal_checks)
    {
        nodes_.clear();
        slots_.clear();
        stack_.clear();
    }

    Step solve(Outcome& out) noexcept
    {
        try {
            return walk(out);
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
            return Step::error;
        }
    }

private:
    // Depth first: a state's frame opens its successors, which are solved on top of it, and
    // is settled when it comes back to the top.
    Step walk(Outcome& out)
    {
        Key first;
        Step s = space_.start(first);
        std::uint32_t root = 0;
        if (s == Step::ok)
            s = visit(first, root, no_state);
        while (s == Step::ok && !stack_.empty() && (s = tick()) == Step::ok) {
            const std::size_t at = stack_.size() - 1;
            Frame f = stack_[at];
            Values& v = nodes_[f.state].values;
            if (v.spins >= 0) {
                // Opened a second time by a state that reached it first; solved since.
                stack_.pop_back();
            } else if (f.expanded) {
                s = settle(f);
                stack_.pop_back();
            } else {
                v.spins = expanding;
                s = expand(at);
            }
        }
        if (s != Step::ok)
            return s;
        const Values& v = nodes_[root].values;
        out = {v.reached, v.missed, v.balance, v.miss_balance, v.spins, nodes_.size()};
        return Step::ok;
    }

    Step expand(std::size_t at)
    {
        const std::uint32_t from = stack_[at].state;
        // An outcome of probability 0 leads nowhere the run can go.
        Key hit, miss;
        Step s = space_.next(nodes_[from].key, p_ > 0.0 ? &hit : nullptr, q_ > 0.0 ? &miss : nullptr);
        std::uint32_t to_hit = 0, to_miss = 0;
        if (s == Step::ok && p_ > 0.0)
            s = visit(hit, to_hit, from);
        if (s == Step::ok && q_ > 0.0)
            s = visit(miss, to_miss, from);
        if (s != Step::ok)
            return s;
        Frame& f = stack_[at];  // the stack may have grown and moved
        f.expanded = true;
        f.hit = to_hit;
        f.miss = to_miss;
        f.hit_stays = p_ > 0.0 && to_hit == from;
        return Step::ok;
    }

    static constexpr std::uint32_t no_state = 0xFFFFFFFFu;

    // Numbers a state reached from `from`. A new final state is solved at once; a state that
    // still has to be expanded gets a frame on top, whether it is new or was opened by another
    // state and waits further down the stack. Only `from` itself may be reached while it waits
    // for its successors.
    Step visit(const Key& k, std::uint32_t& index, std::uint32_t from)
    {
        std::uint64_t h;
        Step s = space_.hash(k, h);
        std::uint32_t* slot = nullptr;
        if (s == Step::ok)
            s = find(k, h, index, slot);
        if (s != Step::ok)
            return s;
        if (!slot) {
            const double mark = nodes_[index].values.spins;
            if (mark == expanding)
                return index == from ? Step::ok : cycle_found();
            if (mark == unexpanded)
                stack_.push_back({index, false, false, 0, 0});
            return Step::ok;
        }
        if (nodes_.size() >= max_states)
            return too_many_states();
        Ending end{};
        s = space_.ending(k, end);
        if (s != Step::ok)
            return s;
        index = static_cast<std::uint32_t>(nodes_.size());
        if (end.final) {
            nodes_.push_back({k, {end.reached ? 1.0 : 0.0, end.reached ? 0.0 : 1.0, end.balance,
                                  end.reached ? 0.0 : end.balance, 0.0}});
        } else {
            nodes_.push_back({k, {0.0, 0.0, 0.0, 0.0, unexpanded}});
            stack_.push_back({index, false, false, 0, 0});
        }
        *slot = (static_cast<std::uint32_t>(h >> 32) & ~index_mask) | (index + 1);
        return Step::ok;
    }

    // The table maps a state to its number. A slot holds the number + 1 in its low bits and
    // the top bits of the state's hash above them, so probing past other states rarely reads
    // their keys. A known state comes back in `index`; a new one leaves `slot` at its place.
    static constexpr std::uint32_t index_mask = (1u << 21) - 1;
    static_assert(max_states < index_mask, "a state number + 1 must fit below the hash bits");

    Step find(const Key& k, std::uint64_t h, std::uint32_t& index, std::uint32_t*& slot)
    {
        if ((nodes_.size() + 1) * 2 > slots_.size()) {
            Step s = grow();
            if (s != Step::ok)
                return s;
        }
        const std::uint32_t tag = static_cast<std::uint32_t>(h >> 32) & ~index_mask;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            const std::uint32_t at = slots_[i];
            if (at == 0) {
                slot = &slots_[i];
                return Step::ok;
            }
            if ((at & ~index_mask) == tag) {
                const std::uint32_t candidate = (at & index_mask) - 1;
                bool same;
                Step s = space_.same(nodes_[candidate].key, k, same);
                if (s != Step::ok)
                    return s;
                if (same) {
                    index = candidate;
                    return Step::ok;
                }
            }
        }
    }

    // Rehashes in state order, so the keys are read one after the other.
    Step grow()
    {
        spare_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
        const std::size_t mask = spare_.size() - 1;
        for (std::uint32_t index = 0; index < nodes_.size(); ++index) {
            std::uint64_t h;
            Step s = tick();
            if (s == Step::ok)
                s = space_.hash(nodes_[index].key, h);
            if (s != Step::ok)
                return s;
            std::size_t i = static_cast<std::size_t>(h) & mask;
            while (spare_[i] != 0)
                i = (i + 1) & mask;
            spare_[i] = (static_cast<std::uint32_t>(h >> 32) & ~index_mask) | (index + 1);
        }
        slots_.swap(spare_);
        return Step::ok;
    }

    // A long walk stops at Ctrl-C: the interpreter's signal handlers run every so many steps.
    Step tick() noexcept
    {
        if (--until_check_ != 0)
            return Step::ok;
        until_check_ = Space::steps_between_signal_checks;
        return PyErr_CheckSignals() < 0 ? Step::error : Step::ok;
    }

    Step settle(const Frame& f)
    {
        const Values& m = nodes_[f.miss].values;
        Values v;
        if (f.hit_stays) {
            // x = p x + q m + c solves to x = m + c / q: the spins spent on the unchanging
            // hits are geometric.
            if (q_ == 0.0)
                return never_ends();
            v = m;
            v.spins = m.spins + 1.0 / q_;
        } else if (p_ == 0.0) {
            v = m;
            v.spins = 1.0 + m.spins;
        } else if (q_ == 0.0) {
            v = nodes_[f.hit].values;
            v.spins = 1.0 + v.spins;
        } else {
            const Values& h = nodes_[f.hit].values;
            v = {p_ * h.reached + q_ * m.reached, p_ * h.missed + q_ * m.missed,
                 p_ * h.balance + q_ * m.balance, p_ * h.miss_balance + q_ * m.miss_balance,
                 1.0 + (p_ * h.spins + q_ * m.spins)};
        }
        nodes_[f.state].values = v;
        return Step::ok;
    }

    Space& space_;
    std::vector<Node<Key>>& nodes_;
    std::vector<std::uint32_t>& slots_;
    std::vector<std::uint32_t>& spare_;
    std::vector<Frame>& stack_;
    const double p_, q_;
    std::uint32_t until_check_;
};

// The run states on machine numbers: an exact int or float balance, the highest balance and
// the level. The highest balance needs no type: it has the starting balance's type until the
// first reset, and is a float above the starting balance after it, so no two states differ in
// its type alone.
struct NativeKey {
    double balance;
    double high;
    std::int32_t level;
    bool balance_int;  // the balance is still a Python int (no hit yet)
};

using NativeBuffers = Buffers<NativeKey>;

// The four amounts (base unit, initial balance, goal, loss limit) as exact ints and floats, on
// machine numbers; Step::bail where those cannot follow the interpreter.
Step solve_native(const Amount amounts[4], PyObject* round, double hit_probability,
                  NativeBuffers& buffers, Outcome& out) noexcept;

// The same on the Python objects themselves, with their own operators: any real numbers.
// Without `balances` the final balances are not read (Outcome's balances are then 0).
Step solve_objects(PyObject* const amounts[4], PyObject* round, double hit_probability,
                   bool balances, Outcome& out) noexcept;

}  // namespace odds
