// What a cell's samples say: its figure, whether rounds repeat it, and whether the machine
// held it at two levels.
#pragma once

#include <optional>
#include <vector>

#include "map_run.h"

// A cell's figure is the median of its samples: a statistic that the number of samples does not
// move (the lowest of n samples falls as n grows), that a disturbance of fewer than half the
// samples cannot shift far, and that a long walk, which averages over every moment, agrees with.
// It is confirmed when samples of CONFIRM_SAMPLES rounds lie within CONFIRM_TOLERANCE of it:
// the runs of one visit share one moment of the machine and confirm nothing.
inline constexpr int CONFIRM_SAMPLES = 3;
inline constexpr double CONFIRM_TOLERANCE = 0.03;
// A sample more than SLOW_FACTOR times the figure counts as slow: the machine was disturbed
// while it was taken.
inline constexpr double SLOW_FACTOR = 1.2;

// Two states: the sorted samples split into a faster and a slower group, each with at least
// TWO_STATE_SHARE of the samples and samples of CONFIRM_SAMPLES rounds, the slower group's
// median TWO_STATE_RATIO times the faster's or more, and no sample between them within
// TWO_STATE_GAP of each other. The cell's figure is then the faster group's median: what the
// hardware gives when the neighbours leave the shared cache to it; the slower is said beside it.
// A drift of the machine's level moves samples smoothly: no such gap. A share of a quarter
// leaves out the slow spells of a disturbed machine, over which the median stands, and keeps
// the two groups of a shared cache (docs/performance.md, the figures behind the constants).
inline constexpr double TWO_STATE_SHARE = 0.25;
inline constexpr double TWO_STATE_RATIO = 1.5;
inline constexpr double TWO_STATE_GAP = 1.25;

// A cell not in two states whose samples' upper quartile lies UNSTEADY_RATIO times its lower
// quartile or more is unsteady: the machine held it at no one level (a shared cache that keeps a
// varying part of the buffer), and its figure is the middle of a range that the outputs give beside
// it.
inline constexpr double UNSTEADY_RATIO = 1.5;

// The median; none of no samples.
std::optional<double> median_of(std::vector<double> samples);
// The q-quantile (0 to 1, between neighbours linearly); none of no samples.
std::optional<double> quantile_of(std::vector<double> samples, double q);

// The middle half of a cell's samples, in seconds; none without samples.
struct Quartiles {
    std::optional<double> lower_s;
    std::optional<double> upper_s;
};
Quartiles quartiles(const Cell& cell);
bool is_unsteady(const Cell& cell);
// The mean; none of no samples. A load's rate over a curve is the mean of its samples' rates:
// a load thread that a busy CPU holds back for a while still counts what it did.
std::optional<double> mean_of(const std::vector<double>& samples);

// The two states of samples taken in the given rounds; none where there are not two.
std::optional<TwoStates> two_states(const std::vector<double>& samples,
                                    const std::vector<int>& rounds);

// Sets the cell's figure, its fastest sample, its states and whether it is confirmed.
void settle_figure(Cell& cell);

// Time per dependent read, time / (K x steps), in ns; none before the first sample.
std::optional<double> ns_per_read(const Cell& cell);
// The per-chain (loaded) latency: K x the time per read, in ns; none before the first sample.
std::optional<double> loaded_latency_ns(const Cell& cell);

// Samples more than SLOW_FACTOR times the figure.
int slow_samples(const Cell& cell);
