/*
 * Reads a state file whole and replaces it whole. A replacement is written to a fresh temporary
 * file beside the target, flushed, closed and then renamed over it, so a failed write leaves the
 * old state in place. The folder helpers pick the per-user folder, make it and test whether files
 * can be created there.
 */
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/private_file.h"
#include "platform/windows_file.h"
#include "platform/windows_system_message.h"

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

std::string FromEnvironment(const char* name) {
  return EnvironmentValue(name).value_or("");
}

}  // namespace

PrivateRead ReadPrivateFile(const std::string& path, std::size_t maxBytes) {
  PrivateRead read;
  // Sharing delete too lets another process rename a new state over it.
  File file = OpenNotFollowing(
      path, GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (!file) {
    DWORD code = GetLastError();
    // A missing folder gives a different code and so counts as a failure, not as a missing file.
    read.outcome = code == ERROR_FILE_NOT_FOUND ? PrivateRead::kMissing
                                                : PrivateRead::kFailed;
    read.reason = SystemMessage(code);
    return read;
  }
  if (const char* refused = NotPlainFile(file.get())) {
    read.reason = std::string("it ") + refused;
    return read;
  }
  read.bytes.resize(maxBytes);
  DWORD total = 0;
  DWORD got = 0;
  // A read may return less than asked, so it repeats until end of file or a full buffer. A
  // 100-byte file with maxBytes 4096 reads 100, then 0, and is cut to 100. A longer file comes
  // back as its first maxBytes with kRead.
  do {
    if (!ReadFile(file.get(), read.bytes.data() + total,
                  static_cast<DWORD>(read.bytes.size()) - total, &got,
                  nullptr)) {
      read.reason = SystemMessage(GetLastError());
      return read;
    }
    total += got;
  } while (got > 0 && total < read.bytes.size());
  read.bytes.resize(total);
  read.outcome = PrivateRead::kRead;
  return read;
}

std::string ReplacePrivateFile(const std::string& path,
                               std::string_view bytes) {
  std::string temporary;
  File file = CreateTemporary(path, temporary);
  if (!file) return SystemMessage(GetLastError());
  std::string problem;
  // The handle shares nothing, so it must be closed before the rename. It is released first, so
  // that File does not close it a second time.
  if (!WriteAll(file.get(), bytes) || !FlushFileBuffers(file.get()) ||
      !CloseHandle(file.release())) {
    problem = SystemMessage(GetLastError());
  } else if (!MoveFileExA(temporary.c_str(), path.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    problem = SystemMessage(GetLastError());
  }
  if (!problem.empty()) {
    // After a failed write or flush the handle is still open and would block the delete. The
    // reason was taken above, before these calls can change the last error.
    file.reset();
    DeleteFileA(temporary.c_str());
  }
  return problem;
}

// The name is appended directly, so the folder must end in a separator, as UserStateFolder's
// result does.
bool FolderTakesFiles(const std::string& folder) {
  std::string probe;
  File file = CreateTemporary(folder + "vornmanage.probe", probe);
  if (!file) return false;
  file.reset();
  DeleteFileA(probe.c_str());
  return true;
}

std::string UserStateFolder() {
  const std::string base = FromEnvironment("LOCALAPPDATA");
  return base.empty() ? std::string() : base + "\\VornManage\\";
}

// %LOCALAPPDATA% is always there, so only the last step can be missing;
// splitting an ANSI path at every backslash could cut a double-byte name.
bool MakeFolders(const std::string& folder) {
  return CreateDirectoryA(folder.c_str(), nullptr) ||
         GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace vorn::platform
