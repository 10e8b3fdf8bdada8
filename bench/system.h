// SPDX-License-Identifier: Apache-2.0
// The bare operating-system steps a request is made of, and the process
// figures the benchmarks read. Floors are built from these alone.
#pragma once

#include <cstddef>
#include <string>

namespace vorn::bench::sys {

// Folder of this program, with its trailing separator.
std::string ProgramDir();
// Where benchmark folders are made.
std::string TempRoot();
void CopyBinary(const std::string& from, const std::string& to);

// How a bare request reaches its files. Safe: as the library must, the
// file opened without following a link and checked to be a plain file on
// the disk, the driver checked the same way and loaded with its own DLLs
// from its folder and the system's only. Plain: the system's first calls.
enum class Steps { kSafe, kPlain };

// Opens the file with the library's sharing mode, reads at most 200 bytes,
// closes it. False when it cannot be opened.
bool ReadRemembered(const std::string& path, Steps steps);
// One directory search for a driver pattern; the number of matches.
int SearchDrivers(const std::string& pattern);
// The safe steps' check of a driver file before it is loaded: a regular
// file, no folder, FIFO or device.
bool IsPlainDriverFile(const std::string& path);

void* OpenModule(const std::string& path, Steps steps = Steps::kPlain);
// A check a request may add before the load, timed alone beside the
// stages: the driver opened as a file, its size taken and its headers read
// on that descriptor (Linux: the ELF header and program headers by pread;
// Windows: the first page, where the image headers are). False when it
// cannot be read.
bool ReadDriverHeaders(const std::string& path);
void* FindExport(void* module, const char* name);
void CloseModule(void* module);
// The module's file path into `out` as a host gets it, with no allocation;
// its length, 0 when it does not fit.
std::size_t ModulePath(void* module, char* out, std::size_t capacity);

struct MemoryFigures {
  std::size_t privateBytes = 0;  // pages of this process alone
  std::size_t heapBytes = 0;     // bytes the allocators hand out
};
MemoryFigures Memory();
// How this platform names the two figures.
const char* PrivateBytesName();
const char* HeapBytesName();

}  // namespace vorn::bench::sys
