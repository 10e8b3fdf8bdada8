// SPDX-License-Identifier: Apache-2.0
/* A newcomer's host: linked against the installed import library or .so,
 * not loaded by hand. Prints the library's answer to a size query. */
#include <stdio.h>

#include "vornmanage.h"

int main(void) {
  int size = 0;
  GetLastErrStr(NULL, &size);
  printf("size query: %d\n", size);
  printf("reset: %d\n", ManageReset());
  return size == 1 ? 0 : 1;
}
