// SPDX-License-Identifier: Apache-2.0
// A request with nothing of the library in it: the system steps the library
// takes, in its order, on the same files, calling the same driver.
#pragma once

#include <cstddef>

#include "bench_folder.h"
#include "core/contract.h"
#include "harness.h"
#include "report.h"
#include "system.h"
#include "vorn_driver.h"
#include "vorn_handshake_settings.h"

namespace vorn::bench {

enum Stage : std::size_t {
  kRemembered,
  kSearch,
  kDriverCheck,
  kLoad,
  kFind,
  kChallenge,
  kOperation,
  kFree,
  kStageCount
};

inline constexpr const char* kStageNames[kStageCount] = {
    "read tempfile.key (no link, checked)",
    "folder search",
    "driver file check (open for attributes)",
    "load driver",
    "find exports",
    "HardDllSupport",
    "driver operation",
    "free driver"};

inline constexpr int kAnswerSize = VORN_ANSWER_SIZE;
inline constexpr int kReadLength = kKeyFileSize;
inline constexpr int kReadFileId = 3;

template <typename Function>
Function Entry(void* module, const char* name) {
  auto entry = reinterpret_cast<Function>(sys::FindExport(module, name));
  if (!entry) Fail(std::string("driver lacks ") + name);
  return entry;
}

struct CheckOperation {
  template <typename Lap>
  int operator()(void* module, Lap& lap) const {
    auto check = Entry<VornCheckHardKey>(module, "CheckHardKey");
    lap(kFind);
    return check(0);
  }
};

struct ReadOperation {
  unsigned char* buffer;
  template <typename Lap>
  int operator()(void* module, Lap& lap) const {
    auto read = Entry<VornReadHardKey>(module, "ReadHardKey");
    lap(kFind);
    return read(buffer, kReadLength, 0, kReadFileId);
  }
};

struct GetIdOperation {
  template <typename Lap>
  int operator()(void* module, Lap& lap) const {
    auto getId = Entry<VornGetHardKeyID>(module, "GetHardKeyID");
    lap(kFind);
    vorn_id_word id[4] = {};
    const int result = getId(id, 0);
    KeepAlive(id);
    return result;
  }
};

struct WriteOperation {
  template <typename Lap>
  int operator()(void* module, Lap& lap) const {
    auto write = Entry<VornWriteHardKey>(module, "WriteHardKey");
    lap(kFind);
    return write(1, 2, 3, 4);
  }
};

enum class Search { kFolder, kSkipped };

// lap(stage) is called as each stage ends. The library searches the folder
// only when the preferred driver does not serve, so a floor for that
// design skips the search. The safe steps are the floor; the plain ones
// are shown beside them, for what the safety costs.
template <typename Operation, typename Lap>
void BareRequest(const RequestPaths& paths, const Operation& operation, Lap lap,
                 Search search = Search::kFolder,
                 sys::Steps steps = sys::Steps::kSafe) {
  if (!sys::ReadRemembered(paths.remembered, steps)) {
    Fail("cannot read remembered");
  }
  lap(kRemembered);
  if (search == Search::kFolder && sys::SearchDrivers(paths.pattern) < 1) {
    Fail("search found no driver");
  }
  lap(kSearch);
  if (steps == sys::Steps::kSafe && !sys::IsPlainDriverFile(paths.driver)) {
    Fail("driver is not a plain file: " + paths.driver);
  }
  lap(kDriverCheck);
  void* module = sys::OpenModule(paths.driver, steps);
  if (!module) Fail("cannot load " + paths.driver);
  lap(kLoad);
  auto support = Entry<VornHardDllSupport>(module, kChallengeExport);
  lap(kFind);
  char answer[kAnswerSize] = {};
  int answerSize = kAnswerSize;
  support(VORN_CHALLENGE_NUMBER, answer, &answerSize);
  lap(kChallenge);
  const int result = operation(module, lap);
  lap(kOperation);
  sys::CloseModule(module);
  lap(kFree);
  if (answerSize <= 0 || result != 0) Fail("driver refused the bare request");
}

}  // namespace vorn::bench
