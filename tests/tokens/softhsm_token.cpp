// SPDX-License-Identifier: Apache-2.0
#include "softhsm_token.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>
#include <stdlib.h>

#include "tool_runner.h"
#include "tools_helpers.h"

namespace vorn::test {

namespace {

// The serial of the token in that slot, from softhsm2-util's own listing.
std::string SerialIn(const std::string& slot) {
  // The listing is read anew on each call, so a token AddToken has just made is in it. A line that
  // starts with "Slot " in its first column sets or clears inSlot; the indented lines below leave
  // it alone.
  ToolRun run = RunTool("/usr/bin/softhsm2-util", {"--show-slots"});
  bool inSlot = false;
  for (const std::string& line : run.lines) {
    // The whole line is compared, so a search for slot 12 does not stop at "Slot 123".
    if (line.rfind("Slot ", 0) == 0) inSlot = line == "Slot " + slot;
    const auto at = line.find("Serial number:");
    if (!inSlot || at == std::string::npos) continue;
    // 14 is the length of "Serial number:"; the search from there skips the blanks before the
    // value.
    std::string serial = line.substr(line.find_first_not_of(' ', at + 14));
    serial.erase(serial.find_last_not_of(' ') + 1);  // the fields are padded
    return serial;
  }
  ADD_FAILURE() << "softhsm2-util lists no slot " << slot;
  return {};
}

// DER of SEQUENCE { id-ecPublicKey, prime256v1 } in a SubjectPublicKeyInfo,
// up to the point; and prime256v1's OID as CKA_EC_PARAMS.
constexpr char kInfoPrefixHex[] =
    "3059301306072a8648ce3d020106082a8648ce3d030107034200";
// Tag 06, length 08, then the eight bytes of the OID: the attribute takes the DER encoding whole.
const unsigned char kP256Params[] = {0x06, 0x08, 0x2a, 0x86, 0x48,
                                     0xce, 0x3d, 0x03, 0x01, 0x07};

// A key pair whose private half any process reaching the token may use
// without a login (CKA_PRIVATE false), made through the module itself:
// pkcs11-tool makes only private ones. The public key's hex, SPKI DER.
std::string OpenKeyPair(const std::string& slot) {
  // ASSERT macros need a function that returns void, so the checks here record a failure and go
  // on. Without a function list there is nothing to call, and the key comes back empty.
  void* module = dlopen(kSoftHsmModule, RTLD_NOW | RTLD_LOCAL);
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(
      module ? dlsym(module, "C_GetFunctionList") : nullptr);
  CK_FUNCTION_LIST* calls = nullptr;
  if (!getList || getList(&calls) != CKR_OK) {
    ADD_FAILURE() << "cannot load " << kSoftHsmModule;
    return {};
  }
  EXPECT_EQ(calls->C_Initialize(nullptr), CKR_OK);
  CK_SESSION_HANDLE session = 0;
  // Objects that stay on the token need a read-write session, and PKCS #11 wants
  // CKF_SERIAL_SESSION set on every open.
  EXPECT_EQ(calls->C_OpenSession(std::stoul(slot),
                                 CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                 nullptr, &session),
            CKR_OK);
  // A copy, because C_Login takes a pointer to characters that are not const.
  std::string pin = kUserPin;
  EXPECT_EQ(
      calls->C_Login(session, CKU_USER,
                     reinterpret_cast<CK_UTF8CHAR*>(pin.data()), pin.size()),
      CKR_OK);
  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL no = CK_FALSE;
  char label[] = "VornManage";
  std::vector<unsigned char> params(std::begin(kP256Params),
                                    std::end(kP256Params));
  // PKCS #11 labels carry no ending zero, hence sizeof label - 1, ten bytes. The templates point
  // at the locals above, which must outlive C_GenerateKeyPair.
  CK_ATTRIBUTE publicHalf[] = {{CKA_TOKEN, &yes, sizeof yes},
                               {CKA_VERIFY, &yes, sizeof yes},
                               {CKA_EC_PARAMS, params.data(), params.size()},
                               {CKA_LABEL, label, sizeof label - 1}};
  CK_ATTRIBUTE privateHalf[] = {
      {CKA_TOKEN, &yes, sizeof yes},     {CKA_PRIVATE, &no, sizeof no},
      {CKA_SIGN, &yes, sizeof yes},      {CKA_SENSITIVE, &yes, sizeof yes},
      {CKA_EXTRACTABLE, &no, sizeof no}, {CKA_LABEL, label, sizeof label - 1}};
  CK_MECHANISM generate{CKM_EC_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE publicKey = 0;
  CK_OBJECT_HANDLE privateKey = 0;
  // 4 and 6 are the lengths of the two templates and must follow any attribute added or taken out.
  EXPECT_EQ(calls->C_GenerateKeyPair(session, &generate, publicHalf, 4,
                                     privateHalf, 6, &publicKey, &privateKey),
            CKR_OK);
  // CKA_EC_POINT is the point as a DER OCTET STRING: 04 41 04 X Y.
  unsigned char point[67] = {};
  CK_ATTRIBUTE value{CKA_EC_POINT, point, sizeof point};
  EXPECT_EQ(calls->C_GetAttributeValue(session, publicKey, &value, 1), CKR_OK);
  calls->C_CloseSession(session);
  // Finalised before unloading, so that a later C_Initialize in this process starts afresh instead
  // of finding the module already initialised.
  calls->C_Finalize(nullptr);
  dlclose(module);
  // Skipping the OCTET STRING's two header bytes leaves the 65 of the point. With the 26 bytes of
  // the prefix that makes 91: the outer length 0x59, which is 89, plus its own tag and length
  // bytes.
  return kInfoPrefixHex +
         HexOf(std::string(reinterpret_cast<char*>(point) + 2, 65));
}

}  // namespace

SoftHsm::SoftHsm(const fs::path& dir) : dir_(dir) {
  fs::create_directories(TokenDir());
  const fs::path conf = dir_ / "softhsm2.conf";
  WriteFile(conf, "directories.tokendir = " + TokenDir().string() +
                      "\nobjectstore.backend = file\nlog.level = ERROR\n");
  // The module OpenKeyPair loads into this process depends on the variable as well as the tools.
  // One SoftHsm may live at a time: a second would redirect both to its own folder, and the first
  // destructor to run clears the variable for both.
  setenv("SOFTHSM2_CONF", conf.c_str(), 1);
}

SoftHsm::~SoftHsm() { unsetenv("SOFTHSM2_CONF"); }

// The first argument is the program's path, so the list must not be empty. A failing tool fails
// the test but still returns its output, and the caller carries on with it.
std::string SoftHsm::Tool(const std::vector<std::string>& arguments) {
  ToolRun run = RunTool(arguments[0], {arguments.begin() + 1, arguments.end()});
  EXPECT_EQ(run.exitCode, 0) << arguments[0] << ": " << run.output;
  return run.output;
}

Token SoftHsm::AddToken(const std::string& label, KeyKind key) {
  // "... is reassigned to slot 1234": labels need not be unique.
  const std::string made =
      Tool({"/usr/bin/softhsm2-util", "--init-token", "--free", "--label",
            label, "--so-pin", "87654321", "--pin", kUserPin});
  // "to slot " is 8 characters, so "is reassigned to slot 1234" followed by a line break is cut to
  // "1234" and the break, and the erase drops all from the first character that is no digit.
  const auto at = made.find("to slot ");
  std::string slot = at == std::string::npos ? "" : made.substr(at + 8);
  slot.erase(slot.find_first_not_of("0123456789"));
  Token token{label, slot, SerialIn(slot), {}};
  if (key == KeyKind::kNone) return token;
  if (key == KeyKind::kOpen) {
    token.publicKeyHex = OpenKeyPair(slot);
    return token;
  }
  // Both pkcs11-tool runs below start with these words, so the pair is made and read back in the
  // same slot.
  const std::string base[] = {"/usr/bin/pkcs11-tool", "--module",
                              kSoftHsmModule, "--slot", slot};
  std::vector<std::string> generate(std::begin(base), std::end(base));
  generate.insert(generate.end(),
                  {"--login", "--pin", kUserPin, "--keypairgen", "--key-type",
                   "EC:prime256v1", "--label", "VornManage", "--id", "01"});
  Tool(generate);
  // Named by the label, so a second token with that label overwrites the file; by then the first
  // key's bytes are already in its Token as hex.
  const fs::path der = dir_ / (label + ".pub.der");
  std::vector<std::string> read(std::begin(base), std::end(base));
  read.insert(read.end(), {"--read-object", "--type", "pubkey", "--label",
                           "VornManage", "--output-file", der.string()});
  Tool(read);
  token.publicKeyHex = HexOf(ReadFile(der));
  return token;
}

void SoftHsm::PutData(const Token& token, const std::string& label,
                      const std::string& bytes) {
  // One file serves all calls: each overwrites it, and the tool has ended before the next can.
  const fs::path file = dir_ / "object.bin";
  WriteFile(file, bytes);
  Tool({"/usr/bin/pkcs11-tool", "--module", kSoftHsmModule, "--slot",
        token.slot, "--login", "--pin", kUserPin, "--write-object",
        file.string(), "--type", "data", "--label", label,
        "--application-label", "VornManage"});
}

void SoftHsm::RemoveToken(const Token& token) {
  // SoftHSM2 names a token's folder by a UUID and keeps the serial inside.
  for (const auto& entry : fs::directory_iterator(TokenDir())) {
    const fs::path info = entry.path() / "token.object";
    if (fs::exists(info) &&
        ReadFile(info).find(token.serial) != std::string::npos) {
      // The search ends here, because the iterator must not go on over a folder that has just been
      // changed under it.
      fs::remove_all(entry.path());
      return;
    }
  }
  ADD_FAILURE() << "no folder holds token " << token.label;
}

}  // namespace vorn::test
