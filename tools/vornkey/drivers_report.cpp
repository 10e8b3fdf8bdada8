// SPDX-License-Identifier: Apache-2.0
// `drivers`: every driver as a request would meet it, and why it would be
// passed over.
#include <algorithm>
#include <optional>

#include "admission/challenge_step.h"
#include "admission/driver_folder.h"
#include "admission/remembered_driver.h"
#include "answer_form.h"
#include "binary_kind.h"
#include "commands.h"
#include "core/contract.h"
#include "core/driver_list.h"
#include "file_shape.h"
#include "folder_depth.h"
#include "machine_hint.h"
#include "module_symbols.h"
#include "platform/platform.h"
#include "probes/process_probe.h"

namespace vornkey {

namespace {

namespace platform = vorn::platform;

// When no directory can be told from the location the result is empty, and ReportFolderDepth then
// measures plain "vorndll" and a separator.
std::string Folder(const std::string& location) {
  return vorn::LocationDirectoryOf(location).value_or("");
}

// As the library reads it, with the library's own rule.
std::string RememberedName(const std::string& folder) {
  auto bytes = vorn::ReadRememberedDriver(folder);
  if (!bytes || bytes->empty()) {
    Line("remembered: none");
    return {};
  }
  std::string name = vorn::RememberedDriverName(*bytes);
  const std::string_view named = vorn::NameBytes(*bytes);
  if (name.empty() && !named.empty()) {
    Line("remembered: none (not a plain file name: " + std::string(named) +
         ")");
    return {};
  }
  Line(name.empty() ? "remembered: none" : "remembered: " + name);
  return name;
}

// Neither proof is shown: the expected one is what a forged driver needs.
void ExplainWrongAnswer(const std::string& listedName, bool inProofForm) {
  // The form of the answer separates the two likely causes: a driver that builds a proof from
  // other settings or another path, and one that builds no proof at all.
  if (inProofForm) {
    Line("  hint: " + listedName +
         " answers in the right form, but not for this library: it was most "
         "likely built with other handshake settings (or answers for another "
         "path than its own); rebuild it with this library's "
         "vorn_handshake_settings.h and answer with VornAnswerChallenge");
  } else {
    Line("  hint: " + listedName +
         " does not answer with a proof string: let HardDllSupport return "
         "VornAnswerChallenge(challenge, answer, answerSize)");
  }
}

// The library's own test, and its own verdict.
bool ReportChallenge(const platform::LoadedModule& module,
                     const std::string& listedName) {
  char answer[vorn::kAnswerBufferSize] = {};
  vorn::ExpectedProofMemo memo;
  const vorn::ChallengeOutcome outcome =
      vorn::ChallengeDriver(module, listedName, answer, memo);
  if (!outcome.challenged) {
    Line("  challenge: refused: no HardDllSupport export");
    return false;
  }
  switch (outcome.verdict) {
    case vorn::AnswerVerdict::kRight:
      Line("  challenge: passed");
      return true;
    case vorn::AnswerVerdict::kNoAnswer:
      Line("  challenge: refused: no answer (answer size " +
           std::to_string(outcome.answerSize) + ")");
      return false;
    case vorn::AnswerVerdict::kWrong:
      break;
  }
  Line("  challenge: refused: wrong answer");
  ExplainWrongAnswer(listedName, InProofForm(answer));
  return false;
}

void ReportExports(const platform::LoadedModule& module) {
  std::string has;
  std::string lacks;
  for (const char* name : vorn::kDriverExports) {
    std::string& list = module.Find<void (*)()>(name) ? has : lacks;
    list += list.empty() ? name : std::string(" ") + name;
  }
  Line("  exports: " + (has.empty() ? std::string("(none)") : has));
  Line("  missing: " + (lacks.empty() ? std::string("(none)") : lacks));
}

// A file in the driver folder that is no module costs every request a load.
const char* NotAModuleAdvice() {
  return ": remove it from the driver folder, or replace it with the driver "
         "it should be";
}

// The loader looks for a driver's DLLs only where no other user can plant
// one; a DLL in none of those folders keeps the driver from loading.
void ReportMissingImports(const std::string& path,
                          const std::string& listedName) {
  const std::vector<std::string> folders = platform::DependencyFolders(path);
  if (folders.empty()) return;
  for (const std::string& dll : ReadModuleSymbols(path).imports) {
    if (dll.empty() || platform::IsSystemModuleName(dll)) continue;
    const bool found =
        std::any_of(folders.begin(), folders.end(), [&](const auto& folder) {
          return platform::IsRegularFile(folder +
                                         platform::LocationName(dll).Bytes());
        });
    if (found) continue;
    std::string places;
    for (const std::string& folder : folders) {
      places += (places.empty() ? "" : ", ") + platform::LocationText(folder);
    }
    Line("  hint: " + listedName + " needs " + dll +
         ", which is in none of the folders the loader looks in (" + places +
         "; never the current directory or PATH): put it beside the driver");
  }
}

void ReportLoadHint(const std::string& path, const std::string& listedName,
                    const BinaryKind& library) {
  if (auto shape = NotAFile(path)) {
    Line("  hint: " + listedName + " is " + *shape + ", not a driver file" +
         NotAModuleAdvice());
    return;
  }
  BinaryKind driver = ReadBinaryKind(path);
  if (driver.format == BinaryKind::kUnreadable) {
    Line("  hint: there is no readable file " + listedName +
         " in the driver folder");
  } else if (driver.format != library.format) {
    Line("  hint: " + listedName + " is not a " +
         (library.format == BinaryKind::kPe ? "Windows DLL (no PE header)"
                                            : "shared object (no ELF header)") +
         NotAModuleAdvice());
  } else if (auto hint = DriverMachineHint(listedName, driver, library)) {
    Line("  hint: " + *hint);
  } else {
    ReportMissingImports(path, listedName);
  }
}

// A proof of a path past the bound cannot fit the answer, whoever makes it.
void ReportDriverDepth(const platform::LoadedModule& module,
                       const std::string& listedName) {
  // If the module's path cannot be had, the folder counts as zero bytes and only the listed name
  // is measured.
  auto path = platform::ModuleFilePath(module.Handle());
  const std::string depth =
      DepthHint("the driver path is",
                vorn::DirectoryOf(path.value_or("")).value_or("").size() +
                    listedName.size());
  if (!depth.empty()) Line("  hint: " + depth);
}

// Whether the driver would serve a request.
bool ReportDriver(const std::string& folder, const std::string& listedName,
                  const BinaryKind& library) {
  // Loading comes first, since the challenge and the export list need a live module. A driver that
  // fails to load is explained from its file instead. The result is the challenge's alone.
  Line("driver: " + listedName);
  const std::string path = vorn::DriverFilePathIn(folder, listedName);
  platform::LoadedModule module(path);
  if (!module.IsLoaded()) {
    Line("  loads: no: " + module.LoadError());
    ReportLoadHint(path, listedName, library);
    return false;
  }
  Line("  loads: yes");
  bool passed = ReportChallenge(module, listedName);
  // Depth is of interest only as a possible cause of a refusal, so a driver that passed is not
  // measured.
  if (!passed) ReportDriverDepth(module, listedName);
  ReportExports(module);
  return passed;
}

// The library's width as its file says, or ours: a host loads only its own.
BinaryKind LibraryKind(const std::string& path) {
  // ReportLoadHint compares formats and words just PE and ELF, so a library file that is missing
  // or of some other kind is replaced by this program's own kind.
  BinaryKind kind = ReadBinaryKind(path);
  return kind.format == BinaryKind::kPe || kind.format == BinaryKind::kElf
             ? kind
             : OwnKind();
}

// A folder too deep for any driver, whether or not the search sees them
// (the ANSI search sees nothing past 259 characters).
void ReportFolderDepth(const std::string& folder,
                       const std::vector<std::string>& listed) {
  if (!listed.empty()) return;
  const std::string driverFolder =
      folder + vorn::kDriverFolderName + platform::PlatformNaming().separator;
  const std::string depth = DepthHint(
      "the driver folder is too deep: a driver path there is at least",
      ShortestDriverPath(driverFolder));
  if (!depth.empty()) Line("hint: " + depth);
}

}  // namespace

int RunDrivers(Session& session, const Args& args) {
  if (!args.empty())
    return UsageError(*FindCommand("drivers"), "takes no arguments");
  const HostLibrary& library = session.LibraryQuietly();
  std::string libraryPath = session.LibraryPath();
  if (library.IsLoaded()) {
    libraryPath = library.LoadedPath();
    Line("library: " + platform::LocationText(libraryPath));
  } else {
    Line("library: " + platform::LocationText(libraryPath) +
         " (does not load: " + library.LoadError() + ")");
    if (auto hint = LibraryMachineHint(libraryPath)) Line("hint: " + *hint);
  }
  const std::string folder = Folder(libraryPath);
  const BinaryKind libraryKind = LibraryKind(libraryPath);
  Line("driver folder: " + platform::LocationText(folder) +
       vorn::kDriverFolderName);
  const std::vector<std::string> listed =
      vorn::ListedDrivers(folder, RememberedName(folder));
  int usable = 0;
  for (const std::string& name : listed) {
    if (ReportDriver(folder, name, libraryKind)) ++usable;
  }
  ReportFolderDepth(folder, listed);
  Line("usable: " + std::to_string(usable) + " of " +
       std::to_string(listed.size()) + " drivers");
  return usable > 0 ? kExitOk : kExitFailed;
}

}  // namespace vornkey
