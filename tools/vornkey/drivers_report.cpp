// `drivers`: every driver as a request would meet it, and why it would be
// passed over.
#include <cstring>
#include <optional>

#include "auth/proof_text.h"
#include "binary_kind.h"
#include "commands.h"
#include "platform/platform.h"
#include "vorn_driver.h"
#include "vorn_handshake_settings.h"

namespace vornkey {

namespace {

namespace platform = vorn::platform;

constexpr std::size_t kAnswerSize = 300;
constexpr std::size_t kRememberedMax = 200;

const char* const kExports[] = {"HardDllSupport", "GetHardKeyID",
                                "CheckHardKey",   "ReadHardKey",
                                "WriteHardKey",   "GetLastErrStr"};

std::string Folder(const std::string& path) {
  std::size_t cut = platform::LastSeparator(path);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

// As the library reads it: up to the first zero byte, a plain name or none.
std::string RememberedName(const std::string& folder) {
  auto bytes =
      platform::ReadExcludingReaders(folder + "tempfile.key", kRememberedMax);
  if (!bytes || bytes->empty()) {
    Line("remembered: none");
    return {};
  }
  std::string name = bytes->substr(0, bytes->find('\0'));
  if (!IsPlainFileName(name)) {
    Line("remembered: none (not a plain file name: " + name + ")");
    return {};
  }
  Line("remembered: " + name);
  return name;
}

std::vector<std::string> ListedDrivers(const std::string& folder,
                                       const std::string& remembered) {
  std::vector<std::string> listed;
  if (!remembered.empty()) listed.push_back(remembered);
  const platform::Naming& naming = platform::PlatformNaming();
  for (std::string& hit :
       platform::ListMatches(folder + "vorndll" + naming.driverPatternTail)) {
    if (!platform::NamesEqual(hit, remembered))
      listed.push_back(std::move(hit));
  }
  return listed;
}

std::string Printable(const char* text, std::size_t capacity) {
  std::string shown;
  for (std::size_t i = 0; i < capacity && text[i] != '\0'; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    shown += byte >= 0x20 && byte < 0x7f ? text[i] : '?';
  }
  return shown;
}

// The library's own test: a positive size, then the expected proof and its
// terminator byte for byte.
bool ReportChallenge(const platform::LoadedModule& module,
                     const std::string& listedName) {
  auto support = module.Find<VornHardDllSupport>("HardDllSupport");
  if (!support) {
    Line("  challenge: refused: no HardDllSupport export");
    return false;
  }
  char answer[kAnswerSize] = {};
  int answerSize = static_cast<int>(kAnswerSize);
  support(VORN_CHALLENGE_NUMBER, answer, &answerSize);
  if (answerSize <= 0) {
    Line("  challenge: refused: no answer (answer size " +
         std::to_string(answerSize) + ")");
    return false;
  }
  auto path = platform::ModuleFilePath(module.Handle());
  const std::string expected = vorn::ProofStringFor(
      VORN_CHALLENGE_NUMBER, Folder(path.value_or("")) + listedName);
  if (expected.size() + 1 <= kAnswerSize &&
      std::memcmp(answer, expected.c_str(), expected.size() + 1) == 0) {
    Line("  challenge: passed");
    return true;
  }
  Line("  challenge: refused: wrong answer");
  Line("  expected: " + expected);
  Line("  answered: " + Printable(answer, kAnswerSize));
  return false;
}

void ReportExports(const platform::LoadedModule& module) {
  std::string has;
  std::string lacks;
  for (const char* name : kExports) {
    std::string& list = module.Find<void (*)()>(name) ? has : lacks;
    list += list.empty() ? name : std::string(" ") + name;
  }
  Line("  exports: " + (has.empty() ? std::string("(none)") : has));
  Line("  missing: " + (lacks.empty() ? std::string("(none)") : lacks));
}

void ReportLoadHint(const std::string& path, const std::string& listedName,
                    const BinaryKind& library) {
  BinaryKind driver = ReadBinaryKind(path);
  if (driver.format == BinaryKind::kUnreadable) {
    Line("  hint: there is no readable file " + listedName +
         " in the driver folder");
  } else if (driver.format != library.format) {
    Line("  hint: " + listedName + " is not a " +
         (library.format == BinaryKind::kPe ? "Windows DLL (no PE header)"
                                            : "shared object (no ELF header)"));
  } else if (!SameMachine(driver, library)) {
    Line("  hint: " + listedName + " is a " + Describe(driver) +
         " driver and the library is " + Describe(library) +
         ": a library loads only drivers built for its own machine");
  }
}

// Whether the driver would serve a request.
bool ReportDriver(const std::string& folder, const std::string& listedName,
                  const BinaryKind& library) {
  Line("driver: " + listedName);
  const std::string path =
      folder + platform::PlatformNaming().driverFolderStep + listedName;
  platform::LoadedModule module(path);
  if (!module.IsLoaded()) {
    Line("  loads: no: " + module.LoadError());
    ReportLoadHint(path, listedName, library);
    return false;
  }
  Line("  loads: yes");
  bool passed = ReportChallenge(module, listedName);
  ReportExports(module);
  return passed;
}

// The library's width as its file says, or ours: a host loads only its own.
BinaryKind LibraryKind(const std::string& path) {
  BinaryKind kind = ReadBinaryKind(path);
  return kind.format == BinaryKind::kPe || kind.format == BinaryKind::kElf
             ? kind
             : OwnKind();
}

}  // namespace

int RunDrivers(Session& session, const Args& args) {
  if (!args.empty())
    return UsageError(*FindCommand("drivers"), "takes no arguments");
  const HostLibrary& library = session.LibraryQuietly();
  std::string libraryPath = session.LibraryPath();
  if (library.IsLoaded()) {
    libraryPath = library.LoadedPath();
    Line("library: " + libraryPath);
  } else {
    Line("library: " + libraryPath + " (does not load: " + library.LoadError() +
         ")");
  }
  const std::string folder = Folder(libraryPath);
  const BinaryKind libraryKind = LibraryKind(libraryPath);
  Line("driver folder: " + folder + "vorndll");
  const std::vector<std::string> listed =
      ListedDrivers(folder, RememberedName(folder));
  int usable = 0;
  for (const std::string& name : listed) {
    if (ReportDriver(folder, name, libraryKind)) ++usable;
  }
  Line("usable: " + std::to_string(usable) + " of " +
       std::to_string(listed.size()) + " drivers");
  return usable > 0 ? kExitOk : kExitFailed;
}

}  // namespace vornkey
