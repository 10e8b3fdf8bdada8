// SPDX-License-Identifier: Apache-2.0
// Files a module keeps for its user alone: never reached through a link,
// never a FIFO or a device that could stall the caller, replaced whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/location.h"
#include "platform/result.h"

namespace vorn::platform {

struct PrivateFile {
  std::string bytes;
  // What users other than this process's may do to the file read: its
  // mode or owner lets them (POSIX; Windows reports neither).
  bool othersMayRead = false;
  bool othersMayWrite = false;
};

// At most maxBytes of a regular file; a link or a special file in its place
// is refused without waiting. Failure::kMissing when there is no file.
Result<PrivateFile> ReadPrivateFile(const Location& path, std::size_t maxBytes);

// Writes a temporary file of a name no one else can take beside `path`,
// readable by its owner alone, flushes it to the disk and renames it over
// `path`, so readers see the old file or the new one, never a part.
Result<> ReplacePrivateFile(const Location& path, std::string_view bytes);

// Whether this process may create files in `folder`.
bool FolderTakesFiles(const Location& folder);

// The user's own folder for what the library's modules keep, separator
// included: Linux $XDG_STATE_HOME/vornmanage/ (else ~/.local/state/...),
// Windows %LOCALAPPDATA%\VornManage\. Empty when the environment names no
// home, or may not be trusted.
Location UserStateFolder();

// Makes `folder` owner-only (with any missing parents on POSIX); done when
// it then exists.
Result<> MakeFolders(const Location& folder);

}  // namespace vorn::platform
