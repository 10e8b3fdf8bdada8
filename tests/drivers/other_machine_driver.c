// SPDX-License-Identifier: Apache-2.0
/* A driver built for the other Windows machine than the library's: the
 * loader must refuse it, whatever it exports. */
__declspec(dllexport) int HardDllSupport(int challenge, char* answer,
                                         int* answerSize) {
  (void)challenge;
  (void)answer;
  *answerSize = 0;
  return 0;
}
