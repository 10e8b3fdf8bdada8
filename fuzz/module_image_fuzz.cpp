// SPDX-License-Identifier: Apache-2.0
// vornkey reads driver files anyone may make. Any bytes given to the module
// reader are read within its bounds: no more names than a table may give,
// none longer than a name may be, no more name bytes than all may take; and
// the header says the same whether the file is whole or its tail unread.
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "module_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const vornkey::ModuleImage image = vornkey::ReadModuleImage(bytes, size);
  std::size_t nameBytes = 0;
  for (const auto* names :
       {&image.imports, &image.importedFunctions, &image.exports}) {
    VORN_FUZZ_CHECK(names->size() <= vornkey::kTableEntriesMax,
                    "%zu names in one table", names->size());
    for (const std::string& name : *names) {
      VORN_FUZZ_CHECK(name.size() <= vornkey::kNameBytesMax,
                      "a name of %zu bytes", name.size());
      VORN_FUZZ_CHECK(name.find('\0') == std::string::npos,
                      "a name with a zero byte");
      nameBytes += name.size();
    }
  }
  VORN_FUZZ_CHECK(nameBytes <= vornkey::kAllNameBytesMax, "%zu name bytes",
                  nameBytes);

  const vornkey::ModuleImage cut = vornkey::ReadModuleImage(bytes, size + 1);
  VORN_FUZZ_CHECK(cut.kind.format == image.kind.format &&
                      cut.kind.machine == image.kind.machine &&
                      cut.kind.bits == image.kind.bits,
                  "the header read otherwise");
  VORN_FUZZ_CHECK(cut.imports == image.imports &&
                      cut.importedFunctions == image.importedFunctions &&
                      cut.exports == image.exports,
                  "the tables read otherwise");
  return 0;
}
