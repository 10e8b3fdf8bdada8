// `certify DRIVER`: the driver contract point by point, for a driver file
// anywhere, before it ships.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "certify_points.h"
#include "commands.h"
#include "platform/guarded_buffer.h"
#include "text.h"

namespace vornkey {

namespace {

namespace fs = std::filesystem;
namespace platform = vorn::platform;

constexpr int kDefaultCycles = 1000;
// Must fit an int, since Parse casts the accepted number to one.
constexpr long long kCyclesMax = 1000000;

struct Options {
  std::string driver;
  int cycles = kDefaultCycles;
  bool operations = false;
  bool json = false;
};

// What the fault handler reports: the points so far and the phase it hit.
std::vector<Point>* reported = nullptr;
// Starts as load because nothing has been called yet. Afterwards it keeps the last name given to
// EnterPhase until the next one.
const char* phase = "load";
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

// The driver faulted outside any guard page: what was found so far, and
// where it went wrong, then out.
void OnFault(unsigned long code) {
  // Works on a copy of the finished points. The point being checked when the fault came is still
  // local to its check, so it is lost, and the fault point takes its place.
  std::vector<Point> points = reported ? *reported : std::vector<Point>();
  Point fault{"fault"};
  char text[96];
  std::snprintf(text, sizeof text, "faults (code 0x%lx) in %s", code, phase);
  fault.Find(Verdict::kFail,
             std::string(text) + ": no exception or fault may leave a call");
  points.push_back(fault);
  Report(points);
  // _Exit need not flush stdio, so the report is pushed out first. It also skips destructors and
  // exit handlers, which keeps the module from being unloaded after it has faulted.
  std::fflush(stdout);
  std::_Exit(kExitFailed);
}

// Accepts the options in any order around a single DRIVER. An unknown option, a second driver or
// no driver at all gives nullopt, and a repeated --cycles takes the last value.
std::optional<Options> Parse(const Args& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--operations") {
      options.operations = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--cycles") {
      // The ++i consumes the value, so the loop does not see it as an argument of its own. With
      // --cycles at the very end there is no value, and the line is refused.
      auto cycles = i + 1 < args.size() ? ParseInRange(args[++i], 1, kCyclesMax)
                                        : std::nullopt;
      if (!cycles) return std::nullopt;
      options.cycles = static_cast<int>(*cycles);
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

// Keeps the pointer and not a copy, so the name must outlive the call, as a string literal does.
void EnterPhase(const char* name) { phase = name; }

int RunCertify(Session&, const Args& args) {
  const auto options = Parse(args);
  if (!options) {
    return UsageError(*FindCommand("certify"),
                      "needs DRIVER, --cycles takes 1-1000000");
  }
  const Candidate driver = CandidateAt(options->driver);
  driverShown = driver.path;
  jsonOutput = options->json;
  std::vector<Point> points;
  // Set, like the two globals above, before the handler is installed, so that a fault in the first
  // check already finds them.
  reported = &points;
  platform::CatchGuardWrites(&OnFault);
  points.push_back(CheckImage(driver));
  {
    // The block ends the module's life before CheckUnload and CheckTime, which take the candidate
    // and not this loaded module.
    const platform::LoadedModule module(driver.path);
    if (module.IsLoaded()) {
      points.push_back(CheckExports(driver, module));
      points.push_back(CheckChallenge(driver, module));
      points.push_back(CheckText(module));
      // CheckOperations may add to the text point through points.back(), so it has to follow
      // CheckText directly. The reference holds during the call, because push_back can move the
      // elements only once the new point has been made.
      if (options->operations)
        points.push_back(CheckOperations(module, points.back()));
    } else {
      // The skipped points are still listed, as warnings, so the report shows that they were not
      // passed.
      for (const char* name : {"exports", "challenge", "text"}) {
        Point skipped{name};
        skipped.Find(Verdict::kWarn, "not checked: the driver does not load");
        points.push_back(skipped);
      }
    }
  }
  points.push_back(CheckUnload(driver, options->cycles));
  points.push_back(CheckTime(driver));
  // The handler stays installed, but points is about to go out of scope; cleared, the pointer
  // cannot lead a later fault into a dead vector.
  reported = nullptr;
  Report(points);
  // Warnings do not change the exit code.
  return Count(points).failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace vornkey
