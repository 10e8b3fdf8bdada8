// SPDX-License-Identifier: Apache-2.0
// Runs every benchmark once and prints the figures. Exits non-zero only
// when the work measured did not succeed; a missed target is a figure.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "benches.h"

namespace {

using namespace vorn::bench;

// Commas are put around both the list and the name so that only whole names match: "des" is found
// in "cache,des" but would not be in "cache,desk". Spaces are not trimmed.
bool Wanted(const RunSettings& settings, const std::string& group) {
  return settings.only.empty() ||
         ("," + settings.only + ",").find("," + group + ",") !=
             std::string::npos;
}

// An item that is not a number becomes 0, and an empty text gives an empty list.
std::vector<int> Counts(const char* text) {
  std::vector<int> counts;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    counts.push_back(std::atoi(item.c_str()));
  }
  return counts;
}

// A run cheap enough to check that everything starts and prints.
void MakeSmoke(RunSettings& settings) {
  // One sample of at least 0.2 ms without warm-up; the requests get three pairs of single
  // iterations.
  settings.options = {1, 2e5, 0};
  settings.requestOptions = {3, 0, 0};
  settings.driverCounts = {1, 10};
  settings.fewRequests = 10;
  settings.manyRequests = 20;
}

bool Parse(int argc, char** argv, RunSettings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const char* value = equals == std::string::npos ? "" : argv[i] + equals + 1;
    if (name == "--smoke") {
      MakeSmoke(settings);
    } else if (name == "--repetitions") {
      settings.options.repetitions = std::max(1, std::atoi(value));
    } else if (name == "--pairs") {
      settings.requestOptions.repetitions = std::max(1, std::atoi(value));
    } else if (name == "--min-sample-ms") {
      settings.options.minSampleNs = std::atof(value) * 1e6;
    } else if (name == "--drivers") {
      settings.driverCounts = Counts(value);
    } else if (name == "--only") {
      settings.only = value;
    } else if (name == "--requests") {
      settings.manyRequests = std::max(settings.fewRequests, std::atoi(value));
    } else {
      std::cerr
          << "usage: vorn_bench [--smoke] [--repetitions=N] [--pairs=N] "
             "[--min-sample-ms=X] [--drivers=1,10,100] [--requests=N]\n  "
             "                "
             "[--only=cache,request,des,memory,driver,support,trace,token]\n";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  RunSettings settings;
  if (!Parse(argc, argv, settings)) return 2;
  std::cout << "repetitions " << settings.options.repetitions
            << ", sample at least " << Duration(settings.options.minSampleNs)
            << "; request pairs " << settings.requestOptions.repetitions
            << "\n";
  Report report;
  try {
    if (Wanted(settings, "cache")) RunCacheBench(settings, report);
    if (Wanted(settings, "request")) RunRequestBench(settings, report);
#ifdef VORN_BENCH_OPENSSL
    if (Wanted(settings, "des")) RunDesBench(settings, report);
#endif
    if (Wanted(settings, "memory")) RunMemoryBench(settings, report);
    if (Wanted(settings, "driver")) RunDriverBench(settings, report);
    if (Wanted(settings, "support")) RunSupportBench(settings, report);
    if (Wanted(settings, "trace")) RunTraceBench(settings, report);
#ifdef VORN_BENCH_TOKENS
    if (Wanted(settings, "token")) RunTokenBench(settings, report);
#endif
  } catch (const std::exception& failure) {
    std::cerr << "benchmark failed: " << failure.what() << "\n";
    return 1;
  }
  report.Print(std::cout);
  return 0;
}
