// SPDX-License-Identifier: Apache-2.0
/* A vendor's own runtime DLL that a driver imports; each build answers with
 * its own code, so a test sees which copy the loader took. */
#ifdef _WIN32
#define VENDOR_EXPORT __declspec(dllexport)
#else
#define VENDOR_EXPORT __attribute__((visibility("default")))
#endif

VENDOR_EXPORT int VendorCode(void) { return VORN_VENDOR_CODE; }

#ifdef VORN_VENDOR_MARKER
#include <stdio.h>
/* A planted copy leaves a mark where it runs (the host's current directory)
 * the moment any loader maps it. */
__attribute__((constructor)) static void MarkRun(void) {
  FILE* mark = fopen(VORN_VENDOR_MARKER, "w");
  if (mark) fclose(mark);
}
#endif
