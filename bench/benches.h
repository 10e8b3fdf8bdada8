// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "harness.h"
#include "report.h"

namespace vorn::bench {

struct RunSettings {
  Options options;
  // Requests take milliseconds and are compared one against one: a pair is
  // a request and its floor, timed back to back.
  Options requestOptions{151, 0, 5};
  std::vector<int> driverCounts{1, 10, 100};
  int fewRequests = 10;
  int manyRequests = 10000;
  std::string only;  // groups to run, comma-separated; empty: all
};

void RunCacheBench(const RunSettings& settings, Report& report);
void RunRequestBench(const RunSettings& settings, Report& report);
void RunMemoryBench(const RunSettings& settings, Report& report);
void RunDriverBench(const RunSettings& settings, Report& report);
void RunSupportBench(const RunSettings& settings, Report& report);
void RunTraceBench(const RunSettings& settings, Report& report);
#ifdef VORN_BENCH_OPENSSL
void RunDesBench(const RunSettings& settings, Report& report);
#endif
#ifdef VORN_BENCH_TOKENS
void RunTokenBench(const RunSettings& settings, Report& report);
#endif

}  // namespace vorn::bench
