// SPDX-License-Identifier: Apache-2.0
// The request trace of the real library, switched on by vorntrace.cfg beside
// a sandbox's copy or by VORN_TRACE in a child's environment, with real
// drivers and several real processes writing one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "case_name.h"
#include "core/proof_string.h"
#include "core/trace_line.h"
#include "test_support.h"
#include "vorn_handshake_settings.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorn::test {
namespace {

using trace::ParsedLine;
using Fields = std::map<std::string, std::string>;

struct Expected {
  std::string event;
  Fields fields;
};

std::vector<ParsedLine> Parsed(const fs::path& file, std::string* torn) {
  std::vector<ParsedLine> parsed;
  for (const std::string& line : Lines(ReadFile(file))) {
    auto one = trace::ParseLine(line);
    if (one) {
      parsed.push_back(*one);
    } else if (torn && torn->empty()) {
      *torn = line;
    }
  }
  return parsed;
}

bool Matches(const ParsedLine& line, const Expected& expected) {
  if (line.event != expected.event) return false;
  return std::all_of(expected.fields.begin(), expected.fields.end(),
                     [&](const auto& field) {
                       return line.Field(field.first) == field.second;
                     });
}

// Every expected line, in this order, among the trace's lines.
testing::AssertionResult HasInOrder(const std::vector<ParsedLine>& lines,
                                    const std::vector<Expected>& expected,
                                    const std::string& shown) {
  auto at = lines.begin();
  for (const Expected& want : expected) {
    at = std::find_if(at, lines.end(), [&](const ParsedLine& line) {
      return Matches(line, want);
    });
    if (at == lines.end()) {
      std::string fields;
      for (const auto& [key, value] : want.fields) {
        fields += " " + key + "=" + value;
      }
      return testing::AssertionFailure()
             << "no line \"" << want.event << fields << "\" in order in:\n"
             << shown;
    }
    ++at;
  }
  return testing::AssertionSuccess();
}

void SwitchOn(const Sandbox& sandbox, const std::string& value) {
  WriteFile(sandbox.Dir() / "vorntrace.cfg", value + "\n");
}

fs::path TracePath(const Sandbox& sandbox) { return sandbox.Dir() / "t.log"; }

// --- Every kind of failure appears with its reason ----------------------

struct FailureCase {
  std::string name;
  std::function<void(Sandbox&)> setUp;
  std::function<int(const Library&)> request;
  std::vector<Expected> expected;
};

int Check(const Library& library) { return library.checkKey(0); }
int Read(const Library& library) {
  unsigned char buffer[16] = {};
  return library.readKey(buffer, 16, 0, 2);
}
int GetId(const Library& library) {
  vorn_id_word id[8] = {};
  return library.getKeyId(id, 0);
}

// The words a save gives when "tempfile.key" has another name: the refusal
// itself, not whatever error an earlier call left behind.
#ifdef _WIN32
constexpr const char* kSecondNameRefused = "it has another name (a hard link)";
#else
constexpr const char* kSecondNameRefused = "error 31: Too many links";
#endif

// A listed name that puts the driver's proof text past the answer buffer
// while its path stays short enough for the loader. The driver then has
// no proof to give; one that answers anyway is refused for the length.
std::string LongName() { return DriverName("key_" + std::string(140, 'n')); }

const FailureCase kFailures[] = {
    {"NoDriverFolder",
     [](Sandbox& s) { s.RemoveDriverFolder(); },
     Check,
     {{"listed", {{"from", "search"}, {"count", "0"}}},
      {"done", {{"export", "ManagerCheckKey"}, {"result", "256"}}}}},
    {"LoadFailsOnAFileThatIsNoModule",
     [](Sandbox& s) {
       WriteFile(s.DriverDir() / DriverName("key_junk"), "not a module");
     },
     Check,
     {{"load", {{"driver", DriverName("key_junk")}, {"result", "failed"}}}}},
    {"LoadFailsWhenTheDriverRefusesToStart",
     [](Sandbox& s) {
       s.AddDriver(DriverName("key_x"), {}, "key_mis_loadfails");
     },
     Check,
     {{"load", {{"driver", DriverName("key_x")}, {"result", "failed"}}}}},
    {"LoadFailsWithoutTheDriversOwnDll",
     [](Sandbox& s) {
       s.AddDriver(DriverName("key_v"), {}, "key_test_vendor");
     },
     Check,
     {{"load", {{"driver", DriverName("key_v")}, {"result", "failed"}}}}},
    {"RefusedWithoutHardDllSupport",
     [](Sandbox& s) {
       s.AddDriver(DriverName("key_x"), {}, "key_test_nosupport");
     },
     Check,
     {{"load", {{"driver", DriverName("key_x")}, {"result", "loaded"}}},
      {"handshake",
       {{"driver", DriverName("key_x")},
        {"result", "refused"},
        {"why", "no HardDllSupport"}}}}},
    {"RefusedForAWrongAnswer",
     [](Sandbox& s) { s.AddDriver(DriverName("key_x"), Answering("wrong")); },
     Check,
     {{"handshake", {{"result", "refused"}, {"why", "answer mismatch"}}}}},
    {"RefusedWithoutAnAnswer",
     [](Sandbox& s) { s.AddDriver(DriverName("key_x"), Answering("size0")); },
     Check,
     {{"handshake", {{"result", "refused"}, {"why", "no answer"}}}}},
    {"RefusedForAPathTooLong",
     [](Sandbox& s) { s.AddDriver(LongName(), Answering("size1")); },
     Check,
     {{"handshake",
       {{"driver", LongName()},
        {"result", "refused"},
        {"why", "path too long"}}},
      {"done", {{"result", "256"}}}}},
    {"DriverFailsWithItsOwnText",
     [](Sandbox& s) {
       s.AddDriver(DriverName("key_x"), Failing(7, "no key in port 2"));
     },
     Check,
     {{"handshake", {{"result", "accepted"}}},
      {"operation", {{"driver", DriverName("key_x")}, {"result", "7"}}},
      {"driver-text", {{"text", "no key in port 2"}}},
      {"done", {{"export", "ManagerCheckKey"}, {"result", "7"}}}}},
    {"DriverWithoutTheExport",
     [](Sandbox& s) {
       s.AddDriver(DriverName("key_x"), {}, "key_test_checkonly");
     },
     Read,
     {{"call", {{"export", "ManagerReadKey"}, {"file", "2"}, {"length", "16"}}},
      {"operation", {{"result", "no-export"}}},
      {"done", {{"export", "ManagerReadKey"}, {"result", "256"}}}}},
    {"RememberedDriverIsGone",
     [](Sandbox& s) {
       WriteFile(s.RememberedPath(), DriverName("key_gone"));
       s.AddDriver(DriverName("key_x"));
     },
     Check,
     {{"remembered", {{"state", "read"}, {"name", DriverName("key_gone")}}},
      {"listed", {{"from", "tempfile.key"}, {"count", "1"}}},
      {"load", {{"driver", DriverName("key_gone")}, {"result", "failed"}}},
      {"listed", {{"from", "search"}, {"count", "2"}}},
      {"operation", {{"driver", DriverName("key_x")}, {"result", "0"}}}}},
    {"RememberedFileIsEmpty",
     [](Sandbox& s) {
       WriteFile(s.RememberedPath(), "");
       s.AddDriver(DriverName("key_x"));
     },
     Check,
     {{"remembered", {{"state", "empty"}}}}},
    {"SavedAfterGetKeyId",
     [](Sandbox& s) { s.AddDriver(DriverName("key_x")); },
     GetId,
     {{"remembered", {{"state", "unread"}}},
      {"saved", {{"driver", DriverName("key_x")}, {"state", "written"}}},
      {"done", {{"export", "ManagerGetKeyID"}, {"result", "0"}}}}},
    {"SaveFailsWhereTempfileIsAFolder",
     [](Sandbox& s) {
       fs::create_directory(s.RememberedPath());
       s.AddDriver(DriverName("key_x"));
     },
     GetId,
     {{"remembered", {{"state", "unread"}}},
      {"saved", {{"driver", DriverName("key_x")}, {"state", "failed"}}}}},
    {"SaveFailsWhereTempfileHasAnotherName",
     [](Sandbox& s) {
       WriteFile(s.Dir() / "victim", "");
       fs::create_hard_link(s.Dir() / "victim", s.RememberedPath());
       s.AddDriver(DriverName("key_x"));
     },
     GetId,
     {{"remembered", {{"state", "empty"}}},
      {"saved",
       {{"driver", DriverName("key_x")},
        {"state", "failed"},
        {"reason", kSecondNameRefused}}}}},
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class TraceFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(TraceFailure, AppearsWithItsReason) {
  Sandbox sandbox;
  SwitchOn(sandbox, TracePath(sandbox).string() + ";texts=on");
  GetParam().setUp(sandbox);
  {
    Library library(sandbox.LibraryPath());
    GetParam().request(library);
  }
  std::string torn;
  auto lines = Parsed(TracePath(sandbox), &torn);
  EXPECT_EQ(torn, "");
  EXPECT_TRUE(
      HasInOrder(lines, GetParam().expected, ReadFile(TracePath(sandbox))));
  for (const ParsedLine& line : lines) {
    if (line.event == "load" && line.Field("result") == "failed") {
      EXPECT_NE(line.Field("reason"), "") << "the loader's words are missing";
    }
    if (line.event == "saved" && line.Field("state") == "failed") {
      EXPECT_NE(line.Field("reason"), "") << "the system's words are missing";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TraceFailure, testing::ValuesIn(kFailures),
                         CaseName());

TEST(Trace, ACacheHitIsOneLineAfterTheMissThatStoredIt) {
  Sandbox sandbox;
  SwitchOn(sandbox, TracePath(sandbox).string());
  sandbox.AddDriver(DriverName("key_x"));
  Library library(sandbox.LibraryPath());
  ASSERT_EQ(Read(library), 0);
  ASSERT_EQ(Read(library), 0);
  auto lines = Parsed(TracePath(sandbox), nullptr);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(Matches(lines.back(), {"done",
                                     {{"export", "ManagerReadKey"},
                                      {"file", "2"},
                                      {"length", "16"},
                                      {"from", "cache"}}}))
      << ReadFile(TracePath(sandbox));
  EXPECT_EQ(lines[lines.size() - 2].event, "done");
  EXPECT_EQ(lines[lines.size() - 2].Field("from"), "");
}

TEST(Trace, EveryStepCarriesItsTime) {
  Sandbox sandbox;
  SwitchOn(sandbox, TracePath(sandbox).string());
  sandbox.AddDriver(DriverName("key_x"));
  {
    Library library(sandbox.LibraryPath());
    ASSERT_EQ(Check(library), 0);
  }
  for (const ParsedLine& line : Parsed(TracePath(sandbox), nullptr)) {
    const bool timed = line.event == "load" || line.event == "handshake" ||
                       line.event == "operation" || line.event == "listed" ||
                       line.event == "done";
    if (timed) {
      EXPECT_NE(line.Field("ms"), "") << line.event;
    }
    EXPECT_NE(line.Field("pid"), "");
    EXPECT_NE(line.Field("tid"), "");
  }
}

// --- No secret in the trace ---------------------------------------------

std::string LowerAscii(std::string text) {
  for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return text;
}

std::string ProofFor(int number, const std::string& path) {
  DesKeySchedule schedule;
  return MakeProofString(
      schedule, VORN_PROOF_KEY_TEXT,
      LowerAscii(std::to_string(number) + path + VORN_PROOF_SUFFIX));
}

// The ways a value could be written into a line.
std::vector<std::string> Spellings(unsigned long value) {
  char hex[16], upper[16];
  std::snprintf(hex, sizeof hex, "%lx", value);
  std::snprintf(upper, sizeof upper, "%lX", value);
  return {std::to_string(value), std::to_string(static_cast<long>(value)), hex,
          upper};
}

TEST(Trace, HoldsNoSecret) {
  const std::string fileBytes = "Qz7fileSECRETbytes";
  const unsigned long idWord = 0x5ec1e7a1;
  const unsigned long passed[] = {0x6d1a2b3c, 0x6d1a2b3d, 0x6d1a2b3e,
                                  0x6d1a2b3f, 0x6d1a2b40};
  const std::string payload = "Wp9writePAYLOAD";
  Sandbox sandbox;
  SwitchOn(sandbox, TracePath(sandbox).string());
  DriverBehaviour behaviour = Reading(fileBytes);
  behaviour.idWords = "5ec1e7a1";
  sandbox.AddDriver(DriverName("key_x"), behaviour);
  // Remembered, so the first request meets its wrong answer first.
  sandbox.AddDriver(DriverName("key_wrong"), Answering("wrong"));
  WriteFile(sandbox.RememberedPath(), DriverName("key_wrong"));
  const std::string wrongAnswer = "0123456789abcdef";  // the test driver's
  std::vector<std::string> secrets = {fileBytes.substr(0, 8), payload,
                                      wrongAnswer};
  std::string supportAnswer, driverPath;
  {
    Library library(sandbox.LibraryPath());
    vorn_id_word id[8] = {};
    ASSERT_EQ(library.getKeyId(id, static_cast<vorn_value>(passed[0])), 0);
    ASSERT_EQ(id[0], idWord);
    ASSERT_EQ(library.checkKey(static_cast<vorn_value>(passed[1])), 0);
    unsigned char buffer[64] = {};
    ASSERT_EQ(
        library.readKey(buffer, 64, static_cast<vorn_value>(passed[2]), 1), 0);
    ASSERT_EQ(
        library.readKey(buffer, 64, static_cast<vorn_value>(passed[2]), 1), 0);
    std::string bytes = payload;
    ASSERT_EQ(library.writeKey(static_cast<vorn_value>(passed[3]),
                               static_cast<vorn_value>(passed[4]),
                               reinterpret_cast<vorn_value>(bytes.data()),
                               static_cast<vorn_value>(bytes.size())),
              0);
    char answer[512] = {};
    int size = sizeof answer;
    library.support(4321, answer, &size);
    supportAnswer = answer;
    driverPath = ModuleFileName(library.Handle());
    // Drivers put the host's values in their texts, as the soft key does.
    sandbox.AddDriver(
        DriverName("key_x"),
        Failing(7, "WriteHardKey fileId " + std::to_string(passed[3]) +
                       " offset " + payload + " is out of range"));
    ASSERT_EQ(library.writeKey(static_cast<vorn_value>(passed[3]),
                               static_cast<vorn_value>(passed[4]),
                               reinterpret_cast<vorn_value>(bytes.data()),
                               static_cast<vorn_value>(bytes.size())),
              7);
    ASSERT_NE(library.ErrorText().find(payload), std::string::npos)
        << "the host itself gets the driver's text";
  }
  const std::size_t cut = driverPath.find_last_of("\\/");
  const std::string folder = driverPath.substr(0, cut + 1);
  const std::string separator = driverPath.substr(cut, 1);
  secrets.push_back(supportAnswer);
  // The proof the driver answers with, for either spelling of its folder.
  for (const std::string& step : {std::string(), "." + separator}) {
    secrets.push_back(
        ProofFor(VORN_CHALLENGE_NUMBER,
                 folder + step + "vorndll" + separator + DriverName("key_x")));
  }
  for (unsigned long value : passed) {
    for (const std::string& spelling : Spellings(value)) {
      secrets.push_back(spelling);
    }
  }
  for (const std::string& spelling : Spellings(idWord)) {
    secrets.push_back(spelling);
  }
  const std::string trace = ReadFile(TracePath(sandbox));
  ASSERT_GT(Lines(trace).size(), 20u);
  EXPECT_NE(trace.find("export=ManagerWriteKey"), std::string::npos);
  EXPECT_NE(trace.find("why=\"answer mismatch\""), std::string::npos);
  EXPECT_NE(trace.find("driver-text"), std::string::npos);
  for (const std::string& secret : secrets) {
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(trace.find(secret), std::string::npos)
        << "a secret of " << secret.size() << " bytes is in the trace";
  }
}

// --- A trace that cannot be written changes nothing ----------------------

struct Outcome {
  std::vector<int> results;
  std::string errorText;
  std::vector<std::string> driverLog;
  bool operator==(const Outcome&) const = default;
};

// The same requests in a fresh sandbox; `traceValue` empty means untraced.
Outcome RunRequests(const std::function<std::string(const Sandbox&)>& value) {
  Sandbox sandbox;
  std::string traceValue = value(sandbox);
  if (!traceValue.empty()) SwitchOn(sandbox, traceValue);
  sandbox.AddDriver(DriverName("key_a"), Failing(7, "port closed"));
  sandbox.AddDriver(DriverName("key_b"), Answering("wrong"));
  sandbox.AddDriver(DriverName("key_c"));
  WriteFile(sandbox.DriverDir() / DriverName("key_d"), "not a module");
  Outcome outcome;
  Library library(sandbox.LibraryPath());
  vorn_id_word id[8] = {};
  outcome.results.push_back(library.getKeyId(id, 0));
  outcome.results.push_back(library.checkKey(0));
  outcome.results.push_back(Read(library));
  outcome.results.push_back(Read(library));
  outcome.errorText = library.ErrorText();
  outcome.driverLog = sandbox.Log();
  for (std::string& line : outcome.driverLog) {
    line = line.substr(0, line.find(' ', line.find(' ') + 1));
  }
  return outcome;
}

struct UnwritableCase {
  std::string name;
  std::function<std::string(const Sandbox&)> value;
};

const UnwritableCase kUnwritable[] = {
    {"FolderMissing",
     [](const Sandbox& s) { return (s.Dir() / "no" / "t.log").string(); }},
    {"PathIsAFolder",
     [](const Sandbox& s) {
       fs::create_directory(s.Dir() / "t.log");
       return (s.Dir() / "t.log").string();
     }},
    {"BadOptionStillTraces",
     [](const Sandbox& s) { return TracePath(s).string() + ";max=lots"; }},
};

void PrintTo(const UnwritableCase& row, std::ostream* out) { *out << row.name; }

class TraceUnwritable : public testing::TestWithParam<UnwritableCase> {};

TEST_P(TraceUnwritable, ChangesNoResult) {
  const Outcome untraced =
      RunRequests([](const Sandbox&) { return std::string(); });
  ASSERT_EQ(untraced.results.size(), 4u);
  const Outcome traced = RunRequests(GetParam().value);
  EXPECT_EQ(traced.results, untraced.results);
  EXPECT_EQ(traced.errorText, untraced.errorText);
  EXPECT_EQ(traced.driverLog, untraced.driverLog);
}

INSTANTIATE_TEST_SUITE_P(Paths, TraceUnwritable, testing::ValuesIn(kUnwritable),
                         CaseName());

// --- A trace path another user got to first ------------------------------

#ifndef _WIN32
// What the library says on standard error while the object lives.
class CapturedStandardError {
 public:
  explicit CapturedStandardError(const fs::path& file)
      : file_(file), saved_(dup(STDERR_FILENO)) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~CapturedStandardError() { Restore(); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;
  std::string Text() {
    Restore();
    return ReadFile(file_);
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_;
};
#endif

struct PlantedTraceCase {
  std::string name;
  // The attacker's step; the trace value the victim's switch then holds.
  std::function<std::string(const Sandbox&, const fs::path& victim)> plant;
  std::string said;  // how the one message names what is wrong
};

void PrintTo(const PlantedTraceCase& row, std::ostream* out) {
  *out << row.name;
}

const PlantedTraceCase kPlantedTraces[] = {
    // Linked by its owner, or by anyone where fs.protected_hardlinks is 0.
    {"HardLinkAtThePath",
     [](const Sandbox& s, const fs::path& victim) {
       fs::create_hard_link(victim, TracePath(s));
       return TracePath(s).string();
     },
     "has another name (a hard link)"},
#ifdef _WIN32
    {"NulDevice", [](const Sandbox&, const fs::path&) { return "NUL"; }, ""},
    {"NulDeviceByItsFullName",
     [](const Sandbox&, const fs::path&) { return "\\\\.\\NUL"; }, ""},
    {"SerialPort", [](const Sandbox&, const fs::path&) { return "COM1"; }, ""},
#else
    {"LinkAtThePath",
     [](const Sandbox& s, const fs::path& victim) {
       fs::create_symlink(victim, TracePath(s));
       return TracePath(s).string();
     },
     "is a symbolic link"},
    {"LinkAtTheRotatedName",
     [](const Sandbox& s, const fs::path& victim) {
       WriteFile(TracePath(s), std::string(4096, 'x'));
       fs::create_symlink(victim, TracePath(s).string() + ".1");
       return TracePath(s).string() + ";max=1K";
     },
     "is a symbolic link"},
    {"Fifo",
     [](const Sandbox& s, const fs::path&) {
       mkfifo(TracePath(s).c_str(), 0600);
       return TracePath(s).string();
     },
     "is not a regular file"},
    {"NullDevice",
     [](const Sandbox&, const fs::path&) { return std::string("/dev/null"); },
     "is not a regular file"},
#endif
};

class PlantedTrace : public testing::TestWithParam<PlantedTraceCase> {};

TEST_P(PlantedTrace, IsRefusedOnceAndTheRequestsGoOnUntraced) {
  const Outcome untraced =
      RunRequests([](const Sandbox&) { return std::string(); });
  Sandbox elsewhere;
  const fs::path victim = elsewhere.Dir() / "victim.txt";
  const std::string victimBytes = "the victim's own file\n";
  WriteFile(victim, victimBytes);
#ifndef _WIN32
  CapturedStandardError said(elsewhere.Dir() / "stderr.txt");
#endif
  const Outcome traced = RunRequests(
      [&](const Sandbox& s) { return GetParam().plant(s, victim); });
  EXPECT_EQ(traced.results, untraced.results);
  EXPECT_EQ(traced.errorText, untraced.errorText);
  EXPECT_EQ(ReadFile(victim), victimBytes)
      << "lines went into another user's file";
#ifndef _WIN32
  const std::vector<std::string> lines = Lines(said.Text());
  ASSERT_EQ(lines.size(), 1u) << "one message, at load";
  EXPECT_EQ(lines[0].rfind("VornManage trace: off: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(GetParam().said), std::string::npos) << lines[0];
#endif
}

INSTANTIATE_TEST_SUITE_P(Steps, PlantedTrace, testing::ValuesIn(kPlantedTraces),
                         CaseName());

// The host's values reach a driver's text; the text reaches the trace only
// when the switch asks for it.
TEST(Trace, KeepsADriversTextOnlyWhenAskedFor) {
  const std::string planted = "fileId 1830894396 Wp9writePAYLOAD";
  for (const std::string option : {"", ";texts=off", ";texts=on"}) {
    SCOPED_TRACE("switch option \"" + option + "\"");
    Sandbox sandbox;
    SwitchOn(sandbox, TracePath(sandbox).string() + option);
    sandbox.AddDriver(DriverName("key_x"), Failing(7, planted));
    {
      Library library(sandbox.LibraryPath());
      ASSERT_EQ(Check(library), 7);
    }
    auto lines = Parsed(TracePath(sandbox), nullptr);
    const auto text = std::find_if(lines.begin(), lines.end(), [](auto& l) {
      return l.event == "driver-text";
    });
    ASSERT_NE(text, lines.end()) << ReadFile(TracePath(sandbox));
    const bool kept = option == ";texts=on";
    EXPECT_EQ(ReadFile(TracePath(sandbox)).find(planted) != std::string::npos,
              kept);
    EXPECT_EQ(text->Field("length"),
              kept ? "" : std::to_string(planted.size()));
  }
}

// --- The switch ----------------------------------------------------------

// Child: "trace-check <library>": one ManagerCheckKey.
int CheckPart(const std::vector<std::string>& args) {
  Library library(args.at(0));
  return library.checkKey(0) == 0 ? 0 : 1;
}
const ChildPartRegistration kCheckPart("trace-check", &CheckPart);

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

// The variable reaches a host whose environment can be set; it wins over
// the file beside the library.
TEST(TraceSwitch, TheEnvironmentVariableWinsOverTheFile) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_x"));
  const fs::path fromFile = sandbox.Dir() / "file.log";
  SwitchOn(sandbox, fromFile.string());
  SetVariable("VORN_TRACE", TracePath(sandbox).string());
  const int exitCode =
      RunChild({"trace-check", sandbox.LibraryPath().string()});
  SetVariable("VORN_TRACE", "");
  ASSERT_EQ(exitCode, 0);
  EXPECT_TRUE(HasInOrder(Parsed(TracePath(sandbox), nullptr),
                         {{"done", {{"export", "ManagerCheckKey"}}}},
                         ReadFile(TracePath(sandbox))));
  EXPECT_FALSE(fs::exists(fromFile));
}

TEST(TraceSwitch, ReadOnceAtLoad) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_x"));
  Library library(sandbox.LibraryPath());
  SwitchOn(sandbox, TracePath(sandbox).string());
  ASSERT_EQ(Check(library), 0);
  EXPECT_FALSE(fs::exists(TracePath(sandbox)));
}

TEST(TraceSwitch, RenamedAtTheSizeLimit) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_x"));
  SwitchOn(sandbox, TracePath(sandbox).string() + ";max=2K");
  Library library(sandbox.LibraryPath());
  const fs::path older = TracePath(sandbox).string() + ".1";
  for (int i = 0; i < 40 && !fs::exists(older); ++i)
    ASSERT_EQ(Check(library), 0);
  ASSERT_TRUE(fs::exists(older));
  ASSERT_EQ(Check(library), 0);
  for (const fs::path& file : {TracePath(sandbox), older}) {
    EXPECT_LE(fs::file_size(file), 2048u) << file;
    std::string torn;
    EXPECT_FALSE(Parsed(file, &torn).empty()) << file;
    EXPECT_EQ(torn, "") << file;
  }
}

// --- A stuck lock ---------------------------------------------------------

// Holds the trace file's lock the way another tracing process would.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& file) {
#ifdef _WIN32
    handle_ =
        CreateFileA(file.string().c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    held_ = handle_ != INVALID_HANDLE_VALUE &&
            LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
#else
    fd_ = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
#endif
  }
  ~HeldLock() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    if (fd_ >= 0) close(fd_);
#endif
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Held() const { return held_; }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

TEST(TraceLock, AStuckLockDropsTheLinesAndTheNextLineCountsThem) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_x"), Failing(7, "port closed"));
  SwitchOn(sandbox, TracePath(sandbox).string());
  Library library(sandbox.LibraryPath());
  {
    HeldLock lock(TracePath(sandbox));
    ASSERT_TRUE(lock.Held());
    EXPECT_EQ(Check(library), 7);
    EXPECT_EQ(library.ErrorText(), "port closed\r\n");
  }
  EXPECT_EQ(Check(library), 7);
  std::string torn;
  auto lines = Parsed(TracePath(sandbox), &torn);
  EXPECT_EQ(torn, "");
  // The lines of the first request (8) and of the error text's size query
  // and copy (2 each) are gone; the second request's are all there, the
  // first of them telling how many were lost.
  ASSERT_FALSE(lines.empty()) << ReadFile(TracePath(sandbox));
  EXPECT_EQ(lines.front().event, "call");
  EXPECT_EQ(lines.front().Field("dropped-before"), "12");
  EXPECT_EQ(lines.size(), 8u) << ReadFile(TracePath(sandbox));
}

// --- Several processes and threads, one file ------------------------------

constexpr int kChildren = 4;
constexpr int kRequests = 40;
const char* const kRequestEvents[] = {
    "call", "remembered", "listed", "load", "handshake", "operation", "done"};

// Child: "trace-stress <library>": checks in this thread, cache hits in
// another, both traced.
int StressPart(const std::vector<std::string>& args) {
  Library library(args.at(0));
  int failures = 0;
  std::thread hits([&] {
    for (int i = 0; i < kRequests; ++i) failures += Read(library) != 0;
  });
  for (int i = 0; i < kRequests; ++i) failures += Check(library) != 0;
  hits.join();
  return failures;
}
const ChildPartRegistration kStressPart("trace-stress", &StressPart);

struct StressCase {
  std::string name;
  bool renamed;  // the file reaches its size limit once while they write
};

void PrintTo(const StressCase& row, std::ostream* out) { *out << row.name; }

class TraceStress : public testing::TestWithParam<StressCase> {};

TEST_P(TraceStress, EveryLineWholeAndNoneLost) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_x"));
  const fs::path path = TracePath(sandbox);
  const fs::path older = path.string() + ".1";
  SwitchOn(sandbox, path.string());
  Library library(sandbox.LibraryPath());
  // Remembered and cached first, so each child's requests take one path.
  ASSERT_EQ(GetId(library), 0);
  ASSERT_EQ(Read(library), 0);
  const auto base = fs::file_size(path);
  ASSERT_EQ(Check(library), 0);
  ASSERT_EQ(Read(library), 0);
  const auto round = fs::file_size(path) - base;
  const std::size_t before = Parsed(path, nullptr).size();
  if (GetParam().renamed) {
    // Past half of what the children write, so the limit is met only once.
    const auto expected = std::uintmax_t{kChildren} * kRequests * round;
    SwitchOn(sandbox,
             path.string() + ";max=" + std::to_string(expected * 7 / 10));
  }
  std::vector<RunningChild> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(
        StartChild({"trace-stress", sandbox.LibraryPath().string()}));
  }
  for (RunningChild& child : children) ASSERT_EQ(child.Wait(), 0);

  std::string torn;
  auto lines = Parsed(GetParam().renamed ? older : path, &torn);
  if (GetParam().renamed) {
    auto newer = Parsed(path, &torn);
    lines.insert(lines.end(), newer.begin(), newer.end());
  } else {
    EXPECT_FALSE(fs::exists(older));
  }
  EXPECT_EQ(torn, "") << "a torn line";
  const std::size_t perRequest = std::size(kRequestEvents);
  ASSERT_GE(lines.size(), before);
  EXPECT_EQ(lines.size() - before,
            std::size_t{kChildren} * kRequests * (perRequest + 1));
  // Each thread's own lines come in the order its requests made them.
  std::map<std::string, std::vector<std::string>> byThread;
  for (std::size_t i = before; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].Field("dropped-before"), "");
    byThread[lines[i].Field("pid") + "/" + lines[i].Field("tid")].push_back(
        lines[i].event + (lines[i].Field("from") == "cache" ? "-hit" : ""));
  }
  ASSERT_EQ(byThread.size(), std::size_t{2 * kChildren});
  for (const auto& [thread, events] : byThread) {
    if (events.front() == "done-hit") {
      EXPECT_EQ(events, std::vector<std::string>(kRequests, "done-hit"));
      continue;
    }
    ASSERT_EQ(events.size(), kRequests * perRequest) << thread;
    for (std::size_t i = 0; i < events.size(); ++i) {
      ASSERT_EQ(events[i], kRequestEvents[i % perRequest])
          << thread << " line " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TraceStress,
                         testing::Values(StressCase{"OneFile", false},
                                         StressCase{"RenamedOnce", true}),
                         CaseName());

}  // namespace
}  // namespace vorn::test
