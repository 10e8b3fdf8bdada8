// SPDX-License-Identifier: Apache-2.0
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "admission/driver_folder.h"
#include "core/contract.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
extern char** environ;
#endif

namespace vorn::test {

namespace {

// A missing export throws here, at load time, rather than failing later as a call through null.
// The cast passes through void (*)() as a neutral function type.
template <typename Function>
Function Symbol(void* module, const char* name) {
#ifdef _WIN32
  auto entry = GetProcAddress(static_cast<HMODULE>(module), name);
#else
  void* entry = dlsym(module, name);
#endif
  if (!entry) throw std::runtime_error(std::string("missing export ") + name);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

std::string WriteBehaviour(const DriverBehaviour& b, const fs::path& log) {
  std::ostringstream out;
  out << "result=" << b.result << "\n"
      << "text=" << b.text << "\n"
      << "textfill=" << b.textFill << "\n"
      << "answer=" << b.answer << "\n"
      << "bytes=" << b.bytes << "\n"
      << "id=" << b.idWords << "\n"
      << "fill=" << (b.changingByte ? "changing" : "") << "\n"
      << "readpause=" << b.readPause << "\n"
      << "log=" << log.string() << "\n";
  if (b.textSize) out << "textsize=" << *b.textSize << "\n";
  return out.str();
}

// The map is built on first use, because registrations may run as static constructors in other
// source files, whose order is not fixed.
std::map<std::string, ChildPart>& ChildParts() {
  static std::map<std::string, ChildPart> parts;
  return parts;
}

// The counter keeps folders of one process apart, and the random number those of processes running
// side by side. create_directory returns false for a folder that already exists, which leads to
// another attempt; other failures throw.
fs::path FreshDir(const fs::path& under) {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path dir = under / ("vorn-" + std::to_string(seed()) + "-" +
                            std::to_string(counter++));
    if (fs::create_directory(dir)) return dir;
  }
  throw std::runtime_error("cannot make a test folder");
}

}  // namespace

fs::path ProgramPath() {
#ifdef _WIN32
  char path[MAX_PATH * 4];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return fs::path(std::string(path, length));
#else
  // Linux keeps this link pointing at the running executable, whatever the current directory or
  // argv[0].
  return fs::read_symlink("/proc/self/exe");
#endif
}

fs::path BuildBin() { return ProgramPath().parent_path(); }

std::string LibraryFileName() {
#ifdef _WIN32
  return "VornManage.dll";
#else
  return "libVornManage.so";
#endif
}

std::string DriverSuffix() { return DriverFileSuffix(); }

std::string DriverName(const std::string& stem) {
  return stem + DriverSuffix();
}

fs::path BuiltLibrary() { return BuildBin() / LibraryFileName(); }

fs::path BuiltTestDriver(const std::string& variant) {
  return BuildBin() / "testdrivers" / DriverName(variant);
}

// A file that cannot be opened gives an empty string, so a log no driver has written yet reads as
// no events.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Binary mode keeps line breaks as given on Windows too. Existing content is replaced.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Accepts both kinds of line ending, and a final break adds no empty line: "a\r\nb\n" gives "a"
// and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

Sandbox::Sandbox() : Sandbox(fs::temp_directory_path()) {}

Sandbox::Sandbox(const fs::path& under) : dir_(FreshDir(under)) {
  fs::copy_file(BuiltLibrary(), LibraryPath());
  fs::create_directory(DriverDir());
}

#ifdef _WIN32
// The runtime's directory listing cuts paths at the ANSI limit and then lists
// the current directory instead, so its recursive removal must not go below
// deep folders; this one walks extended-length paths with the system's calls.
namespace {
// Empties the folder depth first, since RemoveDirectoryW takes only empty ones. Results are
// ignored, so one stubborn file does not stop the rest.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      const DWORD kind = entry.dwFileAttributes;
      // A junction or directory link is removed as a link, below, without entering it; descending
      // would delete files outside the sandbox.
      if ((kind & FILE_ATTRIBUTE_DIRECTORY) &&
          !(kind & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(child);
      } else if (kind & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(child.c_str());
      } else {
        // DeleteFileW refuses read-only files, so the attributes are reset first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &entry));
    // The search handle must go before the folder itself, because it keeps the folder in use.
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}
}  // namespace

Sandbox::~Sandbox() {
  RemoveTree(L"\\\\?\\" + fs::absolute(dir_).make_preferred().wstring());
}
#else
Sandbox::~Sandbox() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}
#endif

// Works again after RemoveDriverFolder, since the folder is recreated when absent. Adding the same
// name twice replaces both the driver and its settings. The settings name is appended to the full
// file name, so key_a.so gets key_a.so.cfg.
fs::path Sandbox::AddDriver(const std::string& listedName,
                            const DriverBehaviour& behaviour,
                            const std::string& variant) {
  fs::create_directories(DriverDir());
  fs::path target = DriverDir() / listedName;
  fs::copy_file(BuiltTestDriver(variant), target,
                fs::copy_options::overwrite_existing);
  WriteFile(target.string() + ".cfg", WriteBehaviour(behaviour, LogPath()));
  return target;
}

void Sandbox::Steer(const std::string& listedName,
                    const DriverBehaviour& behaviour) const {
  const fs::path steering = DriverDir() / (listedName + ".cfg");
  const fs::path next = steering.string() + ".next";
  WriteFile(next, WriteBehaviour(behaviour, LogPath()));
  // On Windows a driver that is reading the steering holds off the rename.
  std::error_code error;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::rename(next, steering, error);
    if (!error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw fs::filesystem_error("cannot steer", next, steering, error);
}

void WriteOtherMachineModule(const fs::path& target) {
#ifdef _WIN32
  fs::copy_file(BuiltTestDriver("key_other_machine"), target,
                fs::copy_options::overwrite_existing);
#else
  // 52 bytes is the whole of a 32-bit ELF header. Its fields are little-endian, so setting the low
  // byte of each is enough and the zeros fill the rest.
  std::string header(52, '\0');
  // The literal is split because E is a hex digit: written together, \x7fE would be read as one
  // escape.
  header.replace(0, 7,
                 "\x7f"
                 "ELF\x01\x01\x01");
  header[16] = 3;  // ET_DYN
  header[18] = 3;  // EM_386
  header[20] = 1;
  WriteFile(target, header);
#endif
}

fs::path AddOtherMachineDriver(const Sandbox& sandbox,
                               const std::string& listedName) {
  fs::create_directories(sandbox.DriverDir());
  fs::path target = sandbox.DriverDir() / listedName;
  WriteOtherMachineModule(target);
  return target;
}

std::string OwnMachineName() {
#ifdef _WIN32
  // The pointer size tells which of the two Windows builds this is.
  return sizeof(void*) == 8 ? "64-bit x64" : "32-bit i386";
#else
  return "64-bit x86-64";
#endif
}

std::string OtherMachineName() {
#ifdef _WIN32
  return sizeof(void*) == 8 ? "32-bit i386" : "64-bit x64";
#else
  return "32-bit i386";
#endif
}

void Sandbox::RemoveDriverFolder() { fs::remove_all(DriverDir()); }

std::vector<std::string> Sandbox::Log() const {
  return Lines(ReadFile(LogPath()));
}

// A log that does not exist yet is no error.
void Sandbox::ClearLog() const {
  std::error_code ignored;
  fs::remove(LogPath(), ignored);
}

// Each round adds a separator and up to 40 characters, well below the usual 255 limit for one
// name. From 100 characters towards 150, the first round adds 1 + 40 and the second 1 + 8. A path
// that is already long enough is only created.
fs::path DeepFolder(fs::path dir, std::size_t length) {
  while (dir.string().size() + 1 < length) {
    std::size_t room = length - dir.string().size() - 1;
    dir /= std::string(std::min<std::size_t>(room, 40), 'd');
  }
  fs::create_directories(dir);
  return dir;
}

Library::Library(const fs::path& path, LoadCall call) {
#ifdef _WIN32
  handle_ = call == LoadCall::kWide ? LoadLibraryW(path.wstring().c_str())
                                    : LoadLibraryA(path.string().c_str());
#else
  (void)call;
  // RTLD_NOW makes unresolved symbols fail here instead of at their first call, and RTLD_LOCAL
  // keeps this copy's symbols from serving libraries loaded later.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  if (!handle_) throw std::runtime_error("cannot load " + path.string());
  // The pointer types come from the library's own header, so a changed signature shows up when
  // callers are compiled; the names are checked only at run time.
  getKeyId = Symbol<decltype(getKeyId)>(handle_, "ManagerGetKeyID");
  checkKey = Symbol<decltype(checkKey)>(handle_, "ManagerCheckKey");
  readKey = Symbol<decltype(readKey)>(handle_, "ManagerReadKey");
  writeKey = Symbol<decltype(writeKey)>(handle_, "ManagerWriteKey");
  support = Symbol<decltype(support)>(handle_, "ManagerSupport");
  reset = Symbol<decltype(reset)>(handle_, "ManageReset");
  lastErrStr = Symbol<decltype(lastErrStr)>(handle_, "GetLastErrStr");
}

Library::~Library() {
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

// The first call, with no buffer, asks for the size, which counts the terminator. For "hello" that
// is 6, so the text is cut to 5 after the copy. A size of zero or less from the second call gives
// an empty string.
std::string Library::ErrorText() const {
  int size = 0;
  lastErrStr(nullptr, &size);
  std::string text(static_cast<std::size_t>(size), '\0');
  lastErrStr(text.data(), &size);
  text.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
  return text;
}

std::string ModuleFileName(void* module) {
#ifdef _WIN32
  char path[MAX_PATH * 4];
  DWORD length =
      GetModuleFileNameA(static_cast<HMODULE>(module), path, sizeof path);
  return std::string(path, length);
#else
  // The map stays null when dlinfo fails, and the name is then empty.
  link_map* map = nullptr;
  dlinfo(module, RTLD_DI_LINKMAP, &map);
  return map ? map->l_name : "";
#endif
}

int RunChild(const std::vector<std::string>& arguments) {
  // The temporary child lives until the end of this statement; its destructor finds the wait
  // already done.
  return StartChild(arguments).Wait();
}

RunningChild StartChild(const std::vector<std::string>& arguments) {
  return RunningChild(arguments);
}

namespace {
// {"hold", "x"} becomes the program's path, --child, hold, x. RunChildPartIfAsked relies on these
// positions.
std::vector<std::string> ChildArguments(
    const std::vector<std::string>& arguments) {
  std::vector<std::string> all{ProgramPath().string(), "--child"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}
}  // namespace

RunningChild::RunningChild(const std::vector<std::string>& arguments)
    : process_(ChildArguments(arguments)) {}

#ifdef _WIN32
bool MakeFifo(const fs::path& place) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  // Only Wine's kernel32 exports this function, so on Windows itself the lookup gives null and the
  // result is false.
  auto unixName =
      reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(GetProcAddress(
          GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return false;
  char* name = unixName(place.wstring().c_str());
  if (!name) return false;
  std::wstring command = L"/usr/bin/mkfifo " + fs::path(name).wstring();
  // Wine allocates the name on the process heap and leaves freeing it to the caller. The command
  // already holds its own copy.
  HeapFree(GetProcessHeap(), 0, name);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Wine normally maps drive Z: to the Unix root, which is how the tool is reached.
  if (!CreateProcessW(L"Z:\\usr\\bin\\mkfifo", command.data(), nullptr, nullptr,
                      FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Wine may report a Unix child done before it ran, and gives a FIFO no
  // attributes: wait until the search sees it.
  for (int tries = 0; tries < 500; ++tries) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(place.wstring().c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      FindClose(find);
      return true;
    }
    // 500 tries of 10 ms give up after about five seconds.
    Sleep(10);
  }
  return false;
}
#else
bool MakeFifo(const fs::path& place) {
  // Anything already at that path makes mkfifo fail, so the result is false.
  return mkfifo(place.c_str(), 0600) == 0;
}
#endif

std::vector<std::string> SearchOrder(const fs::path& driverDir) {
  std::vector<std::string> names;
#ifdef _WIN32
  std::string pattern =
      (driverDir / (kDriverNamePrefix + ("*" + DriverSuffix()))).string();
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileA(find, &found));
  FindClose(find);
#else
  std::string pattern = kDriverNamePrefix + ("*" + DriverSuffix());
  DIR* dir = opendir(driverDir.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    if (fnmatch(pattern.c_str(), entry->d_name, 0) == 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
#endif
  return names;
}

namespace {
// "<file> <event> [arguments]" -> file and event.
std::pair<std::string, std::string> LogEvent(const std::string& line) {
  std::size_t space = line.find(' ');
  if (space == std::string::npos) return {line, ""};
  std::size_t end = line.find(' ', space + 1);
  // Without arguments end is npos, and the count is then far larger than the rest of the line,
  // which substr cuts to fit. "key_a.so load" and "key_a.so load 1" both give the event "load".
  return {line.substr(0, space), line.substr(space + 1, end - space - 1)};
}
}  // namespace

std::vector<std::string> LoadedDrivers(const std::vector<std::string>& log) {
  std::vector<std::string> loaded;
  for (const std::string& line : log) {
    auto [file, event] = LogEvent(line);
    if (event == "load") loaded.push_back(file);
  }
  return loaded;
}

// loaded names the one driver currently in memory and is empty when there is none. The first
// broken rule ends the scan. For "a load", "a unload", "b load" the lines all pass, and the result
// is "b never unloaded".
std::string UnmatchedLoads(const std::vector<std::string>& log) {
  std::string loaded;
  for (const std::string& line : log) {
    auto [file, event] = LogEvent(line);
    // Loading the same file twice without an unload between is reported too.
    if (event == "load" && !loaded.empty()) {
      return "\"" + line + "\" while " + loaded + " is still loaded";
    }
    // This catches events of a file that was not loaded, as well as those that come after its
    // unload.
    if (event != "load" && file != loaded) {
      return "\"" + line + "\" without its load";
    }
    // Past the checks, file is the loaded driver, so events other than an unload leave the state
    // as it was.
    loaded = event == "unload" ? std::string() : file;
  }
  return loaded.empty() ? "" : loaded + " never unloaded";
}

void RegisterChildPart(const std::string& name, ChildPart part) {
  // A later registration under the same name replaces the earlier one.
  ChildParts()[name] = part;
}

// False means an ordinary test run and leaves exitCode untouched. True means the caller must exit
// with exitCode, even if the part was unknown or threw.
bool RunChildPartIfAsked(int argc, char** argv, int& exitCode) {
  if (argc < 3 || std::string(argv[1]) != "--child") return false;
  auto part = ChildParts().find(argv[2]);
  if (part == ChildParts().end()) {
    // 100 stands for an unknown part and 101 for an exception, so a parent can tell them from
    // results of the part itself if the part avoids both.
    exitCode = 100;
    return true;
  }
  try {
    // The part receives only what follows its own name, which may be an empty list.
    exitCode = part->second(std::vector<std::string>(argv + 3, argv + argc));
  } catch (const std::exception& error) {
    fprintf(stderr, "child %s: %s\n", argv[2], error.what());
    exitCode = 101;
  }
  return true;
}

}  // namespace vorn::test
