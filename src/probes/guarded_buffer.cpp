// SPDX-License-Identifier: Apache-2.0
#include "probes/guarded_buffer.h"

#include <atomic>
#include <cstring>

#include "probes/probe_pages.h"

namespace vorn::platform {

namespace pages {

namespace {
// Few buffers live at once; a fault handler may read these at any time.
constexpr int kGuardsMax = 64;
std::atomic<unsigned char*> guards[kGuardsMax];
std::atomic<bool> opened[kGuardsMax];

int SlotOf(const void* address) {
  const std::size_t size = PageSize();
  const auto* at = static_cast<const unsigned char*>(address);
  for (int i = 0; i < kGuardsMax; ++i) {
    unsigned char* guard = guards[i].load();
    if (guard && at >= guard && at < guard + size) return i;
  }
  return -1;
}
}  // namespace

void RegisterGuard(unsigned char* page) {
  for (int i = 0; i < kGuardsMax; ++i) {
    unsigned char* empty = nullptr;
    if (guards[i].compare_exchange_strong(empty, page)) {
      opened[i].store(false);
      return;
    }
  }
}

void UnregisterGuard(unsigned char* page) {
  const int slot = SlotOf(page);
  if (slot >= 0) guards[slot].store(nullptr);
}

unsigned char* GuardHolding(const void* address) {
  const int slot = SlotOf(address);
  return slot < 0 ? nullptr : guards[slot].load();
}

void MarkOpened(unsigned char* page) {
  const int slot = SlotOf(page);
  if (slot >= 0) opened[slot].store(true);
}

bool WasOpened(const unsigned char* page) {
  const int slot = SlotOf(page);
  return slot >= 0 && opened[slot].load();
}

}  // namespace pages

GuardedBuffer::GuardedBuffer(std::size_t size, unsigned char fill)
    : size_(size), fill_(fill) {
  const std::size_t page = pages::PageSize();
  const std::size_t dataPages = size / page + 1;
  mapped_ = (dataPages + 1) * page;
  base_ = pages::MapReadWrite(mapped_);
  unsigned char* guard = base_ + dataPages * page;
  std::memset(base_, fill, mapped_);
  pages::Forbid(guard, page);
  pages::RegisterGuard(guard);
  data_ = guard - size;
}

GuardedBuffer::~GuardedBuffer() {
  pages::UnregisterGuard(data_ + size_);
  pages::Unmap(base_, mapped_);
}

std::string GuardedBuffer::ChangedFrom(std::size_t from) const {
  std::string changed;
  for (unsigned char* byte = base_; byte < data_ + size_; ++byte) {
    if (byte >= data_ && byte < data_ + from) continue;
    if (*byte != fill_) {
      changed += std::to_string(byte - data_) + " ";
    }
  }
  return changed;
}

std::size_t GuardedBuffer::BytesPastEnd() const {
  const unsigned char* guard = data_ + size_;
  // Still forbidden: nothing got in.
  if (!pages::WasOpened(guard)) return 0;
  std::size_t written = 0;
  for (std::size_t i = 0; i < pages::PageSize(); ++i) {
    written += guard[i] != fill_;
  }
  return written;
}

}  // namespace vorn::platform
