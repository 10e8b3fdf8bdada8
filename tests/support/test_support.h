// SPDX-License-Identifier: Apache-2.0
// Real folders, the real library loaded with the real loader, real child
// processes: what every integration test stands on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/contract.h"
#include "vornmanage.h"

namespace vorn::test {

namespace fs = std::filesystem;

fs::path ProgramPath();
fs::path BuildBin();  // where the build puts the library and tools
fs::path BuiltLibrary();
fs::path BuiltTestDriver(const std::string& variant);
std::string LibraryFileName();
std::string DriverSuffix();  // ".dll" or ".so"
// A listed driver name with the platform's suffix: "key_a" -> "key_a.dll".
std::string DriverName(const std::string& stem);

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);
std::vector<std::string> Lines(const std::string& text);

// What a copy of the steerable test driver does; written beside the copy.
struct DriverBehaviour {
  int result = 0;
  std::string text;                // its GetLastErrStr text
  int textFill = 0;                // instead: this many 'x' with no terminator
  std::string answer = "right";    // right, wrong, othersettings, size0,
                                   // size1, extra, none
  std::string bytes = "key-file";  // what ReadHardKey writes, repeated
  std::string idWords;             // "a b" words GetHardKeyID writes, hex
  std::optional<int> textSize;     // what GetLastErrStr leaves in its size
  bool changingByte = false;       // instead of bytes: one byte, another
                                   // at each read
  int readPause = 0;  // ms a read waits after taking its bytes, when its
                      // readParam is not 0
};

// The common steerings.
inline DriverBehaviour Failing(int result, const std::string& text) {
  DriverBehaviour behaviour;
  behaviour.result = result;
  behaviour.text = text;
  return behaviour;
}
inline DriverBehaviour Answering(const std::string& answer) {
  DriverBehaviour behaviour;
  behaviour.answer = answer;
  return behaviour;
}
inline DriverBehaviour Reading(const std::string& bytes) {
  DriverBehaviour behaviour;
  behaviour.bytes = bytes;
  return behaviour;
}

// A fresh folder holding a copy of the library and an empty driver folder.
class Sandbox {
 public:
  Sandbox();
  explicit Sandbox(const fs::path& under);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& Dir() const { return dir_; }
  fs::path DriverDir() const { return dir_ / kDriverFolderName; }
  fs::path LibraryPath() const { return dir_ / LibraryFileName(); }
  fs::path RememberedPath() const { return dir_ / kRememberedDriverFile; }
  fs::path LogPath() const { return dir_ / "drivers.log"; }

  // Copies a test driver variant in as `listedName` and writes its steering.
  fs::path AddDriver(const std::string& listedName,
                     const DriverBehaviour& behaviour = {},
                     const std::string& variant = "key_test_full");
  // Steers a driver anew in one step, also while it is loaded.
  void Steer(const std::string& listedName,
             const DriverBehaviour& behaviour) const;
  void RemoveDriverFolder();
  // The driver log, one event a line: "<file> <event> [arguments]".
  std::vector<std::string> Log() const;
  void ClearLog() const;

 private:
  fs::path dir_;
};

// How a host names the file it loads: Windows' ANSI call stops at 259
// characters, the wide one does not (POSIX has only the one).
enum class LoadCall { kAnsi, kWide };

// A folder inside `dir` whose full path is `length` characters long.
fs::path DeepFolder(fs::path dir, std::size_t length);

// A driver of the other machine width than this build's, which the loader
// refuses: on Windows a real DLL by the other MinGW compiler, on Linux,
// where the library is 64-bit, the header of a 32-bit i386 object.
void WriteOtherMachineModule(const fs::path& target);
fs::path AddOtherMachineDriver(const Sandbox& sandbox,
                               const std::string& listedName);
// "32-bit i386", "64-bit x64", ... as vornkey names this build's machine
// and the other one.
std::string OwnMachineName();
std::string OtherMachineName();

// The library loaded from a path, released when the object goes.
class Library {
 public:
  explicit Library(const fs::path& path, LoadCall call = LoadCall::kAnsi);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  decltype(&::ManagerGetKeyID) getKeyId = nullptr;
  decltype(&::ManagerCheckKey) checkKey = nullptr;
  decltype(&::ManagerReadKey) readKey = nullptr;
  decltype(&::ManagerWriteKey) writeKey = nullptr;
  decltype(&::ManagerSupport) support = nullptr;
  decltype(&::ManageReset) reset = nullptr;
  decltype(&::GetLastErrStr) lastErrStr = nullptr;

  // The whole error text, through a size query and a copy.
  std::string ErrorText() const;
  void* Handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
};

// The host's view of a module's file path (as the loader reports it).
std::string ModuleFileName(void* module);

// Runs this test program again as a child with the given arguments; the
// child's part is chosen by the first of them. Returns its exit code.
int RunChild(const std::vector<std::string>& arguments);

// A child like RunChild's that runs beside the parent; waits for it when
// the object goes.
class RunningChild {
 public:
  explicit RunningChild(const std::vector<std::string>& arguments);

  bool Running() { return process_.Running(); }
  int Wait() { return process_.Wait(); }  // its exit code

 private:
  ChildProcess process_;
};
RunningChild StartChild(const std::vector<std::string>& arguments);

// A FIFO at `place`: by mkfifo on POSIX, and under Wine by the Unix tool
// (Windows itself makes none). False where none can be made.
bool MakeFifo(const fs::path& place);

// The matches of a driver folder in the platform directory search's own
// order, as the library lists them.
std::vector<std::string> SearchOrder(const fs::path& driverDir);

// The file of each "load" event of a driver log, in order.
std::vector<std::string> LoadedDrivers(const std::vector<std::string>& log);
// Empty when every load in the log is followed by its unload before the
// next load; otherwise what is wrong.
std::string UnmatchedLoads(const std::vector<std::string>& log);

// Called from main: when argv names a child part, runs it and returns true.
using ChildPart = int (*)(const std::vector<std::string>& arguments);
void RegisterChildPart(const std::string& name, ChildPart part);
bool RunChildPartIfAsked(int argc, char** argv, int& exitCode);

struct ChildPartRegistration {
  ChildPartRegistration(const char* name, ChildPart part) {
    RegisterChildPart(name, part);
  }
};

}  // namespace vorn::test
