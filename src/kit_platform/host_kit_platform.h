// SPDX-License-Identifier: Apache-2.0
// What the host kit alone asks of the operating system about a module the
// host loaded; like the driver kit's platform code, it uses no C++ runtime.
#pragma once

#include <cstddef>

namespace vorn::kit {

using ExportedFunction = void (*)();

// An export of the module itself (an HMODULE, a dlopen handle), not one of
// a module it depends on; null when it has none.
ExportedFunction OwnExport(void* module, const char* name);

using FileSink = void (*)(void* context, const unsigned char* bytes,
                          std::size_t count);

// Hands every byte of the regular file at `path` to `sink`, in order. A
// link, a device or anything but a regular file is refused unopened or
// unread. False when the file cannot be opened or read to its end.
bool ReadRegularFile(const char* path, FileSink sink, void* context);

// Hands every byte of the file a loaded module was mapped from to `sink`.
// On Linux that is the very file the mapping holds, found from the mapping
// and refused when the file now at its path is another (renamed over it,
// or the folder changed under a relative load); on Windows the file at the
// path the loader reports, which a loaded image keeps from being written.
bool ReadModuleImage(void* module, FileSink sink, void* context);

// The library of this build as this process already has it loaded, found
// by its file name (Windows) or soname (Linux) and loading nothing; null
// when it is not loaded. Hand it back with ReleaseLoadedLibrary.
void* LoadedLibrary();
void ReleaseLoadedLibrary(void* module);

}  // namespace vorn::kit
