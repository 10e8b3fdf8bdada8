// SPDX-License-Identifier: Apache-2.0
#include "module_use.h"

#include <memory>
#include <mutex>  // std::lock_guard

#include "driver_failure.h"
#include "key_pkcs11.h"
#include "platform/platform.h"
#include "result_names.h"

namespace key_pkcs11 {

namespace {

// Threads of one process share the driver's copy and so the module: the
// count keeps one thread from finalising what another still uses.
struct Shared {
  // Owns the library that `calls` points into, so it may go only after the last call through that
  // table.
  std::unique_ptr<vorn::platform::LoadedModule> loaded;
  // Has a meaning only while users is above 0; the last user leaves the old name behind.
  std::string module;
  CK_FUNCTION_LIST* calls = nullptr;
  bool ours = false;  // we initialised it, so we finalise it
  int users = 0;
};

// Held by the constructor, the destructor and Restart for every use of `shared`; Load and Start
// rely on their caller holding it.
vorn::platform::RecursiveLock sharedLock;
Shared shared;

// The system's own locks: the host's threads may call the module too.
CK_RV Initialize(CK_FUNCTION_LIST& calls) {
  // The braces leave the mutex callbacks and the reserved pointer null, as the standard wants with
  // this flag alone.
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  return calls.C_Initialize(&args);
}

CK_FUNCTION_LIST* Load(const std::string& module) {
  shared.loaded = std::make_unique<vorn::platform::LoadedModule>(module);
  if (!shared.loaded->IsLoaded()) {
    // The reason is copied out first, because the reset destroys the object that holds it.
    const std::string reason = shared.loaded->LoadError();
    shared.loaded.reset();
    Fail(KEY_PKCS11_MODULE, "cannot load the PKCS#11 module " + module + ": " +
                                reason +
                                "; install it or name another in "
                                "key_pkcs11.conf's 'module' line");
  }
  auto getList = shared.loaded->Find<CK_C_GetFunctionList>("C_GetFunctionList");
  CK_FUNCTION_LIST* calls = nullptr;
  if (!getList || getList(&calls) != CKR_OK || calls == nullptr) {
    // Unloading here leaves `shared` empty, so the next request starts from the beginning.
    shared.loaded.reset();
    Fail(KEY_PKCS11_MODULE, module +
                                " is not a PKCS#11 module (no "
                                "C_GetFunctionList): name the token's "
                                "module in key_pkcs11.conf");
  }
  return calls;
}

void Start(const std::string& module) {
  CK_FUNCTION_LIST* calls = Load(module);
  const CK_RV result = Initialize(*calls);
  // Already initialised means the host did it: the module is usable, but `ours` stays false and
  // the destructor will not finalise it.
  if (result != CKR_OK && result != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    shared.loaded.reset();
    Fail(KEY_PKCS11_TOKEN,
         ResultText(result, "C_Initialize") + " (module " + module + ")");
  }
  shared.module = module;
  shared.calls = calls;
  shared.ours = result == CKR_OK;
}

}  // namespace

// These fields have no terminator, so the size bounds the text. "SoftHSM" in a 32-byte field has
// its last non-blank at 6 and comes back as 7 characters; a field of blanks gives an empty string.
std::string Padded(const CK_UTF8CHAR* text, std::size_t size) {
  std::string words(reinterpret_cast<const char*>(text), size);
  const auto end = words.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : words.substr(0, end + 1);
}

void Require(CK_RV result, const char* call) {
  if (result != CKR_OK) Fail(KEY_PKCS11_TOKEN, ResultText(result, call));
}

ModuleUse::ModuleUse(const std::string& module) {
  std::lock_guard<vorn::platform::RecursiveLock> hold(sharedLock);
  if (shared.users == 0) {
    Start(module);
  } else if (shared.module != module) {
    // Only one module is held at a time; replacing it here would pull it from under its present
    // users.
    Fail(KEY_PKCS11_MODULE, "module " + shared.module +
                                " is in use by another request; try again");
  }
  // Counted only after everything that can fail, since a constructor that throws gets no
  // destructor call to count down again.
  ++shared.users;
  calls_ = shared.calls;
}

ModuleUse::~ModuleUse() {
  std::lock_guard<vorn::platform::RecursiveLock> hold(sharedLock);
  if (--shared.users > 0) return;
  // C_Finalize is code inside the library, so it must run before the library is unloaded.
  if (shared.ours) shared.calls->C_Finalize(nullptr);
  shared.calls = nullptr;
  shared.loaded.reset();
}

bool ModuleUse::Restart() {
  std::lock_guard<vorn::platform::RecursiveLock> hold(sharedLock);
  if (shared.users != 1 || !shared.ours) return false;
  shared.calls->C_Finalize(nullptr);
  const CK_RV result = Initialize(*shared.calls);
  // Set before Require can throw: after a failed start, the destructor must not finalise the
  // module again.
  shared.ours = result == CKR_OK;
  Require(result, "C_Initialize");
  return true;
}

std::string ModuleUse::Description() const {
  CK_INFO info{};
  if (calls_->C_GetInfo(&info) != CKR_OK) return "no description";
  return Padded(info.libraryDescription, sizeof info.libraryDescription) +
         " (" + Padded(info.manufacturerID, sizeof info.manufacturerID) + ")";
}

}  // namespace key_pkcs11
