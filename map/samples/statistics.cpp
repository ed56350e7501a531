/*
 * Turns a cell's timed samples into its figure and judges how well they bear it out.
 * settle_figure() pairs each sample with its round, sorts the pairs by time, and works on
 * contiguous ranges of that order: the two groups of a split, then the samples near the figure.
 * The results stay in the cell, where is_unsteady(), ns_per_read() and slow_samples() read them,
 * so it has to run again once samples are added.
 */
#include "samples/statistics.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

using Sample = std::pair<double, int>;  // seconds, round

// How many distinct rounds the samples were taken in.
std::size_t rounds_among(std::vector<Sample>::const_iterator first,
                         std::vector<Sample>::const_iterator last)
{
    // The range is sorted by time, so samples of one round may lie apart and each round is looked
    // up among those already seen: rounds 2, 5, 2 count as two.
    std::vector<int> rounds;
    for (auto sample = first; sample != last; ++sample) {
        if (std::find(rounds.begin(), rounds.end(), sample->second) == rounds.end())
            rounds.push_back(sample->second);
    }
    return rounds.size();
}

// The median of samples sorted by time; none of no samples.
std::optional<double> median_seconds(std::vector<Sample>::const_iterator first,
                                     std::vector<Sample>::const_iterator last)
{
    const auto count = last - first;
    if (count == 0)
        return std::nullopt;
    const auto middle = first + count / 2;
    return count % 2 == 1 ? middle->first : (std::prev(middle)->first + middle->first) / 2;
}

// Samples without a recorded round all get round 0, so together they count as one round and cannot
// confirm a figure by themselves.
std::vector<Sample> sorted_samples(const std::vector<double>& samples,
                                   const std::vector<int>& rounds)
{
    std::vector<Sample> sorted;
    sorted.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        sorted.emplace_back(samples[i], i < rounds.size() ? rounds[i] : 0);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The two states of samples sorted by time; none where there are not two.
std::optional<TwoStates> two_states_of(const std::vector<Sample>& sorted)
{
    // A fraction is kept: of 10 samples the least share is 2.5, so each group needs 3.
    const double least_share = TWO_STATE_SHARE * static_cast<double>(sorted.size());
    std::optional<TwoStates> found;
    double widest_gap = TWO_STATE_GAP;
    // Tries every cut of the sorted samples, with `split` of them on the fast side, and keeps the
    // one with the widest gap that passes all the tests.
    for (std::size_t split = 1; split < sorted.size(); ++split) {
        const auto slow = sorted.begin() + static_cast<std::ptrdiff_t>(split);
        const double gap = slow->first / std::prev(slow)->first;
        if (gap < widest_gap || static_cast<double>(split) < least_share ||
            static_cast<double>(sorted.size() - split) < least_share ||
            rounds_among(sorted.begin(), slow) < CONFIRM_SAMPLES ||
            rounds_among(slow, sorted.end()) < CONFIRM_SAMPLES)
            continue;
        // Both groups hold samples: each has a median.
        const double fast_s = *median_seconds(sorted.begin(), slow);
        const double slow_s = *median_seconds(slow, sorted.end());
        // A gap alone is not enough: groups around 1.0 and 1.3 pass the gap of 1.25, but their
        // medians lie less than 1.5 times apart.
        if (slow_s < fast_s * TWO_STATE_RATIO)
            continue;
        // Raised only once a split has passed everything, so a wide gap before a lone outlier does
        // not hide a narrower valid one.
        widest_gap = gap;
        found = TwoStates{
            fast_s, slow_s,
            static_cast<double>(sorted.size() - split) / static_cast<double>(sorted.size())};
    }
    // A faster group of no time is no state of the machine: samples too short for the clock.
    return found && found->fast_s > 0 ? found : std::nullopt;
}

}  // namespace

std::optional<double> median_of(std::vector<double> samples)
{
    if (samples.empty())
        return std::nullopt;
    // Sorts the by-value copy: the caller's samples keep their order, which pairs them by index
    // with their rounds.
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

std::optional<double> quantile_of(std::vector<double> samples, double q)
{
    if (samples.empty())
        return std::nullopt;
    std::sort(samples.begin(), samples.end());
    // Of 1, 2, 3, 4 the 0.25-quantile has place 0.75, which gives 1 x 0.25 + 2 x 0.75 = 1.75.
    const double place = q * static_cast<double>(samples.size() - 1);
    const auto below = static_cast<std::size_t>(place);
    // At q = 1, or with a single sample, there is no neighbour above to blend with.
    if (below + 1 >= samples.size())
        return samples.back();
    const double above_share = place - static_cast<double>(below);
    return samples[below] * (1 - above_share) + samples[below + 1] * above_share;
}

Quartiles quartiles(const Cell& cell)
{
    return {quantile_of(cell.samples_s, 0.25), quantile_of(cell.samples_s, 0.75)};
}

bool is_unsteady(const Cell& cell)
{
    if (cell.states)
        return false;  // two states, said as such
    const Quartiles middle = quartiles(cell);
    // Without samples both quartiles are empty; an empty optional is not greater than 0, so the
    // dereference is never reached.
    return middle.lower_s > 0 && middle.upper_s >= *middle.lower_s * UNSTEADY_RATIO;
}

std::optional<double> mean_of(const std::vector<double>& samples)
{
    if (samples.empty())
        return std::nullopt;
    double sum = 0;
    for (double sample : samples)
        sum += sample;
    return sum / static_cast<double>(samples.size());
}

std::optional<TwoStates> two_states(const std::vector<double>& samples,
                                    const std::vector<int>& rounds)
{
    return two_states_of(sorted_samples(samples, rounds));
}

void settle_figure(Cell& cell)
{
    const std::vector<Sample> sorted = sorted_samples(cell.samples_s, cell.sample_rounds);
    // The states come first because they decide which median becomes the figure, and the tolerance
    // band below is built on that figure.
    cell.states = two_states_of(sorted);
    cell.fastest_s = sorted.empty() ? 0 : sorted.front().first;
    cell.time_s = cell.states ? cell.states->fast_s
                              : median_seconds(sorted.begin(), sorted.end()).value_or(0);
    const auto near_figure = [&cell](const Sample& sample) {
        return sample.first >= cell.time_s * (1 - CONFIRM_TOLERANCE) &&
               sample.first <= cell.time_s * (1 + CONFIRM_TOLERANCE);
    };
    // An even count can put the median between two distant samples, as 1.5 between 1.0 and 2.0;
    // the range is then empty and the cell unconfirmed.
    const auto first = std::find_if(sorted.begin(), sorted.end(), near_figure);
    const auto last = std::find_if_not(first, sorted.end(), near_figure);
    cell.confirmed = rounds_among(first, last) >= CONFIRM_SAMPLES;
}

std::optional<double> ns_per_read(const Cell& cell)
{
    if (cell.time_s <= 0 || cell.steps == 0)
        return std::nullopt;
    // With K = 4, 1000 steps and 0.0004 s, 4000 reads take 100 ns each, and loaded_latency_ns()
    // gives 400 ns.
    return cell.time_s / (static_cast<double>(cell.k) * cell.steps) * 1e9;
}

std::optional<double> loaded_latency_ns(const Cell& cell)
{
    const std::optional<double> per_read = ns_per_read(cell);
    if (!per_read)
        return std::nullopt;
    return *per_read * cell.k;
}

int slow_samples(const Cell& cell)
{
    return static_cast<int>(
        std::count_if(cell.samples_s.begin(), cell.samples_s.end(),
                      [&cell](double s) { return s > cell.time_s * SLOW_FACTOR; }));
}
