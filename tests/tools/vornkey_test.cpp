// SPDX-License-Identifier: Apache-2.0
// vornkey run as a real child process against the real library, key_soft
// and the steerable test drivers; its lines and exit status compared.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <map>

#include "case_name.h"
#include "admission/module_proof.h"
#include "platform/platform.h"
#include "test_support.h"
#include "tool_runner.h"
#include "tools_helpers.h"
#include "vorn_handshake_settings.h"

namespace vorn::test {
namespace {

using Strings = std::vector<std::string>;

std::string Shown(const ToolRun& run) {
  return "exit " + std::to_string(run.exitCode) + ", output:\n" + run.output;
}

// One hex dump line: offset, the hex column padded, the text column.
std::string Dump(const std::string& offset, const std::string& hex,
                 const std::string& text) {
  // Column 58 is where a full line ends: 8 offset digits, 2 spaces, then sixteen bytes as two
  // groups of 23 characters with 2 spaces between them. A line with "41 6f" is 15 characters long
  // and gets 43 spaces, which keeps the text column aligned.
  std::string line = offset + "  " + hex;
  line.resize(58, ' ');
  return line + "  |" + text + "|";
}

// The separator stays at the end, so callers can append a file name directly: "/a/b/lib.so" gives
// "/a/b/".
std::string FolderOf(const std::string& path) {
  return path.substr(0, platform::LastSeparator(path) + 1);
}

// How tempfile.key names a driver: in other letter case where the file
// system ignores it, so the folder's own entry must be left out by name.
std::string Remembered(const std::string& stem) {
#ifdef _WIN32
  // Changes just the ASCII letters a to z, so "key_c" becomes "KEY_C". The suffix is added
  // afterwards in its usual case.
  std::string upper = stem;
  for (char& c : upper)
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return upper + DriverSuffix();
#else
  return DriverName(stem);
#endif
}

class VornkeyTest : public testing::Test {
 protected:
  // Names the sandbox's library first and then adds the command, so a test can start from its
  // command words. Tests of how the library is found call RunTool themselves, without this option.
  ToolRun Vornkey(const Strings& args) {
    Strings all = {"--dll", sandbox_.LibraryPath().string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(BuiltVornkey(), all);
  }

  // The library's folder as its loader reports it, separator included.
  std::string LibraryFolder() {
    // The loader may spell the path differently from the sandbox, and the tool's lines are
    // compared character by character, so the loader is asked.
    Library library(sandbox_.LibraryPath());
    return FolderOf(ModuleFileName(library.Handle()));
  }

  // The path the library and vornkey load a listed driver from.
  std::string DriverPath(const std::string& listedName) {
    // The folder already ends in a separator, so the platform's step into the driver folder can
    // follow at once.
    return LibraryFolder() + platform::PlatformNaming().driverFolderStep +
           listedName;
  }

  Sandbox sandbox_;
};

struct HelpCase {
  std::string name;
  std::string command;
  // The usage text that follows "vornkey " on the first help line. The same text opens the
  // command's entry in the overall help.
  std::string synopsis;
};

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test.
// TestWithParam would bring in a second copy of that base.
class VornkeyHelp : public VornkeyTest,
                    public testing::WithParamInterface<HelpCase> {};

TEST_P(VornkeyHelp, EachCommandExplainsItself) {
  ToolRun asked = Vornkey({GetParam().command, "--help"});
  EXPECT_EQ(asked.exitCode, 0) << Shown(asked);
  // Asks for the usage line and at least one line of explanation, and makes reading lines[0] below
  // valid.
  ASSERT_GE(asked.lines.size(), 2u) << Shown(asked);
  EXPECT_EQ(asked.lines[0], "usage: vornkey " + GetParam().synopsis);
  // "help COMMAND" and "COMMAND --help" have to print the same lines.
  ToolRun viaHelp = Vornkey({"help", GetParam().command});
  EXPECT_EQ(viaHelp.exitCode, 0) << Shown(viaHelp);
  EXPECT_EQ(viaHelp.lines, asked.lines);
  ToolRun overall = Vornkey({"--help"});
  EXPECT_EQ(overall.exitCode, 0) << Shown(overall);
  bool listed = std::any_of(
      overall.lines.begin(), overall.lines.end(), [&](const std::string& l) {
        // The entry must begin with two spaces and the full synopsis. The space after it keeps
        // "error" from matching a longer word that starts the same way.
        return l.rfind("  " + GetParam().synopsis + " ", 0) == 0;
      });
  EXPECT_TRUE(listed) << Shown(overall);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, VornkeyHelp,
    testing::Values(HelpCase{"Id", "id", "id [--words N] [PARAM]"},
                    HelpCase{"Check", "check", "check [VALUE]"},
                    HelpCase{"Read", "read", "read FILE [LENGTH] [PARAM]"},
                    HelpCase{"Write", "write", "write FILE OFFSET HEXBYTES"},
                    HelpCase{"Support", "support", "support NUMBER [SIZE]"},
                    HelpCase{"Reset", "reset", "reset"},
                    HelpCase{"Error", "error", "error"},
                    HelpCase{"Drivers", "drivers", "drivers"},
                    HelpCase{"Certify", "certify",
                             "certify DRIVER [--cycles N] [--operations] "
                             "[--timeout S] [--json]"}),
    CaseName());

struct UsageCase {
  std::string name;
  Strings args;
  Strings lines;
};

class VornkeyUsage : public VornkeyTest,
                     public testing::WithParamInterface<UsageCase> {};

TEST_P(VornkeyUsage, IsRefusedBeforeAnyRequest) {
  // A working driver is put in place so that a request would leave a line in the log. Without one,
  // the empty log checked below would prove nothing.
  sandbox_.AddDriver(DriverName("key_a"));
  ToolRun run = Vornkey(GetParam().args);
  EXPECT_EQ(run.exitCode, 2) << Shown(run);
  EXPECT_EQ(run.lines, GetParam().lines) << Shown(run);
  // In the row "check + frobnicate" the first link is valid. The empty log shows that the whole
  // chain is checked before its first command runs.
  EXPECT_EQ(sandbox_.Log(), Strings{}) << "a driver was called";
}

// Ends the output when the mistake is in choosing a command or a general option. A mistake in a
// command's own arguments ends with that command's usage line instead.
const char* const kSeeHelp = "(vornkey --help tells more)";

// The rows sit close to the limits where there is one: 65 words against a maximum of 64, three hex
// digits where pairs are needed, and two numbers where a raw write takes four.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, VornkeyUsage,
    testing::Values(
        UsageCase{"NoCommand", {}, {"vornkey: a command is missing", kSeeHelp}},
        UsageCase{"UnknownCommand",
                  {"frobnicate"},
                  {"vornkey: unknown command frobnicate", kSeeHelp}},
        UsageCase{"UnknownLaterInAChain",
                  {"check", "+", "frobnicate"},
                  {"vornkey: unknown command frobnicate", kSeeHelp}},
        UsageCase{"EmptyLinkOfAChain",
                  {"check", "+"},
                  {"vornkey: a command is missing", kSeeHelp}},
        UsageCase{"UnknownOption",
                  {"--fast", "check"},
                  {"vornkey: unknown option --fast", kSeeHelp}},
        UsageCase{"ReadWithoutFile",
                  {"read"},
                  {"vornkey read: needs FILE",
                   "usage: vornkey read FILE [LENGTH] [PARAM]"}},
        UsageCase{"LengthNotANumber",
                  {"read", "1", "ten"},
                  {"vornkey read: bad LENGTH",
                   "usage: vornkey read FILE [LENGTH] [PARAM]"}},
        UsageCase{"OddHexDigits",
                  {"write", "1", "0", "abc"},
                  {"vornkey write: HEXBYTES needs pairs of hex digits",
                   "usage: vornkey write FILE OFFSET HEXBYTES"}},
        UsageCase{"RawWriteShort",
                  {"write", "--raw", "1", "2"},
                  {"vornkey write: --raw needs A B C D",
                   "usage: vornkey write FILE OFFSET HEXBYTES"}},
        UsageCase{"TooManyIdWords",
                  {"id", "--words", "65"},
                  {"vornkey id: --words needs 1-64",
                   "usage: vornkey id [--words N] [PARAM]"}}),
    CaseName());

TEST_F(VornkeyTest, MissingLibraryGivesTheLoadersReason) {
  const std::string absent = (sandbox_.Dir() / "absent.dll").string();
  ToolRun run = RunTool(BuiltVornkey(), {"--dll", absent, "check"});
  // The test loads the same missing path itself and takes the loader's message from there, so no
  // system wording is fixed in the test.
  platform::LoadedModule same(absent);
  // With an empty reason the comparison below could pass although the user is told nothing.
  ASSERT_FALSE(same.LoadError().empty());
  // Status 3 means that no usable library was found. It differs from 1 for a failed request and 2
  // for a wrong command line.
  EXPECT_EQ(run.exitCode, 3) << Shown(run);
  EXPECT_EQ(run.lines, Strings{"vornkey: cannot load library " + absent + ": " +
                               same.LoadError()});
}

// A host of one width given the library of the other: the loader's reason,
// then what to use instead, for a request and for the driver report alike.
TEST_F(VornkeyTest, LibraryOfTheOtherMachineIsExplained) {
  fs::create_directories(sandbox_.Dir() / "other");
  // The copy keeps the library's usual file name because the hint begins with that name.
  const fs::path other = sandbox_.Dir() / "other" / LibraryFileName();
  WriteOtherMachineModule(other);
  platform::LoadedModule same(other.string());
  // The rest of the test rests on this refusal; if the module loaded here, there would be no
  // loader message to compare.
  ASSERT_FALSE(same.IsLoaded());
  const std::string hint =
      LibraryFileName() + " is a " + OtherMachineName() +
      " library and vornkey is " + OwnMachineName() +
      ": a program loads only libraries built for its own machine; use the " +
      OtherMachineName() + " vornkey with it, and give a " + OwnMachineName() +
      " host the " + OwnMachineName() + " library";

  ToolRun check = RunTool(BuiltVornkey(), {"--dll", other.string(), "check"});
  EXPECT_EQ(check.exitCode, 3) << Shown(check);
  EXPECT_EQ(check.lines, (Strings{"vornkey: cannot load library " +
                                      other.string() + ": " + same.LoadError(),
                                  "vornkey: hint: " + hint}));

  // Its driver is right for it, but not for this vornkey.
  const std::string driver = DriverName("key_wide");
  fs::create_directories(other.parent_path() / "vorndll");
  WriteOtherMachineModule(other.parent_path() / "vorndll" / driver);
  const std::string folder = FolderOf(other.string());
  // Built from the same pieces as the path vornkey uses, since a loader message can quote the path
  // it was given.
  platform::LoadedModule sameDriver(
      folder + platform::PlatformNaming().driverFolderStep + driver);
  ToolRun drivers =
      RunTool(BuiltVornkey(), {"--dll", other.string(), "drivers"});
  // The driver report doesn't stop at a library that fails to load. It goes on to the folder
  // beside it, and its status is 1 because no driver is usable, where the check above ended with
  // 3.
  EXPECT_EQ(drivers.exitCode, 1) << Shown(drivers);
  // The reason and the hint for the library come first. The driver then gets its own hint, which
  // points to the other vornkey rather than to another driver, because library and driver match
  // each other.
  EXPECT_EQ(drivers.lines,
            (Strings{"library: " + other.string() +
                         " (does not load: " + same.LoadError() + ")",
                     "hint: " + hint, "driver folder: " + folder + "vorndll",
                     "remembered: none", "driver: " + driver,
                     "  loads: no: " + sameDriver.LoadError(),
                     "  hint: " + driver +
                         " is built for the library's "
                         "machine (" +
                         OtherMachineName() + "), which vornkey (" +
                         OwnMachineName() + ") cannot load; run the " +
                         OtherMachineName() + " vornkey to check it",
                     "usable: 0 of 1 drivers"}))
      << Shown(drivers);
}

TEST_F(VornkeyTest, NoLibraryToFindAsksForDll) {
  // The tool is copied into a folder that holds nothing else and is started without --dll, so
  // looking beside itself finds no library.
  const fs::path alone = sandbox_.Dir() / "alone";
  fs::create_directories(alone);
  const fs::path tool = alone / BuiltVornkey().filename();
  fs::copy_file(BuiltVornkey(), tool);
  ToolRun run = RunTool(tool, {"check"});
  EXPECT_EQ(run.exitCode, 3) << Shown(run);
  ASSERT_FALSE(run.lines.empty()) << Shown(run);
  // rfind with position 0 tests the start of the line. What stands between this opening and the
  // advice checked next is left open.
  EXPECT_EQ(
      run.lines[0].rfind(
          "vornkey: no library at " + (alone / LibraryFileName()).string(), 0),
      0u)
      << Shown(run);
  EXPECT_NE(run.lines[0].find("; pass --dll PATH to name it"),
            std::string::npos)
      << Shown(run);
}

TEST_F(VornkeyTest, LibraryWithoutTheExportIsNamed) {
  // A check-only driver is a valid module that loads but lacks the library's exports. The tool
  // therefore gets past loading and stops at the lookup of ManagerCheckKey.
  const std::string notLibrary = BuiltTestDriver("key_test_checkonly").string();
  ToolRun run = RunTool(BuiltVornkey(), {"--dll", notLibrary, "check"});
  EXPECT_EQ(run.exitCode, 3) << Shown(run);
  EXPECT_EQ(run.lines, Strings{"vornkey: " + notLibrary +
                               " has no export ManagerCheckKey"});
}

TEST_F(VornkeyTest, FindsTheLibraryBesideItself) {
  AddKeySoft(sandbox_);
  // The copy sits in the same folder as the sandbox's library, and the run below gives no --dll,
  // so the id can be read just if the tool finds that library itself.
  fs::copy_file(BuiltVornkey(), sandbox_.Dir() / BuiltVornkey().filename());
  ToolRun run = RunTool(sandbox_.Dir() / BuiltVornkey().filename(), {"id"});
  EXPECT_EQ(run.exitCode, 0) << Shown(run);
  EXPECT_EQ(run.lines, Strings{"id: 564f524e 4b455931 00000000 00000000"});
}

struct KeyCase {
  std::string name;
  Strings args;
  Strings lines;
};

class VornkeyOnKeySoft : public VornkeyTest,
                         public testing::WithParamInterface<KeyCase> {};

// The sandbox is new for each row, so a row that writes cannot change what another row reads.
TEST_P(VornkeyOnKeySoft, PrintsWhatTheKeyHolds) {
  AddKeySoft(sandbox_);
  ToolRun run = Vornkey(GetParam().args);
  EXPECT_EQ(run.exitCode, 0) << Shown(run);
  EXPECT_EQ(run.lines, GetParam().lines) << Shown(run);
}

// The hex column for the sixteen bytes "VornSoftKey file", with a second space after the eighth
// byte as the dump prints it.
const std::string kFileText =
    "56 6f 72 6e 53 6f 66 74  4b 65 79 20 66 69 6c 65";

// Reading 20 bytes gives a line of 16, a line of 4 and the closing offset 00000014, which is 20 in
// hex. In the whole file, lines equal to the one before shrink to "*", and 00000400 stands for
// 1024. In the chain, the second read still shows 41 after 42 was written, because the cached file
// answers; the read after the reset shows 42.
INSTANTIATE_TEST_SUITE_P(
    Commands, VornkeyOnKeySoft,
    testing::Values(
        KeyCase{"Id", {"id"}, {"id: 564f524e 4b455931 00000000 00000000"}},
        KeyCase{
            "IdTwoWords", {"id", "--words", "2"}, {"id: 564f524e 4b455931"}},
        KeyCase{"Check", {"check"}, {"check: 0"}},
        KeyCase{"ReadPart",
                {"read", "3", "20"},
                {"read: file 3, 20 bytes",
                 Dump("00000000", kFileText, "VornSoftKey file"),
                 Dump("00000010", "20 33 00 00", " 3.."), "00000014"}},
        KeyCase{"ReadWholeFile",
                {"read", "0"},
                {"read: file 0, 1024 bytes",
                 Dump("00000000", kFileText, "VornSoftKey file"),
                 Dump("00000010",
                      "20 30 00 00 00 00 00 00  00 00 00 00 00 00 00 00",
                      " 0.............."),
                 Dump("00000020",
                      "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00",
                      "................"),
                 "*", "00000400"}},
        KeyCase{"ReadNothing",
                {"read", "5", "0"},
                {"read: file 5, 0 bytes", "00000000"}},
        KeyCase{"Write",
                {"write", "6", "1", "41:42"},
                {"write: 2 bytes at offset 1 of file 6"}},
        KeyCase{"Reset", {"reset"}, {"reset: 1"}},
        KeyCase{"ErrorOfAFreshProcess", {"error"}, {"error text: (empty)"}},
        // One process: the cache answers until the reset.
        KeyCase{"ChainSharesTheCache",
                {"write", "1",     "0",     "41", "+",    "read", "1",    "2",
                 "+",     "write", "1",     "0",  "42",   "+",    "read", "1",
                 "2",     "+",     "reset", "+",  "read", "1",    "2"},
                {"write: 1 byte at offset 0 of file 1", "read: file 1, 2 bytes",
                 Dump("00000000", "41 6f", "Ao"), "00000002",
                 "write: 1 byte at offset 0 of file 1", "read: file 1, 2 bytes",
                 Dump("00000000", "41 6f", "Ao"), "00000002", "reset: 1",
                 "read: file 1, 2 bytes", Dump("00000000", "42 6f", "Bo"),
                 "00000002"}}),
    CaseName());

TEST_F(VornkeyTest, WriteIsSeenByTheNextProcess) {
  AddKeySoft(sandbox_);
  // Write and read run as separate processes, so no cache can pass the bytes on; they have to come
  // from the key's stored state. Writing at offset 1 keeps the first byte, and "Vorn" turns into
  // "VABn".
  ToolRun write = Vornkey({"write", "6", "1", "41 42"});
  ASSERT_EQ(write.exitCode, 0) << Shown(write);
  ToolRun read = Vornkey({"read", "6", "4"});
  EXPECT_EQ(read.exitCode, 0) << Shown(read);
  EXPECT_EQ(read.lines,
            (Strings{"read: file 6, 4 bytes",
                     Dump("00000000", "56 41 42 6e", "VABn"), "00000004"}));
}

TEST_F(VornkeyTest, SupportPrintsTheLibrarysOwnAnswer) {
  Library library(sandbox_.LibraryPath());
  for (int number : {1234, -7, 0}) {
    char answer[4096] = {};
    // The size goes in as the buffer's capacity and comes back as the answer's length, so it has
    // to be set again for each number.
    int size = sizeof answer;
    library.support(number, answer, &size);
    // A size of 0 would mean that the library gave no answer, and the comparison below would have
    // no text to check.
    ASSERT_GT(size, 0);
    ToolRun run = Vornkey({"support", std::to_string(number)});
    EXPECT_EQ(run.exitCode, 0) << Shown(run);
    EXPECT_EQ(run.lines, Strings{std::string("support: ") + answer})
        << "number " << number;
  }
}

struct FailureCase {
  std::string name;
  // When false, the whole driver folder is removed and the behaviour is not used.
  bool withDriver;
  DriverBehaviour behaviour;
  Strings args;
  Strings lines;
};

class VornkeyFailure : public VornkeyTest,
                       public testing::WithParamInterface<FailureCase> {};

TEST_P(VornkeyFailure, PrintsTheCodeItsNameAndTheWholeText) {
  if (GetParam().withDriver) {
    sandbox_.AddDriver(DriverName("key_a"), GetParam().behaviour);
  } else {
    sandbox_.RemoveDriverFolder();
  }
  ToolRun run = Vornkey(GetParam().args);
  // Each row is a well-formed command whose request fails, so the status is 1 and not the 2 of a
  // usage mistake.
  EXPECT_EQ(run.exitCode, 1) << Shown(run);
  EXPECT_EQ(run.lines, GetParam().lines) << Shown(run);
}

// Codes 256, 257 and 258 are printed with their names, even when a driver returns one itself, as
// in DriverGives257. Codes such as -5 and 3 are called the driver's own. The support request has
// no result code, so its failure shows the answer size. In FailureEndsTheChain no "reset:" line
// follows, because the first failing command ends the run.
INSTANTIATE_TEST_SUITE_P(
    Results, VornkeyFailure,
    testing::Values(
        FailureCase{
            "NoDriver",
            false,
            {},
            {"check"},
            {"check failed: result 256 VORN_RESULT_NO_DRIVER (no driver)",
             "error text: not find dlls."}},
        FailureCase{
            "RefusedDriver",
            true,
            Answering("wrong"),
            {"check"},
            {"check failed: result 256 VORN_RESULT_NO_DRIVER (no driver)",
             "error text: " + DriverName("key_a") + " format error"}},
        FailureCase{"DriverGives257",
                    true,
                    Failing(257, "pbuf?"),
                    {"id"},
                    {"id failed: result 257 VORN_RESULT_NULL_BUFFER (null "
                     "buffer)",
                     "error text: pbuf?"}},
        FailureCase{"FileIdOutOfRange",
                    true,
                    {},
                    {"read", "7"},
                    {"read failed: result 258 VORN_RESULT_BAD_PARAM (bad "
                     "argument)",
                     "error text: param of 4 int fileId out of range"}},
        FailureCase{"NegativeLength",
                    true,
                    {},
                    {"read", "0", "-1"},
                    {"read failed: result 258 VORN_RESULT_BAD_PARAM (bad "
                     "argument)",
                     "error text: param of 2 int fileLength out of range"}},
        FailureCase{"DriversOwnCode",
                    true,
                    Failing(-5, "no key plugged in"),
                    {"write", "--raw", "1", "2", "3", "4"},
                    {"write failed: result -5 (the driver's own code)",
                     "error text: no key plugged in"}},
        FailureCase{"SupportOverflow",
                    true,
                    {},
                    {"support", "1", "10"},
                    {"support failed: answer size 0",
                     "error text: output buffer overflow"}},
        FailureCase{"FailureEndsTheChain",
                    true,
                    Failing(3, "t"),
                    {"check", "+", "reset"},
                    {"check failed: result 3 (the driver's own code)",
                     "error text: t"}}),
    CaseName());

TEST_F(VornkeyTest, ErrorShowsTheTextASuccessfulRequestLeft) {
  sandbox_.AddDriver(DriverName("key_a"));
  sandbox_.AddDriver(DriverName("key_b"), Answering("wrong"));
  // The remembered driver is tried first. key_b is refused and leaves its message, then key_a
  // serves the request, so the check succeeds while a text remains. Without this line key_a could
  // answer first and leave no text to show.
  WriteFile(sandbox_.RememberedPath(), DriverName("key_b"));
  ToolRun run = Vornkey({"check", "+", "error"});
  EXPECT_EQ(run.exitCode, 0) << Shown(run);
  EXPECT_EQ(run.lines,
            (Strings{"check: 0",
                     "error text: " + DriverName("key_b") + " format error"}));
}

TEST_F(VornkeyTest, FailurePrintsEveryMessageOfTheText) {
  // key_b passes no challenge and leaves a format error; key_a passes and then fails with 9. The
  // result is the code from key_a, and both messages are printed on lines of their own in the
  // order they arose.
  sandbox_.AddDriver(DriverName("key_a"), Failing(9, "a is out of paper"));
  sandbox_.AddDriver(DriverName("key_b"), Answering("wrong"));
  WriteFile(sandbox_.RememberedPath(), DriverName("key_b"));
  ToolRun run = Vornkey({"check"});
  EXPECT_EQ(run.exitCode, 1) << Shown(run);
  EXPECT_EQ(run.lines,
            (Strings{"check failed: result 9 (the driver's own code)",
                     "error text: " + DriverName("key_b") + " format error",
                     "error text: a is out of paper"}));
}

struct PassCase {
  std::string name;
  Strings args;
  Strings lines;
  // The line the driver is expected to log for the call, with the arguments as they reached it.
  std::string logged;
};

class VornkeyPassesValues : public VornkeyTest,
                            public testing::WithParamInterface<PassCase> {};

TEST_P(VornkeyPassesValues, ToTheDriverUnchanged) {
  DriverBehaviour behaviour;
  // Four different words, so an exchange of two of them would show. They are hex digits and come
  // out as 0000000a to 0000000d.
  behaviour.idWords = "a b c d";
  sandbox_.AddDriver(DriverName("key_a"), behaviour);
  ToolRun run = Vornkey(GetParam().args);
  EXPECT_EQ(run.exitCode, 0) << Shown(run);
  EXPECT_EQ(run.lines, GetParam().lines) << Shown(run);
  Strings log = sandbox_.Log();
  // The line may stand anywhere in the log, because the driver also records other calls, such as
  // the challenge.
  EXPECT_NE(std::find(log.begin(), log.end(), GetParam().logged), log.end())
      << "no '" << GetParam().logged << "' in the driver log";
}

// The logged arguments are in the driver's order, not the command's: "read 2 8 77" arrives as
// length 8, parameter 77, file 2. In the raw write the tool repeats "0x30" as typed, while the
// driver receives 48.
INSTANTIATE_TEST_SUITE_P(
    Values, VornkeyPassesValues,
    testing::Values(PassCase{"IdParam",
                             {"id", "9"},
                             {"id: 0000000a 0000000b 0000000c 0000000d"},
                             DriverName("key_a") + " GetHardKeyID 9"},
                    PassCase{"CheckValue",
                             {"check", "42"},
                             {"check: 0"},
                             DriverName("key_a") + " CheckHardKey 42"},
                    PassCase{"ReadParam",
                             {"read", "2", "8", "77"},
                             {"read: file 2, 8 bytes",
                              Dump("00000000", "6b 65 79 2d 66 69 6c 65",
                                   "key-file"),
                              "00000008"},
                             DriverName("key_a") + " ReadHardKey 8 77 2"},
                    PassCase{"RawWrite",
                             {"write", "--raw", "1", "-2", "0x30", "4"},
                             {"write: 1 -2 0x30 4"},
                             DriverName("key_a") + " WriteHardKey 1 -2 48 4"}),
    CaseName());

// Reduces a driver log to the names of the challenged drivers, in the order of the challenges. The
// name is what stands before the first space of a line, so the drivers used here need names
// without spaces.
Strings ChallengeOrder(const Strings& log) {
  Strings order;
  for (const std::string& line : log) {
    if (line.find(" HardDllSupport ") != std::string::npos) {
      order.push_back(line.substr(0, line.find(' ')));
    }
  }
  return order;
}

TEST_F(VornkeyTest, DriversComeInTheOrderTheLibraryTriesThem) {
  // Each driver accepts the challenge and then fails its request, which makes the library go on to
  // the next one. One request thereby leaves the complete order in the log.
  for (const char* stem : {"key_a", "key_b", "key_c", "key_d", "key_e"}) {
    sandbox_.AddDriver(DriverName(stem), Failing(1, ""));
  }
  WriteFile(sandbox_.RememberedPath(), Remembered("key_c"));
  {
    // The inner scope ends the Library object before its log is read and before the tool runs.
    Library library(sandbox_.LibraryPath());
    ASSERT_EQ(library.checkKey(0), 1);
  }
  const Strings tried = ChallengeOrder(sandbox_.Log());
  // If the library had stopped early, the tool could be compared with just part of the order.
  ASSERT_EQ(tried.size(), 5u);
  // On Windows the remembered name was written in capitals, so a plain string comparison could
  // fail here.
  EXPECT_TRUE(platform::NamesEqual(tried[0], DriverName("key_c"))) << tried[0];
  // Both runs write to the same log, and the next comparison must see the tool's challenges alone.
  sandbox_.ClearLog();
  ToolRun run = Vornkey({"drivers"});
  // The status is 0 although the drivers fail their requests: for this report a driver is usable
  // once it has passed the challenge.
  EXPECT_EQ(run.exitCode, 0) << Shown(run);
  EXPECT_EQ(ChallengeOrder(sandbox_.Log()), tried);
  Strings listed;
  for (const std::string& line : run.lines) {
    // The prefix "driver: " is 8 characters long, so the rest of the line is the name.
    if (line.rfind("driver: ", 0) == 0) listed.push_back(line.substr(8));
  }
  // The loader names a module as it was asked for it.
  EXPECT_EQ(listed, tried) << Shown(run);
}

#ifdef _WIN32
const char* const kNotAModule =
    " is not a Windows DLL (no PE header): remove it from the driver folder, "
    "or replace it with the driver it should be";
#else
const char* const kNotAModule =
    " is not a shared object (no ELF header): remove it from the driver "
    "folder, or replace it with the driver it should be";
#endif

// The opposite case to a library built for the other machine: here the library fits the tool, so
// the advice is to exchange the driver.
std::string OtherMachineHint(const std::string& name) {
  return name + " is a " + OtherMachineName() + " driver and the library is " +
         OwnMachineName() +
         ": a library loads only drivers built for its own machine; install "
         "the " +
         OwnMachineName() + " build of " + name;
}

// The names keep this order in the report, and the "missing" lines follow the same order.
const char* const kAllExports =
    "  exports: HardDllSupport GetHardKeyID CheckHardKey ReadHardKey "
    "WriteHardKey GetLastErrStr";

class VornkeyDrivers : public VornkeyTest {
 protected:
  // Builds the lines expected for a driver that does not load. The path is the one the tool would
  // use, and the reason comes from a load attempt in the test itself, so the texts can be equal on
  // any system.
  Strings NotLoading(const std::string& name, const std::string& hint) {
    platform::LoadedModule same(DriverPath(name));
    EXPECT_FALSE(same.IsLoaded()) << name;
    return {"driver: " + name, "  loads: no: " + same.LoadError(),
            "  hint: " + hint};
  }

  // Computes the answer that would be right for this driver, from the challenge number and the
  // driver's path as the loader reports its folder. It exists to check that this text does not
  // appear in the report.
  std::string ExpectedProof(const std::string& name) {
    platform::LoadedModule same(DriverPath(name));
    auto path = platform::ModuleFilePath(same.Handle());
    return ProofStringFor(VORN_CHALLENGE_NUMBER,
                          FolderOf(path.value_or("")) + name);
  }

  // The three lines that open a report when the library loads and no hint about the library or the
  // folder is due.
  Strings Header(const std::string& remembered) {
    Library library(sandbox_.LibraryPath());
    return {"library: " + ModuleFileName(library.Handle()),
            "driver folder: " + LibraryFolder() + "vorndll",
            "remembered: " + remembered};
  }

  // The folder's own order, the remembered name taken out.
  Strings FolderOrder(const std::string& remembered) {
    Strings names;
    // The matches are kept in the order the system lists them and are not sorted, because the
    // drivers are tried in that order.
    for (std::string& hit :
         platform::ListMatches(LibraryFolder() + "vorndll" +
                               platform::PlatformNaming().driverPatternTail)) {
      // The remembered driver is listed first and would otherwise appear twice. NamesEqual is used
      // because its spelling may differ from the folder's entry.
      if (!platform::NamesEqual(hit, remembered)) names.push_back(hit);
    }
    return names;
  }
};

TEST_F(VornkeyDrivers, ExplainsEveryReasonToPassADriverOver) {
  AddKeySoft(sandbox_, DriverName("key_soft"));
  sandbox_.AddDriver(DriverName("key_wrong"), Answering("wrong"));
  sandbox_.AddDriver(DriverName("key_other"), Answering("othersettings"));
  sandbox_.AddDriver(DriverName("key_mute"), Answering("size0"));
  sandbox_.AddDriver(DriverName("key_nosup"), {}, "key_test_nosupport");
  sandbox_.AddDriver(DriverName("key_chk"), {}, "key_test_checkonly");
  WriteFile(sandbox_.DriverDir() / DriverName("key_bad"), "not a module\n");
  AddOtherMachineDriver(sandbox_, DriverName("key_wide"));
  const std::string remembered = Remembered("key_chk");
  WriteFile(sandbox_.RememberedPath(), remembered);

  // The folder's order is not known beforehand, so the expected lines are stored under each
  // driver's name and put in order later.
  std::map<std::string, Strings> blocks;
  // Stored under the remembered spelling, since the report prints the name as it was asked for.
  // Four exports are missing, yet the driver counts as usable because it passed the challenge.
  blocks[remembered] = {"driver: " + remembered, "  loads: yes",
                        "  challenge: passed",
                        "  exports: HardDllSupport CheckHardKey",
                        "  missing: GetHardKeyID ReadHardKey WriteHardKey "
                        "GetLastErrStr"};
  blocks[DriverName("key_soft")] = {"driver: " + DriverName("key_soft"),
                                    "  loads: yes", "  challenge: passed",
                                    kAllExports, "  missing: (none)"};
  blocks[DriverName("key_wrong")] = {
      "driver: " + DriverName("key_wrong"),
      "  loads: yes",
      "  challenge: refused: wrong answer",
      "  hint: " + DriverName("key_wrong") +
          " does not answer with a proof string: let HardDllSupport return "
          "VornAnswerChallenge(challenge, answer, answerSize)",
      kAllExports,
      "  missing: (none)"};
  blocks[DriverName("key_other")] = {
      "driver: " + DriverName("key_other"),
      "  loads: yes",
      "  challenge: refused: wrong answer",
      "  hint: " + DriverName("key_other") +
          " answers in the right form, but not for this library: it was most "
          "likely built with other handshake settings (or answers for another "
          "path than its own); rebuild it with this library's "
          "vorn_handshake_settings.h and answer with VornAnswerChallenge",
      kAllExports,
      "  missing: (none)"};
  // A driver that gives no answer gets no hint, unlike the two with a wrong answer.
  blocks[DriverName("key_mute")] = {
      "driver: " + DriverName("key_mute"), "  loads: yes",
      "  challenge: refused: no answer (answer size 0)", kAllExports,
      "  missing: (none)"};
  blocks[DriverName("key_nosup")] = {
      "driver: " + DriverName("key_nosup"), "  loads: yes",
      "  challenge: refused: no HardDllSupport export",
      "  exports: GetHardKeyID CheckHardKey ReadHardKey WriteHardKey "
      "GetLastErrStr",
      "  missing: HardDllSupport"};
  blocks[DriverName("key_bad")] =
      NotLoading(DriverName("key_bad"), DriverName("key_bad") + kNotAModule);
  blocks[DriverName("key_wide")] = NotLoading(
      DriverName("key_wide"), OtherMachineHint(DriverName("key_wide")));

  Strings expected = Header(remembered);
  Strings order = {remembered};
  for (const std::string& name : FolderOrder(remembered)) order.push_back(name);
  // Shows that each of the eight planted files was found and that the remembered one is not
  // counted twice. The lookup in the loop then proves that the names match.
  ASSERT_EQ(order.size(), blocks.size());
  for (const std::string& name : order) {
    ASSERT_EQ(blocks.count(name), 1u) << name;
    expected.insert(expected.end(), blocks[name].begin(), blocks[name].end());
  }
  // key_soft and key_chk pass the challenge. Four drivers are refused and two do not load, which
  // makes 2 of 8.
  expected.push_back("usable: 2 of 8 drivers");

  ToolRun run = Vornkey({"drivers"});
  EXPECT_EQ(run.exitCode, 0) << Shown(run);
  EXPECT_EQ(run.lines, expected) << Shown(run);
  // These two drivers gave a wrong answer, so the report has reason to speak about answers. It may
  // describe the mistake but must not print the text that would have been accepted.
  for (const char* stem : {"key_wrong", "key_other"}) {
    const std::string proof = ExpectedProof(DriverName(stem));
    for (const std::string& line : run.lines) {
      EXPECT_EQ(line.find(proof), std::string::npos)
          << "the proof for " << stem << " was shown";
    }
  }
}

// Told without opening them: a FIFO would keep the open waiting.
TEST_F(VornkeyDrivers, SaysWhatStandsInADriversPlaceThatIsNoFile) {
  AddKeySoft(sandbox_);
  fs::create_directory(sandbox_.DriverDir() / DriverName("key_dir"));
  Strings hints = {"  hint: " + DriverName("key_dir") +
                   " is a folder, not a driver file"};
#ifndef _WIN32
  const fs::path fifo = sandbox_.DriverDir() / DriverName("key_fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  hints.push_back("  hint: " + DriverName("key_fifo") +
                  " is a FIFO or device, not a driver file");
#endif
  ToolRun run = Vornkey({"drivers"});
  EXPECT_EQ(run.exitCode, 0) << Shown(run);
  for (const std::string& hint : hints) {
    EXPECT_NE(run.output.find(hint + ": remove it"), std::string::npos)
        << hint << "\n"
        << Shown(run);
  }
  EXPECT_EQ(run.output.find("no ELF header"), std::string::npos) << Shown(run);
  EXPECT_EQ(run.output.find("no PE header"), std::string::npos) << Shown(run);
}

TEST_F(VornkeyDrivers, LoaderMessageNamesTheFileItRefused) {
  AddKeySoft(sandbox_);
  WriteFile(sandbox_.DriverDir() / DriverName("key_bad"), "not a module\n");
  ToolRun run = Vornkey({"drivers"});
  auto refused = std::find_if(run.lines.begin(), run.lines.end(),
                              [](const std::string& line) {
                                return line.rfind("  loads: no: ", 0) == 0;
                              });
  // Checked before the iterator is used, since the end iterator must not be dereferenced.
  ASSERT_NE(refused, run.lines.end()) << Shown(run);
  // Windows keeps "%1" in some system messages as the place for the file name. It has to be filled
  // in before the message is shown.
  EXPECT_EQ(refused->find("%1"), std::string::npos) << *refused;
  EXPECT_NE(refused->find(DriverName("key_bad")), std::string::npos)
      << *refused;
}

// A DLL the driver imports that is in none of the folders the loader may
// search: the report names it, and on Windows where the loader looked.
TEST_F(VornkeyDrivers, NamesAMissingDependencyAndWhereItWasLookedFor) {
  // The copy needs a name starting with "key_" like the other drivers. Its import is left out of
  // the folder on purpose.
  fs::copy_file(BuiltTestDriver("key_test_vendor"),
                sandbox_.DriverDir() / DriverName("key_v"));
  const std::string dll = "vorn_vendor" + DriverSuffix();
  ToolRun run = Vornkey({"drivers"});
  // The one driver in the folder does not load, so nothing is usable.
  EXPECT_EQ(run.exitCode, 1) << Shown(run);
  auto refused = std::find_if(run.lines.begin(), run.lines.end(),
                              [](const std::string& line) {
                                return line.rfind("  loads: no: ", 0) == 0;
                              });
  ASSERT_NE(refused, run.lines.end()) << Shown(run);
#ifdef _WIN32
  // The text is left open after the driver's own folder, which must be the first one listed; the
  // folders after it depend on the system.
  const std::string hint = "  hint: " + DriverName("key_v") + " needs " + dll +
                           ", which is in none of the folders the loader "
                           "looks in (" +
                           FolderOf(DriverPath(DriverName("key_v")));
  // The hint is the line after the refusal, so that line has to exist before refused[1] is read.
  ASSERT_NE(refused + 1, run.lines.end()) << Shown(run);
  EXPECT_EQ(refused[1].rfind(hint, 0), 0u) << Shown(run);
  EXPECT_NE(refused[1].find("never the current directory or PATH"),
            std::string::npos)
      << Shown(run);
#else
  // On other systems the loader's own message names the library, and no hint is asked for.
  EXPECT_NE(refused->find(dll), std::string::npos) << *refused;
#endif
}

// A driver file cut short once faulted vornkey (SIGBUS) as it faulted
// every host; it is now named as not loading, and the key still serves.
TEST_F(VornkeyDrivers, DriverFileCutShortIsNamedNotLoaded) {
  const fs::path soft = AddKeySoft(sandbox_);
  const std::string cut = DriverName("key_cut");
  WriteFile(sandbox_.DriverDir() / cut, ReadFile(soft).substr(0, 60000));
  ToolRun drivers = Vornkey({"drivers"});
  EXPECT_EQ(drivers.exitCode, 0) << Shown(drivers);
  const auto refused =
      std::find(drivers.lines.begin(), drivers.lines.end(), "driver: " + cut);
  ASSERT_NE(refused, drivers.lines.end()) << Shown(drivers);
  ASSERT_NE(refused + 1, drivers.lines.end()) << Shown(drivers);
  EXPECT_EQ(refused[1].rfind("  loads: no: ", 0), 0u) << Shown(drivers);
  ToolRun check = Vornkey({"check"});
  EXPECT_EQ(check.exitCode, 0) << Shown(check);
}

TEST_F(VornkeyDrivers, NamesARememberedDriverThatIsGone) {
  AddKeySoft(sandbox_);
  const std::string gone = DriverName("key_gone");
  WriteFile(sandbox_.RememberedPath(), gone);
  Strings expected = Header(gone);
  // A remembered driver without a file still gets a block, and it comes first. It is counted too,
  // which is why the last line says 1 of 2.
  for (const std::string& line :
       NotLoading(gone, "there is no readable file " + gone +
                            " in the driver folder")) {
    expected.push_back(line);
  }
  // Here all elements must have one type for the loop to deduce it, so the plain literals are
  // wrapped as std::string.
  for (const std::string& line :
       {"driver: " + DriverName("key_soft"), std::string("  loads: yes"),
        std::string("  challenge: passed"), std::string(kAllExports),
        std::string("  missing: (none)"),
        std::string("usable: 1 of 2 drivers")}) {
    expected.push_back(line);
  }
  ToolRun run = Vornkey({"drivers"});
  EXPECT_EQ(run.exitCode, 0) << Shown(run);
  EXPECT_EQ(run.lines, expected) << Shown(run);
}

TEST_F(VornkeyDrivers, IgnoresARememberedNameThatIsNoPlainFileName) {
  sandbox_.AddDriver(DriverName("key_a"), {}, "key_test_checkonly");
  // A name with a parent step and a separator would lead out of the driver folder, although a
  // driver with the same last part exists inside it.
  const std::string sneaky = std::string("..") +
                             platform::PlatformNaming().separator +
                             DriverName("key_a");
  WriteFile(sandbox_.RememberedPath(), sneaky);
  ToolRun run = Vornkey({"drivers"});
  EXPECT_EQ(run.exitCode, 0) << Shown(run);
  ASSERT_GE(run.lines.size(), 4u) << Shown(run);
  EXPECT_EQ(run.lines[2],
            "remembered: none (not a plain file name: " + sneaky + ")");
  // The driver block follows the header directly: the rejected name gets no block of its own, and
  // key_a is found through the folder alone.
  EXPECT_EQ(run.lines[3], "driver: " + DriverName("key_a"));
}

TEST_F(VornkeyDrivers, NothingUsableExitsWithOne) {
  WriteFile(sandbox_.DriverDir() / DriverName("key_bad"), "not a module\n");
  ToolRun one = Vornkey({"drivers"});
  EXPECT_EQ(one.exitCode, 1) << Shown(one);
  ASSERT_FALSE(one.lines.empty());
  EXPECT_EQ(one.lines.back(), "usable: 0 of 1 drivers") << Shown(one);

  // With the folder gone the report still prints its header and a count of 0 of 0, and ends with
  // the same status as a folder without usable drivers.
  sandbox_.RemoveDriverFolder();
  ToolRun none = Vornkey({"drivers"});
  EXPECT_EQ(none.exitCode, 1) << Shown(none);
  Strings expected = Header("none");
  expected.push_back("usable: 0 of 0 drivers");
  EXPECT_EQ(none.lines, expected) << Shown(none);
}

// A library installed too deep: the tool says so in words a user can act
// on, from the folder alone when the search cannot see its drivers.
struct DepthCase {
  std::string name;
  std::size_t folderLength;
};

void PrintTo(const DepthCase& row, std::ostream* out) { *out << row.name; }

// Doesn't build on VornkeyTest, because the sandbox has to be created inside a folder whose depth
// comes from the parameter.
class VornkeyDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(VornkeyDepth, SaysTheFolderIsTooDeep) {
  // Declared before the sandbox that lives inside it. Objects are destroyed in reverse order, so
  // the inner one goes first.
  Sandbox root;
  Sandbox sandbox(DeepFolder(root.Dir(), GetParam().folderLength));
  const std::string name = DriverName("key_a");
  sandbox.AddDriver(name);
  const std::string libraryFolder = FolderOf(sandbox.LibraryPath().string());
  const std::string pattern =
      libraryFolder + "vorndll" + platform::PlatformNaming().driverPatternTail;
  std::string expected;
  // Whether the system's search can list files at this depth decides which hint is due. The test
  // makes the same search instead of assuming a limit for the platform.
  if (platform::ListMatches(pattern).empty()) {
    // No driver name is known in this case, so the length is that of the shortest path the pattern
    // could match. One is taken off for the wildcard, which may stand for nothing.
    const std::size_t shortest =
        libraryFolder.size() + std::string("vorndll").size() +
        std::string(platform::PlatformNaming().driverPatternTail).size() - 1;
    expected =
        "hint: the driver folder is too deep: a driver path there is "
        "at least " +
        std::to_string(shortest) + " bytes";
  } else {
    // The search found the driver, so the exact length is known: that of the path the loader
    // reports. This hint belongs to one driver's block and is indented; the one above concerns the
    // folder and is not.
    platform::LoadedModule driver(
        libraryFolder + platform::PlatformNaming().driverFolderStep + name);
    ASSERT_TRUE(driver.IsLoaded()) << driver.LoadError();
    auto path = platform::ModuleFilePath(driver.Handle());
    ASSERT_TRUE(path.has_value());
    expected =
        "  hint: the driver path is " + std::to_string(path->size()) + " bytes";
  }
  expected += ", the handshake allows 130: install to a shorter folder";

  ToolRun run = RunTool(BuiltVornkey(),
                        {"--dll", sandbox.LibraryPath().string(), "drivers"});
  // The driver is a working one, yet at this depth it cannot pass the handshake, so none is
  // usable.
  EXPECT_EQ(run.exitCode, 1) << Shown(run);
  EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), expected),
            run.lines.end())
      << expected << "\n"
      << Shown(run);
}

// Both lengths are above 130 before the driver folder and file name are added, so a hint is due in
// either case.
INSTANTIATE_TEST_SUITE_P(Vornkey, VornkeyDepth,
                         testing::Values(DepthCase{"PastTheHandshake", 140},
                                         DepthCase{"PastTheFileCalls", 280}),
                         CaseName());

// At the bound the driver serves and no hint is shown; one byte over, the
// hint names the length.
struct BoundCase {
  std::string name;
  // The wanted length in bytes of the full driver path, with the folder as the loader reports it.
  std::size_t driverPath;
  int exitCode;
  bool hint;
};

void PrintTo(const BoundCase& row, std::ostream* out) { *out << row.name; }

class VornkeyBound : public VornkeyTest,
                     public testing::WithParamInterface<BoundCase> {};

TEST_P(VornkeyBound, HintsOnlyPastTheHandshakeBound) {
  const BoundCase& row = GetParam();
  // The driver folder as the loader reports it, from a copy no search lists.
  const std::string probe = "probe" + DriverSuffix();
  fs::copy_file(BuiltTestDriver("key_test_full"), sandbox_.DriverDir() / probe);
  std::string folder;
  {
    // The scope ends the module before the file is removed, because Windows does not delete a file
    // that is still loaded.
    platform::LoadedModule module(DriverPath(probe));
    ASSERT_TRUE(module.IsLoaded()) << module.LoadError();
    folder = FolderOf(platform::ModuleFilePath(module.Handle()).value_or(""));
  }
  fs::remove(sandbox_.DriverDir() / probe);
  // All of the path except the filler. With a folder of 60 bytes and "key_.so" this is 67, so a
  // path of 130 needs 63 letters.
  const std::size_t fixed = folder.size() + DriverName("key_").size();
  // Leaves room for at least one filler letter. The lengths are unsigned, so a sandbox in a longer
  // folder would make the subtraction below wrap to a huge number.
  ASSERT_LT(fixed, row.driverPath) << folder;
  const std::string name =
      DriverName("key_" + std::string(row.driverPath - fixed, 'n'));
  sandbox_.AddDriver(name);

  ToolRun run = Vornkey({"drivers"});
  EXPECT_EQ(run.exitCode, row.exitCode) << Shown(run);
  const std::string hint = "  hint: the driver path is " +
                           std::to_string(row.driverPath) +
                           " bytes, the handshake allows 130: install to a "
                           "shorter folder";
  const bool hinted =
      std::find(run.lines.begin(), run.lines.end(), hint) != run.lines.end();
  EXPECT_EQ(hinted, row.hint) << Shown(run);
  // Looks for a hint of any kind, in addition to the exact line above. At 130 bytes the report
  // must stay free of hints altogether.
  const bool anyHint =
      std::any_of(run.lines.begin(), run.lines.end(), [](const std::string& l) {
        return l.find("hint:") != std::string::npos;
      });
  EXPECT_EQ(anyHint, row.hint) << Shown(run);
}

// One byte separates the rows: a path of 130 bytes gives a usable driver and status 0, a path of
// 131 gives the hint and status 1.
INSTANTIATE_TEST_SUITE_P(Vornkey, VornkeyBound,
                         testing::Values(BoundCase{"AtTheBound", 130, 0, false},
                                         BoundCase{"OneOver", 131, 1, true}),
                         CaseName());

}  // namespace
}  // namespace vorn::test
