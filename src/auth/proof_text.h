#pragma once

#include <string>

namespace vorn {

// The proof both sides compute: "%d" of number, then the module's path,
// then the suffix, lower-cased, through the proof-string transform.
std::string ProofStringFor(int number, const std::string& path);

}  // namespace vorn
