// SPDX-License-Identifier: Apache-2.0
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
#include "key_file_rules.h"
#include "result_names.h"
#include "system_crypto.h"
#include "token_files.h"
#include "token_session.h"
#include "vorn_driver.h"

namespace {

using namespace key_pkcs11;

// Turns the driver's exported calls into work on a PKCS#11 token. The calls that need the token
// run inside Guarded, which makes an exception into a result code and a text in lastError;
// GetLastErrStr hands that text out afterwards. They check their arguments first, then build a
// Request, which reads the configuration, takes the module and finds the token. Reading, writing
// and signing then open a TokenSession on it, while GetHardKeyID needs only the serial number.
constexpr int kIdWords = 4;
constexpr std::size_t kChallengeSize = 32;

// Only needed until the library has asked for it within the same request
// (the library serialises requests; a thread-local copy would cost a
// Windows TLS slot at every load).
char lastError[VORN_DRIVER_TEXT_SIZE];

// Text that does not fit is cut, and the last byte is kept for the terminator.
void Keep(std::string_view text) {
  std::size_t length = std::min(text.size(), sizeof lastError - 1);
  std::memcpy(lastError, text.data(), length);
  lastError[length] = '\0';
}

// No exception may cross the C interface, so whatever the body throws ends here. lastError is
// cleared first, so a successful call leaves no text of an earlier failure. Only a DriverFailure
// brings its own code; the other two handlers fall through to KEY_PKCS11_INTERNAL.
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

// The argument rules every driver of the tree shares.
void Refuse(const key_files::Problem& problem) {
  if (problem.code != 0) Fail(problem.code, problem.text);
}

void Digest(const unsigned char* bytes, std::size_t count,
            unsigned char* digest) {
  vorn::Sha256 hash;
  hash.Update(bytes, count);
  hash.Finish(digest);
}

// What every request starts with: the configuration, the module, the token.
struct Request {
  // The order of these members matters: each is initialised from the ones above it. If FindToken
  // fails, the module already taken is released again. A session declared after the request is
  // destroyed before it, while the module is still loaded.
  TokenConfig config = LoadConfig();
  ModuleUse module{config.module};
  TokenFound token = FindToken(module, config.token);

  // Read at each call, so a request that needs no login never opens the PIN file.
  std::string Pin() const { return ReadPin(config); }
};

// Looks without a login first, so a token that shows its key openly needs no PIN. When several
// private keys bear the label, the first one found is used.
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
  // A token may show the key to anyone and still refuse to sign with it, so SigningKey may not
  // have logged in. Log in now and try once more.
  if (result == CKR_USER_NOT_LOGGED_IN && !request.config.pinFile.empty()) {
    session.Login(request.Pin());
    result = session.Sign(key, digest, signature);
  }
  // Comes before Require, which would report this as KEY_PKCS11_TOKEN (1104) instead of the login
  // code KEY_PKCS11_PIN (1107).
  if (result == CKR_USER_NOT_LOGGED_IN) {
    Fail(KEY_PKCS11_PIN, ResultText(result, "C_Sign"));
  }
  Require(result, "C_Sign");
  return signature;
}

}  // namespace

extern "C" {

// Runs outside Guarded, so it needs neither configuration nor token and leaves lastError as it
// was.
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
    Refuse(key_files::PointerProblem(pbuf, "GetHardKeyID", "pbuf"));
    Request request;
    // The identity rests on this exact text: another prefix would give every token a new ID.
    const std::string named = "VornManage token " + request.token.serial;
    unsigned char digest[vorn::kSha256Size];
    Digest(reinterpret_cast<const unsigned char*>(named.data()), named.size(),
           digest);
    // The first 16 of the digest's bytes become four words, high byte first: 01 02 03 04 gives
    // 0x01020304. Bytes are widened to unsigned 32 bits before the shift, since a byte of 0x80 or
    // more shifted by 24 would overflow an int. Nothing after this point can fail, so pbuf is
    // written whole or not at all.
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
    // Sign and VerifyP256 both work on a 32-byte digest, so the challenge is hashed once and both
    // get the same bytes.
    Digest(challenge, sizeof challenge, digest);
    const std::vector<unsigned char> signature = SignChallenge(request, digest);
    // Checked against the configured key, not one read from the token, so another key pair under
    // the same label is refused. VerifyP256 also answers false when the system's library cannot
    // use the configured key, and that too ends as KEY_PKCS11_NOT_PROVEN.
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
    // Arguments are checked before the Request, so a bad one is reported even with no token
    // present.
    Refuse(key_files::FileIdProblem(fileId, "ReadHardKey"));
    Refuse(key_files::LengthProblem(fileLength, "ReadHardKey", "fileLength"));
    Refuse(key_files::PointerProblem(fileBuffer, "ReadHardKey", "fileBuffer"));
    Request request;
    TokenSession session(request.module, request.token, false);
    const auto value = ReadFileObject(session, request.token, fileId);
    const auto wanted = static_cast<std::size_t>(fileLength);
    // The caller's buffer is filled to its full length: with fileLength 1024 and 300 bytes stored,
    // 300 are copied and 724 set to zero. A longer value is cut to fileLength.
    const std::size_t stored = std::min(wanted, value.size());
    // An empty value may have a null data pointer, which memcpy must not get even for zero bytes.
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
    // The address of the data arrives as a plain number. WriteProblem must pass before it is read
    // through, or before the values are narrowed below.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    Refuse(key_files::WriteProblem(fileId, offset, bytes, length));
    Request request;
    // An empty write still needs a good configuration and a present token, but no PIN file.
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

// Not run inside Guarded, which would clear the very text asked for.
VORN_DRIVER_EXPORT void VORN_DRIVER_CALL GetLastErrStr(char* errBuffer,
                                                       int* errSize) {
  key_files::CopyLastError(lastError, errBuffer, errSize);
}

}  // extern "C"
