// SPDX-License-Identifier: Apache-2.0
// What another user may leave in the folders beside the library: a FIFO or
// a device named like a driver, a FIFO or a link in the place of
// "tempfile.key". No request may wait on one, and none may write through one.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorn::test {
namespace {

// Each listed name's line in the error text of a check that tries all.
std::string TextInSearchOrder(const Sandbox& sandbox,
                              const std::map<std::string, std::string>& lines) {
  std::string text;
  for (const std::string& name : SearchOrder(sandbox.DriverDir())) {
    auto line = lines.find(name);
    if (line != lines.end()) text += line->second + "\r\n";
  }
  return text;
}

TEST(SpecialFiles, NamedLikeADriverAreRefusedNotWaitedOn) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"), Failing(7, "a"));
  const std::string fifo = DriverName("key_fifo");
  if (!MakeFifo(sandbox.DriverDir() / fifo)) {
    GTEST_SKIP() << "no FIFO can be made here";
  }
  std::map<std::string, std::string> lines{{DriverName("key_a"), "a"},
                                           {fifo, "load " + fifo + " error"}};
#ifndef _WIN32
  // A device through a link is refused; a link to a real driver is loaded.
  const std::string device = DriverName("key_null");
  fs::create_symlink("/dev/null", sandbox.DriverDir() / device);
  lines[device] = "load " + device + " error";
  const std::string linked = DriverName("key_link");
  sandbox.AddDriver(linked, Failing(7, "link"));
  fs::create_directory(sandbox.Dir() / "elsewhere");
  fs::rename(sandbox.DriverDir() / linked,
             sandbox.Dir() / "elsewhere" / linked);
  fs::create_symlink(sandbox.Dir() / "elsewhere" / linked,
                     sandbox.DriverDir() / linked);
  lines[linked] = "link";
#endif
  Library library(sandbox.LibraryPath());
  EXPECT_EQ(library.checkKey(1), 7);
  EXPECT_EQ(library.ErrorText(), TextInSearchOrder(sandbox, lines));
}

// A hard link in the place of "tempfile.key" names another file of the
// victim's (made by its owner, or by anyone where fs.protected_hardlinks is
// 0): a save must not cut it. The request is served as where the folder
// cannot be written.
TEST(SpecialFiles, HardLinkInPlaceOfTempfileKeyIsNotCut) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"));
  Sandbox elsewhere;
  const fs::path victim = elsewhere.Dir() / "victim.txt";
  WriteFile(victim, "the victim's own text");
  fs::create_hard_link(victim, sandbox.RememberedPath());
  Library library(sandbox.LibraryPath());
  vorn_id_word id[4] = {};
  EXPECT_EQ(library.getKeyId(id, 0), 0) << library.ErrorText();
  EXPECT_EQ(library.ErrorText(), "");
  EXPECT_EQ(ReadFile(victim), "the victim's own text");
  EXPECT_EQ(library.checkKey(1), 0) << library.ErrorText();
}

#ifdef _WIN32
// Devices answer to these names in any folder; none is a driver's name.
TEST(SpecialFiles, DeviceNamedInTempfileKeyIsRefusedNotWaitedOn) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"), Failing(7, "a"));
  for (const char* device : {"NUL", "COM1", "AUX"}) {
    WriteFile(sandbox.RememberedPath(), device);
    Library library(sandbox.LibraryPath());
    EXPECT_EQ(library.checkKey(1), 7) << device;
    EXPECT_EQ(library.ErrorText(), "a\r\n") << device;
  }
}

// A save that meets a FIFO or a link behaves as one into a folder the host
// may not write: refused, the file left as it was, the name kept in memory.
TEST(SpecialFiles, FifoInPlaceOfTempfileKeyIsNeitherWrittenNorWaitedOn) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"));
  if (!MakeFifo(sandbox.RememberedPath())) {
    GTEST_SKIP() << "no FIFO can be made here";
  }
  Library library(sandbox.LibraryPath());
  vorn_id_word id[4] = {};
  EXPECT_EQ(library.getKeyId(id, 0), 0) << library.ErrorText();
  EXPECT_EQ(library.checkKey(1), 0) << library.ErrorText();
  EXPECT_EQ(library.ErrorText(), "");
}

TEST(SpecialFiles, LinkInPlaceOfTempfileKeyIsNotWrittenThrough) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"));
  const fs::path victim = sandbox.Dir() / "victim.txt";
  WriteFile(victim, "the victim's own text");
  if (!CreateSymbolicLinkW(sandbox.RememberedPath().wstring().c_str(),
                           victim.wstring().c_str(), 2) ||
      !fs::is_symlink(sandbox.RememberedPath())) {
    GTEST_SKIP() << "no symbolic link can be made here (Wine makes none)";
  }
  Library library(sandbox.LibraryPath());
  vorn_id_word id[4] = {};
  EXPECT_EQ(library.getKeyId(id, 0), 0) << library.ErrorText();
  EXPECT_EQ(ReadFile(victim), "the victim's own text");
}
#endif

}  // namespace
}  // namespace vorn::test
