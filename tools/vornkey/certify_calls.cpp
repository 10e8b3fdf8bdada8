// `certify`: the points that call the driver once it is loaded: its answer
// to the challenge, its error text, and with --operations the operations a
// host's requests reach.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include "answer_form.h"
#include "certify_points.h"
#include "core/answer_match.h"
#include "module_proof/module_proof.h"
#include "module_symbols.h"
#include "platform/guarded_buffer.h"
#include "vorn_driver.h"
#include "vorn_handshake_settings.h"

namespace vornkey {

namespace {

namespace fs = std::filesystem;
namespace platform = vorn::platform;
using platform::GuardedBuffer;

constexpr int kRepeats = 10;
constexpr int kIdWords = 64;
// The sentences below spell out files 0-6, 1024, 16 and 64 in words, so these constants and those
// texts have to change together.
constexpr int kFiles = 7;
constexpr int kFileLength = 1024;
constexpr int kShortLength = 16;
constexpr double kSlowMs = 100;

// What one call of HardDllSupport left behind, measured once by Challenge so that the judging
// functions need not touch the buffer. The defaults stand for a driver without that export.
struct Answer {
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
  auto support = module.Find<VornHardDllSupport>("HardDllSupport");
  if (!support) return answer;
  GuardedBuffer buffer(vorn::kAnswerBufferSize, 0);
  answer.size = static_cast<int>(vorn::kAnswerBufferSize);
  // Named before the call, so that a fault inside it is reported under the right function.
  EnterPhase("HardDllSupport");
  support(VORN_CHALLENGE_NUMBER, buffer.Chars(), &answer.size);
  answer.pastEnd = buffer.BytesPastEnd();
  const auto& bytes =
      *reinterpret_cast<const char(*)[vorn::kAnswerBufferSize]>(buffer.Chars());
  // The driver may have filled the buffer without a zero byte, so the search is bounded. The text
  // is then 300 long, and the loop below starts past the end and does nothing.
  answer.text.assign(bytes, strnlen(bytes, vorn::kAnswerBufferSize));
  // The buffer started as zeros, so only bytes other than zero show up as written; a driver that
  // pads with zeros is not noticed.
  for (std::size_t i = answer.text.size() + 1; i < vorn::kAnswerBufferSize; ++i)
    answer.afterText += bytes[i] != 0;
  // The expected proof depends on the loaded module and on the name it is listed under, so a copy
  // has to be judged by its own name.
  answer.verdict =
      vorn::JudgeAnswer(answer.size, bytes,
                        vorn::ExpectedDriverProof(module.Handle(), listedName));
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

// The slowest call, and the files whose reads went past their length.
struct Findings {
  std::string slowest;
  double slowestMs = 0;
  // Both lists hold file numbers with a blank before each, such as " 2 5", so Report can put them
  // straight after the word file. An empty list means no overrun.
  std::string pastWhole;
  std::string pastShort;
};

void NoteSlow(const std::string& call, double ms, Findings& findings) {
  // Calls of 100 ms or less are ignored and a tie keeps the earlier one: after 120, 150 and 130 ms
  // the 150 remains.
  if (ms <= kSlowMs || ms <= findings.slowestMs) return;
  findings.slowest = call;
  findings.slowestMs = ms;
}

// Called once after all the operations, so overruns in several files give one sentence instead of
// one for each file.
void Report(const Findings& findings, Point& point) {
  if (!findings.pastWhole.empty()) {
    point.Find(Verdict::kFail, "ReadHardKey of file" + findings.pastWhole +
                                   " at length 1024 writes past the buffer's "
                                   "end: write at most fileLength bytes");
  }
  if (!findings.pastShort.empty()) {
    point.Find(Verdict::kFail, "ReadHardKey of file" + findings.pastShort +
                                   " at length 16 writes past fileLength: "
                                   "write at most fileLength bytes");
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
  // Made without a fill value, unlike the answer and text buffers: the bytes hold kUntouched, and
  // a difference from it shows how far the driver wrote.
  GuardedBuffer words(kIdWords * sizeof(vorn_id_word));
  EnterPhase("GetHardKeyID");
  int result = 0;
  NoteSlow("GetHardKeyID", TimedMs([&] {
             result = getId(reinterpret_cast<vorn_id_word*>(words.Bytes()), 0);
           }),
           findings);
  // The loop runs upward, so the last changed byte decides. If a word has four bytes and byte 9 is
  // the last one changed, 9 / 4 + 1 gives 3 words. A byte written with the value of kUntouched
  // cannot be told from an untouched one.
  std::size_t written = 0;
  for (std::size_t i = 0; i < words.Size(); ++i) {
    if (words.Bytes()[i] != GuardedBuffer::kUntouched)
      written = i / sizeof(vorn_id_word) + 1;
  }
  point.Figure("id_words_written", static_cast<double>(written));
  if (std::size_t past = words.BytesPastEnd()) {
    point.Find(Verdict::kFail, "GetHardKeyID " + Past(past, "64-word buffer"));
  }
  // Added even after an overrun, because Detail drops passing notes from a failed point.
  point.Find(Verdict::kPass, "GetHardKeyID returns " + std::to_string(result) +
                                 " and writes " + std::to_string(written) +
                                 " of 64 words");
}

// A whole file, then a short length: nothing may land past fileLength.
void CheckRead(const platform::LoadedModule& module, int file,
               Findings& findings, Point& text) {
  // Used without a null check, so the caller must have made sure that ReadHardKey is exported, as
  // CheckOperations does.
  auto read = module.Find<VornReadHardKey>("ReadHardKey");
  const std::string call = "ReadHardKey of file " + std::to_string(file);
  int result = 0;
  {
    GuardedBuffer whole(kFileLength);
    EnterPhase("ReadHardKey");
    NoteSlow(call, TimedMs([&] {
               result = read(whole.Bytes(), kFileLength, 0, file);
             }),
             findings);
    if (whole.BytesPastEnd() > 0)
      findings.pastWhole += " " + std::to_string(file);
  }
  // The error text is asked for right after the failed read, before the second read can replace
  // it.
  if (result != 0) CheckTextAfter(module, call, text);
  // Again 1024 bytes although only 16 are requested, so a driver that ignores fileLength writes
  // into memory that can be inspected. ChangedFrom finds changes from byte 16 on, and BytesPastEnd
  // those behind the buffer.
  GuardedBuffer part(kFileLength);
  EnterPhase("ReadHardKey");
  read(part.Bytes(), kShortLength, 0, file);
  if (!part.ChangedFrom(kShortLength).empty() || part.BytesPastEnd() > 0)
    findings.pastShort += " " + std::to_string(file);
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
  if (!module.Find<VornHardDllSupport>("HardDllSupport")) {
    point.Find(Verdict::kFail, "cannot be challenged without HardDllSupport");
    return point;
  }
  const Answer first = Challenge(module, driver.name);
  // The buffer is judged before the verdict, so an overrun is reported for a wrong answer as well.
  JudgeBuffer(first, point);
  if (first.verdict != vorn::AnswerVerdict::kRight) {
    JudgeWrong(first, point);
    return point;
  }
  // The first answer above was call 1, so the loop starts at 1 and a difference there is reported
  // as call 2 of 10. Text and size must both repeat, and the first difference ends the loop.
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
  // Reached only when the driver is right at its own path; otherwise a wrong copy would prove
  // nothing about a fixed answer.
  CheckCopy(driver, point);
  point.Find(Verdict::kPass,
             "answers right for its own path, " + std::to_string(kRepeats) +
                 " times alike, in " + std::to_string(first.text.size() + 1) +
                 " of the 300 bytes");
  return point;
}

Point CheckText(const platform::LoadedModule& module) {
  Point point{"text"};
  if (!module.Find<VornDriverGetLastErrStr>("GetLastErrStr")) {
    point.Find(Verdict::kWarn,
               "has no GetLastErrStr: a host learns only the result code of "
               "a failed request");
    return point;
  }
  // No request has failed yet, which the empty name says, so this tests only how the driver treats
  // the buffer and not what its text means.
  CheckTextAfter(module, "", point);
  point.Find(Verdict::kPass,
             "ends its text with a zero byte within the 1024 bytes and "
             "writes nowhere else");
  return point;
}

// Also used after a failed operation, where failedCall names that operation in the sentence.
// Problems go to the text point whichever check led here, and a driver without GetLastErrStr is
// passed over because CheckText has already warned about it.
void CheckTextAfter(const platform::LoadedModule& module,
                    const std::string& failedCall, Point& text) {
  auto getText = module.Find<VornDriverGetLastErrStr>("GetLastErrStr");
  if (!getText) return;
  GuardedBuffer buffer(VORN_DRIVER_TEXT_SIZE, 0);
  int size = VORN_DRIVER_TEXT_SIZE;
  EnterPhase("GetLastErrStr");
  getText(buffer.Chars(), &size);
  const std::string when =
      failedCall.empty() ? "GetLastErrStr"
                         : "GetLastErrStr after " + failedCall + " failed";
  if (std::size_t past = buffer.BytesPastEnd()) {
    text.Find(Verdict::kFail,
              when + " " + Past(past, "1024-byte text buffer") +
                  ": write at most *errSize bytes, its terminator included");
  }
  // The search is bounded by the buffer size because the text may have no end. The buffer was
  // zeroed, so it comes up empty only when the driver left a nonzero byte in every place.
  if (!std::memchr(buffer.Chars(), 0, VORN_DRIVER_TEXT_SIZE)) {
    text.Find(Verdict::kFail,
              when +
                  " leaves no zero byte within the 1024 bytes: end the "
                  "text with one");
  }
}

// Runs the operations in turn, each one only if it is exported. Times and overruns gather in
// findings, while faults in the error text go to the text point that is already in the report.
Point CheckOperations(const platform::LoadedModule& module, Point& text) {
  Point point{"operations"};
  Findings findings;
  CheckKeyId(module, findings, point);
  if (auto check = module.Find<VornCheckHardKey>("CheckHardKey")) {
    int result = 0;
    EnterPhase("CheckHardKey");
    NoteSlow("CheckHardKey", TimedMs([&] { result = check(0); }), findings);
    // Any result other than 0 is taken as a failed request, the moment at which a host would ask
    // for the text.
    if (result != 0) CheckTextAfter(module, "CheckHardKey(0)", text);
    point.Find(Verdict::kPass,
               "CheckHardKey(0) returns " + std::to_string(result));
  }
  if (module.Find<VornReadHardKey>("ReadHardKey")) {
    for (int file = 0; file < kFiles; ++file)
      CheckRead(module, file, findings, text);
    // This note survives only if no read overran: otherwise Report fails the point just below and
    // Detail leaves the note out.
    point.Find(Verdict::kPass,
               "ReadHardKey of files 0-6 stays within fileLength");
  }
  Report(findings, point);
  return point;
}

}  // namespace vornkey
