#include "state_file.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace key_soft {

namespace {

#ifdef _WIN32
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle Open(const std::string& path, DWORD access, DWORD share,
            DWORD disposition) {
  HANDLE file = CreateFileA(path.c_str(), access, share, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  return Handle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

std::string SystemWords(DWORD code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' ||
                            words.back() == ' ')) {
    words.pop_back();
  }
  return "error " + std::to_string(code) + (words.empty() ? "" : ": " + words);
}

std::string TemporaryName(const std::string& path) {
  return path + ".tmp" + std::to_string(GetCurrentProcessId());
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                   &written, nullptr) &&
         written == bytes.size();
}

std::string WriteTemporary(const std::string& temporary,
                           std::string_view bytes) {
  Handle file = Open(temporary, GENERIC_WRITE, 0, CREATE_ALWAYS);
  if (!file) return SystemWords(GetLastError());
  if (!WriteAll(file.get(), bytes) || !FlushFileBuffers(file.get())) {
    return SystemWords(GetLastError());
  }
  if (!CloseHandle(file.release())) return SystemWords(GetLastError());
  return {};
}
#else
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int opened) : fd(opened) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Release() { return std::exchange(fd, -1); }
};

std::string SystemWords(int code) {
  return "error " + std::to_string(code) + ": " + strerror(code);
}

std::string TemporaryName(const std::string& path) {
  return path + ".tmp" + std::to_string(getpid());
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string WriteTemporary(const std::string& temporary,
                           std::string_view bytes) {
  Descriptor file(
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.fd < 0) return SystemWords(errno);
  if (!WriteAll(file.fd, bytes) || fsync(file.fd) != 0) {
    return SystemWords(errno);
  }
  if (close(file.Release()) != 0) return SystemWords(errno);
  return {};
}

// The rename itself lasts only once the folder is on the disk too.
void FlushFolder(const std::string& path) {
  std::size_t cut = path.rfind('/');
  std::string folder = cut == std::string::npos ? "." : path.substr(0, cut + 1);
  Descriptor dir(open(folder.c_str(), O_RDONLY | O_CLOEXEC));
  if (dir.fd >= 0) fsync(dir.fd);
}
#endif

}  // namespace

#ifdef _WIN32
FileRead ReadWholeFile(const std::string& path) {
  FileRead read;
  // Sharing delete too lets another process rename a new state over it.
  Handle file = Open(path, GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     OPEN_EXISTING);
  if (!file) {
    DWORD code = GetLastError();
    read.outcome =
        code == ERROR_FILE_NOT_FOUND ? FileRead::kMissing : FileRead::kFailed;
    read.reason = SystemWords(code);
    return read;
  }
  read.bytes.resize(kStateFileMax + 1);
  DWORD total = 0;
  DWORD got = 0;
  do {
    if (!ReadFile(file.get(), read.bytes.data() + total,
                  static_cast<DWORD>(read.bytes.size()) - total, &got,
                  nullptr)) {
      read.reason = SystemWords(GetLastError());
      return read;
    }
    total += got;
  } while (got > 0 && total < read.bytes.size());
  read.bytes.resize(total);
  read.outcome = FileRead::kRead;
  return read;
}

std::string ReplaceAtomically(const std::string& path, std::string_view bytes) {
  const std::string temporary = TemporaryName(path);
  std::string problem = WriteTemporary(temporary, bytes);
  if (problem.empty() &&
      !MoveFileExA(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    problem = SystemWords(GetLastError());
  }
  if (!problem.empty()) DeleteFileA(temporary.c_str());
  return problem;
}
#else
FileRead ReadWholeFile(const std::string& path) {
  FileRead read;
  Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) {
    read.outcome = errno == ENOENT ? FileRead::kMissing : FileRead::kFailed;
    read.reason = SystemWords(errno);
    return read;
  }
  read.bytes.resize(kStateFileMax + 1);
  std::size_t total = 0;
  while (total < read.bytes.size()) {
    ssize_t got =
        ::read(file.fd, read.bytes.data() + total, read.bytes.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      read.reason = SystemWords(errno);
      return read;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  read.bytes.resize(total);
  read.outcome = FileRead::kRead;
  return read;
}

std::string ReplaceAtomically(const std::string& path, std::string_view bytes) {
  const std::string temporary = TemporaryName(path);
  std::string problem = WriteTemporary(temporary, bytes);
  if (problem.empty() && rename(temporary.c_str(), path.c_str()) != 0) {
    problem = SystemWords(errno);
  }
  if (!problem.empty()) {
    unlink(temporary.c_str());
    return problem;
  }
  FlushFolder(path);
  return {};
}
#endif

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

#ifdef _WIN32
bool FolderTakesFiles(const std::string& folder) {
  const std::string probe = TemporaryName(folder + "key_soft.probe");
  HANDLE made = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  Handle file(made == INVALID_HANDLE_VALUE ? nullptr : made);
  return file != nullptr;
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
#else
bool FolderTakesFiles(const std::string& folder) {
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string UserStateFolder() {
  std::string base = FromEnvironment("XDG_STATE_HOME");
  if (base.empty() || base.front() != '/') {
    const std::string home = FromEnvironment("HOME");
    if (home.empty()) return {};
    base = home + "/.local/state";
  }
  return base + "/vornmanage/";
}

// Each step in turn, so that a missing parent is made first.
bool MakeFolders(const std::string& folder) {
  bool made = false;
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string step = folder.substr(0, at);
    made = mkdir(step.c_str(), 0700) == 0 || errno == EEXIST;
    if (at == std::string::npos) return made;
  }
}
#endif

std::string OwnFolder() {
  static const char anchor = 0;
  auto path =
      vorn::platform::ModuleFilePath(vorn::platform::ModuleOfAddress(&anchor));
  if (!path) return {};
  std::size_t cut = vorn::platform::LastSeparator(*path);
  return cut == std::string::npos ? std::string() : path->substr(0, cut + 1);
}

}  // namespace key_soft
