// SPDX-License-Identifier: Apache-2.0
// Files a module keeps for its user alone: never reached through a link,
// never a FIFO or a device that could stall the caller, replaced whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::platform {

struct PrivateRead {
  enum Outcome { kRead, kMissing, kFailed } outcome = kFailed;
  std::string bytes;
  std::string reason;  // the system's words when kFailed
  // What users other than this process's may do to the file read: its
  // mode or owner lets them (POSIX; Windows reports neither).
  bool othersMayRead = false;
  bool othersMayWrite = false;
};

// At most maxBytes of a regular file; a link or a special file in its place
// is refused without waiting.
PrivateRead ReadPrivateFile(const std::string& path, std::size_t maxBytes);

// Writes a temporary file of a name no one else can take beside `path`,
// readable by its owner alone, flushes it to the disk and renames it over
// `path`, so readers see the old file or the new one, never a part. Empty
// on success, otherwise the system's words.
std::string ReplacePrivateFile(const std::string& path, std::string_view bytes);

// Whether this process may create files in `folder`.
bool FolderTakesFiles(const std::string& folder);

// The user's own folder for what the library's modules keep, separator
// included: Linux $XDG_STATE_HOME/vornmanage/ (else ~/.local/state/...),
// Windows %LOCALAPPDATA%\VornManage\. Empty when the environment names no
// home, or may not be trusted.
std::string UserStateFolder();

// Makes `folder` owner-only (with any missing parents on POSIX); true when
// it then exists.
bool MakeFolders(const std::string& folder);

}  // namespace vorn::platform
