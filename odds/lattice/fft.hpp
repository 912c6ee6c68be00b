// Products of real sequences by fast Fourier transforms, for the lattice's convolution solver
// (odds/lattice/convolution.hpp).
//
// A real sequence of length 2n is transformed as the complex sequence of length n whose real
// parts are its first half and whose imaginary parts are its second half, term j weighted by
// exp(i pi j / (2n)): the transform of the product of two such sequences modulo x**(2n) + 1 is
// then the termwise product of their transforms (the "right-angle" convolution). A product of
// sequences whose lengths add up to at most 2n + 1 is their whole product; a longer one wraps
// around, with its sign turned, onto its first terms, which a caller that needs only later terms
// (a middle product) leaves aside. The complex transform is radix 4 (with one radix-2 stage for
// odd powers of 2), forward by decimation in frequency from natural to bit-reversed order and
// back by decimation in time, so that a product needs no reordering; blocks of at most `small`
// terms are transformed in cache with contiguous twiddles of their own, the larger stages take
// theirs from a table of an eighth of the circle. Every twiddle is a cosine and a sine computed
// once for its own index (no recurrence), so that a product's rounding errors stay within a few
// units in the last place of its largest terms, times log n.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace odds::lattice {

template <class Real>
class RealFft {
public:
    // Blocks of up to this many complex terms are transformed in a core's cache.
    static constexpr std::size_t small = 16384;

    // Transforms of real sizes up to `most` (a power of 2): the tables, built once. Throws
    // std::bad_alloc.
    void reserve(std::size_t most)
    {
        const std::size_t n = std::max(most / 2, small);
        if (n <= n_)
            return;
        n_ = n;
        log_ = static_cast<unsigned>(std::countr_zero(n_));
        // cos and sin of pi k / (2n) for k up to n/2: the first eighth of the circle at a
        // resolution of 4n, which holds every twiddle and weight of a transform up to n.
        cos_.resize(n_ / 2 + 1);
        sin_.resize(n_ / 2 + 1);
        const Real unit = std::numbers::pi_v<Real> / static_cast<Real>(2 * n_);
        for (std::size_t k = 0; k <= n_ / 2; ++k) {
            cos_[k] = std::cos(unit * static_cast<Real>(k));
            sin_[k] = std::sin(unit * static_cast<Real>(k));
        }
        // Per block size m up to `small`, with w = exp(-2 pi i / m): at 3m, w**j, w**2j and w**3j
        // for j < m/4 (radix 4); at m, w**j for j < m/2 (radix 2); real parts, then imaginary.
        radix4_.assign(9 * small / 2, Real(0));
        radix2_.assign(2 * small, Real(0));
        for (std::size_t m = 2; m <= small; m *= 2) {
            const std::size_t q = m / 4, h = m / 2, step = 4 * n_ / m;
            Real* t4 = &radix4_[3 * m];
            for (std::size_t j = 0; j < q; ++j) {
                twiddle(j * step, t4[j], t4[q + j]);
                twiddle(2 * j * step, t4[2 * q + j], t4[3 * q + j]);
                twiddle(3 * j * step, t4[4 * q + j], t4[5 * q + j]);
            }
            Real* t2 = &radix2_[m];
            for (std::size_t j = 0; j < h; ++j)
                twiddle(j * step, t2[j], t2[h + j]);
        }
    }

    // The bytes of the tables for transforms up to `most`.
    static double table_bytes(std::size_t most) noexcept
    {
        const std::size_t n = std::max(most / 2, small);
        return static_cast<double>(n + 2 + 13 * small / 2) * sizeof(Real);
    }

    // x holds a real sequence of `size` terms (a power of 2, at least 2, up to the reserved one);
    // forward leaves its transform in its place, inverse takes a transform back to its sequence.
    void forward(Real* x, std::size_t size) const noexcept
    {
        const std::size_t n = size / 2;
        weigh(x, x + n, n, Real(1));
        dif(x, x + n, n);
    }
    void inverse(Real* x, std::size_t size) const noexcept
    {
        const std::size_t n = size / 2;
        dit(x, x + n, n);
        weigh(x, x + n, n, Real(-1));
        const Real scale = Real(1) / static_cast<Real>(n);
        for (std::size_t j = 0; j < size; ++j)
            x[j] *= scale;
    }
    // a = a * b termwise, for two transforms of one size.
    static void multiply(Real* a, const Real* b, std::size_t size) noexcept
    {
        const std::size_t n = size / 2;
        Real* __restrict ar = a;
        Real* __restrict ai = a + n;
        const Real* __restrict br = b;
        const Real* __restrict bi = b + n;
        for (std::size_t j = 0; j < n; ++j) {
            const Real r = ar[j] * br[j] - ai[j] * bi[j];
            const Real i = ar[j] * bi[j] + ai[j] * br[j];
            ar[j] = r;
            ai[j] = i;
        }
    }

private:
    // exp(i pi k / (2 n_)) for k in [0, 4 n_), from the eighth of the circle.
    void unit_root(std::size_t k, Real& re, Real& im) const noexcept
    {
        const std::size_t quadrant = k >> log_, r = k & (n_ - 1);
        const bool low = r <= n_ / 2;
        const Real c = low ? cos_[r] : sin_[n_ - r], s = low ? sin_[r] : cos_[n_ - r];
        switch (quadrant) {
        case 0: re = c, im = s; break;
        case 1: re = -s, im = c; break;
        case 2: re = -c, im = -s; break;
        default: re = s, im = -c; break;
        }
    }
    // exp(-2 pi i j / m), at k = j * 4 n_ / m.
    void twiddle(std::size_t k, Real& re, Real& im) const noexcept
    {
        unit_root(k, re, im);
        im = -im;
    }

    // Term j times exp(sign i pi j / (2n)).
    void weigh(Real* __restrict re, Real* __restrict im, std::size_t n, Real sign) const noexcept
    {
        const std::size_t stride = n_ / n, half = n / 2;
        for (std::size_t j = 0; j < n; ++j) {
            // Past an eighth of the circle the table is read backwards, cos and sin swapped.
            const bool low = j <= half;
            const std::size_t k = (low ? j : n - j) * stride;
            const Real c = low ? cos_[k] : sin_[k], s = sign * (low ? sin_[k] : cos_[k]);
            const Real r = re[j] * c - im[j] * s, i = re[j] * s + im[j] * c;
            re[j] = r;
            im[j] = i;
        }
    }

    // One stage's butterflies for j < len, at the quarters (radix 4) or halves (radix 2) of a
    // block, with twiddles w (real parts, then imaginary, `at` apart).
    static void dif4(Real* re, Real* im, std::size_t q, std::size_t len, const Real* __restrict w,
                     std::size_t at) noexcept
    {
        Real* __restrict r0 = re;
        Real* __restrict r1 = re + q;
        Real* __restrict r2 = re + 2 * q;
        Real* __restrict r3 = re + 3 * q;
        Real* __restrict i0 = im;
        Real* __restrict i1 = im + q;
        Real* __restrict i2 = im + 2 * q;
        Real* __restrict i3 = im + 3 * q;
        const Real* __restrict w1r = w;
        const Real* __restrict w1i = w + at;
        const Real* __restrict w2r = w + 2 * at;
        const Real* __restrict w2i = w + 3 * at;
        const Real* __restrict w3r = w + 4 * at;
        const Real* __restrict w3i = w + 5 * at;
        for (std::size_t j = 0; j < len; ++j) {
            const Real t0r = r0[j] + r2[j], t0i = i0[j] + i2[j], t1r = r0[j] - r2[j], t1i = i0[j] - i2[j];
            const Real t2r = r1[j] + r3[j], t2i = i1[j] + i3[j];
            const Real t3r = i1[j] - i3[j], t3i = r3[j] - r1[j];  // (b - d) times -i
            r0[j] = t0r + t2r;
            i0[j] = t0i + t2i;
            const Real y2r = t0r - t2r, y2i = t0i - t2i;
            r1[j] = y2r * w2r[j] - y2i * w2i[j];
            i1[j] = y2r * w2i[j] + y2i * w2r[j];
            const Real y1r = t1r + t3r, y1i = t1i + t3i;
            r2[j] = y1r * w1r[j] - y1i * w1i[j];
            i2[j] = y1r * w1i[j] + y1i * w1r[j];
            const Real y3r = t1r - t3r, y3i = t1i - t3i;
            r3[j] = y3r * w3r[j] - y3i * w3i[j];
            i3[j] = y3r * w3i[j] + y3i * w3r[j];
        }
    }
    static void dit4(Real* re, Real* im, std::size_t q, std::size_t len, const Real* __restrict w,
                     std::size_t at) noexcept
    {
        Real* __restrict r0 = re;
        Real* __restrict r1 = re + q;
        Real* __restrict r2 = re + 2 * q;
        Real* __restrict r3 = re + 3 * q;
        Real* __restrict i0 = im;
        Real* __restrict i1 = im + q;
        Real* __restrict i2 = im + 2 * q;
        Real* __restrict i3 = im + 3 * q;
        const Real* __restrict w1r = w;
        const Real* __restrict w1i = w + at;
        const Real* __restrict w2r = w + 2 * at;
        const Real* __restrict w2i = w + 3 * at;
        const Real* __restrict w3r = w + 4 * at;
        const Real* __restrict w3i = w + 5 * at;
        for (std::size_t j = 0; j < len; ++j) {
            // The conjugate twiddles undo the forward stage's.
            const Real x1r = r1[j] * w2r[j] + i1[j] * w2i[j], x1i = i1[j] * w2r[j] - r1[j] * w2i[j];
            const Real x2r = r2[j] * w1r[j] + i2[j] * w1i[j], x2i = i2[j] * w1r[j] - r2[j] * w1i[j];
            const Real x3r = r3[j] * w3r[j] + i3[j] * w3i[j], x3i = i3[j] * w3r[j] - r3[j] * w3i[j];
            const Real ar = r0[j] + x1r, ai = i0[j] + x1i, br = r0[j] - x1r, bi = i0[j] - x1i;
            const Real cr = x2r + x3r, ci = x2i + x3i;
            const Real dr = x3i - x2i, di = x2r - x3r;  // (x2 - x3) times i
            r0[j] = ar + cr;
            i0[j] = ai + ci;
            r2[j] = ar - cr;
            i2[j] = ai - ci;
            r1[j] = br + dr;
            i1[j] = bi + di;
            r3[j] = br - dr;
            i3[j] = bi - di;
        }
    }
    static void dif2(Real* re, Real* im, std::size_t h, std::size_t len, const Real* __restrict w,
                     std::size_t at) noexcept
    {
        Real* __restrict r0 = re;
        Real* __restrict r1 = re + h;
        Real* __restrict i0 = im;
        Real* __restrict i1 = im + h;
        const Real* __restrict wr = w;
        const Real* __restrict wi = w + at;
        for (std::size_t j = 0; j < len; ++j) {
            const Real dr = r0[j] - r1[j], di = i0[j] - i1[j];
            r0[j] += r1[j];
            i0[j] += i1[j];
            r1[j] = dr * wr[j] - di * wi[j];
            i1[j] = dr * wi[j] + di * wr[j];
        }
    }
    static void dit2(Real* re, Real* im, std::size_t h, std::size_t len, const Real* __restrict w,
                     std::size_t at) noexcept
    {
        Real* __restrict r0 = re;
        Real* __restrict r1 = re + h;
        Real* __restrict i0 = im;
        Real* __restrict i1 = im + h;
        const Real* __restrict wr = w;
        const Real* __restrict wi = w + at;
        for (std::size_t j = 0; j < len; ++j) {
            const Real br = r1[j] * wr[j] + i1[j] * wi[j], bi = i1[j] * wr[j] - r1[j] * wi[j];
            r1[j] = r0[j] - br;
            i1[j] = i0[j] - bi;
            r0[j] += br;
            i0[j] += bi;
        }
    }
    // The last radix-4 stage, blocks of 4 with no twiddles.
    static void dif4_last(Real* re, Real* im, std::size_t n) noexcept
    {
        for (std::size_t b = 0; b < n; b += 4) {
            Real* r = re + b;
            Real* i = im + b;
            const Real t0r = r[0] + r[2], t0i = i[0] + i[2], t1r = r[0] - r[2], t1i = i[0] - i[2];
            const Real t2r = r[1] + r[3], t2i = i[1] + i[3], t3r = i[1] - i[3], t3i = r[3] - r[1];
            r[0] = t0r + t2r;
            i[0] = t0i + t2i;
            r[1] = t0r - t2r;
            i[1] = t0i - t2i;
            r[2] = t1r + t3r;
            i[2] = t1i + t3i;
            r[3] = t1r - t3r;
            i[3] = t1i - t3i;
        }
    }
    static void dit4_first(Real* re, Real* im, std::size_t n) noexcept
    {
        for (std::size_t b = 0; b < n; b += 4) {
            Real* r = re + b;
            Real* i = im + b;
            const Real ar = r[0] + r[1], ai = i[0] + i[1], br = r[0] - r[1], bi = i[0] - i[1];
            const Real cr = r[2] + r[3], ci = i[2] + i[3], dr = i[3] - i[2], di = r[2] - r[3];
            r[0] = ar + cr;
            i[0] = ai + ci;
            r[2] = ar - cr;
            i[2] = ai - ci;
            r[1] = br + dr;
            i[1] = bi + di;
            r[3] = br - dr;
            i[3] = bi - di;
        }
    }

    static bool odd_power(std::size_t n) noexcept { return std::countr_zero(n) % 2 == 1; }

    // Blocks of up to `small` terms, stage by stage.
    void dif_small(Real* re, Real* im, std::size_t n) const noexcept
    {
        std::size_t top = n;
        if (odd_power(n)) {
            dif2(re, im, n / 2, n / 2, &radix2_[n], n / 2);
            top = n / 2;
        }
        for (std::size_t m = top; m >= 16; m /= 4)
            for (std::size_t b = 0; b < n; b += m)
                dif4(re + b, im + b, m / 4, m / 4, &radix4_[3 * m], m / 4);
        if (top >= 4)
            dif4_last(re, im, n);
    }
    void dit_small(Real* re, Real* im, std::size_t n) const noexcept
    {
        const std::size_t top = odd_power(n) ? n / 2 : n;
        if (top >= 4)
            dit4_first(re, im, n);
        for (std::size_t m = 16; m <= top; m *= 4)
            for (std::size_t b = 0; b < n; b += m)
                dit4(re + b, im + b, m / 4, m / 4, &radix4_[3 * m], m / 4);
        if (odd_power(n))
            dit2(re, im, n / 2, n / 2, &radix2_[n], n / 2);
    }

    // A stage of a block larger than `small` takes its twiddles from the table a few at a time,
    // then its quarters (or halves) are transformed on their own, in cache once small enough.
    static constexpr std::size_t run = 256;
    void dif(Real* re, Real* im, std::size_t n) const noexcept
    {
        if (n <= small) {
            if (n >= 2)
                dif_small(re, im, n);
            return;
        }
        Real w[6 * run];
        const std::size_t step = 4 * n_ / n;
        if (odd_power(n)) {
            const std::size_t h = n / 2;
            for (std::size_t j0 = 0; j0 < h; j0 += run) {
                const std::size_t len = std::min(run, h - j0);
                for (std::size_t j = 0; j < len; ++j)
                    twiddle((j0 + j) * step, w[j], w[run + j]);
                dif2(re + j0, im + j0, h, len, w, run);
            }
            dif(re, im, h);
            dif(re + h, im + h, h);
            return;
        }
        const std::size_t q = n / 4;
        for (std::size_t j0 = 0; j0 < q; j0 += run) {
            const std::size_t len = std::min(run, q - j0);
            for (std::size_t j = 0; j < len; ++j) {
                twiddle((j0 + j) * step, w[j], w[run + j]);
                twiddle(2 * (j0 + j) * step, w[2 * run + j], w[3 * run + j]);
                twiddle(3 * (j0 + j) * step, w[4 * run + j], w[5 * run + j]);
            }
            dif4(re + j0, im + j0, q, len, w, run);
        }
        for (std::size_t b = 0; b < 4; ++b)
            dif(re + b * q, im + b * q, q);
    }
    void dit(Real* re, Real* im, std::size_t n) const noexcept
    {
        if (n <= small) {
            if (n >= 2)
                dit_small(re, im, n);
            return;
        }
        Real w[6 * run];
        const std::size_t step = 4 * n_ / n;
        if (odd_power(n)) {
            const std::size_t h = n / 2;
            dit(re, im, h);
            dit(re + h, im + h, h);
            for (std::size_t j0 = 0; j0 < h; j0 += run) {
                const std::size_t len = std::min(run, h - j0);
                for (std::size_t j = 0; j < len; ++j)
                    twiddle((j0 + j) * step, w[j], w[run + j]);
                dit2(re + j0, im + j0, h, len, w, run);
            }
            return;
        }
        const std::size_t q = n / 4;
        for (std::size_t b = 0; b < 4; ++b)
            dit(re + b * q, im + b * q, q);
        for (std::size_t j0 = 0; j0 < q; j0 += run) {
            const std::size_t len = std::min(run, q - j0);
            for (std::size_t j = 0; j < len; ++j) {
                twiddle((j0 + j) * step, w[j], w[run + j]);
                twiddle(2 * (j0 + j) * step, w[2 * run + j], w[3 * run + j]);
                twiddle(3 * (j0 + j) * step, w[4 * run + j], w[5 * run + j]);
            }
            dit4(re + j0, im + j0, q, len, w, run);
        }
    }

    std::size_t n_ = 0;
    unsigned log_ = 0;
    std::vector<Real> cos_, sin_, radix4_, radix2_;
};

}  // namespace odds::lattice
