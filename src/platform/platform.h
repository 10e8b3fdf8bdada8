// SPDX-License-Identifier: Apache-2.0
// The only door to the operating system. Everything above it is portable.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/location.h"
#include "platform/result.h"

namespace vorn::platform {

using ModuleHandle = void*;

// Called once the module has started (its first call from outside): what
// the runtime made before then is its own and is released with the module.
void StartUpFinished();

// What the platform calls its driver files and how it joins paths.
struct Naming {
  char separator;
  const char* driverPatternTail;  // after "<dir>vorndll"
  const char* driverFolderStep;   // after "<dir>", before the listed name
};
const Naming& PlatformNaming();

// The library's own module, recorded when the loader maps it.
ModuleHandle LibraryModule();
// Its file's location, made absolute once as the loader maps it: a library
// loaded by a relative path keeps its folder when the host changes its
// current one. nullopt when the platform reports none.
std::optional<std::string> LibraryLocation();

// The module that holds the given address (for code linked into a driver).
ModuleHandle ModuleOfAddress(const void* address);

// Full path of a module's file as the loader reports it, however long;
// nullopt when the platform reports none.
std::optional<std::string> ModuleFilePath(ModuleHandle module);
// The same path into a caller's buffer, zero-terminated, with no
// allocation; its length, or 0 when there is none or it does not fit.
std::size_t ModuleFilePathInto(ModuleHandle module, char* out,
                               std::size_t capacity);

// Offset of the last separator, a double-byte character counted as one;
// npos when there is none.
std::size_t LastSeparator(const std::string& path);

// Where a file is, as the file system takes it: UTF-8 on Windows, handed to
// the wide calls so a folder the ANSI code page cannot name still works;
// the bytes themselves on POSIX. Texts the contract fixes (listed names,
// messages, proofs) stay in the ANSI code page.
std::optional<std::string> ModuleLocation(ModuleHandle module);
// Offset of the last separator of a location; npos when there is none.
std::size_t LastLocationSeparator(const std::string& location);
// An ANSI text (a listed name, a path given on a command line) as a
// location.
Location LocationName(const std::string& name);
// A location as text for people, in the ANSI code page.
std::string LocationText(const std::string& location);
std::string LocationText(const Location& location);
// A regular file once links are resolved: no folder, FIFO or device.
bool IsRegularFile(const std::string& location);
// The folders, in order, where the loader looks for the DLLs a module at
// `location` imports; empty where the loader names a missing one itself.
std::vector<std::string> DependencyFolders(const std::string& location);

// Driver names compare without regard to letter case, code-page aware.
bool NamesEqual(const std::string& a, const std::string& b);

// Code-page aware lower-casing in place.
void LowerCase(std::string& text);

// Names of a directory search in the platform's own order, unsorted, whose
// long names match the pattern's last piece. `pattern` is a full driver
// search pattern (a location); the names are ANSI, and a name the code page
// cannot hold is left out.
std::vector<std::string> ListMatches(const std::string& pattern);
// The rule ListMatches keeps a name by, against the pattern's last piece
// ("key_*.so"): on Windows long names only, letter case aside.
bool FitsDriverPattern(const std::string& name, const std::string& glob);

// Reads at most maxBytes from an existing regular file, shutting out other
// readers (not writers) while open.
Result<std::string> ReadExcludingReaders(const Location& location,
                                         std::size_t maxBytes);

// Creates or truncates the file and writes bytes, shutting out other writers
// (not readers) while open. A link, FIFO or device in the file's place is
// refused untouched.
Result<> WriteExcludingWriters(const Location& location,
                               std::string_view bytes);

// The variable's value; nullopt when it is not set, and always in a
// process of raised privilege (setuid, setgid, file capabilities), whose
// environment is its caller's to choose.
std::optional<std::string> EnvironmentValue(const char* name);

// The same for a variable that names a file or a folder, as a location:
// read wide on Windows, so a folder the code page cannot name comes whole.
std::optional<std::string> EnvironmentLocation(const char* name);

// A loaded module, released when the object goes. Only a regular file is
// loaded; its own DLLs come from its folder and the system's, never from the
// current directory or PATH.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& location);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool IsLoaded() const { return handle_ != nullptr; }
  ModuleHandle Handle() const { return handle_; }
  // The loader's own reason when the load failed.
  const std::string& LoadError() const { return loadError_; }

  template <typename Function>
  Function Find(const char* name) const {
    return reinterpret_cast<Function>(FindSymbol(name));
  }

 private:
  using AnyFunction = void (*)();
  AnyFunction FindSymbol(const char* name) const;

  ModuleHandle handle_ = nullptr;
  std::string loadError_;
};

// Serialises requests of one process; re-entrant for drivers that call back.
class RecursiveLock {
 public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;
  // Named for std::lock_guard.
  void lock();
  void unlock();
  // Made afresh and free; only where no other thread may hold it: in a
  // child just forked, which has the forking thread alone.
  void Renew();

 private:
  alignas(void*) unsigned char storage_[64];
};

// A fork waits until the lock's holder lets go, and the child starts with
// the lock free: its other threads are gone and would never release it.
// The state the lock guards is then whole in the child. Once per process.
void KeepAcrossFork(RecursiveLock& lock);

}  // namespace vorn::platform
