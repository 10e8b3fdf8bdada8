// SPDX-License-Identifier: Apache-2.0
// What every test driver shares: its
// steering file "<own file>.cfg" and the log it names, one event a line.
#pragma once

#include <string>

namespace vorn::testdriver {

std::string OwnPath();
std::string OwnName();
std::string Setting(const char* name, const char* fallback = "");
int Result();
void Log(const std::string& event);

// The right answer to the library's challenge, as the kit computes it,
// into a buffer of 300 bytes. Returns the proof's length.
int RightAnswer(int challenge, char* answer);

void Pause(int milliseconds);

}  // namespace vorn::testdriver
