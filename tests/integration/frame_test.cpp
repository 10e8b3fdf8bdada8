#include <gtest/gtest.h>

#include "test_support.h"

namespace vorn::test {
namespace {

TEST(Frame, NullIdBufferIsRefusedWithItsMessage) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"), {}, "key_test_full");
  Library library(sandbox.LibraryPath());
  EXPECT_EQ(library.getKeyId(nullptr, 0), VORN_RESULT_NULL_BUFFER);
  EXPECT_EQ(library.ErrorText(), "param of 1 unsigned long * pbuf == NULL\r\n");
  EXPECT_TRUE(sandbox.Log().empty()) << "no driver may be loaded";
}

TEST(Frame, NoDriverFolderGivesNotFindDllsForEveryRequest) {
  Sandbox sandbox;
  sandbox.RemoveDriverFolder();
  Library library(sandbox.LibraryPath());
  unsigned long id[4] = {};
  unsigned char file[16] = {};
  EXPECT_EQ(library.getKeyId(id, 0), VORN_RESULT_NO_DRIVER);
  EXPECT_EQ(library.ErrorText(), "not find dlls.\r\n");
  EXPECT_EQ(library.checkKey(0), VORN_RESULT_NO_DRIVER);
  EXPECT_EQ(library.ErrorText(), "not find dlls.\r\n");
  EXPECT_EQ(library.readKey(file, 16, 0, 1), VORN_RESULT_NO_DRIVER);
  EXPECT_EQ(library.ErrorText(), "not find dlls.\r\n");
  EXPECT_EQ(library.writeKey(1, 2, 3, 4), VORN_RESULT_NO_DRIVER);
  EXPECT_EQ(library.ErrorText(), "not find dlls.\r\n");
}

TEST(Frame, DriverServesACheck) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"), {}, "key_test_full");
  Library library(sandbox.LibraryPath());
  EXPECT_EQ(library.checkKey(5), 0) << library.ErrorText();
  EXPECT_EQ(sandbox.Log(),
            (std::vector<std::string>{
                "key_a.dll load", "key_a.dll HardDllSupport 4721 300",
                "key_a.dll CheckHardKey 5", "key_a.dll unload"}));
}

}  // namespace
}  // namespace vorn::test
