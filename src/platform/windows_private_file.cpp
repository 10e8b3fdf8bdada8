// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <cwchar>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/private_file.h"
#include "platform/windows_file.h"
#include "platform/windows_system_message.h"
#include "platform/windows_wide.h"

namespace vorn::platform {

namespace {

constexpr int kNameAttemptsMax = 16;

bool WriteAll(HANDLE file, std::string_view bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                   &written, nullptr) &&
         written == bytes.size();
}

// A name made fresh: CREATE_NEW never opens what someone planted.
File CreateTemporary(const std::string& path, std::string& temporary) {
  LARGE_INTEGER tick{};
  for (int attempt = 0; attempt < kNameAttemptsMax; ++attempt) {
    QueryPerformanceCounter(&tick);
    // With process 412 and tick 98765, "state" gives "state.tmp412-98765". Staying in the target's
    // folder keeps the later rename on one volume.
    temporary = path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(static_cast<unsigned long long>(tick.QuadPart));
    File file = OpenNotFollowing(temporary, GENERIC_WRITE, 0, CREATE_NEW);
    // Only a taken name is worth another tick; any other failure returns at once, with the last
    // error still set for the caller.
    if (file || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return File();
}

struct FindCloser {
  void operator()(HANDLE find) const { FindClose(find); }
};

// The process id in "<name>.tmp<pid>-<tick>"; 0 when there is none.
DWORD WriterOf(const wchar_t* tail) {
  DWORD pid = 0;
  std::size_t digits = 0;
  for (; tail[digits] >= L'0' && tail[digits] <= L'9' && digits < 10;
       ++digits) {
    pid = pid * 10 + static_cast<DWORD>(tail[digits] - L'0');
  }
  return digits > 0 && tail[digits] == L'-' ? pid : 0;
}

bool ProcessGone(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool gone = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return gone;
}

// A temporary whose writer is gone holds the key's bytes and will never be
// renamed. A live writer's is open without sharing, so it cannot go.
void RemoveAbandonedTemporaries(const std::string& path) {
  const std::wstring prefix = Wide(path + ".tmp");
  const std::size_t cut = prefix.find_last_of(L"\\/");
  const std::wstring folder =
      cut == std::wstring::npos ? std::wstring() : prefix.substr(0, cut + 1);
  const std::size_t nameTail = prefix.size() - folder.size();
  WIN32_FIND_DATAW found{};
  std::unique_ptr<void, FindCloser> find(
      FindFirstFileW((prefix + L"*").c_str(), &found));
  if (find.get() == INVALID_HANDLE_VALUE) {
    find.release();
    return;
  }
  do {
    if (found.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
      continue;
    }
    // The search matches short names too.
    if (std::wcsncmp(found.cFileName, prefix.c_str() + folder.size(),
                     nameTail) != 0) {
      continue;
    }
    const DWORD writer = WriterOf(found.cFileName + nameTail);
    if (writer == 0 || !ProcessGone(writer)) continue;
    DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(find.get(), &found));
}

}  // namespace

Result<PrivateFile> ReadPrivateFile(const Location& given,
                                    std::size_t maxBytes) {
  const std::string& path = given.Bytes();
  // Sharing delete too lets another process rename a new state over it.
  File file = OpenNotFollowing(
      path, GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (!file) return LastFailure();
  if (const char* refused = NotPlainFile(file.get())) {
    return Failure{Failure::kFailed, std::string("it ") + refused};
  }
  PrivateFile read;
  read.bytes.resize(maxBytes);
  DWORD total = 0;
  DWORD got = 0;
  do {
    if (!ReadFile(file.get(), read.bytes.data() + total,
                  static_cast<DWORD>(read.bytes.size()) - total, &got,
                  nullptr)) {
      return LastFailure();
    }
    total += got;
  } while (got > 0 && total < read.bytes.size());
  read.bytes.resize(total);
  return read;
}

Result<> ReplacePrivateFile(const Location& given, std::string_view bytes) {
  const std::string& path = given.Bytes();
  std::string temporary;
  File file = CreateTemporary(path, temporary);
  if (!file) return LastFailure();
  const bool replaced =
      WriteAll(file.get(), bytes) && FlushFileBuffers(file.get()) &&
      CloseHandle(file.release()) &&
      MoveFileExW(Wide(temporary).c_str(), Wide(path).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!replaced) {
    Failure failure = LastFailure();
    file.reset();
    DeleteFileW(Wide(temporary).c_str());
    return failure;
  }
  RemoveAbandonedTemporaries(path);
  return Done{};
}

bool FolderTakesFiles(const Location& given) {
  const std::string& folder = given.Bytes();
  std::string probe;
  File file = CreateTemporary(folder + "vornmanage.probe", probe);
  if (!file) return false;
  file.reset();
  DeleteFileW(Wide(probe).c_str());
  // A process killed between the two leaves its probe.
  RemoveAbandonedTemporaries(folder + "vornmanage.probe");
  return true;
}

Location UserStateFolder() {
  const std::string base = EnvironmentLocation("LOCALAPPDATA").value_or("");
  if (base.empty()) return {};
  return Location::FromSystem(base + "\\VornManage\\");
}

// %LOCALAPPDATA% is always there, so only the last step can be missing.
Result<> MakeFolders(const Location& given) {
  const std::string& folder = given.Bytes();
  if (CreateDirectoryW(Wide(folder).c_str(), nullptr) ||
      GetLastError() == ERROR_ALREADY_EXISTS) {
    return Done{};
  }
  return LastFailure();
}

}  // namespace vorn::platform
