// A run as a Markov chain, solved state by state.
//
// A state is what decides the rest of a run: for the simulated run its balance, its highest
// balance since the last reset and its level. From a state that plays a spin the run goes to
// one state on a hit and to another on a miss. A miss raises the level and a reset raises the
// highest balance, neither of which ever comes back down, and between them the balance moves by
// a nondecreasing function of itself (subtract the stake, round, add the payout: each step is
// monotonic), which can only come back to where it started by not moving at all. So the states
// form a graph without cycles but for a hit that changes nothing, and a depth-first walk solves
// every state from its two successors as soon as both are solved. (A number type whose
// operators break that order is refused when the walk comes back to a state that waits for its
// successors.)
//
// A run whose reset needs only a balance back at its reference, not above it, can also come back
// to the state of its last reset: a win that lands exactly there. Such a run declares the states
// that start a stretch (Space::pivot); inside the stretch every expectation is solved as a + r x,
// x the value of the stretch's first state and r the chance of coming back to it, which the walk
// carries as one more sum, and the first state then solves to x = a / (1 - r). A stretch's states
// are reached only from inside it, and a reset never lowers the reference, so the walk has solved
// a stretch whole when it comes back to close its first state, and no state outside it reads
// their values, which are relative to that first state.
#pragma once

#include "common/amount.hpp"
#include "common/ref.hpp"
#include "odds/context.hpp"
#include "odds/figures.hpp"
#include "odds/refusal.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace odds {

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

// The bits of a machine number in a key: -0.0 and 0.0 behave alike in every later step of a
// run, and are one state, as on the objects.
inline std::uint64_t key_bits(double v) noexcept { return std::bit_cast<std::uint64_t>(v + 0.0); }

// What is known of a state: N expectations that mix linearly over its two successors (the
// chance of an outcome, a final balance...), and the expected number of spins. Until the state
// is solved, spins holds one of the marks below.
template <std::size_t N>
struct Values {
    double sums[N];
    double spins;
};
inline constexpr double unexpanded = -1.0;  // its successors are not known yet
inline constexpr double expanding = -2.0;   // it waits for its successors

// How a state ends the run, if it does: the loop test fails there, and the Space writes the
// expectations of that end to `sums`, N of them.
struct Ending {
    bool final;
    double* sums;
};

template <class Key, std::size_t N>
struct Node {
    explicit Node(const Key& k) noexcept : key(k) {}
    Key key;
    Values<N> values;
};

struct Frame {
    std::uint32_t state;
    bool expanded;
    bool hit_stays;            // the hit leads back to this very state
    bool hit_back, miss_back;  // it leads back to the first state of the stretch
    bool hit_ends, miss_ends;  // it ends the run, and its values wait on the ends stack
    std::uint32_t hit, miss;
};

// The solver's memory, and the most states a walk may keep in it (from 1 to max_states). A
// caller may keep it from one call to the next, so that a run of calls reuses pages instead of
// faulting fresh ones in for every call.
template <class Key, std::size_t N>
struct Buffers {
    std::size_t state_limit = max_states;
    std::vector<Node<Key, N>> nodes;
    std::vector<std::uint32_t> slots, spare;  // the hash table and its next size
    std::vector<Frame> stack;
    std::vector<std::uint32_t> pivots;  // the first states of the open stretches
    std::vector<Values<N>> ends;        // the values of final states not kept, until read

    std::size_t bytes() const noexcept
    {
        return nodes.capacity() * sizeof(Node<Key, N>)
            + (slots.capacity() + spare.capacity() + pivots.capacity()) * sizeof(std::uint32_t)
            + stack.capacity() * sizeof(Frame) + ends.capacity() * sizeof(Values<N>);
    }
    void release() noexcept
    {
        std::vector<Node<Key, N>>().swap(nodes);
        std::vector<std::uint32_t>().swap(slots);
        std::vector<std::uint32_t>().swap(spare);
        std::vector<Frame>().swap(stack);
        std::vector<std::uint32_t>().swap(pivots);
        std::vector<Values<N>>().swap(ends);
    }
};

// A hint to fetch the memory at p into the cache.
inline void prefetch(const void* p) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Cold error paths.
Step never_ends(Context& c) noexcept;
Step ends_too_rarely(Context& c) noexcept;
Step cycle_found(Context& c) noexcept;

// A Space knows the arithmetic of one kind of numbers:
//   Key                                       one run state
//   Figures                                   the run's figures (odds/figures.hpp): a state's
//                                             Values mixes all of them but the spins, which it
//                                             keeps apart; where the run returns, the last of
//                                             them is the chance of coming back (see above)
//   signals                                   the step of the Context that a walk's states
//                                             count on (signals such as Ctrl-C)
//   Step start(Key&)                          the state before the first spin
//   Step ending(const Key&, Ending&)          the loop test on a state
//   keeps_finals                              whether final states are kept and counted, or
//                                             only read where they are reached
//   slots_per_state                           the least slots of the hash table per state kept
//                                             (a power of 2): more probe faster and take more
//                                             memory
//   Step next(const Key&, Key* hit, Key* miss)
//                                             the states after a hit and after a miss, each
//                                             only where asked for (non-null)
//   Step hash(const Key&, std::uint64_t&)     equal states hash alike
//   Step same(const Key&, const Key&, bool&)  whether two keys are one state
//   bool pivot(const Key&)                    only where the run returns: the state starts a
//                                             stretch
template <class Space>
class Solver {
public:
    using Key = typename Space::Key;
    using F = typename Space::Figures;
    static constexpr std::size_t N = F::sums;
    static constexpr bool returns = F::returns;
    using Vals = Values<N>;

    Solver(Space& space, Buffers<Key, N>& buffers, double hit_probability, Context& context) noexcept
        : space_(space),
          nodes_(buffers.nodes),
          slots_(buffers.slots),
          spare_(buffers.spare),
          stack_(buffers.stack),
          pivots_(buffers.pivots),
          ends_(buffers.ends),
          limit_(buffers.state_limit),
          p_(hit_probability),
          q_(1.0 - hit_probability),
          context_(context)
    {
        nodes_.clear();
        slots_.clear();
        stack_.clear();
        pivots_.clear();
        ends_.clear();
    }

    // The first state's values and the number of distinct states kept: those reached, the final
    // ones among them where the Space keeps them.
    Step solve(Vals& out, std::size_t& states) noexcept
    {
        return context_.within_memory([&] { return walk(out, states); });
    }

private:
    // Depth first: a state's frame opens its successors, which are solved on top of it, and
    // is settled when it comes back to the top.
    Step walk(Vals& out, std::size_t& states)
    {
        Key first;
        Step s = space_.start(first);
        std::uint32_t root = 0;
        std::uint64_t h = 0;
        if (s == Step::ok)
            s = space_.hash(first, h);
        bool root_ends = false;
        if (s == Step::ok)
            s = visit(first, h, root, no_state, root_ends);
        while (s == Step::ok && !stack_.empty() && (s = tick()) == Step::ok) {
            const std::size_t at = stack_.size() - 1;
            // Read field by field, as expand wrote it a moment ago.
            const Frame& f = stack_[at];
            const std::uint32_t state = f.state;
            Vals& v = nodes_[state].values;
            if (v.spins >= 0) {
                // Opened a second time by a state that reached it first; solved since.
                stack_.pop_back();
            } else if (f.expanded) {
                s = settle(f);
                stack_.pop_back();
            } else {
                v.spins = expanding;
                if constexpr (returns) {
                    if (space_.pivot(nodes_[state].key))
                        pivots_.push_back(state);
                }
                s = expand(at);
            }
        }
        if (s != Step::ok)
            return s;
        out = root_ends ? ends_.back() : nodes_[root].values;
        states = nodes_.size();
        return Step::ok;
    }

    Step expand(std::size_t at)
    {
        const std::uint32_t from = stack_[at].state;
        // An outcome of probability 0 leads nowhere the run can go.
        Key hit, miss;
        Step s = space_.next(nodes_[from].key, p_ > 0.0 ? &hit : nullptr, q_ > 0.0 ? &miss : nullptr);
        // Both slots are fetched before either is probed.
        std::uint64_t hit_hash = 0, miss_hash = 0;
        if (s == Step::ok && p_ > 0.0 && (s = space_.hash(hit, hit_hash)) == Step::ok)
            prefetch_slot(hit_hash);
        if (s == Step::ok && q_ > 0.0 && (s = space_.hash(miss, miss_hash)) == Step::ok)
            prefetch_slot(miss_hash);
        std::uint32_t to_hit = 0, to_miss = 0;
        bool hit_ends = false, miss_ends = false;
        if (s == Step::ok && p_ > 0.0)
            s = visit(hit, hit_hash, to_hit, from, hit_ends);
        if (s == Step::ok && q_ > 0.0)
            s = visit(miss, miss_hash, to_miss, from, miss_ends);
        if (s != Step::ok)
            return s;
        Frame& f = stack_[at];  // the stack may have grown and moved
        f.expanded = true;
        f.hit = to_hit;
        f.miss = to_miss;
        f.hit_ends = hit_ends;
        f.miss_ends = miss_ends;
        f.hit_stays = p_ > 0.0 && !hit_ends && to_hit == from;
        f.hit_back = p_ > 0.0 && !hit_ends && !f.hit_stays && comes_back(to_hit);
        f.miss_back = q_ > 0.0 && !miss_ends && to_miss != from && comes_back(to_miss);
        return Step::ok;
    }

    // Whether a state is the first of the open stretch, which waits for its successors.
    bool comes_back(std::uint32_t index) const noexcept
    {
        if constexpr (returns)
            return !pivots_.empty() && pivots_.back() == index;
        return false;
    }

    static constexpr std::uint32_t no_state = 0xFFFFFFFFu;

    void open_frame(std::uint32_t index)
    {
        Frame& f = stack_.emplace_back();
        f.state = index;
        f.expanded = f.hit_stays = f.hit_back = f.miss_back = f.hit_ends = f.miss_ends = false;
        f.hit = f.miss = 0;
    }

    void prefetch_slot(std::uint64_t h) const noexcept
    {
        if (!slots_.empty())
            prefetch(&slots_[static_cast<std::size_t>(h) & (slots_.size() - 1)]);
    }

    // Numbers a state reached from `from`, of hash h. A new final state is solved at once (and
    // where the Space keeps no final state, its values go on the ends stack and `ends` is set);
    // a state that still has to be expanded gets a frame on top, whether it is new or was
    // opened by another state and waits further down the stack. Only `from` itself, and the
    // first state of the open stretch, may be reached while they wait for their successors.
    Step visit(const Key& k, std::uint64_t h, std::uint32_t& index, std::uint32_t from, bool& ends)
    {
        ends = false;
        if constexpr (!Space::keeps_finals) {
            // Written where it is read: a final state's values go straight onto the ends stack.
            Vals& v = ends_.emplace_back();
            Ending end{false, v.sums};
            Step s = space_.ending(k, end);
            if (s != Step::ok || !end.final) {
                ends_.pop_back();
                if (s != Step::ok)
                    return s;
            } else {
                v.spins = 0.0;
                ends = true;
                return Step::ok;
            }
        }
        std::uint32_t* slot = nullptr;
        Step s = find(k, h, index, slot);
        if (s != Step::ok)
            return s;
        if (!slot) {
            const double mark = nodes_[index].values.spins;
            if (mark == expanding)
                return index == from || comes_back(index) ? Step::ok : cycle_found(context_);
            if (mark == unexpanded)
                open_frame(index);
            return Step::ok;
        }
        if (nodes_.size() >= limit_)
            return too_large(context_, "walk", -1.0, limit_, Measure::states);
        double sums[N] = {};
        Ending end{false, sums};
        if constexpr (Space::keeps_finals) {
            s = space_.ending(k, end);
            if (s != Step::ok)
                return s;
        }
        index = static_cast<std::uint32_t>(nodes_.size());
        // Built in place, field by field: a node or frame copied in from a temporary is read
        // back in other widths than it was written, which stalls the copy.
        Node<Key, N>& node = nodes_.emplace_back(k);
        for (std::size_t i = 0; i < N; ++i)
            node.values.sums[i] = sums[i];
        node.values.spins = end.final ? 0.0 : unexpanded;
        if (!end.final)
            open_frame(index);
        *slot = (static_cast<std::uint32_t>(h >> 32) & ~index_mask) | (index + 1);
        return Step::ok;
    }

    // The table maps a state to its number. A slot holds the number + 1 in its low bits and
    // the top bits of the state's hash above them, so probing past other states rarely reads
    // their keys. A known state comes back in `index`; a new one leaves `slot` at its place.
    static constexpr std::uint32_t index_mask = (1u << 21) - 1;
    static_assert(walk_states < index_mask, "a state number + 1 must fit below the hash bits");

    Step find(const Key& k, std::uint64_t h, std::uint32_t& index, std::uint32_t*& slot)
    {
        if ((nodes_.size() + 1) * Space::slots_per_state > slots_.size()) {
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

    // Rehashes in state order, so the keys are read one after the other; each state's hash is
    // taken a few states ahead of its insertion, and its slot fetched meanwhile.
    Step grow()
    {
        spare_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
        const std::size_t mask = spare_.size() - 1;
        const auto n = static_cast<std::uint32_t>(nodes_.size());
        constexpr std::uint32_t ahead = 8;
        std::uint64_t hashes[ahead];
        for (std::uint32_t index = 0; index < n + ahead; ++index) {
            if (index >= ahead) {
                const std::uint32_t at = index - ahead;
                const std::uint64_t h = hashes[at % ahead];
                std::size_t i = static_cast<std::size_t>(h) & mask;
                while (spare_[i] != 0)
                    i = (i + 1) & mask;
                spare_[i] = (static_cast<std::uint32_t>(h >> 32) & ~index_mask) | (at + 1);
            }
            if (index < n) {
                Step s = tick();
                if (s == Step::ok)
                    s = space_.hash(nodes_[index].key, hashes[index % ahead]);
                if (s != Step::ok)
                    return s;
                prefetch(&spare_[static_cast<std::size_t>(hashes[index % ahead]) & mask]);
            }
        }
        slots_.swap(spare_);
        return Step::ok;
    }

    // A long walk stops at Ctrl-C: the interpreter's signal handlers run every so many steps.
    Step tick() noexcept { return (context_.*Space::signals)() < 0 ? Step::error : Step::ok; }

    // What a successor contributes: its values, or, for the first state of the open stretch,
    // nothing but the chance of coming back to it.
    const Vals& successor(std::uint32_t index, bool back) const noexcept
    {
        static constexpr Vals came_back = [] {
            Vals v{};
            v.sums[N - 1] = 1.0;
            return v;
        }();
        return back ? came_back : nodes_[index].values;
    }

    Step settle(const Frame& f)
    {
        // The final successors' values, pushed hit first, are the last on the ends stack.
        const std::size_t base = ends_.size() - f.hit_ends - f.miss_ends;
        // A successor of probability 0 was never visited, and is not read.
        const Vals* m = nullptr;
        if (q_ > 0.0)
            m = f.miss_ends ? &ends_[base + f.hit_ends] : &successor(f.miss, f.miss_back);
        const Vals* h = nullptr;
        if (p_ > 0.0 && !f.hit_stays)
            h = f.hit_ends ? &ends_[base] : &successor(f.hit, f.hit_back);
        Vals v;
        if (f.hit_stays) {
            // x = p x + q m + c solves to x = m + c / q: the spins spent on the unchanging
            // hits are geometric.
            if (!m)
                return never_ends(context_);
            v = *m;
            v.spins = m->spins + 1.0 / q_;
        } else if (!h) {
            v = *m;
            v.spins = 1.0 + m->spins;
        } else if (!m) {
            v = *h;
            v.spins = 1.0 + v.spins;
        } else {
            for (std::size_t i = 0; i < N; ++i)
                v.sums[i] = p_ * h->sums[i] + q_ * m->sums[i];
            v.spins = 1.0 + (p_ * h->spins + q_ * m->spins);
        }
        if constexpr (returns) {
            if (!pivots_.empty() && pivots_.back() == f.state) {
                pivots_.pop_back();
                Step s = close_stretch(v);
                if (s != Step::ok)
                    return s;
            }
        }
        ends_.resize(base);
        nodes_[f.state].values = v;
        return Step::ok;
    }

    // x = a + r x at the first state of a stretch. Near 1, r carries rounding errors as large
    // as 1 - r itself; but a run from there either ends in one of its outcomes or comes back, so
    // 1 - r is also the sum of the outcomes' chances, which carries none of that cancellation.
    // Below a half, 1 - r is as accurate as that sum.
    Step close_stretch(Vals& v) noexcept
    {
        const double r = v.sums[N - 1];
        if (r == 0.0)
            return Step::ok;
        double rest = 1.0 - r;
        if (r >= 0.5) {
            rest = F::rest(v.sums);
            // Below the normal floats the outcomes' chances lose their precision.
            if (!(rest >= std::numeric_limits<double>::min()))
                return ends_too_rarely(context_);
        }
        for (std::size_t i = 0; i + 1 < N; ++i)
            v.sums[i] /= rest;
        v.spins /= rest;
        v.sums[N - 1] = 0.0;
        return Step::ok;
    }

    Space& space_;
    std::vector<Node<Key, N>>& nodes_;
    std::vector<std::uint32_t>& slots_;
    std::vector<std::uint32_t>& spare_;
    std::vector<Frame>& stack_;
    std::vector<std::uint32_t>& pivots_;
    std::vector<Vals>& ends_;
    const std::size_t limit_;
    const double p_, q_;
    Context& context_;
};

// Solves the chain of `space` in `buffers`: every figure of its first state.
template <class Space>
Step solve_chain(Space& space, Buffers<typename Space::Key, Space::Figures::sums>& buffers, double hit_probability,
                 Context& context, Solved<typename Space::Figures>& out) noexcept
{
    using F = typename Space::Figures;
    static_assert(F::every && F::spins == static_cast<int>(F::sums), "the walk keeps the spins apart, last");
    Solver<Space> solver(space, buffers, hit_probability, context);
    Values<F::sums> v{};
    Step s = solver.solve(v, out.states);
    if (s == Step::ok) {
        for (std::size_t i = 0; i < F::sums; ++i)
            out.v[i] = v.sums[i];
        out.v[F::spins] = v.spins;
    }
    return s;
}

// The same in memory of its own, up to state_limit states.
template <class Space>
Step solve_chain(Space& space, std::size_t state_limit, double hit_probability, Context& context,
                 Solved<typename Space::Figures>& out) noexcept
{
    Buffers<typename Space::Key, Space::Figures::sums> buffers;
    buffers.state_limit = state_limit;
    return solve_chain(space, buffers, hit_probability, context, out);
}

}  // namespace odds
