#include <windows.h>

#include <memory>

#include "platform/trace_output.h"
#include "platform/windows_file.h"
#include "platform/windows_system_message.h"

namespace vorn::platform {

namespace {

constexpr int kAttemptsMax = 8;
// The lock covers one byte far past any data, so readers of the trace are
// never refused while a writer holds it.
constexpr DWORD kLockOffsetHigh = 0x40000000;

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

File Open(const std::string& path, DWORD access, DWORD disposition) {
  HANDLE file = CreateFileA(path.c_str(), access, kShareAll, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return File(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

Appended Failed() {
  return {AppendOutcome::kFailed, SystemMessage(GetLastError())};
}

bool LockWithin(HANDLE file, int waitMilliseconds) {
  for (int waited = 0;; ++waited) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   1, 0, &at)) {
      return true;
    }
    if (waited >= waitMilliseconds) return false;
    Sleep(1);
  }
}

void Unlock(HANDLE file) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  UnlockFileEx(file, 0, 1, 0, &at);
}

// Another process may have renamed the file while we waited for its lock.
bool StillAtPath(HANDLE held, const std::string& path) {
  File named = Open(path, 0, OPEN_EXISTING);
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  return named && GetFileInformationByHandle(held, &a) &&
         GetFileInformationByHandle(named.get(), &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Under the lock: rotate, or write at the end.
enum class Step { kWritten, kRetry, kFailed };
Step WriteHeld(HANDLE file, const std::string& path, const std::string& line,
               std::uint64_t maxBytes) {
  if (!StillAtPath(file, path)) return Step::kRetry;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return Step::kFailed;
  const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
  if (bytes > 0 && bytes + line.size() > maxBytes) {
    return MoveFileExA(path.c_str(), (path + ".1").c_str(),
                       MOVEFILE_REPLACE_EXISTING)
               ? Step::kRetry
               : Step::kFailed;
  }
  LARGE_INTEGER end{};
  DWORD written = 0;
  if (!SetFilePointerEx(file, end, nullptr, FILE_END) ||
      !WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written,
                 nullptr) ||
      written != line.size()) {
    return Step::kFailed;
  }
  return Step::kWritten;
}

}  // namespace

std::optional<std::string> EnvironmentValue(const char* name) {
  DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::string value(size, '\0');
  DWORD length = GetEnvironmentVariableA(name, value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return value;
}

std::optional<std::string> ReadShared(const std::string& path,
                                      std::size_t maxBytes) {
  File file = Open(path, GENERIC_READ, OPEN_EXISTING);
  if (!file) return std::nullopt;
  return ReadUpTo(file, maxBytes);
}

std::uint32_t ProcessId() { return GetCurrentProcessId(); }
std::uint32_t ThreadId() { return GetCurrentThreadId(); }

std::string LastSystemError() { return SystemMessage(GetLastError()); }

Appended AppendLocked(const std::string& path, const std::string& line,
                      std::uint64_t maxBytes, int lockWaitMilliseconds) {
  for (int attempt = 0; attempt < kAttemptsMax; ++attempt) {
    File file = Open(path, GENERIC_WRITE, OPEN_ALWAYS);
    if (!file) return Failed();
    if (!LockWithin(file.get(), lockWaitMilliseconds)) {
      return {AppendOutcome::kLockTimedOut, {}};
    }
    Step step = WriteHeld(file.get(), path, line, maxBytes);
    Appended failed = step == Step::kFailed ? Failed() : Appended{};
    Unlock(file.get());
    if (step == Step::kWritten) return {AppendOutcome::kWritten, {}};
    if (step == Step::kFailed) return failed;
  }
  return {AppendOutcome::kFailed, "the file kept being renamed"};
}

void WriteDebugChannel(const std::string& line) {
  OutputDebugStringA(line.c_str());
}

}  // namespace vorn::platform
