/* The statistic behind every verdict of the benchmark, bench/run's under
 * Wine and the Windows kit's (run-tests.exe --bench) alike: the median of
 * the per-pair ratios, the program's figure over the floor's in the same
 * pair, with the sign test's 95 % confidence interval for it, which assumes
 * nothing about how the ratios are spread; and the goals, with the verdict
 * on each. docs/performance.md says why it is judged this way. */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

/* varnel.exe's start-up within 1.05 times the floor's, its resident memory
 * within 1.02 times. */
const double startUpGoal = 1.05;
const double memoryGoal = 1.02;

/* The middle value, or the mean of the two middle ones; there must be one. */
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct PairRatios {
    std::size_t pairs;
    double median;
    /* Below six pairs no interval reaches 95 %, and there is none. */
    bool interval;
    double low;
    double high;
    double confidence;  // exactly 1 - 2 P(B <= k - 1)
};

/* Each pair is the program's figure, then the floor's, which must be above
 * zero; there must be at least one pair. With the ratios sorted, the
 * interval is x(k) to x(n + 1 - k), for the largest k with
 * P(B <= k - 1) <= 0.025, where B counts heads in n fair coin tosses. */
inline PairRatios RatiosOfPairs(const std::vector<std::pair<double, double>> &pairs)
{
    std::vector<double> ratios;
    for (const auto &pair : pairs)
        ratios.push_back(pair.first / pair.second);
    std::sort(ratios.begin(), ratios.end());
    std::size_t n = ratios.size();
    PairRatios result = {n, Median(ratios), false, 0, 0, 0};
    /* P(B = j) step by step from P(B = 0) = 2^-n; tail is P(B <= j). */
    double p = std::pow(0.5, static_cast<double>(n));
    double tail = 0;
    double below = 0;
    std::size_t k = 0;
    for (std::size_t j = 0; j < n; ++j) {
        tail += p;
        if (tail > 0.025)
            break;
        k = j + 1;
        below = tail;
        p = p * static_cast<double>(n - j) / static_cast<double>(j + 1);
    }
    if (k > 0)
        result = {n, result.median, true, ratios[k - 1], ratios[n - k], 1 - 2 * below};
    return result;
}

/* A ratio as the tables show it, to three decimals, and so as it is judged:
 * a table never contradicts itself. */
inline double AsShown(double ratio)
{
    char shown[32];
    std::snprintf(shown, sizeof(shown), "%.3f", ratio);
    return std::strtod(shown, nullptr);
}

/* A goal is met when the whole interval lies within it, missed when the
 * whole interval lies beyond it, and not resolved when the interval
 * straddles it or there is none. */
inline const char *Verdict(const PairRatios &ratios, double goal)
{
    if (!ratios.interval)
        return "not resolved";
    if (AsShown(ratios.high) <= goal)
        return "met";
    return AsShown(ratios.low) > goal ? "missed" : "not resolved";
}
