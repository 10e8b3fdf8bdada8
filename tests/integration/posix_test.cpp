// SPDX-License-Identifier: Apache-2.0
// What the Linux library must hold beyond the shared behaviour: drivers and
// the library really leave the process, the shared block is the user's own
// and lives exactly as long as a process has the library loaded, and the
// locks on "tempfile.key" shut out what they must between processes and
// die with their holder.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "case_name.h"
#include "core/contract.h"
#include "test_support.h"

namespace vorn::test {
namespace {

// Seven slots of 1024 bytes come first, 7168 in all, then seven 4-byte flags: 7168 + 28 = 7196.
// File ids therefore run from 0 to 6.
constexpr std::size_t kBlockSize = 7196;
constexpr std::size_t kFlagsOffset = 7168;

// RTLD_NOLOAD finds a module only if it is already loaded and never loads it. A hit still adds a
// reference, so it has to be closed again or the probe itself would keep the module in memory. The
// handle is only compared with null after that, not used.
bool IsLoaded(const fs::path& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// The whole line must match, not just its beginning.
bool HasEvent(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// --- Drivers and the library leave the process -------------------------

struct UnloadCase {
  std::string name;
  std::string variant;
  DriverBehaviour behaviour;
  // Makes the one request under test; its result is not checked, since several rows are meant to
  // fail.
  std::function<void(Library&)> request;
};

// Without this, googletest would print the raw bytes of a row in failure messages.
void PrintTo(const UnloadCase& row, std::ostream* out) { *out << row.name; }

class Unload : public testing::TestWithParam<UnloadCase> {};

TEST_P(Unload, DriverIsGoneAfterTheRequest) {
  const UnloadCase& row = GetParam();
  Sandbox sandbox;
  fs::path driver =
      sandbox.AddDriver(DriverName("key_a"), row.behaviour, row.variant);
  Library library(sandbox.LibraryPath());
  row.request(library);
  // Without this check a request that never loaded the driver would pass as one that unloaded it.
  ASSERT_TRUE(HasEvent(sandbox.Log(), DriverName("key_a") + " load"))
      << "the request must have loaded the driver; error text: "
      << library.ErrorText();
  // The library is still loaded here, so the request itself must have released the driver; the
  // library's own unloading cannot hide a leak.
  EXPECT_FALSE(IsLoaded(driver))
      << "the driver is still mapped after the request";
}

// The rows end a request in different ways: success, an error from the driver, a refused handshake
// and a missing export. A driver left open on one of these ways out would show only in its own
// row.
INSTANTIATE_TEST_SUITE_P(
    Requests, Unload,
    testing::Values(UnloadCase{"GetKeyIdServed",
                               "key_test_full",
                               {},
                               [](Library& l) {
                                 vorn_id_word id[4] = {};
                                 l.getKeyId(id, 0);
                               }},
                    UnloadCase{"CheckFailedWithText", "key_test_full",
                               Failing(7, "no key"),
                               [](Library& l) { l.checkKey(0); }},
                    UnloadCase{"ReadMissServed",
                               "key_test_full",
                               {},
                               [](Library& l) {
                                 unsigned char file[32] = {};
                                 l.readKey(file, 32, 0, 4);
                               }},
                    UnloadCase{"WriteServed",
                               "key_test_full",
                               {},
                               [](Library& l) { l.writeKey(1, 2, 3, 4); }},
                    UnloadCase{"RefusedByTheHandshake", "key_test_full",
                               Answering("wrong"),
                               [](Library& l) { l.checkKey(0); }},
                    UnloadCase{"ExportMissing",
                               "key_test_checkonly",
                               {},
                               [](Library& l) { l.writeKey(1, 2, 3, 4); }}),
    CaseName());

// Shows that IsLoaded can give both answers; if it were stuck at false, the unload tests would
// pass whatever the library did.
TEST(UnloadProbe, SeesAModuleThatIsLoaded) {
  Sandbox sandbox;
  fs::path driver = sandbox.AddDriver(DriverName("key_a"));
  void* handle = dlopen(driver.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_TRUE(IsLoaded(driver));
  dlclose(handle);
  EXPECT_FALSE(IsLoaded(driver));
}

TEST(UnloadLibrary, LeavesNothingMappedAfterItsRequests) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"));
  {
    Library library(sandbox.LibraryPath());
    vorn_id_word id[4] = {};
    unsigned char file[16] = {};
    ASSERT_EQ(library.getKeyId(id, 0), 0) << library.ErrorText();
    ASSERT_EQ(library.readKey(file, 16, 0, 2), 0) << library.ErrorText();
    // IsLoaded drops the reference it takes, so asking here does not keep the library mapped past
    // the end of this block.
    ASSERT_TRUE(IsLoaded(sandbox.LibraryPath()));
  }
  EXPECT_FALSE(IsLoaded(sandbox.LibraryPath()))
      << "the library is still mapped after its last dlclose";
}

// --- The shared block ---------------------------------------------------

// The library names its block after the user and its own file as loaded.
std::string BlockName(const fs::path& library) {
  struct stat file {};
  if (stat(library.c_str(), &file) != 0) return "";
  return SharedBlockName(
      static_cast<unsigned>(geteuid()),
      static_cast<unsigned long long>(file.st_dev),
      static_cast<unsigned long long>(file.st_ino),
      static_cast<unsigned long long>(file.st_mtim.tv_sec) * 1000000000ull +
          static_cast<unsigned long long>(file.st_mtim.tv_nsec));
}

// A read-only view of a named block, for the test to look into.
class BlockView {
 public:
  // Opened without O_CREAT, so looking for a block never creates one.
  explicit BlockView(const std::string& name)
      : fd_(shm_open(name.c_str(), O_RDONLY, 0)) {
    if (fd_ < 0) return;
    fstat(fd_, &stat_);
    // An empty block cannot be mapped; it still counts as existing, but has no bytes to show.
    if (stat_.st_size <= 0) return;
    // The shared mapping shows what the library writes after the view was made, so one view can be
    // compared before and after a read.
    void* map = mmap(nullptr, static_cast<std::size_t>(stat_.st_size),
                     PROT_READ, MAP_SHARED, fd_, 0);
    if (map != MAP_FAILED) bytes_ = static_cast<const unsigned char*>(map);
  }
  ~BlockView() {
    if (bytes_) {
      munmap(const_cast<unsigned char*>(bytes_),
             static_cast<std::size_t>(stat_.st_size));
    }
    if (fd_ >= 0) close(fd_);
  }
  // A copy would unmap the bytes and close the descriptor a second time.
  BlockView(const BlockView&) = delete;
  BlockView& operator=(const BlockView&) = delete;

  bool Exists() const { return fd_ >= 0; }
  const struct stat& Stat() const { return stat_; }
  std::int32_t Flag(int fileId) const {
    std::int32_t flag = -1;
    if (Size() == kBlockSize) {
      std::memcpy(&flag,
                  bytes_ + kFlagsOffset + 4 * static_cast<std::size_t>(fileId),
                  sizeof flag);
    }
    return flag;
  }
  // A flag's two low bits are its state; both clear: cached.
  bool Cached(int fileId) const { return (Flag(fileId) & 3) == 0; }
  std::string Slot(int fileId, std::size_t length) const {
    if (Size() != kBlockSize) return "";
    return std::string(reinterpret_cast<const char*>(bytes_) +
                           1024 * static_cast<std::size_t>(fileId),
                       length);
  }

 private:
  // Counts only mapped bytes, so a block that exists but could not be mapped has size 0 and is
  // never read through a null pointer.
  std::size_t Size() const {
    return bytes_ ? static_cast<std::size_t>(stat_.st_size) : 0;
  }
  int fd_;
  struct stat stat_ {};
  const unsigned char* bytes_ = nullptr;
};

// The process's XDG_RUNTIME_DIR while the object lives; unset for none.
class RuntimeFolderVariable {
 public:
  explicit RuntimeFolderVariable(const std::optional<fs::path>& folder) {
    // The old value is copied before anything is set, since setenv and unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(kName)) old_ = old;
    Set(folder ? std::optional<std::string>(folder->string()) : std::nullopt);
  }
  // A variable that was not set before is removed again, not left as an empty string.
  ~RuntimeFolderVariable() { Set(old_); }
  RuntimeFolderVariable(const RuntimeFolderVariable&) = delete;
  RuntimeFolderVariable& operator=(const RuntimeFolderVariable&) = delete;

 private:
  static constexpr const char* kName = "XDG_RUNTIME_DIR";
  static void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(kName, value->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }
  std::optional<std::string> old_;
};

class SharedBlock : public testing::Test {
 protected:
  SharedBlock() {
    // The driver's data repeats "slot", so the 8 bytes read below come out as "slotslot".
    sandbox_.AddDriver(DriverName("key_a"), Reading("slot"));
    name_ = BlockName(sandbox_.LibraryPath());
  }
  // Clears away blocks that died with their process or were planted by a test. When the name is
  // already gone the call simply fails, and that is ignored.
  ~SharedBlock() override { shm_unlink(name_.c_str()); }

  // Reads file 1 twice and resets: how many reads reached the driver.
  int DriverReadsOfTwo() {
    // Counting from here lets a test call this after earlier reads. The result is 1 when the
    // second read came from the cache and 2 when both reached the driver.
    const int before = ReadHardKeyCalls();
    Library library(sandbox_.LibraryPath());
    for (int round = 1; round <= 2; ++round) {
      unsigned char file[8] = {};
      EXPECT_EQ(library.readKey(file, 8, 0, 1), 0) << library.ErrorText();
      EXPECT_EQ(std::string(reinterpret_cast<char*>(file), 8), "slotslot")
          << "round " << round;
    }
    // The reset empties the cache, so what a caller reads afterwards does not come from these two
    // reads.
    EXPECT_EQ(library.reset(), 1);
    return ReadHardKeyCalls() - before;
  }

  // These look for the block in shared memory, not in a runtime folder.
  RuntimeFolderVariable noRuntimeFolder_{std::nullopt};

  int ReadHardKeyCalls() const {
    int calls = 0;
    for (const std::string& line : sandbox_.Log()) {
      // rfind with position 0 tests only the start of the line; the comparison adds 1 or 0 to the
      // count.
      calls += line.rfind(DriverName("key_a") + " ReadHardKey", 0) == 0;
    }
    return calls;
  }

  // Declared after the runtime folder variable, which is therefore in place before the sandbox
  // exists and restored only after it is gone.
  Sandbox sandbox_;
  std::string name_;
};

TEST_F(SharedBlock, IsTheUsersOwnWithModeAndSize) {
  ASSERT_FALSE(name_.empty());
  Library library(sandbox_.LibraryPath());
  BlockView block(name_);
  ASSERT_TRUE(block.Exists()) << "no block named " << name_;
  EXPECT_EQ(block.Stat().st_uid, geteuid());
  EXPECT_EQ(block.Stat().st_mode & 07777, 0600u)
      << "mode " << std::oct << (block.Stat().st_mode & 07777);
  EXPECT_EQ(block.Stat().st_size, static_cast<off_t>(kBlockSize));
  for (int fileId = 0; fileId < 7; ++fileId) {
    EXPECT_EQ(block.Flag(fileId), 1) << "fresh flag of file " << fileId;
  }
  EXPECT_EQ(block.Slot(3, 8), std::string(8, '\0'));

  unsigned char file[8] = {};
  ASSERT_EQ(library.readKey(file, 8, 0, 3), 0) << library.ErrorText();
  EXPECT_EQ(block.Slot(3, 8), "slotslot") << "the read is stored in this block";
  EXPECT_TRUE(block.Cached(3));
  EXPECT_EQ(block.Flag(2), 1);
}

// Takes the library's path and a file id. The result of the read becomes the child's result, and
// the library is unloaded normally on return.
int ReadInChild(const std::vector<std::string>& arguments) {
  Library library(arguments.at(0));
  unsigned char file[8] = {};
  return library.readKey(file, 8, 0, std::stoi(arguments.at(1)));
}
// Registered during static initialization under the name that RunChild is given as its first
// argument.
const ChildPartRegistration readInChild("posix-read", ReadInChild);

TEST_F(SharedBlock, LivesWhileAnyProcessHasTheLibraryLoaded) {
  {
    Library library(sandbox_.LibraryPath());
    ASSERT_EQ(RunChild({"posix-read", sandbox_.LibraryPath().string(), "2"}),
              0);
    // The driver's log lies in the sandbox, so calls made by the child are counted here as well.
    ASSERT_EQ(ReadHardKeyCalls(), 1);
    EXPECT_TRUE(BlockView(name_).Exists())
        << "the child's exit took the block from a process that still has "
           "the library";
    unsigned char file[8] = {};
    EXPECT_EQ(library.readKey(file, 8, 0, 2), 0) << library.ErrorText();
    EXPECT_EQ(ReadHardKeyCalls(), 1) << "the child's read must be served";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file), 8), "slotslot");
  }
  // A new view is made here because one opened earlier would go on reporting the block after its
  // name was removed.
  EXPECT_FALSE(BlockView(name_).Exists())
      << "the last process to unload leaves no block behind";
  Library again(sandbox_.LibraryPath());
  unsigned char file[8] = {};
  EXPECT_EQ(again.readKey(file, 8, 0, 2), 0) << again.ErrorText();
  // One call came from the child and one from this read; the read served from the block in between
  // added none.
  EXPECT_EQ(ReadHardKeyCalls(), 2) << "a block made anew holds nothing";
}

// Reads file 2 and dies without unloading: nothing of the library's own
// leaving runs, as when a process is killed.
int ReadAndDie(const std::vector<std::string>& arguments) {
  // Never deleted on purpose: the destructor would unload the library, and this process must end
  // without that.
  auto* library = new Library(arguments.at(0));
  unsigned char file[8] = {};
  int result = library->readKey(file, 8, 0, 2);
  // _exit does not flush stdio buffers, so anything printed so far would be lost.
  std::fflush(nullptr);
  // _exit skips exit handlers and static destructors, the library's included. The result is
  // reduced to 0 or 1 because an exit status keeps only 8 bits: 256 would look like success.
  _exit(result == 0 ? 0 : 1);
}
const ChildPartRegistration readAndDie("posix-read-and-die", ReadAndDie);

TEST_F(SharedBlock, LeftByProcessesThatDiedIsMadeFresh) {
  ASSERT_EQ(RunChild({"posix-read-and-die", sandbox_.LibraryPath().string()}),
            0);
  ASSERT_EQ(ReadHardKeyCalls(), 1);
  {
    BlockView left(name_);
    ASSERT_TRUE(left.Exists()) << "a process that dies cannot leave";
    ASSERT_TRUE(left.Cached(2)) << "the dead process's read is in the block";
  }
  Library library(sandbox_.LibraryPath());
  BlockView joined(name_);
  EXPECT_EQ(joined.Flag(2), 1) << "a block whose processes are all gone "
                                  "must be made anew";
  EXPECT_EQ(joined.Slot(2, 8), std::string(8, '\0'));
  unsigned char file[8] = {};
  EXPECT_EQ(library.readKey(file, 8, 0, 2), 0) << library.ErrorText();
  EXPECT_EQ(ReadHardKeyCalls(), 2) << "the dead process's read is not served";
}

// Child: "posix-read-twice <library>": file 1 twice, each must succeed.
int ReadTwiceInChild(const std::vector<std::string>& arguments) {
  Library library(arguments.at(0));
  int failures = 0;
  for (int round = 0; round < 2; ++round) {
    unsigned char file[8] = {};
    failures += library.readKey(file, 8, 0, 1) != 0;
  }
  return failures;
}
const ChildPartRegistration readTwiceInChild("posix-read-twice",
                                             ReadTwiceInChild);

// A /dev/shm of its own, 64 KiB and full but for one page: the flags' page
// fits, the slots' do not. A store into a page tmpfs cannot give is a
// SIGBUS; a block that cannot be allocated whole must mean no cache.
TEST_F(SharedBlock, AFullTmpfsMeansNoCacheNotASignal) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const char* unshare = "/usr/bin/unshare";
  if (access(unshare, X_OK) != 0) GTEST_SKIP() << "no " << unshare;
  // The namespace's propagation is left as it is (a chroot's root is no
  // mount point to make private), so /dev/shm itself is made private before
  // anything is mounted on it: nothing reaches the machine's own.
  const std::string fill =
      "mount --make-private /dev/shm || exit 90; "
      "mount -t tmpfs -o size=64k vorn-full /dev/shm || exit 90; i=0; "
      "while dd if=/dev/zero of=/dev/shm/fill-$i bs=4096 count=1 "
      "2>/dev/null; do i=$((i+1)); done; rm -f /dev/shm/fill-0; exec \"$@\"";
  ChildProcess child({unshare, "-m", "--propagation", "unchanged", "/bin/sh",
                      "-c", fill, "sh", ProgramPath().string(), "--child",
                      "posix-read-twice", sandbox_.LibraryPath().string()});
  const int exit = child.Wait();
  if (exit == 90) GTEST_SKIP() << "no tmpfs could be mounted here";
  EXPECT_EQ(exit, 0) << "128 + 7: SIGBUS";
  EXPECT_EQ(ReadHardKeyCalls(), 2) << "without a block nothing is cached";
}

// The user's own block cut short while a process holds it: a process that
// joins then uses no block of that size, and takes no signal.
TEST_F(SharedBlock, CutShortWhileHeldIsNotJoined) {
  for (off_t size : {off_t{0}, off_t{100}, off_t{7168}}) {
    SCOPED_TRACE("cut to " + std::to_string(size));
    Library holder(sandbox_.LibraryPath());
    ASSERT_EQ(truncate(("/dev/shm" + name_).c_str(), size), 0)
        << std::strerror(errno);
    const int before = ReadHardKeyCalls();
    EXPECT_EQ(RunChild({"posix-read-twice", sandbox_.LibraryPath().string()}),
              0)
        << "128 + 7: SIGBUS";
    EXPECT_GE(ReadHardKeyCalls() - before, 1);
  }
}

// --- Blocks the library must not use ---

struct PlantCase {
  std::string name;
  mode_t mode;
  off_t size;
  // The value 0 does not mean root here; it leaves the block with whoever created it.
  uid_t owner;  // 0: the test's own user
};

void PrintTo(const PlantCase& row, std::ostream* out) { *out << row.name; }

// TEST_P needs both a fixture and GetParam. The base brings the fixture, the interface adds the
// parameter.
class PlantedBlock : public SharedBlock,
                     public testing::WithParamInterface<PlantCase> {
 protected:
  // Flags at 0 and planted bytes: a library that used it would serve them.
  bool Plant(const PlantCase& row) {
    // O_EXCL makes planting fail if the name is already taken, so the test cannot alter a block it
    // did not create.
    int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, row.mode);
    if (fd < 0) return false;
    // fchmod is needed because the creation mode is cut by the umask: 0666 under 022 would become
    // 0644. ftruncate fills the block with zeros, which sets the flags to 0, "stored". The bytes
    // go to offset 1024, the slot of file 1, and end at 1032, so smaller blocks get none.
    bool ok = fchmod(fd, row.mode) == 0 && ftruncate(fd, row.size) == 0 &&
              (row.size < 1032 || pwrite(fd, "planted!", 8, 1024) == 8) &&
              (row.owner == 0 || fchown(fd, row.owner, getegid()) == 0);
    close(fd);
    return ok;
  }
};

// Another user (or a slip of ours) got the block's name first: what is
// there is left alone and the cache works all the same, in a block under a
// name of its own that every process of the user finds.
TEST_P(PlantedBlock, IsLeftAloneAndTheCacheWorksInABlockOfItsOwn) {
  const PlantCase& row = GetParam();
  // Giving a file to another user takes root's rights, so Plant would fail for anyone else.
  if (row.owner != 0 && geteuid() != 0) {
    GTEST_SKIP() << "planting another user's block needs root";
  }
  ASSERT_TRUE(Plant(row)) << std::strerror(errno);
  {
    // Keeps the library loaded through the whole scope. Without it, the block would go away when
    // DriverReadsOfTwo unloads, and again when the child exits, and nothing would be left to
    // share.
    Library holder(sandbox_.LibraryPath());
    EXPECT_EQ(DriverReadsOfTwo(), 1) << "the second read must be cached";
    ASSERT_EQ(RunChild({"posix-read", sandbox_.LibraryPath().string(), "2"}),
              0);
    unsigned char file[8] = {};
    // Taken after the child has finished, so the child's own driver call is not counted against
    // the holder.
    const int before = ReadHardKeyCalls();
    EXPECT_EQ(holder.readKey(file, 8, 0, 2), 0) << holder.ErrorText();
    EXPECT_EQ(ReadHardKeyCalls(), before) << "the child's read must be served";
  }
  // The block used in place of the planted one has the same name with "-1" added.
  EXPECT_FALSE(BlockView(name_ + "-1").Exists())
      << "the last process to unload leaves its block behind";
  BlockView planted(name_);
  ASSERT_TRUE(planted.Exists()) << "the planted block was removed";
  EXPECT_EQ(planted.Stat().st_size, row.size) << "the planted block changed";
  // Slot and Flag answer only for a block of the exact size; for the other rows the unchanged size
  // is what is checked.
  if (row.size == static_cast<off_t>(kBlockSize)) {
    EXPECT_EQ(planted.Slot(1, 8), "planted!");
    EXPECT_EQ(planted.Flag(1), 0);
  }
}

// Each row breaks one condition and keeps the others right: permissions, size or owner. The sizes
// lie on both sides of 7196, so a test for "large enough" would not do.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedBlock,
    testing::Values(PlantCase{"OpenToOthers", 0666, 7196, 0},
                    PlantCase{"OpenToTheGroup", 0660, 7196, 0},
                    PlantCase{"WrongSize", 0600, 100, 0},
                    PlantCase{"LongerThanTheBlock", 0600, 8192, 0},
                    PlantCase{"AnotherUsers", 0600, 7196, 54321}),
    CaseName());

// --- A forked child ------------------------------------------------------

// Loads the library, reads file 2 and forks; the child waits for "go" in
// the folder, reads file 2 again and says how in "done"; the parent leaves
// at once, unloading the library.
int ForkLineage(const std::vector<std::string>& arguments) {
  const fs::path folder = arguments.at(1);
  Library library(arguments.at(0));
  unsigned char file[8] = {};
  if (library.readKey(file, 8, 0, 2) != 0) return 1;
  // The child inherits the loaded library and its mapping without loading anything itself.
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    // At least 1 ms a round, so the child gives up after some 20 seconds and does not linger for
    // good if the test fails before writing "go".
    for (int waited = 0; !fs::exists(folder / "go") && waited < 20000;
         ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int result = library.readKey(file, 8, 0, 2);
    // Written under another name and then renamed, so whoever waits for "done" never finds it half
    // written.
    WriteFile(folder / "done.tmp", std::to_string(result));
    fs::rename(folder / "done.tmp", folder / "done");
    // Leaves without running the destructor of the library object, which the parent also has a
    // copy of.
    _exit(0);
  }
  // Returning destroys the parent's library object and so unloads it, while the child is still
  // waiting.
  return 0;
}
const ChildPartRegistration forkLineage("posix-fork-lineage", ForkLineage);

TEST_F(SharedBlock, AForkedChildKeepsSharingItAfterItsParentHasGone) {
  ASSERT_EQ(RunChild({"posix-fork-lineage", sandbox_.LibraryPath().string(),
                      sandbox_.Dir().string()}),
            0);
  ASSERT_EQ(ReadHardKeyCalls(), 1);
  EXPECT_TRUE(BlockView(name_).Exists())
      << "the parent's leaving took the block from its child";
  // Only the forked child can still be keeping the block at this point, so a served read proves
  // that this load joined the child's block.
  Library library(sandbox_.LibraryPath());
  unsigned char file[8] = {};
  EXPECT_EQ(library.readKey(file, 8, 0, 2), 0) << library.ErrorText();
  EXPECT_EQ(ReadHardKeyCalls(), 1) << "the parent's read must be served";
  EXPECT_EQ(library.reset(), 1);
  // Written after the reset, so the child's second read is sure to come later and must go to the
  // driver.
  WriteFile(sandbox_.Dir() / "go", "");
  for (int waited = 0; !fs::exists(sandbox_.Dir() / "done") && waited < 20000;
       ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(ReadFile(sandbox_.Dir() / "done"), "0");
  // The parent's first read and the child's read after the reset. A count of 1 would mean the
  // child was served old data from a block of its own.
  EXPECT_EQ(ReadHardKeyCalls(), 2) << "the child missed the reset";
}

// --- The user's runtime folder ------------------------------------------

struct RuntimeFolderCase {
  std::string name;
  fs::perms mode;
  // Whether the block is expected in the folder; if not, it must be in shared memory instead.
  bool used;
};

void PrintTo(const RuntimeFolderCase& row, std::ostream* out) {
  *out << row.name;
}

class RuntimeFolder : public SharedBlock,
                      public testing::WithParamInterface<RuntimeFolderCase> {};

TEST_P(RuntimeFolder, HoldsTheBlockOnlyWhenItIsTheUsersAlone) {
  const fs::path folder = sandbox_.Dir() / "run";
  fs::create_directory(folder);
  // Set separately because the mode of a new folder is cut by the umask.
  fs::permissions(folder, GetParam().mode);
  // Replaces the unset variable of the fixture for this test, and must do so before the library is
  // loaded.
  RuntimeFolderVariable variable(folder);
  // The leading slash that shared memory names carry is dropped: joining a path with "/name" would
  // discard the folder and give "/name" alone.
  const fs::path inFolder = folder / name_.substr(1);
  {
    Library holder(sandbox_.LibraryPath());
    EXPECT_EQ(fs::exists(inFolder), GetParam().used);
    // With the check above, this requires the block in exactly one of the two places.
    EXPECT_EQ(BlockView(name_).Exists(), !GetParam().used);
    EXPECT_EQ(DriverReadsOfTwo(), 1) << "the second read must be cached";
    if (GetParam().used) {
      struct stat block {};
      ASSERT_EQ(stat(inFolder.c_str(), &block), 0);
      EXPECT_EQ(block.st_mode & 07777, 0600u);
      EXPECT_EQ(block.st_size, static_cast<off_t>(kBlockSize));
    }
  }
  EXPECT_FALSE(fs::exists(inFolder)) << "the last leaver leaves no block";
  EXPECT_FALSE(BlockView(name_).Exists());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RuntimeFolder,
    testing::Values(RuntimeFolderCase{"OwnerOnly", fs::perms::owner_all, true},
                    RuntimeFolderCase{
                        "OpenToOthers",
                        fs::perms::owner_all | fs::perms::others_all, false}),
    CaseName());

// --- Locks on "tempfile.key" between processes -------------------------

// Child: takes the lock the library takes as a reader or a writer, says so
// by a file and keeps it until killed.
int HoldLock(const std::vector<std::string>& arguments) {
  const std::string& path = arguments.at(0);
  bool reader = arguments.at(1) == "reader";
  // A write lock through fcntl needs a descriptor open for writing, while flock takes one opened
  // either way. Neither call creates the file, so it must exist already.
  int fd = open(path.c_str(), reader ? O_RDONLY : O_WRONLY);
  if (fd < 0) return 2;
  // Zeroed start and length cover the whole file, however long it grows, and F_OFD_SETLK requires
  // l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // Readers use flock and writers an open file description lock. On a local Linux file system the
  // two kinds do not see each other, so a holder shuts out only its own kind. Neither call waits.
  bool locked = reader ? flock(fd, LOCK_EX | LOCK_NB) == 0
                       : fcntl(fd, F_OFD_SETLK, &lock) == 0;
  if (!locked) return 3;
  // Written only once the lock is taken, so the file's existence tells the parent that the lock is
  // held.
  WriteFile(arguments.at(2), "held");
  while (true) pause();
}
const ChildPartRegistration holdLock("posix-hold-lock", HoldLock);

// A child holding a lock on a file; killed at the latest when it goes.
class LockHolder {
 public:
  LockHolder(const fs::path& file, const std::string& kind,
             const fs::path& ready) {
    // Starts this test program again, with the arguments that lead it to HoldLock.
    child_.emplace(std::vector<std::string>{ProgramPath().string(), "--child",
                                            "posix-hold-lock", file.string(),
                                            kind, ready.string()});
    // Bounded only so that a child that never locks cannot hang the test.
    for (int wait = 0; wait < 3000 && !fs::exists(ready); ++wait) {
      // A child that has already ended will never report, so there is no point in waiting out the
      // 30 seconds.
      if (!child_->Running()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    holding_ = fs::exists(ready);
  }
  ~LockHolder() { Kill(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool Holding() const { return holding_; }
  // For a child that has ended by itself: 2 means the file could not be opened, 3 that the lock
  // was refused.
  std::string Why() {
    return "child exit status " + std::to_string(child_->Wait());
  }
  // A test may call this before the destructor does, so it can run twice on one holder.
  void Kill() {
    if (child_) child_->Kill();
  }

 private:
  std::optional<ChildProcess> child_;
  bool holding_ = false;
};

struct LockCase {
  std::string name;
  std::string held;  // "reader" or "writer"
  bool killed;       // the holder is killed before the request
  // Whether the library could read the remembered name despite the lock; a failed read shows as an
  // empty error text.
  bool readSucceeds;
  bool saveSucceeds;
};

void PrintTo(const LockCase& row, std::ostream* out) { *out << row.name; }

class TempfileLock : public testing::TestWithParam<LockCase> {};

// The remembered name is a driver that is gone: a request that read it
// reports its failed load; a save replaces it with the serving driver.
TEST_P(TempfileLock, ShutsOutWhatItMustAndDiesWithItsHolder) {
  const LockCase& row = GetParam();
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"));
  const std::string gone = DriverName("key_gone");
  // Must be written before the holder starts, which opens the file without creating it.
  WriteFile(sandbox.RememberedPath(), gone);
  Library library(sandbox.LibraryPath());

  LockHolder holder(sandbox.RememberedPath(), row.held, sandbox.Dir() / "held");
  ASSERT_TRUE(holder.Holding()) << holder.Why();
  if (row.killed) holder.Kill();

  vorn_id_word id[4] = {};
  // A lock held by another process never makes the request itself fail; it only decides whether
  // the name is read and saved.
  ASSERT_EQ(library.getKeyId(id, 0), 0) << library.ErrorText();
  EXPECT_EQ(library.ErrorText(),
            row.readSucceeds ? "load " + gone + " error\r\n" : "")
      << "whether the remembered name was read";
  // Two outcomes are possible: the serving driver's name after a save, or the old name if the save
  // was shut out.
  EXPECT_EQ(ReadFile(sandbox.RememberedPath()),
            row.saveSucceeds ? DriverName("key_a") : gone)
      << "whether the save went through";
}

// With a reader holding, the name is not read, so no load error appears, yet the save goes
// through. With a writer holding it is the reverse: the load error appears and the old name stays.
// After a kill both work, since the kernel drops locks with the last descriptor.
INSTANTIATE_TEST_SUITE_P(
    Cases, TempfileLock,
    testing::Values(
        LockCase{"ReaderShutsOutReadersNotWriters", "reader", false, false,
                 true},
        LockCase{"WriterShutsOutWritersNotReaders", "writer", false, true,
                 false},
        LockCase{"KilledReaderLeavesNoLock", "reader", true, true, true},
        LockCase{"KilledWriterLeavesNoLock", "writer", true, true, true}),
    CaseName());

TEST(TempfileFifo, NeitherReadNorSaveWaitsForAPeer) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"));
  // Opening a FIFO normally waits until the other end is opened too. Nobody opens it here, so a
  // blocking open would hang this test instead of failing it.
  ASSERT_EQ(mkfifo(sandbox.RememberedPath().c_str(), 0600), 0)
      << std::strerror(errno);
  Library library(sandbox.LibraryPath());
  vorn_id_word id[4] = {};
  EXPECT_EQ(library.getKeyId(id, 0), 0) << library.ErrorText();
  EXPECT_EQ(library.ErrorText(), "");
  // The save must not replace the FIFO with an ordinary file either.
  EXPECT_TRUE(fs::is_fifo(sandbox.RememberedPath()));
}

// Another user links "tempfile.key" in a folder both may write to at one
// of the victim's files, or puts a device there; the victim's next
// ManagerGetKeyID must neither cut nor write it, and is served as where
// the folder cannot be written.
struct PlantedTempfileCase {
  std::string name;
  bool linkToAFile;  // else a link to /dev/zero, a device
};

void PrintTo(const PlantedTempfileCase& row, std::ostream* out) {
  *out << row.name;
}

class PlantedTempfile : public testing::TestWithParam<PlantedTempfileCase> {};

TEST_P(PlantedTempfile, IsNeitherCutNorWrittenThrough) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"));
  // The victim's file lies in a sandbox of its own, so only the link leads to it from the
  // library's folder.
  Sandbox elsewhere;
  const fs::path victim = elsewhere.Dir() / "victim.txt";
  const std::string victimBytes = "the victim's own file\n";
  WriteFile(victim, victimBytes);
  // The device row matters for reading too: /dev/zero never reaches an end, so reading it to the
  // end would not finish.
  fs::create_symlink(GetParam().linkToAFile ? victim : fs::path("/dev/zero"),
                     sandbox.RememberedPath());
  Library library(sandbox.LibraryPath());
  vorn_id_word id[4] = {};
  EXPECT_EQ(library.getKeyId(id, 0), 0) << library.ErrorText();
  EXPECT_EQ(library.ErrorText(), "");
  // Catches both harms, a file cut to nothing on opening and one overwritten with a driver's name.
  EXPECT_EQ(ReadFile(victim), victimBytes);
  // The link itself has to stay, so replacing it with a new file does not count as leaving it
  // alone.
  EXPECT_TRUE(fs::is_symlink(sandbox.RememberedPath()));
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedTempfile,
    testing::Values(PlantedTempfileCase{"ToAnotherFile", true},
                    PlantedTempfileCase{"ToADevice", false}),
    CaseName());

}  // namespace
}  // namespace vorn::test
