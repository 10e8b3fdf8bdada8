// SPDX-License-Identifier: Apache-2.0
// A small benchmark harness of the usual shape: calibrate, warm up, repeat,
// report median, min and max per iteration. Targets are only ever judged as
// a ratio to a floor measured in the same run, with the samples of the two
// interleaved so that a noisy stretch of the machine hits both alike.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vorn::bench {

// Monotonic nanoseconds; provided with the system steps.
double NowNs();

// Keeps the optimiser from dropping work whose result nobody reads.
template <typename T>
inline void KeepAlive(T const& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

struct Options {
  int repetitions = 15;
  double minSampleNs = 20e6;  // one sample runs the body at least this long
  int warmupSamples = 1;
};

struct Stats {
  double median = 0;
  double min = 0;
  double max = 0;
};

inline Stats Summarise(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  const double median =
      n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return {median, samples.front(), samples.back()};
}

// Nanoseconds per iteration over one sample of `iterations` runs.
template <typename Body>
double Sample(Body& body, long iterations) {
  const double start = NowNs();
  for (long i = 0; i < iterations; ++i) body();
  return (NowNs() - start) / static_cast<double>(iterations);
}

// Grows the batch until one sample lasts minSampleNs.
template <typename Body>
long Calibrate(Body& body, double minSampleNs) {
  long iterations = 1;
  while (true) {
    const double perIteration = Sample(body, iterations);
    if (perIteration * static_cast<double>(iterations) >= minSampleNs) {
      return iterations;
    }
    if (perIteration * static_cast<double>(iterations) * 8 < minSampleNs) {
      iterations *= 8;
    } else {
      iterations *= 2;
    }
  }
}

inline double MedianOf(std::vector<double> values) {
  return Summarise(std::move(values)).median;
}

// Samples of ours and its floor, taken in adjacent pairs.
struct Comparison {
  Stats ours;
  Stats floor;
  std::vector<double> oursSamples;
  std::vector<double> floorSamples;

  // Median over pairs of ours / floor: adjacent samples share the state of
  // the machine, so drift cancels out of each pair.
  double Ratio() const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < oursSamples.size(); ++i) {
      if (floorSamples[i] > 0)
        ratios.push_back(oursSamples[i] / floorSamples[i]);
    }
    return MedianOf(ratios);
  }
  // Median over pairs of ours - floor.
  double Difference() const {
    std::vector<double> differences;
    for (std::size_t i = 0; i < oursSamples.size(); ++i) {
      differences.push_back(oursSamples[i] - floorSamples[i]);
    }
    return MedianOf(differences);
  }
};

// Ours and its floor, sampled in turn, the order swapped every repetition.
template <typename Ours, typename Floor>
Comparison Compare(Ours ours, Floor floor, const Options& options) {
  const long oursBatch = Calibrate(ours, options.minSampleNs);
  const long floorBatch = Calibrate(floor, options.minSampleNs);
  for (int i = 0; i < options.warmupSamples; ++i) {
    Sample(ours, oursBatch);
    Sample(floor, floorBatch);
  }
  Comparison comparison;
  for (int rep = 0; rep < options.repetitions; ++rep) {
    if (rep % 2 == 0) {
      comparison.oursSamples.push_back(Sample(ours, oursBatch));
      comparison.floorSamples.push_back(Sample(floor, floorBatch));
    } else {
      comparison.floorSamples.push_back(Sample(floor, floorBatch));
      comparison.oursSamples.push_back(Sample(ours, oursBatch));
    }
  }
  comparison.ours = Summarise(comparison.oursSamples);
  comparison.floor = Summarise(comparison.floorSamples);
  return comparison;
}

// One body alone, when there is nothing to compare it with.
template <typename Body>
Stats Measure(Body body, const Options& options) {
  const long batch = Calibrate(body, options.minSampleNs);
  for (int i = 0; i < options.warmupSamples; ++i) Sample(body, batch);
  std::vector<double> samples;
  for (int rep = 0; rep < options.repetitions; ++rep) {
    samples.push_back(Sample(body, batch));
  }
  return Summarise(samples);
}

// Times the stages of one body separately: the body calls Lap(stage) at
// the end of each stage, and a stage may be entered more than once.
template <std::size_t kStages>
class StageClock {
 public:
  void Start() { last_ = NowNs(); }
  void Lap(std::size_t stage) {
    const double now = NowNs();
    totals_[stage] += now - last_;
    last_ = now;
  }
  const std::array<double, kStages>& Totals() const { return totals_; }
  void Clear() { totals_.fill(0); }

 private:
  double last_ = 0;
  std::array<double, kStages> totals_{};
};

// Median per stage, nanoseconds per iteration.
template <std::size_t kStages, typename Body>
std::array<Stats, kStages> MeasureStages(Body body, const Options& options) {
  StageClock<kStages> clock;
  auto once = [&] {
    clock.Start();
    body(clock);
  };
  const long batch = Calibrate(once, options.minSampleNs);
  std::array<std::vector<double>, kStages> samples;
  for (int rep = 0; rep < options.warmupSamples + options.repetitions; ++rep) {
    clock.Clear();
    Sample(once, batch);
    if (rep < options.warmupSamples) continue;
    for (std::size_t s = 0; s < kStages; ++s) {
      samples[s].push_back(clock.Totals()[s] / static_cast<double>(batch));
    }
  }
  std::array<Stats, kStages> stats;
  for (std::size_t s = 0; s < kStages; ++s) stats[s] = Summarise(samples[s]);
  return stats;
}

}  // namespace vorn::bench
