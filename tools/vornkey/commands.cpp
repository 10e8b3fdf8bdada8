// SPDX-License-Identifier: Apache-2.0
#include "commands.h"

#include <climits>
#include <cstdint>
#include <cstdio>

#include "core/contract.h"
#include "host_kit/file_digest.h"
#include "text.h"

namespace vornkey {

namespace {

// vorn_value also carries a pointer, as in RunWrite, so the accepted range follows the pointer
// width of the build.
constexpr long long kValueMin = INTPTR_MIN;
constexpr long long kValueMax = INTPTR_MAX;
// Serves both as the upper limit of --words and as the size of the buffer in RunId, so printing
// never runs past the buffer.
constexpr int kIdWordsMax = 64;
// Far above the 1024 bytes of a key file, so that lengths the library should refuse still reach
// it, while a mistyped one cannot ask for a huge buffer.
constexpr long long kReadBufferMax = 1 << 20;

// Dereferences without a test, so `name` must be spelled exactly as in the table of Commands.
const Command& Named(const char* name) { return *FindCommand(name); }

// Tells a missing argument from a bad one: missing gives `fallback`, which is not checked against
// the range, and bad gives nullopt. So "check" alone uses 0, while "check abc" ends in a usage
// error.
std::optional<long long> Argument(const Args& args, std::size_t index,
                                  long long fallback, long long low,
                                  long long high) {
  if (index >= args.size()) return fallback;
  return ParseInRange(args[index], low, high);
}

// The option is accepted only in front of PARAM. For "id --words 8 5", `words` becomes 8, the
// first two arguments are cut off, and "5" is left as PARAM.
int RunId(Session& session, const Args& given) {
  // A copy, because the option and its count are erased from it below.
  Args args = given;
  long long words = 4;
  if (!args.empty() && args[0] == "--words") {
    auto count =
        args.size() > 1 ? ParseInRange(args[1], 1, kIdWordsMax) : std::nullopt;
    // Covers a missing count as well as one out of range, so the erase below can rely on two
    // arguments being there.
    if (!count) return UsageError(Named("id"), "--words needs 1-64");
    words = *count;
    args.erase(args.begin(), args.begin() + 2);
  }
  auto param = Argument(args, 0, 0, kValueMin, kValueMax);
  if (!param || args.size() > 1) return UsageError(Named("id"), "bad PARAM");
  // The library is asked for only after the arguments have passed, so a usage error is told
  // without needing it. The other commands keep the same order.
  const HostLibrary* library = session.Library();
  if (!library) return kExitNoLibrary;
  // The function type is taken from the declaration in the contract's header, so a changed
  // signature there shows up here as a compile error.
  auto getId = library->Find<decltype(&::ManagerGetKeyID)>("ManagerGetKeyID");
  if (!getId) return kExitNoLibrary;
  // Room for more than any key writes: the library cannot tell how many.
  vorn_id_word id[kIdWordsMax] = {};
  int result = getId(id, static_cast<vorn_value>(*param));
  // Anything but 0 is a failure. The text is asked of the same library that failed, in the same
  // process, since it belongs to that process.
  if (result != 0) return ReportFailure(*library, "id", result);
  std::string line = "id:";
  // `words` limits only what is printed, not what the driver writes. Words it left untouched show
  // as zero, because the buffer starts zeroed.
  for (long long i = 0; i < words; ++i) {
    line += " " + Hex32(static_cast<std::uint32_t>(id[i]));
  }
  Line(line);
  return kExitOk;
}

// VALUE goes through unchanged. A surplus argument gets the same usage error as a bad number, so
// nothing typed is silently ignored.
int RunCheck(Session& session, const Args& args) {
  auto value = Argument(args, 0, 0, kValueMin, kValueMax);
  if (!value || args.size() > 1) return UsageError(Named("check"), "bad VALUE");
  const HostLibrary* library = session.Library();
  if (!library) return kExitNoLibrary;
  auto check = library->Find<decltype(&::ManagerCheckKey)>("ManagerCheckKey");
  if (!check) return kExitNoLibrary;
  int result = check(static_cast<vorn_value>(*value));
  if (result != 0) return ReportFailure(*library, "check", result);
  Line("check: 0");
  return kExitOk;
}

int RunRead(Session& session, const Args& args) {
  const Command& command = Named("read");
  // Must precede args[0] below, which needs at least one argument.
  if (args.empty() || args.size() > 3) return UsageError(command, "needs FILE");
  auto file = ParseInRange(args[0], INT_MIN, INT_MAX);
  // The bounds lie within the range of int, which keeps the later cast from changing the number.
  // Negative and over-long lengths up to the limit are let through on purpose.
  auto length = Argument(args, 1, vorn::kKeyFileSize, INT_MIN, kReadBufferMax);
  auto param = Argument(args, 2, 0, kValueMin, kValueMax);
  if (!file) return UsageError(command, "bad FILE");
  if (!length) return UsageError(command, "bad LENGTH");
  if (!param) return UsageError(command, "bad PARAM");
  const HostLibrary* library = session.Library();
  if (!library) return kExitNoLibrary;
  auto read = library->Find<decltype(&::ManagerReadKey)>("ManagerReadKey");
  if (!read) return kExitNoLibrary;
  // A negative length is the library's to refuse; the buffer stays valid.
  std::vector<unsigned char> buffer(
      static_cast<std::size_t>(*length > 0 ? *length : 1), 0);
  // The library's order differs from the command line's: "read 2 16 7" means file 2, length 16 and
  // param 7, but the call gets the buffer, 16, 7, 2. Swapping the last two would still compile.
  int result = read(buffer.data(), static_cast<int>(*length),
                    static_cast<vorn_value>(*param), static_cast<int>(*file));
  if (result != 0) return ReportFailure(*library, "read", result);
  Line("read: file " + std::to_string(*file) + ", " + std::to_string(*length) +
       " bytes");
  for (const std::string& line :
       HexDump(buffer.data(), static_cast<std::size_t>(*length))) {
    Line(line);
  }
  return kExitOk;
}

// Shared end of both write forms. `done` is made by the caller beforehand and printed only when
// the call returns 0. The array reference takes exactly four values, so a shorter array does not
// compile.
int CallWrite(Session& session, const vorn_value (&values)[4],
              const std::string& done) {
  const HostLibrary* library = session.Library();
  if (!library) return kExitNoLibrary;
  auto write = library->Find<decltype(&::ManagerWriteKey)>("ManagerWriteKey");
  if (!write) return kExitNoLibrary;
  int result = write(values[0], values[1], values[2], values[3]);
  if (result != 0) return ReportFailure(*library, "write", result);
  Line(done);
  return kExitOk;
}

int RunRawWrite(Session& session, const Args& args) {
  // Five, because "--raw" itself is still args[0]; the values follow at indexes 1 to 4.
  if (args.size() != 5)
    return UsageError(Named("write"), "--raw needs A B C D");
  vorn_value values[4] = {};
  // Every value is parsed before anything is called, so one bad value means that nothing is
  // written to the key.
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = ParseInRange(args[i + 1], kValueMin, kValueMax);
    if (!value) return UsageError(Named("write"), "bad value " + args[i + 1]);
    values[i] = static_cast<vorn_value>(*value);
  }
  return CallWrite(
      session, values,
      "write: " + args[1] + " " + args[2] + " " + args[3] + " " + args[4]);
}

// Turns the three arguments into the four values of the call, the third being the address of the
// bytes. For "write 2 16 0A0B" these are 2, 16, the address and 2, and success prints "2 bytes at
// offset 16 of file 2".
int RunWrite(Session& session, const Args& args) {
  const Command& command = Named("write");
  // Asked before the count, as the raw form has five arguments and would fail the test for three.
  if (!args.empty() && args[0] == "--raw") return RunRawWrite(session, args);
  if (args.size() != 3)
    return UsageError(command, "needs FILE OFFSET HEXBYTES");
  auto file = ParseInRange(args[0], kValueMin, kValueMax);
  auto offset = ParseInRange(args[1], kValueMin, kValueMax);
  auto bytes = ParseHexBytes(args[2]);
  if (!file) return UsageError(command, "bad FILE");
  if (!offset) return UsageError(command, "bad OFFSET");
  if (!bytes) return UsageError(command, "HEXBYTES needs pairs of hex digits");
  // Never a null pointer, even for no bytes.
  bytes->reserve(1);
  // The third value is a bare address that owns nothing. `bytes` must therefore live, and must not
  // grow, until CallWrite has returned.
  const vorn_value values[4] = {static_cast<vorn_value>(*file),
                                static_cast<vorn_value>(*offset),
                                reinterpret_cast<vorn_value>(bytes->data()),
                                static_cast<vorn_value>(bytes->size())};
  // The library gets the count as a value of its own, so zero bytes inside the data do not cut it
  // short.
  const std::size_t count = bytes->size();
  return CallWrite(session, values,
                   "write: " + std::to_string(count) +
                       (count == 1 ? " byte" : " bytes") + " at offset " +
                       std::to_string(*offset) + " of file " +
                       std::to_string(*file));
}

// Unlike the other requests, this one is judged by the size it hands back, not by a returned
// result.
int RunSupport(Session& session, const Args& args) {
  const Command& command = Named("support");
  if (args.empty() || args.size() > 2)
    return UsageError(command, "needs NUMBER");
  auto number = ParseInRange(args[0], INT_MIN, INT_MAX);
  // At most 65536, which fits the int the library takes.
  auto size = Argument(args, 1, 4096, 0, 1 << 16);
  if (!number) return UsageError(command, "bad NUMBER");
  if (!size) return UsageError(command, "bad SIZE");
  const HostLibrary* library = session.Library();
  if (!library) return kExitNoLibrary;
  auto support = library->Find<decltype(&::ManagerSupport)>("ManagerSupport");
  if (!support) return kExitNoLibrary;
  // One byte more than the library is told of. With the default, 4097 zeroed bytes are there and
  // 4096 are offered, so an answer that fills its whole room still ends in a zero when it is
  // printed as a string.
  std::vector<char> answer(static_cast<std::size_t>(*size) + 1, '\0');
  // Goes in as the room available and comes back as the answer's size, so it must be set before
  // the call.
  int answerSize = static_cast<int>(*size);
  support(static_cast<int>(*number), answer.data(), &answerSize);
  // Zero or less is the sign of failure; the reason is then in the library's error text, printed
  // here as well.
  if (answerSize <= 0) {
    Line("support failed: answer size " + std::to_string(answerSize));
    PrintErrorText(*library);
    return kExitFailed;
  }
  Line("support: " + std::string(answer.data()));
  return kExitOk;
}

int RunReset(Session& session, const Args& args) {
  if (!args.empty()) return UsageError(Named("reset"), "takes no arguments");
  const HostLibrary* library = session.Library();
  if (!library) return kExitNoLibrary;
  auto reset = library->Find<decltype(&::ManageReset)>("ManageReset");
  if (!reset) return kExitNoLibrary;
  int result = reset();
  Line("reset: " + std::to_string(result));
  // Success is 1 here, not 0 as for the other requests, so the result must not go through the same
  // test as theirs.
  return result == 1 ? kExitOk : kExitFailed;
}

int RunError(Session& session, const Args& args) {
  if (!args.empty()) return UsageError(Named("error"), "takes no arguments");
  const HostLibrary* library = session.Library();
  if (!library) return kExitNoLibrary;
  // Looked up only to tell a library without this export apart by exit status; PrintErrorText does
  // the actual reading.
  if (!library->Find<decltype(&::GetLastErrStr)>("GetLastErrStr")) {
    return kExitNoLibrary;
  }
  PrintErrorText(*library);
  return kExitOk;
}

// The host kit's own reading and digest, so the line is the one a host's
// VornLibraryMatchesDigest takes.
int RunDigest(Session& session, const Args& args) {
  if (args.size() > 1) return UsageError(Named("digest"), "takes one PATH");
  unsigned char digest[vorn::kSha256Size];
  std::string file;
  bool read = false;
  // Without PATH the digest is taken through the handle of the loaded module, and the path serves
  // only for the printed line. With PATH no library is loaded at all, so the command also works
  // where none can be found.
  if (args.empty()) {
    const HostLibrary* library = session.Library();
    if (!library) return kExitNoLibrary;
    file = library->LoadedPath();
    read = vorn::kit::ModuleSha256(library->Handle(), digest);
  } else {
    file = args[0];
    read = vorn::kit::FileSha256(file.c_str(), digest);
  }
  // `digest` is not initialised, so it must not be read unless one of the two calls succeeded.
  if (!read) {
    Line("digest failed: " + file +
         " is not a regular file (a link is not followed) or cannot be read");
    return kExitFailed;
  }
  // The string is given its full length first, because the digits are written straight into its
  // storage.
  std::string hex(vorn::kSha256HexLength, '\0');
  vorn::WriteSha256Hex(digest, hex.data());
  Line("sha256: " + hex + "  " + file);
  return kExitOk;
}

// The shared cache lives only while some process has the library loaded;
// a holder lets it outlive single runs.
int RunHold(Session& session, const Args& args) {
  if (!args.empty()) return UsageError(Named("hold"), "takes no arguments");
  // Asking the session for the library is what loads it; the pointer itself is not needed.
  if (!session.Library()) return kExitNoLibrary;
  Line("hold: library loaded until standard input ends");
  // Output to a pipe is buffered, so without the flush a script waiting for this line would not
  // see it until the command ended.
  std::fflush(stdout);
  // What is typed is read and dropped; only the end of input, or a read error, ends the wait.
  while (std::fgetc(stdin) != EOF) {
  }
  return kExitOk;
}

}  // namespace

// The one table behind lookup, usage lines and help: each row holds the name, the synopsis, a
// one-line summary, the longer text and the function to run. A new command needs a row here, and
// the limits quoted in its text must be kept in step with the code by hand.
const std::vector<Command>& Commands() {
  // Built on the first call and kept until the program ends, so the references and pointers handed
  // out stay valid. It is const because adding a row later could move the others.
  static const std::vector<Command> commands = {
      {"id", "id [--words N] [PARAM]",
       "ManagerGetKeyID: the key's id words in hex",
       "Calls ManagerGetKeyID(buffer, PARAM) and prints the first N words of\n"
       "the buffer (default 4, at most 64) in hex. PARAM (default 0) goes to\n"
       "the driver unchanged.",
       RunId},
      {"check", "check [VALUE]", "ManagerCheckKey: checks the key",
       "Calls ManagerCheckKey(VALUE) (default 0) and prints \"check: 0\" on\n"
       "success.",
       RunCheck},
      {"read", "read FILE [LENGTH] [PARAM]",
       "ManagerReadKey: a key file as a hex dump",
       "Calls ManagerReadKey(buffer, LENGTH, PARAM, FILE) and dumps the\n"
       "bytes. LENGTH defaults to 1024, the whole file; PARAM to 0. Files\n"
       "are 0-6 and lengths 0-1024; others are passed on for the library to\n"
       "refuse. A run of equal dump lines is shown as \"*\".",
       RunRead},
      {"write", "write FILE OFFSET HEXBYTES",
       "ManagerWriteKey: bytes into a key file",
       "Calls ManagerWriteKey(FILE, OFFSET, pointer to the bytes, count), the\n"
       "meaning key_soft gives the four values. HEXBYTES are pairs of hex\n"
       "digits; ' ', ':' and '-' between pairs are ignored.\n"
       "write --raw A B C D passes the four values to the driver as given.",
       RunWrite},
      {"support", "support NUMBER [SIZE]",
       "ManagerSupport: the library's proof for NUMBER",
       "Calls ManagerSupport(NUMBER, answer, SIZE) with an answer buffer of\n"
       "SIZE bytes (default 4096) and prints the answer.",
       RunSupport},
      {"reset", "reset", "ManageReset: every cached key file needs the key",
       "Calls ManageReset and prints its result, always 1.", RunReset},
      {"error", "error", "GetLastErrStr: the library's error text",
       "Prints the library's error text, one message a line. The text\n"
       "belongs to this process: chain it after another command with \"+\".",
       RunError},
      {"drivers", "drivers", "diagnoses every driver beside the library",
       "Lists the drivers in the order a request tries them (the one named\n"
       "in tempfile.key first, then the folder's own order) and tells for\n"
       "each whether it loads (if not, the loader's reason and a hint),\n"
       "whether it passes the challenge, and which of the six exports it\n"
       "has. Exit status 0 when at least one driver would be used.",
       RunDrivers},
      {"certify",
       "certify DRIVER [--cycles N] [--operations] [--timeout S] [--json]",
       "checks one driver file against the driver contract",
       "Loads DRIVER (a driver file anywhere) as the library would and\n"
       "judges each point of the driver contract pass, fail or warn: image\n"
       "and imports, exports, the challenge (also for a copy under another\n"
       "name), GetLastErrStr within its buffer, N load/unload cycles\n"
       "(default 1000) leaving no thread, handle, slot or memory behind, and\n"
       "a cycle's time against a plain module. --operations also calls\n"
       "GetHardKeyID, CheckHardKey and ReadHardKey of files 0-6 at several\n"
       "lengths and values, and in cycles (never WriteHardKey): they may\n"
       "touch a real key. The driver runs in a child process: a call that\n"
       "ends or crashes it, or takes more than --timeout S seconds (default\n"
       "5), fails the point it was in. --json prints one JSON object. Exit\n"
       "status 0 when no point failed.",
       RunCertify},
      {"trace-status", "trace-status",
       "whether the library would trace, where to, and why not",
       "Tells what switches the library's request trace on: VORN_TRACE as\n"
       "this process sees it and vorntrace.cfg beside the library; where the\n"
       "lines go and at what size the file is renamed; whether the file can\n"
       "be written, or the system's reason. Exit status 1 when it cannot.",
       RunTraceStatus},
      {"trace", "trace FILE", "sums up a request trace",
       "Reads a trace the library wrote and prints the requests per export\n"
       "and their results, per driver how often it was loaded, refused and\n"
       "served (with the loader's reasons and the refusals), what became of\n"
       "tempfile.key, and the slowest steps.",
       RunTrace},
      {"digest", "digest [PATH]", "the SHA-256 of the library's file",
       "Prints the SHA-256 of the file at PATH or, without PATH, of the file\n"
       "the loaded library was mapped from: the value a host passes to\n"
       "VornLibraryMatchesDigest to accept only that build. A link given as\n"
       "PATH is not followed.",
       RunDigest},
      {"token", "token list|bind|put|get ...",
       "binds a PKCS#11 token to key_pkcs11, fills its files",
       "token list [--module M]: the module's tokens (label, serial, model,\n"
       "flags). token bind --token LABEL|SERIAL [--module M] [--pin-file F]\n"
       "[--folder DIR]: takes the token's key pair 'VornManage', or makes a\n"
       "non-extractable P-256 one (needs the PIN), and writes\n"
       "key_pkcs11.conf into DIR (default: vorndll beside the library).\n"
       "token put FILEID FILE [--folder DIR]: FILE (at most 1024 bytes) as\n"
       "the bound token's file FILEID. token get FILEID OUT|- [--folder\n"
       "DIR]: the file into OUT, or to standard output for '-'. M defaults\n"
       "to p11-kit's proxy on Linux (docs/tokens.md).",
       RunToken},
      {"hold", "hold", "keeps the library loaded until input ends",
       "Loads the library and keeps it loaded until standard input ends, so\n"
       "the key files other runs read stay cached for the runs that follow.",
       RunHold},
  };
  return commands;
}

// Matches the whole name, case included, with no abbreviations. An unknown name gives null, which
// a caller passing user input must test for.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : Commands()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

int UsageError(const Command& command, const std::string& problem) {
  // Sends out what earlier commands printed before the error text, so the two keep their order
  // when both streams go to the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "vornkey %s: %s\nusage: vornkey %s\n", command.name,
               problem.c_str(), command.synopsis);
  // Returned so that a command can report a problem and leave in a single statement.
  return kExitUsage;
}

}  // namespace vornkey
