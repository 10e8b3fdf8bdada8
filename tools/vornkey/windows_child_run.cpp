// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "child_run.h"
#include "probes/process_probe.h"

namespace vornkey {

namespace {

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::wstring WideOf(const std::string& text, UINT codePage) {
  const int length = MultiByteToWideChar(
      codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), length);
  return wide;
}

// Quoted as the C runtime splits a command line back into arguments.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

ChildRun::ChildRun(const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  reports_ = reinterpret_cast<std::intptr_t>(readEnd);
  HandleCloser writer{writeEnd};
  HandleCloser nothing{CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr)};
  const std::wstring program = WideOf(vorn::platform::ProgramPath(), CP_UTF8);
  std::wstring line;
  AppendQuoted(line, program);
  // The arguments came in the ANSI code page and go back in it.
  for (const std::string& argument : arguments)
    AppendQuoted(line, WideOf(argument, CP_ACP));
  AppendQuoted(line, WideOf(kReportOption, CP_ACP));
  AppendQuoted(line,
               std::to_wstring(reinterpret_cast<std::uintptr_t>(writeEnd)));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.handle;
  startup.hStdOutput = nothing.handle;
  startup.hStdError = nothing.handle;
  PROCESS_INFORMATION process{};
  started_ = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr,
                            TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                            &process) != 0;
  if (!started_) return;
  CloseHandle(process.hThread);
  process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

ChildRun::~ChildRun() {
  if (started_) {
    Kill();
    Wait();
  }
  if (reports_ != -1) CloseHandle(AsHandle(reports_));
}

ChildRun::Read ChildRun::ReadFor(std::string& into,
                                 std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool ended = false;
  for (;;) {
    DWORD waiting = 0;
    if (!PeekNamedPipe(AsHandle(reports_), nullptr, 0, nullptr, &waiting,
                       nullptr)) {
      return Read::kClosed;
    }
    if (waiting > 0) {
      char bytes[65536];
      DWORD got = 0;
      if (!ReadFile(AsHandle(reports_), bytes,
                    waiting < sizeof bytes ? waiting : sizeof bytes, &got,
                    nullptr) ||
          got == 0) {
        return Read::kClosed;
      }
      into.append(bytes, got);
      return Read::kSome;
    }
    // A child that ended and left nothing to read is done, even where a
    // process it started still holds the pipe.
    if (ended) return Read::kClosed;
    if (std::chrono::steady_clock::now() > deadline) return Read::kQuiet;
    ended = WaitForSingleObject(AsHandle(process_), 2) == WAIT_OBJECT_0;
  }
}

void ChildRun::Kill() {
  if (started_) TerminateProcess(AsHandle(process_), 1);
}

Ending ChildRun::Wait() {
  Ending ending;
  if (!started_) return ending;
  WaitForSingleObject(AsHandle(process_), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(AsHandle(process_), &code);
  CloseHandle(AsHandle(process_));
  started_ = false;
  char text[64];
  if (code >= 0xC0000000UL) {
    std::snprintf(text, sizeof text, "ends by exception 0x%08lx",
                  static_cast<unsigned long>(code));
  } else {
    std::snprintf(text, sizeof text, "exits with status %lu",
                  static_cast<unsigned long>(code));
  }
  ending.normal = code == 0;
  ending.how = text;
  return ending;
}

namespace {
DWORD calling = 0;
}

void MarkCallingThread() { calling = GetCurrentThreadId(); }

bool OnCallingThread() { return GetCurrentThreadId() == calling; }

ReportChannel::ReportChannel(const std::string& value) {
  char* end = nullptr;
  const unsigned long long handle = std::strtoull(value.c_str(), &end, 10);
  DWORD flags = 0;
  if (end != value.c_str() && *end == 0 &&
      GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags)) {
    end_ = static_cast<std::intptr_t>(handle);
    // What the driver starts must not inherit it.
    SetHandleInformation(AsHandle(end_), HANDLE_FLAG_INHERIT, 0);
  }
}

bool ReportChannel::IsOpen() const { return end_ != -1; }

void ReportChannel::Write(std::string_view bytes) const {
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!WriteFile(AsHandle(end_), bytes.data(),
                   static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put == 0) {
      return;
    }
    bytes.remove_prefix(put);
  }
}

}  // namespace vornkey
