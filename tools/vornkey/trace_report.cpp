// SPDX-License-Identifier: Apache-2.0
// `trace FILE` sums up a request trace; `trace-status` tells whether the
// library beside vornkey would trace, where to, and why it could not.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "commands.h"
#include "core/trace_line.h"
#include "core/trace_switch.h"
#include "platform/platform.h"
#include "platform/trace_output.h"

namespace vornkey {

namespace {

namespace trace = vorn::trace;
using trace::ParsedLine;

constexpr int kSlowestShown = 5;

// Refusals have no counter of their own: PrintDrivers adds up the map, so a refused handshake must
// be entered there to be counted.
struct DriverCounts {
  int loaded = 0;
  int loadFailed = 0;
  int accepted = 0;
  int served = 0;
  int failed = 0;
  int noExport = 0;
  std::map<std::string, int> refusals;     // why -> count
  std::map<std::string, int> loadReasons;  // the loader's words -> count
};

// Each "done" line adds one to requests and one to results, so the result counts add up to
// requests.
struct ExportCounts {
  int requests = 0;
  int fromCache = 0;
  std::map<std::string, int> results;
};

struct Step {
  double milliseconds = 0;
  std::string what;
};

// Built up by RunTrace and Count over the whole file, then printed. The maps are ordered, so names
// come out sorted whatever the order of the trace lines.
struct Summary {
  int lines = 0;
  int notUnderstood = 0;
  long long dropped = 0;
  std::map<std::string, ExportCounts> exports;
  std::map<std::string, DriverCounts> drivers;
  std::map<std::string, int> remembered;  // state -> count
  std::map<std::string, int> saved;
  std::vector<Step> steps;
};

// The event chooses the stage and the result chooses the counter within it. Failed loads and
// refused handshakes also use their reason as a map key, so equal reasons merge into one printed
// line. Other events change nothing here.
void CountDriver(const ParsedLine& line, DriverCounts& driver) {
  const std::string result = line.Field("result");
  if (line.event == "load") {
    if (result == "loaded") {
      ++driver.loaded;
    } else {
      ++driver.loadFailed;
      ++driver.loadReasons[line.Field("reason")];
    }
  } else if (line.event == "handshake") {
    if (result == "accepted") {
      ++driver.accepted;
    } else {
      ++driver.refusals[line.Field("why")];
    }
  } else if (line.event == "operation") {
    // The result is compared as text; whatever is neither "no-export" nor "0" counts as failed, an
    // empty result included.
    if (result == "no-export") {
      ++driver.noExport;
    } else if (result == "0") {
      ++driver.served;
    } else {
      ++driver.failed;
    }
  }
}

// The tests are not exclusive: a "done" line that carries ms adds both a request and a step, and
// if it names a driver it also reaches CountDriver. An empty field is treated as absent.
void Count(const ParsedLine& line, Summary& summary) {
  if (auto dropped = line.Field("dropped-before"); !dropped.empty()) {
    summary.dropped += std::atoll(dropped.c_str());
  }
  if (line.event == "done") {
    ExportCounts& counts = summary.exports[line.Field("export")];
    ++counts.requests;
    ++counts.results[line.Field("result")];
    if (line.Field("from") == "cache") ++counts.fromCache;
  } else if (line.event == "remembered") {
    // The reason becomes part of the key, so one state seen with two reasons gives two separate
    // tallies.
    ++summary.remembered[line.Field("state") +
                         (line.Field("reason").empty()
                              ? ""
                              : " (" + line.Field("reason") + ")")];
  } else if (line.event == "saved") {
    ++summary.saved[line.Field("state")];
  }
  if (!line.Field("driver").empty()) {
    // Indexing creates the entry, so a driver named on any parsed line is listed, with zeros if no
    // load, handshake or operation was counted for it.
    CountDriver(line, summary.drivers[line.Field("driver")]);
  }
  if (std::string ms = line.Field("ms"); !ms.empty()) {
    // A driver name, when present, labels the step in place of the export.
    std::string what = line.event + " " +
                       (line.Field("driver").empty() ? line.Field("export")
                                                     : line.Field("driver"));
    summary.steps.push_back(
        {std::atof(ms.c_str()),
         what + " (pid " + line.Field("pid") + ", " + line.time + ")"});
  }
}

// Counts of 3 for "0" and 1 for "2" become "0: 3, 2: 1"; an empty map gives empty text.
std::string Tally(const std::map<std::string, int>& counts) {
  std::string out;
  for (const auto& [name, count] : counts) {
    out += (out.empty() ? "" : ", ") + name + ": " + std::to_string(count);
  }
  return out;
}

int Sum(const std::map<std::string, int>& counts) {
  int sum = 0;
  for (const auto& [name, count] : counts) sum += count;
  return sum;
}

void PrintDrivers(const Summary& summary) {
  Line("drivers:");
  if (summary.drivers.empty()) Line("  none tried");
  for (const auto& [name, d] : summary.drivers) {
    Line("  " + name + ": loaded " + std::to_string(d.loaded) +
         ", load failed " + std::to_string(d.loadFailed) + ", accepted " +
         std::to_string(d.accepted) + ", refused " +
         std::to_string(Sum(d.refusals)) + ", served " +
         std::to_string(d.served) + ", failed " + std::to_string(d.failed) +
         ", without the export " + std::to_string(d.noExport));
    for (const auto& [reason, count] : d.loadReasons) {
      Line("    load failed " + std::to_string(count) + "x: " + reason);
    }
    for (const auto& [why, count] : d.refusals) {
      Line("    refused " + std::to_string(count) + "x: " + why);
    }
  }
}

// Takes the summary by non-const reference because it sorts the steps in place; the counts stay as
// they are.
void PrintSummary(Summary& summary) {
  Line("lines: " + std::to_string(summary.lines) +
       (summary.notUnderstood
            ? " (" + std::to_string(summary.notUnderstood) + " not understood)"
            : ""));
  if (summary.dropped) {
    Line("dropped (the trace file was busy or not writable): " +
         std::to_string(summary.dropped));
  }
  Line("requests:");
  if (summary.exports.empty()) Line("  none");
  for (const auto& [name, counts] : summary.exports) {
    Line("  " + name + ": " + std::to_string(counts.requests) + " (result " +
         Tally(counts.results) + ")" +
         (counts.fromCache
              ? ", " + std::to_string(counts.fromCache) + " from the cache"
              : ""));
  }
  PrintDrivers(summary);
  if (!summary.remembered.empty()) {
    Line("tempfile.key read: " + Tally(summary.remembered));
  }
  if (!summary.saved.empty()) {
    Line("tempfile.key saved: " + Tally(summary.saved));
  }
  // Longest first; the stable sort keeps steps of equal duration in the order of the trace.
  std::stable_sort(summary.steps.begin(), summary.steps.end(),
                   [](const Step& a, const Step& b) {
                     return a.milliseconds > b.milliseconds;
                   });
  Line("slowest steps:");
  for (std::size_t i = 0;
       i < summary.steps.size() && i < std::size_t{kSlowestShown}; ++i) {
    char ms[32];
    // Ten columns with three decimals keep durations below a million milliseconds aligned: 12.5
    // prints as 12.500 with four spaces before it.
    std::snprintf(ms, sizeof ms, "%10.3f ms  ", summary.steps[i].milliseconds);
    Line(std::string("  ") + ms + summary.steps[i].what);
  }
}

std::string Folder(const std::string& path) {
  std::size_t cut = vorn::platform::LastLocationSeparator(path);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

// The session goes unused, so a trace can be summed up where the library is absent. Lines that
// cannot be parsed are counted but do not change the exit status.
int RunTrace(Session&, const Args& args) {
  // The name must be in the command table, since the result is dereferenced directly.
  const Command& command = *FindCommand("trace");
  if (args.size() != 1) return UsageError(command, "needs FILE");
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    Line("trace: cannot read " + args[0]);
    return kExitFailed;
  }
  Summary summary;
  for (std::string line; std::getline(in, line);) {
    ++summary.lines;
    auto parsed = trace::ParseLine(line);
    if (parsed) {
      Count(*parsed, summary);
    } else {
      ++summary.notUnderstood;
    }
  }
  PrintSummary(summary);
  return kExitOk;
}

int RunTraceStatus(Session& session, const Args& args) {
  if (!args.empty()) {
    return UsageError(*FindCommand("trace-status"), "takes no arguments");
  }
  const std::string folder = Folder(session.LibraryPath());
  const std::string switchFile = folder + trace::kSwitchFileName;
  auto variable = vorn::platform::EnvironmentValue(trace::kSwitchVariable);
  std::optional<std::string> file;
  if (auto bytes = vorn::platform::ReadShared(
          vorn::platform::Location::FromSystem(switchFile),
          trace::kSwitchFileMax))
    file = std::move(*bytes);
  Line(std::string(trace::kSwitchVariable) +
       " here: " + (variable ? "\"" + *variable + "\"" : "not set") +
       " (a service or launcher may see another)");
  Line(switchFile + ": " + (file ? "present" : "absent"));
  const trace::TraceSwitch chosen = trace::ChooseSwitch(variable, file);
  if (!chosen.problem.empty()) Line("trace switch problem: " + chosen.problem);
  switch (chosen.sink) {
    case trace::Sink::kOff:
      Line("trace: off");
      return kExitOk;
    case trace::Sink::kDebugChannel:
      Line(
          "trace: on, to the debug channel (OutputDebugString on Windows, "
          "standard error elsewhere), from the " +
          chosen.source);
      return kExitOk;
    case trace::Sink::kFile:
      break;
  }
  Line("trace: on, to " + chosen.path + " from the " + chosen.source +
       "; renamed to " + chosen.path + ".1 at " +
       std::to_string(chosen.maxBytes) + " bytes");
  Line(chosen.driverTexts
           ? "driver texts: kept (texts=on; they may hold the host's values)"
           : "driver texts: their length only (texts=on keeps them)");
  // Opens and locks as a request would, and writes, renames and makes
  // nothing: the trace is the library's to rotate.
  const vorn::platform::Result<> probe = vorn::platform::ProbeAppend(
      vorn::platform::LocationName(chosen.path), trace::kLockWaitMilliseconds);
  if (probe) {
    Line("trace file: can be written");
    return kExitOk;
  }
  if (probe.Is(vorn::platform::Failure::kBusy)) {
    Line("trace file: held locked by another process; lines are dropped");
    return kExitFailed;
  }
  Line("trace file: cannot be written: " + probe.Why().reason +
       " (requests work as without a trace)");
  return kExitFailed;
}

}  // namespace vornkey
