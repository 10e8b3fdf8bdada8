// SPDX-License-Identifier: Apache-2.0
// key_soft through the real library, and called directly where the library
// would refuse the arguments before any driver sees them.
#include "key_soft.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

#include "case_name.h"
#include "platform/platform.h"
#include "test_support.h"
#include "tools_helpers.h"
#include "vorn_driver.h"

namespace vorn::test {
namespace {

constexpr const char* kDamagedAdvice =
    "; fix it or delete it (a deleted state is made again with the default "
    "key)\r\n";

std::string ReadThrough(Library& library, int file, int length = 1024) {
  std::string bytes(static_cast<std::size_t>(length), '\x55');
  int result = library.readKey(reinterpret_cast<unsigned char*>(bytes.data()),
                               length, 0, file);
  EXPECT_EQ(result, 0) << "read of file " << file << ": "
                       << library.ErrorText();
  return bytes;
}

int WriteThrough(Library& library, int file, int offset,
                 const std::string& bytes) {
  return library.writeKey(file, offset,
                          reinterpret_cast<vorn_value>(bytes.data()),
                          static_cast<vorn_value>(bytes.size()));
}

// A sandbox with the library and key_soft as its only driver.
class KeySoftTest : public testing::Test {
 protected:
  KeySoftTest() { AddKeySoft(sandbox_); }

  Library& Lib() {
    if (!library_) library_.emplace(sandbox_.LibraryPath());
    return *library_;
  }
  void Unload() { library_.reset(); }
  fs::path State() const { return StatePath(sandbox_); }
  void SetState(const std::vector<std::string>& lines) {
    WriteFile(State(), JoinLines(lines));
  }

  Sandbox sandbox_;
  std::optional<Library> library_;
};

// An environment variable of this process, which the driver reads too,
// restored when the object goes.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(old_.value_or("")); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const std::string& value) {
#ifdef _WIN32
    _putenv_s(name_, value.c_str());
#else
    if (value.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, value.c_str(), 1);
    }
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(KeySoftTest, KeepsItsStateInTheFolderTheEnvironmentNames) {
  const fs::path chosen = sandbox_.Dir() / "chosen";
  fs::create_directories(chosen);
  ScopedVariable variable("KEY_SOFT_STATE_DIR", chosen.string());
  ASSERT_EQ(WriteThrough(Lib(), 5, 2, "xy"), 0) << Lib().ErrorText();
  EXPECT_FALSE(fs::exists(State())) << "nothing beside the driver";
  std::vector<std::string> expected = DefaultStateLines();
  expected[10] = "file 5 566f7879536f66744b65792066696c652035";
  EXPECT_EQ(ReadFile(chosen / "key_soft.state"), JoinLines(expected));
}

TEST_F(KeySoftTest, FirstUseWritesTheDocumentedDefaultKey) {
  ASSERT_FALSE(fs::exists(State()));
  EXPECT_EQ(Lib().checkKey(0), 0) << Lib().ErrorText();
  EXPECT_EQ(ReadFile(State()), JoinLines(DefaultStateLines()));
  EXPECT_EQ(StrayFiles(sandbox_), std::vector<std::string>{})
      << "no temporary file may be left behind";
  for (int file = 0; file < 7; ++file) {
    EXPECT_EQ(ReadThrough(Lib(), file), DefaultFile(file)) << "file " << file;
  }
}

struct IdCase {
  std::string name;
  std::string idLine;
  std::vector<vorn_id_word> words;
};

class KeySoftId : public KeySoftTest,
                  public testing::WithParamInterface<IdCase> {};

TEST_P(KeySoftId, WritesItsWordsAndNothingBeyond) {
  std::vector<std::string> lines = DefaultStateLines();
  if (!GetParam().idLine.empty()) lines[3] = GetParam().idLine;
  SetState(lines);
  vorn_id_word id[6];
  std::fill(std::begin(id), std::end(id), 0xdeadbeefUL);
  ASSERT_EQ(Lib().getKeyId(id, 0), 0) << Lib().ErrorText();
  std::vector<vorn_id_word> expected = GetParam().words;
  expected.resize(6, 0xdeadbeefUL);
  EXPECT_EQ(std::vector<vorn_id_word>(id, id + 6), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Words, KeySoftId,
    testing::Values(
        IdCase{"DefaultTwo", "", {0x564f524e, 0x4b455931}},
        IdCase{"Four", "id 1 ffffffff 0 AbCd", {1, 0xffffffff, 0, 0xabcd}}),
    CaseName());

struct CheckCase {
  std::string name;
  int code;
};

class KeySoftCheck : public KeySoftTest,
                     public testing::WithParamInterface<CheckCase> {};

TEST_P(KeySoftCheck, ReturnsTheStoredCodeAndNamesItsSource) {
  std::vector<std::string> lines = DefaultStateLines();
  lines[4] = "check " + std::to_string(GetParam().code);
  SetState(lines);
  EXPECT_EQ(Lib().checkKey(12345), GetParam().code);
  std::string text = Lib().ErrorText();
  if (GetParam().code == 0) {
    EXPECT_EQ(text, "");
    return;
  }
  auto path = Between(
      text,
      "key_soft: check code " + std::to_string(GetParam().code) + " from ",
      "\r\n");
  ASSERT_TRUE(path) << text;
  EXPECT_EQ(ReadFile(*path), ReadFile(State())) << *path;
}

INSTANTIATE_TEST_SUITE_P(Codes, KeySoftCheck,
                         testing::Values(CheckCase{"Zero", 0},
                                         CheckCase{"Seven", 7},
                                         CheckCase{"Negative", -3}),
                         CaseName());

struct WriteCase {
  std::string name;
  int file;
  int offset;
  std::string bytes;
};

class KeySoftWrite : public KeySoftTest,
                     public testing::WithParamInterface<WriteCase> {};

// The cache keeps the old bytes until a reset; the key has the new ones.
TEST_P(KeySoftWrite, ReadsBackAfterAReset) {
  const WriteCase& c = GetParam();
  const std::string before = ReadThrough(Lib(), c.file);
  ASSERT_EQ(WriteThrough(Lib(), c.file, c.offset, c.bytes), 0)
      << Lib().ErrorText();
  EXPECT_EQ(ReadThrough(Lib(), c.file), before) << "served from the cache";
  EXPECT_EQ(Lib().reset(), 1);
  std::string expected = DefaultFile(c.file);
  expected.replace(static_cast<std::size_t>(c.offset), c.bytes.size(), c.bytes);
  EXPECT_EQ(ReadThrough(Lib(), c.file), expected);
  for (int other = 0; other < 7; ++other) {
    if (other == c.file) continue;
    EXPECT_EQ(ReadThrough(Lib(), other), DefaultFile(other))
        << "file " << other;
  }
  EXPECT_EQ(StrayFiles(sandbox_), std::vector<std::string>{});
}

std::string Pattern(std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) {
    bytes += static_cast<char>((i * 7 + 1) % 256);
  }
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeySoftWrite,
    testing::Values(WriteCase{"InsideTheText", 2, 5, "ABCD"},
                    WriteCase{"PastTheText", 3, 100,
                              std::string("\x01\0\x02", 3)},
                    WriteCase{"UpToTheLastByte", 6, 1020, "\xff\xfe\xfd\xfc"},
                    WriteCase{"WholeFile", 0, 0, Pattern(1024)},
                    WriteCase{"ZerosOverTheTail", 4, 10, std::string(20, '\0')},
                    WriteCase{"NoBytesAtTheEnd", 1, 1024, ""}),
    CaseName());

TEST_F(KeySoftTest, WriteStoresTheDocumentedLine) {
  ASSERT_EQ(WriteThrough(Lib(), 5, 2, "xy"), 0) << Lib().ErrorText();
  ASSERT_EQ(WriteThrough(Lib(), 1, 0, std::string(18, '\0')), 0)
      << Lib().ErrorText();
  std::vector<std::string> expected = DefaultStateLines();
  expected[10] = "file 5 566f7879536f66744b65792066696c652035";
  expected[6] = "file 1";
  EXPECT_EQ(ReadFile(State()), JoinLines(expected));
}

// Child: reads file 2 through its own copy of the library, wants the
// parent's bytes, then writes its own.
int ExchangeWithParent(const std::vector<std::string>& args) {
  Library library(args.at(0));
  std::string bytes(6, '\0');
  int result =
      library.readKey(reinterpret_cast<unsigned char*>(bytes.data()), 6, 0, 2);
  if (result != 0 || bytes != args.at(1)) {
    std::fprintf(stderr, "child read %d '%s', wanted '%s'\n", result,
                 bytes.c_str(), args.at(1).c_str());
    return 2;
  }
  return WriteThrough(library, 2, 0, args.at(2)) == 0 ? 0 : 3;
}
ChildPartRegistration exchange("key-soft-exchange", ExchangeWithParent);

TEST_F(KeySoftTest, StateOutlivesTheProcessThatWroteIt) {
  ASSERT_EQ(WriteThrough(Lib(), 2, 0, "parent"), 0) << Lib().ErrorText();
  Unload();  // nothing of this process may answer the child's read
  ASSERT_EQ(RunChild({"key-soft-exchange", sandbox_.LibraryPath().string(),
                      "parent", "child!"}),
            0);
  EXPECT_EQ(Lib().reset(), 1);
  EXPECT_EQ(ReadThrough(Lib(), 2, 6), "child!");
}

struct DamageCase {
  std::string name;
  std::string (*content)();
  std::string problem;
};

std::string WithLine(std::size_t index, const std::string& line) {
  std::vector<std::string> lines = DefaultStateLines();
  lines[index] = line;
  return JoinLines(lines);
}

std::string WithoutLine(std::size_t index) {
  std::vector<std::string> lines = DefaultStateLines();
  lines.erase(lines.begin() + static_cast<long>(index));
  return JoinLines(lines);
}

std::string WithExtraLine(std::size_t index, const std::string& line) {
  std::vector<std::string> lines = DefaultStateLines();
  lines.insert(lines.begin() + static_cast<long>(index), line);
  return JoinLines(lines);
}

const DamageCase kDamageCases[] = {
    {"Empty", [] { return std::string(); }, "the file is empty"},
    {"LargerThanAnyKey",
     [] { return WithExtraLine(2, "# " + std::string(70000, 'x')); },
     "larger than 65536 bytes"},
    {"ZeroedByACrash", [] { return std::string(300, '\0'); },
     "line 1: not a key_soft state (expected 'VornSoftKey state 1')"},
    {"NotAState", [] { return std::string("hello\n"); },
     "line 1: not a key_soft state (expected 'VornSoftKey state 1')"},
    {"NewerVersion", [] { return WithLine(0, "VornSoftKey state 2"); },
     "line 1: version '2' is not supported (this driver reads version 1)"},
    {"CutInsideAFile",
     [] {
       std::string text = JoinLines(DefaultStateLines());
       return text.substr(0, text.find("file 4") + 19);
     },
     "no 'end' line: the file is truncated"},
    {"CutBetweenTwoDigits",
     [] {
       std::string text = JoinLines(DefaultStateLines());
       return text.substr(0, text.find("file 4") + 20);
     },
     "line 10: the bytes of file 4 are not pairs of hex digits"},
    {"CutBeforeTheEnd", [] { return WithoutLine(12); },
     "no 'end' line: the file is truncated"},
    {"OddHexDigits", [] { return WithLine(7, "file 2 56f"); },
     "line 8: the bytes of file 2 are not pairs of hex digits"},
    {"NotHex", [] { return WithLine(7, "file 2 zz"); },
     "line 8: the bytes of file 2 are not pairs of hex digits"},
    {"FileLongerThanTheKey",
     [] { return WithLine(6, "file 1 " + std::string(2050, 'a')); },
     "line 7: file 1 holds 1025 bytes, more than 1024"},
    {"ThreeIdWords", [] { return WithLine(3, "id 1 2 3"); },
     "line 4: 'id' needs two or four hex words"},
    {"IdWordTooWide", [] { return WithLine(3, "id 1 123456789"); },
     "line 4: id word '123456789' is not hex"},
    {"CheckNotANumber", [] { return WithLine(4, "check x"); },
     "line 5: 'check' needs one decimal number"},
    {"FileNumberOutOfRange", [] { return WithLine(5, "file 7 00"); },
     "line 6: 'file' needs a number 0-6 and hex bytes"},
    {"MissingFile", [] { return WithoutLine(8); }, "no 'file 3' line"},
    {"MissingId", [] { return WithoutLine(3); }, "no 'id' line"},
    {"SecondFile", [] { return WithExtraLine(6, "file 0 00"); },
     "line 7: a second 'file 0' line"},
    {"UnknownLine", [] { return WithExtraLine(5, "colour blue"); },
     "line 6: unknown line 'colour'"},
    {"TextAfterTheEnd", [] { return WithExtraLine(13, "id 1 2"); },
     "line 14: text after the 'end' line"},
};

class KeySoftDamaged : public KeySoftTest,
                       public testing::WithParamInterface<DamageCase> {
 protected:
  void ExpectDamageReported(int result, const char* call) {
    EXPECT_EQ(result, KEY_SOFT_STATE_DAMAGED) << call;
    std::string text = Lib().ErrorText();
    auto path = Between(text, "key_soft: state file ",
                        " is damaged: " + GetParam().problem + kDamagedAdvice);
    ASSERT_TRUE(path) << call << " gave: " << text;
    EXPECT_EQ(fs::path(*path).filename(), "key_soft.state") << *path;
    EXPECT_EQ(path->find("./"), std::string::npos)
        << "a \".\" step in " << *path;
    EXPECT_EQ(path->find(".\\"), std::string::npos)
        << "a \".\" step in " << *path;
    EXPECT_EQ(ReadFile(*path), ReadFile(State())) << *path;
  }
};

TEST_P(KeySoftDamaged, EveryCallFailsAndTheFileStaysAsItWas) {
  const std::string damaged = GetParam().content();
  WriteFile(State(), damaged);
  vorn_id_word id[4] = {};
  unsigned char file[16] = {};
  ExpectDamageReported(Lib().getKeyId(id, 0), "id");
  ExpectDamageReported(Lib().checkKey(0), "check");
  ExpectDamageReported(Lib().readKey(file, 16, 0, 0), "read");
  ExpectDamageReported(WriteThrough(Lib(), 0, 0, "new"), "write");
  EXPECT_EQ(ReadFile(State()), damaged) << "the damaged file was changed";
  EXPECT_EQ(StrayFiles(sandbox_), std::vector<std::string>{});
}

TEST_P(KeySoftDamaged, DeletingItBringsBackTheDefaultKey) {
  WriteFile(State(), GetParam().content());
  ASSERT_EQ(Lib().checkKey(0), KEY_SOFT_STATE_DAMAGED);
  fs::remove(State());
  EXPECT_EQ(ReadThrough(Lib(), 4), DefaultFile(4));
  EXPECT_EQ(ReadFile(State()), JoinLines(DefaultStateLines()));
}

INSTANTIATE_TEST_SUITE_P(States, KeySoftDamaged,
                         testing::ValuesIn(kDamageCases), CaseName());

TEST_F(KeySoftTest, UnreadableStateGivesTheSystemsReason) {
  fs::create_directory(State());
  EXPECT_EQ(Lib().checkKey(0), KEY_SOFT_STATE_IO);
  std::string text = Lib().ErrorText();
  auto rest = Between(text, "key_soft: cannot read state file ", "\r\n");
  ASSERT_TRUE(rest) << text;
  std::size_t cut = rest->find("key_soft.state: error ");
  ASSERT_NE(cut, std::string::npos) << text;
  EXPECT_TRUE(fs::is_directory(rest->substr(0, cut + 14))) << text;
  EXPECT_EQ(WriteThrough(Lib(), 0, 0, "x"), KEY_SOFT_STATE_IO);
  EXPECT_TRUE(fs::is_directory(State())) << "the write replaced it";
}

TEST_F(KeySoftTest, AcceptsAHandEditedState) {
  WriteFile(State(),
            "VornSoftKey state 1\r\n"
            "\r\n"
            "# edited by hand\r\n"
            "check\t0\r\n"
            "file 6\r\n"
            "file 5 00\r\n"
            "file 4 ABcd\r\n"
            "file 3 41\r\n"
            "file 2 42\r\n"
            "file 1 43\r\n"
            "file 0 44\r\n"
            "  id   1 2 3 4  \r\n"
            "end\r\n"
            "\r\n");
  const std::string edited = ReadFile(State());
  vorn_id_word id[4] = {};
  ASSERT_EQ(Lib().getKeyId(id, 0), 0) << Lib().ErrorText();
  EXPECT_EQ(std::vector<vorn_id_word>(id, id + 4),
            (std::vector<vorn_id_word>{1, 2, 3, 4}));
  EXPECT_EQ(ReadThrough(Lib(), 4, 3), std::string("\xab\xcd\0", 3));
  EXPECT_EQ(ReadThrough(Lib(), 0, 2), std::string("D\0", 2));
  EXPECT_EQ(ReadThrough(Lib(), 6, 2), std::string(2, '\0'));
  EXPECT_EQ(ReadFile(State()), edited) << "reading rewrote the file";
}

#ifdef _WIN32
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// A reader that does not share deletion blocks the rename over the file.
TEST_F(KeySoftTest, FailedReplaceKeepsTheOldKeyAndLeavesNoTemporary) {
  ASSERT_EQ(Lib().checkKey(0), 0) << Lib().ErrorText();
  const std::string before = ReadFile(State());
  std::unique_ptr<void, HandleCloser> holder(
      CreateFileA(State().string().c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(holder.get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteThrough(Lib(), 1, 0, "new"), KEY_SOFT_STATE_IO);
  std::string text = Lib().ErrorText();
  auto rest = Between(text, "key_soft: cannot replace state file ", "\r\n");
  ASSERT_TRUE(rest) << text;
  EXPECT_NE(rest->find("key_soft.state: error "), std::string::npos) << text;
  holder.reset();
  EXPECT_EQ(ReadFile(State()), before);
  EXPECT_EQ(StrayFiles(sandbox_), std::vector<std::string>{});
  EXPECT_EQ(Lib().reset(), 1);
  EXPECT_EQ(ReadThrough(Lib(), 1), DefaultFile(1));
}
#endif

struct BadWrite {
  std::string name;
  vorn_value file;
  vorn_value offset;
  vorn_value length;
  bool nullData;
  int code;
  std::string text;
};

class KeySoftBadWrite : public KeySoftTest,
                        public testing::WithParamInterface<BadWrite> {};

TEST_P(KeySoftBadWrite, IsRefusedWithItsCodeAndTheKeyUnchanged) {
  const BadWrite& c = GetParam();
  ASSERT_EQ(Lib().checkKey(0), 0) << Lib().ErrorText();
  const std::string state = ReadFile(State());
  std::string bytes(2048, 'w');
  vorn_value data = c.nullData ? 0 : reinterpret_cast<vorn_value>(bytes.data());
  EXPECT_EQ(Lib().writeKey(c.file, c.offset, data, c.length), c.code);
  EXPECT_EQ(Lib().ErrorText(), c.text + "\r\n");
  EXPECT_EQ(ReadFile(State()), state);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, KeySoftBadWrite,
    testing::Values(
        BadWrite{"FileIdAboveSix", 7, 0, 1, false, KEY_SOFT_BAD_FILE_ID,
                 "key_soft: WriteHardKey fileId 7 is out of range (0-6)"},
        BadWrite{"FileIdNegative", -1, 0, 1, false, KEY_SOFT_BAD_FILE_ID,
                 "key_soft: WriteHardKey fileId -1 is out of range (0-6)"},
        BadWrite{"OffsetNegative", 0, -1, 1, false, KEY_SOFT_OUTSIDE_FILE,
                 "key_soft: WriteHardKey offset -1 is outside the file "
                 "(0-1024)"},
        BadWrite{"OffsetPastTheFile", 0, 1025, 0, false, KEY_SOFT_OUTSIDE_FILE,
                 "key_soft: WriteHardKey offset 1025 is outside the file "
                 "(0-1024)"},
        BadWrite{"LengthNegative", 0, 0, -1, false, KEY_SOFT_BAD_LENGTH,
                 "key_soft: WriteHardKey length -1 is out of range (0-1024)"},
        BadWrite{"LengthAboveTheFile", 0, 0, 1025, false, KEY_SOFT_BAD_LENGTH,
                 "key_soft: WriteHardKey length 1025 is out of range "
                 "(0-1024)"},
        BadWrite{"EndPastTheFile", 3, 1020, 5, false, KEY_SOFT_OUTSIDE_FILE,
                 "key_soft: WriteHardKey of 5 bytes at offset 1020 ends past "
                 "the file's 1024 bytes"},
        BadWrite{"NullData", 0, 0, 4, true, KEY_SOFT_NULL_POINTER,
                 "key_soft: WriteHardKey data is NULL"}),
    CaseName());

// The driver loaded by this test itself, as the library would load it.
class KeySoftDirect : public testing::Test {
 protected:
  KeySoftDirect() : driver_(AddKeySoft(sandbox_).string()) {
    if (!driver_.IsLoaded()) throw std::runtime_error(driver_.LoadError());
  }

  std::string LastText() {
    char text[1024] = {};
    int size = sizeof text;
    Get<VornDriverGetLastErrStr>("GetLastErrStr")(text, &size);
    return text;
  }

  template <typename Function>
  Function Get(const char* name) {
    auto function = driver_.Find<Function>(name);
    if (!function) throw std::runtime_error(std::string("no ") + name);
    return function;
  }

  Sandbox sandbox_;
  platform::LoadedModule driver_;
};

struct BadRead {
  std::string name;
  int file;
  int length;
  bool nullBuffer;
  int code;
  std::string text;
};

class KeySoftBadRead : public KeySoftDirect,
                       public testing::WithParamInterface<BadRead> {};

TEST_P(KeySoftBadRead, IsRefusedWithItsCodeAndText) {
  const BadRead& c = GetParam();
  std::string buffer(2048, '\x55');
  auto* bytes =
      c.nullBuffer ? nullptr : reinterpret_cast<unsigned char*>(buffer.data());
  auto read = Get<VornReadHardKey>("ReadHardKey");
  EXPECT_EQ(read(bytes, c.length, 0, c.file), c.code);
  EXPECT_EQ(LastText(), c.text);
  EXPECT_EQ(buffer, std::string(2048, '\x55')) << "the buffer was written";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, KeySoftBadRead,
    testing::Values(
        BadRead{"FileIdAboveSix", 7, 16, false, KEY_SOFT_BAD_FILE_ID,
                "key_soft: ReadHardKey fileId 7 is out of range (0-6)"},
        BadRead{"FileIdNegative", -1, 16, false, KEY_SOFT_BAD_FILE_ID,
                "key_soft: ReadHardKey fileId -1 is out of range (0-6)"},
        BadRead{"LengthNegative", 0, -1, false, KEY_SOFT_BAD_LENGTH,
                "key_soft: ReadHardKey fileLength -1 is out of range "
                "(0-1024)"},
        BadRead{"LengthAboveTheFile", 0, 1025, false, KEY_SOFT_BAD_LENGTH,
                "key_soft: ReadHardKey fileLength 1025 is out of range "
                "(0-1024)"},
        BadRead{"NullBuffer", 0, 16, true, KEY_SOFT_NULL_POINTER,
                "key_soft: ReadHardKey fileBuffer is NULL"}),
    CaseName());

TEST_F(KeySoftDirect, NullIdBufferIsRefused) {
  EXPECT_EQ(Get<VornGetHardKeyID>("GetHardKeyID")(nullptr, 0),
            KEY_SOFT_NULL_POINTER);
  EXPECT_EQ(LastText(), "key_soft: GetHardKeyID pbuf is NULL");
}

TEST_F(KeySoftDirect, ErrorTextIsSizedCutAndClearedLikeTheLibrarys) {
  auto getText = Get<VornDriverGetLastErrStr>("GetLastErrStr");
  const std::string text =
      "key_soft: ReadHardKey fileId 9 is out of range (0-6)";
  unsigned char file[4] = {};
  ASSERT_EQ(Get<VornReadHardKey>("ReadHardKey")(file, 4, 0, 9),
            KEY_SOFT_BAD_FILE_ID);
  int size = 0;
  getText(nullptr, &size);
  EXPECT_EQ(size, static_cast<int>(text.size() + 1)) << "size query";
  char cut[11];
  std::memset(cut, 'z', sizeof cut);
  size = 10;
  getText(cut, &size);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(std::string(cut), text.substr(0, 9));
  EXPECT_EQ(cut[10], 'z') << "wrote past the capacity";
  size = 0;
  getText(cut, &size);
  EXPECT_EQ(size, 0);
  ASSERT_EQ(Get<VornReadHardKey>("ReadHardKey")(file, 4, 0, 0), 0);
  EXPECT_EQ(LastText(), "") << "a call that succeeds leaves no text";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file), 4), "Vorn");
}

}  // namespace
}  // namespace vorn::test
