// SPDX-License-Identifier: Apache-2.0
// key_pkcs11 through the real library against the tests' own PKCS#11
// module (mock_pkcs11.c), where no real one runs: Windows under Wine, and
// Linux alike. Its token cannot sign, so a check there must fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "case_name.h"
#include "file_grant.h"
#include "key_pkcs11.h"
#include "token_sandbox.h"
#include "vorn_driver.h"

namespace vorn::test {
namespace {

// The key A of the known vectors: the mock's signatures are not under it.
constexpr const char* kSomeKey =
    "3059301306072a8648ce3d020106082a8648ce3d03010703420004049560254d1b4cd0"
    "c607f5dbde79b5f4b3cffd46946e6be862182f4f6c7f2118f6e84f669f6931aab2f816"
    "f858b253241a9c89ba4b50ddc6a6a370a5b4cf4733";

// Sets the variable for the running process, so a module loaded into it later can see the value
// through getenv. The two calls differ on an empty value: _putenv_s removes the variable, setenv
// keeps it with an empty text.
void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// Builds a complete token out of plain files: the folder stands for the token, the file "present"
// in it for its being plugged in, and the configuration binds the driver to the serial the mock
// reports. A test then changes one of these and watches the driver's answer.
class KeyPkcs11MockTest : public testing::Test {
 protected:
  KeyPkcs11MockTest() : token_(sandbox_.Dir() / "token") {
    fs::create_directory(token_);
    WriteFile(token_ / "present", "");
    // The mock asks for this variable whenever it builds a path, so it has to be set before the
    // first request reaches the module.
    SetVariable("MOCK_PKCS11_DIR", token_.string());
    ConfigLines lines;
    lines.module =
        (BuildBin().parent_path() / "tokens" / ("mock_pkcs11" + DriverSuffix()))
            .string();
    lines.token = "MOCK0001";
    lines.publicKeyHex = kSomeKey;
    lines.pinFile = "pin";
    AddKeyPkcs11(sandbox_, lines, "1234");
  }
  ~KeyPkcs11MockTest() override { SetVariable("MOCK_PKCS11_DIR", ""); }

  // Loads the library at the first request and keeps it for the rest of the test. A test can
  // therefore still change files or grants before anything is loaded, and ErrorText() speaks of
  // the same instance that failed.
  Library& Lib() {
    if (!library_) library_.emplace(sandbox_.LibraryPath());
    return *library_;
  }
  // Asks for as many bytes as the string already holds, so the caller sizes it first.
  int Read(int file, std::string& bytes) {
    return Lib().readKey(reinterpret_cast<unsigned char*>(bytes.data()),
                         static_cast<int>(bytes.size()), 0, file);
  }
  // The interface takes the data's address as an integer, so the string must stay alive until the
  // call returns.
  int Write(int file, int offset, const std::string& bytes) {
    return Lib().writeKey(file, offset,
                          reinterpret_cast<vorn_value>(bytes.data()),
                          static_cast<vorn_value>(bytes.size()));
  }

  // Declared before token_, whose path is built from it. The library, declared last, is destroyed
  // first, while the sandbox still exists.
  Sandbox sandbox_;
  fs::path token_;
  std::optional<Library> library_;
};

TEST_F(KeyPkcs11MockTest, IdentifiesReadsAndWritesTheToken) {
  vorn_id_word id[8] = {};
  vorn_id_word again[8] = {};
  ASSERT_EQ(Lib().getKeyId(id, 0), 0) << Lib().ErrorText();
  ASSERT_EQ(Lib().getKeyId(again, 0), 0) << Lib().ErrorText();
  EXPECT_TRUE(std::equal(id, id + 8, again)) << "the same token, other words";
  EXPECT_TRUE(id[0] != 0 && id[4] == 0) << "four words";

  WriteFile(token_ / "file1", "mocked");
  // Filled with 0x55, so the two zeros expected after the six bytes of "mocked" must come from the
  // driver and not from the buffer.
  std::string file(8, '\x55');
  ASSERT_EQ(Read(1, file), 0) << Lib().ErrorText();
  // The length is given because the literal holds zeros; without it the string would end after six
  // characters.
  EXPECT_TRUE(file == std::string("mocked\0\0", 8));
  // Offset 2 replaces "ck" in "mocked", which gives "moCKed". The reset that follows makes the
  // next read go to the token instead of the cache.
  ASSERT_EQ(Write(1, 2, "CK"), 0) << Lib().ErrorText();
  Lib().reset();
  ASSERT_EQ(Read(1, file), 0) << Lib().ErrorText();
  EXPECT_TRUE(file == std::string("moCKed\0\0", 8));
  ASSERT_EQ(Write(3, 0, "new"), 0) << Lib().ErrorText();
  EXPECT_TRUE(ReadFile(token_ / "file3") == "new") << "a new object";
}

TEST_F(KeyPkcs11MockTest, ATokenThatCannotSignIsNotProven) {
  // The mock answers the challenge with 64 fixed bytes, so the signing call succeeds and the
  // verification under the configured key has to fail.
  EXPECT_EQ(Lib().checkKey(0), KEY_PKCS11_NOT_PROVEN) << Lib().ErrorText();
  EXPECT_NE(Lib().ErrorText().find("MOCK0001"), std::string::npos);
}

TEST_F(KeyPkcs11MockTest, AMissingTokenAndAWrongPinAreNamed) {
  fs::remove(token_ / "present");
  EXPECT_EQ(Lib().checkKey(0), KEY_PKCS11_NO_TOKEN) << Lib().ErrorText();
  EXPECT_NE(Lib().ErrorText().find("CKR_TOKEN_NOT_PRESENT"), std::string::npos)
      << Lib().ErrorText();
  // "mock module" is the library description the mock gives in GetInfo, so finding it shows that
  // the driver asked the module about itself.
  EXPECT_NE(Lib().ErrorText().find("mock module"), std::string::npos)
      << "the module's own words: " << Lib().ErrorText();
  WriteFile(token_ / "present", "");
  WriteFile(sandbox_.DriverDir() / "pin", "0000\n");
  EXPECT_EQ(Write(0, 0, "x"), KEY_PKCS11_PIN);
  EXPECT_NE(Lib().ErrorText().find("CKR_PIN_INCORRECT"), std::string::npos)
      << Lib().ErrorText();
  std::string file(4, '\0');
  // The wrong PIN is still in place, yet the answer is a missing object: a read gets by without
  // the PIN, and the refused write left no file 0 behind.
  EXPECT_EQ(Read(0, file), KEY_PKCS11_NO_OBJECT) << Lib().ErrorText();
}

// The configuration and the PIN file as another user may reach them: by
// their mode on POSIX, their DACL on Windows.
struct GrantRow {
  std::string name;
  const char* file;
  Grant grant;
  int code;  // of a write, which reads both
  const char* text;
};

class KeyPkcs11GrantTest : public KeyPkcs11MockTest,
                           public testing::WithParamInterface<GrantRow> {};

TEST_P(KeyPkcs11GrantTest, AFileAnotherUserMayUseIsRefused) {
  const GrantRow& row = GetParam();
  SetGrant(sandbox_.DriverDir() / row.file, row.grant);
  EXPECT_EQ(Write(1, 0, "x"), row.code) << Lib().ErrorText();
  // An accepted row ends here; what follows describes a refusal.
  if (row.code == 0) return;
  EXPECT_NE(Lib().ErrorText().find(row.text), std::string::npos)
      << Lib().ErrorText();
  EXPECT_FALSE(fs::exists(token_ / "file1")) << "written all the same";
  vorn_id_word id[8] = {};
  // Identifying the token needs the configuration but no login, so a row that spoils the PIN file
  // still expects 0 here.
  EXPECT_EQ(Lib().getKeyId(id, 0),
            row.code == KEY_PKCS11_CONFIG ? KEY_PKCS11_CONFIG : 0)
      << "only a login reads the PIN file: " << Lib().ErrorText();
}

constexpr const char* kConfigName = "key_pkcs11.conf";
// Neither of the two texts contains the other, so a refusal for the wrong file cannot match by
// accident.
constexpr const char* kChanged = "another user may change it";
constexpr const char* kPinExposed = "another user may read or change it";

// The two files follow different rules: others may read the configuration but not change it, while
// the PIN file may be neither read nor changed by them.
INSTANTIATE_TEST_SUITE_P(
    Files, KeyPkcs11GrantTest,
    testing::Values(GrantRow{"ConfigurationOwnersAlone", kConfigName,
                             Grant::kOwnerOnly, 0, ""},
                    GrantRow{"ConfigurationOthersRead", kConfigName,
                             Grant::kOthersRead, 0, ""},
                    GrantRow{"ConfigurationOthersWrite", kConfigName,
                             Grant::kOthersWrite, KEY_PKCS11_CONFIG, kChanged},
                    GrantRow{"ConfigurationEveryone", kConfigName,
                             Grant::kEveryone, KEY_PKCS11_CONFIG, kChanged},
                    GrantRow{"PinOwnersAlone", "pin", Grant::kOwnerOnly, 0, ""},
                    GrantRow{"PinOthersRead", "pin", Grant::kOthersRead,
                             KEY_PKCS11_PIN, kPinExposed},
                    GrantRow{"PinOthersWrite", "pin", Grant::kOthersWrite,
                             KEY_PKCS11_PIN, kPinExposed},
                    GrantRow{"PinEveryone", "pin", Grant::kEveryone,
                             KEY_PKCS11_PIN, kPinExposed}),
    CaseName());

}  // namespace
}  // namespace vorn::test
