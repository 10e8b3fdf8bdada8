// SPDX-License-Identifier: Apache-2.0
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/driver_list.h"
#include "harness.h"
#include "system.h"

namespace vorn::bench::sys {

namespace {
constexpr DWORD kRememberedMax = vorn::kRememberedNameMax;

// Accepts both separators and keeps the last one; a path without any gives an empty string, since
// npos + 1 is 0.
std::string Directory(std::string path) {
  return path.substr(0, path.find_last_of("\\/") + 1);
}

// The paths the benchmark makes are ANSI; the safe steps take the wide
// calls, as the library does.
std::wstring Wide(const std::string& path) {
  const int size = static_cast<int>(path.size());
  const int length =
      MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), size, wide.data(), length);
  return wide;
}

// A file on the disk, neither a link nor a folder: the cheapest calls that
// tell.
bool IsPlainFile(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  return GetFileType(file) == FILE_TYPE_DISK &&
         GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info,
                                      sizeof info) &&
         !(info.FileAttributes &
           (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

std::size_t HeapBytesOf(HANDLE heap) {
  std::size_t bytes = 0;
  // The lock keeps other threads from changing the heap during the walk; a heap that cannot be
  // locked counts as 0.
  if (!HeapLock(heap)) return 0;
  // The entry must start zeroed: a null lpData tells HeapWalk to begin at the first block.
  PROCESS_HEAP_ENTRY entry{};
  while (HeapWalk(heap, &entry)) {
    if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
  }
  HeapUnlock(heap);
  return bytes;
}
std::size_t CommittedPrivateBytes() {
  std::size_t bytes = 0;
  MEMORY_BASIC_INFORMATION region{};
  // Each step goes to the end of the region just described: base 0x10000 with size 0x3000 leads to
  // 0x13000. The walk ends when VirtualQuery fails beyond the last region.
  for (const char* at = nullptr;
       VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      bytes += region.RegionSize;
    }
  }
  return bytes;
}

}  // namespace

std::string ProgramDir() {
  std::string path(32768, '\0');
  DWORD length =
      GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return Directory(path);
}

std::string TempRoot() {
  char path[MAX_PATH + 1] = {};
  // GetTempPathA ends the path with a backslash, so none is added.
  DWORD length = GetTempPathA(sizeof path, path);
  return std::string(path, length);
}

void CopyBinary(const std::string& from, const std::string& to) {
  if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) {
    throw std::runtime_error("cannot copy " + from + " to " + to);
  }
}

bool ReadRemembered(const std::string& path, Steps steps) {
  HANDLE file =
      steps == Steps::kSafe
          ? CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                        nullptr)
          : CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char bytes[kRememberedMax];
  DWORD read = 0;
  BOOL ok = (steps == Steps::kPlain || IsPlainFile(file)) &&
            ReadFile(file, bytes, kRememberedMax, &read, nullptr);
  CloseHandle(file);
  return ok && read > 0;
}

int SearchDrivers(const std::string& pattern) {
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  // FindFirstFileA has already delivered a match, so it is counted before the next is asked for.
  do {
    ++count;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return count;
}

bool IsPlainDriverFile(const std::string& path) {
  HANDLE file =
      CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool plain = IsPlainFile(file);
  CloseHandle(file);
  return plain;
}

bool ReadDriverHeaders(const std::string& path) {
  HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  char page[4096];
  DWORD read = 0;
  const bool ok = GetFileSizeEx(file, &size) &&
                  ReadFile(file, page, sizeof page, &read, nullptr) && read > 0;
  CloseHandle(file);
  return ok;
}

void* OpenModule(const std::string& path, Steps steps) {
  if (steps == Steps::kPlain) return LoadLibraryA(path.c_str());
  return LoadLibraryExW(
      Wide(path).c_str(), nullptr,
      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

void* FindExport(void* module, const char* name) {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

std::size_t ModulePath(void* module, char* out, std::size_t capacity) {
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module), out,
                                          static_cast<DWORD>(capacity));
  // When the buffer is too small the call cuts the path and returns the capacity, so an equal
  // length means it did not fit.
  return length < capacity ? length : 0;
}

MemoryFigures Memory() {
  MemoryFigures figures;
  PROCESS_MEMORY_COUNTERS_EX counters{};
  // The call needs cb set, and the larger size tells it to fill in PrivateUsage, which the plain
  // structure lacks.
  counters.cb = sizeof counters;
  if (K32GetProcessMemoryInfo(
          GetCurrentProcess(),
          reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
          sizeof counters)) {
    figures.privateBytes = counters.PrivateUsage;
  }
  // Wine reports no PrivateUsage: count committed private pages instead.
  if (figures.privateBytes == 0) figures.privateBytes = CommittedPrivateBytes();
  // The 16 spare slots allow for heaps made between the two calls. With 3 heaps, 19 slots are made
  // and then cut to 3.
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
  DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  heaps.resize(std::min<std::size_t>(count, heaps.size()));
  for (HANDLE heap : heaps) figures.heapBytes += HeapBytesOf(heap);
  return figures;
}

const char* PrivateBytesName() {
  return "PrivateUsage, else committed private pages";
}
const char* HeapBytesName() { return "busy heap bytes (HeapWalk)"; }

}  // namespace vorn::bench::sys

namespace vorn::bench {
double NowNs() {
  // Asked once, on the first call, as the frequency is fixed while the system runs: 10 MHz gives
  // 100 ns per tick.
  static const double nsPerTick = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1e9 / static_cast<double>(frequency.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * nsPerTick;
}
}  // namespace vorn::bench
