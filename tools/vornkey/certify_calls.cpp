// SPDX-License-Identifier: Apache-2.0
// `certify`: the points that call the driver once it is loaded: its answer
// to the challenge, its error text, and with --operations the operations a
// host's requests reach.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "admission/challenge_step.h"
#include "answer_form.h"
#include "certify_points.h"
#include "core/contract.h"
#include "module_symbols.h"
#include "probes/guarded_buffer.h"
#include "vorn_driver.h"

namespace vornkey {

namespace {

namespace fs = std::filesystem;
namespace platform = vorn::platform;
using platform::GuardedBuffer;

constexpr int kRepeats = 10;
constexpr int kIdWords = 64;
// Each operation is called with more than one value: a driver may
// handle only the one it was tried with.
constexpr vorn_driver_value kValues[] = {0, 1};
constexpr double kSlowMs = 100;

struct Answer {
  bool challenged = false;    // false: no HardDllSupport
  std::string text;           // up to the first zero byte
  int size = 0;               // what the driver left in answerSize
  std::size_t pastEnd = 0;    // bytes written past the 300
  std::size_t afterText = 0;  // bytes written after the terminator
  vorn::AnswerVerdict verdict = vorn::AnswerVerdict::kNoAnswer;
};

// One challenge as the library makes it: 300 zero bytes, the size 300.
Answer Challenge(const platform::LoadedModule& module,
                 const std::string& listedName) {
  Answer answer;
  GuardedBuffer buffer(vorn::kAnswerBufferSize, 0);
  auto& bytes =
      *reinterpret_cast<char(*)[vorn::kAnswerBufferSize]>(buffer.Chars());
  vorn::ExpectedProofMemo memo;
  EnterPhase(vorn::kChallengeExport);
  const vorn::ChallengeOutcome outcome =
      vorn::ChallengeDriver(module, listedName, bytes, memo);
  answer.challenged = outcome.challenged;
  if (!outcome.challenged) return answer;
  answer.size = outcome.answerSize;
  answer.verdict = outcome.verdict;
  answer.pastEnd = buffer.BytesPastEnd();
  answer.text.assign(bytes, strnlen(bytes, vorn::kAnswerBufferSize));
  for (std::size_t i = answer.text.size() + 1; i < vorn::kAnswerBufferSize; ++i)
    answer.afterText += bytes[i] != 0;
  return answer;
}

// Tells three causes apart, from the plainest on: a size that means no answer, a string that looks
// like a proof but belongs to another path or other settings, and anything else. Each sentence
// tells the driver's author what to change.
void JudgeWrong(const Answer& answer, Point& point) {
  if (answer.verdict == vorn::AnswerVerdict::kNoAnswer) {
    point.Find(Verdict::kFail,
               "leaves answerSize at " + std::to_string(answer.size) +
                   ", which the library takes for no answer: set it to the "
                   "bytes written, terminator included, as "
                   "VornAnswerChallenge does");
  } else if (InProofForm(answer.text.c_str())) {
    point.Find(Verdict::kFail,
               "answers in the right form but not for its own path and this "
               "library's settings: rebuild it with this library's "
               "vorn_handshake_settings.h and answer with VornAnswerChallenge");
  } else {
    point.Find(Verdict::kFail,
               "does not answer with a proof: let HardDllSupport return "
               "VornAnswerChallenge(challenge, answer, answerSize)");
  }
}

void JudgeBuffer(const Answer& answer, Point& point) {
  if (answer.pastEnd > 0) {
    point.Find(Verdict::kFail, "writes " + std::to_string(answer.pastEnd) +
                                   " bytes past the 300-byte answer buffer");
  }
  if (answer.afterText > 0) {
    point.Find(Verdict::kFail,
               "writes " + std::to_string(answer.afterText) +
                   " bytes after the answer's terminator: the answer is the "
                   "proof and its zero byte, the rest stays as given");
  }
  // The size is compared only when the answer is right, since JudgeWrong deals with the others.
  // For a 32-character answer 33 is expected: with 300 left in place the point is warned, and 301
  // fails it because it claims more than the buffer holds.
  const int length = static_cast<int>(answer.text.size()) + 1;
  if (answer.verdict == vorn::AnswerVerdict::kRight && answer.size != length) {
    point.Find(answer.size > static_cast<int>(vorn::kAnswerBufferSize)
                   ? Verdict::kFail
                   : Verdict::kWarn,
               "sets answerSize to " + std::to_string(answer.size) +
                   " where the answer and its terminator take " +
                   std::to_string(length) +
                   ": the library relies on it as the length written");
  }
}

// The module beside the driver that a wrong answer was made for: the kit
// linked into a helper library instead of into the driver.
std::string KitHolder(const Candidate& driver, const Answer& answer) {
  if (!InProofForm(answer.text.c_str())) return {};
  char bytes[vorn::kAnswerBufferSize] = {};
  answer.text.copy(bytes, sizeof bytes - 1);
  for (const std::string& name : ReadModuleSymbols(driver.path).imports) {
    const std::string path = driver.folder + name;
    if (!platform::IsRegularFile(path)) continue;
    const platform::LoadedModule helper(path);
    vorn::ExpectedProofMemo memo;
    if (helper.IsLoaded() &&
        vorn::JudgeDriverAnswer(answer.size, bytes, helper.Handle(), name,
                                memo) == vorn::AnswerVerdict::kRight) {
      return name;
    }
  }
  return {};
}

// A folder of our own for the copy, never one that was there before.
fs::path NewFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path folder = fs::temp_directory_path() /
                      ("vornkey-certify-" + std::to_string(random()));
    std::error_code error;
    // create_directory returns false without an error when the folder already exists, so a name in
    // use leads to another random number. After 16 attempts the empty path tells the caller to
    // give up.
    if (fs::create_directory(folder, error)) return folder;
  }
  return {};
}

// A hard-wired answer is right only where it was made.
void CheckCopy(const Candidate& driver, Point& point) {
  // Loads the driver under another name from another folder and challenges it there. Trouble in
  // making or loading the copy is only a warning, because it says nothing about the answer; a
  // wrong answer is a failure.
  const fs::path folder = NewFolder();
  if (folder.empty()) {
    point.Find(Verdict::kWarn, "could not make a folder for a copy of it");
    return;
  }
  const std::string suffix = fs::path(driver.name).extension().string();
  const std::string copyName = "key_certify_copy" + suffix;
  std::error_code error;
  // The error is not looked at here: if the copy failed, the load below fails too and is reported
  // there.
  fs::copy_file(driver.path, folder / copyName, error);
  // What it needs from its own folder goes along.
  for (const std::string& name : ReadModuleSymbols(driver.path).imports) {
    // An import is copied only if it lies beside the driver. System libraries are not found there
    // and are left to the loader.
    if (fs::is_regular_file(driver.folder + name, error))
      fs::copy_file(driver.folder + name, folder / name, error);
  }
  {
    // The inner block unloads the copy before its folder is removed, since Windows does not delete
    // a module that is still loaded.
    const platform::LoadedModule copy((folder / copyName).string());
    if (!copy.IsLoaded()) {
      point.Find(Verdict::kWarn,
                 "a copy in another folder does not load: " + copy.LoadError());
    } else if (Challenge(copy, copyName).verdict !=
               vorn::AnswerVerdict::kRight) {
      point.Find(Verdict::kFail,
                 "answers right for its own path but wrong once copied to " +
                     copyName +
                     " in another folder: compute the answer from the "
                     "module's own path at each call, as VornAnswerChallenge "
                     "does");
    }
  }
  // The error argument keeps a failed removal from throwing, so leftover files do not change the
  // result.
  fs::remove_all(folder, error);
}

std::string Past(std::size_t bytes, const char* buffer) {
  return "writes " + std::to_string(bytes) + " bytes past the " + buffer;
}

template <typename Call>
double TimedMs(Call call) {
  // The steady clock is used so that setting the system time during a call cannot distort the
  // measurement.
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - start)
      .count();
}

void AddTo(std::string& list, const std::string& item) {
  if (list.find(item) != std::string::npos) return;
  list += (list.empty() ? "" : ", ") + item;
}

// What GetLastErrStr left after the calls that failed, each fault told once
// with the calls it followed.
struct TextChecks {
  std::string unterminated;
  std::string pastEnd;
  std::size_t pastBytes = 0;
  bool threw = false;
};

void ReadTextAfter(const platform::LoadedModule& module,
                   const std::string& failedCall, TextChecks& checks) {
  auto getText = module.Find<VornDriverGetLastErrStr>("GetLastErrStr");
  if (!getText) return;
  GuardedBuffer buffer(VORN_DRIVER_TEXT_SIZE, 0);
  int size = VORN_DRIVER_TEXT_SIZE;
  EnterPhase("GetLastErrStr");
  try {
    getText(buffer.Chars(), &size);
  } catch (...) {
    checks.threw = true;
    return;
  }
  const std::string when =
      failedCall.empty() ? "after a load" : "after a failed " + failedCall;
  if (std::size_t past = buffer.BytesPastEnd()) {
    AddTo(checks.pastEnd, when);
    checks.pastBytes = std::max(checks.pastBytes, past);
  }
  if (!std::memchr(buffer.Chars(), 0, VORN_DRIVER_TEXT_SIZE))
    AddTo(checks.unterminated, when);
}

void Report(const TextChecks& checks, Point& text) {
  if (checks.threw) {
    text.Find(Verdict::kFail,
              "a C++ exception leaves GetLastErrStr: catch everything inside "
              "it; an exception that leaves an export ends the host");
  }
  if (!checks.pastEnd.empty()) {
    text.Find(Verdict::kFail,
              "GetLastErrStr (" + checks.pastEnd + ") " +
                  Past(checks.pastBytes, "1024-byte text buffer") +
                  ": write at most *errSize bytes, its terminator included");
  }
  if (!checks.unterminated.empty()) {
    text.Find(Verdict::kFail,
              "GetLastErrStr (" + checks.unterminated +
                  ") leaves no zero byte within the 1024 bytes: end the "
                  "text with one");
  }
}

// The slowest call, the reads that went past their length, and the
// exports an exception left.
struct Findings {
  std::string slowest;
  double slowestMs = 0;
  std::map<int, std::set<int>> pastLength;  // length -> files
  std::string threw;
  TextChecks text;
};

void NoteSlow(const std::string& call, double ms, Findings& findings) {
  // Calls of 100 ms or less are ignored and a tie keeps the earlier one: after 120, 150 and 130 ms
  // the 150 remains.
  if (ms <= kSlowMs || ms <= findings.slowestMs) return;
  findings.slowest = call;
  findings.slowestMs = ms;
}

// Calls an export; an exception that leaves it is noted, never let on.
template <typename Call>
bool Calls(const char* name, Call call, Findings& findings) {
  EnterPhase(name);
  try {
    NoteSlow(name, TimedMs(call), findings);
    return true;
  } catch (...) {
    AddTo(findings.threw, name);
    return false;
  }
}

void Report(const Findings& findings, Point& point) {
  if (!findings.pastLength.empty()) {
    std::string where;
    for (const auto& [length, files] : findings.pastLength) {
      where += (where.empty() ? "" : "; ") + std::string("at length ") +
               std::to_string(length) + " of file";
      for (int file : files) where += " " + std::to_string(file);
    }
    point.Find(Verdict::kFail,
               "ReadHardKey writes past fileLength (" + where +
                   "): write at most fileLength bytes, the first fileLength "
                   "of a longer file");
  }
  if (!findings.threw.empty()) {
    point.Find(Verdict::kFail,
               "a C++ exception leaves " + findings.threw +
                   ": catch everything inside each export and return an "
                   "error code; an exception that leaves one ends the host");
  }
  if (!findings.slowest.empty()) {
    point.Find(Verdict::kWarn,
               findings.slowest + " takes " +
                   std::to_string(static_cast<int>(findings.slowestMs)) +
                   " ms, and a host waits that long in each request it "
                   "serves");
  }
}

void CheckKeyId(const platform::LoadedModule& module, Findings& findings,
                Point& point) {
  auto getId = module.Find<VornGetHardKeyID>("GetHardKeyID");
  if (!getId) return;
  std::size_t written = 0;
  int result = 0;
  for (vorn_driver_value value : kValues) {
    GuardedBuffer words(kIdWords * sizeof(vorn_id_word));
    if (!Calls(
            "GetHardKeyID",
            [&] {
              result =
                  getId(reinterpret_cast<vorn_id_word*>(words.Bytes()), value);
            },
            findings)) {
      continue;
    }
    for (std::size_t i = 0; i < words.Size(); ++i) {
      if (words.Bytes()[i] != GuardedBuffer::kUntouched)
        written = std::max(written, i / sizeof(vorn_id_word) + 1);
    }
    if (std::size_t past = words.BytesPastEnd()) {
      point.Find(Verdict::kFail,
                 "GetHardKeyID " + Past(past, "64-word buffer"));
    }
    if (result != 0) ReadTextAfter(module, "GetHardKeyID", findings.text);
  }
  point.Figure("id_words_written", static_cast<double>(written));
  point.Find(Verdict::kPass,
             "GetHardKeyID writes " + std::to_string(written) + " of 64 words");
}

// One read of `length` bytes into a buffer of exactly that length.
bool ReadsWithin(VornReadHardKey read, int file, int length,
                 vorn_driver_value value, Findings& findings) {
  GuardedBuffer buffer(static_cast<std::size_t>(length));
  bool within = true;
  Calls(
      "ReadHardKey",
      [&] {
        read(buffer.Bytes(), length, value, file);
        within = buffer.BytesPastEnd() == 0 &&
                 buffer.ChangedFrom(buffer.Size()).empty();
      },
      findings);
  return within;
}

// The whole 1024 bytes tell how long the file is; then none, one byte, a
// few, just below and above its end: nothing may land past fileLength.
void CheckRead(const platform::LoadedModule& module, int file,
               Findings& findings) {
  auto read = module.Find<VornReadHardKey>("ReadHardKey");
  int result = 0;
  std::size_t size = 0;
  for (vorn_driver_value value : kValues) {
    GuardedBuffer whole(vorn::kKeyFileSize);
    const bool returned = Calls(
        "ReadHardKey",
        [&] { result = read(whole.Bytes(), vorn::kKeyFileSize, value, file); },
        findings);
    if (!returned) continue;
    if (whole.BytesPastEnd() > 0)
      findings.pastLength[vorn::kKeyFileSize].insert(file);
    for (std::size_t i = 0; i < whole.Size(); ++i) {
      if (whole.Bytes()[i] != GuardedBuffer::kUntouched)
        size = std::max(size, i + 1);
    }
    if (result != 0) ReadTextAfter(module, "ReadHardKey", findings.text);
  }
  const int end = static_cast<int>(size);
  std::set<int> lengths = {0, 1, 7, end - 1, end + 1};
  for (int length : lengths) {
    if (length < 0 || length >= vorn::kKeyFileSize) continue;
    if (!ReadsWithin(read, file, length, 0, findings))
      findings.pastLength[length].insert(file);
  }
}

}  // namespace

bool AnswersRight(const platform::LoadedModule& module,
                  const std::string& listedName) {
  // A module without HardDllSupport counts as not right, because Challenge then returns its
  // default verdict.
  return Challenge(module, listedName).verdict == vorn::AnswerVerdict::kRight;
}

Point CheckChallenge(const Candidate& driver,
                     const platform::LoadedModule& module) {
  Point point{"challenge"};
  const Answer first = Challenge(module, driver.name);
  if (!first.challenged) {
    point.Find(Verdict::kFail, "cannot be challenged without HardDllSupport");
    return point;
  }
  JudgeBuffer(first, point);
  if (first.verdict != vorn::AnswerVerdict::kRight) {
    const std::string holder = KitHolder(driver, first);
    if (holder.empty()) {
      JudgeWrong(first, point);
    } else {
      point.Find(Verdict::kFail,
                 "answers for " + holder +
                     " beside it, which holds the driver kit, not for its "
                     "own path: link the kit into the driver itself, since "
                     "VornAnswerChallenge answers for the module it is "
                     "linked into");
    }
    return point;
  }
  for (int i = 1; i < kRepeats; ++i) {
    const Answer again = Challenge(module, driver.name);
    if (again.text != first.text || again.size != first.size) {
      point.Find(Verdict::kFail, "answers differently at call " +
                                     std::to_string(i + 1) + " of " +
                                     std::to_string(kRepeats) +
                                     ": keep no state between challenges");
      break;
    }
  }
  CheckCopy(driver, point);
  point.Find(Verdict::kPass,
             "answers right for its own path, " + std::to_string(kRepeats) +
                 " times alike, in " + std::to_string(first.text.size() + 1) +
                 " of the 300 bytes");
  return point;
}

namespace {

Point TextPoint(const TextChecks& checks) {
  Point point{"text"};
  Report(checks, point);
  point.Find(Verdict::kPass,
             "ends its text with a zero byte within the 1024 bytes and "
             "writes nowhere else");
  return point;
}

bool HasText(const platform::LoadedModule& module) {
  return module.Find<VornDriverGetLastErrStr>("GetLastErrStr") != nullptr;
}

}  // namespace

Point CheckText(const platform::LoadedModule& module) {
  if (!HasText(module)) {
    Point point{"text"};
    point.Find(Verdict::kWarn,
               "has no GetLastErrStr: a host learns only the result code of "
               "a failed request");
    return point;
  }
  TextChecks checks;
  ReadTextAfter(module, "", checks);
  return TextPoint(checks);
}

Point CheckOperations(const platform::LoadedModule& module, Point& text) {
  Point point{"operations"};
  Findings findings;
  // The text again, so that each fault of it is told once, with every
  // call it followed.
  ReadTextAfter(module, "", findings.text);
  CheckKeyId(module, findings, point);
  if (auto check = module.Find<VornCheckHardKey>("CheckHardKey")) {
    for (vorn_driver_value value : kValues) {
      int result = 0;
      if (Calls(
              "CheckHardKey", [&] { result = check(value); }, findings) &&
          result != 0) {
        ReadTextAfter(module, "CheckHardKey", findings.text);
      }
    }
    point.Find(Verdict::kPass, "CheckHardKey(0) and (1) return");
  }
  if (module.Find<VornReadHardKey>("ReadHardKey")) {
    for (int file = 0; file < vorn::kKeyFileCount; ++file)
      CheckRead(module, file, findings);
    point.Find(Verdict::kPass,
               "ReadHardKey of files 0-6 at lengths 0, 1, 7, 1024 and either "
               "side of each file's end stays within fileLength");
  }
  Report(findings, point);
  if (HasText(module)) text = TextPoint(findings.text);
  return point;
}

void CallOperations(const platform::LoadedModule& module) {
  Findings ignored;
  vorn_id_word words[kIdWords];
  if (auto getId = module.Find<VornGetHardKeyID>("GetHardKeyID"))
    Calls(
        "GetHardKeyID", [&] { getId(words, 0); }, ignored);
  if (auto check = module.Find<VornCheckHardKey>("CheckHardKey"))
    Calls(
        "CheckHardKey", [&] { check(0); }, ignored);
  if (auto read = module.Find<VornReadHardKey>("ReadHardKey")) {
    unsigned char file[vorn::kKeyFileSize];
    for (int id = 0; id < vorn::kKeyFileCount; ++id)
      Calls(
          "ReadHardKey", [&] { read(file, vorn::kKeyFileSize, 0, id); },
          ignored);
  }
}

}  // namespace vornkey
