// SPDX-License-Identifier: Apache-2.0
/*
 * A PKCS#11 module of the tests, for platforms without a real one (Windows
 * under Wine): one slot whose token, serial MOCK0001, is present while the
 * file "present" lies in the folder $MOCK_PKCS11_DIR, with the PIN "1234",
 * a P-256 key pair it cannot really sign with (its signature is fixed, so
 * a check must fail), and the data objects of the driver's application
 * kept as files "file0".."file6" of that folder.
 */
/* Defines, rather than imports, the module's one export. */
#define CRYPTOKI_EXPORTS
#include <p11-kit/pkcs11.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
// The functions in the table below are static; a caller reaches them through the one exported
// function.
#define MOCK_EXPORT __declspec(dllexport)
#else
#define MOCK_EXPORT __attribute__((visibility("default")))
#endif

// A data object's handle is kFileHandle plus its file's index, 100 to 106, and the two key handles
// lie below that range. A comparison with kFileHandle is therefore enough to tell files from keys.
enum { kKeyHandle = 1, kPublicHandle = 2, kFileHandle = 100, kFiles = 7 };

// State of the whole module, not of a session: there is one search at a time, and starting another
// drops the results of the last. foundAt is the next handle to give out and stays within
// foundCount.
static int initialised;
static CK_OBJECT_HANDLE found[kFiles + 2];
static CK_ULONG foundCount;
static CK_ULONG foundAt;

// Reads the variable at each call, so a test can set it after the module is loaded. Without it the
// current folder is used.
static void PathOf(const char* name, char* path, size_t size) {
  const char* dir = getenv("MOCK_PKCS11_DIR");
  snprintf(path, size, "%s/%s", dir ? dir : ".", name);
}

// Tests only that the file can be opened; its content does not matter. Since nothing is
// remembered, deleting the file pulls the token out at once, even in an open session.
static int Present(void) {
  char path[1024];
  PathOf("present", path, sizeof path);
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  fclose(file);
  return 1;
}

static void FilePath(int index, char* path, size_t size) {
  char name[16];
  snprintf(name, sizeof name, "file%d", index);
  PathOf(name, path, size);
}

/* -1 when the file has no object. */
static long ReadObject(int index, unsigned char* bytes, size_t size) {
  char path[1024];
  FilePath(index, path, sizeof path);
  FILE* file = fopen(path, "rb");
  if (!file) return -1;
  // Reads at most size bytes. With a size of 0 the result is 0 for an existing file and -1 for a
  // missing one, which FindObjectsInit uses as a test for existence.
  long length = (long)fread(bytes, 1, size, file);
  fclose(file);
  return length;
}

// Opening with "wb" empties the file first, so the new bytes replace the whole object and nothing
// of a longer old value remains. A length of 0 leaves an empty object, which still counts as
// existing.
static CK_RV WriteObject(int index, const void* bytes, CK_ULONG length) {
  char path[1024];
  FilePath(index, path, sizeof path);
  FILE* file = fopen(path, "wb");
  if (!file) return CKR_DEVICE_ERROR;
  size_t written = fwrite(bytes, 1, length, file);
  fclose(file);
  return written == length ? CKR_OK : CKR_DEVICE_ERROR;
}

// PKCS#11 text fields have a fixed width, are filled up with blanks and carry no ending zero:
// "MOCK0001" is followed by eight blanks in the 16 bytes of the serial number. The text must not
// be longer than the field.
static void Pad(CK_UTF8CHAR* field, size_t size, const char* text) {
  memset(field, ' ', size);
  memcpy(field, text, strlen(text));
}

static CK_RV Initialize(void* args) {
  (void)args;
  // A second call gets the result PKCS#11 defines for it, so a caller can tell that someone else
  // initialised the module and will finalise it.
  if (initialised) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  initialised = 1;
  return CKR_OK;
}

static CK_RV Finalize(void* reserved) {
  (void)reserved;
  if (!initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  initialised = 0;
  return CKR_OK;
}

static CK_RV GetInfo(CK_INFO* info) {
  memset(info, 0, sizeof *info);
  Pad(info->manufacturerID, sizeof info->manufacturerID, "VornManage tests");
  Pad(info->libraryDescription, sizeof info->libraryDescription, "mock module");
  return CKR_OK;
}

static CK_RV GetSlotList(CK_BBOOL present, CK_SLOT_ID* slots, CK_ULONG* count) {
  // With present set, the slot is listed only while the token is there; without it the slot is
  // always listed.
  CK_ULONG have = (!present || Present()) ? 1 : 0;
  if (!initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  // A null slots is the question for the number alone, so the buffer is judged only when there is
  // one. A caller asks twice: for the count, then for the slots.
  if (slots && *count < have) {
    *count = have;
    return CKR_BUFFER_TOO_SMALL;
  }
  // The one slot's id; GetTokenInfo and OpenSession refuse any other.
  if (slots && have) slots[0] = 7;
  *count = have;
  return CKR_OK;
}

static CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
  if (slot != 7) return CKR_SLOT_ID_INVALID;
  // Asked again here, because the token may have gone since the slots were listed.
  if (!Present()) return CKR_TOKEN_NOT_PRESENT;
  memset(info, 0, sizeof *info);
  Pad(info->label, sizeof info->label, "mock");
  Pad(info->manufacturerID, sizeof info->manufacturerID, "VornManage tests");
  Pad(info->model, sizeof info->model, "mock");
  Pad(info->serialNumber, sizeof info->serialNumber, "MOCK0001");
  info->flags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED;
  return CKR_OK;
}

// Hands out the same handle, 1, each time and keeps no record, so closing a session has nothing to
// undo.
static CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, void* application,
                         CK_NOTIFY notify, CK_SESSION_HANDLE* session) {
  (void)flags;
  (void)application;
  (void)notify;
  if (slot != 7) return CKR_SLOT_ID_INVALID;
  if (!Present()) return CKR_TOKEN_NOT_PRESENT;
  *session = 1;
  return CKR_OK;
}

static CK_RV CloseSession(CK_SESSION_HANDLE session) {
  (void)session;
  return CKR_OK;
}

static CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user,
                   CK_UTF8CHAR* pin, CK_ULONG length) {
  (void)session;
  (void)user;
  // The length is compared first, since the PIN comes without an ending zero and a shorter one
  // must not be read past its end. The success is not recorded: no other function here asks
  // whether a login took place.
  return length == 4 && memcmp(pin, "1234", 4) == 0 ? CKR_OK
                                                    : CKR_PIN_INCORRECT;
}

// Finds the first attribute of the type, or null, which Equals takes as no match and other callers
// test for.
static const CK_ATTRIBUTE* Attribute(const CK_ATTRIBUTE* list, CK_ULONG count,
                                     CK_ATTRIBUTE_TYPE type) {
  for (CK_ULONG i = 0; i < count; ++i) {
    if (list[i].type == type) return &list[i];
  }
  return NULL;
}

static int Equals(const CK_ATTRIBUTE* attribute, const char* text) {
  // Attribute values are counted and not zero-ended, so equal lengths are required before the
  // bytes are compared; "VornManage2" does not match "VornManage".
  return attribute && attribute->ulValueLen == strlen(text) &&
         memcmp(attribute->pValue, text, attribute->ulValueLen) == 0;
}

/* "file N" of the driver's application: N, else -1. */
static int FileOf(const CK_ATTRIBUTE* label, const CK_ATTRIBUTE* application) {
  char text[16];
  // A label of up to 15 bytes fits with the ending zero that sscanf needs; a longer one is turned
  // away before the copy.
  if (!Equals(application, "VornManage") || !label ||
      label->ulValueLen >= sizeof text) {
    return -1;
  }
  memcpy(text, label->pValue, label->ulValueLen);
  text[label->ulValueLen] = '\0';
  int index = -1;
  // "file 6" gives 6, while "file 7" is out of range and names no object.
  if (sscanf(text, "file %d", &index) != 1 || index < 0 || index >= kFiles) {
    return -1;
  }
  return index;
}

static CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE* match,
                             CK_ULONG count) {
  (void)session;
  const CK_ATTRIBUTE* type = Attribute(match, count, CKA_CLASS);
  const CK_ATTRIBUTE* label = Attribute(match, count, CKA_LABEL);
  // A search that gives no class is taken as one for data objects.
  CK_OBJECT_CLASS wanted = type ? *(CK_OBJECT_CLASS*)type->pValue : CKO_DATA;
  unsigned char scratch[1];
  foundCount = foundAt = 0;
  if (wanted == CKO_PRIVATE_KEY && Equals(label, "VornManage")) {
    found[foundCount++] = kKeyHandle;
  } else if (wanted == CKO_PUBLIC_KEY && Equals(label, "VornManage")) {
    found[foundCount++] = kPublicHandle;
  } else if (wanted == CKO_DATA) {
    int index = FileOf(label, Attribute(match, count, CKA_APPLICATION));
    // A file that does not exist is simply not found, and the search still succeeds with no
    // result. That is how the driver learns that it has to create the object. For "file 3" the
    // handle is 103.
    if (index >= 0 && ReadObject(index, scratch, 0) >= 0) {
      found[foundCount++] = (CK_OBJECT_HANDLE)(kFileHandle + index);
    }
  }
  return CKR_OK;
}

static CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* objects,
                         CK_ULONG most, CK_ULONG* count) {
  (void)session;
  *count = 0;
  // foundAt carries on from the last call, so the results may be fetched in portions; a count of 0
  // tells the caller that there are no more.
  while (foundAt < foundCount && *count < most) {
    objects[(*count)++] = found[foundAt++];
  }
  return CKR_OK;
}

static CK_RV FindObjectsFinal(CK_SESSION_HANDLE session) {
  (void)session;
  return CKR_OK;
}

static CK_RV GetAttributeValue(CK_SESSION_HANDLE session,
                               CK_OBJECT_HANDLE object, CK_ATTRIBUTE* list,
                               CK_ULONG count) {
  (void)session;
  unsigned char bytes[4096];
  // One attribute at a time, and only the value of a data object: the key handles 1 and 2 are
  // refused here.
  if (count != 1 || list[0].type != CKA_VALUE || object < kFileHandle) {
    return CKR_ATTRIBUTE_TYPE_INVALID;
  }
  long length = ReadObject((int)(object - kFileHandle), bytes, sizeof bytes);
  if (length < 0) return CKR_OBJECT_HANDLE_INVALID;
  // A null pValue asks for the length, 6 for "mocked"; a second call with a buffer gets the bytes.
  // The file is read anew both times, so the buffer is measured against its present length.
  if (list[0].pValue) {
    if (list[0].ulValueLen < (CK_ULONG)length) return CKR_BUFFER_TOO_SMALL;
    memcpy(list[0].pValue, bytes, (size_t)length);
  }
  list[0].ulValueLen = (CK_ULONG)length;
  return CKR_OK;
}

static CK_RV SetAttributeValue(CK_SESSION_HANDLE session,
                               CK_OBJECT_HANDLE object, CK_ATTRIBUTE* list,
                               CK_ULONG count) {
  (void)session;
  if (count != 1 || list[0].type != CKA_VALUE || object < kFileHandle) {
    return CKR_ATTRIBUTE_READ_ONLY;
  }
  // The value given becomes the whole object. To change two bytes of "mocked" the caller has to
  // send all six.
  return WriteObject((int)(object - kFileHandle), list[0].pValue,
                     list[0].ulValueLen);
}

static CK_RV CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE* list,
                          CK_ULONG count, CK_OBJECT_HANDLE* object) {
  (void)session;
  int index = FileOf(Attribute(list, count, CKA_LABEL),
                     Attribute(list, count, CKA_APPLICATION));
  const CK_ATTRIBUTE* value = Attribute(list, count, CKA_VALUE);
  // The driver's own label and application are required, as in a search, so a created object is
  // found again under the same handle.
  if (index < 0 || !value) return CKR_TEMPLATE_INCONSISTENT;
  *object = (CK_OBJECT_HANDLE)(kFileHandle + index);
  return WriteObject(index, value->pValue, value->ulValueLen);
}

static CK_RV DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  (void)session;
  (void)object;
  return CKR_OK;
}

static CK_RV SignInit(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism,
                      CK_OBJECT_HANDLE key) {
  (void)session;
  // CKM_ECDSA signs a digest the caller has already made; a mechanism that hashes by itself is
  // refused.
  if (mechanism->mechanism != CKM_ECDSA) return CKR_MECHANISM_INVALID;
  return key == kKeyHandle ? CKR_OK : CKR_KEY_HANDLE_INVALID;
}

/* Not a signature of the challenge: no key in here signs. */
static CK_RV Sign(CK_SESSION_HANDLE session, CK_BYTE* data, CK_ULONG length,
                  CK_BYTE* signature, CK_ULONG* signatureLength) {
  (void)session;
  (void)data;
  (void)length;
  // A P-256 signature in PKCS#11 is r and s of 32 bytes each. The fixed answer has that length, so
  // it is the verification that turns it down.
  if (*signatureLength < 64) return CKR_BUFFER_TOO_SMALL;
  memset(signature, 0x5a, 64);
  *signatureLength = 64;
  return CKR_OK;
}

// Entries not named here are null, so a function the driver starts to call must be added to this
// table first.
static CK_FUNCTION_LIST functions = {
    .version = {2, 40},
    .C_Initialize = Initialize,
    .C_Finalize = Finalize,
    .C_GetInfo = GetInfo,
    .C_GetSlotList = GetSlotList,
    .C_GetTokenInfo = GetTokenInfo,
    .C_OpenSession = OpenSession,
    .C_CloseSession = CloseSession,
    .C_Login = Login,
    .C_CreateObject = CreateObject,
    .C_DestroyObject = DestroyObject,
    .C_GetAttributeValue = GetAttributeValue,
    .C_SetAttributeValue = SetAttributeValue,
    .C_FindObjectsInit = FindObjectsInit,
    .C_FindObjects = FindObjects,
    .C_FindObjectsFinal = FindObjectsFinal,
    .C_SignInit = SignInit,
    .C_Sign = Sign,
};

// May be called before C_Initialize, as PKCS#11 requires. The table is static and stays the
// module's own; the caller does not free it.
MOCK_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
  *list = &functions;
  return CKR_OK;
}
