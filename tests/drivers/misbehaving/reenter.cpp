// SPDX-License-Identifier: Apache-2.0
// Calls back into the library that loaded it from inside its check, on the
// same thread: the host's argument picks the nested request. Its text tells
// what the nested request returned and what the library's text then was.
#include <string>

#include "driver_common.h"
#include "vorn_driver.h"
#include "vornmanage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

using namespace vorn::testdriver;

namespace {

// What the last check found, for GetLastErrStr of the same attempt.
std::string lastText;

#ifndef _WIN32
// The loaded object whose file is named like the library, as
// GetModuleHandleA finds a module by its file name.
int FindLibrary(dl_phdr_info* info, size_t, void* found) {
  const std::string path = info->dlpi_name ? info->dlpi_name : "";
  const std::string name = "/libVornManage.so";
  if (path.size() >= name.size() &&
      path.compare(path.size() - name.size(), name.size(), name) == 0) {
    *static_cast<std::string*>(found) = path;
    return 1;
  }
  return 0;
}
#endif

void* Export(const char* name) {
#ifdef _WIN32
  HMODULE library = GetModuleHandleA("VornManage.dll");
  return library ? reinterpret_cast<void*>(GetProcAddress(library, name))
                 : nullptr;
#else
  std::string path;
  dl_iterate_phdr(&FindLibrary, &path);
  void* library =
      path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return nullptr;
  void* entry = dlsym(library, name);
  dlclose(library);  // the host still holds it
  return entry;
#endif
}

template <typename Function>
Function Library(const char* name) {
  return reinterpret_cast<Function>(Export(name));
}

std::string LibraryText() {
  auto getText = Library<decltype(&GetLastErrStr)>("GetLastErrStr");
  if (!getText) return "no GetLastErrStr";
  char text[4096] = {};
  int size = sizeof text;
  getText(text, &size);
  std::string shown;
  for (const char* c = text; *c; ++c)
    shown += *c == '\r' || *c == '\n' ? '|' : *c;
  return shown;
}

int Nested(vorn_driver_value choice) {
  switch (choice) {
    case 1: {
      auto readKey = Library<decltype(&ManagerReadKey)>("ManagerReadKey");
      unsigned char file[8] = {};
      return readKey ? readKey(file, sizeof file, 0, 2) : -1;
    }
    case 2: {
      auto getKeyId = Library<decltype(&ManagerGetKeyID)>("ManagerGetKeyID");
      return getKeyId ? getKeyId(nullptr, 0) : -1;
    }
    case 3: {
      auto checkKey = Library<decltype(&ManagerCheckKey)>("ManagerCheckKey");
      return checkKey ? checkKey(1) : -1;
    }
    default:
      return -1;
  }
}

}  // namespace

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  Log("HardDllSupport");
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value choice) {
  Log("CheckHardKey " + std::to_string(choice));
  const int nested = Nested(choice);
  lastText = "nested " + std::to_string(nested) + " [" + LibraryText() + "]";
  return 1000 + nested;
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL ReadHardKey(unsigned char* fileBuffer,
                                                    int fileLength,
                                                    vorn_driver_value readParam,
                                                    int fileId) {
  Log("ReadHardKey " + std::to_string(fileLength) + " " +
      std::to_string(readParam) + " " + std::to_string(fileId));
  std::string bytes = Setting("bytes");
  if (bytes.empty()) bytes = "nest";
  for (int i = 0; i < fileLength; ++i) {
    fileBuffer[i] = static_cast<unsigned char>(
        bytes[static_cast<std::size_t>(i) % bytes.size()]);
  }
  return 0;
}

VORN_DRIVER_EXPORT void VORN_DRIVER_CALL GetLastErrStr(char* errBuffer,
                                                       int* errSize) {
  Log("GetLastErrStr");
  if (*errSize < 1) return;
  std::string text = lastText.substr(0, static_cast<std::size_t>(*errSize - 1));
  text.copy(errBuffer, text.size());
  errBuffer[text.size()] = '\0';
}

}  // extern "C"
