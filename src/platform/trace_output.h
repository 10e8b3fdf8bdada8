// SPDX-License-Identifier: Apache-2.0
// The operating system's side of the request trace: the switch's sources,
// ids, and appending whole lines to a file that several processes share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vorn::platform {

// At most maxBytes of a file, shared with every other reader and writer.
std::optional<std::string> ReadShared(const std::string& path,
                                      std::size_t maxBytes);
std::uint32_t ProcessId();
std::uint32_t ThreadId();

// The system's words for the calling thread's last error (GetLastError or
// errno); take it straight after the call that failed.
std::string LastSystemError();

enum class AppendOutcome { kWritten, kLockTimedOut, kFailed };

struct Appended {
  AppendOutcome outcome = AppendOutcome::kFailed;
  std::string problem;  // the system's words when kFailed
};

// Appends one whole line under a lock held across processes, waiting for
// the lock at most lockWaitMilliseconds; a link or a special file at the
// path fails at once. A file that would pass maxBytes
// is renamed to "<path>.1" first and a new one begun.
Appended AppendLocked(const std::string& path, const std::string& line,
                      std::uint64_t maxBytes, int lockWaitMilliseconds);

// Why the trace may not go to `path` at all: it, or its ".1", is a link or
// a special file (a FIFO, a device such as NUL or /dev/null). nullopt when
// neither is, or neither is there yet.
std::optional<std::string> RefusedTraceTarget(const std::string& path);

// What an append would meet, found with nothing written, renamed or
// created: kWritten when a line could be written.
Appended ProbeAppend(const std::string& path, int lockWaitMilliseconds);

// OutputDebugStringA on Windows, standard error elsewhere.
void WriteDebugChannel(const std::string& line);

}  // namespace vorn::platform
