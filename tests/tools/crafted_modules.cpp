// SPDX-License-Identifier: Apache-2.0
#include "crafted_modules.h"

#include <cstdint>
#include <vector>

namespace vorn::test {

namespace {

// Writes the low `width` bytes of the value, least significant first, and grows the string with
// zeros if they do not fit. Put(bytes, 18, 62, 2) stores 3e 00. Bytes beyond the width are dropped
// without a word.
void Put(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
  if (bytes.size() < at + std::size_t(width))
    bytes.resize(at + std::size_t(width));
  for (int i = 0; i < width; ++i)
    bytes[at + std::size_t(i)] = static_cast<char>(value >> (8 * i) & 0xff);
}

// Rounds up to a multiple of 8: 107 becomes 112, and 112 stays.
std::size_t Aligned(std::size_t size) { return (size + 7) & ~std::size_t{7}; }

// `name` is an offset into the section names and `offset` counts from the start of the file, not
// of the body; `link` is a section's number with the null one counted as 0.
struct ElfSection {
  std::uint32_t name, type;
  std::uint64_t offset, size;
  std::uint32_t link;
  std::uint64_t entrySize;
};

// A 64-bit x86-64 shared object: the header, then `body`, then the section
// headers (a null one first).
std::string Elf(std::string body, const std::vector<ElfSection>& sections) {
  std::string bytes(64, '\0');
  bytes.replace(0, 7,
                "\x7f"
                "ELF\x02\x01\x01");
  Put(bytes, 16, 3, 2);   // ET_DYN
  Put(bytes, 18, 62, 2);  // EM_X86_64
  Put(bytes, 20, 1, 4);
  bytes += body;
  // Padded so that the section headers start on an 8-byte boundary. The body's own offsets stay
  // true, as the padding comes after it.
  bytes.resize(Aligned(bytes.size()));
  const std::size_t table = bytes.size();
  Put(bytes, 40, table, 8);
  Put(bytes, 52, 64, 2);
  Put(bytes, 58, 64, 2);
  // The null header counts too: three sections give 4.
  Put(bytes, 60, sections.size() + 1, 2);
  Put(bytes, 62, 1, 2);  // the section names are the first section
  // The new bytes are zero, which already makes the first header the null one; section i is then
  // written at place i + 1.
  bytes.resize(table + 64 * (sections.size() + 1));
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::size_t at = table + 64 * (i + 1);
    const ElfSection& section = sections[i];
    Put(bytes, at, section.name, 4);
    Put(bytes, at + 4, section.type, 4);
    Put(bytes, at + 24, section.offset, 8);
    Put(bytes, at + 32, section.size, 8);
    Put(bytes, at + 40, section.link, 4);
    Put(bytes, at + 56, section.entrySize, 8);
  }
  return bytes;
}

const char kSectionNames[] = "\0.shstrtab\0.dynstr\0.dynsym";  // 1, 11, 19

// Section names, a string table holding `text`, and `symbols` global
// functions whose names all start at the text.
std::string ElfSymbols(std::size_t symbols, std::uint64_t claimedSize,
                       const std::string& text) {
  // The array's size is passed because the names contain zero bytes, at which a plain C string
  // would end.
  std::string body(kSectionNames, sizeof kSectionNames);
  const std::uint64_t names = 64;
  // Body positions are 64 less than file offsets, the ELF header's length. With "HardDllSupport"
  // the names take 27 bytes, so the strings start at 91; 16 more end at 107, and the symbol table
  // starts at the next multiple of 8, 112.
  const std::uint64_t strings = names + body.size();
  body += '\0' + text + '\0';
  body.resize(Aligned(64 + body.size()) - 64);
  const std::uint64_t table = 64 + body.size();
  // 24 bytes for each symbol and for the null symbol that must come first, left zero.
  body.resize(body.size() + 24 * (symbols + 1));
  for (std::size_t i = 1; i <= symbols; ++i) {
    const std::size_t at = std::size_t(table - 64) + 24 * i;
    Put(body, at, 1, 4);         // the text
    Put(body, at + 4, 0x12, 1);  // STB_GLOBAL, STT_FUNC
    Put(body, at + 6, 4, 2);     // defined in a section
  }
  // 0 asks for the true size. Any other value goes into the section header alone and the file does
  // not grow to match it.
  const std::uint64_t size = claimedSize ? claimedSize : 24 * (symbols + 1);
  return Elf(body, {{1, 3, names, sizeof kSectionNames, 0, 0},
                    {11, 3, strings, text.size() + 2, 0, 0},
                    {19, 11, table, size, 2, 24}});
}

// A DLL of this build's width, its one section at 0x1000 holding `data`,
// laid out by `fill` given the section's address; `directory` 0 (exports)
// or 1 (imports) points at the section's start.
template <typename Fill>
std::string Pe(int directory, std::size_t dataBytes, Fill fill) {
  // The format follows the pointer width of the build, which moves the directories and the section
  // table but not the data.
  const bool wide = sizeof(void*) == 8;
  const std::size_t optional = 0x58, optionalSize = wide ? 240 : 224;
  // The section table starts at 0x148 in the wide form and 0x138 in the other. Its one header of
  // 40 bytes ends well before the data at 0x200.
  const std::size_t sectionTable = optional + optionalSize, raw = 0x200;
  const std::uint32_t address = 0x1000;
  std::string bytes(raw, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  Put(bytes, 0x3c, 0x40, 4);
  bytes.replace(0x40, 4, std::string("PE\0\0", 4));
  Put(bytes, 0x44, wide ? 0x8664 : 0x14c, 2);
  Put(bytes, 0x46, 1, 2);
  Put(bytes, 0x54, optionalSize, 2);
  Put(bytes, 0x56, wide ? 0x2022 : 0x2102, 2);  // a DLL
  Put(bytes, optional, wide ? 0x20b : 0x10b, 2);
  const std::size_t directories = optional + (wide ? 112 : 96);
  Put(bytes, directories - 4, 16, 4);
  Put(bytes, directories + 8 * std::size_t(directory), address, 4);
  // The size is 40 for either directory, so an import table of more than two descriptors is longer
  // than its directory says.
  Put(bytes, directories + 8 * std::size_t(directory) + 4, 40, 4);
  bytes.replace(sectionTable, 5, ".data");
  Put(bytes, sectionTable + 8, dataBytes, 4);
  Put(bytes, sectionTable + 12, address, 4);
  Put(bytes, sectionTable + 16, dataBytes, 4);
  Put(bytes, sectionTable + 20, raw, 4);
  std::string data(dataBytes, '\0');
  // The sizes are already in the headers, so `fill` must stay within the zeroed bytes it gets. It
  // writes at offsets from the section's start but stores addresses: offset 52 is written as
  // 0x1034.
  fill(data, address);
  return bytes + data;
}

}  // namespace

std::string ElfWithEndlessSymbols() {
  // The table really has five entries, 120 bytes, so a reader that trusts the claimed size runs
  // far past the end of the file.
  return ElfSymbols(4, std::uint64_t{1} << 62, "HardDllSupport");
}

std::string ElfWithSymbolsOnOneName(std::size_t symbols,
                                    std::size_t nameBytes) {
  // The file grows with the sum of the two numbers, but the work of a reader that walks the name
  // for each symbol grows with their product.
  return ElfSymbols(symbols, 0, std::string(nameBytes, 'a'));
}

std::string PeWithExportsOnOneName(std::size_t names, std::size_t nameBytes) {
  // The name list follows the 40 bytes of the export directory, and the text follows the list:
  // three names put it at 40 + 12 = 52. The byte added to the section's size stays zero and ends
  // the text.
  const std::size_t list = 40, text = list + 4 * names;
  return Pe(0, text + nameBytes + 1, [&](std::string& data, std::uint32_t at) {
    Put(data, 24, names, 4);
    Put(data, 32, at + list, 4);
    for (std::size_t i = 0; i < names; ++i)
      Put(data, list + 4 * i, at + text, 4);
    data.replace(text, nameBytes, nameBytes, 'a');
  });
}

std::string PeWithImportsOnOneName(std::size_t descriptors,
                                   std::size_t nameBytes) {
  // Descriptors are 20 bytes, and one more stays zero to end the table: two of them put the text
  // at 60. The name's address sits 12 bytes into a descriptor.
  const std::size_t text = 20 * (descriptors + 1);
  return Pe(1, text + nameBytes + 1, [&](std::string& data, std::uint32_t at) {
    for (std::size_t i = 0; i < descriptors; ++i)
      Put(data, 20 * i + 12, at + text, 4);
    data.replace(text, nameBytes, nameBytes, 'a');
  });
}

}  // namespace vorn::test
