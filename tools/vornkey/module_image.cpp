// SPDX-License-Identifier: Apache-2.0
#include "module_image.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace vornkey {

namespace {

// Far above any linker's output, so a walk over them stays cheap.
constexpr std::uint64_t kSectionsMax = 1024;

// [begin, end) of the bytes.
struct Range {
  std::uint64_t begin = 0, end = 0;
};

// Little-endian fields of the file's bytes, read only inside them, and the
// image's list of what was left unread.
class Bytes {
 public:
  Bytes(std::string_view data, ModuleImage& image)
      : data_(data), image_(image) {}

  std::uint64_t Size() const { return data_.size(); }
  bool Has(std::uint64_t offset, std::uint64_t count) const {
    return offset <= Size() && Size() - offset >= count;
  }
  // 0 where the field is not inside the bytes.
  std::uint64_t Get(std::uint64_t offset, int width) const {
    if (!Has(offset, std::uint64_t(width))) return 0;
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(
                               data_[std::size_t(offset) + unsigned(i)]);
    }
    return value;
  }
  std::string_view Slice(std::uint64_t offset, std::uint64_t count) const {
    if (offset >= Size()) return {};
    return data_.substr(std::size_t(offset),
                        std::size_t(std::min(count, Size() - offset)));
  }
  // The part of [offset, offset + length) inside the bytes; `what` is
  // noted when some of it lies outside.
  Range Clip(std::uint64_t offset, std::uint64_t length, const char* what) {
    const std::uint64_t begin = std::min(offset, Size());
    const Range range{begin, begin + std::min(length, Size() - begin)};
    if (range.end - range.begin < length) {
      const std::uint64_t file = image_.fileBytes;
      const bool inFile = offset <= file && file - offset >= length;
      NotChecked(std::string(what) + (inFile ? " past the part of the file read"
                                             : " past the end of the file"));
    }
    return range;
  }
  // A zero-terminated name inside `within`, of at most kNameBytesMax bytes
  // and within what all names may take; nothing, and `what` (the names of
  // its kind) noted, else.
  std::optional<std::string> Name(std::uint64_t offset, Range within,
                                  const char* what) {
    if (!NamesLeft(what)) return std::nullopt;
    if (offset < within.begin || offset >= within.end) {
      NotChecked(std::string(what) + " outside their table");
      return std::nullopt;
    }
    const std::uint64_t room = kAllNameBytesMax - nameBytes_;
    const std::uint64_t look =
        std::min<std::uint64_t>({within.end - offset, kNameBytesMax + 1, room});
    const std::string_view text = Slice(offset, look);
    const std::size_t end = text.find('\0');
    nameBytes_ += end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos) return std::string(text.substr(0, end));
    if (look == room) {
      NamesLeft(what);
    } else {
      NotChecked(std::string(what) + " longer than " +
                 std::to_string(kNameBytesMax) + " bytes or unterminated");
    }
    return std::nullopt;
  }
  // Whether names may still be read; `what` is noted when not.
  bool NamesLeft(const char* what) {
    if (nameBytes_ < kAllNameBytesMax) return true;
    NotChecked(std::string(what) + " past " +
               std::to_string(kAllNameBytesMax >> 20) + " MiB of names");
    return false;
  }
  // Whether entry `index` of a table may still be walked.
  bool EntryAllowed(std::uint64_t index, std::uint64_t most, const char* what) {
    if (index < most) return true;
    NotChecked(std::string(what) + " past the first " + std::to_string(most));
    return false;
  }
  void NotChecked(const std::string& phrase) {
    auto& noted = image_.notChecked;
    if (std::find(noted.begin(), noted.end(), phrase) == noted.end())
      noted.push_back(phrase);
  }

 private:
  std::string_view data_;
  ModuleImage& image_;
  std::size_t nameBytes_ = 0;
};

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

BinaryKind PeKind(const Bytes& bytes) {
  const std::uint64_t at = bytes.Get(0x3c, 4);
  if (!bytes.Has(0x3c, 4) || at > 0x10000000 || !bytes.Has(at, 6) ||
      bytes.Get(at, 4) != 0x4550) {
    return {BinaryKind::kOther};
  }
  const auto machine = static_cast<unsigned>(bytes.Get(at + 4, 2));
  return {BinaryKind::kPe, machine, PeBits(machine)};
}

BinaryKind ElfKind(const Bytes& bytes) {
  if (!bytes.Has(0, 20)) return {BinaryKind::kOther};
  const std::uint64_t cls = bytes.Get(4, 1);
  const auto little = static_cast<unsigned>(bytes.Get(18, 2));
  const unsigned machine =
      bytes.Get(5, 1) == 2 ? (little >> 8 | (little & 0xff) << 8) : little;
  return {BinaryKind::kElf, machine, cls == 1 ? 32 : cls == 2 ? 64 : 0};
}

BinaryKind ReadKind(const Bytes& bytes) {
  if (!bytes.Has(0, 2)) return {BinaryKind::kOther};
  if (bytes.Get(0, 2) == 0x5a4d) return PeKind(bytes);
  if (bytes.Get(0, 4) == 0x464c457f) return ElfKind(bytes);
  return {BinaryKind::kOther};
}

struct PeSection {
  std::uint64_t header;   // where its entry of the table is
  std::uint64_t address;  // relative to the image, as loaded
  std::uint64_t span;     // the larger of its sizes, loaded and in the file
  std::uint64_t rawSize, raw;  // its bytes in the file
};

// PE: relative addresses through the section table to file offsets.
class PeFile {
 public:
  explicit PeFile(Bytes& bytes) : bytes_(bytes) {
    header_ = bytes.Get(0x3c, 4);
    const std::uint64_t count = bytes.Get(header_ + 6, 2);
    const std::uint64_t optionalSize = bytes.Get(header_ + 20, 2);
    characteristics_ = bytes.Get(header_ + 22, 2);
    const std::uint64_t optional = header_ + 24;
    const std::uint64_t magic = bytes.Get(optional, 2);
    if (magic != 0x10b && magic != 0x20b) return;
    wide_ = magic == 0x20b;
    directories_ = optional + (magic == 0x20b ? 112 : 96);
    directoryCount_ = bytes.Get(optional + (magic == 0x20b ? 108 : 92), 4);
    const Range table =
        bytes.Clip(optional + optionalSize, count * 40, "the section table");
    for (std::uint64_t at = table.begin; at + 40 <= table.end; at += 40) {
      if (!bytes.EntryAllowed(sections_.size(), kSectionsMax, "the sections"))
        break;
      const std::uint64_t virtualSize = bytes.Get(at + 8, 4);
      const std::uint64_t rawSize = bytes.Get(at + 16, 4);
      sections_.push_back({at, bytes.Get(at + 12, 4),
                           std::max(virtualSize, rawSize), rawSize,
                           bytes.Get(at + 20, 4)});
    }
    valid_ = true;
  }

  bool Valid() const { return valid_; }
  bool IsDll() const { return (characteristics_ & 0x2000) != 0; }
  bool Wide() const { return wide_; }
  std::uint64_t Directory(std::uint64_t index) const {
    return index < directoryCount_ ? bytes_.Get(directories_ + index * 8, 4)
                                   : 0;
  }
  std::optional<std::uint64_t> Offset(std::uint64_t rva) const {
    for (const PeSection& section : sections_) {
      if (rva >= section.address && rva < section.address + section.span)
        return section.raw + rva - section.address;
    }
    return std::nullopt;
  }
  std::optional<std::string> NameAt(std::uint64_t rva, const char* what) const {
    auto offset = Offset(rva);
    if (!offset) {
      bytes_.NotChecked(std::string(what) + " outside every section");
      return std::nullopt;
    }
    return bytes_.Name(*offset, {0, bytes_.Size()}, what);
  }
  // Sections named ".debug..." (long names live in the string table).
  std::uint64_t DebugBytes() const {
    const std::uint64_t strings =
        bytes_.Get(header_ + 12, 4) + bytes_.Get(header_ + 16, 4) * 18;
    std::uint64_t total = 0;
    for (const PeSection& section : sections_) {
      std::string name(bytes_.Slice(section.header, 8));
      name = name.substr(0, name.find('\0'));
      if (name.size() > 1 && name[0] == '/') {
        name = bytes_
                   .Name(strings + std::strtoull(name.c_str() + 1, nullptr, 10),
                         {0, bytes_.Size()}, "the section names")
                   .value_or("");
      }
      if (name.rfind(".debug", 0) == 0)
        total += bytes_.Slice(section.raw, section.rawSize).size();
    }
    return total;
  }

 private:
  Bytes& bytes_;
  std::uint64_t header_ = 0, characteristics_ = 0;
  std::uint64_t directories_ = 0, directoryCount_ = 0;
  std::vector<PeSection> sections_;
  bool wide_ = false;
  bool valid_ = false;
};

// An import's lookup table: the functions it takes by name.
void ReadPeFunctions(Bytes& bytes, const PeFile& pe, std::uint64_t descriptor,
                     ModuleImage& image) {
  const int word = pe.Wide() ? 8 : 4;
  const std::uint64_t byOrdinal = std::uint64_t{1} << (8 * word - 1);
  std::uint64_t table = bytes.Get(descriptor, 4);
  auto at = pe.Offset(table ? table : bytes.Get(descriptor + 16, 4));
  for (; at && bytes.NamesLeft("the imported functions");
       *at += std::uint64_t(word)) {
    if (!bytes.Has(*at, std::uint64_t(word))) {
      bytes.NotChecked("the imported functions past the end of the file");
      break;
    }
    const std::uint64_t entry = bytes.Get(*at, word);
    if (entry == 0) break;
    if (!bytes.EntryAllowed(image.importedFunctions.size(), kTableEntriesMax,
                            "the imported functions"))
      break;
    if (entry & byOrdinal) continue;
    if (auto name =
            pe.NameAt((entry & 0x7fffffff) + 2, "the imported functions"))
      image.importedFunctions.push_back(*name);
  }
}

void ReadPeImports(Bytes& bytes, const PeFile& pe, ModuleImage& image) {
  if (pe.Directory(1) == 0) return;
  auto at = pe.Offset(pe.Directory(1));
  for (std::uint64_t i = 0; at && bytes.NamesLeft("the import names");
       ++i, *at += 20) {
    if (!bytes.Has(*at, 20)) {
      bytes.NotChecked("the import descriptors past the end of the file");
      break;
    }
    const std::uint64_t name = bytes.Get(*at + 12, 4);
    if (name == 0) break;
    if (!bytes.EntryAllowed(i, kTableEntriesMax, "the import descriptors"))
      break;
    if (auto text = pe.NameAt(name, "the import names"))
      image.imports.push_back(*text);
    ReadPeFunctions(bytes, pe, *at, image);
  }
}

void ReadPeExports(Bytes& bytes, const PeFile& pe, ModuleImage& image) {
  auto exports = pe.Directory(0) ? pe.Offset(pe.Directory(0)) : std::nullopt;
  if (!exports) return;
  const std::uint64_t count = bytes.Get(*exports + 24, 4);
  auto names = pe.Offset(bytes.Get(*exports + 32, 4));
  for (std::uint64_t i = 0;
       names && i < count && bytes.NamesLeft("the export names"); ++i) {
    if (!bytes.EntryAllowed(i, kTableEntriesMax, "the export names")) break;
    if (!bytes.Has(*names + i * 4, 4)) {
      bytes.NotChecked("the export names past the end of the file");
      break;
    }
    if (auto text = pe.NameAt(bytes.Get(*names + i * 4, 4), "the export names"))
      image.exports.push_back(*text);
  }
}

void ReadPe(Bytes& bytes, ModuleImage& image) {
  PeFile pe(bytes);
  if (!pe.Valid()) return;
  image.read = true;
  image.isLibrary = pe.IsDll();
  image.debugBytes = pe.DebugBytes();
  ReadPeImports(bytes, pe, image);
  ReadPeExports(bytes, pe, image);
}

struct ElfSection {
  std::uint64_t name, type, offset, size, link, entrySize;
};

class ElfFile {
 public:
  ElfFile(Bytes& bytes, bool wide) : bytes_(bytes), wide_(wide) {
    const int word = Word();
    const std::uint64_t table = bytes.Get(wide ? 40 : 32, word);
    const std::uint64_t entry = bytes.Get(wide ? 58 : 46, 2);
    const std::uint64_t count = bytes.Get(wide ? 60 : 48, 2);
    if (count == 0) return;
    if (entry < (wide ? 64u : 40u)) {
      bytes.NotChecked("the section headers");
      return;
    }
    const Range headers =
        bytes.Clip(table, count * entry, "the section headers");
    for (std::uint64_t at = headers.begin; at + entry <= headers.end;
         at += entry) {
      if (!bytes.EntryAllowed(sections_.size(), kSectionsMax, "the sections"))
        break;
      sections_.push_back({bytes.Get(at, 4), bytes.Get(at + 4, 4),
                           bytes.Get(at + (wide ? 24 : 16), word),
                           bytes.Get(at + (wide ? 32 : 20), word),
                           bytes.Get(at + (wide ? 40 : 24), 4),
                           bytes.Get(at + (wide ? 56 : 36), word)});
    }
    names_ = Strings(bytes.Get(wide ? 62 : 50, 2));
  }

  int Word() const { return wide_ ? 8 : 4; }
  const std::vector<ElfSection>& Sections() const { return sections_; }
  // The section's bytes, as far as the file holds them.
  Range Contents(const ElfSection& section, const char* what) const {
    return bytes_.Clip(section.offset, section.size, what);
  }
  // The string table section `link` names; empty when there is none.
  Range Strings(std::uint64_t link) const {
    if (link >= sections_.size()) return {};
    return Contents(sections_[std::size_t(link)], "a string table");
  }
  std::optional<std::string> SectionName(const ElfSection& section) const {
    return bytes_.Name(names_.begin + section.name, names_,
                       "the section names");
  }

 private:
  Bytes& bytes_;
  bool wide_;
  std::vector<ElfSection> sections_;
  Range names_;
};

void ReadElfNeeded(Bytes& bytes, const ElfFile& elf, const ElfSection& section,
                   ModuleImage& image) {
  const std::uint64_t step = 2 * std::uint64_t(elf.Word());
  const Range range = elf.Contents(section, "the dynamic section");
  const Range text = elf.Strings(section.link);
  std::uint64_t i = 0;
  for (std::uint64_t at = range.begin;
       at + step <= range.end && bytes.NamesLeft("the import names");
       at += step, ++i) {
    if (!bytes.EntryAllowed(i, kTableEntriesMax, "the dynamic section")) break;
    const std::uint64_t tag = bytes.Get(at, elf.Word());
    if (tag == 0) break;
    if (tag != 1) continue;  // DT_NEEDED
    const std::uint64_t name =
        bytes.Get(at + std::uint64_t(elf.Word()), elf.Word());
    if (auto needed = bytes.Name(text.begin + name, text, "the import names"))
      image.imports.push_back(*needed);
  }
}

void ReadElfSymbols(Bytes& bytes, const ElfFile& elf, const ElfSection& section,
                    ModuleImage& image) {
  const bool wide = elf.Word() == 8;
  if (section.entrySize < (wide ? 24u : 16u)) {
    bytes.NotChecked("the dynamic symbols");
    return;
  }
  const Range range = elf.Contents(section, "the dynamic symbols");
  const Range text = elf.Strings(section.link);
  std::uint64_t i = 0;
  for (std::uint64_t at = range.begin + section.entrySize;
       at + section.entrySize <= range.end &&
       bytes.NamesLeft("the export names");
       at += section.entrySize, ++i) {
    if (!bytes.EntryAllowed(i, kTableEntriesMax, "the dynamic symbols")) break;
    const std::uint64_t info = bytes.Get(at + (wide ? 4 : 12), 1);
    const std::uint64_t other = bytes.Get(at + (wide ? 5 : 13), 1);
    const std::uint64_t index = bytes.Get(at + (wide ? 6 : 14), 2);
    const std::uint64_t binding = info >> 4;
    const bool visible = (other & 3) == 0 || (other & 3) == 3;
    if (index != 0 && (binding == 1 || binding == 2) && visible &&
        (info & 0xf) == 2) {  // defined global functions
      if (auto name = bytes.Name(text.begin + bytes.Get(at, 4), text,
                                 "the export names"))
        image.exports.push_back(*name);
    }
  }
}

void ReadElf(Bytes& bytes, ModuleImage& image) {
  if (bytes.Get(5, 1) != 1 || image.kind.bits == 0)
    return;  // big-endian or of no known width: not a module of ours
  image.isLibrary = bytes.Get(16, 2) == 3;  // ET_DYN
  const ElfFile elf(bytes, image.kind.bits == 64);
  image.read = !elf.Sections().empty();
  for (const ElfSection& section : elf.Sections()) {
    if (elf.SectionName(section).value_or("").rfind(".debug", 0) == 0)
      image.debugBytes += bytes.Slice(section.offset, section.size).size();
    if (section.type == 6) {  // SHT_DYNAMIC
      ReadElfNeeded(bytes, elf, section, image);
    } else if (section.type == 11) {  // SHT_DYNSYM
      ReadElfSymbols(bytes, elf, section, image);
    }
  }
}

}  // namespace

ModuleImage ReadModuleImage(std::string_view data, std::uint64_t fileBytes) {
  ModuleImage image;
  image.fileBytes = fileBytes;
  Bytes bytes(data, image);
  image.kind = ReadKind(bytes);
  if (image.kind.format == BinaryKind::kPe) {
    ReadPe(bytes, image);
  } else if (image.kind.format == BinaryKind::kElf) {
    ReadElf(bytes, image);
  }
  return image;
}

}  // namespace vornkey
