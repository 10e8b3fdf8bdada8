/*
 * Reads a few header bytes of a module file to tell its format, machine and word size, without
 * loading it. ReadBinaryKind looks at the first bytes and hands the open file to PeKind or
 * ElfKind, which seek for themselves and so do not care where the last read ended. A file that
 * cannot be opened stays kUnreadable, and one with neither header is kOther. OwnKind gives the
 * same description of the running program from compile-time macros, so SameMachine can compare the
 * two and Describe can put either into words.
 */
#include "binary_kind.h"

#include <cstdio>
#include <memory>

namespace vornkey {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// PE and ELF number their machines separately, so a number means something only together with its
// format.
constexpr unsigned kPeI386 = 0x14c;
constexpr unsigned kPeX64 = 0x8664;
constexpr unsigned kPeArm = 0x1c4;
constexpr unsigned kPeArm64 = 0xaa64;
constexpr unsigned kElfI386 = 3;
constexpr unsigned kElfArm = 40;
constexpr unsigned kElfX64 = 62;
constexpr unsigned kElfArm64 = 183;

// A short read counts as a failure, so callers do not go on with a half-filled header.
bool ReadAt(std::FILE* file, long offset, unsigned char* bytes,
            std::size_t count) {
  return std::fseek(file, offset, SEEK_SET) == 0 &&
         std::fread(bytes, 1, count, file) == count;
}

unsigned Little16(const unsigned char* bytes) {
  return static_cast<unsigned>(bytes[0] | bytes[1] << 8);
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by 24
// would not fit.
unsigned long Little32(const unsigned char* bytes) {
  return static_cast<unsigned long>(bytes[0]) |
         static_cast<unsigned long>(bytes[1]) << 8 |
         static_cast<unsigned long>(bytes[2]) << 16 |
         static_cast<unsigned long>(bytes[3]) << 24;
}

int PeBits(unsigned machine) {
  switch (machine) {
    case kPeI386:
    case kPeArm:
      return 32;
    case kPeX64:
    case kPeArm64:
      return 64;
    default:
      return 0;
  }
}

BinaryKind PeKind(std::FILE* file) {
  BinaryKind kind{BinaryKind::kOther};
  unsigned char offset[4];
  unsigned char header[6];
  if (!ReadAt(file, 0x3c, offset, sizeof offset)) return kind;
  unsigned long at = Little32(offset);
  // The bound keeps the offset positive once cast to long, which has 32 bits on Windows. The six
  // bytes read are the four of the signature and the two of the machine number.
  if (at > 0x10000000 || !ReadAt(file, static_cast<long>(at), header, 6) ||
      header[0] != 'P' || header[1] != 'E' || header[2] != 0 ||
      header[3] != 0) {
    return kind;
  }
  kind.format = BinaryKind::kPe;
  kind.machine = Little16(header + 4);
  kind.bits = PeBits(kind.machine);
  return kind;
}

BinaryKind ElfKind(std::FILE* file) {
  BinaryKind kind{BinaryKind::kElf};
  unsigned char ident[20];
  if (!ReadAt(file, 0, ident, sizeof ident))
    return BinaryKind{BinaryKind::kOther};
  kind.bits = ident[4] == 1 ? 32 : ident[4] == 2 ? 64 : 0;
  // Byte 5 gives the byte order of the machine field. A little-endian x86-64 file holds 3e 00
  // there, which Little16 turns into 62; a big-endian file has the high byte first.
  kind.machine = ident[5] == 2
                     ? static_cast<unsigned>(ident[18] << 8 | ident[19])
                     : Little16(ident + 18);
  return kind;
}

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
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return {};
  // Zeroed so that a file of two or three bytes is compared with zeros and not with leftover
  // memory.
  unsigned char magic[4] = {};
  if (std::fread(magic, 1, 4, file.get()) < 2) return {BinaryKind::kOther};
  if (magic[0] == 'M' && magic[1] == 'Z') return PeKind(file.get());
  if (magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' &&
      magic[3] == 'F') {
    return ElfKind(file.get());
  }
  return {BinaryKind::kOther};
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
