// SPDX-License-Identifier: Apache-2.0
// The points of the driver contract that `certify` checks, each judged from
// what the driver does, and the verdict each point gets.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace vornkey {

enum class Verdict { kPass, kWarn, kFail };

struct Point {
  explicit Point(std::string pointName) : name(std::move(pointName)) {}

  std::string name;
  Verdict verdict = Verdict::kPass;
  std::vector<std::string> problems;  // sentences a driver maker can act on
  std::vector<std::string> notes;     // what was found right
  std::vector<std::pair<std::string, double>> figures;

  // Adds a finding; the point takes the worst verdict it was given.
  void Find(Verdict found, const std::string& sentence);
  // The problems, then, unless it failed, what was right.
  std::string Detail() const;
  void Figure(const std::string& figure, double value) {
    figures.emplace_back(figure, value);
  }
};

// The driver under test: its file, and its listed name as the library
// would give it (the file name).
struct Candidate {
  std::string path;
  std::string folder;  // separator included
  std::string name;
};

// Faults the driver causes are told against the phase that was running.
void EnterPhase(const char* phase);

Point CheckImage(const Candidate& driver);
Point CheckExports(const Candidate& driver,
                   const vorn::platform::LoadedModule& module);
Point CheckChallenge(const Candidate& driver,
                     const vorn::platform::LoadedModule& module);
// The text right after a load; `operations` then adds the text after each
// failed call to it.
Point CheckText(const vorn::platform::LoadedModule& module);
Point CheckOperations(const vorn::platform::LoadedModule& module, Point& text);
Point CheckUnload(const Candidate& driver, int cycles);
// The unload point's judgement of cycles that also call each read-only
// operation, added to the operations point.
void CheckOperationCycles(const Candidate& driver, int cycles,
                          Point& operations);
// GetHardKeyID, CheckHardKey and ReadHardKey of each file once, what they
// throw caught: what a host's requests make of one load.
void CallOperations(const vorn::platform::LoadedModule& module);
Point CheckTime(const Candidate& driver);

// Whether the driver answers the challenge right under its listed name.
bool AnswersRight(const vorn::platform::LoadedModule& module,
                  const std::string& listedName);

}  // namespace vornkey
