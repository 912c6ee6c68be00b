// The lattice's second solver (odds/lattice/lattice.hpp): each stretch's root from the roots
// above it through one kernel of rises, without solving the stretch's states one by one.
//
// A stretch from the high h is entered at each level by a miss, at a deficit d. Where the
// stretch's floor tests nest (a state that a miss enters plays only where the state it came
// from played, which each level's thresholds show), the chance of entering level L at deficit
// d does not depend on h: it is the same sum over the same ways down from the reset, rho_L(d).
// What depends on h is only which of those entries play: d <= h - lo_L, a prefix of each
// level's deficits that loses at most one deficit each time h goes one lower. From an entry
// the run plays J hits at that level before its next hit resets to h + u (u = J * gain - d),
// each state with its miss to the next level; so the root of stretch h is
//   R(h) = sum over u of K_h(u) * R(h + u)  +  the ends of its misses  +  its spins,
// where K_h(u) sums rho_L(d) * p**J over the entries that play at h: a kernel kept up to date
// as h falls, by taking off the entries that stop playing. The misses whose next entry does
// not play end the run at the balance of that entry: for each level and number of hits, the
// entries whose misses end form a window of deficits that slides by one with h, summed as it
// slides; the ends' figures are the run's own (Rules::end), which hold steady on stretches of
// balances (pieces), each counted apart.
//
// Why the figures are the run's own: this solver reads the run only through the same Rules as
// the stretch-by-stretch one (odds/lattice.hpp): the stakes, the gains and every threshold, found
// with the run's own float operations and roundings. It solves the same chain, with its sums in
// another order; the tests hold the two together to 1e-12 for the chances.
//
// It costs, per high, one pass over the kernel (the largest gain of a level that plays, over
// the stride of its rises) where the stretch-by-stretch solver solves every deficit of every
// level, and a block of highs shares the pass. A setting whose tests do not nest, a hit that
// lands exactly on the high where the run keeps its level, or more pieces than a few, is left to
// that solver.
#pragma once

#include "odds/lattice/entries.hpp"
#include "odds/lattice/lattice.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace odds::lattice {

// A sum of many terms of both signs, compensated (Neumaier) so that adding and taking off the
// same terms over millions of highs leaves no drift.
struct Compensated {
    double s = 0.0, c = 0.0;
    void add(double x) noexcept
    {
        const double t = s + x;
        c += std::fabs(s) >= std::fabs(x) ? (s - t) + x : (x - t) + s;
        s = t;
    }
    double value() const noexcept { return s + c; }
};

template <class Rules>
class KernelSolver {
public:
    // The chances that every root reads (the entries of the first levels, the kernel's rises
    // below short_rises, the returns) are summed in this type: a rounding error in them, the same
    // at every high, would add up over the resets of a climb.
    using Wide = entries::Wide;
    static constexpr std::int64_t short_rises = 64;
    static constexpr std::size_t N = Rules::width;
    using Values = StateValues<N>;

    KernelSolver(Rules& rules, double hit_probability, Context& context) noexcept
        : rules_(rules),
          levels_(rules.levels()),
          p_(hit_probability),
          q_(1.0 - hit_probability),
          context_(context),
          powers_{hit_probability}
    {
    }

    // The work of solving (entries, and kernel terms), known before anything large is
    // allocated: Step::bail where this solver cannot follow the run within `bytes`. It does not
    // depend on the figures asked for, so that a chance alone and every figure come from one
    // solver.
    Step estimate(double bytes, double& work) noexcept
    {
        return bail_without_memory([&] { return cost(bytes, work); });
    }

    // After estimate: the entries whose chances prepare computes, what preparing costs.
    double entries() const noexcept { return entries_; }

    // After estimate: the chances of the entries and the ends of their misses; Step::bail where
    // the run's tests do not nest.
    Step prepare() noexcept
    {
        return bail_without_memory([&] { return plan(); });
    }

    // The values of the run's first state, the root of high 0.
    Step solve(Values& out) noexcept
    {
        return context_.within_memory([&] { return run(out); });
    }

private:
    Step cost(double bytes, double& work)
    {
        const std::size_t n = levels_.size();
        const std::int64_t top = rules_.top, low = std::max<std::int64_t>(rules_.first, 0);
        if (n == 0 || top <= low)
            return Step::bail;
        double cells = 0.0;
        if (entries::lay_out(rules_, rows_, cells, [](const Row& row) { return row.lv->cells(row.lv->deepest); })
            != Step::ok)
            return Step::bail;
        // The kernel's groups, and its terms per high: per group, the largest gain of a level
        // with an entry that plays, over the group's stride.
        longest_ = 0;
        work = cells;
        entries_ = cells;
        groups_.clear();
        for (Row& row : rows_) {
            const Level& lv = *row.lv;
            longest_ = std::max(longest_, lv.gain);
            std::int64_t step = lv.step > 0 && lv.gain % lv.step == 0 ? lv.step : 1;
            std::int64_t residue = ((-lv.first) % step + step) % step;
            if (residue == 0)
                residue = step;
            row.group = groups_.size();
            for (std::size_t g = 0; g < groups_.size(); ++g)
                if (groups_[g].step == step && groups_[g].residue == residue)
                    row.group = g;
            if (row.group == groups_.size())
                groups_.push_back({step, residue, {}, {}});
        }
        std::vector<std::int64_t> longest(groups_.size());
        for (std::int64_t h = top - 1; h >= low;) {
            std::int64_t to = low - 1;
            std::fill(longest.begin(), longest.end(), 0);
            for (const Row& row : rows_) {
                const std::int64_t on = row.lo <= -none ? -none : row.lv->first + row.lo;
                if (on <= h) {
                    longest[row.group] = std::max(longest[row.group], row.lv->gain);
                    to = std::max(to, on - 1);
                }
            }
            for (std::size_t g = 0; g < groups_.size(); ++g)
                work += static_cast<double>(h - to) * static_cast<double>(groups_[g].terms(longest[g]));
            h = to;
        }
        // The entries' chances, the roots above, the kernel (a value and a compensated sum per
        // term) and, at most, each level's share of it.
        ring_size_ = std::bit_ceil(static_cast<std::size_t>(longest_) + 1);
        double memory = cells * 8.0 + static_cast<double>(ring_size_) * 8.0 * N;
        for (const Group& g : groups_)
            memory += static_cast<double>(g.terms(longest_)) * 24.0;
        for (const Row& row : rows_) {
            memory += static_cast<double>(row.lv->gain + 1) * 8.0;
            if (row.cells <= entries::exact_cells)
                memory += static_cast<double>(row.cells) * sizeof(Wide);
        }
        return memory > bytes ? Step::bail : Step::ok;
    }

    static constexpr std::int64_t none = entries::none;

    struct Piece : entries::Piece<N> {
        Compensated mass, deficit_mass;  // the ending entries' sum of chances and of chance * deficit
    };
    using Stream = entries::Stream;
    struct Row : entries::Row<double, Piece, Stream> {
        std::vector<double> weights;  // the level's share of the kernel, for the roots that end where it resets
        Compensated spins;
        Wide backs = 0;
        std::size_t group = 0;
    };
    // The rises of a level lie on residue + step * i (its deficits' stride divides its gain), so
    // the kernel is kept per stride and residue, each a dense array over i.
    struct Group {
        std::int64_t step, residue;  // residue from 1 to step
        std::vector<double> k;
        std::vector<Wide> sums;  // k in the wider type
        std::int64_t terms(std::int64_t longest) const noexcept
        {
            return longest < residue ? 0 : (longest - residue) / step + 1;
        }
    };

    static std::int64_t hits(const Level& lv, std::int64_t d) noexcept { return entries::hits<Rules>(lv, d); }
    static bool comes_back(const Level& lv, std::int64_t d) noexcept { return entries::comes_back<Rules>(lv, d); }
    Values ended(std::size_t level, int kind, std::int64_t k) const noexcept
    {
        return entries::ended(rules_, level, kind, k);
    }

    Step plan()
    {
        const Step s = entries::plan(
            rules_, rows_, q_, powers_, std::numeric_limits<std::int64_t>::max(),
            [](const Row& row) { return row.lv->deepest; }, entries::never);
        if (s != Step::ok)
            return s;
        // A root that ends where a reset lands is corrected where it is read.
        for (Row& row : rows_)
            if (!row.corrections.empty())
                row.weights.assign(static_cast<std::size_t>(row.lv->gain) + 1, 0.0);
        return Step::ok;
    }

    // Entry i of a row, where it exists and plays `j` hits or more.
    bool has_hits(const Row& row, std::int64_t i, std::int64_t j) const noexcept
    {
        if (i < 0 || i >= row.cells)
            return false;
        return hits(*row.lv, entries::deficit(row, i)) > j && row.mass[static_cast<std::size_t>(i)] != 0.0;
    }

    // An entry's miss after j hits, added to or taken off its piece (sign).
    void stream_entry(Row& row, const Stream& st, std::int64_t i, double sign) noexcept
    {
        const Level& lv = *row.lv;
        const double m = static_cast<double>(entries::chance(row, i) * Wide(q_) * powers_(st.hits));
        const std::int64_t to = entries::deficit(row, i) - st.hits * lv.gain + lv.stake;
        Piece& pc = row.pieces[st.piece];
        pc.mass.add(sign * m);
        pc.deficit_mass.add(sign * m * static_cast<double>(to));
    }

    // An entry that starts or stops playing: its resets, spins and return.
    void entry(Row& row, std::int64_t i, double sign, bool within = false) noexcept
    {
        const Level& lv = *row.lv;
        const Wide m = entries::chance(row, i);
        if (m == 0)
            return;
        const std::int64_t d = entries::deficit(row, i), J = hits(lv, d);
        const Wide pj = powers_(J), term = m * pj;
        // Each of its J states spins once: 1 + p + ... + p**(J - 1).
        row.spins.add(sign * static_cast<double>(m * (p_ == 1.0 ? static_cast<Wide>(J) : (1 - pj) / Wide(q_))));
        if (comes_back(lv, d)) {
            row.backs += sign * term;
            return;
        }
        const std::int64_t u = J * lv.gain - d;
        // In the wider type: an entry of the kernel loses terms of other levels many times over.
        Group& g = groups_[row.group];
        const auto at = static_cast<std::size_t>((u - g.residue) / g.step);
        g.sums[at] += sign * term;
        g.k[at] = static_cast<double>(g.sums[at]);
        if (within && u >= short_rises)
            stopped_.push_back({u, static_cast<double>(term)});
        if (!row.weights.empty())
            row.weights[static_cast<std::size_t>(u)] += sign * static_cast<double>(term);
    }

    std::size_t slot(std::int64_t v) const noexcept { return static_cast<std::size_t>(v) & (ring_size_ - 1); }
    double& ring(std::size_t c, std::int64_t v) noexcept { return ring_[c * ring_size_ + slot(v)]; }

    void store(std::int64_t v, const Values& x) noexcept
    {
        for (std::size_t c = 0; c < N; ++c) {
            ring(c, v) = x.v[c];
            seen_[c] = seen_[c] || x.v[c] != 0.0;
        }
    }

    Step run(Values& out)
    {
        const std::int64_t top = rules_.top, low = std::max<std::int64_t>(rules_.first, 0);
        for (Group& g : groups_) {
            g.k.assign(static_cast<std::size_t>(g.terms(longest_)), 0.0);
            g.sums.assign(g.k.size(), Wide(0));
        }
        ring_.assign(ring_size_ * N, 0.0);
        terms_.assign(groups_.size(), 0);
        stopped_.reserve(static_cast<std::size_t>(block) * rows_.size() * 4);
        // The roots past the target end there.
        for (std::int64_t v = top; v <= top + longest_; ++v)
            store(v, ended(0, rules_.hit_kind(0), v));
        // Every entry that plays at the highest high, and the streams live there.
        const std::int64_t h0 = top - 1;
        for (Row& row : rows_) {
            if (row.lo <= -none) {
                row.active = row.cells;
            } else {
                row.active = 0;
                while (row.active < row.cells && entries::deficit(row, row.active) <= h0 - row.lo)
                    ++row.active;
            }
            for (std::int64_t i = 0; i < row.active; ++i)
                entry(row, i, 1.0);
            for (const Stream& st : row.streams)
                for (std::int64_t i = 0; i < row.cells && entries::deficit(row, i) <= h0 - st.a; ++i)
                    if (entries::deficit(row, i) >= h0 - st.b && has_hits(row, i, st.hits))
                        stream_entry(row, st, i, 1.0);
        }
        double unchecked = 0.0;  // kernel terms since the last signal check
        for (std::int64_t h = h0; h >= low; h -= block) {
            // A block of highs h, h - 1, ...: the kernel's terms of rises of a block or more
            // read roots above the block, and are summed for all its highs in one pass with the
            // kernel of h; the entries that stop playing within the block are taken off again.
            const std::int64_t highs = std::min<std::int64_t>(block, h - low + 1);
            if (h != h0)
                step_down(h);
            if ((unchecked += static_cast<double>(longest_) * N) > 1 << 19) {
                unchecked = 0.0;
                if (context_.check_signals() < 0)
                    return Step::error;
            }
            far(h);
            stopped_.clear();
            for (std::int64_t b = 0; b < highs; ++b) {
                const std::int64_t t = h - b;
                if (b > 0)
                    step_down(t, true);
                Wide sums[N];
                near(t, b, sums);
                Values v;
                Step s = root(t, sums, v);
                if (s != Step::ok)
                    return s;
                store(t, v);
            }
        }
        for (std::size_t c = 0; c < N; ++c)
            out.v[c] = ring(c, 0);
        return Step::ok;
    }

    // From high h + 1 to h: the entries that stop playing (noted where `within` a block), the
    // ends that slide.
    void step_down(std::int64_t h, bool within = false) noexcept
    {
        for (Row& row : rows_) {
            if (row.lo > -none)
                while (row.active > 0 && entries::deficit(row, row.active - 1) > h - row.lo)
                    entry(row, --row.active, -1.0, within);
            if (h + 1 < row.streams_from || h > row.streams_to)
                continue;
            for (const Stream& st : row.streams) {
                // Off: the entry at d = h + 1 - a; on: the entry at d = h - b.
                const std::int64_t off = entries::cell_of(row, h + 1 - st.a);
                if (off >= 0 && has_hits(row, off, st.hits))
                    stream_entry(row, st, off, -1.0);
                const std::int64_t on = entries::cell_of(row, h - st.b);
                if (on >= 0 && has_hits(row, on, st.hits))
                    stream_entry(row, st, on, 1.0);
            }
        }
    }

    // Per group, the terms of its kernel that entries playing now have.
    void terms_now(std::vector<std::int64_t>& terms) const noexcept
    {
        std::fill(terms.begin(), terms.end(), 0);
        for (const Row& row : rows_)
            if (row.active > 0)
                terms[row.group] = std::max(terms[row.group], groups_[row.group].terms(row.lv->gain));
    }

    // The terms of rises of a block or more, for each high of the block from h down, with the
    // kernel of h: blocks of terms summed on their own, their sums compensated, as a long plain
    // sum would lose more than the other solver does over the same stretch.
    void far(std::int64_t h) noexcept
    {
        terms_now(terms_);
        for (std::size_t c = 0; c < N; ++c) {
            Compensated total[block];
            if (static_cast<int>(c) != Rules::back && seen_[c]) {
                const double* r = &ring_[c * ring_size_];
                for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
                    const Group& g = groups_[gi];
                    const std::int64_t first =
                        g.residue >= short_rises ? 0 : (short_rises - g.residue + g.step - 1) / g.step;
                    for (std::int64_t i = first; i < terms_[gi];) {
                        const std::int64_t run = std::min<std::int64_t>(terms_[gi] - i, 256);
                        double acc[block] = {};
                        for (std::int64_t t = i; t < i + run; ++t) {
                            const double k = g.k[static_cast<std::size_t>(t)];
                            const std::int64_t v = h + g.residue + g.step * t;  // read by high h
                            const std::size_t at = slot(v);
                            if (at >= block - 1) {
                                const double* x = r + at - (block - 1);
                                for (std::int64_t b = 0; b < block; ++b)
                                    acc[b] += k * x[block - 1 - b];
                            } else {
                                for (std::int64_t b = 0; b < block; ++b)
                                    acc[b] += k * r[slot(v - b)];
                            }
                        }
                        for (std::int64_t b = 0; b < block; ++b)
                            total[b].add(acc[b]);
                        i += run;
                    }
                }
            }
            for (std::int64_t b = 0; b < block; ++b)
                far_[b].v[c] = total[b].value();
        }
    }

    // The kernel's sum at high t, the b-th of its block: the far terms less those of the entries
    // that stopped playing since, and the terms of rises below a block with the kernel of t.
    void near(std::int64_t t, std::int64_t b, Wide (&sums)[N]) noexcept
    {
        terms_now(terms_);
        for (std::size_t c = 0; c < N; ++c) {
            sums[c] = 0;
            if (static_cast<int>(c) == Rules::back || !seen_[c])
                continue;
            // The short rises hold most of the kernel's chances: in the wider type.
            Wide total = far_[b].v[c];
            for (const Stopped& e : stopped_)
                total -= Wide(e.weight) * Wide(ring(c, t + e.rise));
            for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
                const Group& g = groups_[gi];
                for (std::int64_t i = 0; i < terms_[gi] && g.residue + g.step * i < short_rises; ++i)
                    total += g.sums[static_cast<std::size_t>(i)] * Wide(ring(c, t + g.residue + g.step * i));
            }
            sums[c] = total;
        }
    }

    // The root of high h into v from its kernel's sums: the roots that end where a reset lands,
    // the spins, the ends of the misses, the return. Summed in the wider type: the spins, a
    // figure that grows with every reset of a climb, would otherwise lose a rounding of their
    // whole root at each of the terms added here, at every high.
    Step root(std::int64_t h, Wide (&sums)[N], Values& v) noexcept
    {
        Wide back = 0;
        const Grid& grid = rules_.grid();
        for (Row& row : rows_) {
            // Roots that end where a reset from this level lands.
            for (const std::int64_t at : row.corrections) {
                const std::int64_t u = at - h;
                if (u < 1 || u > row.lv->gain)
                    continue;
                const double w = row.weights[static_cast<std::size_t>(u)];
                if (w == 0.0)
                    continue;
                const Values e = ended(0, row.hit_kind, at);
                for (std::size_t c = 0; c < N; ++c)
                    if (static_cast<int>(c) != Rules::back)
                        sums[c] += Wide(w) * (Wide(e.v[c]) - Wide(ring(c, at)));
            }
            if constexpr (Rules::spins >= 0)
                sums[Rules::spins] += row.spins.value();
            back += row.backs;
            if (h < row.streams_from || h > row.streams_to)
                continue;
            for (const Piece& pc : row.pieces) {
                const double m = pc.mass.value();
                if (m == 0.0)
                    continue;
                // sum of m * value(h - d') = (cents(h) * m - unit * sum of m * d') / 100
                const double balances =
                    (static_cast<double>(grid.cents(h)) * m - static_cast<double>(grid.unit) * pc.deficit_mass.value())
                    / 100.0;
                for (std::size_t c = 0; c < N; ++c)
                    sums[c] += Wide(pc.shape.a[c]) * m + Wide(pc.shape.b[c]) * balances;
            }
        }
        for (std::size_t c = 0; c < N; ++c)
            v.v[c] = static_cast<double>(sums[c]);
        if constexpr (Rules::back >= 0) {
            // x = a + r x, as close_return does, with r and 1 - r in the wider type: r is the same
            // from high to high between the levels' breakpoints.
            v.v[Rules::back] = 0.0;
            if (back == 0)
                return Step::ok;
            Wide rest = 1 - back;
            if (back >= Wide(0.5)) {
                rest = rules_.rest(v.v);
                if (!(rest >= std::numeric_limits<double>::min()))
                    return Step::bail;
            }
            for (std::size_t c = 0; c < N; ++c)
                v.v[c] = static_cast<int>(c) == Rules::back ? 0.0 : static_cast<double>(sums[c] / rest);
        }
        return Step::ok;
    }

    Rules& rules_;
    const std::vector<Level>& levels_;
    const double p_, q_;
    Context& context_;
    std::vector<Row> rows_;
    static constexpr std::int64_t block = 8;
    struct Stopped {
        std::int64_t rise;
        double weight;
    };
    std::vector<Group> groups_;     // K_h(u), u from 1 to longest_
    entries::Powers powers_;        // p**j
    std::vector<Stopped> stopped_;  // the entries that stopped playing within the block
    Values far_[block];
    std::vector<std::int64_t> terms_;
    bool seen_[N] = {};         // per figure: whether a root so far has it other than 0
    std::vector<double> ring_;  // the roots above, per figure
    std::int64_t longest_ = 0;
    std::size_t ring_size_ = 1;
    double entries_ = 0.0;
};

}  // namespace odds::lattice
