// SPDX-License-Identifier: Apache-2.0
// The process as Windows (and Wine) shows it to itself.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "platform/platform.h"
#include "platform/windows_wide.h"
#include "probes/guarded_buffer.h"
#include "probes/probe_pages.h"
#include "probes/process_probe.h"

namespace vorn::platform {

namespace pages {

std::size_t PageSize() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize;
}

unsigned char* MapReadWrite(std::size_t bytes) {
  void* base =
      VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!base) throw std::runtime_error("cannot map a guarded buffer");
  return static_cast<unsigned char*>(base);
}

void Forbid(unsigned char* page, std::size_t bytes) {
  DWORD before = 0;
  if (!VirtualProtect(page, bytes, PAGE_NOACCESS, &before))
    throw std::runtime_error("cannot protect a guard page");
}

void Allow(unsigned char* page, std::size_t bytes) {
  DWORD before = 0;
  VirtualProtect(page, bytes, PAGE_READWRITE, &before);
}

void Unmap(unsigned char* base, std::size_t) {
  VirtualFree(base, 0, MEM_RELEASE);
}

}  // namespace pages

namespace {

void (*otherFault)(unsigned long) = nullptr;

LONG CALLBACK OpenGuard(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
      record.NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  auto* address = reinterpret_cast<const void*>(record.ExceptionInformation[1]);
  unsigned char* page = pages::GuardHolding(address);
  if (!page) return EXCEPTION_CONTINUE_SEARCH;
  pages::Allow(page, pages::PageSize());
  pages::MarkOpened(page);
  return EXCEPTION_CONTINUE_EXECUTION;
}

LONG WINAPI LastChance(EXCEPTION_POINTERS* info) {
  if (otherFault) otherFault(info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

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
    at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) +
         region.RegionSize;
  }
  return total;
}

struct SnapshotCloser {
  HANDLE handle;
  ~SnapshotCloser() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
    folder += '\\';
  return folder;
}

}  // namespace

void CatchGuardWrites(void (*onOtherFault)(unsigned long code)) {
  otherFault = onOtherFault;
  AddVectoredExceptionHandler(1, &OpenGuard);
  SetUnhandledExceptionFilter(&LastChance);
}

ProcessFigures MeasureProcess() { return {HandleCount(), PrivateBytes()}; }

unsigned long NextLocalSlot() {
  DWORD slot = TlsAlloc();
  TlsFree(slot);
  return slot;
}

std::vector<unsigned long> ThreadIds() {
  std::vector<unsigned long> ids;
  SnapshotCloser snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0)};
  if (snapshot.handle == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD own = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot.handle, &entry); more;
       more = Thread32Next(snapshot.handle, &entry)) {
    if (entry.th32OwnerProcessID == own) ids.push_back(entry.th32ThreadID);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool ModuleLoaded(const std::string& location) {
  return GetModuleHandleW(Wide(location).c_str()) != nullptr;
}

std::string ProgramPath() { return ModuleLocation(nullptr).value_or(""); }

std::vector<std::string> SystemLibraryFolders() {
  std::vector<std::string> folders;
  wchar_t path[MAX_PATH] = {};
  for (auto folder : {GetSystemDirectoryW, GetWindowsDirectoryW}) {
    const UINT length = folder(path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      folders.push_back(WithSeparator(Utf8(std::wstring_view(path, length))));
    }
  }
  return folders;
}

std::vector<std::string> LibrarySearchFolders() {
  std::vector<std::string> folders;
  const std::string all = EnvironmentLocation("PATH").value_or("");
  for (std::size_t at = 0; at <= all.size();) {
    std::size_t end = all.find(';', at);
    if (end == std::string::npos) end = all.size();
    if (end > at) folders.push_back(WithSeparator(all.substr(at, end - at)));
    at = end + 1;
  }
  return folders;
}

bool IsSystemModuleName(const std::string& name) {
  std::string lower = name;
  LowerCase(lower);
  return lower.rfind("api-ms-", 0) == 0 || lower.rfind("ext-ms-", 0) == 0;
}

}  // namespace vorn::platform
