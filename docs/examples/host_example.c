// SPDX-License-Identifier: Apache-2.0
/* A minimal host: loads the library (on Windows the one beside itself, on
 * Linux the installed one, by its versioned name), reads the key's
 * identifier and file 0, and prints the library's text on failure. */
#include <stdio.h>
#include <stdlib.h>

#include "vornmanage.h"

#ifdef _WIN32
#include <windows.h>
#define OPEN_LIBRARY() LoadLibraryA("VornManage.dll")
#define FIND(module, name) ((void*)GetProcAddress((HMODULE)(module), name))
#else
#include <dlfcn.h>
#define OPEN_LIBRARY() dlopen("libVornManage.so.1", RTLD_NOW)
#define FIND(module, name) dlsym(module, name)
#endif

typedef int(VORN_CALL* GetKeyIdFn)(vorn_id_word*, vorn_value);
typedef int(VORN_CALL* ReadKeyFn)(unsigned char*, int, vorn_value, int);
typedef void(VORN_CALL* LastErrFn)(char*, int*);

static void PrintError(LastErrFn lastErr, int result) {
  int size = 0;
  char* text;
  lastErr(NULL, &size);
  text = (char*)malloc((size_t)size);
  if (text == NULL) return;
  lastErr(text, &size);
  printf("failed with %d:\n%s", result, text);
  free(text);
}

int main(void) {
  void* library = (void*)OPEN_LIBRARY();
  GetKeyIdFn getKeyId;
  ReadKeyFn readKey;
  LastErrFn lastErr;
  vorn_id_word id[4] = {0};
  unsigned char file[23] = {0};
  int result;
  if (library == NULL) {
    printf("cannot load the library\n");
    return 2;
  }
  getKeyId = (GetKeyIdFn)FIND(library, "ManagerGetKeyID");
  readKey = (ReadKeyFn)FIND(library, "ManagerReadKey");
  lastErr = (LastErrFn)FIND(library, "GetLastErrStr");
  result = getKeyId(id, 0);
  if (result != 0) {
    PrintError(lastErr, result);
    return 1;
  }
  printf("key id %08lx\n", (unsigned long)id[0]);
  result = readKey(file, 22, 0, 0);
  if (result != 0) {
    PrintError(lastErr, result);
    return 1;
  }
  printf("file 0: %s\n", (const char*)file);
  return 0;
}
