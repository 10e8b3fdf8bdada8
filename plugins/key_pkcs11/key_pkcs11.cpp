// A PKCS#11 token as a key: the configuration beside the driver names the
// module, the token and its public key; every request finds the token
// afresh, and a check proves the token holds the private key by signing a
// fresh challenge.
#include "key_pkcs11.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/sha256.h"
#include "driver_failure.h"
#include "result_names.h"
#include "system_crypto.h"
#include "token_files.h"
#include "token_session.h"
#include "vorn_driver.h"

namespace {

using namespace key_pkcs11;

constexpr int kIdWords = 4;
constexpr std::size_t kChallengeSize = 32;

// Threads share the driver: each keeps its own last text until the
// library has asked for it.
thread_local char lastError[VORN_DRIVER_TEXT_SIZE];

void Keep(std::string_view text) {
  std::size_t length = std::min(text.size(), sizeof lastError - 1);
  std::memcpy(lastError, text.data(), length);
  lastError[length] = '\0';
}

template <typename Body>
int Guarded(Body body) noexcept {
  try {
    lastError[0] = '\0';
    return body();
  } catch (const DriverFailure& failure) {
    Keep("key_pkcs11: " + failure.text);
    return failure.code;
  } catch (const std::bad_alloc&) {
    Keep("key_pkcs11: out of memory");
  } catch (...) {
    Keep("key_pkcs11: internal failure");
  }
  return KEY_PKCS11_INTERNAL;
}

std::string Number(vorn_driver_value value) {
  return std::to_string(static_cast<long long>(value));
}

void CheckFileId(vorn_driver_value fileId, const char* call) {
  if (fileId >= 0 && fileId < KEY_PKCS11_FILE_COUNT) return;
  Fail(KEY_PKCS11_BAD_FILE_ID, std::string(call) + " fileId " + Number(fileId) +
                                   " is out of range (0-6)");
}

void CheckLength(vorn_driver_value length, const char* call, const char* name) {
  if (length >= 0 && length <= KEY_PKCS11_FILE_SIZE) return;
  Fail(KEY_PKCS11_BAD_LENGTH, std::string(call) + " " + name + " " +
                                  Number(length) + " is out of range (0-1024)");
}

void CheckPointer(const void* pointer, const char* call, const char* name) {
  if (pointer == nullptr) {
    Fail(KEY_PKCS11_NULL_POINTER, std::string(call) + " " + name + " is NULL");
  }
}

void CheckWriteArguments(vorn_driver_value fileId, vorn_driver_value offset,
                         const void* data, vorn_driver_value length) {
  CheckFileId(fileId, "WriteHardKey");
  if (offset < 0 || offset > KEY_PKCS11_FILE_SIZE) {
    Fail(KEY_PKCS11_OUTSIDE_FILE, "WriteHardKey offset " + Number(offset) +
                                      " is outside the file (0-1024)");
  }
  CheckLength(length, "WriteHardKey", "length");
  if (offset + length > KEY_PKCS11_FILE_SIZE) {
    Fail(KEY_PKCS11_OUTSIDE_FILE, "WriteHardKey of " + Number(length) +
                                      " bytes at offset " + Number(offset) +
                                      " ends past the file's 1024 bytes");
  }
  if (length > 0) CheckPointer(data, "WriteHardKey", "data");
}

void Digest(const unsigned char* bytes, std::size_t count,
            unsigned char* digest) {
  vorn::Sha256 hash;
  hash.Update(bytes, count);
  hash.Finish(digest);
}

// What every request starts with: the configuration, the module, the token.
struct Request {
  TokenConfig config = LoadConfig();
  ModuleUse module{config.module};
  TokenFound token = FindToken(module, config.token);

  std::string Pin() const { return ReadPin(config); }
};

CK_OBJECT_HANDLE SigningKey(Request& request, TokenSession& session) {
  auto keys = session.Find(CKO_PRIVATE_KEY, request.config.keyLabel);
  if (keys.empty() && !request.config.pinFile.empty()) {
    // A private key is found only once logged in.
    session.Login(request.Pin());
    keys = session.Find(CKO_PRIVATE_KEY, request.config.keyLabel);
  }
  if (keys.empty()) {
    Fail(KEY_PKCS11_NO_OBJECT,
         "token " + request.token.serial + " shows no private key '" +
             request.config.keyLabel + "'" +
             (request.config.pinFile.empty()
                  ? " without a login: name a pin_file in key_pkcs11.conf, "
                    "or bind the token with 'vornkey token bind'"
                  : ": bind the token with 'vornkey token bind'"));
  }
  return keys.front();
}

std::vector<unsigned char> SignChallenge(Request& request,
                                         const unsigned char* digest) {
  TokenSession session(request.module, request.token, false);
  const CK_OBJECT_HANDLE key = SigningKey(request, session);
  std::vector<unsigned char> signature;
  CK_RV result = session.Sign(key, digest, signature);
  if (result == CKR_USER_NOT_LOGGED_IN && !request.config.pinFile.empty()) {
    session.Login(request.Pin());
    result = session.Sign(key, digest, signature);
  }
  if (result == CKR_USER_NOT_LOGGED_IN) {
    Fail(KEY_PKCS11_PIN, ResultText(result, "C_Sign"));
  }
  Require(result, "C_Sign");
  return signature;
}

}  // namespace

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}

// Four words from the token's serial number. The second argument is not
// used.
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL GetHardKeyID(vorn_id_word* pbuf,
                                                     vorn_driver_value) {
  return Guarded([&] {
    CheckPointer(pbuf, "GetHardKeyID", "pbuf");
    Request request;
    const std::string named = "VornManage token " + request.token.serial;
    unsigned char digest[vorn::kSha256Size];
    Digest(reinterpret_cast<const unsigned char*>(named.data()), named.size(),
           digest);
    for (int word = 0; word < kIdWords; ++word) {
      const unsigned char* at = digest + 4 * word;
      pbuf[word] = static_cast<vorn_id_word>(
          (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
          (std::uint32_t{at[2]} << 8) | at[3]);
    }
    return 0;
  });
}

// 0 only when the token signs a fresh challenge under the configured key.
// The argument is not used.
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  return Guarded([&] {
    Request request;
    unsigned char challenge[kChallengeSize];
    if (!SystemRandom(challenge, sizeof challenge)) {
      Fail(KEY_PKCS11_INTERNAL, "the system's random generator failed");
    }
    unsigned char digest[vorn::kSha256Size];
    Digest(challenge, sizeof challenge, digest);
    const std::vector<unsigned char> signature = SignChallenge(request, digest);
    if (!VerifyP256(request.config.publicKey, digest, signature)) {
      Fail(KEY_PKCS11_NOT_PROVEN,
           "token " + request.token.serial +
               " signed with another key than the configured public key: "
               "it is not the bound token's key pair (bind this token again "
               "if it should serve)");
    }
    return 0;
  });
}

// readParam is not used.
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL ReadHardKey(unsigned char* fileBuffer,
                                                    int fileLength,
                                                    vorn_driver_value,
                                                    int fileId) {
  return Guarded([&] {
    CheckFileId(fileId, "ReadHardKey");
    CheckLength(fileLength, "ReadHardKey", "fileLength");
    CheckPointer(fileBuffer, "ReadHardKey", "fileBuffer");
    Request request;
    TokenSession session(request.module, request.token, false);
    const auto value = ReadFileObject(session, request.token, fileId);
    const auto wanted = static_cast<std::size_t>(fileLength);
    const std::size_t stored = std::min(wanted, value.size());
    if (stored > 0) std::memcpy(fileBuffer, value.data(), stored);
    std::memset(fileBuffer + stored, 0, wanted - stored);
    return 0;
  });
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL WriteHardKey(vorn_driver_value fileId,
                                                     vorn_driver_value offset,
                                                     vorn_driver_value data,
                                                     vorn_driver_value length) {
  return Guarded([&] {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    CheckWriteArguments(fileId, offset, bytes, length);
    Request request;
    if (length == 0) return 0;
    if (request.config.pinFile.empty()) {
      Fail(KEY_PKCS11_PIN,
           "a write needs a login (CKR_USER_NOT_LOGGED_IN): name a "
           "pin_file in key_pkcs11.conf");
    }
    TokenSession session(request.module, request.token, true);
    session.Login(request.Pin());
    WriteIntoFileObject(session, request.token, static_cast<int>(fileId),
                        static_cast<std::size_t>(offset), bytes,
                        static_cast<std::size_t>(length));
    return 0;
  });
}

// As the library's own: a null buffer asks for the size; a short buffer
// gets the text cut.
VORN_DRIVER_EXPORT void VORN_DRIVER_CALL GetLastErrStr(char* errBuffer,
                                                       int* errSize) {
  if (errSize == nullptr) return;
  const std::size_t length = std::strlen(lastError);
  if (errBuffer == nullptr) {
    *errSize = static_cast<int>(length + 1);
    return;
  }
  if (*errSize <= 0) {
    *errSize = 0;
    return;
  }
  const std::size_t copied =
      std::min(length, static_cast<std::size_t>(*errSize) - 1);
  std::memcpy(errBuffer, lastError, copied);
  errBuffer[copied] = '\0';
  *errSize = static_cast<int>(copied + 1);
}

}  // extern "C"
