// SPDX-License-Identifier: Apache-2.0
// ManagerSupport against the same proof made by a host as fast as it can:
// the library's path from the loader into a buffer, the text lower-cased
// by a table, DES with the schedule made once per text, hex from a table.
#include <array>
#include <charconv>
#include <cstring>

#include "bench_folder.h"
#include "benches.h"
#include "core/proof_string.h"
#include "system.h"
#include "vorn_driver.h"
#include "vorn_handshake_settings.h"

namespace vorn::bench {

namespace {

constexpr int kNumber = 1234;
constexpr std::size_t kTextMax = 1024;

constexpr std::array<char, 256> MakeLowerTable() {
  std::array<char, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return table;
}
constexpr std::array<char, 256> kLower = MakeLowerTable();

// Writes the proof and its terminator; false when the path does not fit.
bool HostProof(void* library, char* answer) {
  char text[kTextMax];
  char* at = std::to_chars(text, text + 16, kNumber).ptr;
  const std::size_t pathLength =
      sys::ModulePath(library, at, kTextMax - 16 - sizeof VORN_PROOF_SUFFIX);
  if (pathLength == 0) return false;
  at += pathLength;
  std::memcpy(at, VORN_PROOF_SUFFIX, sizeof VORN_PROOF_SUFFIX - 1);
  at += sizeof VORN_PROOF_SUFFIX - 1;
  const auto length = static_cast<std::size_t>(at - text);
  for (std::size_t i = 0; i < length; ++i) {
    text[i] = kLower[static_cast<unsigned char>(text[i])];
  }
  DesKeySchedule schedule;
  WriteProofString(schedule, VORN_PROOF_KEY_TEXT, {text, length}, answer);
  answer[ProofLength(length)] = '\0';
  return true;
}

}  // namespace

void RunSupportBench(const RunSettings& settings, Report& report) {
  BenchFolder folder(1);
  LoadedLibrary library(folder);
  char ours[VORN_ANSWER_SIZE] = {};
  char host[VORN_ANSWER_SIZE] = {};
  int size = VORN_ANSWER_SIZE;
  library.support(kNumber, ours, &size);
  if (size <= 0 || !HostProof(library.Handle(), host) ||
      std::strcmp(ours, host) != 0) {
    Fail("ManagerSupport and the host's proof differ");
  }
  report.Add(TargetRow{"7. ManagerSupport(1234)",
                       "the same proof made in the host",
                       Compare(
                           [&] {
                             int answerSize = VORN_ANSWER_SIZE;
                             library.support(kNumber, ours, &answerSize);
                             KeepAlive(ours[0]);
                           },
                           [&] {
                             HostProof(library.Handle(), host);
                             KeepAlive(host[0]);
                           },
                           settings.options),
                       1.10});
}

}  // namespace vorn::bench
