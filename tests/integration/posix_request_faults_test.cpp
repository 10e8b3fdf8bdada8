// SPDX-License-Identifier: Apache-2.0
// What a host on Linux may do around a request, and what a bad file in the
// driver folder may be: the request still ends, in the library's own
// folder, with the next driver serving.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "case_name.h"
#include "test_support.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

// --- A driver file cut short ---------------------------------------------

// Where the last loadable segment of an ELF object ends in its file.
std::size_t LoadableEnd(const std::string& image) {
  ElfW(Ehdr) header{};
  std::memcpy(&header, image.data(), sizeof header);
  std::size_t end = 0;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    std::memcpy(&segment, image.data() + header.e_phoff + i * sizeof segment,
                sizeof segment);
    if (segment.p_type == PT_LOAD) {
      end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
    }
  }
  return end;
}

struct CutCase {
  std::string name;
  // How many bytes of the built driver the file keeps, given where its
  // loadable segments end.
  std::function<std::size_t(std::size_t loadableEnd)> keep;
};

void PrintTo(const CutCase& row, std::ostream* out) { *out << row.name; }

class CutDriver : public testing::TestWithParam<CutCase> {};

// Mapping a segment past the file's end faults the host at its first touch:
// the file is refused before the loader sees it, and the next one serves.
TEST_P(CutDriver, IsRefusedAndTheNextDriverServes) {
  Sandbox sandbox;
  const std::string cut = DriverName("key_cut");
  const fs::path whole = sandbox.AddDriver(cut);
  const std::string bytes = ReadFile(whole);
  WriteFile(whole, bytes.substr(0, GetParam().keep(LoadableEnd(bytes))));
  sandbox.AddDriver(DriverName("key_good"));
  WriteFile(sandbox.RememberedPath(), cut);
  Library library(sandbox.LibraryPath());
  EXPECT_EQ(library.checkKey(0), 0) << library.ErrorText();
  EXPECT_EQ(library.ErrorText(), "load " + cut + " error\r\n");
  EXPECT_EQ(LoadedDrivers(sandbox.Log()),
            std::vector<std::string>{DriverName("key_good")});
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, CutDriver,
    testing::Values(CutCase{"HalfWayThroughItsSegments",
                            [](std::size_t end) { return end / 2; }},
                    CutCase{"OneByteShortOfItsLastSegment",
                            [](std::size_t end) { return end - 1; }},
                    CutCase{"InsideItsProgramHeaders",
                            [](std::size_t) { return 100; }}),
    CaseName{});

// --- A fork while another thread is in a request -------------------------

// Waits for the child at most `limit`; a child still running then is
// killed and counts as hung.
std::optional<int> WaitAtMost(pid_t child, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(5ms);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return std::nullopt;
}

bool LogHas(const Sandbox& sandbox, const std::string& line) {
  for (const std::string& event : sandbox.Log()) {
    if (event == line) return true;
  }
  return false;
}

TEST(ForkDuringARequest, TheChildsFirstRequestReturns) {
  Sandbox sandbox;
  const std::string slow = DriverName("key_slow");
  sandbox.AddDriver(slow, {}, "key_mis_slow");
  Library library(sandbox.LibraryPath());
  std::thread inRequest([&] { EXPECT_EQ(library.checkKey(0), 0); });
  for (int waited = 0;
       !LogHas(sandbox, slow + " CheckHardKey begin") && waited < 5000;
       ++waited) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(LogHas(sandbox, slow + " CheckHardKey begin"));
  const pid_t child = fork();
  if (child == 0) _exit(library.checkKey(0) == 0 ? 0 : 1);
  inRequest.join();
  ASSERT_GT(child, 0);
  const std::optional<int> exit = WaitAtMost(child, 10s);
  ASSERT_TRUE(exit.has_value()) << "the child's request never returned";
  EXPECT_EQ(*exit, 0) << "the child's request failed";
}

// --- A library loaded by a relative path ---------------------------------

// In its folder, loads "./<library>", moves to `other` and asks for the
// key id; prints nothing, says by its exit code what the request gave.
int RelativeLoad(const std::vector<std::string>& arguments) {
  if (chdir(arguments.at(0).c_str()) != 0) return 90;
  Library library(fs::path(".") / LibraryFileName());
  if (chdir(arguments.at(1).c_str()) != 0) return 91;
  vorn_id_word id[4] = {};
  return library.getKeyId(id, 0);
}
const ChildPartRegistration relativeLoad("posix-relative-load", RelativeLoad);

TEST(RelativeLibraryPath, KeepsItsFolderAfterTheHostMoves) {
  Sandbox sandbox;
  Sandbox other;
  sandbox.AddDriver(DriverName("key_own"));
  other.AddDriver(DriverName("key_planted"));
  EXPECT_EQ(RunChild({"posix-relative-load", sandbox.Dir().string(),
                      other.Dir().string()}),
            0);
  EXPECT_EQ(other.Log(), std::vector<std::string>{})
      << "a driver of the host's new folder ran";
  EXPECT_FALSE(fs::exists(other.RememberedPath()));
  EXPECT_EQ(LoadedDrivers(sandbox.Log()),
            std::vector<std::string>{DriverName("key_own")});
  EXPECT_EQ(ReadFile(sandbox.RememberedPath()), DriverName("key_own"));
}

}  // namespace
}  // namespace vorn::test
