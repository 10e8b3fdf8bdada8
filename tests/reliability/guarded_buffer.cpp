/*
 * Maps whole pages, fills them with a known byte, takes all access away from the last one and
 * places the buffer so that its end touches that page. A check afterwards finds stray writes by
 * comparing bytes with the fill, and the destructor gives the whole mapping back.
 */
#include "guarded_buffer.h"

#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vorn::test {

namespace {

std::size_t PageSize() {
#ifdef _WIN32
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

unsigned char* MapReadWrite(std::size_t bytes) {
#ifdef _WIN32
  void* base =
      VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) base = nullptr;
#endif
  if (!base) throw std::runtime_error("cannot map a guarded buffer");
  return static_cast<unsigned char*>(base);
}

void Forbid(unsigned char* page, std::size_t bytes) {
#ifdef _WIN32
  DWORD before = 0;
  bool done = VirtualProtect(page, bytes, PAGE_NOACCESS, &before);
#else
  bool done = mprotect(page, bytes, PROT_NONE) == 0;
#endif
  if (!done) throw std::runtime_error("cannot protect a guard page");
}

void Unmap(unsigned char* base, std::size_t bytes) {
#ifdef _WIN32
  (void)bytes;
  // MEM_RELEASE demands a size of 0 and frees the whole reservation.
  VirtualFree(base, 0, MEM_RELEASE);
#else
  munmap(base, bytes);
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(std::size_t size) : size_(size) {
  const std::size_t page = PageSize();
  // The extra page leaves at least one filled byte before the buffer at every size. With 4096-byte
  // pages, size 100 takes one data page and starts at offset 3996; size 4096 takes two and starts
  // at 4096.
  const std::size_t dataPages = size / page + 1;
  mapped_ = (dataPages + 1) * page;
  base_ = MapReadWrite(mapped_);
  unsigned char* guard = base_ + dataPages * page;
  std::memset(base_, kUntouched, dataPages * page);
  Forbid(guard, page);
  data_ = guard - size;
}

GuardedBuffer::~GuardedBuffer() { Unmap(base_, mapped_); }

std::string GuardedBuffer::ChangedFrom(std::size_t from) const {
  std::string changed;
  for (unsigned char* byte = base_; byte < data_ + size_; ++byte) {
    // Bytes ahead of the buffer come out as negative offsets: -1 is the one just before it.
    if (byte >= data_ && byte < data_ + from) continue;
    if (*byte != kUntouched) {
      changed += std::to_string(byte - data_) + " ";
    }
  }
  return changed;
}

}  // namespace vorn::test
