// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <cstdlib>

#include "kit_platform/host_kit_platform.h"
#include "kit_platform/kit_platform.h"

namespace vorn::kit {

namespace {

// On the heap: a large stack frame would need the compiler's stack probe,
// which MSVC-style linkers do not have under MinGW's name.
constexpr DWORD kChunk = 1 << 16;

// Closes with its owner; no C++ runtime is needed for it.
struct OpenFile {
  HANDLE handle;
  ~OpenFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// The attributes alone: GetFileInformationByHandle also asks for the
// volume's serial number, a request Wine sends to a service process.
bool IsPlainFile(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  return GetFileType(file) == FILE_TYPE_DISK &&
         GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info,
                                      sizeof info) &&
         (info.FileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool ReadAll(HANDLE file, FileSink sink, void* context) {
  auto* chunk = static_cast<unsigned char*>(std::malloc(kChunk));
  if (chunk == nullptr) return false;
  bool whole = false;
  DWORD count = 0;
  while (ReadFile(file, chunk, kChunk, &count, nullptr)) {
    if (count == 0) {
      whole = true;
      break;
    }
    sink(context, chunk, count);
  }
  std::free(chunk);
  return whole;
}

}  // namespace

ExportedFunction OwnExport(void* module, const char* name) {
  return reinterpret_cast<ExportedFunction>(reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(module), name)));
}

bool ReadRegularFile(const char* path, FileSink sink, void* context) {
  // A loaded image may be read but not written; the reparse flag opens a
  // link itself, which IsPlainFile then refuses.
  const OpenFile file{CreateFileA(
      path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
      nullptr)};
  return file.handle != INVALID_HANDLE_VALUE && IsPlainFile(file.handle) &&
         ReadAll(file.handle, sink, context);
}

// The path the loader reports is where the image came from: while it is
// loaded it can be renamed, never written.
bool ReadModuleImage(void* module, FileSink sink, void* context) {
  char* path = ModuleFilePathOf(module);
  const bool read = path != nullptr && ReadRegularFile(path, sink, context);
  std::free(path);
  return read;
}

// GetModuleHandleA takes no reference, so there is none to hand back.
void* LoadedLibrary() { return GetModuleHandleA("VornManage.dll"); }

void ReleaseLoadedLibrary(void*) {}

}  // namespace vorn::kit
