#include <mbstring.h>
#include <windows.h>

#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/windows_file.h"
#include "platform/windows_system_message.h"

namespace vorn::platform {

namespace {

// Long-path limit of the platform; a path that does not fit is not used.
constexpr DWORD kMaxPath = 32768;

File OpenFile(const std::string& path, DWORD access, DWORD share,
              DWORD disposition) {
  HANDLE file = CreateFileA(path.c_str(), access, share, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  return File(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

struct FindCloser {
  void operator()(HANDLE find) const { FindClose(find); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.c_str());
}

// Some loader messages name the file as an insert ("Bad EXE format for
// %1."); the file's own name reads better than the whole path.
std::string FilledInsert(std::string message, const std::string& path) {
  const std::size_t cut = LastSeparator(path);
  const std::string name =
      cut == std::string::npos ? path : path.substr(cut + 1);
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

std::vector<std::string> ListMatches(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  FindHandle find(FindFirstFileA(pattern.c_str(), &found));
  if (find.get() == INVALID_HANDLE_VALUE) {
    find.release();
    return names;
  }
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileA(find.get(), &found));
  return names;
}

std::optional<std::string> ReadExcludingReaders(const std::string& path,
                                                std::size_t maxBytes) {
  File file = OpenFile(path, GENERIC_READ, FILE_SHARE_WRITE, OPEN_EXISTING);
  if (!file) return std::nullopt;
  return ReadUpTo(file, maxBytes);
}

bool WriteExcludingWriters(const std::string& path, std::string_view bytes) {
  File file = OpenFile(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  if (!file) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file.get(), bytes.data(),
                      static_cast<DWORD>(bytes.size()), &written, nullptr);
  bool complete = ok && written == bytes.size();
  return CloseHandle(file.release()) && complete;
}

// A driver's own DLLs are looked for in its folder first, not in the
// host's folder or current directory.
LoadedModule::LoadedModule(const std::string& path)
    : handle_(LoadLibraryExA(path.c_str(), nullptr,
                             LOAD_WITH_ALTERED_SEARCH_PATH)) {
  if (!handle_) loadError_ = FilledInsert(SystemMessage(GetLastError()), path);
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

}  // namespace vorn::platform
