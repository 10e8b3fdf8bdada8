// SPDX-License-Identifier: Apache-2.0
// Where files are: reached by the wide calls, so a folder whose name the
// ANSI code page cannot hold is found all the same.
#include <windows.h>

#include <memory>

#include "platform/platform.h"
#include "platform/windows_file.h"
#include "platform/windows_wide.h"

namespace vorn::platform {

namespace {

// Long-path limit of the platform; a path that does not fit is not used.
constexpr DWORD kMaxPath = 32768;

struct FindCloser {
  void operator()(HANDLE find) const { FindClose(find); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

std::wstring Converted(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// A long name against a pattern of one '*' ("key_*.dll"), letter case
// aside, as the search itself compares.
bool LongNameMatches(std::string_view name, std::string_view pattern) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return SameLetters(name, pattern);
  const std::string_view head = pattern.substr(0, star);
  const std::string_view tail = pattern.substr(star + 1);
  return name.size() >= head.size() + tail.size() &&
         SameLetters(name.substr(0, head.size()), head) &&
         SameLetters(name.substr(name.size() - tail.size()), tail);
}

}  // namespace

std::wstring Wide(std::string_view utf8) { return Converted(CP_UTF8, utf8); }

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr,
                                         0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length,
                      nullptr, nullptr);
  return text;
}

std::optional<std::string> AnsiName(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  // Where the code page is UTF-8 every name fits and the flag is refused.
  BOOL lossy = FALSE;
  BOOL* lossyOut = GetACP() == CP_UTF8 ? nullptr : &lossy;
  const DWORD flags = lossyOut ? WC_NO_BEST_FIT_CHARS : 0;
  const int length = WideCharToMultiByte(CP_ACP, flags, wide.data(), size,
                                         nullptr, 0, nullptr, lossyOut);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, flags, wide.data(), size, text.data(), length,
                      nullptr, lossyOut);
  if (lossy) return std::nullopt;
  return text;
}

std::optional<std::string> ModuleLocation(ModuleHandle module) {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD capacity = static_cast<DWORD>(path.size());
    const DWORD length =
        GetModuleFileNameW(static_cast<HMODULE>(module), path.data(), capacity);
    if (length == 0) return std::nullopt;
    if (length < capacity) {
      path.resize(length);
      return Utf8(path);
    }
    if (capacity >= kMaxPath) return std::nullopt;
    path.resize(capacity * 2);
  }
}

// UTF-8 holds no backslash byte inside a character.
std::size_t LastLocationSeparator(const std::string& location) {
  return location.rfind('\\');
}

Location LocationName(const std::string& name) {
  return Location::FromSystem(Utf8(Converted(CP_ACP, name)));
}

std::string LocationText(const std::string& location) {
  const std::wstring wide = Wide(location);
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr,
                                         0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, text.data(), length,
                      nullptr, nullptr);
  return text;
}

std::string LocationText(const Location& location) {
  return LocationText(location.Bytes());
}

// Opened for its attributes only: a device answers without being used.
bool IsRegularFile(const std::string& location) {
  const File file = OpenFile(
      location, FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  return file && !NotPlainFile(file.get());
}

// The order LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | _DEFAULT_DIRS gives.
std::vector<std::string> DependencyFolders(const std::string& location) {
  std::vector<std::string> folders;
  auto folderOf = [&](const std::string& file) {
    const std::size_t cut = LastLocationSeparator(file);
    if (cut != std::string::npos) folders.push_back(file.substr(0, cut + 1));
  };
  folderOf(location);
  if (auto program = ModuleLocation(nullptr)) folderOf(*program);
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    folders.push_back(Utf8(std::wstring_view(system, length)) + "\\");
  }
  return folders;
}

bool FitsDriverPattern(const std::string& name, const std::string& glob) {
  return LongNameMatches(name, glob);
}

std::vector<std::string> ListMatches(const std::string& pattern) {
  std::vector<std::string> names;
  // The search also matches short names ("key_x.dll_disabled" as
  // "KEY_X~1.DLL"): only long names that match count.
  const std::string glob = pattern.substr(LastLocationSeparator(pattern) + 1);
  WIN32_FIND_DATAW found{};
  FindHandle find(FindFirstFileW(Wide(pattern).c_str(), &found));
  if (find.get() == INVALID_HANDLE_VALUE) {
    find.release();
    return names;
  }
  do {
    auto name = AnsiName(found.cFileName);
    if (name && FitsDriverPattern(*name, glob))
      names.push_back(std::move(*name));
  } while (FindNextFileW(find.get(), &found));
  return names;
}

}  // namespace vorn::platform
