// SPDX-License-Identifier: Apache-2.0
// What hosts, drivers and the files beside the library rely on: names and
// sizes no release may change.
#pragma once

#include <cstddef>
#include <string>

namespace vorn {

// The library's seven calls, in the order of their ordinals (1-7).
inline constexpr const char* kLibraryExports[] = {
    "GetLastErrStr",  "ManageReset",    "ManagerCheckKey", "ManagerGetKeyID",
    "ManagerReadKey", "ManagerSupport", "ManagerWriteKey"};

// A driver's exports: the challenge first, then its operations, the error
// text's last.
inline constexpr const char* kChallengeExport = "HardDllSupport";
inline constexpr const char* kDriverExports[] = {
    kChallengeExport, "GetHardKeyID", "CheckHardKey",
    "ReadHardKey",    "WriteHardKey", "GetLastErrStr"};

// The key files a host reads and writes, each of a fixed size.
inline constexpr int kKeyFileCount = 7;
inline constexpr int kKeyFileSize = 1024;

// Beside the library: the driver folder, whose files named
// kDriverNamePrefix, anything, then the platform's module suffix are the
// drivers, and the file that remembers the driver that served last.
inline constexpr const char* kDriverFolderName = "vorndll";
inline constexpr const char* kDriverNamePrefix = "key_";
inline constexpr const char* kRememberedDriverFile = "tempfile.key";

// The name of the shared block on POSIX: the user's, then the library
// file's device, inode and modification time in nanoseconds.
std::string SharedBlockName(unsigned user, unsigned long long device,
                            unsigned long long inode,
                            unsigned long long modifiedNanoseconds);

}  // namespace vorn
