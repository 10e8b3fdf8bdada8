// SPDX-License-Identifier: Apache-2.0
// vornkey token: binds a PKCS#11 token to key_pkcs11 and fills its data
// objects, with the driver's own token code.
#include <cstdio>
#include <filesystem>
#include <map>

#include "commands.h"
#include "core/contract.h"
#include "driver_failure.h"
#include "key_pkcs11.h"
#include "platform/platform.h"
#include "platform/private_file.h"
#include "text.h"
#include "token_files.h"
#include "token_session.h"

namespace vornkey {

namespace {

using namespace key_pkcs11;

const Command& TokenCommand() { return *FindCommand("token"); }

struct TokenArgs {
  std::map<std::string, std::string> options;  // "--module" -> value
  Args rest;
};

std::optional<TokenArgs> Split(const Args& args) {
  TokenArgs split;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--module" || word == "--token" || word == "--pin-file" ||
        word == "--folder") {
      if (++i == args.size()) return std::nullopt;
      split.options[word] = args[i];
    } else {
      split.rest.push_back(word);
    }
  }
  return split;
}

std::string Option(const TokenArgs& args, const std::string& name) {
  auto found = args.options.find(name);
  return found == args.options.end() ? std::string() : found->second;
}

std::string WithSeparator(std::string folder) {
  const char separator = vorn::platform::PlatformNaming().separator;
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) {
    folder += separator;
  }
  return folder;
}

// The driver folder beside the library, unless --folder names another.
std::string DriverFolder(const Session& session, const TokenArgs& args) {
  std::string folder = Option(args, "--folder");
  if (!folder.empty())
    return WithSeparator(vorn::platform::LocationName(folder).Bytes());
  const std::string& library = session.LibraryPath();
  const std::size_t cut = vorn::platform::LastLocationSeparator(library);
  const std::string beside =
      cut == std::string::npos ? std::string() : library.substr(0, cut + 1);
  return beside + vorn::kDriverFolderName +
         vorn::platform::PlatformNaming().separator;
}

std::string ModuleOf(const TokenArgs& args) {
  const std::string module = Option(args, "--module");
  return module.empty() ? std::string(KEY_PKCS11_DEFAULT_MODULE) : module;
}

std::string Flags(const CK_TOKEN_INFO& info) {
  static constexpr std::pair<CK_FLAGS, const char*> kNames[] = {
      {CKF_LOGIN_REQUIRED, "login-required"},
      {CKF_USER_PIN_INITIALIZED, "user-pin"},
      {CKF_TOKEN_INITIALIZED, "initialized"},
      {CKF_WRITE_PROTECTED, "write-protected"},
      {CKF_RNG, "rng"},
      {CKF_PROTECTED_AUTHENTICATION_PATH, "pin-pad"},
      {CKF_USER_PIN_LOCKED, "pin-locked"},
  };
  std::string text;
  for (const auto& [flag, name] : kNames) {
    if (info.flags & flag)
      text += (text.empty() ? "" : ", ") + std::string(name);
  }
  return text.empty() ? "none" : text;
}

int List(const TokenArgs& args) {
  ModuleUse module(ModuleOf(args));
  Line("module: " + ModuleOf(args) + " (" + module.Description() + ")");
  const std::vector<CK_SLOT_ID> slots = PresentSlots(module.Calls());
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info{};
    if (module.Calls().C_GetTokenInfo(slot, &info) != CKR_OK) continue;
    Line("slot " + std::to_string(slot) + ": token '" +
         Padded(info.label, sizeof info.label) + "', serial " +
         Padded(info.serialNumber, sizeof info.serialNumber) + ", model '" +
         Padded(info.model, sizeof info.model) + "', maker '" +
         Padded(info.manufacturerID, sizeof info.manufacturerID) +
         "', flags: " + Flags(info));
  }
  Line("tokens: " + std::to_string(slots.size()));
  return kExitOk;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

void Store(const vorn::platform::Location& path, std::string_view bytes) {
  const auto stored = vorn::platform::ReplacePrivateFile(path, bytes);
  if (!stored) {
    Fail(KEY_PKCS11_CONFIG, "cannot write " +
                                vorn::platform::LocationText(path) + ": " +
                                stored.Why().reason);
  }
}

int Bind(const Session& session, const TokenArgs& args) {
  const std::string wanted = Option(args, "--token");
  if (wanted.empty() || !args.rest.empty()) {
    return UsageError(TokenCommand(), "bind needs --token LABEL|SERIAL");
  }
  TokenConfig config;
  config.pinFile = Option(args, "--pin-file");
  ModuleUse module(ModuleOf(args));
  const TokenFound token = FindToken(module, wanted);
  TokenSession tokenSession(module, token, true);
  if (!config.pinFile.empty()) tokenSession.Login(ReadPin(config));
  P256Point point{};
  const bool found = tokenSession.PublicPoint(config.keyLabel, point);
  if (!found && config.pinFile.empty()) {
    Fail(KEY_PKCS11_PIN, "token " + token.serial + " has no key pair '" +
                             config.keyLabel +
                             "': making one needs a login (--pin-file F)");
  }
  if (!found) point = tokenSession.GenerateKeyPair(config.keyLabel);
  std::string text = "# written by vornkey token bind\n";
  if (!Option(args, "--module").empty()) {
    text += "module = " + Option(args, "--module") + "\n";
  }
  text += "token = " + token.serial + "\n";
  text += "public_key = " + Hex(PublicKeyInfo(point)) + "\n";
  if (!config.pinFile.empty()) {
    // The driver would read a relative one beside the configuration.
    text +=
        "pin_file = " +
        std::filesystem::absolute(config.pinFile).lexically_normal().string() +
        "\n";
  }
  const std::string path = DriverFolder(session, args) + KEY_PKCS11_CONFIG_NAME;
  Store(vorn::platform::Location::FromSystem(path), text);
  Line("bind: token '" + token.label + "', serial " + token.serial +
       (found ? ", its key pair '" : ", a new key pair '") + config.keyLabel +
       "'");
  Line("bind: wrote " + path);
  return kExitOk;
}

std::optional<int> FileId(const std::string& text) {
  auto id = ParseInRange(text, 0, KEY_PKCS11_FILE_COUNT - 1);
  if (!id) return std::nullopt;
  return static_cast<int>(*id);
}

int Put(const Session& session, const TokenArgs& args) {
  const auto fileId =
      args.rest.size() == 2 ? FileId(args.rest[0]) : std::nullopt;
  if (!fileId) return UsageError(TokenCommand(), "put needs FILEID (0-6) FILE");
  const std::string& source = args.rest[1];
  auto read = vorn::platform::ReadPrivateFile(
      vorn::platform::LocationName(source), KEY_PKCS11_FILE_SIZE + 1);
  if (!read) {
    Fail(KEY_PKCS11_CONFIG,
         "cannot read " + source + ": " +
             (read.Why().reason.empty() ? "it is missing" : read.Why().reason));
  }
  if (read->bytes.size() > KEY_PKCS11_FILE_SIZE) {
    Fail(KEY_PKCS11_DAMAGED, source + " is longer than a file's 1024 bytes");
  }
  const TokenConfig config =
      LoadConfigAt(DriverFolder(session, args) + KEY_PKCS11_CONFIG_NAME);
  if (config.pinFile.empty()) {
    Fail(KEY_PKCS11_PIN, "a put needs a login: bind with --pin-file F");
  }
  ModuleUse module(config.module);
  const TokenFound token = FindToken(module, config.token);
  TokenSession tokenSession(module, token, true);
  tokenSession.Login(ReadPin(config));
  ReplaceFileObject(tokenSession, token, *fileId,
                    {read->bytes.begin(), read->bytes.end()});
  Line("put: " + std::to_string(read->bytes.size()) + " bytes as file " +
       std::to_string(*fileId) + " of token " + token.serial);
  return kExitOk;
}

// The bytes go only where the user asked: a file, or "-" for stdout.
int Get(const Session& session, const TokenArgs& args) {
  const auto fileId =
      args.rest.size() == 2 ? FileId(args.rest[0]) : std::nullopt;
  if (!fileId)
    return UsageError(TokenCommand(), "get needs FILEID (0-6) OUT|-");
  const TokenConfig config =
      LoadConfigAt(DriverFolder(session, args) + KEY_PKCS11_CONFIG_NAME);
  ModuleUse module(config.module);
  const TokenFound token = FindToken(module, config.token);
  TokenSession tokenSession(module, token, false);
  const std::vector<unsigned char> bytes =
      ReadFileObject(tokenSession, token, *fileId);
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()),
                              bytes.size());
  if (args.rest[1] == "-") {
    std::fwrite(view.data(), 1, view.size(), stdout);
    return kExitOk;
  }
  Store(vorn::platform::LocationName(args.rest[1]), view);
  Line("get: " + std::to_string(bytes.size()) + " bytes of file " +
       std::to_string(*fileId) + " into " + args.rest[1]);
  return kExitOk;
}

}  // namespace

int RunToken(Session& session, const Args& args) {
  const auto split = Split(args);
  if (args.empty() || !split) {
    return UsageError(TokenCommand(), "needs list, bind, put or get");
  }
  try {
    if (args[0] == "list" && split->rest.empty()) return List(*split);
    if (args[0] == "bind") return Bind(session, *split);
    if (args[0] == "put") return Put(session, *split);
    if (args[0] == "get") return Get(session, *split);
  } catch (const DriverFailure& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "token %s failed: %s\n", args[0].c_str(),
                 failure.text.c_str());
    return kExitFailed;
  }
  return UsageError(TokenCommand(), "needs list, bind, put or get");
}

}  // namespace vornkey
