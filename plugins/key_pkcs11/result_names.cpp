// SPDX-License-Identifier: Apache-2.0
#include "result_names.h"

#include <cstdio>

namespace key_pkcs11 {

namespace {

// Turns PKCS#11 result codes into text a user can act on. One table holds each known code with its
// name and advice; ResultName looks up the name alone, and ResultText builds on it, adding the
// call that failed and the advice. A code outside the table still gets a readable form, its number
// in hex. Nothing here changes any state, so threads may call both functions at once.
struct Named {
  CK_RV result;
  const char* name;
  // What the user can do, as a phrase that follows a colon. It is empty where there is nothing to
  // advise, but must not be null, because ResultText reads its first character.
  const char* advice;
};

// Searched from top to bottom, so the order is free. Each code may stand here only once:
// ResultName would take the first of two entries, while ResultText would append the advice of
// both.
constexpr Named kResults[] = {
    {CKR_OK, "CKR_OK", ""},
    {CKR_CANCEL, "CKR_CANCEL", "try again"},
    {CKR_HOST_MEMORY, "CKR_HOST_MEMORY", "the host is out of memory"},
    {CKR_SLOT_ID_INVALID, "CKR_SLOT_ID_INVALID",
     "the reader went away: plug it in again"},
    {CKR_GENERAL_ERROR, "CKR_GENERAL_ERROR",
     "the module failed; see its own log, and try again"},
    {CKR_FUNCTION_FAILED, "CKR_FUNCTION_FAILED", "the token failed: try again"},
    {CKR_ARGUMENTS_BAD, "CKR_ARGUMENTS_BAD",
     "the module refused the call's arguments"},
    {CKR_CANT_LOCK, "CKR_CANT_LOCK",
     "the module cannot use the system's locking"},
    {CKR_ATTRIBUTE_READ_ONLY, "CKR_ATTRIBUTE_READ_ONLY",
     "the token does not let this object change"},
    {CKR_ATTRIBUTE_TYPE_INVALID, "CKR_ATTRIBUTE_TYPE_INVALID",
     "the token does not know an attribute of the object"},
    {CKR_ATTRIBUTE_VALUE_INVALID, "CKR_ATTRIBUTE_VALUE_INVALID",
     "the token refused an attribute's value"},
    {CKR_DATA_LEN_RANGE, "CKR_DATA_LEN_RANGE",
     "the token refused the length of the data"},
    {CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR",
     "the token failed: plug it in again"},
    {CKR_DEVICE_MEMORY, "CKR_DEVICE_MEMORY",
     "the token is full: delete objects on it"},
    {CKR_DEVICE_REMOVED, "CKR_DEVICE_REMOVED",
     "the token was removed during the call: insert it again"},
    {CKR_FUNCTION_CANCELED, "CKR_FUNCTION_CANCELED", "try again"},
    {CKR_FUNCTION_NOT_SUPPORTED, "CKR_FUNCTION_NOT_SUPPORTED",
     "this token or module cannot do that"},
    {CKR_KEY_HANDLE_INVALID, "CKR_KEY_HANDLE_INVALID",
     "the key went away: bind the token again"},
    {CKR_KEY_TYPE_INCONSISTENT, "CKR_KEY_TYPE_INCONSISTENT",
     "the key is not a P-256 key: bind the token again"},
    {CKR_KEY_FUNCTION_NOT_PERMITTED, "CKR_KEY_FUNCTION_NOT_PERMITTED",
     "the key may not sign: bind the token again"},
    {CKR_MECHANISM_INVALID, "CKR_MECHANISM_INVALID",
     "the token cannot sign with ECDSA"},
    {CKR_OBJECT_HANDLE_INVALID, "CKR_OBJECT_HANDLE_INVALID",
     "the object went away: try again"},
    {CKR_OPERATION_ACTIVE, "CKR_OPERATION_ACTIVE",
     "another operation is running: try again"},
    {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT",
     "the PIN file holds the wrong PIN: correct it (the token may lock "
     "after a few more tries)"},
    {CKR_PIN_INVALID, "CKR_PIN_INVALID",
     "the PIN file's PIN is not of a form the token takes"},
    {CKR_PIN_LEN_RANGE, "CKR_PIN_LEN_RANGE",
     "the PIN file's PIN is too short or too long"},
    {CKR_PIN_EXPIRED, "CKR_PIN_EXPIRED",
     "the PIN has expired: set a new one with the token's own tool"},
    {CKR_PIN_LOCKED, "CKR_PIN_LOCKED",
     "the PIN is locked: unblock it with the security officer's PIN"},
    {CKR_SESSION_CLOSED, "CKR_SESSION_CLOSED", "try again"},
    {CKR_SESSION_COUNT, "CKR_SESSION_COUNT",
     "the token has too many sessions open: close programs using it"},
    {CKR_SESSION_HANDLE_INVALID, "CKR_SESSION_HANDLE_INVALID", "try again"},
    {CKR_SESSION_READ_ONLY, "CKR_SESSION_READ_ONLY",
     "the token is write-protected"},
    {CKR_SESSION_READ_ONLY_EXISTS, "CKR_SESSION_READ_ONLY_EXISTS",
     "close the other programs using the token"},
    {CKR_TEMPLATE_INCOMPLETE, "CKR_TEMPLATE_INCOMPLETE",
     "the token wants attributes this driver does not give"},
    {CKR_TEMPLATE_INCONSISTENT, "CKR_TEMPLATE_INCONSISTENT",
     "the token refused the object's attributes"},
    {CKR_TOKEN_NOT_PRESENT, "CKR_TOKEN_NOT_PRESENT", "insert the token"},
    {CKR_TOKEN_NOT_RECOGNIZED, "CKR_TOKEN_NOT_RECOGNIZED",
     "the module does not know this token"},
    {CKR_TOKEN_WRITE_PROTECTED, "CKR_TOKEN_WRITE_PROTECTED",
     "the token is write-protected"},
    {CKR_USER_ALREADY_LOGGED_IN, "CKR_USER_ALREADY_LOGGED_IN", ""},
    {CKR_USER_NOT_LOGGED_IN, "CKR_USER_NOT_LOGGED_IN",
     "the key needs a login: name a pin_file in key_pkcs11.conf"},
    {CKR_USER_PIN_NOT_INITIALIZED, "CKR_USER_PIN_NOT_INITIALIZED",
     "set the token's user PIN first"},
    {CKR_USER_TYPE_INVALID, "CKR_USER_TYPE_INVALID", ""},
    {CKR_USER_ANOTHER_ALREADY_LOGGED_IN, "CKR_USER_ANOTHER_ALREADY_LOGGED_IN",
     "another user is logged in to the token: log them out"},
    {CKR_BUFFER_TOO_SMALL, "CKR_BUFFER_TOO_SMALL", ""},
    {CKR_CRYPTOKI_NOT_INITIALIZED, "CKR_CRYPTOKI_NOT_INITIALIZED",
     "the module was finalised by another user in this process: try again"},
    {CKR_CRYPTOKI_ALREADY_INITIALIZED, "CKR_CRYPTOKI_ALREADY_INITIALIZED", ""},
};

}  // namespace

// Does not fail for an unknown code, such as one a vendor defines, so an error message can be
// built from whatever a module returns.
std::string ResultName(CK_RV result) {
  for (const Named& named : kResults) {
    if (named.result == result) return named.name;
  }
  // Room enough for a 64-bit value: 6 characters of prefix, up to 16 hex digits and the terminator
  // make 23.
  char text[32];
  // Pads to at least eight digits, so 0x999 reads CKR_0x00000999; a larger value gets as many
  // digits as it needs. The cast matches the argument to the format's unsigned long.
  std::snprintf(text, sizeof text, "CKR_0x%08lx",
                static_cast<unsigned long>(result));
  return text;
}

// CKR_TOKEN_NOT_PRESENT with "C_Sign" gives "CKR_TOKEN_NOT_PRESENT from C_Sign: insert the token".
// A code without advice, or outside the table, ends after the name of the call, which must not be
// null.
std::string ResultText(CK_RV result, const char* call) {
  std::string text = ResultName(result) + " from " + call;
  for (const Named& named : kResults) {
    // The test for empty advice keeps a bare colon from ending the text.
    if (named.result == result && named.advice[0] != '\0') {
      text += std::string(": ") + named.advice;
    }
  }
  return text;
}

}  // namespace key_pkcs11
