/*
 * Reads a module file into memory and picks out its imports, exported names, library flag and
 * debug section size. ReadModuleSymbols tells the format from the first bytes and hands the data
 * to ReadPe or ReadElf, which fill the same ModuleSymbols. Both read through Bytes, whose bounds
 * checks turn a wild offset into zero or empty text, so the readers can follow offsets found in
 * the file without testing each one. A file that cannot be opened, is too large or is of neither
 * format comes back with read still false.
 */
#include "module_symbols.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

namespace vornkey {

namespace {

constexpr std::size_t kFileMax = 256u << 20;

// Little-endian fields of a file held in memory; out of range reads as
// nothing, so a damaged file yields empty tables rather than a crash.
class Bytes {
 public:
  explicit Bytes(std::string data) : data_(std::move(data)) {}
  std::optional<std::uint64_t> At(std::uint64_t offset, int width) const {
    // Testing the offset first keeps the subtraction from wrapping, whereas offset + width could
    // overflow for a huge offset. With 10 bytes, offset 8 and width 4, only 2 bytes remain and
    // nothing is returned.
    if (offset > data_.size() || data_.size() - offset < std::uint64_t(width))
      return std::nullopt;
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(
                               data_[std::size_t(offset) + unsigned(i)]);
    }
    return value;
  }
  std::uint64_t Get(std::uint64_t offset, int width) const {
    return At(offset, width).value_or(0);
  }
  // Text with no NUL before the end of the file counts as empty, not as the remaining bytes.
  std::string Text(std::uint64_t offset) const {
    if (offset >= data_.size()) return {};
    const std::size_t end = data_.find('\0', std::size_t(offset));
    if (end == std::string::npos) return {};
    return data_.substr(std::size_t(offset), end - std::size_t(offset));
  }
  std::size_t Size() const { return data_.size(); }

 private:
  std::string data_;
};

// PE: relative addresses through the section table to file offsets.
class PeFile {
 public:
  // Keeps a reference, so the Bytes must outlive the PeFile. valid_ is set last; callers test
  // Valid() before they use the tables, since an early return leaves the table offsets at zero.
  explicit PeFile(const Bytes& bytes) : bytes_(bytes) {
    header_ = bytes.Get(0x3c, 4);
    if (bytes.Get(header_, 4) != 0x4550) return;
    sections_ = bytes.Get(header_ + 6, 2);
    const std::uint64_t optionalSize = bytes.Get(header_ + 20, 2);
    characteristics_ = bytes.Get(header_ + 22, 2);
    optional_ = header_ + 24;
    const std::uint64_t magic = bytes.Get(optional_, 2);
    if (magic != 0x10b && magic != 0x20b) return;
    directories_ = optional_ + (magic == 0x20b ? 112 : 96);
    sectionTable_ = optional_ + optionalSize;
    valid_ = true;
  }

  bool Valid() const { return valid_; }
  bool IsDll() const { return (characteristics_ & 0x2000) != 0; }
  std::uint64_t Directory(int index) const {
    return bytes_.Get(directories_ + std::uint64_t(index) * 8, 4);
  }
  // A section at address 0x1000 with raw offset 0x400 maps rva 0x1010 to file offset 0x410. An
  // address in no section gives nothing, and ReadPe then skips that table.
  std::optional<std::uint64_t> Offset(std::uint64_t rva) const {
    for (std::uint64_t i = 0; i < sections_; ++i) {
      const std::uint64_t at = sectionTable_ + i * 40;
      const std::uint64_t virtualSize = bytes_.Get(at + 8, 4);
      const std::uint64_t address = bytes_.Get(at + 12, 4);
      const std::uint64_t rawSize = bytes_.Get(at + 16, 4);
      const std::uint64_t raw = bytes_.Get(at + 20, 4);
      const std::uint64_t span = virtualSize > rawSize ? virtualSize : rawSize;
      if (rva >= address && rva < address + span) return raw + rva - address;
    }
    return std::nullopt;
  }
  // Sections named ".debug..." (long names live in the string table).
  std::uint64_t DebugBytes() const {
    const std::uint64_t strings =
        bytes_.Get(header_ + 12, 4) + bytes_.Get(header_ + 16, 4) * 18;
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < sections_; ++i) {
      const std::uint64_t at = sectionTable_ + i * 40;
      // A name of exactly 8 bytes has no NUL of its own, so the text read runs on into the next
      // fields and is cut back to 8. A name such as "/4" stands for the text at offset 4 of the
      // string table.
      std::string name = bytes_.Text(at).substr(0, 8);
      if (name.size() > 1 && name[0] == '/')
        name =
            bytes_.Text(strings + std::strtoull(name.c_str() + 1, nullptr, 10));
      if (name.rfind(".debug", 0) == 0) total += bytes_.Get(at + 16, 4);
    }
    return total;
  }
  std::string TextAt(std::uint64_t rva) const {
    auto offset = Offset(rva);
    return offset ? bytes_.Text(*offset) : std::string();
  }

 private:
  const Bytes& bytes_;
  std::uint64_t header_ = 0, sections_ = 0, characteristics_ = 0;
  std::uint64_t optional_ = 0, directories_ = 0, sectionTable_ = 0;
  bool valid_ = false;
};

void ReadPe(const Bytes& bytes, ModuleSymbols& symbols) {
  PeFile pe(bytes);
  if (!pe.Valid()) return;
  symbols.read = true;
  symbols.isLibrary = pe.IsDll();
  symbols.debugBytes = pe.DebugBytes();
  if (auto imports = pe.Offset(pe.Directory(1))) {
    // Descriptors take 20 bytes and the list ends at one whose name is 0. Testing the last field
    // with At also stops at a descriptor that does not fit in the file.
    for (std::uint64_t at = *imports; bytes.At(at + 16, 4); at += 20) {
      const std::uint64_t name = bytes.Get(at + 12, 4);
      if (name == 0) break;
      symbols.imports.push_back(pe.TextAt(name));
    }
  }
  if (auto exports = pe.Offset(pe.Directory(0))) {
    const std::uint64_t count = bytes.Get(*exports + 24, 4);
    auto names = pe.Offset(bytes.Get(*exports + 32, 4));
    // The count is a 32-bit value taken from the file, so the cap bounds both the work and the
    // list at 65536 names.
    for (std::uint64_t i = 0; names && i < count && i < 65536; ++i) {
      symbols.exports.push_back(pe.TextAt(bytes.Get(*names + i * 4, 4)));
    }
  }
}

struct ElfSection {
  std::uint64_t name, type, offset, size, link, entrySize;
};

void ReadElf(const Bytes& bytes, ModuleSymbols& symbols) {
  const bool wide = bytes.Get(4, 1) == 2;
  if (bytes.Get(5, 1) != 1) return;  // big-endian: not a module of ours
  const int word = wide ? 8 : 4;
  symbols.isLibrary = bytes.Get(16, 2) == 3;  // ET_DYN
  const std::uint64_t table = bytes.Get(wide ? 40 : 32, word);
  const std::uint64_t entry = bytes.Get(wide ? 58 : 46, 2);
  const std::uint64_t count = bytes.Get(wide ? 60 : 48, 2);
  std::vector<ElfSection> sections;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = table + i * entry;
    sections.push_back({bytes.Get(at, 4), bytes.Get(at + 4, 4),
                        bytes.Get(at + (wide ? 24 : 16), word),
                        bytes.Get(at + (wide ? 32 : 20), word),
                        bytes.Get(at + (wide ? 40 : 24), 4),
                        bytes.Get(at + (wide ? 56 : 36), word)});
  }
  symbols.read = !sections.empty();
  auto strings = [&](std::uint64_t link) {
    // A link past the section table yields the file size, so text read from there is empty.
    return link < sections.size()
               ? sections[static_cast<std::size_t>(link)].offset
               : bytes.Size();
  };
  const std::uint64_t names = strings(bytes.Get(wide ? 62 : 50, 2));
  for (const ElfSection& section : sections) {
    if (bytes.Text(names + section.name).rfind(".debug", 0) == 0)
      symbols.debugBytes += section.size;
    if (section.type == 6) {  // SHT_DYNAMIC
      const std::uint64_t text = strings(section.link);
      // An entry is a tag and a value of one word each, 16 bytes in a 64-bit file. For a needed
      // module the value is an offset into the linked string table. Reading past the end of the
      // file gives tag 0, which ends the loop even if the section size is too large.
      for (std::uint64_t at = section.offset;
           at + 2 * std::uint64_t(word) <= section.offset + section.size;
           at += 2 * std::uint64_t(word)) {
        const std::uint64_t tag = bytes.Get(at, word);
        if (tag == 0) break;
        if (tag == 1) {  // DT_NEEDED
          symbols.imports.push_back(
              bytes.Text(text + bytes.Get(at + std::uint64_t(word), word)));
        }
      }
    } else if (section.type == 11 && section.entrySize > 0) {  // SHT_DYNSYM
      const std::uint64_t text = strings(section.link);
      for (std::uint64_t at = section.offset + section.entrySize;
           at + section.entrySize <= section.offset + section.size;
           at += section.entrySize) {
        const std::uint64_t info = bytes.Get(at + (wide ? 4 : 12), 1);
        const std::uint64_t other = bytes.Get(at + (wide ? 5 : 13), 1);
        const std::uint64_t index = bytes.Get(at + (wide ? 6 : 14), 2);
        const std::uint64_t binding = info >> 4;
        const bool visible = (other & 3) == 0 || (other & 3) == 3;
        // Index 0 marks a symbol defined in another module. An info of 0x12 splits into binding 1
        // (global) and type 2 (function); 0x22 is a weak function, which counts too. Visibility 0
        // (default) and 3 (protected) can be seen from outside the module.
        if (index != 0 && (binding == 1 || binding == 2) && visible &&
            (info & 0xf) == 2) {  // defined global functions
          symbols.exports.push_back(bytes.Text(text + bytes.Get(at, 4)));
        }
      }
    }
  }
}

}  // namespace

ModuleSymbols ReadModuleSymbols(const std::string& path) {
  ModuleSymbols symbols;
  std::ifstream file(path, std::ios::binary);
  if (!file) return symbols;
  std::string data;
  data.assign(std::istreambuf_iterator<char>(file), {});
  if (data.size() > kFileMax) return symbols;
  const Bytes bytes(std::move(data));
  if (bytes.Get(0, 2) == 0x5a4d) {
    ReadPe(bytes, symbols);
  } else if (bytes.Get(0, 4) == 0x464c457f) {
    ReadElf(bytes, symbols);
  }
  return symbols;
}

}  // namespace vornkey
