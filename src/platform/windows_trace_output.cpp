// SPDX-License-Identifier: Apache-2.0
#include <windows.h>
#include <winternl.h>

#include <memory>
#include <optional>

#include "platform/platform.h"
#include "platform/trace_output.h"
#include "platform/windows_file.h"
#include "platform/windows_system_message.h"
#include "platform/windows_wide.h"

namespace vorn::platform {

namespace {

constexpr int kAttemptsMax = 8;
// The lock covers one byte far past any data, so readers of the trace are
// never refused while a writer holds it.
constexpr DWORD kLockOffsetHigh = 0x40000000;

// Delete sharing is what lets the file be renamed while writers, the rotating one included, still
// have it open.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

File Open(const std::string& path, DWORD access, DWORD disposition) {
  return OpenNotFollowing(path, access, kShareAll, disposition);
}

Failure Busy() { return {Failure::kBusy, "the lock was held past the wait"}; }

Failure Refused(const std::string& path, const char* refused) {
  return {Failure::kFailed, LocationText(path) + " " + refused};
}

// Never through a link, never into a device that would hold the lock wait.
Result<File> OpenForAppend(const std::string& path, DWORD disposition) {
  File file = Open(path, GENERIC_WRITE, disposition);
  if (!file) return LastFailure();
  if (const char* refused = NotPlainFile(file.get(), true)) {
    return Refused(path, refused);
  }
  return file;
}

// Tries once, then once more after each sleep: a wait of 2 gives three tries, 0 gives one.
// Sleep(1) can last longer than a millisecond, so the limit counts tries, not exact time.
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

// The file's index on its volume, from the file system alone: the volume's
// serial number, which GetFileInformationByHandle also fetches, is under
// Wine a request to a service process that, under load, has been seen never
// to answer, holding the trace's lock for good.
std::optional<LONGLONG> FileIndex(HANDLE file) {
  using Query = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                 FILE_INFORMATION_CLASS);
  const auto query =
      reinterpret_cast<Query>(reinterpret_cast<void (*)()>(GetProcAddress(
          GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
  IO_STATUS_BLOCK status{};
  FILE_INTERNAL_INFORMATION info{};
  if (!query ||
      query(file, &status, &info, sizeof info, FileInternalInformation) < 0) {
    return std::nullopt;
  }
  return info.IndexNumber.QuadPart;
}

// Another process may have renamed the file while we waited for its lock.
// Both handles came from the one path, so they are on one volume.
bool StillAtPath(HANDLE held, const std::string& path) {
  File named = Open(path, 0, OPEN_EXISTING);
  if (!named) return false;
  const std::optional<LONGLONG> ours = FileIndex(held);
  return ours && ours == FileIndex(named.get());
}

// Under the lock: rotate, or write at the end. False: try again, the file
// at the path is another one now.
Result<bool> WriteHeld(HANDLE file, const std::string& path,
                       const std::string& line, std::uint64_t maxBytes) {
  if (!StillAtPath(file, path)) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return LastFailure();
  const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
  if (bytes > 0 && bytes + line.size() > maxBytes) {
    if (auto allowed = TraceTargetAllowed(Location::FromSystem(path)); !allowed)
      return allowed.Why();
    if (!MoveFileExW(Wide(path).c_str(), Wide(path + ".1").c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
      return LastFailure();
    }
    return false;
  }
  LARGE_INTEGER end{};
  DWORD written = 0;
  if (!SetFilePointerEx(file, end, nullptr, FILE_END) ||
      !WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written,
                 nullptr)) {
    return LastFailure();
  }
  if (written != line.size()) return Failure{Failure::kFailed, "cut short"};
  return true;
}

}  // namespace

Result<std::string> ReadShared(const Location& given, std::size_t maxBytes) {
  const std::string& path = given.Bytes();
  File file = Open(path, GENERIC_READ, OPEN_EXISTING);
  if (!file) return LastFailure();
  auto bytes = ReadUpTo(file, maxBytes);
  if (!bytes) return LastFailure();
  return std::move(*bytes);
}

std::uint32_t ProcessId() { return GetCurrentProcessId(); }
std::uint32_t ThreadId() { return GetCurrentThreadId(); }

Result<> TraceTargetAllowed(const Location& given) {
  const std::string& path = given.Bytes();
  for (const std::string& name : {path, path + ".1"}) {
    File file = Open(name, 0, OPEN_EXISTING);
    if (!file) continue;
    if (const char* refused = NotPlainFile(file.get(), true)) {
      return Refused(name, refused);
    }
  }
  return Done{};
}

Result<> ProbeAppend(const Location& given, int lockWaitMilliseconds) {
  const std::string& path = given.Bytes();
  if (auto allowed = TraceTargetAllowed(given); !allowed) return allowed;
  File file = Open(path, GENERIC_WRITE, OPEN_EXISTING);
  if (!file) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return LastFailure();
    // Nothing made: whether the folder is there to take the first line.
    const std::size_t cut = path.find_last_of("\\/");
    const std::string folder =
        cut == std::string::npos ? "." : path.substr(0, cut + 1);
    const DWORD attributes = GetFileAttributesW(Wide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastFailure();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return Refused(folder, "is not a folder");
    }
    return Done{};
  }
  if (const char* refused = NotPlainFile(file.get())) {
    return Refused(path, refused);
  }
  if (!LockWithin(file.get(), lockWaitMilliseconds)) return Busy();
  Unlock(file.get());
  return Done{};
}

Result<> AppendLocked(const Location& given, const std::string& line,
                      std::uint64_t maxBytes, int lockWaitMilliseconds) {
  const std::string& path = given.Bytes();
  for (int attempt = 0; attempt < kAttemptsMax; ++attempt) {
    Result<File> file = OpenForAppend(path, OPEN_ALWAYS);
    if (!file) return file.Why();
    if (!LockWithin(file->get(), lockWaitMilliseconds)) return Busy();
    Result<bool> written = WriteHeld(file->get(), path, line, maxBytes);
    Unlock(file->get());
    if (!written) return written.Why();
    if (*written) return Done{};
  }
  return Failure{Failure::kFailed, "the file kept being renamed"};
}

void WriteDebugChannel(const std::string& line) {
  OutputDebugStringA(line.c_str());
}

}  // namespace vorn::platform
