// SPDX-License-Identifier: Apache-2.0
// ManagerCheckKey through key_pkcs11 against the same PKCS#11 and crypto
// calls made by the bench itself: load and initialise the module, find the
// token, sign a fresh challenge's digest, verify it, finalise and unload.
// A SoftHSM2 token of the bench's own, whose key signs without a login.
#include <dlfcn.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "bench_folder.h"
#include "benches.h"
#include "system.h"
#include "vorn_driver.h"

namespace vorn::bench {

namespace {

namespace fs = std::filesystem;

constexpr const char* kModule = "/usr/lib/softhsm/libsofthsm2.so";
constexpr char kPin[] = "123456";
constexpr char kInfoPrefix[] =
    "\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86"
    "\x48\xce\x3d\x03\x01\x07\x03\x42\x00";

void Require(CK_RV result, const char* call) {
  if (result != CKR_OK) Fail(std::string(call) + " failed");
}

// The module as a request meets it: loaded and initialised, then gone.
class Module {
 public:
  Module() : handle_(dlopen(kModule, RTLD_NOW | RTLD_LOCAL)) {
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(
        handle_ ? dlsym(handle_, "C_GetFunctionList") : nullptr);
    if (!getList || getList(&calls) != CKR_OK) Fail("cannot load SoftHSM2");
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    Require(calls->C_Initialize(&args), "C_Initialize");
  }
  ~Module() {
    calls->C_Finalize(nullptr);
    dlclose(handle_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  CK_FUNCTION_LIST* calls = nullptr;

 private:
  void* handle_;
};

std::string Serial(const CK_TOKEN_INFO& info) {
  std::string serial(reinterpret_cast<const char*>(info.serialNumber), 16);
  serial.erase(serial.find_last_not_of(' ') + 1);
  return serial;
}

CK_SLOT_ID FindSlot(CK_FUNCTION_LIST& calls, const std::string& serial) {
  CK_SLOT_ID slots[8];
  CK_ULONG count = 8;
  Require(calls.C_GetSlotList(CK_TRUE, slots, &count), "C_GetSlotList");
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_TOKEN_INFO info{};
    if (calls.C_GetTokenInfo(slots[i], &info) == CKR_OK &&
        Serial(info) == serial) {
      return slots[i];
    }
  }
  Fail("no bench token");
}

CK_OBJECT_HANDLE FindKey(CK_FUNCTION_LIST& calls, CK_SESSION_HANDLE session) {
  CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
  char label[] = "VornManage";
  CK_ATTRIBUTE match[] = {{CKA_CLASS, &keyClass, sizeof keyClass},
                          {CKA_LABEL, label, sizeof label - 1}};
  Require(calls.C_FindObjectsInit(session, match, 2), "C_FindObjectsInit");
  CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
  CK_ULONG got = 0;
  calls.C_FindObjects(session, &key, 1, &got);
  calls.C_FindObjectsFinal(session);
  if (got != 1) Fail("no bench key");
  return key;
}

bool Verify(const std::string& info, const unsigned char* digest,
            const unsigned char* raw) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(info.data());
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(info.size()));
  ECDSA_SIG* signature = ECDSA_SIG_new();
  ECDSA_SIG_set0(signature, BN_bin2bn(raw, 32, nullptr),
                 BN_bin2bn(raw + 32, 32, nullptr));
  unsigned char der[80];
  unsigned char* out = der;
  const int length = i2d_ECDSA_SIG(signature, &out);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
  const bool valid =
      EVP_PKEY_verify_init(context) == 1 &&
      EVP_PKEY_verify(context, der, static_cast<std::size_t>(length), digest,
                      32) == 1;
  EVP_PKEY_CTX_free(context);
  ECDSA_SIG_free(signature);
  EVP_PKEY_free(key);
  return valid;
}

// The floor: one check made by hand.
void BareCheck(const std::string& serial, const std::string& info) {
  Module module;
  CK_FUNCTION_LIST& calls = *module.calls;
  CK_SESSION_HANDLE session = 0;
  Require(calls.C_OpenSession(FindSlot(calls, serial), CKF_SERIAL_SESSION,
                              nullptr, nullptr, &session),
          "C_OpenSession");
  const CK_OBJECT_HANDLE key = FindKey(calls, session);
  unsigned char challenge[32];
  unsigned char digest[32];
  RAND_bytes(challenge, sizeof challenge);
  SHA256(challenge, sizeof challenge, digest);
  CK_MECHANISM mechanism{CKM_ECDSA, nullptr, 0};
  unsigned char signature[64];
  CK_ULONG length = sizeof signature;
  Require(calls.C_SignInit(session, &mechanism, key), "C_SignInit");
  Require(calls.C_Sign(session, digest, 32, signature, &length), "C_Sign");
  calls.C_CloseSession(session);
  if (!Verify(info, digest, signature)) Fail("the bench's signature fails");
}

// A key pair that signs without a login; its SubjectPublicKeyInfo.
std::string MakeKeyPair(const std::string& serial) {
  Module module;
  CK_FUNCTION_LIST& calls = *module.calls;
  CK_SESSION_HANDLE session = 0;
  Require(calls.C_OpenSession(FindSlot(calls, serial),
                              CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                              nullptr, &session),
          "C_OpenSession");
  char pin[] = "123456";
  Require(calls.C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(pin),
                        sizeof pin - 1),
          "C_Login");
  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL no = CK_FALSE;
  char label[] = "VornManage";
  unsigned char curve[] = {0x06, 0x08, 0x2a, 0x86, 0x48,
                           0xce, 0x3d, 0x03, 0x01, 0x07};
  CK_ATTRIBUTE publicHalf[] = {{CKA_TOKEN, &yes, sizeof yes},
                               {CKA_VERIFY, &yes, sizeof yes},
                               {CKA_EC_PARAMS, curve, sizeof curve},
                               {CKA_LABEL, label, sizeof label - 1}};
  CK_ATTRIBUTE privateHalf[] = {{CKA_TOKEN, &yes, sizeof yes},
                                {CKA_PRIVATE, &no, sizeof no},
                                {CKA_SIGN, &yes, sizeof yes},
                                {CKA_LABEL, label, sizeof label - 1}};
  CK_MECHANISM generate{CKM_EC_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE publicKey = 0;
  CK_OBJECT_HANDLE privateKey = 0;
  Require(calls.C_GenerateKeyPair(session, &generate, publicHalf, 4,
                                  privateHalf, 4, &publicKey, &privateKey),
          "C_GenerateKeyPair");
  unsigned char point[67] = {};
  CK_ATTRIBUTE value{CKA_EC_POINT, point, sizeof point};
  Require(calls.C_GetAttributeValue(session, publicKey, &value, 1),
          "C_GetAttributeValue");
  calls.C_CloseSession(session);
  return std::string(kInfoPrefix, sizeof kInfoPrefix - 1) +
         std::string(reinterpret_cast<char*>(point) + 2, 65);
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  char pair[3];
  for (char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
    hex += pair;
  }
  return hex;
}

// A token folder of the bench's own, SOFTHSM2_CONF at it while it lives.
class BenchToken {
 public:
  explicit BenchToken(const std::string& dir) : dir_(dir + "softhsm/") {
    fs::create_directories(dir_ + "tokens");
    std::ofstream(dir_ + "softhsm2.conf")
        << "directories.tokendir = " << dir_ << "tokens\n"
        << "objectstore.backend = file\nlog.level = ERROR\n";
    setenv("SOFTHSM2_CONF", (dir_ + "softhsm2.conf").c_str(), 1);
    const std::string init =
        "softhsm2-util --init-token --free --label bench --so-pin 87654321 "
        "--pin " +
        std::string(kPin) + " >/dev/null";
    if (std::system(init.c_str()) != 0) Fail("softhsm2-util failed");
    Module module;
    CK_SLOT_ID slots[8];
    CK_ULONG count = 8;
    Require(module.calls->C_GetSlotList(CK_TRUE, slots, &count),
            "C_GetSlotList");
    for (CK_ULONG i = 0; i < count && serial.empty(); ++i) {
      CK_TOKEN_INFO info{};
      module.calls->C_GetTokenInfo(slots[i], &info);
      if (info.flags & CKF_TOKEN_INITIALIZED) serial = Serial(info);
    }
  }
  ~BenchToken() { unsetenv("SOFTHSM2_CONF"); }

  std::string serial;

 private:
  std::string dir_;
};

using Check = int(VORN_DRIVER_CALL*)(vorn_driver_value);

// The driver's check as the library calls it, loaded and unloaded around.
void LoadCheckUnload(const std::string& path) {
  void* module = sys::OpenModule(path);
  auto check = reinterpret_cast<Check>(
      module ? sys::FindExport(module, "CheckHardKey") : nullptr);
  if (!check || check(0) != 0) Fail(path + " does not check");
  sys::CloseModule(module);
}

void LoadUnload(const std::string& path) {
  void* module = sys::OpenModule(path);
  if (!module) Fail("cannot load " + path);
  sys::CloseModule(module);
}

std::vector<std::string> Part(const char* what, const Comparison& figures) {
  return {what, Duration(figures.Difference()),
          Fixed(figures.Difference() / figures.floor.median, 3)};
}

// Row 9's gap in its parts, each paired against the floor's check: the
// library around the driver and the driver's own work beyond the floor's
// calls (the driver held loaded meanwhile, so neither side loads it), then
// what loading and unloading it costs, and a plain driver's load beside.
Table GapParts(LoadedLibrary& library, const std::string& driver,
               const std::function<void()>& bare, const Options& options) {
  void* held = sys::OpenModule(driver);
  auto check = reinterpret_cast<Check>(
      held ? sys::FindExport(held, "CheckHardKey") : nullptr);
  if (!check) Fail("cannot load " + driver);
  const Comparison around = Compare(
      [&] {
        if (library.checkKey(0) != 0) Fail(library.ErrorText());
      },
      [&] { LoadCheckUnload(driver); }, options);
  const Comparison own = Compare(
      [&] {
        if (check(0) != 0) Fail("the held driver does not check");
      },
      bare, options);
  sys::CloseModule(held);
  const std::string plain =
      sys::ProgramDir() + "benchdrivers/key_example_bare" + DriverSuffix();
  const Comparison load = Compare([&] { LoadUnload(driver); }, bare, options);
  const Comparison plainLoad =
      Compare([&] { LoadUnload(plain); }, bare, options);
  return Table{"Where row 9's gap goes",
               {"part", "median, paired", "share of the floor"},
               {Part("the library's request around the driver", around),
                Part("the driver's work beyond the floor's calls", own),
                {"loading and unloading key_pkcs11", Duration(load.ours.median),
                 Fixed(load.ours.median / load.floor.median, 3)},
                {"loading and unloading a plain driver (key_example_bare)",
                 Duration(plainLoad.ours.median),
                 Fixed(plainLoad.ours.median / plainLoad.floor.median, 3)}},
               "Each part sampled in turn with the floor's check in one run. "
               "A driver is loaded and unloaded per request; the floor loads "
               "none."};
}

}  // namespace

void RunTokenBench(const RunSettings& settings, Report& report) {
  BenchFolder folder(1, "key_pkcs11");
  BenchToken token(folder.Dir());
  const std::string info = MakeKeyPair(token.serial);
  std::ofstream(folder.Dir() + "vorndll/key_pkcs11.conf")
      << "module = " << kModule << "\ntoken = " << token.serial
      << "\npublic_key = " << Hex(info) << "\n";
  fs::permissions(folder.Dir() + "vorndll/key_pkcs11.conf",
                  fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  LoadedLibrary library(folder);
  if (library.checkKey(0) != 0) Fail(library.ErrorText());
  report.Add(TargetRow{
      "9. ManagerCheckKey through key_pkcs11 (SoftHSM2)",
      "the same PKCS#11 and crypto calls made by the bench",
      Compare(
          [&] {
            if (library.checkKey(0) != 0) Fail(library.ErrorText());
          },
          [&] { BareCheck(token.serial, info); }, settings.requestOptions),
      1.10});
  report.Add(GapParts(
      library, folder.Dir() + "vorndll/" + kServingStem + DriverSuffix(),
      [&] { BareCheck(token.serial, info); }, settings.requestOptions));
}

}  // namespace vorn::bench
