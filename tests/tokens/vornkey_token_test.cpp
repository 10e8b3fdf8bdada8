// SPDX-License-Identifier: Apache-2.0
// vornkey token: from a blank SoftHSM2 token to a program the token serves,
// as docs/tokens.md walks a newcomer through it.
#include <gtest/gtest.h>

#include "key_pkcs11.h"
#include "softhsm_token.h"
#include "test_support.h"
#include "tool_runner.h"
#include "tools_helpers.h"

namespace vorn::test {
namespace {

// Each test starts with a blank token and with the driver in place but no configuration beside it.
// AddKeyPkcs11 is not used here since it would write that file, which is the work of "token bind"
// under test.
class VornkeyTokenTest : public testing::Test {
 protected:
  VornkeyTokenTest() : hsm_(sandbox_.Dir() / "softhsm") {
    blank_ = hsm_.AddToken("blank", SoftHsm::KeyKind::kNone);
    fs::copy_file(BuiltKeyPkcs11(), sandbox_.DriverDir() / "key_pkcs11.so");
    pin_ = sandbox_.Dir() / "user.pin";
    WriteFile(pin_, std::string(kUserPin) + "\n");
    // Owner read and write replace whatever mode the umask gave the new file, so the PIN file's
    // mode is the same on every machine.
    fs::permissions(pin_, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
  }

  // The global --dll option goes before the subcommand, so every call works on the sandbox's
  // library and the driver folder that belongs to it.
  ToolRun Vornkey(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"--dll", sandbox_.LibraryPath().string()});
    return RunTool(BuiltVornkey(), arguments);
  }

  // The order matters: hsm_ is built from sandbox_.Dir(), and being destroyed first it clears
  // SOFTHSM2_CONF before the sandbox goes.
  Sandbox sandbox_;
  SoftHsm hsm_;
  Token blank_;
  fs::path pin_;
};

bool Mentions(const ToolRun& run, const std::string& text) {
  return run.output.find(text) != std::string::npos;
}

TEST_F(VornkeyTokenTest, BindsABlankTokenThatThenServesTheLibrary) {
  ToolRun list = Vornkey({"token", "list", "--module", kSoftHsmModule});
  ASSERT_EQ(list.exitCode, 0) << list.output;
  EXPECT_TRUE(Mentions(list, "token 'blank', serial " + blank_.serial))
      << list.output;

  // Without a PIN file bind must stop with exit code 1 and name the option that helps.
  ToolRun refused = Vornkey(
      {"token", "bind", "--token", "blank", "--module", kSoftHsmModule});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(Mentions(refused, "needs a login (--pin-file F)"))
      << refused.output;

  ToolRun bind = Vornkey({"token", "bind", "--token", "blank", "--module",
                          kSoftHsmModule, "--pin-file", pin_.string()});
  ASSERT_EQ(bind.exitCode, 0) << bind.output;
  EXPECT_TRUE(Mentions(bind, "a new key pair 'VornManage'")) << bind.output;
  const fs::path conf = sandbox_.DriverDir() / KEY_PKCS11_CONFIG_NAME;
  // The mask leaves just the permission bits, which must be exactly the owner's read and write,
  // mode 0600.
  EXPECT_EQ(fs::status(conf).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string first = ReadFile(conf);
  // Bound again, now by serial instead of label. The message changes from "a new key pair" to "its
  // key pair", and the configuration must stay the same byte for byte; a second pair would change
  // its public key.
  ToolRun again =
      Vornkey({"token", "bind", "--token", blank_.serial, "--module",
               kSoftHsmModule, "--pin-file", pin_.string()});
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_TRUE(Mentions(again, "its key pair 'VornManage'")) << again.output;
  EXPECT_EQ(ReadFile(conf), first) << "the same key pair, not a second one";

  // 300 bytes, shorter than a key file's 1024, so the read through the library below also shows
  // how the rest is filled.
  const std::string file(300, '\x5a');
  WriteFile(sandbox_.Dir() / "file.bin", file);
  ToolRun put =
      Vornkey({"token", "put", "5", (sandbox_.Dir() / "file.bin").string()});
  ASSERT_EQ(put.exitCode, 0) << put.output;
  const fs::path out = sandbox_.Dir() / "out.bin";
  ToolRun get = Vornkey({"token", "get", "5", out.string()});
  ASSERT_EQ(get.exitCode, 0) << get.output;
  // Compared inside EXPECT_TRUE, so that a mismatch does not print the bytes.
  EXPECT_TRUE(ReadFile(out) == file) << "get gave other bytes than put";

  Library library(sandbox_.LibraryPath());
  EXPECT_EQ(library.checkKey(0), 0) << library.ErrorText();
  // Filled with ones beforehand: the 724 zeros after the file's 300 bytes can then come only from
  // readKey.
  std::string read(1024, '\x01');
  ASSERT_EQ(library.readKey(reinterpret_cast<unsigned char*>(read.data()), 1024,
                            0, 5),
            0)
      << library.ErrorText();
  EXPECT_TRUE(read == file + std::string(1024 - 300, '\0'));

  // The library stays loaded across the removal, so its earlier successful check must not stand in
  // for a look at the token now.
  hsm_.RemoveToken(blank_);
  EXPECT_EQ(library.checkKey(0), KEY_PKCS11_NO_TOKEN) << library.ErrorText();
}

TEST_F(VornkeyTokenTest, PutRefusesAFileLongerThanAKeyFile) {
  ToolRun bind = Vornkey({"token", "bind", "--token", "blank", "--module",
                          kSoftHsmModule, "--pin-file", pin_.string()});
  ASSERT_EQ(bind.exitCode, 0) << bind.output;
  // One byte over the limit of 1024.
  WriteFile(sandbox_.Dir() / "long.bin", std::string(1025, 'x'));
  ToolRun put =
      Vornkey({"token", "put", "0", (sandbox_.Dir() / "long.bin").string()});
  EXPECT_EQ(put.exitCode, 1);
  EXPECT_TRUE(Mentions(put, "longer than a file's 1024 bytes")) << put.output;
}

}  // namespace
}  // namespace vorn::test

namespace vorn::test {
namespace {

// Every point but `time`, a figure that is not judged in a test.
TEST_F(VornkeyTokenTest, TheBoundDriverPassesEveryPointOfCertify) {
  ToolRun bind = Vornkey({"token", "bind", "--token", "blank", "--module",
                          kSoftHsmModule, "--pin-file", pin_.string()});
  ASSERT_EQ(bind.exitCode, 0) << bind.output;
  // Run without the fixture's --dll, since certify takes the driver's own path as its argument.
  ToolRun certify =
      RunTool(BuiltVornkey(),
              {"certify", (sandbox_.DriverDir() / "key_pkcs11.so").string(),
               "--cycles", "200", "--operations"});
  EXPECT_EQ(certify.exitCode, 0) << certify.output;
  for (const char* point : {"image: pass", "exports: pass", "challenge: pass",
                            "text: pass", "operations: pass", "unload: pass"}) {
    // The line break in front ties the point to the start of a line, so the same words inside
    // another point's detail do not count.
    EXPECT_TRUE(Mentions(certify, std::string("\n") + point)) << certify.output;
  }
}

// A relative --pin-file is the caller's, not the configuration's folder's.
TEST_F(VornkeyTokenTest, BindWritesTheAbsolutePinFile) {
  // fs::relative gives the path as seen from the test's working directory, and bind has to resolve
  // it from there as well.
  ToolRun bind =
      Vornkey({"token", "bind", "--token", "blank", "--module", kSoftHsmModule,
               "--pin-file", fs::relative(pin_).string()});
  ASSERT_EQ(bind.exitCode, 0) << bind.output;
  const std::string conf =
      ReadFile(sandbox_.DriverDir() / KEY_PKCS11_CONFIG_NAME);
  EXPECT_NE(conf.find("pin_file = " + pin_.string() + "\n"), std::string::npos)
      << conf;
  // The check needs a login, so it succeeds only if the driver finds the PIN file through the path
  // bind wrote.
  Library library(sandbox_.LibraryPath());
  EXPECT_EQ(library.checkKey(0), 0) << library.ErrorText();
}

}  // namespace
}  // namespace vorn::test
