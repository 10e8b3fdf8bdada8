// SPDX-License-Identifier: Apache-2.0
#include "core/proof_string.h"

namespace vorn {

std::string MakeProofString(DesKeySchedule& schedule, std::string_view keyText,
                            std::string_view text) {
  std::string proof(ProofLength(text.size()), '\0');
  WriteProofString(schedule, keyText, text, proof.data());
  return proof;
}

}  // namespace vorn
