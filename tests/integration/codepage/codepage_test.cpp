// SPDX-License-Identifier: Apache-2.0
// The library under code page 932 (and in a folder outside the active code
// page, under 932 and under the Western one), where the second byte of a
// double-byte character can be 0x5C, the backslash byte: such a byte must not
// be taken for the end of a directory, in the library's path or in a driver's.
// Wine takes the code page from the locale, so this program runs under
// LC_ALL=ja_JP.UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "core/proof_string.h"
#include "vorn_handshake_settings.h"
#include "vornmanage.h"

namespace {

namespace fs = std::filesystem;

// U+8868 is 0x95 0x5C in code page 932: its second byte reads as a
// backslash. U+30A2 is 0x83 0x41: its second byte reads as "A".
const std::string kBackslashSecondByte = "\x95\x5c";

// Where the double-byte character with the backslash byte stands.
struct Layout {
  std::string name;
  std::wstring folderEnd;
  std::wstring libraryFile;
  std::wstring driverFile;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

fs::path BuildBin() {
  wchar_t path[4 * MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, 4 * MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path();
}

std::string Ansi(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0,
                                 nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, bytes.data(), size, nullptr,
                      nullptr);
  bytes.resize(bytes.size() - 1);
  return bytes;
}

// Lower-cases as the code page does: a double-byte character stays whole.
std::string LowerCp932(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<BYTE>(text[i]);
    if (IsDBCSLeadByteEx(932, byte) && i + 1 < text.size()) {
      ++i;
    } else if (byte >= 'A' && byte <= 'Z') {
      text[i] = static_cast<char>(byte - 'A' + 'a');
    }
  }
  return text;
}

// Byte by byte, as a code page without double-byte characters would.
std::string LowerBytes(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string ProofText(int number, const std::string& path) {
  return std::to_string(number) + path + VORN_PROOF_SUFFIX;
}

std::string ExpectedProof(int number, const std::string& path) {
  vorn::DesKeySchedule schedule;
  return MakeProofString(schedule, VORN_PROOF_KEY_TEXT,
                         LowerCp932(ProofText(number, path)));
}

// A fresh folder whose name ends in `end`, removed with all it holds.
class Folder {
 public:
  explicit Folder(const std::wstring& end) {
    path_ = fs::temp_directory_path() /
            (L"vorn-cp932-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(counter_++) + end);
    fs::create_directory(path_);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

template <typename Function>
Function Export(HMODULE module, const char* name) {
  auto entry = GetProcAddress(module, name);
  if (!entry) throw std::runtime_error(std::string("missing export ") + name);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

class CodePage932 : public testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 932u)
        << "the active code page must be 932: run under LC_ALL=ja_JP.UTF-8 "
           "with that locale built";
    const Layout& layout = GetParam();
    ASSERT_NE(Ansi(layout.folderEnd + layout.libraryFile + layout.driverFile)
                  .find(kBackslashSecondByte),
              std::string::npos);
    fs::copy_file(BuildBin() / "VornManage.dll", LibraryFile());
    fs::create_directory(folder_.Path() / "vorndll");
    fs::copy_file(BuildBin() / "testdrivers" / "key_test_full.dll",
                  folder_.Path() / "vorndll" / layout.driverFile);
    module_ = LoadLibraryW(LibraryFile().c_str());
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();
    checkKey_ = Export<decltype(checkKey_)>(module_, "ManagerCheckKey");
    getKeyId_ = Export<decltype(getKeyId_)>(module_, "ManagerGetKeyID");
    support_ = Export<decltype(support_)>(module_, "ManagerSupport");
    lastErrStr_ = Export<decltype(lastErrStr_)>(module_, "GetLastErrStr");
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  fs::path LibraryFile() const {
    return folder_.Path() / GetParam().libraryFile;
  }

  // The library's path as the loader reports it in the active code page.
  std::string ReportedPath() const {
    char path[4 * MAX_PATH];
    DWORD length = GetModuleFileNameA(module_, path, sizeof path);
    return std::string(path, length);
  }

  std::string ErrorText() const {
    int size = 0;
    lastErrStr_(nullptr, &size);
    std::string text(static_cast<std::size_t>(size), '\0');
    lastErrStr_(text.data(), &size);
    text.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
    return text;
  }

  Folder folder_{GetParam().folderEnd};
  HMODULE module_ = nullptr;
  decltype(&::ManagerCheckKey) checkKey_ = nullptr;
  decltype(&::ManagerGetKeyID) getKeyId_ = nullptr;
  decltype(&::ManagerSupport) support_ = nullptr;
  decltype(&::GetLastErrStr) lastErrStr_ = nullptr;
};

TEST_P(CodePage932, LoaderReportsTheCopiedFile) {
  EXPECT_EQ(ReportedPath(), Ansi(LibraryFile().wstring()));
}

TEST_P(CodePage932, DriverInTheFolderBesideTheLibraryServesRequests) {
  EXPECT_EQ(checkKey_(1), 0) << ErrorText();
  EXPECT_EQ(ErrorText(), "");
  vorn_id_word id[4] = {};
  EXPECT_EQ(getKeyId_(id, 0), 0) << ErrorText();
  std::ifstream remembered(folder_.Path() / "tempfile.key", std::ios::binary);
  ASSERT_TRUE(remembered) << "the remembered driver lies beside the library";
  std::string name((std::istreambuf_iterator<char>(remembered)),
                   std::istreambuf_iterator<char>());
  EXPECT_EQ(name, Ansi(GetParam().driverFile));
}

TEST_P(CodePage932, SupportAnswersFromTheWholePath) {
  const std::string path = ReportedPath();
  // Lower-casing the "A" second byte would change the answer.
  ASSERT_NE(LowerCp932(ProofText(1234, path)),
            LowerBytes(ProofText(1234, path)));
  char answer[1024] = {};
  int size = static_cast<int>(sizeof answer);
  support_(1234, answer, &size);
  const std::string expected = ExpectedProof(1234, path);
  EXPECT_EQ(size, static_cast<int>(expected.size() + 1));
  EXPECT_EQ(std::string(answer), expected) << "for " << path;
  EXPECT_EQ(ErrorText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    BackslashSecondByte, CodePage932,
    testing::Values(Layout{"EndsTheFolderName", L"\u30a2\u8868",
                           L"VornManage.dll", L"key_a.dll"},
                    Layout{"EndsTheLibraryName", L"\u30a2", L"Vorn\u8868.dll",
                           L"key_a.dll"},
                    Layout{"EndsTheDriverName", L"\u30a2", L"VornManage.dll",
                           L"key_\u8868.dll"}),
    [](const testing::TestParamInfo<Layout>& row) { return row.param.name; });

// A folder the active code page cannot name: the ANSI calls see "?" in its
// place, so the library reaches its files by the wide ones, while every
// text the contract fixes (the proof, "tempfile.key") stays ANSI.
std::wstring ForeignToCodePage() {
  return GetACP() == 932 ? L"\ud55c\uae00" : L"\u8868\u30a2";
}

class OutsideTheCodePage : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Ansi(folder_.Path().wstring()).find('?'), std::string::npos)
        << "the folder name must lie outside code page " << GetACP();
    fs::copy_file(BuildBin() / "VornManage.dll", folder_.Path() / kLibrary);
    fs::create_directory(folder_.Path() / "vorndll");
    fs::copy_file(BuildBin() / "testdrivers" / "key_test_full.dll",
                  folder_.Path() / "vorndll" / "key_a.dll");
  }

  static constexpr const wchar_t* kLibrary = L"VornManage.dll";
  Folder folder_{ForeignToCodePage()};
};

TEST_F(OutsideTheCodePage, LibraryFindsServesAndRemembersItsDriver) {
  HMODULE module = LoadLibraryW((folder_.Path() / kLibrary).c_str());
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  auto checkKey =
      Export<decltype(&::ManagerCheckKey)>(module, "ManagerCheckKey");
  auto getKeyId =
      Export<decltype(&::ManagerGetKeyID)>(module, "ManagerGetKeyID");
  auto support = Export<decltype(&::ManagerSupport)>(module, "ManagerSupport");
  EXPECT_EQ(checkKey(1), 0) << "the driver was not found or not accepted";
  vorn_id_word id[4] = {};
  EXPECT_EQ(getKeyId(id, 0), 0);
  std::ifstream remembered(folder_.Path() / "tempfile.key", std::ios::binary);
  ASSERT_TRUE(remembered) << "the remembered driver lies beside the library";
  std::string name((std::istreambuf_iterator<char>(remembered)),
                   std::istreambuf_iterator<char>());
  EXPECT_EQ(name, "key_a.dll");
  // The proof is of the path the ANSI call reports, as the kits compute it.
  char path[4 * MAX_PATH];
  const DWORD length = GetModuleFileNameA(module, path, sizeof path);
  char answer[1024] = {};
  int size = static_cast<int>(sizeof answer);
  support(1234, answer, &size);
  EXPECT_EQ(std::string(answer),
            ExpectedProof(1234, std::string(path, length)));
  FreeLibrary(module);
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

// The trace's switch beside the library and the soft key's state beside its
// driver are files of that folder too, reached by the wide calls: the trace
// is written where the switch says, and the key keeps what was written to it
// in its own folder across loads.
TEST_F(OutsideTheCodePage, TraceSwitchAndSoftKeyStateLiveInTheFolder) {
  const fs::path drivers = folder_.Path() / "vorndll";
  fs::remove(drivers / "key_a.dll");
  fs::copy_file(BuildBin() / "vorndll" / "key_soft.dll",
                drivers / "key_soft.dll");
  const fs::path trace =
      fs::temp_directory_path() /
      ("vorn-cp-trace-" + std::to_string(GetCurrentProcessId()) + ".log");
  const std::string traceText = Ansi(trace.wstring());
  ASSERT_EQ(traceText.find('?'), std::string::npos);
  std::ofstream(folder_.Path() / "vorntrace.cfg", std::ios::binary)
      << traceText << "\n";
  const std::wstring library = (folder_.Path() / kLibrary).wstring();
  const std::string written = "wide";

  HMODULE module = LoadLibraryW(library.c_str());
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  auto writeKey =
      Export<decltype(&::ManagerWriteKey)>(module, "ManagerWriteKey");
  EXPECT_EQ(writeKey(5, 2, reinterpret_cast<vorn_value>(written.data()),
                     static_cast<vorn_value>(written.size())),
            0);
  FreeLibrary(module);
  EXPECT_TRUE(fs::is_regular_file(drivers / "key_soft.state"))
      << "the state lies beside its driver";

  module = LoadLibraryW(library.c_str());
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  auto readKey = Export<decltype(&::ManagerReadKey)>(module, "ManagerReadKey");
  std::string bytes(1024, '\0');
  EXPECT_EQ(readKey(reinterpret_cast<unsigned char*>(bytes.data()), 1024, 0, 5),
            0);
  FreeLibrary(module);
  EXPECT_TRUE(bytes.compare(2, written.size(), written) == 0)
      << "the key lost what was written to it";

  const std::string lines = FileBytes(trace);
  std::error_code ignored;
  fs::remove(trace, ignored);
  EXPECT_NE(lines.find("export=ManagerWriteKey"), std::string::npos)
      << "the switch beside the library was not read";
}

TEST_F(OutsideTheCodePage, VornkeyFindsTheLibraryBesideItself) {
  fs::copy_file(BuildBin() / "vornkey.exe", folder_.Path() / "vornkey.exe");
  std::wstring command =
      L"\"" + (folder_.Path() / "vornkey.exe").wstring() + L"\" check 1";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                             0, nullptr, nullptr, &startup, &process))
      << "error " << GetLastError();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(exitCode, 0u) << "vornkey check failed in the folder";
}

}  // namespace
