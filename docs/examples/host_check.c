// SPDX-License-Identifier: Apache-2.0
/* A host that makes sure the library it loaded is the genuine one before
 * it trusts any answer: link the host kit (vorn_host_kit) and ask it.
 * Given the SHA-256 of the library it was tested with (the release notes
 * list it; `vornkey digest` prints it), it also accepts no other file. */
#include <stdio.h>
#include <time.h>

#include "vorn_host_kit.h"

#ifdef _WIN32
#include <windows.h>
#define OPEN_LIBRARY() ((void*)LoadLibraryA("VornManage.dll"))
#else
#include <dlfcn.h>
#define OPEN_LIBRARY() dlopen("libVornManage.so.1", RTLD_NOW)
#endif

int main(int argc, char** argv) {
  void* library = OPEN_LIBRARY();
  /* A number of your own, new each run, so no recorded answer replays. */
  int number = (int)(time(NULL) % 100000);
  if (library == NULL) {
    printf("cannot load the library\n");
    return 2;
  }
  if (!VornLibraryIsGenuine(library, number)) {
    printf("not the genuine library: refusing to use it\n");
    return 1;
  }
  if (argc > 1 && !VornLibraryMatchesDigest(library, argv[1])) {
    printf("not the build this host was tested with: refusing to use it\n");
    return 1;
  }
  printf("genuine library\n");
  return 0;
}
