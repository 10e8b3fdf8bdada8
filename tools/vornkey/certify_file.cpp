// SPDX-License-Identifier: Apache-2.0
// `certify`: the points read from the file and its export names: a module
// of this machine that pulls in nothing from outside its folder, and the
// six exports under their exact names.
#include <filesystem>

#include "binary_kind.h"
#include "certify_points.h"
#include "core/contract.h"
#include "file_shape.h"
#include "module_symbols.h"
#include "probes/process_probe.h"

namespace vornkey {

namespace {

namespace platform = vorn::platform;

using vorn::kDriverExports;
// The request each operation serves, in the order of kDriverExports.
const char* const kServes[] = {"",
                               "ManagerGetKeyID",
                               "ManagerCheckKey",
                               "ManagerReadKey",
                               "ManagerWriteKey",
                               "the error text of every failed request"};
// Entry i of kServes describes entry i of kDriverExports, so both arrays must have the same
// length. A new export without a text here stops the build instead of shifting the index.
static_assert(std::size(kServes) == std::size(kDriverExports));

// Joins the two strings as they are, so `folder` must end in its separator. The error_code
// overload keeps a missing or unreachable path from throwing; it simply counts as not there.
bool FileIn(const std::string& folder, const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(folder + name, error);
}

// Returns the first folder that holds the file, in the order of the list, so for the loader's
// search folders the order decides which copy is named. An empty string means that none has it.
std::string FoundIn(const std::vector<std::string>& folders,
                    const std::string& name) {
  for (const std::string& folder : folders) {
    if (FileIn(folder, name)) return folder;
  }
  return {};
}

// Takes the word from this tool's own format, not the driver's, so that a message about a file of
// the wrong format still names what was wanted.
const char* ModuleWord() {
  return OwnKind().format == BinaryKind::kPe ? "DLL" : "shared object";
}

// Sorts each import into one of three groups: beside the driver, the system's, or neither. Only
// the last is a failure, and each such name gets its own finding, so a maker sees them all in one
// run.
void CheckImports(const Candidate& driver, const ModuleSymbols& symbols,
                  Point& point) {
  const std::vector<std::string> system = platform::SystemLibraryFolders();
  std::string beside;
  for (const std::string& name : symbols.imports) {
    // The driver's own folder is asked first, so a module shipped there is listed as beside it
    // even when the system has one of the same name.
    if (FileIn(driver.folder, name)) {
      beside += " " + name;
      continue;
    }
    // Either test is enough: a name known as the system's needs no file on disk, and another name
    // passes if a system folder holds it.
    if (platform::IsSystemModuleName(name) || !FoundIn(system, name).empty())
      continue;
    // The wider search only words the finding. A module found there still fails, since another
    // machine may hold a different copy or none.
    const std::string found = FoundIn(platform::LibrarySearchFolders(), name);
    point.Find(Verdict::kFail,
               "imports " + name +
                   ", which is neither the system's nor beside it: " +
                   (found.empty() ? "the loader finds it nowhere, so the "
                                    "driver does not load"
                                  : "the loader's search takes it from " +
                                        found + ", whatever copy lies there") +
                   "; ship it in the driver's folder");
  }
  // Counts every import, those beside the driver and the system's included, not just the faulty
  // ones.
  point.Figure("imports", static_cast<double>(symbols.imports.size()));
  // The verdict still being kPass here means that no import failed above, provided the caller gave
  // the point nothing worse beforehand.
  if (point.verdict == Verdict::kPass) {
    point.Find(Verdict::kPass,
               "imports only the system's modules" +
                   (beside.empty() ? std::string()
                                   : " and, from its own folder," + beside));
  }
}

// An export the library would not find by its exact name.
const char* NearName(const std::string& name) {
  // Strips the usual decorations before comparing: one leading underscore and everything from the
  // first '@'. So "_ReadHardKey@16" becomes "ReadHardKey" and then "readhardkey".
  std::string bare = name;
  if (!bare.empty() && bare[0] == '_') bare.erase(0, 1);
  const std::size_t at = bare.find('@');
  if (at != std::string::npos) bare.erase(at);
  platform::LowerCase(bare);
  for (const char* wanted : kDriverExports) {
    std::string lower = wanted;
    platform::LowerCase(lower);
    // An exactly matching name is no near miss, so it yields null like an unrelated one. The
    // result points into kDriverExports and needs no freeing.
    if (bare == lower && name != wanted) return wanted;
  }
  return nullptr;
}

}  // namespace

// Goes from the coarsest question to the finest and returns at the first failure, because each
// later test relies on the earlier ones. Imports are looked at only for a library of this machine
// that is within the size limit.
Point CheckImage(const Candidate& driver) {
  Point point{"image"};
  // Comes before the file is read, so a path that names something other than a file is reported
  // for what it is.
  if (auto shape = NotAFile(driver.path)) {
    point.Find(Verdict::kFail, "is " + *shape + ", not a " + ModuleWord() +
                                   ": give the driver's file");
    return point;
  }
  const ModuleSymbols symbols = ReadModuleSymbols(driver.path);
  const BinaryKind& kind = symbols.kind;
  const BinaryKind own = OwnKind();
  if (kind.format == BinaryKind::kUnreadable) {
    point.Find(Verdict::kFail, "cannot read " + driver.path +
                                   ": no regular file there (a folder, FIFO "
                                   "or device is refused without waiting)");
    return point;
  }
  // The format is compared before the machine, so that a file of another format is told to be
  // built as the right kind, not merely for another width.
  if (kind.format != own.format) {
    point.Find(Verdict::kFail, std::string("is not a ") + ModuleWord() +
                                   " at all: build it as one");
    return point;
  }
  if (!SameMachine(kind, own)) {
    point.Find(Verdict::kFail,
               "is a " + Describe(kind) + " " + ModuleWord() + ", and a " +
                   Describe(own) +
                   " library loads only drivers of its own machine: build "
                   "it for " +
                   Describe(own) + " (and ship one build per width)");
    return point;
  }
  if (symbols.fileBytes > kModuleBytesMax) {
    // Shifting by 20 bits divides by 1048576 and rounds down: 3670016 bytes, three and a half MiB,
    // is shown as 3.
    point.Find(Verdict::kFail,
               "is " + std::to_string(symbols.fileBytes >> 20) +
                   " MiB, and certify reads no driver past " +
                   std::to_string(kModuleBytesMax >> 20) +
                   " MiB: the loader maps it on every request, so keep it "
                   "small (stripped, large data in a file beside it)");
    return point;
  }
  // Being a program is held against the file only when its tables were read. If they were not,
  // isLibrary proves nothing, and the check goes on to the parts listed in notChecked.
  if (symbols.read && !symbols.isLibrary) {
    point.Find(Verdict::kFail, std::string("is a program, not a ") +
                                   ModuleWord() + ": link it with -shared");
    return point;
  }
  // Must leave the verdict at kPass for CheckImports, which reads it to tell whether the imports
  // were all in order.
  point.Find(Verdict::kPass, "a " + Describe(kind) + " " + ModuleWord() +
                                 ", of this vornkey's machine");
  CheckImports(driver, symbols, point);
  // Parts that could not be read lower a pass to a warning, while a failure from the imports
  // stands, as a point keeps its worst verdict.
  if (!symbols.notChecked.empty()) {
    std::string unread;
    for (const std::string& part : symbols.notChecked)
      unread += (unread.empty() ? "" : "; ") + part;
    point.Find(Verdict::kWarn,
               "not checked: " + unread +
                   ": certify reads a table only as far as the file, " +
                   std::to_string(kTableEntriesMax) +
                   " entries and names of up to " +
                   std::to_string(kNameBytesMax) + " bytes, " +
                   std::to_string(kAllNameBytesMax >> 20) +
                   " MiB of them in all; a linker's output stays within "
                   "them");
  }
  return point;
}

// Presence is asked of the loaded module, as a request would, while misspelt names can only come
// from the file's own table, which is read for them at the end.
Point CheckExports(const Candidate& driver,
                   const platform::LoadedModule& module) {
  Point point{"exports"};
  std::string has;
  std::string serves;
  int operations = 0;
  for (std::size_t i = 0; i < std::size(kDriverExports); ++i) {
    // The function type is a placeholder: the pointer is only tested for null and never called
    // through it.
    if (!module.Find<void (*)()>(kDriverExports[i])) continue;
    has +=
        has.empty() ? kDriverExports[i] : std::string(" ") + kDriverExports[i];
    // The first export counts among those present but serves no request, so it adds neither to
    // `serves` nor to `operations`.
    if (i == 0) continue;
    serves += (serves.empty() ? "" : ", ") + std::string(kServes[i]);
    // Adds 1 for each export but the last, which gives error text and is no operation. With six
    // exports, indexes 1 to 4 count and index 5 adds 0.
    operations += i < std::size(kDriverExports) - 1;
  }
  if (!module.Find<void (*)()>(vorn::kChallengeExport)) {
    point.Find(Verdict::kFail,
               "has no HardDllSupport: the library refuses it before any "
               "request; export it under exactly that name");
  }
  // Only a warning, and independent of the challenge test above: a driver that lacks both gets
  // both findings.
  if (operations == 0) {
    point.Find(Verdict::kWarn,
               "serves no request: export the operations the key offers");
  }
  for (const std::string& name : ReadModuleSymbols(driver.path).exports) {
    if (const char* wanted = NearName(name)) {
      point.Find(Verdict::kWarn, "exports " + name +
                                     ", which the library never calls: "
                                     "names are case-sensitive and "
                                     "undecorated; name it " +
                                     wanted);
    }
  }
  // Added whatever came before. It cannot lift a warning or failure, and Detail leaves it out for
  // a failed point.
  point.Find(Verdict::kPass,
             "exports " + (has.empty() ? std::string("none of the six") : has) +
                 (serves.empty() ? "" : "; serves " + serves));
  point.Figure("operations", operations);
  return point;
}

}  // namespace vornkey
