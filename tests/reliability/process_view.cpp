/*
 * Asks the operating system about the running process: whether a module is loaded, how many
 * handles are open, how much private memory is in use. Each question has a Windows and a POSIX
 * answer behind the same function. The probes give back what they take to find out; only
 * HeldModule keeps its reference, until it is destroyed.
 */
#include "process_view.h"

#include <cstdint>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace vorn::test {

bool ModuleLoaded(const std::filesystem::path& file) {
#ifdef _WIN32
  // This lookup adds no reference, so there is nothing to release.
  return GetModuleHandleA(file.string().c_str()) != nullptr;
#else
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // A successful RTLD_NOLOAD lookup still adds a reference; without this close the check itself
  // would keep the module loaded.
  if (module) dlclose(module);
  return module != nullptr;
#endif
}

HeldModule::HeldModule(const std::filesystem::path& file) {
#ifdef _WIN32
  module_ = LoadLibraryA(file.string().c_str());
#else
  module_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

HeldModule::~HeldModule() {
  if (!module_) return;
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(module_));
#else
  dlclose(module_);
#endif
}

unsigned long NextLocalSlot() {
#ifdef _WIN32
  DWORD slot = TlsAlloc();
  // Given back at once: the caller gets a number to compare, not a slot to use.
  TlsFree(slot);
  return slot;
#else
  pthread_key_t key{};
  pthread_key_create(&key, nullptr);
  pthread_key_delete(key);
  return static_cast<unsigned long>(key);
#endif
}

namespace {

#ifdef _WIN32
// Wine answers GetProcessHandleCount with 0; every process has handles, so
// then the handle values are tried one by one (Wine hands out the lowest).
long long HandleCount() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) {
    return count;
  }
  long long found = 0;
  for (ULONG_PTR value = 4; value < 0x40000; value += 4) {
    DWORD flags = 0;
    // An open handle adds 1, a value that is no handle adds 0.
    found += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags);
  }
  return found;
}

// Committed private memory, region by region: what PrivateUsage counts,
// which Wine reports as 0.
long long PrivateBytes() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const auto end =
      reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress);
  long long total = 0;
  std::uintptr_t at = 0;
  while (at < end) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region,
                     sizeof region) != sizeof region) {
      at += system.dwAllocationGranularity;  // not queryable: step over it
      continue;
    }
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      total += static_cast<long long>(region.RegionSize);
    }
    // Goes on from the region's own end, so each region is counted once.
    at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) +
         region.RegionSize;
  }
  return total;
}
#else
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
  // The fields are page counts in a fixed order, so size must be read to reach the two that are
  // used.
  statm >> size >> resident >> shared;
  return (resident - shared) * sysconf(_SC_PAGESIZE);
}
#endif

}  // namespace

ProcessFigures MeasureProcess() { return {HandleCount(), PrivateBytes()}; }

std::string Describe(const ProcessFigures& figures) {
  // Whole KiB, rounded down: 1535 bytes show as 1.
  return std::to_string(figures.handles) + " handles, " +
         std::to_string(figures.privateBytes / 1024) + " KiB private";
}

}  // namespace vorn::test
