// The figures that every solver computes for a run's states, in one layout that the walk and
// the lattice share: the indicator of each outcome, the final balance times that indicator (so
// that the expected balance given an outcome is the ratio of the two), the chance of coming
// back to the state of the last reset (for a run that can), and the spins.
//
// Every figure mixes linearly over a state's two successors; a spin adds 1 to `spins`. A final
// state holds its outcome's indicator and its balance in that outcome's balance figure, nothing
// else. Where only the chance of the first outcome is wanted, a run keeps that indicator and,
// where it can come back, the chance of ending at all and of coming back.
#pragma once

#include <cstddef>

namespace odds {

inline constexpr int no_figure = -1;

template <std::size_t Outcomes, bool Returns, bool Every>
struct Figures {
    static constexpr std::size_t outcomes = Outcomes;
    static constexpr bool every = Every;
    static constexpr bool returns = Returns;
    // The first outcome's indicator (the chance asked for) is figure 0 in both layouts.
    static constexpr int first = 0;
    // Every figure: indicators 0 .. outcomes - 1, balances outcomes .. 2 outcomes - 1, then back
    // and spins. A chance alone: the first indicator, then ended and back where the run returns.
    static constexpr int ended = !Every && Returns ? 1 : no_figure;
    static constexpr int back = !Returns ? no_figure : Every ? static_cast<int>(2 * Outcomes) : 2;
    static constexpr int spins = Every ? static_cast<int>(2 * Outcomes) + (Returns ? 1 : 0) : no_figure;
    static constexpr std::size_t width = Every ? 2 * Outcomes + (Returns ? 1 : 0) + 1 : Returns ? 3 : 1;

    static constexpr int indicator(std::size_t outcome) noexcept
    {
        return Every || outcome == 0 ? static_cast<int>(outcome) : no_figure;
    }
    static constexpr int balance(std::size_t outcome) noexcept
    {
        return Every ? static_cast<int>(Outcomes + outcome) : no_figure;
    }

    // The figures but the spins, which come last: what the walk mixes as its sums.
    static constexpr std::size_t sums = spins >= 0 ? width - 1 : width;

    // The figures of a final state of `outcome` at `final_balance`.
    static void end(std::size_t outcome, double final_balance, double* out) noexcept
    {
        end_sums(outcome, final_balance, out);
        if constexpr (spins >= 0)
            out[spins] = 0.0;
    }

    // The same but the spins.
    static void end_sums(std::size_t outcome, double final_balance, double* out) noexcept
    {
        for (std::size_t i = 0; i < sums; ++i) {
            double x = 0.0;
            if (Every ? i == outcome : i == 0 && outcome == 0)
                x = 1.0;
            else if (Every && i == Outcomes + outcome)
                x = final_balance;
            else if (static_cast<int>(i) == ended)
                x = 1.0;
            out[i] = x;
        }
    }

    // The same as a + b * balance, figure by figure: a final state's figures are affine in its
    // balance for a given outcome.
    static void shape(std::size_t outcome, double* a, double* b) noexcept
    {
        end(outcome, 0.0, a);
        for (std::size_t i = 0; i < width; ++i)
            b[i] = 0.0;
        if constexpr (Every)
            b[Outcomes + outcome] = 1.0;
    }

    // The chance of ending (in any outcome) before coming back, where the run returns.
    static double rest(const double* v) noexcept
    {
        if constexpr (Every) {
            double sum = 0.0;
            for (std::size_t i = 0; i < Outcomes; ++i)
                sum += v[i];
            return sum;
        } else {
            return Returns ? v[ended] : 0.0;
        }
    }
};

// The simulated run's outcomes: the goal reached, or missed.
enum SimulatedEnding : std::size_t { goal_reached, goal_missed };
template <bool Every>
using SimulatedFigures = Figures<2, false, Every>;

// The live run's outcomes, in the order of bv::LiveEnd.
enum LiveEnding : std::size_t { live_won, live_lost, live_table_limit, live_tied };
template <bool Every>
using LiveFigures = Figures<4, true, Every>;

// A chance as a result gives it: a sum of chances that make 1 may round a unit above it (or a
// difference below 0), which no probability is.
inline double as_probability(double chance) noexcept { return chance > 1.0 ? 1.0 : chance < 0.0 ? 0.0 : chance; }

// A result: every figure of the run's first state and the states solved.
template <class F>
struct Solved {
    double v[F::width];
    std::size_t states;
};

}  // namespace odds
