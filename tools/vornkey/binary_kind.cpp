// SPDX-License-Identifier: Apache-2.0
#include "binary_kind.h"

#include <cstdio>

#include "module_symbols.h"

namespace vornkey {

namespace {

std::string MachineName(const BinaryKind& kind) {
  unsigned m = kind.machine;
  if (kind.format == BinaryKind::kPe) {
    if (m == kPeI386) return "i386";
    if (m == kPeX64) return "x64";
    if (m == kPeArm) return "arm";
    if (m == kPeArm64) return "arm64";
  } else {
    if (m == kElfI386) return "i386";
    if (m == kElfX64) return "x86-64";
    if (m == kElfArm) return "arm";
    if (m == kElfArm64) return "aarch64";
  }
  // A number not in the lists is shown in hex. A kind with no known format also ends here, as
  // machine 0x0.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", m);
  return std::string("machine ") + hex;
}

}  // namespace

BinaryKind ReadBinaryKind(const std::string& path) {
  return ReadModuleSymbols(path).kind;
}

BinaryKind OwnKind() {
  const int bits = static_cast<int>(sizeof(void*) * 8);
#ifdef _WIN32
  constexpr BinaryKind::Format format = BinaryKind::kPe;
#if defined(__x86_64__) || defined(_M_X64)
  constexpr unsigned machine = kPeX64;
#elif defined(__aarch64__) || defined(_M_ARM64)
  constexpr unsigned machine = kPeArm64;
#else
  constexpr unsigned machine = kPeI386;
#endif
#else
  constexpr BinaryKind::Format format = BinaryKind::kElf;
#if defined(__x86_64__)
  constexpr unsigned machine = kElfX64;
#elif defined(__aarch64__)
  constexpr unsigned machine = kElfArm64;
#elif defined(__arm__)
  constexpr unsigned machine = kElfArm;
#else
  constexpr unsigned machine = kElfI386;
#endif
#endif
  return {format, machine, bits};
}

std::string Describe(const BinaryKind& kind) {
  std::string name = MachineName(kind);
  return kind.bits ? std::to_string(kind.bits) + "-bit " + name : name;
}

bool SameMachine(const BinaryKind& a, const BinaryKind& b) {
  // The bits are compared as well because an ELF file can carry the x86-64 machine number and
  // still be of the 32-bit class.
  return a.format == b.format && a.machine == b.machine && a.bits == b.bits;
}

}  // namespace vornkey
