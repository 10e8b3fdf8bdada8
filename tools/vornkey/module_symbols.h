// What a module file says of itself: whether it is a library, which
// modules it imports and which names it exports, read from the file (PE
// import and export directories, ELF dynamic section and symbols).
#pragma once

#include <string>
#include <vector>

namespace vornkey {

struct ModuleSymbols {
  bool read = false;       // the tables could be read
  bool isLibrary = false;  // a DLL, a shared object (not a program)
  std::vector<std::string> imports;
  std::vector<std::string> exports;
  unsigned long long debugBytes = 0;  // debug sections a stripped file lacks
};

ModuleSymbols ReadModuleSymbols(const std::string& path);

}  // namespace vornkey
