// SPDX-License-Identifier: Apache-2.0
#include "requests/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "platform/platform.h"

namespace vorn {
namespace {

TEST(ModuleDirectory, IsTheProgramsFolderWithItsSeparator) {
  auto path = platform::ModuleLocation(nullptr);
  ASSERT_TRUE(path.has_value());
  auto directory = ModuleDirectory(nullptr);
  ASSERT_TRUE(directory.has_value());
  EXPECT_EQ(directory->back(), platform::PlatformNaming().separator);
  EXPECT_EQ(*directory, path->substr(0, directory->size()));
  EXPECT_EQ(path->find(platform::PlatformNaming().separator, directory->size()),
            std::string::npos);
}

TEST(LastSeparator, FindsTheLastOneOrNone) {
  const char s = platform::PlatformNaming().separator;
  // The separators sit at indexes 1 and 3, so a search from the front would give 1 instead of the
  // expected 3.
  std::string path = std::string("a") + s + "b" + s + "c";
  EXPECT_EQ(platform::LastSeparator(path), 3u);
  EXPECT_EQ(platform::LastSeparator("plain"), std::string::npos);
  EXPECT_EQ(platform::LastSeparator(""), std::string::npos);
}

TEST(Paths, AreFormedBesideTheLibrary) {
  // In the test program the library module stands for the program itself.
  auto directory = ModuleDirectory(platform::LibraryModule());
  ASSERT_TRUE(directory.has_value());
  const auto& naming = platform::PlatformNaming();
  EXPECT_EQ(LibraryFolder(), directory);
  EXPECT_EQ(DriverSearchPattern(),
            *directory + "vorndll" + naming.driverPatternTail);
  EXPECT_EQ(DriverFilePath("key_a"),
            *directory + naming.driverFolderStep + "key_a");
  EXPECT_EQ(RememberedDriverPathIn(*LibraryFolder()),
            *directory + "tempfile.key");
}

// A text in the code page and a location are told apart by the compiler.
static_assert(!std::is_convertible_v<std::string, platform::Location>);
static_assert(!std::is_constructible_v<platform::Location, std::string>);

TEST(Location, JoinsAndShowsAsTheTextsItWasNamedBy) {
  const std::string folder =
      std::string("keys") + platform::PlatformNaming().separator;
  const platform::Location at = platform::LocationName(folder);
  const platform::Location file = at.Join(platform::LocationName("key_a"));
  EXPECT_EQ(platform::LocationText(file), folder + "key_a");
  EXPECT_EQ(file, platform::LocationName(folder + "key_a"));
  EXPECT_NE(file, at);
  EXPECT_FALSE(file.Empty());
  EXPECT_TRUE(platform::Location().Empty());
}

TEST(NamesEqual, ComparesAsTheFileSystemTellsNamesApart) {
#ifdef _WIN32
  EXPECT_TRUE(platform::NamesEqual("KEY_A.DLL", "key_a.dll"));
#else
  EXPECT_FALSE(platform::NamesEqual("key_A.so", "key_a.so"));
  EXPECT_TRUE(platform::NamesEqual("key_A.so", "key_A.so"));
#endif
  EXPECT_FALSE(platform::NamesEqual("key_a.dll", "key_b.dll"));
  // A line end counts as part of the name, so a name read with its line end does not equal the
  // bare file name.
  EXPECT_FALSE(platform::NamesEqual("key_a.dll", "key_a.dll\r\n"));
  EXPECT_FALSE(platform::NamesEqual("", "key_a.dll"));
}

TEST(LowerCase, LowersAsciiLettersOnly) {
  // The digits, colon, backslashes, hyphen and '#' between the letters must come through
  // unchanged.
  std::string text = "4721C:\\Keys\\VornManage.DLL#Vorn-Key#";
  platform::LowerCase(text);
  EXPECT_EQ(text, "4721c:\\keys\\vornmanage.dll#vorn-key#");
}

}  // namespace
}  // namespace vorn
