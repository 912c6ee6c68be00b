// The lattice's first solver: each stretch of the run (its states between two resets, at one high)
// solved state by state, highs from the goal down, in each stretch levels from the deepest up,
// in each level deficits from 0 up (odds/lattice/lattice.hpp says why that order solves every
// state from states already solved). It costs every state of every stretch, and keeps two level
// rows and the roots of the highs that one hit can reach.
#pragma once

#include "odds/lattice/lattice.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace odds::lattice {

template <class Rules>
class StretchSolver {
public:
    static constexpr std::size_t N = Rules::width;
    using Values = StateValues<N>;

    StretchSolver(Rules& rules, double hit_probability, Context& context) noexcept
        : rules_(rules), levels_(rules.levels()), p_(hit_probability), q_(1.0 - hit_probability), context_(context)
    {
    }

    // The values of the run's first state, the stretch of high 0 at the first level, which
    // plays.
    Step solve(const Cost& cost, Values& out) noexcept
    {
        return context_.within_memory([&] { return run(cost, out); });
    }

private:
    Step run(const Cost& cost, Values& out)
    {
        ring_.assign(cost.ring, Values{});
        cur_.assign(cost.row, Values{});
        deeper_.assign(cost.row, Values{});
        for (std::int64_t h = rules_.top - 1; h >= std::max<std::int64_t>(rules_.first, 0); --h) {
            Step s = stretch(h);
            if (s != Step::ok)
                return s;
        }
        out = ring_[0];
        return Step::ok;
    }

    Values ended(std::size_t level, int kind, std::int64_t k) const noexcept
    {
        Values e;
        rules_.end(level, kind, k, e.v);
        return e;
    }

    void mix(Values& v, const Values& hit, const Values& miss) const noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            v.v[i] = p_ * hit.v[i] + q_ * miss.v[i];
        if constexpr (Rules::spins >= 0)
            v.v[Rules::spins] += 1.0;
    }

    // `block` states one after the other, each from the hit and the miss at the same place in
    // their rows; no state of the block is read by another.
    static constexpr std::int64_t block = 8;
    void mix_block(double* __restrict out, const double* __restrict hit, const double* __restrict miss) const noexcept
    {
        static_assert(sizeof(Values) == N * sizeof(double), "a row is its values one after the other");
        const double p = p_, q = q_;
        for (std::size_t t = 0; t < block * N; ++t)
            out[t] = p * hit[t] + q * miss[t];
        if constexpr (Rules::spins >= 0)
            for (std::size_t j = 0; j < block; ++j)
                out[j * N + Rules::spins] += 1.0;
    }

    // The ring's size is a power of 2.
    std::size_t slot(std::int64_t h) const noexcept { return static_cast<std::size_t>(h) & (ring_.size() - 1); }

    Step stretch(std::int64_t h)
    {
        const std::size_t n = levels_.size();
        for (std::size_t li = n; li-- > 0;) {
            if (context_.row_step() < 0)
                return Step::error;
            const Level& lv = levels_[li];
            const std::int64_t width = std::min(lv.deepest, h - lv.lowest);
            if (width < lv.first)
                continue;
            const int hk = rules_.hit_kind(li);
            const Span at_level = rules_.span(li, hk);
            const Span after_reset = rules_.span(0, hk);
            const Span below = rules_.span(li + 1, 0);
            const Level* next = li + 1 < n ? &levels_[li + 1] : nullptr;
            if (width >= lv.gain) {
                Step s = rules_.tie(h, li);
                if (s != Step::ok)
                    return s;
            }
            const std::int64_t next_width = next ? std::min(next->deepest, h - next->lowest) : -1;
            // Row indices: this level's deficit first + step * i; the next level's j for the
            // deficit after a miss, j0 + i * ratio.
            const std::int64_t step = lv.step, count = lv.cells(width);
            const std::int64_t back_by = step ? lv.gain / step : 0;
            std::int64_t j0 = 0, ratio = 0;
            if (next && next->step) {
                j0 = (lv.first + lv.stake - next->first) / next->step;
                ratio = step / next->step;
            }
            // Any cell, with every test.
            const auto cell = [&](std::int64_t i) {
                const std::int64_t d = lv.first + step * i;
                Values hit;
                const std::int64_t dh = d - lv.gain;
                if (dh < 0) {
                    const std::int64_t up = h - dh;
                    hit = after_reset.holds(up) ? ring_[slot(up)] : ended(0, hk, up);
                } else if (dh == 0 && Rules::back >= 0) {
                    hit = Values{};
                    hit.v[Rules::back] = 1.0;
                } else {
                    const std::int64_t k = h - dh;
                    hit = at_level.holds(k) ? cur_[static_cast<std::size_t>(i - back_by)] : ended(li, hk, k);
                }
                const std::int64_t dm = d + lv.stake;
                const std::int64_t km = h - dm;
                // A state of the next level plays only within its row, which is then solved.
                const Values miss = below.holds(km) && dm <= next_width
                    ? deeper_[static_cast<std::size_t>(j0 + i * ratio)]
                    : ended(li + 1, 0, km);
                mix(cur_[static_cast<std::size_t>(i)], hit, miss);
            };
            // Most states need none of cell's tests: a hit that resets to a stretch above, or
            // one that stays at this level (a deficit above 0, a balance within its span); a
            // miss read from the next row, or a miss that ends the run.
            const std::int64_t miss_from = std::max(h - lv.stake - below.top + 1, lv.first);
            const std::int64_t miss_to = std::min({width, h - lv.stake - below.lo, next_width - lv.stake});
            const std::int64_t reset_from = std::max(lv.first, h + lv.gain - after_reset.top + 1);
            const std::int64_t reset_to = std::min({width, lv.gain - 1, h + lv.gain - after_reset.lo});
            const std::int64_t stay_from =
                std::max(lv.gain + (Rules::back >= 0 ? 1 : 0), h + lv.gain - at_level.top + 1);
            const std::int64_t stay_to = std::min(width, h + lv.gain - at_level.lo);
            // The same in row indices; a row of one deficit (step 0) is solved cell by cell.
            const auto index_from = [&](std::int64_t d) {
                return step ? std::max<std::int64_t>(0, (d - lv.first + step - 1) / step) : count;
            };
            const auto index_to = [&](std::int64_t d) { return step && d >= lv.first ? (d - lv.first) / step : -1; };
            const std::int64_t miss_in = index_from(miss_from), miss_out = index_to(miss_to);
            const auto miss_end = [&](std::int64_t i) {
                return ended(li + 1, 0, h - (lv.first + step * i) - lv.stake);
            };
            // States from..to whose hit is hit(i): first those whose miss ends the run at the
            // target, then those whose miss is in the next row, then those whose miss ends it.
            const auto segment = [&](std::int64_t from, std::int64_t to, auto&& hit, bool blocks) {
                std::int64_t i = from;
                for (; i <= to && i < miss_in; ++i)
                    mix(cur_[static_cast<std::size_t>(i)], hit(i), miss_end(i));
                const std::int64_t inside_to = std::min(to, miss_out);
                if (blocks && ratio == 1 && back_by >= block) {
                    // Blocks of states that read none of each other: the hit reads a block back.
                    for (; i + block - 1 <= inside_to; i += block)
                        mix_block(cur_[static_cast<std::size_t>(i)].v, cur_[static_cast<std::size_t>(i - back_by)].v,
                                  deeper_[static_cast<std::size_t>(j0 + i)].v);
                }
                for (; i <= inside_to; ++i)
                    mix(cur_[static_cast<std::size_t>(i)], hit(i), deeper_[static_cast<std::size_t>(j0 + i * ratio)]);
                for (; i <= to; ++i)
                    mix(cur_[static_cast<std::size_t>(i)], hit(i), miss_end(i));
            };
            std::int64_t i = 0;
            const std::int64_t reset_in = index_from(reset_from), reset_out = index_to(reset_to);
            for (; i < count && i < reset_in; ++i)
                cell(i);
            if (i <= reset_out) {
                segment(
                    i, reset_out,
                    [&](std::int64_t at) -> const Values& { return ring_[slot(h + lv.gain - (lv.first + step * at))]; },
                    false);
                i = reset_out + 1;
            }
            const std::int64_t stay_in = index_from(stay_from), stay_out = index_to(stay_to);
            for (; i < count && i < stay_in; ++i)
                cell(i);
            if (i <= stay_out) {
                segment(
                    i, stay_out,
                    [&](std::int64_t at) -> const Values& { return cur_[static_cast<std::size_t>(at - back_by)]; },
                    true);
                i = stay_out + 1;
            }
            for (; i < count; ++i)
                cell(i);
            cur_.swap(deeper_);
        }
        // The first level's row, one state at deficit 0, is now the deeper one.
        Values root = deeper_[0];
        if constexpr (Rules::back >= 0) {
            Step s = close_return(rules_, root.v);
            if (s != Step::ok)
                return s;
        }
        ring_[slot(h)] = root;
        return Step::ok;
    }

    Rules& rules_;
    const std::vector<Level>& levels_;
    const double p_, q_;
    std::vector<Values> ring_, cur_, deeper_;
    Context& context_;  // a signal check per few rows: a row of the most memory takes milliseconds
};

}  // namespace odds::lattice
