// SPDX-License-Identifier: Apache-2.0
#include <mbstring.h>
#include <windows.h>

#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/windows_file.h"
#include "platform/windows_system_message.h"
#include "platform/windows_wide.h"

namespace vorn::platform {

namespace {

// Long-path limit of the platform; a path that does not fit is not used.
constexpr DWORD kMaxPath = 32768;

// A file that opens but is no regular file (a pipe, a device) must not be
// handed to the loader, which would wait on it.
bool OpensAsOtherThanAFile(const std::string& location) {
  File file = OpenFile(location, FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       OPEN_EXISTING);
  return file && NotPlainFile(file.get());
}

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.c_str());
}

// Some loader messages name the file as an insert ("Bad EXE format for
// %1."); the file's own name reads better than the whole path.
std::string FilledInsert(std::string message, const std::string& location) {
  const std::size_t cut = LastLocationSeparator(location);
  const std::string name = LocationText(
      cut == std::string::npos ? location : location.substr(cut + 1));
  for (std::size_t at = message.find("%1"); at != std::string::npos;
       at = message.find("%1", at + name.size())) {
    message.replace(at, 2, name);
  }
  return message;
}

}  // namespace

std::string SystemMessage(unsigned long code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return "error " + std::to_string(code) +
         (message.empty() ? "" : ": " + message);
}

Failure LastFailure() {
  const DWORD code = GetLastError();
  return {code == ERROR_FILE_NOT_FOUND ? Failure::kMissing : Failure::kFailed,
          SystemMessage(code)};
}

const Naming& PlatformNaming() {
  static constexpr Naming naming{'\\', "\\key_*.dll", ".\\vorndll\\"};
  return naming;
}

ModuleHandle ModuleOfAddress(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<const char*>(address), &module);
  return module;
}

std::optional<std::string> ModuleFilePath(ModuleHandle module) {
  std::string path(MAX_PATH, '\0');
  while (true) {
    DWORD capacity = static_cast<DWORD>(path.size());
    DWORD length =
        GetModuleFileNameA(static_cast<HMODULE>(module), path.data(), capacity);
    if (length == 0) return std::nullopt;
    if (length < capacity) {
      path.resize(length);
      return path;
    }
    if (capacity >= kMaxPath) return std::nullopt;
    path.resize(capacity * 2);
  }
}

std::size_t ModuleFilePathInto(ModuleHandle module, char* out,
                               std::size_t capacity) {
  if (capacity == 0 || capacity > kMaxPath) return 0;
  DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module), out,
                                    static_cast<DWORD>(capacity));
  return length < capacity ? length : 0;
}

std::size_t LastSeparator(const std::string& path) {
  const unsigned char* hit = _mbsrchr(Bytes(path), '\\');
  return hit ? static_cast<std::size_t>(hit - Bytes(path)) : std::string::npos;
}

bool NamesEqual(const std::string& a, const std::string& b) {
  return _mbsicmp(Bytes(a), Bytes(b)) == 0;
}

void LowerCase(std::string& text) {
  _mbslwr(reinterpret_cast<unsigned char*>(text.data()));
}

Result<std::string> ReadExcludingReaders(const Location& given,
                                         std::size_t maxBytes) {
  const std::string& location = given.Bytes();
  File file = OpenFile(location, GENERIC_READ, FILE_SHARE_WRITE, OPEN_EXISTING);
  if (!file) return LastFailure();
  if (const char* refused = NotPlainFile(file.get())) {
    return Failure{Failure::kFailed, std::string("it ") + refused};
  }
  auto bytes = ReadUpTo(file, maxBytes);
  if (!bytes) return LastFailure();
  return std::move(*bytes);
}

// Never through a link or into a file of another name (another user's link
// would make us cut the file it names) and never into a pipe or device:
// all are refused before the cut.
Result<> WriteExcludingWriters(const Location& given, std::string_view bytes) {
  const std::string& location = given.Bytes();
  File file =
      OpenNotFollowing(location, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
  if (!file) return LastFailure();
  if (const char* refused = NotPlainFile(file.get(), true)) {
    return Failure{Failure::kFailed, std::string("it ") + refused};
  }
  DWORD written = 0;
  if (!SetEndOfFile(file.get()) ||
      !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                 &written, nullptr) ||
      !CloseHandle(file.release())) {
    return LastFailure();
  }
  if (written != bytes.size()) return Failure{Failure::kFailed, "cut short"};
  return Done{};
}

// A driver's own DLLs come from its folder, the host's folder and the
// system's: never from the current directory or PATH, where anyone may
// plant one.
LoadedModule::LoadedModule(const std::string& location) {
  if (OpensAsOtherThanAFile(location)) {
    loadError_ = "not a regular file (a pipe or a device)";
    return;
  }
  handle_ = LoadLibraryExW(
      Wide(location).c_str(), nullptr,
      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!handle_) {
    loadError_ = FilledInsert(SystemMessage(GetLastError()), location);
  }
}

// Windows has no setuid: a raised process gets its own environment.
std::optional<std::string> EnvironmentValue(const char* name) {
  DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::string value(size, '\0');
  DWORD length = GetEnvironmentVariableA(name, value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return value;
}

std::optional<std::string> EnvironmentLocation(const char* name) {
  const std::wstring wideName = Wide(name);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length =
      GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return Utf8(value);
}

LoadedModule::~LoadedModule() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

LoadedModule::AnyFunction LoadedModule::FindSymbol(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<AnyFunction>(reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), name)));
}

static_assert(sizeof(CRITICAL_SECTION) <= 64);

RecursiveLock::RecursiveLock() {
  InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
RecursiveLock::~RecursiveLock() {
  DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
void RecursiveLock::lock() {
  EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
void RecursiveLock::unlock() {
  LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
void RecursiveLock::Renew() {
  DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
  InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}

}  // namespace vorn::platform
