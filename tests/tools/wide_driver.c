/* A driver built for 64-bit Windows, for a 32-bit library to meet. */
__declspec(dllexport) int HardDllSupport(int challenge, char* answer,
                                         int* answerSize) {
  (void)challenge;
  (void)answer;
  *answerSize = 0;
  return 0;
}
