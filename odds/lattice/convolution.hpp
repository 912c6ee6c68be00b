// A third solver of the balance lattice (odds/lattice/lattice.hpp), for the settings whose highs
// and rises run into the millions: the expected visits of each reset, forward from the start,
// by fast convolutions, and every figure from them.
//
// The kernel solver (odds/lattice/kernel.hpp) writes the root of stretch h as
//   R(h) = (sum over u of K_h(u) R(h + u) + F(h)) / rest(h),
// where an entry of level L at deficit d, of chance rho_L(d) from the reset, plays J hits there
// before it resets to h + u (u = J g_L - d), and plays at h where d <= h - lo_L; F(h) are its
// spins and the ends of its misses, rest(h) = 1 - r(h) with r(h) the chance of coming back to h.
// Unrolled from h = 0, the run's first root is
//   R(0) = sum over h < top of z(h) F(h) + sum over t >= top of V(t) E(t),
// with V(t) the expected number of resets that land on t (V(0) = 1) and z(h) = V(h) / rest(h):
// each figure is a sum of the same expected visits against its own ends, so one sequence is
// solved for all figures. An entry that lands on t after J hits played exactly where its balance
// t - J g_L was at least lo_L: as seen from the landing, whole blocks of a level's entries (those
// of J hits) play or do not, from t = lo_L + J g_L on. So V(t) = sum over u of k(u) z(t - u) with
// a kernel k that changes only at those few breakpoints (about a level's deepest deficit over its
// gain, for the levels whose floor lies within the highs), as r does (an entry that comes back
// plays from lo_L + J g_L too). Between two breakpoints the visits follow a renewal equation of
// constant kernel, whose solution is a convolution: for a chunk of highs from a, z = U * b, where
// b(t) is the part of c * (the kernel's sum) that reads visits before a (c = 1 / rest; a middle
// product of the kernel and the visits of the last rises), and U = 1 / (1 - c k), the kernel's
// renewal series, is found once per range; the products are taken by FFT (odds/lattice/fft.hpp).
// The ends of the misses slide with h as in the kernel solver (streams of entries over pieces of
// balances where the run's final figures hold one shape), and are summed against z as it comes.
//
// Why the figures are the run's own: it reads the run only through the Rules of the other two
// lattice solvers (stakes, gains and thresholds found with the run's own float operations) and
// solves the same chain, the same entries, resets, ends and returns, with the sums in another
// order. Its rounding errors stay within a few units in the last place per high: every reset of a
// climb of millions reads the same kernel and series, so an error that they carried would be
// repeated at every reset and add up; the chances that every reset reads (the entries of the
// first levels, the kernel's rises below short_rises, their renewal series, the returns) are
// summed in long double, and a product by FFT, whose errors are of the order of its largest
// terms, only ever takes the long rises, whose chances are small, and the tails of sequences
// whose heads are summed directly. The tests hold it to the stretch-by-stretch solver at 1e-12
// for the chances, and to its own run in long double at 1e-14 on climbs of tens of thousands of
// resets; the benchmark does so on the grid's largest settings.
//
// It costs, per range between breakpoints, the short rises' series (their number times the
// chunk's highs), Newton's iteration for the rest (a few transforms of the chunk's size) and per
// chunk the middle product (transforms of the chunk plus the kernel's length) and the
// convolution: about (highs) * log(highs) in all, with the entries of its levels once each, where
// the kernel solver costs the highs times the longest rise. Its states are the highs and the
// entries, counted before it solves. It follows the run only where the kernel solver does (the
// floor tests nest, no hit lands on the high where the run keeps its level, few pieces), within
// the memory it is given (the entries of the deepest levels, the visits of the longest rise and a
// chunk, a few transforms): elsewhere the kernel or the stretches solve.
#pragma once

#include "odds/lattice/entries.hpp"
#include "odds/lattice/fft.hpp"
#include "odds/lattice/lattice.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace odds::lattice {

// A sum compensated (Neumaier): terms of both signs added and taken off over millions of highs.
template <class Real>
struct AccurateSum {
    Real s = 0, c = 0;
    void add(Real x) noexcept
    {
        const Real t = s + x;
        c += (s < 0 ? -s : s) >= (x < 0 ? -x : x) ? (s - t) + x : (x - t) + s;
        s = t;
    }
    Real value() const noexcept { return s + c; }
};

template <class Rules, class Real = double>
class ConvolutionSolver {
public:
    // The chances that every reset reads (the kernel's short rises and their renewal series, the
    // returns) are summed in this type: a rounding error in them, the same at every reset, would
    // add up over the resets of a climb.
    using Wide = entries::Wide;
    static constexpr std::size_t N = Rules::width;
    using Values = StateValues<N>;

    ConvolutionSolver(Rules& rules, double hit_probability, Context& context) noexcept
        : rules_(rules),
          levels_(rules.levels()),
          p_(hit_probability),
          q_(Real(1) - Real(hit_probability)),
          context_(context),
          powers_{hit_probability}
    {
    }

    // What solving takes, known before anything large is allocated: the states it solves (the
    // highs and the entries of its levels) and its cost in seconds, roughly. Step::bail where it
    // cannot follow the run within `bytes`.
    Step estimate(double bytes, double& states, double& seconds) noexcept
    {
        return bail_without_memory([&] { return plan(bytes, states, seconds); });
    }

    // After estimate: the chances of the entries and the ends of their misses; Step::bail where
    // the run's tests do not nest.
    Step prepare() noexcept
    {
        return bail_without_memory([&] { return entries(); });
    }

    // The values of the run's first state, the root of high 0.
    Step solve(Values& out) noexcept
    {
        return context_.within_memory([&] { return run(out); });
    }

private:
    static constexpr std::int64_t none = entries::none;
    // The largest transform, and the most highs solved in one chunk.
    static constexpr std::size_t most_size = std::size_t(1) << 18;
    static constexpr std::size_t most_chunk = std::size_t(1) << 17;
    // A range or chunk of at most this many kernel terms times highs is summed directly.
    static constexpr double direct_terms = 1 << 14;
    // The rises below `near` are summed directly in every product, those from `near` on by FFT:
    // a transform's rounding errors are of the order of the largest terms of the whole product,
    // and a renewal series adds them up over its length, while the kernel's chances lie mostly on
    // its shortest rises. By FFT the products carry rounding errors only of the order of the
    // chances of the long rises.
    static constexpr std::int64_t near = 512;
    // The shortest rises, which hold most of the kernel's chances and are read at every reset:
    // their chances and their renewal series in the wider type.
    static constexpr std::int64_t short_rises = 64;
    // Likewise the renewal series times a sequence whose terms lie mostly at its start (the
    // visits' boundary sums, Newton's corrections): that start's first `head` terms directly.
    static constexpr std::size_t head = 64;

    struct Piece : entries::Piece<N> {
        // The ending entries' sum of chances and of chance * (balance - k1), and their sums
        // against the visits.
        AccurateSum<Real> mass, offset, visits_mass, visits_offset;
        Real block_mass = 0, block_offset = 0;
    };
    struct Stream : entries::Stream {
        // As the highs rise: the factor of an entry's chance, the least deficit that plays `hits`
        // hits or more, and the next cells to come on and to go off.
        Real factor = 0;
        std::int64_t from = 0, on = 0, off = 0;
    };
    struct Row : entries::Row<Real, Piece, Stream> {
        std::int64_t most_blocks = 0;
        std::int64_t blocks = 0;  // of the kernel at the landing, as the highs rise
        bool live = false;        // whether a stream can end a miss at a high from 1 on
    };

    // A row whose entries all play from high 0 and reset onto landings from 0 on, whose misses end
    // nowhere from high 1 on and whose resets end nowhere: its part of the kernel, spins and
    // returns is taken at the start, and its entries' chances are not kept.
    bool settled(std::size_t li) const noexcept
    {
        const Row& row = rows_[li];
        if (row.cells == 0)
            return true;
        const Level& lv = *row.lv;
        const std::int64_t last = entries::deficit(row, row.cells - 1);
        if (li + 1 >= rows_.size() || row.lo <= -none)
            return false;
        const Span root = rules_.span(0, row.hit_kind);
        return row.lo + last <= 0 && row.lo + row.most_blocks * lv.gain <= 0
            && last + lv.stake + rows_[li + 1].lo - 1 < 0 && std::max<std::int64_t>(root.top, 1) >= rules_.top;
    }
    static bool comes_back(const Level& lv, std::int64_t d) noexcept { return entries::comes_back<Rules>(lv, d); }
    static std::int64_t hits(const Level& lv, std::int64_t d) noexcept { return entries::hits<Rules>(lv, d); }
    Values ended(std::size_t level, int kind, std::int64_t k) const noexcept
    {
        return entries::ended(rules_, level, kind, k);
    }

    static std::size_t size_for(std::size_t n) noexcept { return std::bit_ceil(std::max<std::size_t>(n, 2)); }
    // Whether a range keeps its long rises' transforms for its chunks: where it has more than two
    // chunks and they take at most two transforms' room.
    static bool caches(std::int64_t length, std::size_t chunk, std::int64_t kernel) noexcept
    {
        const std::int64_t piece = static_cast<std::int64_t>(most_size - chunk + 1);
        return length > 2 * static_cast<std::int64_t>(chunk) && kernel - short_rises + 1 <= 2 * piece;
    }
    // The highs solved at once in a range of `length` highs: a power of 2, at most most_chunk.
    static std::size_t chunk_of(std::int64_t length) noexcept
    {
        return std::min(size_for(static_cast<std::size_t>(length)), most_chunk);
    }

    Step plan(double bytes, double& states, double& seconds)
    {
        const std::size_t n = levels_.size();
        const std::int64_t top = rules_.top, low = std::max<std::int64_t>(rules_.first, 0);
        if (n == 0 || top <= low || low != 0)
            return Step::bail;
        // An entry plays only at a high below the top.
        double cells = 0.0;
        const auto widest = [top](const Row& row) {
            const Level& lv = *row.lv;
            const std::int64_t to = row.lo <= -none ? lv.deepest : std::min(lv.deepest, top - 1 - row.lo);
            return to < lv.first ? 0 : lv.cells(to);
        };
        if (entries::lay_out(rules_, rows_, cells, widest) != Step::ok)
            return Step::bail;
        for (Row& row : rows_)
            if (row.cells > 0)
                row.most_blocks = entries::deficit(row, row.cells - 1) / row.lv->gain + 1;
        longest_ = 0;
        for (const Row& row : rows_)
            longest_ = std::max(longest_, row.lv->gain);
        states = static_cast<double>(top) + cells;

        // The ranges of highs between breakpoints, in chunks, and what their transforms take.
        work_ = 0.0;
        kept_ = 0.0;
        uncached_ = 0.0;
        size_ = 2;
        chunk_ = 2;
        std::vector<std::int64_t> blocks(rows_.size(), 0);
        std::int64_t most_range = 1;
        for (std::int64_t a = 0; a < top + longest_;) {
            std::int64_t b = top + longest_, kernel = 1;
            for (std::size_t li = 0; li < rows_.size(); ++li) {
                const Row& row = rows_[li];
                const std::int64_t g = row.lv->gain;
                if (row.lo <= -none)
                    blocks[li] = row.most_blocks;
                else
                    while (blocks[li] < row.most_blocks && row.lo + (blocks[li] + 1) * g <= a)
                        ++blocks[li];
                if (blocks[li] > 0)
                    kernel = std::max(kernel, g);
                if (row.lo > -none && blocks[li] < row.most_blocks)
                    b = std::min(b, row.lo + (blocks[li] + 1) * g);
            }
            if (a < top)
                b = std::min(b, top);
            range_cost(a, b, kernel, a < top);
            most_range = std::max(most_range, b - a);
            a = b;
        }
        // The visits of the last rises and a chunk, the kernel, the renewal series and its
        // transform, two transforms' buffers and a chunk's sums; the entries' chances.
        ring_ = static_cast<std::size_t>(longest_) + chunk_;
        // The visits of the last rises and a chunk, the kernel, the chunk's series, correction,
        // sums and the series' transform, two buffers of the largest transform, the kernel's
        // transforms kept for a range, the tables; the entries' chances.
        const std::size_t buffer = std::max(size_, 2 * chunk_);
        double memory = (static_cast<double>(ring_) + static_cast<double>(longest_ + 1) + 6.0 * chunk_
                         + 2.0 * static_cast<double>(buffer))
                * sizeof(Real)
            + RealFft<Real>::table_bytes(buffer);
        double chances = 0.0, kept = 0.0;
        for (std::size_t li = 0; li < rows_.size(); ++li) {
            const Row& row = rows_[li];
            const double bytes_of_row = static_cast<double>(row.cells)
                * static_cast<double>(sizeof(Real) + (row.cells <= entries::exact_cells ? sizeof(Wide) : 0));
            chances += bytes_of_row;
            kept += settled(li) ? 0.0 : bytes_of_row;
            memory += static_cast<double>(sizeof(Row) + entries::most_pieces * (sizeof(Piece) + 64 * sizeof(Stream)));
        }
        memory = std::max(memory + kept, chances + static_cast<double>(longest_ + 1) * sizeof(Real));
        // The long rises' transforms are kept for a range's chunks only where they fit.
        keeps_ = memory + kept_ * sizeof(Real) <= bytes;
        if (!keeps_)
            work_ += uncached_;
        seconds = work_ * 0.3e-9 + cells * 10e-9 + static_cast<double>(top) * 40e-9;
        return memory > bytes ? Step::bail : Step::ok;
    }

    // The transforms of a range of highs [a, b) of a kernel of `kernel` terms: Newton's iteration
    // for the renewal series, and per chunk the middle product and the convolution.
    void range_cost(std::int64_t a, std::int64_t b, std::int64_t kernel, bool solved)
    {
        const auto fft = [&](std::size_t size) {
            size_ = std::max(size_, size);
            work_ += static_cast<double>(size) * std::bit_width(size);
        };
        const std::int64_t length = b - a;
        const std::size_t chunk = chunk_of(length);
        chunk_ = std::max(chunk_, chunk);
        if (static_cast<double>(length) * static_cast<double>(kernel) <= direct_terms) {
            work_ += static_cast<double>(length) * static_cast<double>(kernel) / 4.0;
            return;
        }
        if (solved) {
            // The short rises' series (in the wider type, about 4 transform steps a term), the
            // long rises' by Newton's iteration, their product and its transform.
            work_ +=
                static_cast<double>(chunk) * static_cast<double>(std::min<std::int64_t>(kernel, short_rises)) * 4.0;
            for (std::size_t m = 64; m < chunk; m *= 2)
                for (int i = 0; i < 5; ++i)
                    fft(2 * m);
            for (int i = 0; i < 6; ++i)
                fft(2 * chunk);
        }
        const std::size_t piece = most_size - chunk + 1;
        const std::int64_t chunks = (length + static_cast<std::int64_t>(chunk) - 1) / static_cast<std::int64_t>(chunk);
        const bool cache = caches(length, chunk, kernel);
        double kept = 0.0;
        for (std::int64_t u1 = short_rises; u1 <= kernel; u1 += static_cast<std::int64_t>(piece)) {
            const std::int64_t len = std::min<std::int64_t>(static_cast<std::int64_t>(piece), kernel - u1 + 1);
            const std::size_t size = size_for(static_cast<std::size_t>(len) + chunk - 1);
            for (std::int64_t c = 0; c < chunks; ++c) {
                if (c == 0 || !cache)
                    fft(size);
                else
                    uncached_ += static_cast<double>(size) * std::bit_width(size);
                fft(size);
                fft(size);
            }
            if (cache)
                kept += static_cast<double>(size);
        }
        kept_ = std::max(kept_, kept);
        if (solved)
            for (std::int64_t c = 0; c < chunks; ++c) {
                fft(2 * chunk);
                fft(2 * chunk);
            }
    }

    Step entries()
    {
        const auto last = [](const Row& row) { return row.cells == 0 ? -none : entries::deficit(row, row.cells - 1); };
        const auto interrupted = [this](std::int64_t step, std::int64_t every) {
            return (step & every) == every && context_.check_signals() < 0;
        };
        // The chances of the misses of an entry of many hits are kept only for a row of few cells.
        return entries::plan(rules_, rows_, q_, powers_, 64, last, interrupted);
    }

    // ---- the forward pass ----

    // An entry's miss after j hits, added to or taken off its piece at high h (sign).
    void stream_entry(Row& row, const Stream& st, std::int64_t i, std::int64_t h, Real sign) noexcept
    {
        const Level& lv = *row.lv;
        const Real m = row.mass[static_cast<std::size_t>(i)] * st.factor;
        if (m == 0)
            return;
        Piece& pc = row.pieces[st.piece];
        const std::int64_t k = h - (entries::deficit(row, i) - st.hits * lv.gain + lv.stake);
        pc.mass.add(sign * m);
        pc.offset.add(sign * m * static_cast<Real>(k - pc.k1));
    }
    // An entry that starts playing: its spins, and its reset or return.
    void activate(const Row& row, std::int64_t i) noexcept
    {
        const Level& lv = *row.lv;
        const Wide m = entries::chance(row, i);
        if (m == 0)
            return;
        const std::int64_t d = entries::deficit(row, i), J = hits(lv, d);
        const Wide pj = powers_[J];
        // Each of its J states spins once: 1 + p + ... + p**(J - 1).
        spins_.add(static_cast<Real>(m * (p_ == 1.0 ? static_cast<Wide>(J) : (Wide(1) - pj) / Wide(q_))));
        if (comes_back(lv, d))
            backs_.add(m * pj);
        else
            resets_.add(m * pj);
    }

    // The state at high 0: the entries that play there, the ends of their misses.
    Step start() noexcept
    {
        std::int64_t steps = 0;
        const auto tick = [&] { return (++steps & 0x3fff) == 0 && context_.check_signals() < 0; };
        for (Row& row : rows_) {
            row.active = 0;
            while (row.active < row.cells && (row.lo <= -none || entries::deficit(row, row.active) <= -row.lo)) {
                activate(row, row.active++);
                if (tick())
                    return Step::error;
            }
            const Level& lv = *row.lv;
            for (Stream& st : row.streams) {
                st.factor = static_cast<Real>(Wide(q_) * powers_[st.hits]);
                // An entry at j g comes back after j hits where the run comes back.
                st.from = st.hits * lv.gain + (Rules::back >= 0 && st.hits > 0 ? 1 : 0);
                for (std::int64_t i = entries::cell_from(row, -st.b);
                     i < row.cells && entries::deficit(row, i) <= -st.a; ++i) {
                    if (entries::deficit(row, i) >= st.from)
                        stream_entry(row, st, i, 0, Real(1));
                    if (tick())
                        return Step::error;
                }
                st.on = entries::cell_from(row, 1 - st.a);
                st.off = entries::cell_from(row, -st.b);
            }
            row.live = !row.streams.empty() && row.streams_to + 1 >= 1;
        }
        return Step::ok;
    }

    // From high h - 1 to h: the entries that start playing, the ends that slide.
    // The rows that an entry starts playing in, or a stream slides over, from high h to h + count.
    void live_rows(std::int64_t h, std::int64_t count)
    {
        live_.clear();
        for (std::size_t li = 0; li < rows_.size(); ++li) {
            const Row& row = rows_[li];
            const bool starts =
                row.lo > -none && row.active < row.cells && row.lo + entries::deficit(row, row.active) <= h + count;
            const bool slides = !row.streams.empty() && row.streams_from <= h + count && row.streams_to + 1 >= h;
            if (starts || slides)
                live_.push_back(li);
        }
    }
    void step_up(std::int64_t h) noexcept
    {
        for (const std::size_t li : live_) {
            Row& row = rows_[li];
            if (row.lo > -none && row.active < row.cells && entries::deficit(row, row.active) <= h - row.lo)
                activate(row, row.active++);
            if (!row.live || h < row.streams_from || h - 1 > row.streams_to)
                continue;
            // Off: the entry at d = h - 1 - b, at its last balance; then every ending balance one
            // up; on: the entry at d = h - a.
            for (Stream& st : row.streams)
                if (st.off < row.cells && entries::deficit(row, st.off) + st.b + 1 == h) {
                    if (entries::deficit(row, st.off) >= st.from)
                        stream_entry(row, st, st.off, h - 1, Real(-1));
                    ++st.off;
                }
            for (Piece& pc : row.pieces)
                pc.offset.add(pc.mass.value());
            for (Stream& st : row.streams)
                if (st.on < row.cells && entries::deficit(row, st.on) + st.a == h) {
                    if (entries::deficit(row, st.on) >= st.from)
                        stream_entry(row, st, st.on, h, Real(1));
                    ++st.on;
                }
        }
    }

    // The figures of high h times its visits.
    void gather(std::int64_t h, Real visits) noexcept
    {
        // Plain sums over a block of highs, compensated from block to block.
        if constexpr (Rules::spins >= 0)
            spin_block_ += visits * spins_.value();
        for (const std::size_t li : live_) {
            Row& row = rows_[li];
            if (h < row.streams_from || h > row.streams_to)
                continue;
            for (Piece& pc : row.pieces) {
                pc.block_mass += visits * pc.mass.value();
                pc.block_offset += visits * pc.offset.value();
            }
        }
        if ((h & 255) == 255)
            flush();
    }
    void flush() noexcept
    {
        spin_visits_.add(spin_block_);
        spin_block_ = 0;
        for (Row& row : rows_)
            for (Piece& pc : row.pieces) {
                pc.visits_mass.add(pc.block_mass);
                pc.visits_offset.add(pc.block_offset);
                pc.block_mass = pc.block_offset = 0;
            }
    }

    // The chance of ending before coming back at the current high: 1 - r, or where r is large,
    // the resets and the ends, which carry none of that cancellation.
    Wide rest() const noexcept
    {
        const Wide r = backs_.value();
        if (r < Wide(0.5))
            return Wide(1) - r;
        Wide ends = resets_.value();
        for (const Row& row : rows_)
            for (const Piece& pc : row.pieces)
                ends += Wide(pc.mass.value());
        return ends;
    }

    // The blocks of the kernel that play at landing t, added as t rises; the next breakpoint.
    std::int64_t grow_kernel(std::int64_t t) noexcept
    {
        std::int64_t next = none;
        for (Row& row : rows_) {
            const Level& lv = *row.lv;
            while (row.blocks < row.most_blocks && (row.lo <= -none || row.lo + (row.blocks + 1) * lv.gain <= t)) {
                const std::int64_t J = ++row.blocks;
                for (std::int64_t i = entries::cell_from(row, (J - 1) * lv.gain);
                     i < row.cells && entries::deficit(row, i) < J * lv.gain; ++i) {
                    if ((++ticks_ & 0x7fff) == 0 && context_.check_signals() < 0) {
                        interrupted_ = true;
                        return none;
                    }
                    const std::int64_t d = entries::deficit(row, i);
                    const Wide m = entries::chance(row, i);
                    if (comes_back(lv, d) || m == 0)
                        continue;
                    const std::int64_t u = J * lv.gain - d;
                    const Wide a = m * powers_[J];
                    if (u < short_rises)
                        short_[static_cast<std::size_t>(u)] += a;
                    kernel_[static_cast<std::size_t>(u)] += static_cast<Real>(a);
                }
                terms_ = std::max(terms_, lv.gain);
            }
            if (row.lo > -none && row.blocks < row.most_blocks)
                next = std::min(next, row.lo + (row.blocks + 1) * lv.gain);
        }
        // The short rises' rounded chances are those of the wider sums.
        for (std::size_t u = 0; u < static_cast<std::size_t>(short_rises) && u < kernel_.size(); ++u)
            kernel_[u] = static_cast<Real>(short_[u]);
        return next;
    }

    Real& visit(std::int64_t t) noexcept { return ring_values_[static_cast<std::size_t>(t) % ring_]; }
    // Visits [from, to) into out, 0 outside [0, limit).
    void copy_visits(std::int64_t from, std::int64_t to, std::int64_t limit, Real* out) noexcept
    {
        for (std::int64_t t = from; t < to; ++t)
            *out++ = t >= 0 && t < limit ? visit(t) : Real(0);
    }

    // The short rises' part of c * sum over u of kernel(u) z(t - u), of the visits from `from`
    // on, in the wider type.
    Wide short_sum(std::int64_t t, std::int64_t from, Wide c) noexcept
    {
        Wide sum = 0;
        const std::int64_t last = std::min<std::int64_t>({short_rises - 1, terms_, t - from});
        for (std::int64_t u = 1; u <= last; ++u)
            sum += short_[static_cast<std::size_t>(u)] * Wide(visit(t - u));
        return c * sum;
    }

    // c * sum over u of kernel(u) z(t - u), for t = a to a + count - 1, of the visits before
    // `limit` (the chunk's start, or the top), into b.
    Step middle(std::int64_t a, std::size_t count, std::int64_t limit, Wide c, Real* b, bool cache, std::size_t chunk)
    {
        // The short rises reach visits before `limit` only for the chunk's first highs, summed in
        // the wider type.
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t t = a + static_cast<std::int64_t>(i);
            Wide sum = 0;
            for (std::int64_t u = std::max<std::int64_t>(1, t - limit + 1); u < short_rises && u <= terms_ && u <= t;
                 ++u)
                sum += short_[static_cast<std::size_t>(u)] * Wide(visit(t - u));
            b[i] = static_cast<Real>(c * sum);
            if (t - limit + 1 >= short_rises)
                std::fill(b + i + 1, b + count, Real(0));
            if (t - limit + 1 >= short_rises)
                break;
        }
        if (terms_ < short_rises)
            return Step::ok;
        if (static_cast<double>(count) * static_cast<double>(terms_) <= direct_terms) {
            for (std::size_t i = 0; i < count; ++i) {
                const std::int64_t t = a + static_cast<std::int64_t>(i);
                Real sum = 0;
                for (std::int64_t u = std::max<std::int64_t>(short_rises, t - limit + 1); u <= terms_ && u <= t; ++u)
                    sum += kernel_[static_cast<std::size_t>(u)] * visit(t - u);
                b[i] += static_cast<Real>(c) * sum;
            }
            return Step::ok;
        }
        const std::size_t piece = most_size - chunk + 1;
        const Real scale = static_cast<Real>(c);
        std::size_t index = 0;
        for (std::int64_t u1 = short_rises; u1 <= terms_; u1 += static_cast<std::int64_t>(piece), ++index) {
            const std::int64_t u2 = std::min<std::int64_t>(terms_, u1 + static_cast<std::int64_t>(piece) - 1);
            const std::size_t len = static_cast<std::size_t>(u2 - u1 + 1);
            const std::size_t size = size_for(len + chunk - 1);
            Real* spectrum;
            if (cache) {
                if (pieces_.size() <= index) {
                    pieces_.emplace_back(size, Real(0));
                    std::copy(kernel_.begin() + u1, kernel_.begin() + u2 + 1, pieces_.back().begin());
                    fft_.forward(pieces_.back().data(), size);
                }
                spectrum = pieces_[index].data();
            } else {
                std::fill(spare_.begin(), spare_.begin() + static_cast<std::ptrdiff_t>(size), Real(0));
                std::copy(kernel_.begin() + u1, kernel_.begin() + u2 + 1, spare_.begin());
                fft_.forward(spare_.data(), size);
                spectrum = spare_.data();
            }
            // The visits from a - u2 on, those before `limit`.
            const std::size_t window = len + chunk - 1;
            std::fill(work_buffer_.begin(), work_buffer_.begin() + static_cast<std::ptrdiff_t>(size), Real(0));
            copy_visits(a - u2, a - u2 + static_cast<std::int64_t>(window), limit, work_buffer_.data());
            fft_.forward(work_buffer_.data(), size);
            fft_.multiply(work_buffer_.data(), spectrum, size);
            fft_.inverse(work_buffer_.data(), size);
            for (std::size_t i = 0; i < count; ++i)
                b[i] += scale * work_buffer_[i + len - 1];
            if (context_.check_signals() < 0)
                return Step::error;
        }
        return Step::ok;
    }

    // out[0 .. count) = series * y, for y of `count` terms and the transform of the series at
    // `size` (at least 2 count): y's first terms directly, the rest by FFT in `buffer`.
    void times_series(const Real* series, const Real* spectrum, const Real* y, std::size_t count, std::size_t size,
                      Real* buffer, Real* out) const noexcept
    {
        const std::size_t first = std::min(head, count);
        Real start[head];  // out may be y
        std::copy(y, y + first, start);
        bool rest = false;
        std::fill(buffer, buffer + size, Real(0));
        for (std::size_t i = first; i < count; ++i) {
            buffer[i] = y[i];
            rest = rest || y[i] != 0;
        }
        if (rest) {
            fft_.forward(buffer, size);
            fft_.multiply(buffer, spectrum, size);
            fft_.inverse(buffer, size);
        }
        std::copy(buffer, buffer + count, out);
        for (std::size_t i = 0; i < first; ++i) {
            const Real yi = start[i];
            if (yi == 0)
                continue;
            Real* __restrict o = out + i;
            const Real* __restrict g = series;
            for (std::size_t n = 0; n + i < count; ++n)
                o[n] += yi * g[n];
        }
    }

    // g[0 .. chunk) = 1 / (1 - kappa), kappa[0] = 0, by Newton's iteration: from g to m terms,
    // e = ((1 - kappa) g - 1) / x**m to m terms and g - x**m g e to 2m; kappa's terms below
    // `near` directly, the others by FFT.
    Step inverse_series(const Real* kappa, std::size_t terms, std::size_t chunk, Real* g)
    {
        const std::size_t first = std::min<std::size_t>(chunk, 64);
        g[0] = 1;
        for (std::size_t t = 1; t < first; ++t) {
            Real sum = 0;
            for (std::size_t u = 1; u <= t && u < terms; ++u)
                sum += kappa[u] * g[t - u];
            g[t] = sum;
        }
        Real* gs = spare_.data();
        Real* e = spare_.data() + chunk;
        const std::size_t shorter = std::min<std::size_t>(near, terms);
        for (std::size_t m = first; m < chunk; m *= 2) {
            const std::size_t size = 2 * m;
            std::fill(e, e + size, Real(0));
            for (std::size_t j = 0; j < m && j + 1 < shorter; ++j) {
                Real sum = 0;
                for (std::size_t u = j + 1; u < shorter && u <= m + j; ++u)
                    sum += kappa[u] * g[m + j - u];
                e[j] = -sum;
            }
            std::fill(gs, gs + size, Real(0));
            std::copy(g, g + m, gs);
            fft_.forward(gs, size);
            if (shorter < terms) {
                Real* f = work_buffer_.data();
                std::fill(f, f + size, Real(0));
                for (std::size_t u = shorter; u < size && u < terms; ++u)
                    f[u] = -kappa[u];
                fft_.forward(f, size);
                fft_.multiply(f, gs, size);
                fft_.inverse(f, size);
                // The product wraps onto its first m terms only: its terms m to 2m are e's.
                for (std::size_t j = 0; j < m; ++j)
                    e[j] += f[m + j];
            }
            // g's next m terms: -(g e), to m terms.
            times_series(g, gs, e, m, size, work_buffer_.data(), g + m);
            for (std::size_t t = 0; t < m; ++t)
                g[m + t] = -g[m + t];
            if (size >= 1 << 16 && context_.check_signals() < 0)
                return Step::error;
        }
        return Step::ok;
    }

    // renewal_[0 .. chunk) = 1 / (1 - c * kernel), and its transform at 2 chunk: the short
    // rises' series H directly in the wider type, then the rest's, 1 / (1 - kappa) with
    // kappa = c * (long rises) * H, by Newton's iteration, and their product.
    Step renewal(Wide c, std::size_t chunk)
    {
        Real* series = renewal_.data();
        // The short rises' series is kept from range to range while their chances change by
        // little (entries of deep levels, a return's chance): the change is summed with the long
        // rises, whose rounding errors it shares.
        Wide change[short_rises] = {}, moved = 0;
        for (std::size_t u = 1; u < static_cast<std::size_t>(short_rises); ++u) {
            change[u] = c * short_[u] - heavy_kernel_[u];
            moved += change[u] < 0 ? -change[u] : change[u];
        }
        if (heavy_length_ < chunk || !(moved <= Wide(1) / (1 << 20))) {
            // The series' last terms in the wider type, as the recurrence reads them.
            Wide h[short_rises] = {};
            for (std::size_t u = 0; u < static_cast<std::size_t>(short_rises); ++u) {
                heavy_kernel_[u] = c * short_[u];
                change[u] = 0;
            }
            h[0] = 1;
            heavy_[0] = 1;
            heavy_length_ = chunk_;
            for (std::size_t t = 1; t < chunk_; ++t) {
                Wide sum = 0;
                const std::size_t last = std::min<std::size_t>(static_cast<std::size_t>(short_rises) - 1, t);
                for (std::size_t u = 1; u <= last; ++u)
                    sum += heavy_kernel_[u] * h[(t - u) % short_rises];
                h[t % short_rises] = sum;
                heavy_[t] = static_cast<Real>(sum);
                if ((t & 0x3fff) == 0 && context_.check_signals() < 0)
                    return Step::error;
            }
        }
        std::copy(heavy_.begin(), heavy_.begin() + static_cast<std::ptrdiff_t>(chunk), series);
        Real* spectrum = renewal_spectrum_.data();
        std::fill(spectrum, spectrum + 2 * chunk, Real(0));
        std::copy(series, series + chunk, spectrum);
        fft_.forward(spectrum, 2 * chunk);
        {
            // kappa = (c * (long rises) + the short rises' change) * H, to chunk terms.
            Real* kappa = sums_.data();
            Real* buffer = work_buffer_.data();
            std::fill(buffer, buffer + 2 * chunk, Real(0));
            const std::size_t last = std::min<std::size_t>(static_cast<std::size_t>(terms_) + 1, chunk);
            bool any = false;
            for (std::size_t u = 1; u < static_cast<std::size_t>(short_rises) && u < chunk; ++u) {
                buffer[u] = static_cast<Real>(change[u]);
                any = any || buffer[u] != 0;
            }
            for (std::size_t u = static_cast<std::size_t>(short_rises); u < last; ++u) {
                buffer[u] = static_cast<Real>(c) * kernel_[u];
                any = any || buffer[u] != 0;
            }
            if (any) {
                fft_.forward(buffer, 2 * chunk);
                fft_.multiply(buffer, spectrum, 2 * chunk);
                fft_.inverse(buffer, 2 * chunk);
                std::copy(buffer, buffer + chunk, kappa);
                kappa[0] = 0;
                Real* w = correction_.data();
                Step s = inverse_series(kappa, chunk, chunk, w);
                if (s != Step::ok)
                    return s;
                // series = H + H * (w - 1)
                w[0] = 0;
                times_series(series, spectrum, w, chunk, 2 * chunk, work_buffer_.data(), kappa);
                for (std::size_t t = 0; t < chunk; ++t)
                    series[t] += kappa[t];
                std::fill(spectrum, spectrum + 2 * chunk, Real(0));
                std::copy(series, series + chunk, spectrum);
                fft_.forward(spectrum, 2 * chunk);
            }
        }
        return context_.check_signals() < 0 ? Step::error : Step::ok;
    }

    Step run(Values& out)
    {
        const std::int64_t top = rules_.top;
        kernel_.assign(static_cast<std::size_t>(longest_) + 1, Real(0));
        short_.assign(static_cast<std::size_t>(short_rises), Wide(0));
        terms_ = 0;
        for (Row& row : rows_)
            row.blocks = 0;
        if (start() != Step::ok || context_.check_signals() < 0)
            return Step::error;
        grow_kernel(0);
        if (interrupted_)
            return Step::error;
        for (std::size_t li = 0; li < rows_.size(); ++li)
            if (settled(li)) {
                std::vector<Real>().swap(rows_[li].mass);
                std::vector<Wide>().swap(rows_[li].exact);
                rows_[li].cells = 0;
            }
        fft_.reserve(std::max(size_, 2 * chunk_));
        ring_values_.assign(ring_, Real(0));
        heavy_kernel_.assign(static_cast<std::size_t>(short_rises), Wide(0));
        heavy_.assign(chunk_, Real(0));
        heavy_length_ = 0;
        renewal_.assign(chunk_, Real(0));
        correction_.assign(chunk_, Real(0));
        renewal_spectrum_.assign(2 * chunk_, Real(0));
        const std::size_t buffer = std::max(size_, 2 * chunk_);
        work_buffer_.assign(buffer, Real(0));
        spare_.assign(buffer, Real(0));
        sums_.assign(chunk_, Real(0));

        // The highs where a reset's landing ends for its level, solved one by one at the end.
        std::int64_t corrected = top;
        for (const Row& row : rows_)
            if (!row.corrections.empty())
                corrected = std::min(corrected, row.corrections.front());

        std::int64_t h = 0;  // the high that the state stands at
        double unchecked = 0.0;
        for (std::int64_t a = 0; a < top;) {
            std::int64_t b = std::min(grow_kernel(a), top);
            if (interrupted_)
                return Step::error;
            if (a < corrected)
                b = std::min(b, corrected);
            else
                b = a + 1;
            live_rows(h, b - h);
            while (h < a)
                step_up(++h);
            const Wide rest_now = rest();
            if (!(rest_now >= std::numeric_limits<double>::min()))
                return Step::bail;
            const Wide c = Wide(1) / rest_now;
            const std::int64_t length = b - a;
            if (a >= corrected || static_cast<double>(length) * static_cast<double>(terms_) <= direct_terms) {
                for (std::int64_t t = a; t < b; ++t) {
                    Wide sum = t == 0 ? c : Wide(0);
                    sum += short_sum(t, 0, c);
                    Real rest_sum = 0;
                    for (std::int64_t u = short_rises; u <= terms_ && u <= t; ++u)
                        rest_sum += kernel_[static_cast<std::size_t>(u)] * visit(t - u);
                    sum += c * Wide(rest_sum);
                    if (t >= corrected)
                        sum -= c * corrected_share(t);
                    visit(t) = static_cast<Real>(sum);
                    if (t > h)
                        step_up(++h);
                    gather(t, visit(t));
                }
                if ((unchecked += static_cast<double>(length) * static_cast<double>(terms_ + 8)) > 1 << 20) {
                    unchecked = 0.0;
                    if (context_.check_signals() < 0)
                        return Step::error;
                }
                a = b;
                continue;
            }
            const std::size_t chunk = chunk_of(length);
            Step s = renewal(c, chunk);
            if (s != Step::ok)
                return s;
            pieces_.clear();
            const bool cache = keeps_ && caches(length, chunk, terms_);
            for (std::int64_t from = a; from < b; from += static_cast<std::int64_t>(chunk)) {
                const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(chunk, b - from));
                if ((s = middle(from, count, from, c, sums_.data(), cache, chunk)) != Step::ok)
                    return s;
                if (from == 0)
                    sums_[0] += static_cast<Real>(c);
                times_series(renewal_.data(), renewal_spectrum_.data(), sums_.data(), count, 2 * chunk,
                             work_buffer_.data(), sums_.data());
                for (std::size_t i = 0; i < count; ++i) {
                    const std::int64_t t = from + static_cast<std::int64_t>(i);
                    visit(t) = sums_[i];
                    if (t > h)
                        step_up(++h);
                    gather(t, visit(t));
                    if ((i & 0x3fff) == 0x3fff && context_.check_signals() < 0)
                        return Step::error;
                }
                if (context_.check_signals() < 0)
                    return Step::error;
            }
            a = b;
        }
        flush();
        // The landings past the top end there; the entries' chances are no longer read but for
        // blocks still to come, and the long rises' transforms are kept in their place.
        for (Row& row : rows_)
            if (row.corrections.empty() && row.blocks == row.most_blocks) {
                std::vector<Real>().swap(row.mass);
                std::vector<Wide>().swap(row.exact);
                row.cells = 0;
            }
        AccurateSum<Real> past[N];
        for (std::int64_t a = top; a < top + longest_;) {
            const std::int64_t b = std::min(grow_kernel(a), top + longest_);
            if (interrupted_)
                return Step::error;
            pieces_.clear();
            const std::size_t chunk = chunk_of(b - a);
            const bool cache = caches(b - a, chunk, terms_);
            for (std::int64_t from = a; from < b; from += static_cast<std::int64_t>(chunk)) {
                const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(chunk, b - from));
                Step s = middle(from, count, top, Wide(1), sums_.data(), cache, chunk);
                if (s != Step::ok)
                    return s;
                for (std::size_t i = 0; i < count; ++i) {
                    if (sums_[i] == 0)
                        continue;
                    const Values e = ended(0, rules_.hit_kind(0), from + static_cast<std::int64_t>(i));
                    for (std::size_t f = 0; f < N; ++f)
                        if (e.v[f] != 0.0)
                            past[f].add(sums_[i] * static_cast<Real>(e.v[f]));
                }
            }
            a = b;
        }
        // Every figure: the ends of the misses, the spins, the landings past the top and those
        // that end before it.
        const Grid& grid = rules_.grid();
        for (std::size_t f = 0; f < N; ++f) {
            AccurateSum<Real> total = past[f];
            total.add(corrected_[f].value());
            for (const Row& row : rows_)
                for (const Piece& pc : row.pieces) {
                    const Real m = pc.visits_mass.value();
                    if (pc.shape.a[f] != 0.0)
                        total.add(static_cast<Real>(pc.shape.a[f]) * m);
                    if (pc.shape.b[f] != 0.0)
                        total.add(static_cast<Real>(pc.shape.b[f])
                                  * (static_cast<Real>(grid.cents(pc.k1)) * m
                                     + static_cast<Real>(grid.unit) * pc.visits_offset.value())
                                  / Real(100));
                }
            if (static_cast<int>(f) == Rules::spins)
                total.add(spin_visits_.value());
            out.v[f] = static_cast<double>(total.value());
        }
        if constexpr (Rules::back >= 0)
            out.v[Rules::back] = 0.0;
        return Step::ok;
    }

    // The visits that land on t from the levels whose reset ends there (their kernel's share),
    // which end there instead.
    Wide corrected_share(std::int64_t t) noexcept
    {
        Wide total = 0;
        for (const Row& row : rows_) {
            if (std::find(row.corrections.begin(), row.corrections.end(), t) == row.corrections.end())
                continue;
            const Level& lv = *row.lv;
            Wide share = 0;
            for (std::int64_t i = 0; i < row.cells; ++i) {
                const std::int64_t d = entries::deficit(row, i), J = hits(lv, d);
                if (comes_back(lv, d) || J > row.blocks || entries::chance(row, i) == 0)
                    continue;
                const std::int64_t u = J * lv.gain - d;
                if (u <= t)
                    share += entries::chance(row, i) * powers_[J] * Wide(visit(t - u));
            }
            total += share;
            const Values e = ended(0, row.hit_kind, t);
            for (std::size_t f = 0; f < N; ++f)
                if (e.v[f] != 0.0)
                    corrected_[f].add(static_cast<Real>(share * Wide(e.v[f])));
        }
        return total;
    }

    Rules& rules_;
    const std::vector<Level>& levels_;
    const double p_;
    const Real q_;
    Context& context_;
    std::vector<Row> rows_;
    entries::Powers powers_;  // p**j
    std::int64_t longest_ = 0, terms_ = 0;
    double work_ = 0.0, kept_ = 0.0, uncached_ = 0.0;  // the transforms' work; what keeping saves
    bool keeps_ = true;                                // whether ranges keep their long rises' transforms
    std::size_t size_ = 2, chunk_ = 2, ring_ = 1;
    RealFft<Real> fft_;
    std::vector<Real> ring_values_, kernel_, renewal_, correction_, renewal_spectrum_, work_buffer_, spare_, sums_;
    std::vector<Wide> short_, heavy_kernel_;  // the short rises' chances; c times them, of heavy_
    std::vector<Real> heavy_;                 // the short rises' renewal series
    std::size_t heavy_length_ = 0;
    std::vector<std::vector<Real>> pieces_;
    std::vector<std::size_t> live_;  // the rows that the highs being gathered touch
    std::uint64_t ticks_ = 0;        // the kernel's entries added, for the signal checks
    bool interrupted_ = false;       // a signal handler raised while the kernel grew
    AccurateSum<Real> spin_visits_, corrected_[N];
    Real spin_block_ = 0;
    AccurateSum<Real> spins_;
    AccurateSum<Wide> resets_, backs_;
};

}  // namespace odds::lattice
