// The one file the driver keeps: read whole, replaced whole.
#pragma once

#include <string>
#include <string_view>

namespace key_soft {

struct FileRead {
  enum Outcome { kRead, kMissing, kFailed } outcome = kFailed;
  std::string bytes;
  std::string reason;  // the system's words when kFailed
};

// Larger files are refused rather than read: no key is that big.
inline constexpr std::size_t kStateFileMax = 64 * 1024;

FileRead ReadWholeFile(const std::string& path);

// Writes a temporary file beside `path`, flushes it to the disk and renames
// it over `path`, so readers see the old file or the new one, never a part.
// Empty on success, otherwise the system's words.
std::string ReplaceAtomically(const std::string& path, std::string_view bytes);

// The folder of this driver's own file, separator included; empty when the
// loader does not tell.
std::string OwnFolder();

// The variable's value; empty when it is not set.
std::string FromEnvironment(const char* name);

// Whether this process may create files in `folder`.
bool FolderTakesFiles(const std::string& folder);

// The user's own folder for the key's state, separator included: Linux
// $XDG_STATE_HOME/vornmanage/ (else ~/.local/state/vornmanage/), Windows
// %LOCALAPPDATA%\VornManage\. Empty when the environment names no home.
std::string UserStateFolder();

// Makes `folder` (on Linux with any missing parents); true when it then
// exists.
bool MakeFolders(const std::string& folder);

}  // namespace key_soft
