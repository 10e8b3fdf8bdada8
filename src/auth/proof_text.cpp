#include "auth/proof_text.h"

#include "auth/des_key_schedule.h"
#include "platform/platform.h"
#include "vorn_handshake_settings.h"

namespace vorn {

std::string ProofStringFor(int number, const std::string& path) {
  std::string text = std::to_string(number) + path + VORN_PROOF_SUFFIX;
  platform::LowerCase(text);
  DesKeySchedule schedule;
  return schedule.MakeProofString(VORN_PROOF_KEY_TEXT, text);
}

}  // namespace vorn
