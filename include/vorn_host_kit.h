// SPDX-License-Identifier: Apache-2.0
/*
 * Telling the genuine VornManage library from an impostor, for hosts.
 *
 * The library answers ManagerSupport(number, answer, &size) with a proof
 * string computed from the number and its own file's full path under the
 * build's handshake settings. This kit computes the same string on the
 * host's side, with the settings it was built with: link the kit of the
 * release whose library you ship.
 *
 * Link the static library: libvorn_host_kit.a (MinGW, Linux) or, for
 * MSVC-style linkers, vorn_host_kit.lib. It carries no C++ runtime and needs
 * only the C library (and kernel32 on Windows), so a host in C links it with
 * the C compiler alone. A check that runs out of memory answers 0.
 */
#ifndef VORN_HOST_KIT_H
#define VORN_HOST_KIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* The answer that the genuine library at libraryPath (the full path as the
 * loader reports it, as GetModuleFileNameA gives it for the loaded library)
 * gives ManagerSupport for number. *answerSize is the capacity of answer on
 * entry; on return the bytes written, terminator included, or 0 when the
 * answer does not fit or an argument is null (nothing is written then).
 * Returns 1 when the answer was written, 0 otherwise. */
int VornExpectedSupport(const char* libraryPath, int number, char* answer,
                        int* answerSize);

/* 1 when the loaded module (an HMODULE on Windows, a dlopen handle on Linux)
 * exports ManagerSupport and answers number exactly as the genuine library
 * at the module's own path does; 0 otherwise. Loads and unloads nothing:
 * the host keeps its handle. Pick a number of your own, different each
 * run, so that no recorded answer can be replayed. */
int VornLibraryIsGenuine(void* module, int number);

/* 1 when the file the loaded module was mapped from has the SHA-256 digest
 * expectedSha256: 64 hex digits in either case, terminated, as
 * `vornkey digest` prints it and the release notes list it. 0 otherwise,
 * also when the file is not a regular file or cannot be read. */
int VornLibraryMatchesDigest(void* module, const char* expectedSha256);

/* VornLibraryIsGenuine for the library this process has already loaded
 * under its own name (VornManage.dll; libVornManage.so.1 on Linux), for
 * hosts that hold no handle of it, such as .NET's DllImport; 0 when none is
 * loaded. Loads nothing. The shared kit (VornHostKit.dll,
 * libVornHostKit.so.1) exports these four calls for hosts that cannot link
 * a static library. */
int VornLoadedLibraryIsGenuine(int number);

#ifdef __cplusplus
}
#endif

#endif /* VORN_HOST_KIT_H */
