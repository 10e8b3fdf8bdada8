// SPDX-License-Identifier: Apache-2.0
#include "token_sandbox.h"

#include "file_grant.h"

namespace vorn::test {

// The driver is built in a folder beside the one BuildBin names, not inside it.
fs::path BuiltKeyPkcs11() {
  return BuildBin().parent_path() / "tokens" / "vorndll" /
         DriverName("key_pkcs11");
}

std::string ConfigText(const ConfigLines& lines) {
  std::string text = "# written by the test\n";
  // An empty module or pin_file leaves its line out altogether, while token and public_key are
  // written even when empty.
  if (!lines.module.empty()) text += "module = " + lines.module + "\n";
  text += "token = " + lines.token + "\n";
  text += "public_key = " + lines.publicKeyHex + "\n";
  if (!lines.pinFile.empty()) text += "pin_file = " + lines.pinFile + "\n";
  return text;
}

// An existing driver file is replaced, so a test may call this again to change the configuration.
// The PIN file is written in any case, but the driver is told of it only if lines.pinFile names
// it.
void AddKeyPkcs11(const Sandbox& sandbox, const ConfigLines& lines,
                  const std::string& pin) {
  fs::copy_file(BuiltKeyPkcs11(),
                sandbox.DriverDir() / DriverName("key_pkcs11"),
                fs::copy_options::overwrite_existing);
  const fs::path conf = sandbox.DriverDir() / "key_pkcs11.conf";
  WriteFile(conf, ConfigText(lines));
  SetGrant(conf, Grant::kOwnerOnly);
  const fs::path pinFile = sandbox.DriverDir() / "pin";
  WriteFile(pinFile, pin + "\n");
  SetGrant(pinFile, Grant::kOwnerOnly);
}

}  // namespace vorn::test
