// The Wilson score interval.
#pragma once

namespace odds {

struct Interval {
    double low, high;
};

// The standard normal quantile of p, for 0 < p < 1.
double normal_quantile(double p) noexcept;

// The interval for `successes` of `trials` (0 <= successes <= trials, trials > 0) at
// `confidence` (0 < confidence < 1).
Interval wilson(double successes, double trials, double confidence) noexcept;

}  // namespace odds
