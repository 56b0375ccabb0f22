// Interleaved rounds and their summary, shared by the benchmarks.
//
// A busy moment of the machine should fall on every contender alike, so each
// round runs every side once, the order rotating from round to round. Every
// round counts, the first too: a cold cache or a pool's start is what a person
// meets at first use. A figure is given as the median of its rounds with their
// min and max, and a ratio is taken per round (ours over the reference's, both
// measured as costs) before its median.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

// The value below which `percent` of the samples lie; 0 for none.
inline double Percentile(std::vector<double> values, int percent)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<size_t>(percent) / 100)];
}

// The median (of the two middle values for an even count) with min and max.
inline Spread SpreadOf(std::vector<double> values)
{
    Spread spread;
    if (values.empty()) {
        return spread;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    spread.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    spread.min = values.front();
    spread.max = values.back();
    return spread;
}

inline double Median(std::vector<double> values)
{
    return SpreadOf(std::move(values)).median;
}

// Per-round cost ratios; both series come from the same rounds.
inline std::vector<double> Ratios(const std::vector<double>& ours, const std::vector<double>& reference)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < reference.size(); ++i) {
        if (reference[i] > 0) {
            ratios.push_back(ours[i] / reference[i]);
        }
    }
    return ratios;
}

// "key=median key_min=min key_max=max", the form every benchmark line uses.
inline std::string Field(const char* key, const Spread& spread, const char* format = "%.3g")
{
    std::string pattern = std::string("%s=") + format + " %s_min=" + format + " %s_max=" + format;
    char text[256];
    std::snprintf(text, sizeof(text), pattern.c_str(), key, spread.median, key, spread.min, key, spread.max);
    return text;
}

inline std::string RatioField(const std::vector<double>& ours, const std::vector<double>& reference)
{
    return Field("ratio", SpreadOf(Ratios(ours, reference)), "%.2f");
}

// Our speed as a fraction of the reference's, per round, for goals written
// that way (the inverse of the cost ratio); `key` names a second reference's.
inline std::string SpeedOfRefField(const std::vector<double>& ours, const std::vector<double>& reference,
                                   const char* key = "speed_of_ref")
{
    return Field(key, SpreadOf(Ratios(reference, ours)), "%.2f");
}

// Runs every side once in each of `rounds` rounds, in rotating order, and
// counts every round; a side returns its cost for the round (seconds, bytes,
// ...) or a negative value when it failed, which ends the run. Returns one
// series per side, empty when a round failed.
inline std::vector<std::vector<double>> Interleave(int rounds, const std::vector<std::function<double()>>& sides)
{
    std::vector<std::vector<double>> series(sides.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t turn = 0; turn < sides.size(); ++turn) {
            const size_t side = (turn + static_cast<size_t>(round)) % sides.size();
            const double cost = sides[side]();
            if (cost < 0) {
                return {};
            }
            series[side].push_back(cost);
        }
    }
    return series;
}

}  // namespace bench
