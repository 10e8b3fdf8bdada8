// SPDX-License-Identifier: Apache-2.0
// The operating system's side of the request trace: the switch's sources,
// ids, and appending whole lines to a file that several processes share.
// The words returned name locations as text (LocationText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/location.h"
#include "platform/result.h"

namespace vorn::platform {

// At most maxBytes of a file, shared with every other reader and writer.
Result<std::string> ReadShared(const Location& path, std::size_t maxBytes);
std::uint32_t ProcessId();
std::uint32_t ThreadId();

// Appends one whole line under a lock held across processes, waiting for
// the lock at most lockWaitMilliseconds (past it: Failure::kBusy); a link
// or a special file at the path fails at once. A file that would pass
// maxBytes is renamed to "<path>.1" first and a new one begun.
Result<> AppendLocked(const Location& path, const std::string& line,
                      std::uint64_t maxBytes, int lockWaitMilliseconds);

// Whether the trace may go to `path` at all: refused when it, or its ".1",
// is a link or a special file (a FIFO, a device such as NUL or /dev/null);
// allowed when neither is, or neither is there yet.
Result<> TraceTargetAllowed(const Location& path);

// What an append would meet, found with nothing written, renamed or
// created.
Result<> ProbeAppend(const Location& path, int lockWaitMilliseconds);

// OutputDebugStringA on Windows, standard error elsewhere.
void WriteDebugChannel(const std::string& line);

}  // namespace vorn::platform
