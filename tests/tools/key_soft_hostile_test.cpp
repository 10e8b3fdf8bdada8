// SPDX-License-Identifier: Apache-2.0
// key_soft where another user got to its folder first: planted links at
// its state and at the names of its temporaries, a FIFO in the state's
// place. Each case is the attacker's step, the victim's request, and what
// must hold after it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "case_name.h"
#include "key_soft.h"
#include "test_support.h"
#include "tools_helpers.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorn::test {
namespace {

int Write(Library& library) {
  std::string bytes = "new";
  return library.writeKey(1, 0, reinterpret_cast<vorn_value>(bytes.data()),
                          static_cast<vorn_value>(bytes.size()));
}

#ifndef _WIN32

// A file of the victim's that a planted link points at.
struct Victim {
  fs::path path;
  std::string bytes = "the victim's own file\n";
};

struct PlantCase {
  std::string name;
  // The attacker's step in the driver folder; the state path is given.
  std::function<void(const fs::path& state, const Victim& victim)> plant;
  // The victim's request; its result.
  std::function<int(Library&)> request;
  int result;
};

void PrintTo(const PlantCase& row, std::ostream* out) { *out << row.name; }

int Check(Library& library) { return library.checkKey(0); }

// The names the driver once used for its temporaries: the state's name and
// the process id.
void PlantAtTemporaryNames(const fs::path& state, const Victim& victim) {
  for (const std::string& tail : {".tmp" + std::to_string(getpid()),
                                  ".tmp" + std::to_string(getppid())}) {
    fs::create_symlink(victim.path, state.string() + tail);
  }
}

const PlantCase kPlants[] = {
    {"LinkAtTheTemporaryOnFirstUse", PlantAtTemporaryNames, Check, 0},
    {"LinkAtTheTemporaryOnAWrite",
     [](const fs::path& state, const Victim& victim) {
       WriteFile(state, JoinLines(DefaultStateLines()));
       PlantAtTemporaryNames(state, victim);
     },
     Write, 0},
    {"LinkAtTheState",
     [](const fs::path& state, const Victim& victim) {
       WriteFile(victim.path, JoinLines(DefaultStateLines()));
       fs::create_symlink(victim.path, state);
     },
     Write, KEY_SOFT_STATE_IO},
    {"FifoAtTheState",
     [](const fs::path& state, const Victim&) {
       ASSERT_EQ(mkfifo(state.c_str(), 0600), 0);
     },
     Check, KEY_SOFT_STATE_IO},
};

class KeySoftPlanted : public testing::TestWithParam<PlantCase> {};

TEST_P(KeySoftPlanted, NeverWritesThroughALinkNorWaitsOnAFifo) {
  Sandbox sandbox;
  AddKeySoft(sandbox);
  Sandbox elsewhere;
  Victim victim{elsewhere.Dir() / "victim.txt"};
  WriteFile(victim.path, victim.bytes);
  GetParam().plant(StatePath(sandbox), victim);
  victim.bytes = ReadFile(victim.path);
  {
    Library library(sandbox.LibraryPath());
    EXPECT_EQ(GetParam().request(library), GetParam().result)
        << library.ErrorText();
  }
  EXPECT_EQ(ReadFile(victim.path), victim.bytes)
      << "the victim's file was written through a planted link";
  for (const auto& entry : fs::directory_iterator(sandbox.DriverDir())) {
    const bool planted = fs::is_symlink(entry.symlink_status());
    const bool temporary =
        entry.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_FALSE(temporary && !planted)
        << "a temporary was left: " << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, KeySoftPlanted, testing::ValuesIn(kPlants),
                         CaseName());

// A key's contents are secrets: even a state made by root where every
// user reads the driver folder is its owner's alone.
TEST(KeySoftState, IsReadableByItsOwnerAlone) {
  Sandbox sandbox;
  AddKeySoft(sandbox);
  {
    Library library(sandbox.LibraryPath());
    ASSERT_EQ(Check(library), 0) << library.ErrorText();
    ASSERT_EQ(Write(library), 0) << library.ErrorText();
  }
  struct stat state {};
  ASSERT_EQ(stat(StatePath(sandbox).c_str(), &state), 0);
  EXPECT_EQ(state.st_mode & 07777, 0600u)
      << "mode " << std::oct << (state.st_mode & 07777);
}

#endif

// Writes the soft key until it is killed; makes the file named second
// once the first write is done.
int WriteUntilKilled(const std::vector<std::string>& arguments) {
  Library library(arguments.at(0));
  if (Write(library) != 0) return 1;
  WriteFile(arguments.at(1), "");
  while (Write(library) == 0) {
  }
  return 1;
}
const ChildPartRegistration writeUntilKilled("key-soft-write-until-killed",
                                             WriteUntilKilled);

int Temporaries(const Sandbox& sandbox) {
  int count = 0;
  for (const auto& entry :
       fs::directory_iterator(StatePath(sandbox).parent_path())) {
    count += entry.path().filename().string().find(".tmp") != std::string::npos;
  }
  return count;
}

// A writer killed between making its temporary and renaming it leaves the
// key's bytes in a file nothing will rename; the next write removes it.
TEST(KeySoftState, TemporariesOfKilledWritersGoAtTheNextWrite) {
  Sandbox sandbox;
  AddKeySoft(sandbox);
  {
    Library library(sandbox.LibraryPath());
    ASSERT_EQ(Write(library), 0) << library.ErrorText();
  }
  std::minstd_rand pause(7);
  const fs::path writing = sandbox.Dir() / "writing";
  for (int kill = 0; kill < 40; ++kill) {
    fs::remove(writing);
    ChildProcess writer({ProgramPath().string(), "--child",
                         "key-soft-write-until-killed",
                         sandbox.LibraryPath().string(), writing.string()});
    for (int waited = 0; !fs::exists(writing) && waited < 10000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause() % 20));
    ASSERT_TRUE(writer.Running()) << "the writer stopped by itself";
    writer.Kill();
  }
  const int left = Temporaries(sandbox);
  Library library(sandbox.LibraryPath());
  ASSERT_EQ(Write(library), 0) << library.ErrorText();
  EXPECT_EQ(Temporaries(sandbox), 0) << left << " left by killed writers";
}

}  // namespace
}  // namespace vorn::test
