// SPDX-License-Identifier: Apache-2.0
// The process as Linux shows it to itself.
#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "probes/guarded_buffer.h"
#include "probes/probe_pages.h"
#include "probes/process_probe.h"

namespace vorn::platform {

namespace pages {

std::size_t PageSize() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

unsigned char* MapReadWrite(std::size_t bytes) {
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED)
    throw std::runtime_error("cannot map a guarded buffer");
  return static_cast<unsigned char*>(base);
}

void Forbid(unsigned char* page, std::size_t bytes) {
  if (mprotect(page, bytes, PROT_NONE) != 0)
    throw std::runtime_error("cannot protect a guard page");
}

void Allow(unsigned char* page, std::size_t bytes) {
  mprotect(page, bytes, PROT_READ | PROT_WRITE);
}

void Unmap(unsigned char* base, std::size_t bytes) { munmap(base, bytes); }

}  // namespace pages

namespace {

void (*otherFault)(unsigned long) = nullptr;

void OpenGuard(int signal, siginfo_t* info, void*) {
  unsigned char* page = pages::GuardHolding(info->si_addr);
  if (page) {
    pages::Allow(page, pages::PageSize());
    pages::MarkOpened(page);
    return;  // the write runs again, now into an open page
  }
  if (otherFault) otherFault(static_cast<unsigned long>(signal));
  ::signal(signal, SIG_DFL);
}

long long HandleCount() {
  long long count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count - 1;  // the iterator's own
}

// Resident pages less those shared with files: the process's own.
long long PrivateBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0, shared = 0;
  statm >> size >> resident >> shared;
  return (resident - shared) * sysconf(_SC_PAGESIZE);
}

std::vector<std::string> Split(const char* list) {
  std::vector<std::string> folders;
  const std::string all = list ? list : "";
  for (std::size_t at = 0; at <= all.size();) {
    std::size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    if (end > at) {
      std::string folder = all.substr(at, end - at);
      if (folder.back() != '/') folder += '/';
      folders.push_back(folder);
    }
    at = end + 1;
  }
  return folders;
}

}  // namespace

void CatchGuardWrites(void (*onOtherFault)(unsigned long code)) {
  otherFault = onOtherFault;
  struct sigaction action {};
  action.sa_sigaction = &OpenGuard;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
}

ProcessFigures MeasureProcess() { return {HandleCount(), PrivateBytes()}; }

unsigned long NextLocalSlot() {
  pthread_key_t key{};
  if (pthread_key_create(&key, nullptr) != 0) return PTHREAD_KEYS_MAX;
  pthread_key_delete(key);
  return static_cast<unsigned long>(key);
}

std::vector<unsigned long> ThreadIds() {
  std::vector<unsigned long> ids;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task", error)) {
    ids.push_back(std::strtoul(entry.path().filename().c_str(), nullptr, 10));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool ModuleLoaded(const std::string& path) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module) dlclose(module);
  return module != nullptr;
}

std::string ProgramPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

std::vector<std::string> SystemLibraryFolders() {
  std::vector<std::string> folders = {"/lib/", "/usr/lib/", "/lib64/",
                                      "/usr/lib64/"};
#if defined(__x86_64__)
  const char* triplet = "x86_64-linux-gnu/";
#elif defined(__aarch64__)
  const char* triplet = "aarch64-linux-gnu/";
#else
  const char* triplet = "i386-linux-gnu/";
#endif
  folders.insert(folders.begin(), {std::string("/lib/") + triplet,
                                   std::string("/usr/lib/") + triplet});
  return folders;
}

std::vector<std::string> LibrarySearchFolders() {
  return Split(std::getenv("LD_LIBRARY_PATH"));
}

bool IsSystemModuleName(const std::string&) { return false; }

}  // namespace vorn::platform
