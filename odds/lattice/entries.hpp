// The entries of a run as the kernel and the convolutions (kernel.hpp, convolution.hpp) read
// them. Where the floor tests nest, the chance rho_L(d) of entering level L by a miss at deficit
// d does not depend on the high, and an entry plays J hits there before it resets or comes back.
// Both solvers plan the same entries and the same ends of their misses from here, so that a
// change to how an entry plays is made once: the rows of the levels that can play, the chances
// level by level, the tests that must nest for them to hold at every high, the highs where a
// reset lands on a root that ends, and per level the pieces of balances where the next level's
// final figures hold one shape, with the streams of misses that end on each.
//
// Each solver's Row, Piece and Stream extend the ones here with what it keeps as it solves; the
// steps where the two plan differently (a check for signals, the cells a row keeps, the deficit
// its streams run to) are passed in.
#pragma once

#include "odds/lattice/lattice.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace odds::lattice::entries {

// Chances that every root reads are summed in this type: a rounding error in them, the same at
// every high, would add up over the resets of a climb.
using Wide = long double;
inline constexpr std::int64_t none = Span::beyond;
inline constexpr std::size_t most_pieces = 8;
// Rows of up to this many entries keep their chances in the wider type too.
inline constexpr std::int64_t exact_cells = 1 << 14;

// The figures of a final state as a + b * balance on a stretch of balances.
template <std::size_t N>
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
template <std::size_t N>
struct Piece {
    std::int64_t k1, k2;  // the balances, both included
    Shape<N> shape;
};
// The misses after `hits` hits from the entries of a level, ending on a piece.
struct Stream {
    std::size_t piece;
    std::int64_t hits;
    std::int64_t a, b;  // an entry at d ends there for highs d + a to d + b
};
template <class Real, class PieceT, class StreamT>
struct Row {
    const Level* lv;
    std::int64_t lo = none;  // entries play from balance lo on (-none: everywhere)
    std::int64_t cells = 0;  // the entries that can play: cells 0 .. cells - 1
    int hit_kind = 0;
    std::vector<Real> mass;      // rho per cell
    std::vector<Wide> exact;     // the same in the wider type, for a row of few cells
    std::int64_t most_hits = 0;  // of an entry that can be reached, before its last hit
    std::vector<PieceT> pieces;  // of the next level's ends
    std::vector<StreamT> streams;
    std::int64_t streams_from = none, streams_to = -none;  // highs where a stream is live
    std::vector<std::int64_t> corrections;                 // landings where a reset from here ends
    std::int64_t active = 0;                               // the entries that play at the high
};

// p**j in the wider type, grown as asked.
struct Powers {
    double p;
    std::vector<Wide> of{Wide(1)};
    Wide operator()(std::int64_t j)
    {
        while (static_cast<std::int64_t>(of.size()) <= j)
            of.push_back(of.back() * Wide(p));
        return of[static_cast<std::size_t>(j)];
    }
    Wide operator[](std::int64_t j) const noexcept { return of[static_cast<std::size_t>(j)]; }
};

template <class R>
std::int64_t deficit(const R& row, std::int64_t i) noexcept
{
    return row.lv->first + row.lv->step * i;
}
template <class R>
Wide chance(const R& row, std::int64_t i) noexcept
{
    return row.exact.empty() ? Wide(row.mass[static_cast<std::size_t>(i)]) : row.exact[static_cast<std::size_t>(i)];
}
template <class Rules>
bool comes_back(const Level& lv, std::int64_t d) noexcept
{
    return Rules::back >= 0 && d > 0 && d % lv.gain == 0;
}
// The hits at the level from an entry at d, the states it plays there.
template <class Rules>
std::int64_t hits(const Level& lv, std::int64_t d) noexcept
{
    return comes_back<Rules>(lv, d) ? d / lv.gain : d / lv.gain + 1;
}
// The cell of deficit d, or -1 where none lies there.
template <class R>
std::int64_t cell_of(const R& row, std::int64_t d) noexcept
{
    const Level& lv = *row.lv;
    if (d < lv.first || d > lv.deepest)
        return -1;
    if (lv.step == 0)
        return d == lv.first ? 0 : -1;
    return (d - lv.first) % lv.step ? -1 : (d - lv.first) / lv.step;
}
// The first cell at deficit d or above.
template <class R>
std::int64_t cell_from(const R& row, std::int64_t d) noexcept
{
    const Level& lv = *row.lv;
    if (d <= lv.first)
        return 0;
    if (lv.step == 0)
        return 1;
    return (d - lv.first + lv.step - 1) / lv.step;
}

template <class Rules>
StateValues<Rules::width> ended(Rules& rules, std::size_t level, int kind, std::int64_t k) noexcept
{
    StateValues<Rules::width> e;
    rules.end(level, kind, k, e.v);
    return e;
}

// The rows of the levels that can play below the top, up to the first whose entries play nowhere
// there, with `cells(row)` entries each, summed in `total`: Step::bail where a level's entries
// stop playing below the top, or the first level is not its reset alone.
template <class Rules, class R, class Cells>
Step lay_out(Rules& rules, std::vector<R>& rows, double& total, Cells cells)
{
    const std::vector<Level>& levels = rules.levels();
    const std::size_t n = levels.size();
    const std::int64_t top = rules.top;
    rows.assign(n, R{});
    total = 0.0;
    std::size_t used = n;
    for (std::size_t li = 0; li < n && used == n; ++li) {
        R& row = rows[li];
        row.lv = &levels[li];
        row.hit_kind = rules.hit_kind(li);
        const Span entry = rules.span(li, 0);
        row.lo = li == 0 ? -none : entry.lo;
        if (li > 0 && (entry.lo >= none || entry.lo > top)) {
            used = li;
            break;
        }
        if (li > 0 && entry.top < top - 1)
            return Step::bail;
        row.cells = cells(row);
        total += static_cast<double>(row.cells);
    }
    rows.resize(used);
    return rows[0].lv->first != 0 || rows[0].cells != 1 ? Step::bail : Step::ok;
}

// The pieces of a level's ends and the streams of misses that end on them; `last` is the deficit
// up to which its entries' streams run (-none: a row whose misses end nowhere).
template <class Rules, class R, class Interrupted>
Step plan_ends(Rules& rules, std::vector<R>& rows, std::size_t li, std::int64_t last, Interrupted interrupted)
{
    using PieceT = typename decltype(R::pieces)::value_type;
    using StreamT = typename decltype(R::streams)::value_type;
    const std::int64_t top = rules.top, low = std::max<std::int64_t>(rules.first, 0);
    R& row = rows[li];
    const Level& lv = *row.lv;
    const std::size_t next = li + 1;
    const std::int64_t next_lo = next < rows.size() ? rows[next].lo : none;
    // The balances where a miss from here ends: below the next level's entry test, from the least
    // balance an entry that plays reaches.
    const std::int64_t entry_lo = row.lo <= -none ? low : row.lo;
    const std::int64_t k_lo = entry_lo - lv.stake;
    const std::int64_t k_hi = std::min(next_lo, top) - 1;
    if (k_hi < k_lo || last <= -none)
        return Step::ok;
    // A final state's shape is its outcome's: a piece per run of one outcome.
    std::size_t outcome = 0;
    for (std::int64_t k = k_lo; k <= k_hi; ++k) {
        if (interrupted(k - k_lo, 0xffff))
            return Step::error;
        const std::size_t now = rules.outcome(next, 0, k);
        if (row.pieces.empty() || now != outcome) {
            Shape<Rules::width> s;
            Rules::Figures::shape(now, s.a, s.b);
            outcome = now;
            if (!row.pieces.empty() && row.pieces.back().shape == s) {
                row.pieces.back().k2 = k;
                continue;
            }
            if (row.pieces.size() == most_pieces)
                return Step::bail;
            PieceT pc{};
            pc.k1 = pc.k2 = k;
            pc.shape = s;
            row.pieces.push_back(pc);
        } else {
            row.pieces.back().k2 = k;
        }
    }
    // An entry at d, its miss after j hits at d' = d - j * gain + stake, ends on a piece for highs
    // where the entry plays (h >= d + lo), the next does not (h < d' + next_lo) and the balance
    // h - d' lies on the piece.
    for (std::size_t pi = 0; pi < row.pieces.size(); ++pi) {
        const PieceT& pc = row.pieces[pi];
        for (std::int64_t j = 0; j <= row.most_hits; ++j) {
            const std::int64_t shift = lv.stake - j * lv.gain;
            std::int64_t a = shift + pc.k1, b = shift + pc.k2;
            if (row.lo > -none)
                a = std::max(a, row.lo);
            if (next_lo < none)
                b = std::min(b, shift + next_lo - 1);
            if (a > b)
                continue;
            StreamT st{};
            st.piece = pi;
            st.hits = j;
            st.a = a;
            st.b = b;
            row.streams.push_back(st);
            row.streams_from = std::min(row.streams_from, lv.first + a);
            row.streams_to = std::max(row.streams_to, last + b);
        }
    }
    return Step::ok;
}

// After lay_out: the chances of the entries, level by level, and the ends of their misses, with
// q = 1 - p in the solver's type; Step::bail where the run's tests do not nest, or where an entry
// of more than `wide_hits` hits reaches a row that keeps no wider chances. `last(row)` is as for
// plan_ends; `interrupted(step, every)` checks for signals every `every` + 1 steps, or never.
template <class Rules, class R, class Real, class Last, class Interrupted>
Step plan(Rules& rules, std::vector<R>& rows, Real q, Powers& powers, std::int64_t wide_hits, Last last,
          Interrupted interrupted)
{
    const std::int64_t top = rules.top, low = std::max<std::int64_t>(rules.first, 0);
    const std::size_t n = rows.size();
    rows[0].mass.assign(1, Real(1));
    rows[0].exact.assign(1, Wide(1));
    for (std::size_t li = 0; li < n; ++li) {
        R& row = rows[li];
        const Level& lv = *row.lv;
        if (li + 1 < n) {
            R& next = rows[li + 1];
            next.mass.assign(static_cast<std::size_t>(next.cells), Real(0));
            if (next.cells <= exact_cells)
                next.exact.assign(static_cast<std::size_t>(next.cells), Wide(0));
        }
        for (std::int64_t i = 0; i < row.cells; ++i) {
            if (interrupted(i, 0x3fff))
                return Step::error;
            const Wide m = chance(row, i);
            if (m == 0)
                continue;
            const std::int64_t d = deficit(row, i), J = hits<Rules>(lv, d);
            // A hit that lands exactly on the high and keeps the level is the stretches'
            // (Rules::tie).
            if (Rules::back < 0 && d > 0 && d % lv.gain == 0)
                return Step::bail;
            row.most_hits = std::max(row.most_hits, J - 1);
            powers(J);
            if (li + 1 == n)
                continue;
            R& next = rows[li + 1];
            if (next.exact.empty() && J > wide_hits)
                return Step::bail;
            for (std::int64_t j = 0; j < J; ++j) {
                const std::int64_t at = cell_of(next, d - j * lv.gain + lv.stake);
                if (at < 0)
                    return Step::bail;
                // An entry that cannot play below the top has no part in what follows.
                if (at >= next.cells)
                    continue;
                const Wide reach = m * Wide(q) * powers[j];
                if (next.exact.empty())
                    next.mass[static_cast<std::size_t>(at)] += static_cast<Real>(reach);
                else
                    next.exact[static_cast<std::size_t>(at)] += reach;
            }
        }
        if (li + 1 < n)
            for (std::size_t i = 0; i < rows[li + 1].exact.size(); ++i)
                rows[li + 1].mass[i] = static_cast<Real>(rows[li + 1].exact[i]);
        // The states after a hit play wherever the entry did; the entries of the next level play
        // only where their source did.
        const Span stay = rules.span(li, row.hit_kind);
        if (li > 0 && row.most_hits > 0 && (stay.lo > row.lo + lv.gain || stay.top < top - 1))
            return Step::bail;
        if (li > 0 && li + 1 < n && row.most_hits * lv.gain > lv.stake + rows[li + 1].lo - row.lo)
            return Step::bail;
        // The root after a reset from here: a root that ends (a balance past the target of that
        // kind) ends where it is landed on.
        const Span root = rules.span(0, row.hit_kind);
        if (root.lo > low + 1 || root.top > top)
            return Step::bail;
        for (std::int64_t v = std::max(root.top, low + 1); v < top; ++v)
            row.corrections.push_back(v);
        if (row.corrections.size() > 4)
            return Step::bail;
    }
    for (std::size_t li = 0; li < n; ++li) {
        const Step s = plan_ends(rules, rows, li, last(rows[li]), interrupted);
        if (s != Step::ok)
            return s;
    }
    return Step::ok;
}

// A check for signals that a solver does not make while it plans.
inline bool never(std::int64_t, std::int64_t) noexcept { return false; }

}  // namespace odds::lattice::entries
