// SPDX-License-Identifier: Apache-2.0
// `certify DRIVER`: the driver contract point by point, for a driver file
// anywhere, before it ships.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "certify_points.h"
#include "certify_records.h"
#include "child_run.h"
#include "commands.h"
#include "probes/guarded_buffer.h"
#include "text.h"

namespace vornkey {

namespace {

namespace fs = std::filesystem;
namespace platform = vorn::platform;

constexpr int kDefaultCycles = 1000;
constexpr long long kCyclesMax = 1000000;
constexpr int kDefaultTimeout = 5;
constexpr long long kTimeoutMax = 3600;
constexpr int kOwnWorkSeconds = 60;

struct Options {
  std::string driver;
  int cycles = kDefaultCycles;
  int timeout = kDefaultTimeout;  // seconds a call may take
  bool operations = false;
  bool json = false;
  // In the child: where to report, and which points to run.
  std::string reportTo;
  std::vector<std::string> points;
};

// In the child: where each phase entered and a fault are told.
const ReportChannel* channel = nullptr;
bool jsonOutput = false;

// There is no default case, so a compiler can warn when a new verdict is not handled; whatever
// falls out of the switch reads as fail.
const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kWarn:
      return "warn";
    case Verdict::kFail:
      break;
  }
  return "fail";
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Six characters and the terminator need seven bytes, and c is below 0x20 here, so four hex
      // digits are enough.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Number(double value) {
  char text[32];
  // Six significant digits: 0.1234567 prints as 0.123457, and large values take an exponent, which
  // JSON also allows.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

struct Totals {
  int passed = 0, failed = 0, warned = 0;
};

Totals Count(const std::vector<Point>& points) {
  Totals totals;
  for (const Point& point : points) {
    totals.passed += point.verdict == Verdict::kPass;
    totals.failed += point.verdict == Verdict::kFail;
    totals.warned += point.verdict == Verdict::kWarn;
  }
  return totals;
}

void PrintText(const std::string& driver, const std::vector<Point>& points) {
  Line("certify: " + driver);
  for (const Point& point : points) {
    Line(point.name + ": " + VerdictName(point.verdict) + ": " +
         point.Detail());
    if (point.figures.empty()) continue;
    std::string figures;
    for (const auto& [name, value] : point.figures)
      figures += (figures.empty() ? "" : ", ") + name + " " + Number(value);
    Line("  figures: " + figures);
  }
  const Totals totals = Count(points);
  Line("certify: " + std::to_string(totals.passed) + " passed, " +
       std::to_string(totals.failed) + " failed, " +
       std::to_string(totals.warned) + " warnings");
}

void PrintJson(const std::string& driver, const std::vector<Point>& points) {
  const Totals totals = Count(points);
  std::string out = "{\"driver\":" + JsonText(driver) + ",\"points\":[";
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& point = points[i];
    // The std::string in the middle is needed because two character pointers cannot be added.
    out += (i ? "," : "") + std::string("{\"name\":") + JsonText(point.name) +
           ",\"verdict\":" + JsonText(VerdictName(point.verdict)) +
           ",\"detail\":" + JsonText(point.Detail()) + ",\"figures\":{";
    for (std::size_t f = 0; f < point.figures.size(); ++f) {
      out += (f ? "," : "") + JsonText(point.figures[f].first) + ":" +
             Number(point.figures[f].second);
    }
    out += "}}";
  }
  out += "],\"passed\":" + std::to_string(totals.passed) +
         ",\"failed\":" + std::to_string(totals.failed) +
         ",\"warnings\":" + std::to_string(totals.warned) + "}";
  Line(out);
}

// Kept outside RunCertify, like jsonOutput, because the fault handler receives only a code and
// still has to print a full report.
std::string driverShown;

void Report(const std::vector<Point>& points) {
  if (jsonOutput) {
    PrintJson(driverShown, points);
  } else {
    PrintText(driverShown, points);
  }
}

// The driver faulted outside any guard page: the parent is told, and
// names the point and the call.
void OnFault(unsigned long code) {
  if (channel) {
    channel->Write(FaultRecord(code, !OnCallingThread()));
  }
  std::_Exit(kExitFailed);
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    names.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

std::optional<Options> Parse(const Args& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--operations") {
      options.operations = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--cycles") {
      auto cycles = i + 1 < args.size() ? ParseInRange(args[++i], 1, kCyclesMax)
                                        : std::nullopt;
      if (!cycles) return std::nullopt;
      options.cycles = static_cast<int>(*cycles);
    } else if (arg == "--timeout") {
      auto timeout = i + 1 < args.size()
                         ? ParseInRange(args[++i], 1, kTimeoutMax)
                         : std::nullopt;
      if (!timeout) return std::nullopt;
      options.timeout = static_cast<int>(*timeout);
    } else if ((arg == kReportOption || arg == "--points") &&
               i + 1 < args.size()) {
      const std::string& value = args[++i];
      if (arg == "--points") {
        options.points = Split(value);
      } else {
        options.reportTo = value;
      }
    } else if (options.driver.empty() && arg.rfind("--", 0) != 0) {
      options.driver = arg;
    } else {
      return std::nullopt;
    }
  }
  if (options.driver.empty()) return std::nullopt;
  return options;
}

Candidate CandidateAt(const std::string& given) {
  std::error_code error;
  fs::path path = fs::absolute(given, error);
  if (error) path = given;
  Candidate driver;
  driver.path = path.string();
  driver.name = path.filename().string();
  // The folder keeps its trailing separator, so folder plus a file name is a complete path:
  // /opt/d/key_a.so splits into /opt/d/ and key_a.so. CheckCopy builds its paths this way.
  driver.folder =
      driver.path.substr(0, driver.path.size() - driver.name.size());
  return driver;
}

}  // namespace

void Point::Find(Verdict found, const std::string& sentence) {
  // A verdict can only get worse, which relies on the enum's order of pass, warn, fail. Passing
  // sentences are kept apart so that Detail can drop them.
  if (found > verdict) verdict = found;
  (found == Verdict::kPass ? notes : problems).push_back(sentence);
}

// Problems come first, and a failed point leaves its notes out. The checks can therefore add their
// closing praise without asking whether something failed earlier.
std::string Point::Detail() const {
  std::vector<std::string> parts = problems;
  if (verdict != Verdict::kFail)
    parts.insert(parts.end(), notes.begin(), notes.end());
  std::string detail;
  for (const std::string& part : parts)
    detail += (detail.empty() ? "" : "; ") + part;
  return detail;
}

void EnterPhase(const char* name) {
  if (channel) channel->Write(PhaseRecord(name));
}

namespace {

std::vector<std::string> PointOrder(bool operations) {
  std::vector<std::string> order = {"image", "exports", "challenge", "text"};
  if (operations) order.push_back("operations");
  order.insert(order.end(), {"unload", "time"});
  return order;
}

// In the child: the points asked for, in order, each told to the parent as
// it begins and once it is judged.
void RunPoints(const Candidate& driver, const Options& options) {
  auto wanted = [&](const char* name) {
    return std::find(options.points.begin(), options.points.end(), name) !=
           options.points.end();
  };
  auto begin = [](const char* name) { channel->Write(BeginRecord(name)); };
  auto send = [](const Point& point) { channel->Write(PointRecord(point)); };
  if (wanted("image")) {
    begin("image");
    send(CheckImage(driver));
  }
  std::vector<const char*> onModule;
  for (const char* name : {"exports", "challenge", "text", "operations"}) {
    if (wanted(name)) onModule.push_back(name);
  }
  std::optional<Point> operations;
  if (!onModule.empty()) {
    begin(onModule.front());
    EnterPhase("load");
    const platform::LoadedModule module(driver.path);
    if (!module.IsLoaded()) {
      for (const char* name : onModule) {
        Point skipped{name};
        skipped.Find(Verdict::kWarn, "not checked: the driver does not load");
        send(skipped);
      }
    } else {
      if (wanted("exports")) {
        begin("exports");
        send(CheckExports(driver, module));
      }
      if (wanted("challenge")) {
        begin("challenge");
        send(CheckChallenge(driver, module));
      }
      // The operations add to the text what each failed call left.
      Point text{"text"};
      if (wanted("text")) {
        begin("text");
        text = CheckText(module);
      }
      if (wanted("operations")) {
        begin("operations");
        operations = CheckOperations(module, text);
      }
      if (wanted("text")) send(text);
    }
    EnterPhase("unload");
  }
  // Cycled once this load is gone, or each unload would leave it loaded.
  if (operations) {
    CheckOperationCycles(driver, options.cycles, *operations);
    send(*operations);
  }
  if (wanted("unload")) {
    begin("unload");
    send(CheckUnload(driver, options.cycles));
  }
  if (wanted("time")) {
    begin("time");
    send(CheckTime(driver));
  }
  channel->Write(DoneRecord());
}

int RunChild(const Options& options) {
  const ReportChannel reports(options.reportTo);
  if (!reports.IsOpen()) return kExitUsage;
  channel = &reports;
  MarkCallingThread();
  platform::CatchGuardWrites(&OnFault);
  RunPoints(CandidateAt(options.driver), options);
  return kExitOk;
}

std::string During(const std::string& phase) {
  if (phase.empty()) return "";
  if (phase == "load") return " while it loads";
  if (phase == "unload") return " while it unloads";
  return " in " + phase;
}

// What ended a child before it was done, told against the call it was in.
std::string Death(const Progress& progress, const Ending& ending, bool overran,
                  int timeout) {
  char text[160];
  if (progress.fault && progress.faultElsewhere) {
    std::snprintf(text, sizeof text,
                  "a thread it left running faults (code 0x%lx)",
                  *progress.fault);
    return std::string(text) +
           ", most likely in code unloaded with the module: stop every "
           "thread you start and wait for it before your module is "
           "unloaded";
  }
  if (progress.fault) {
    std::snprintf(text, sizeof text, "faults (code 0x%lx)%s", *progress.fault,
                  During(progress.phase).c_str());
    return std::string(text) + ": no exception or fault may leave a call";
  }
  if (overran) {
    if (progress.phase.empty()) {
      return "not finished within " +
             std::to_string(std::max(timeout, kOwnWorkSeconds)) + " s";
    }
    return progress.phase + " does not return within " +
           std::to_string(timeout) +
           " s (--timeout): a host waits as long in every request it serves";
  }
  return "the process " + ending.how + During(progress.phase) +
         ": no export, constructor or DllMain may end or crash its host";
}

std::vector<std::string> Arguments(const Options& options,
                                   const std::vector<std::string>& points) {
  std::vector<std::string> args = {"certify", options.driver, "--cycles",
                                   std::to_string(options.cycles)};
  if (options.operations) args.push_back("--operations");
  std::string list;
  for (const std::string& name : points)
    list += (list.empty() ? "" : ",") + name;
  args.insert(args.end(), {"--points", list});
  return args;
}

// The points run in child processes, a new one only after one ended early;
// each point's verdict is this process's alone.
std::vector<Point> RunIsolated(const Options& options) {
  const std::vector<std::string> order = PointOrder(options.operations);
  std::map<std::string, Point> judged;
  for (;;) {
    std::vector<std::string> remaining;
    for (const std::string& name : order) {
      if (!judged.count(name)) remaining.push_back(name);
    }
    if (remaining.empty()) break;
    ChildRun child(Arguments(options, remaining));
    if (!child.Started()) {
      for (const std::string& name : remaining) {
        Point point{name};
        point.Find(Verdict::kFail,
                   "not checked: vornkey could not start a process of its "
                   "own to run it in");
        judged.emplace(name, point);
      }
      break;
    }
    Progress progress;
    bool overran = false;
    for (;;) {
      std::string bytes;
      // Outside the driver's calls vornkey's own work sets the pace.
      const int wait = progress.phase.empty()
                           ? std::max(options.timeout, kOwnWorkSeconds)
                           : options.timeout;
      const ChildRun::Read read =
          child.ReadFor(bytes, std::chrono::seconds(wait));
      progress.Feed(bytes);
      if (read == ChildRun::Read::kClosed) break;
      if (read == ChildRun::Read::kQuiet) {
        overran = true;
        child.Kill();
        break;
      }
    }
    const Ending ending = child.Wait();
    for (const Point& point : progress.finished)
      judged.emplace(point.name, point);
    // Once all is told, how it ends (a sanitizer's leak report) is not the
    // driver's verdict.
    if (progress.done && !overran) continue;
    const std::string name =
        progress.point.empty() ? remaining.front() : progress.point;
    judged.emplace(name, Point{name})
        .first->second.Find(Verdict::kFail,
                            Death(progress, ending, overran, options.timeout));
  }
  std::vector<Point> points;
  for (const std::string& name : order) points.push_back(judged.at(name));
  return points;
}

}  // namespace

int RunCertify(Session&, const Args& args) {
  const auto options = Parse(args);
  if (!options) {
    return UsageError(*FindCommand("certify"),
                      "needs DRIVER, --cycles takes 1-1000000, --timeout "
                      "1-3600");
  }
  if (!options->reportTo.empty()) return RunChild(*options);
  driverShown = CandidateAt(options->driver).path;
  jsonOutput = options->json;
  const std::vector<Point> points = RunIsolated(*options);
  Report(points);
  return Count(points).failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace vornkey
