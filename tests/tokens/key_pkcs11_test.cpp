// SPDX-License-Identifier: Apache-2.0
// key_pkcs11 against real SoftHSM2 tokens, through the real library: the
// token's proof, its data objects, and every way the token or its
// configuration can be wrong.
#include "key_pkcs11.h"

#include <gtest/gtest.h>

#include <optional>

#include "softhsm_token.h"
#include "test_support.h"
#include "vorn_driver.h"

namespace vorn::test {
namespace {

// The buffer starts as 0x55, so bytes the driver leaves alone cannot pass for its zero padding.
// The content is returned even after a failure; the caller judges it by *result.
std::string Read(Library& library, int file, int length, int* result) {
  std::string bytes(static_cast<std::size_t>(length), '\x55');
  *result = library.readKey(reinterpret_cast<unsigned char*>(bytes.data()),
                            length, 0, file);
  return bytes;
}

// The data's address is passed as an integer, so the string must outlive the call.
int Write(Library& library, int file, int offset, const std::string& bytes) {
  return library.writeKey(file, offset,
                          reinterpret_cast<vorn_value>(bytes.data()),
                          static_cast<vorn_value>(bytes.size()));
}

// Starts from eight zero words, so a word the driver does not fill stays zero; the first test
// relies on that for id[4].
std::vector<vorn_id_word> Id(Library& library, int* result) {
  std::vector<vorn_id_word> id(8, 0);
  *result = library.getKeyId(id.data(), 0);
  return id;
}

// Gives each test a sandbox and one token, alpha, but no configuration: a test calls Bind or
// Configure before its first request.
class KeyPkcs11Test : public testing::Test {
 protected:
  KeyPkcs11Test() : hsm_(sandbox_.Dir() / "softhsm") {
    alpha_ = hsm_.AddToken("alpha");
  }

  // Writes the configuration and its PIN file for a token, by serial. It may be called again in
  // the same test, and the new files count for the next request even while the library stays
  // loaded, as the wrong-PIN test shows.
  void Bind(const Token& token, const std::string& pin = kUserPin,
            const std::string& module = kSoftHsmModule) {
    ConfigLines lines;
    lines.module = module;
    lines.token = token.serial;
    lines.publicKeyHex = token.publicKeyHex;
    lines.pinFile = "pin";
    AddKeyPkcs11(sandbox_, lines, pin);
  }
  // For lines that Bind would not write, such as another token's key, a label in place of a
  // serial, or no PIN file.
  void Configure(const ConfigLines& lines) { AddKeyPkcs11(sandbox_, lines); }
  fs::path Config() const {
    return sandbox_.DriverDir() / KEY_PKCS11_CONFIG_NAME;
  }

  Library& Lib() {
    if (!library_) library_.emplace(sandbox_.LibraryPath());
    return *library_;
  }

  // The request's result, with the error text when it fails.
  void ExpectCheck(int expected, const std::string& inText = "") {
    const int result = Lib().checkKey(0);
    EXPECT_EQ(result, expected) << Lib().ErrorText();
    // Without an expected text the result alone is judged.
    if (!inText.empty()) {
      EXPECT_NE(Lib().ErrorText().find(inText), std::string::npos)
          << Lib().ErrorText();
    }
  }

  // The order matters: hsm_ puts its files in the sandbox's folder, and library_, declared last,
  // is destroyed before the token and the folder it works on.
  Sandbox sandbox_;
  SoftHsm hsm_;
  Token alpha_;
  std::optional<Library> library_;
};

TEST_F(KeyPkcs11Test, TheBoundTokenIsIdentifiedCheckedReadAndWritten) {
  Bind(alpha_);
  hsm_.PutData(alpha_, "file 2", "from the line");
  int result = -1;
  const auto id = Id(Lib(), &result);
  ASSERT_EQ(result, 0) << Lib().ErrorText();
  EXPECT_NE(id[0] | id[1] | id[2] | id[3], 0u);
  EXPECT_TRUE(id[4] == 0) << "four words, nothing past them";
  // Ids and files are compared, never printed.
  EXPECT_TRUE(Id(Lib(), &result) == id) << "the same token, other words";
  ExpectCheck(0);

  // "from the line" has 13 bytes, so a read of 16 ends in three zeros.
  std::string file = Read(Lib(), 2, 16, &result);
  ASSERT_EQ(result, 0) << Lib().ErrorText();
  EXPECT_TRUE(file == std::string("from the line\0\0\0", 16));

  // Offset 5 is just after "from ", so "WRITE" takes the place of "the l" and leaves "from
  // WRITEine".
  ASSERT_EQ(Write(Lib(), 2, 5, "WRITE"), 0) << Lib().ErrorText();
  EXPECT_TRUE(Read(Lib(), 2, 16, &result) == file)
      << "the cache serves until a reset";
  EXPECT_EQ(Lib().reset(), 1);
  EXPECT_TRUE(Read(Lib(), 2, 16, &result) ==
              std::string("from WRITEine\0\0\0", 16));
  // File 4 does not exist yet and the write ends at 1020 + 4 = 1024, so the driver has to create
  // the object and fill the 1020 bytes before the data with zeros.
  ASSERT_EQ(Write(Lib(), 4, 1020, "four"), 0) << Lib().ErrorText();
  Lib().reset();
  file = Read(Lib(), 4, 1024, &result);
  EXPECT_EQ(result, 0) << Lib().ErrorText();
  EXPECT_TRUE(file == std::string(1020, '\0') + "four") << "a new object";
}

TEST_F(KeyPkcs11Test, ACachedReadOutlivesTheTokenUntilAReset) {
  Bind(alpha_);
  hsm_.PutData(alpha_, "file 0", "cached");
  int result = -1;
  const std::string first = Read(Lib(), 0, 8, &result);
  ASSERT_EQ(result, 0) << Lib().ErrorText();
  // The token goes while the library stays loaded, so the next read can only be answered from the
  // cache, and the one after the reset has to fail.
  hsm_.RemoveToken(alpha_);
  EXPECT_TRUE(Read(Lib(), 0, 8, &result) == first);
  EXPECT_EQ(result, 0);
  Lib().reset();
  Read(Lib(), 0, 8, &result);
  EXPECT_EQ(result, KEY_PKCS11_NO_TOKEN) << Lib().ErrorText();
}

TEST_F(KeyPkcs11Test, AMissingTokenIsNamedWithItsResult) {
  Bind(alpha_);
  // A first success makes sure the driver has already worked with the token, so the loss is met by
  // a loaded library and not at its start.
  ExpectCheck(0);
  hsm_.RemoveToken(alpha_);
  ExpectCheck(KEY_PKCS11_NO_TOKEN, "CKR_TOKEN_NOT_PRESENT");
  EXPECT_NE(Lib().ErrorText().find(alpha_.serial), std::string::npos);
  EXPECT_NE(Lib().ErrorText().find("SoftHSM"), std::string::npos)
      << "the module's own words: " << Lib().ErrorText();
  int result = -1;
  Id(Lib(), &result);
  EXPECT_EQ(result, KEY_PKCS11_NO_TOKEN);
}

TEST_F(KeyPkcs11Test, AnotherTokensKeyDoesNotProveTheBoundOne) {
  const Token beta = hsm_.AddToken("beta");
  ConfigLines lines;
  // Alpha signs with its own key, and that signature does not verify under beta's public key, so
  // finding the named serial is not enough.
  lines.token = alpha_.serial;
  lines.publicKeyHex = beta.publicKeyHex;  // a configuration copied across
  lines.pinFile = "pin";
  Configure(lines);
  ExpectCheck(KEY_PKCS11_NOT_PROVEN, alpha_.serial);
}

TEST_F(KeyPkcs11Test, OfTwoTokensTheBoundOneServes) {
  const Token beta = hsm_.AddToken("beta");
  Bind(alpha_);
  int result = -1;
  const auto alphaId = Id(Lib(), &result);
  ASSERT_EQ(result, 0) << Lib().ErrorText();
  // This empties the optional and so unloads the library, unlike Lib().reset(), which is a request
  // to it. Beta then starts without anything kept from alpha.
  library_.reset();
  Bind(beta);
  ExpectCheck(0);
  const auto betaId = Id(Lib(), &result);
  ASSERT_EQ(result, 0) << Lib().ErrorText();
  EXPECT_TRUE(alphaId != betaId);
  // Removing the token that is not bound must leave the check of beta as it was.
  hsm_.RemoveToken(alpha_);
  ExpectCheck(0);
}

TEST_F(KeyPkcs11Test, ALabelOnSeveralTokensIsRefusedNamingThem) {
  const Token second = hsm_.AddToken("alpha");
  ConfigLines lines;
  lines.token = "alpha";
  lines.publicKeyHex = alpha_.publicKeyHex;
  lines.pinFile = "pin";
  Configure(lines);
  // Both serials have to appear in the text, since a serial is what can tell two tokens of one
  // label apart.
  ExpectCheck(KEY_PKCS11_CONFIG, alpha_.serial);
  EXPECT_NE(Lib().ErrorText().find(second.serial), std::string::npos);
  hsm_.RemoveToken(second);
  ExpectCheck(0);  // a label only one token carries names it
}

TEST_F(KeyPkcs11Test, AWrongPinIsNamedAndNothingIsWritten) {
  Bind(alpha_, "000000");
  ExpectCheck(KEY_PKCS11_PIN, "CKR_PIN_INCORRECT");
  EXPECT_EQ(Write(Lib(), 1, 0, "x"), KEY_PKCS11_PIN);
  // With the right PIN back, a missing file 1 shows that the refused write created nothing.
  Bind(alpha_);
  int result = -1;
  Read(Lib(), 1, 4, &result);
  EXPECT_EQ(result, KEY_PKCS11_NO_OBJECT) << Lib().ErrorText();
}

TEST_F(KeyPkcs11Test, WithoutAPinFileTheKeyAndWritesNeedOne) {
  ConfigLines lines;
  lines.token = alpha_.serial;
  lines.publicKeyHex = alpha_.publicKeyHex;
  Configure(lines);
  // The key lies behind a login, so without one the check does not find it and reports a missing
  // object, while a write is refused for the PIN itself. Both texts point to the line that would
  // help.
  ExpectCheck(KEY_PKCS11_NO_OBJECT, "pin_file");
  EXPECT_EQ(Write(Lib(), 0, 0, "x"), KEY_PKCS11_PIN);
  EXPECT_NE(Lib().ErrorText().find("pin_file"), std::string::npos);
}

TEST_F(KeyPkcs11Test, ADataObjectLongerThanTheFileIsRefused) {
  Bind(alpha_);
  hsm_.PutData(alpha_, "file 3", std::string(1500, 'L'));
  int result = -1;
  // Sixteen bytes could be served from the 1500, but the object's whole length is judged. The
  // write below is refused too, so the long object is not cut down by a one-byte change.
  Read(Lib(), 3, 16, &result);
  EXPECT_EQ(result, KEY_PKCS11_DAMAGED) << Lib().ErrorText();
  EXPECT_NE(Lib().ErrorText().find("1500 bytes"), std::string::npos);
  EXPECT_EQ(Write(Lib(), 3, 0, "x"), KEY_PKCS11_DAMAGED);
}

TEST_F(KeyPkcs11Test, AnUnsafeConfigurationOrPinFileIsRefused) {
  Bind(alpha_);
  fs::permissions(Config(), fs::perms::group_write, fs::perm_options::add);
  ExpectCheck(KEY_PKCS11_CONFIG, "another user may change it");
  // Taking the one permission back makes the check pass again, which proves that it alone caused
  // the refusal.
  fs::permissions(Config(), fs::perms::group_write, fs::perm_options::remove);
  ExpectCheck(0);
  fs::permissions(sandbox_.DriverDir() / "pin", fs::perms::others_read,
                  fs::perm_options::add);
  ExpectCheck(KEY_PKCS11_PIN, "another user may read or change it");

  Bind(alpha_);
  const fs::path real = sandbox_.Dir() / "real.conf";
  fs::rename(Config(), real);
  // The link leads to the very file that would be accepted in its place, so the refusal is for the
  // link and not for the content.
  fs::create_symlink(real, Config());
  ExpectCheck(KEY_PKCS11_CONFIG, "symbolic link");
  // Removes the link, not its target: real.conf stays, and the driver finds nothing under the
  // configured name.
  fs::remove(Config());
  ExpectCheck(KEY_PKCS11_CONFIG, "missing");
}

struct BadConfigRow {
  const char* name;
  std::string text;
  const char* problem;
};

class KeyPkcs11ConfigTest : public KeyPkcs11Test,
                            public testing::WithParamInterface<BadConfigRow> {};

TEST_P(KeyPkcs11ConfigTest, IsRefusedNamingTheProblem) {
  // Bind puts a working PIN file and module line in place first; then the text of the row replaces
  // the configuration, so the text alone is at fault.
  Bind(alpha_);
  WriteFile(Config(), GetParam().text);
  ExpectCheck(KEY_PKCS11_CONFIG, GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KeyPkcs11ConfigTest,
    testing::Values(
        BadConfigRow{"no_token", "public_key = 04" + std::string(128, '1'),
                     "no 'token' line"},
        BadConfigRow{"no_key", "token = x\n", "no 'public_key' line"},
        BadConfigRow{"short_key", "token = x\npublic_key = 04aa\n",
                     "line 2: public_key is not"},
        BadConfigRow{"unknown", "token = x\ncolour = red\n",
                     "line 2: unknown name 'colour'"},
        BadConfigRow{"no_equals", "token x\n", "line 1: not a 'name = value'"}),
    [](const testing::TestParamInfo<BadConfigRow>& row) {
      // GoogleTest allows letters, digits and underscores in these names, hence the underscores in
      // the rows.
      return std::string(row.param.name);
    });

TEST_F(KeyPkcs11Test, AModuleThatIsNotThereIsNamed) {
  Bind(alpha_, kUserPin, (sandbox_.Dir() / "none.so").string());
  ExpectCheck(KEY_PKCS11_MODULE, "none.so");
}

TEST_F(KeyPkcs11Test, TheSystemsProxyOffersTheToken) {
  // As root p11-kit reads only the system's module files; SoftHSM2's own
  // package installs one.
  Bind(alpha_, kUserPin, "");
  hsm_.PutData(alpha_, "file 6", "proxied");
  ExpectCheck(0);
  int result = -1;
  // Seven bytes are the whole of "proxied", so no padding is expected.
  EXPECT_TRUE(Read(Lib(), 6, 7, &result) == "proxied");
  EXPECT_EQ(result, 0) << Lib().ErrorText();
  EXPECT_EQ(Write(Lib(), 6, 0, "P"), 0) << Lib().ErrorText();
}

}  // namespace
}  // namespace vorn::test
