// SPDX-License-Identifier: Apache-2.0
#include "driver_common.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "vorn_driver.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vorn::testdriver {

std::string OwnPath() {
  // Its address lies inside this driver, which is how the module is found.
  static const char anchor = 0;
  auto path =
      vorn::platform::ModuleFilePath(vorn::platform::ModuleOfAddress(&anchor));
  return path.value_or("");
}

std::string OwnName() {
  std::string path = OwnPath();
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Steering is replaced by a rename (the tests' Sandbox::Steer); under Wine
// an open that meets the rename fails, so while the file or its
// replacement is there the open is tried again.
std::ifstream OpenSteering() {
  const std::string path = OwnPath() + ".cfg";
  std::ifstream in;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    in.open(path);
    if (in.is_open()) break;
    in.clear();
    if (!std::filesystem::exists(path) &&
        !std::filesystem::exists(path + ".next")) {
      break;
    }
    Pause(1);
  }
  return in;
}

std::string Setting(const char* name, const char* fallback) {
  std::ifstream in = OpenSteering();
  const std::string key = std::string(name) + "=";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return fallback;
}

// Text that is no number counts as 0.
int Result() { return std::atoi(Setting("result", "0").c_str()); }

void Log(const std::string& event) {
  std::string log = Setting("log");
  if (log.empty()) return;
  std::ofstream out(log, std::ios::app | std::ios::binary);
  out << OwnName() << " " << event << "\n";
}

int RightAnswer(int challenge, char* answer) {
  int size = VORN_ANSWER_SIZE;
  VornAnswerChallenge(challenge, answer, &size);
  return static_cast<int>(strnlen(answer, VORN_ANSWER_SIZE));
}

void Pause(int milliseconds) {
#ifdef _WIN32
  Sleep(static_cast<DWORD>(milliseconds));
#else
  usleep(static_cast<useconds_t>(milliseconds) * 1000U);
#endif
}

}  // namespace vorn::testdriver
