// SPDX-License-Identifier: Apache-2.0
// Module files made to break a reader of their tables: headers and tables
// as a linker writes them, with counts, sizes and names no linker would
// give. Each is of this build's own format and machine, so a reader gets
// past the header to the tables.
#pragma once

#include <cstddef>
#include <string>

namespace vorn::test {

// A shared object whose dynamic symbol table claims 2^62 bytes.
std::string ElfWithEndlessSymbols();
// `symbols` exported functions all named by one `nameBytes`-long text.
std::string ElfWithSymbolsOnOneName(std::size_t symbols, std::size_t nameBytes);
// A DLL with `names` export names all on one `nameBytes`-long text.
std::string PeWithExportsOnOneName(std::size_t names, std::size_t nameBytes);
// A DLL with `descriptors` imports all naming one `nameBytes`-long text.
std::string PeWithImportsOnOneName(std::size_t descriptors,
                                   std::size_t nameBytes);

}  // namespace vorn::test
