// SPDX-License-Identifier: Apache-2.0
// The library's image as the Windows loader mapped it: its export
// directory and its one shared section.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/contract.h"
#include "test_support.h"

namespace vorn::test {
namespace {

using Ordinals = std::map<std::string, DWORD>;

// The contract's seven calls, numbered 1-7 in its order.
Ordinals ExpectedExports() {
  Ordinals exports;
  DWORD ordinal = 0;
  for (const char* name : kLibraryExports) exports[name] = ++ordinal;
  return exports;
}

// The loader maps only images of its own process's machine: PE32+ for x64,
// PE32 for x86.
constexpr WORD kMachine =
    sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;

// Seven empty 1024-byte slots, then seven 32-bit flags of 1, little-endian.
std::vector<unsigned char> FreshBlock() {
  // This gives 7168 zero bytes; the flags then add 28, which makes 7196 in all, or 0x1c1c, the
  // size the section test expects.
  std::vector<unsigned char> block(7 * 1024, 0);
  for (int flag = 0; flag < 7; ++flag) {
    const unsigned char one[4] = {1, 0, 0, 0};
    block.insert(block.end(), one, one + 4);
  }
  return block;
}

// A module handle on Windows is the address at which the image is mapped, so the tests read the
// headers straight from memory through base_. The pointers stay valid only while library_ keeps
// the module loaded.
class MappedImage : public testing::Test {
 protected:
  // Each check guards the step after it: e_lfanew means something only under a DOS signature, and
  // the optional header's layout depends on the machine. A fatal failure here keeps the test body
  // from running with a bad nt_.
  void SetUp() override {
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    nt_ = reinterpret_cast<const IMAGE_NT_HEADERS*>(base_ + dos->e_lfanew);
    ASSERT_EQ(nt_->Signature, IMAGE_NT_SIGNATURE);
    ASSERT_EQ(nt_->FileHeader.Machine, kMachine);
    ASSERT_EQ(nt_->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR_MAGIC);
  }

  // Takes an offset from the image base in memory. A file offset such as PointerToRawData must not
  // be passed, since sections lie at other distances in the file.
  template <typename T>
  const T* At(DWORD rva) const {
    return reinterpret_cast<const T*>(base_ + rva);
  }
  HMODULE Module() const { return static_cast<HMODULE>(library_.Handle()); }

  std::vector<IMAGE_SECTION_HEADER> Sections() const {
    const IMAGE_SECTION_HEADER* first = IMAGE_FIRST_SECTION(nt_);
    return {first, first + nt_->FileHeader.NumberOfSections};
  }

  // A section name fills up to eight bytes and has no terminator when it uses them all, as
  // "MySectio" does. Without the bound the string would run on into the next header field.
  static std::string Name(const IMAGE_SECTION_HEADER& section) {
    const char* name = reinterpret_cast<const char*>(section.Name);
    return std::string(name, strnlen(name, IMAGE_SIZEOF_SHORT_NAME));
  }

  // The order of these members matters: the library is loaded from the sandbox's path, and base_
  // is taken from the loaded library.
  Sandbox sandbox_;
  Library library_{sandbox_.LibraryPath()};
  const unsigned char* base_ =
      reinterpret_cast<const unsigned char*>(library_.Handle());
  const IMAGE_NT_HEADERS* nt_ = nullptr;
};

TEST_F(MappedImage, ExportsTheSevenCallsByNameAtTheirOrdinals) {
  const IMAGE_DATA_DIRECTORY& entry =
      nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(entry.VirtualAddress, 0u) << "no export directory";
  auto exports = At<IMAGE_EXPORT_DIRECTORY>(entry.VirtualAddress);
  EXPECT_STREQ(At<char>(exports->Name), "VornManage.dll");
  EXPECT_EQ(exports->Base, 1u);
  EXPECT_EQ(exports->NumberOfFunctions, 7u) << "no export without a name";

  auto names = At<DWORD>(exports->AddressOfNames);
  auto indexes = At<WORD>(exports->AddressOfNameOrdinals);
  auto functions = At<DWORD>(exports->AddressOfFunctions);
  Ordinals actual;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    // Names and indexes run in parallel, and an index counts from zero into the function table.
    // With Base 1, index 0 becomes ordinal 1.
    actual[At<char>(names[i])] = indexes[i] + exports->Base;
  }
  EXPECT_EQ(actual, ExpectedExports());

  for (const auto& [name, ordinal] : actual) {
    FARPROC byName = GetProcAddress(Module(), name.c_str());
    FARPROC byOrdinal =
        GetProcAddress(Module(), MAKEINTRESOURCEA(static_cast<WORD>(ordinal)));
    EXPECT_NE(byName, nullptr) << name;
    EXPECT_EQ(byName, byOrdinal) << name << " at ordinal " << ordinal;
    // The raw table must agree with the loader too: ordinal 7 is looked up in functions[6]. An
    // export forwarded to another module would fail here, as its entry points to a forwarder
    // string.
    EXPECT_EQ(reinterpret_cast<const void*>(byName),
              At<void>(functions[ordinal - exports->Base]))
        << name;
  }
}

TEST_F(MappedImage, OnlyTheKeyFileBlockIsSharedReadableAndWritable) {
  std::vector<std::string> shared;
  for (const IMAGE_SECTION_HEADER& section : Sections()) {
    if (section.Characteristics & IMAGE_SCN_MEM_SHARED) {
      shared.push_back(Name(section));
    }
  }
  // Comparing the whole list also catches a second shared section, not just the lack of this one.
  EXPECT_EQ(shared, std::vector<std::string>{"MySectio"});

  for (const IMAGE_SECTION_HEADER& section : Sections()) {
    if (Name(section) != "MySectio") continue;
    const DWORD wanted = IMAGE_SCN_MEM_SHARED | IMAGE_SCN_MEM_READ |
                         IMAGE_SCN_MEM_WRITE | IMAGE_SCN_CNT_INITIALIZED_DATA;
    EXPECT_EQ(section.Characteristics & wanted, wanted)
        << std::hex << "characteristics 0x" << section.Characteristics;
    EXPECT_EQ(
        section.Characteristics & (IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_CNT_CODE),
        0u)
        << std::hex << "characteristics 0x" << section.Characteristics;
    EXPECT_EQ(section.Misc.VirtualSize, 0x1c1cu);
  }
}

TEST_F(MappedImage, KeyFileBlockIsStoredAndMappedFresh) {
  const std::vector<unsigned char> fresh = FreshBlock();
  for (const IMAGE_SECTION_HEADER& section : Sections()) {
    if (Name(section) != "MySectio") continue;
    // The raw size is rounded up to the file alignment, so it may exceed the block. Both size
    // checks are fatal because the reads below would otherwise run past the data.
    ASSERT_GE(section.SizeOfRawData, fresh.size());
    const std::string file = ReadFile(sandbox_.LibraryPath());
    ASSERT_GE(file.size(), section.PointerToRawData + fresh.size());
    const auto stored = reinterpret_cast<const unsigned char*>(
        file.data() + section.PointerToRawData);
    EXPECT_EQ(std::vector<unsigned char>(stored, stored + fresh.size()), fresh)
        << "stored in the file";
    // No other process has this copy loaded: the mapping is the stored one.
    const auto mapped = At<unsigned char>(section.VirtualAddress);
    EXPECT_EQ(std::vector<unsigned char>(mapped, mapped + fresh.size()), fresh)
        << "mapped by the loader";
    return;
  }
  FAIL() << "no section MySectio";
}

}  // namespace
}  // namespace vorn::test
#endif
