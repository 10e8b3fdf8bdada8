// SPDX-License-Identifier: Apache-2.0
// The proof of a module's path, as the library, the kit and the tool make it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vorn {

// The proof both sides compute: "%d" of number, then the module's path,
// then the suffix, lower-cased, through the proof-string transform.
std::string ProofStringFor(int number, const std::string& path);

// The same proof and its terminator written into `answer` when they fit
// `capacity`; nothing written otherwise. Returns the bytes they need.
std::size_t WriteProofFor(int number, std::string_view path, char* answer,
                          std::size_t capacity);

// What the library expects from a driver it loaded under `listedName`: the
// proof of the challenge number and the driver's directory joined with the
// listed name. nullopt when the directory cannot be told.
std::optional<std::string> ExpectedDriverProof(platform::ModuleHandle driver,
                                               const std::string& listedName);

// The same expectation, remembered: the proof is made again only when the
// text it proves (the driver's directory and listed name) changes, so
// loading the same driver again costs no DES. The answer is still checked
// against it every time.
class ExpectedProofMemo {
 public:
  const std::optional<std::string>& For(platform::ModuleHandle driver,
                                        const std::string& listedName);

 private:
  std::string path_;
  std::optional<std::string> proof_;
};

}  // namespace vorn
