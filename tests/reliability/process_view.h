// What a host can see of the library's footprint in its own process.
#pragma once

#include <filesystem>
#include <string>

namespace vorn::test {

// Whether the process still has the module of this file loaded.
bool ModuleLoaded(const std::filesystem::path& file);

// The host's own hold on a module, as a host that uses a driver itself has.
class HeldModule {
 public:
  explicit HeldModule(const std::filesystem::path& file);
  ~HeldModule();
  HeldModule(const HeldModule&) = delete;
  HeldModule& operator=(const HeldModule&) = delete;
  bool Held() const { return module_ != nullptr; }

 private:
  void* module_ = nullptr;
};

struct ProcessFigures {
  long long handles = 0;       // open handles (Linux: descriptors)
  long long privateBytes = 0;  // private memory in use
};
ProcessFigures MeasureProcess();

// The slot a new thread-local variable would get now; a leaked slot moves it.
unsigned long NextLocalSlot();
std::string Describe(const ProcessFigures& figures);

}  // namespace vorn::test
