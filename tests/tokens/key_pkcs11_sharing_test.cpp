// SPDX-License-Identifier: Apache-2.0
// key_pkcs11 where the module is shared: a host that initialised it first,
// threads of one process, several processes at once.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>

#include <atomic>
#include <thread>

#include "key_pkcs11.h"
#include "softhsm_token.h"
#include "test_support.h"
#include "vorn_driver.h"

namespace vorn::test {
namespace {

constexpr int kRounds = 10;

// The driver's own copy, called as the library calls it but from many
// threads at once, which the library itself never does.
class Driver {
 public:
  explicit Driver(const fs::path& path)
      : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) return;
    check = reinterpret_cast<VornCheckHardKey>(dlsym(handle_, "CheckHardKey"));
    read = reinterpret_cast<VornReadHardKey>(dlsym(handle_, "ReadHardKey"));
  }
  ~Driver() {
    if (handle_) dlclose(handle_);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  VornCheckHardKey check = nullptr;
  VornReadHardKey read = nullptr;

 private:
  void* handle_;
};

// The module loaded and initialised by the host itself.
class HostModule {
 public:
  HostModule() : handle_(dlopen(kSoftHsmModule, RTLD_NOW | RTLD_LOCAL)) {
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(
        handle_ ? dlsym(handle_, "C_GetFunctionList") : nullptr);
    if (!getList || getList(&calls_) != CKR_OK) return;
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    initialised_ = calls_->C_Initialize(&args) == CKR_OK;
  }
  ~HostModule() {
    if (initialised_) calls_->C_Finalize(nullptr);
    if (handle_) dlclose(handle_);
  }
  HostModule(const HostModule&) = delete;
  HostModule& operator=(const HostModule&) = delete;

  bool Initialised() const { return initialised_; }
  CK_RV SlotCount(CK_ULONG& count) const {
    return calls_->C_GetSlotList(CK_TRUE, nullptr, &count);
  }

 private:
  void* handle_;
  CK_FUNCTION_LIST* calls_ = nullptr;
  bool initialised_ = false;
};

class KeyPkcs11SharingTest : public testing::Test {
 protected:
  KeyPkcs11SharingTest() : hsm_(sandbox_.Dir() / "softhsm") {
    // SoftHSM2 keeps a token in files that a login rewrites, and another
    // process logging in at that moment fails: the shared key signs
    // without one, as a card-authentication key does.
    const Token token = hsm_.AddToken("shared", SoftHsm::KeyKind::kOpen);
    hsm_.PutData(token, "file 1", "shared file");
    ConfigLines lines;
    lines.token = token.serial;
    lines.publicKeyHex = token.publicKeyHex;
    AddKeyPkcs11(sandbox_, lines);
  }

  Sandbox sandbox_;
  SoftHsm hsm_;
};

TEST_F(KeyPkcs11SharingTest, AHostsOwnInitialisationOutlivesTheRequests) {
  HostModule host;
  ASSERT_TRUE(host.Initialised());
  {
    Library library(sandbox_.LibraryPath());
    EXPECT_EQ(library.checkKey(0), 0) << library.ErrorText();
    EXPECT_EQ(library.checkKey(0), 0) << library.ErrorText();
  }
  CK_ULONG count = 0;
  EXPECT_EQ(host.SlotCount(count), static_cast<CK_RV>(CKR_OK))
      << "the driver finalised the host's module";
  EXPECT_GE(count, 1u);
}

TEST_F(KeyPkcs11SharingTest, EightThreadsShareTheModule) {
  Driver driver(sandbox_.DriverDir() / "key_pkcs11.so");
  ASSERT_TRUE(driver.check && driver.read);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        unsigned char file[16] = {};
        if (driver.check(0) != 0) ++failures;
        if (driver.read(file, sizeof file, 0, 1) != 0 ||
            std::string(reinterpret_cast<char*>(file), 11) != "shared file") {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

int CheckAndReadPart(const std::vector<std::string>& arguments) {
  Library library(arguments.at(0));
  for (int round = 0; round < kRounds; ++round) {
    unsigned char file[16] = {};
    if (library.checkKey(0) != 0) return 1;
    library.reset();
    if (library.readKey(file, sizeof file, 0, 1) != 0) return 2;
  }
  return 0;
}
const ChildPartRegistration checkAndRead("pkcs11-check-and-read",
                                         CheckAndReadPart);

TEST_F(KeyPkcs11SharingTest, FourProcessesAtOnce) {
  std::vector<RunningChild> children;
  for (int child = 0; child < 4; ++child) {
    children.push_back(
        StartChild({"pkcs11-check-and-read", sandbox_.LibraryPath().string()}));
  }
  for (RunningChild& child : children) EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace vorn::test
