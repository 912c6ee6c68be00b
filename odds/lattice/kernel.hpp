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

#include "odds/lattice/lattice.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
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
    static constexpr std::size_t N = Rules::width;
    using Values = StateValues<N>;

    KernelSolver(Rules& rules, double hit_probability, Context& context) noexcept
        : rules_(rules), levels_(rules.levels()), p_(hit_probability), q_(1.0 - hit_probability), context_(context)
    {
    }

    // The work of solving (entries, and kernel terms), known before anything large is
    // allocated: Step::bail where this solver cannot follow the run within `bytes`. It does not
    // depend on the figures asked for, so that a chance alone and every figure come from one
    // solver.
    Step estimate(double bytes, double& work) noexcept
    {
        try {
            return cost(bytes, work);
        } catch (const std::bad_alloc&) {
            return Step::bail;
        }
    }

    // After estimate: the entries whose chances prepare computes, what preparing costs.
    double entries() const noexcept { return entries_; }

    // After estimate: the chances of the entries and the ends of their misses; Step::bail where
    // the run's tests do not nest.
    Step prepare()
    {
        try {
            return plan();
        } catch (const std::bad_alloc&) {
            return Step::bail;
        }
    }

    // The values of the run's first state, the root of high 0.
    Step solve(Values& out) noexcept
    {
        try {
            return run(out);
        } catch (const std::bad_alloc&) {
            return context_.no_memory();
        }
    }

private:
    Step cost(double bytes, double& work)
    {
        const std::size_t n = levels_.size();
        const std::int64_t top = rules_.top, low = std::max<std::int64_t>(rules_.first, 0);
        if (n == 0 || top <= low)
            return Step::bail;
        rows_.assign(n, Row{});
        double cells = 0.0;
        std::size_t used = n;  // the levels that can play: a level that plays nowhere ends them
        for (std::size_t li = 0; li < n && used == n; ++li) {
            Row& row = rows_[li];
            row.lv = &levels_[li];
            row.hit_kind = rules_.hit_kind(li);
            const Span entry = rules_.span(li, 0);
            row.lo = li == 0 ? -none : entry.lo;
            if (li > 0 && (entry.lo >= none || entry.lo > top)) {
                used = li;
                break;
            }
            if (li > 0 && entry.top < top - 1)
                return Step::bail;
            cells += static_cast<double>(count(row));
        }
        rows_.resize(used);
        if (rows_[0].lv->first != 0 || count(rows_[0]) != 1)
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
        for (const Row& row : rows_)
            memory += static_cast<double>(row.lv->gain + 1) * 8.0;
        return memory > bytes ? Step::bail : Step::ok;
    }

    static constexpr std::int64_t none = Span::beyond;
    static constexpr std::size_t most_pieces = 8;

    // The figures of a final state as a + b * balance on a stretch of balances.
    struct Shape {
        double a[N], b[N];
        bool operator==(const Shape& o) const noexcept
        {
            for (std::size_t i = 0; i < N; ++i)
                if (a[i] != o.a[i] || b[i] != o.b[i])
                    return false;
            return true;
        }
    };
    struct Piece {
        std::int64_t k1, k2;  // the balances, both included
        Shape shape;
        Compensated mass, deficit_mass;  // the ending entries' sum of chances and of chance * deficit
    };
    // The misses after `hits` hits from the entries of a level, ending on a piece.
    struct Stream {
        std::size_t piece;
        std::int64_t hits;
        std::int64_t a, b;  // an entry at d ends there for highs d + a to d + b
    };
    struct Row {
        const Level* lv;
        std::int64_t lo = none;     // entries play from balance lo on (none: never)
        std::int64_t active = 0;    // the entries that play: cells 0 .. active - 1
        std::vector<double> mass;   // rho per cell
        std::vector<Piece> pieces;  // of the next level's ends
        std::vector<Stream> streams;
        std::int64_t streams_from = none, streams_to = -none;  // highs where a stream is live
        std::vector<std::int64_t> corrections;                 // roots that end where a reset from here lands
        std::vector<double> weights;                           // the level's share of the kernel, for those
        Compensated spins, backs;
        int hit_kind = 0;
        std::size_t group = 0;
        std::int64_t most_hits = 0;  // of an entry that can be reached, before its last hit
    };
    // The rises of a level lie on residue + step * i (its deficits' stride divides its gain), so
    // the kernel is kept per stride and residue, each a dense array over i.
    struct Group {
        std::int64_t step, residue;  // residue from 1 to step
        std::vector<double> k;
        std::vector<Compensated> sums;
        std::int64_t terms(std::int64_t longest) const noexcept
        {
            return longest < residue ? 0 : (longest - residue) / step + 1;
        }
    };

    std::int64_t deficit(const Row& row, std::int64_t i) const noexcept { return row.lv->first + row.lv->step * i; }
    std::int64_t count(const Row& row) const noexcept { return row.lv->cells(row.lv->deepest); }
    // The hits at the level from an entry at d, the states it plays there.
    std::int64_t hits(const Level& lv, std::int64_t d) const noexcept
    {
        if (Rules::back >= 0 && d > 0 && d % lv.gain == 0)
            return d / lv.gain;
        return d / lv.gain + 1;
    }
    bool comes_back(const Level& lv, std::int64_t d) const noexcept
    {
        return Rules::back >= 0 && d > 0 && d % lv.gain == 0;
    }

    Values ended(std::size_t level, int kind, std::int64_t k) const noexcept
    {
        Values e;
        rules_.end(level, kind, k, e.v);
        return e;
    }
    Shape shape_at(std::size_t level, std::int64_t k) const noexcept
    {
        Shape s;
        Rules::Figures::shape(rules_.outcome(level, 0, k), s.a, s.b);
        return s;
    }

    Step plan()
    {
        const std::int64_t top = rules_.top, low = std::max<std::int64_t>(rules_.first, 0);
        const std::size_t n = rows_.size();
        // The chances of the entries, level by level, and the tests that must nest.
        rows_[0].mass.assign(1, 1.0);
        for (std::size_t li = 0; li < n; ++li) {
            Row& row = rows_[li];
            const Level& lv = *row.lv;
            if (li + 1 < n)
                rows_[li + 1].mass.assign(static_cast<std::size_t>(count(rows_[li + 1])), 0.0);
            std::int64_t& most_hits = row.most_hits;
            for (std::int64_t i = 0; i < count(row); ++i) {
                const double m = row.mass[static_cast<std::size_t>(i)];
                if (m == 0.0)
                    continue;
                const std::int64_t d = deficit(row, i), J = hits(lv, d);
                // A hit that lands exactly on the high and keeps the level is the other
                // solver's (Rules::tie).
                if (Rules::back < 0 && d > 0 && d % lv.gain == 0)
                    return Step::bail;
                most_hits = std::max(most_hits, J - 1);
                if (li + 1 == n)
                    continue;
                Row& next = rows_[li + 1];
                double reach = m * q_;
                for (std::int64_t j = 0; j < J; ++j, reach *= p_) {
                    const std::int64_t at = cell_of(next, d - j * lv.gain + lv.stake);
                    if (at < 0)
                        return Step::bail;
                    next.mass[static_cast<std::size_t>(at)] += reach;
                }
            }
            // The states after a hit play wherever the entry did; the entries of the next level
            // play only where their source did.
            const Span stay = rules_.span(li, row.hit_kind);
            if (li > 0 && most_hits > 0 && (stay.lo > row.lo + lv.gain || stay.top < top - 1))
                return Step::bail;
            if (li > 0 && li + 1 < n && most_hits * lv.gain > lv.stake + rows_[li + 1].lo - row.lo)
                return Step::bail;
            // The root after a reset from here: a root that ends (a balance past the target of
            // that kind) is corrected where it is read.
            const Span root = rules_.span(0, row.hit_kind);
            if (root.lo > low + 1 || root.top > top)
                return Step::bail;
            for (std::int64_t v = std::max(root.top, low + 1); v < top; ++v)
                row.corrections.push_back(v);
            if (row.corrections.size() > 4)
                return Step::bail;
            if (!row.corrections.empty())
                row.weights.assign(static_cast<std::size_t>(lv.gain) + 1, 0.0);
        }
        // The ends of the misses: per level, the next level's final figures in pieces over the
        // balances where a miss can end, and the streams of entries that end on each.
        for (std::size_t li = 0; li < n; ++li) {
            Step s = plan_ends(li, top, low);
            if (s != Step::ok)
                return s;
        }
        return Step::ok;
    }

    Step plan_ends(std::size_t li, std::int64_t top, std::int64_t low)
    {
        Row& row = rows_[li];
        const Level& lv = *row.lv;
        const std::size_t next = li + 1;
        const std::int64_t next_lo = next < rows_.size() ? rows_[next].lo : none;
        // The balances where a miss from here ends: below the next level's entry test, from
        // the least balance an entry that plays reaches.
        const std::int64_t entry_lo = row.lo <= -none ? low : row.lo;
        const std::int64_t k_lo = entry_lo - lv.stake;
        const std::int64_t k_hi = std::min(next_lo, top) - 1;
        if (k_hi < k_lo)
            return Step::ok;
        // Pieces of the same shape of figures.
        for (std::int64_t k = k_lo; k <= k_hi; ++k) {
            const Shape s = shape_at(next, k);
            if (row.pieces.empty() || !(row.pieces.back().shape == s)) {
                if (row.pieces.size() == most_pieces)
                    return Step::bail;
                row.pieces.push_back({k, k, s, {}, {}});
            } else {
                row.pieces.back().k2 = k;
            }
        }
        // An entry at d, its miss after j hits at d' = d - j * gain + stake, ends on a piece
        // for highs where the entry plays (h >= d + lo), the next does not (h < d' + next_lo)
        // and the balance h - d' lies on the piece.
        for (std::size_t pi = 0; pi < row.pieces.size(); ++pi) {
            const Piece& pc = row.pieces[pi];
            for (std::int64_t j = 0; j <= row.most_hits; ++j) {
                const std::int64_t shift = lv.stake - j * lv.gain;
                std::int64_t a = shift + pc.k1, b = shift + pc.k2;
                if (row.lo > -none)
                    a = std::max(a, row.lo);
                if (next_lo < none)
                    b = std::min(b, shift + next_lo - 1);
                if (a > b)
                    continue;
                row.streams.push_back({pi, j, a, b});
                row.streams_from = std::min(row.streams_from, lv.first + a);
                row.streams_to = std::max(row.streams_to, lv.deepest + b);
            }
        }
        return Step::ok;
    }

    // Entry i of a row, where it exists and plays `j` hits or more.
    bool has_hits(const Row& row, std::int64_t i, std::int64_t j) const noexcept
    {
        if (i < 0 || i >= count(row))
            return false;
        return hits(*row.lv, deficit(row, i)) > j && row.mass[static_cast<std::size_t>(i)] != 0.0;
    }
    // The cell of deficit d, or -1 where none lies there.
    std::int64_t cell_of(const Row& row, std::int64_t d) const noexcept
    {
        const Level& lv = *row.lv;
        if (d < lv.first || d > lv.deepest)
            return -1;
        if (lv.step == 0)
            return d == lv.first ? 0 : -1;
        return (d - lv.first) % lv.step ? -1 : (d - lv.first) / lv.step;
    }

    // An entry's miss after j hits, added to or taken off its piece (sign).
    void stream_entry(Row& row, const Stream& st, std::int64_t i, double sign) noexcept
    {
        const Level& lv = *row.lv;
        const double m = row.mass[static_cast<std::size_t>(i)] * q_ * std::pow(p_, static_cast<double>(st.hits));
        const std::int64_t to = deficit(row, i) - st.hits * lv.gain + lv.stake;
        Piece& pc = row.pieces[st.piece];
        pc.mass.add(sign * m);
        pc.deficit_mass.add(sign * m * static_cast<double>(to));
    }

    // An entry that starts or stops playing: its resets, spins and return.
    void entry(Row& row, std::int64_t i, double sign, bool within = false) noexcept
    {
        const Level& lv = *row.lv;
        const double m = row.mass[static_cast<std::size_t>(i)];
        if (m == 0.0)
            return;
        const std::int64_t d = deficit(row, i), J = hits(lv, d);
        const double pj = std::pow(p_, static_cast<double>(J));
        // Each of its J states spins once: 1 + p + ... + p**(J - 1).
        row.spins.add(sign * m * (p_ == 1.0 ? static_cast<double>(J) : (1.0 - pj) / q_));
        if (comes_back(lv, d)) {
            row.backs.add(sign * m * pj);
            return;
        }
        const std::int64_t u = J * lv.gain - d;
        // Compensated: an entry of the kernel loses terms of other levels many times over.
        Group& g = groups_[row.group];
        const auto at = static_cast<std::size_t>((u - g.residue) / g.step);
        g.sums[at].add(sign * m * pj);
        g.k[at] = g.sums[at].value();
        if (within && u >= block)
            stopped_.push_back({u, m * pj});
        if (!row.weights.empty())
            row.weights[static_cast<std::size_t>(u)] += sign * m * pj;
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
            g.sums.assign(g.k.size(), Compensated{});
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
                row.active = count(row);
            } else {
                row.active = 0;
                while (row.active < count(row) && deficit(row, row.active) <= h0 - row.lo)
                    ++row.active;
            }
            for (std::int64_t i = 0; i < row.active; ++i)
                entry(row, i, 1.0);
            for (const Stream& st : row.streams)
                for (std::int64_t i = 0; i < count(row) && deficit(row, i) <= h0 - st.a; ++i)
                    if (deficit(row, i) >= h0 - st.b && has_hits(row, i, st.hits))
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
                Values v;
                near(t, b, v);
                Step s = root(t, v);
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
                while (row.active > 0 && deficit(row, row.active - 1) > h - row.lo)
                    entry(row, --row.active, -1.0, within);
            if (h + 1 < row.streams_from || h > row.streams_to)
                continue;
            for (const Stream& st : row.streams) {
                // Off: the entry at d = h + 1 - a; on: the entry at d = h - b.
                const std::int64_t off = cell_of(row, h + 1 - st.a);
                if (off >= 0 && has_hits(row, off, st.hits))
                    stream_entry(row, st, off, -1.0);
                const std::int64_t on = cell_of(row, h - st.b);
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
                    const std::int64_t first = g.residue >= block ? 0 : (block - g.residue + g.step - 1) / g.step;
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
    void near(std::int64_t t, std::int64_t b, Values& v) noexcept
    {
        terms_now(terms_);
        for (std::size_t c = 0; c < N; ++c) {
            v.v[c] = 0.0;
            if (static_cast<int>(c) == Rules::back || !seen_[c])
                continue;
            Compensated total;
            total.add(far_[b].v[c]);
            for (const Stopped& e : stopped_)
                total.add(-e.weight * ring(c, t + e.rise));
            for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
                const Group& g = groups_[gi];
                for (std::int64_t i = 0; i < terms_[gi] && g.residue + g.step * i < block; ++i)
                    total.add(g.k[static_cast<std::size_t>(i)] * ring(c, t + g.residue + g.step * i));
            }
            v.v[c] = total.value();
        }
    }

    // The root of high h from its kernel's sum in v: the roots that end where a reset lands,
    // the spins, the ends of the misses, the return.
    Step root(std::int64_t h, Values& v) noexcept
    {
        double back = 0.0;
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
                        v.v[c] += w * (e.v[c] - ring(c, at));
            }
            if constexpr (Rules::spins >= 0)
                v.v[Rules::spins] += row.spins.value();
            back += row.backs.value();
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
                    v.v[c] += pc.shape.a[c] * m + pc.shape.b[c] * balances;
            }
        }
        if constexpr (Rules::back >= 0) {
            v.v[Rules::back] = back;
            return close_return(rules_, v.v);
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
