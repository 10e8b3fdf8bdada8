// SPDX-License-Identifier: Apache-2.0
// A key that lives in "key_soft.state" beside the driver, or where its user
// may write it (state_place.h). The library loads
// the driver afresh for every request, so every call reads the file, and
// every write replaces it whole.
#include "key_soft.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "key_file_rules.h"
#include "platform/platform.h"
#include "soft_state.h"
#include "state_file.h"
#include "state_place.h"
#include "vorn_driver.h"

namespace {

using key_soft::KeyState;

// Only needed until the library has asked for it within the same request.
char lastError[VORN_DRIVER_TEXT_SIZE];

// One zero byte is enough, because GetLastErrStr measures the text with strlen.
void ClearError() { lastError[0] = '\0'; }

// Hands back the code it was given, so a caller can record the text and fail in one return
// statement. It allocates nothing, which lets Guarded use it after memory has run out; text that
// doesn't fit is cut to leave room for the terminator.
int Fail(int code, std::string_view text) noexcept {
  std::size_t length = std::min(text.size(), sizeof lastError - 1);
  std::memcpy(lastError, text.data(), length);
  lastError[length] = '\0';
  return code;
}

int Damaged(const vorn::platform::Location& path, const std::string& problem) {
  return Fail(KEY_SOFT_STATE_DAMAGED,
              "key_soft: state file " + vorn::platform::LocationText(path) +
                  " is damaged: " + problem +
                  "; fix it or delete it (a deleted state is made again "
                  "with the default key)");
}

int Store(const vorn::platform::Location& path, const KeyState& state,
          const char* verb) {
  const auto stored =
      vorn::platform::ReplacePrivateFile(path, key_soft::FormatState(state));
  if (stored) return 0;
  return Fail(KEY_SOFT_STATE_IO, std::string("key_soft: cannot ") + verb +
                                     " state file " +
                                     vorn::platform::LocationText(path) + ": " +
                                     stored.Why().reason);
}

// A missing state is a new key; a damaged one is left for the user to see.
int LoadKey(KeyState& state, vorn::platform::Location& path) {
  path = key_soft::StatePath();
  const auto read =
      vorn::platform::ReadPrivateFile(path, key_soft::kStateFileMax + 1);
  if (read.Is(vorn::platform::Failure::kMissing)) {
    state = key_soft::DefaultState();
    return Store(path, state, "create");
  }
  if (!read) {
    return Fail(KEY_SOFT_STATE_IO, "key_soft: cannot read state file " +
                                       vorn::platform::LocationText(path) +
                                       ": " + read.Why().reason);
  }
  if (read->bytes.size() > key_soft::kStateFileMax) {
    return Damaged(
        path,
        "larger than " + std::to_string(key_soft::kStateFileMax) + " bytes");
  }
  key_soft::Parsed parsed = key_soft::ParseState(read->bytes);
  if (!parsed.ok) return Damaged(path, parsed.problem);
  state = std::move(parsed.state);
  return 0;
}

// Runs the body of an exported operation and returns its code. Clearing first keeps an earlier
// failure's text from being reported for this call, and catching everything keeps C++ exceptions
// from crossing the C interface. Message building in the body may therefore throw freely.
template <typename Body>
int Guarded(Body body) noexcept {
  try {
    ClearError();
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(KEY_SOFT_INTERNAL, "key_soft: out of memory");
  } catch (...) {
    return Fail(KEY_SOFT_INTERNAL, "key_soft: internal failure");
  }
}

// The argument rules every driver of the tree shares, in this driver's name.
int Refuse(const key_files::Problem& problem) {
  if (problem.code == 0) return 0;
  return Fail(problem.code, "key_soft: " + problem.text);
}

int CheckFileId(vorn_driver_value fileId, const char* call) {
  return Refuse(key_files::FileIdProblem(fileId, call));
}

int CheckLength(vorn_driver_value length, const char* call, const char* name) {
  return Refuse(key_files::LengthProblem(length, call, name));
}

int CheckPointer(const void* pointer, const char* call, const char* name) {
  return Refuse(key_files::PointerProblem(pointer, call, name));
}

int CheckWriteArguments(vorn_driver_value fileId, vorn_driver_value offset,
                        const void* data, vorn_driver_value length) {
  return Refuse(key_files::WriteProblem(fileId, offset, data, length));
}

// Grows the stored file only when the write ends past it, filling any gap with zeros: 4 bytes at
// offset 20 of a 10-byte file make it 24 bytes long, with bytes 10 to 19 zero. A write inside the
// file keeps its size and the bytes around it. The caller must have checked the range.
void WriteBytes(std::vector<unsigned char>& file, std::size_t offset,
                const unsigned char* data, std::size_t length) {
  if (file.size() < offset + length) file.resize(offset + length, 0);
  std::memcpy(file.data() + offset, data, length);
}

}  // namespace

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}

// The second argument is not used.
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL GetHardKeyID(vorn_id_word* pbuf,
                                                     vorn_driver_value) {
  return Guarded([&] {
    if (int code = CheckPointer(pbuf, "GetHardKeyID", "pbuf")) return code;
    KeyState state;
    vorn::platform::Location path;
    if (int code = LoadKey(state, path)) return code;
    std::copy(state.id.begin(), state.id.end(), pbuf);
    return 0;
  });
}

// The argument is not used: the answer is the stored check code.
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  return Guarded([&] {
    KeyState state;
    vorn::platform::Location path;
    if (int code = LoadKey(state, path)) return code;
    if (state.check == 0) return 0;
    return Fail(state.check, "key_soft: check code " +
                                 std::to_string(state.check) + " from " +
                                 vorn::platform::LocationText(path));
  });
}

// readParam is not used.
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL ReadHardKey(unsigned char* fileBuffer,
                                                    int fileLength,
                                                    vorn_driver_value,
                                                    int fileId) {
  return Guarded([&] {
    if (int code = CheckFileId(fileId, "ReadHardKey")) return code;
    if (int code = CheckLength(fileLength, "ReadHardKey", "fileLength")) {
      return code;
    }
    if (int code = CheckPointer(fileBuffer, "ReadHardKey", "fileBuffer")) {
      return code;
    }
    KeyState state;
    vorn::platform::Location path;
    if (int code = LoadKey(state, path)) return code;
    const auto& file = state.files[static_cast<std::size_t>(fileId)];
    const auto wanted = static_cast<std::size_t>(fileLength);
    const std::size_t stored = std::min(wanted, file.size());
    if (stored > 0) std::memcpy(fileBuffer, file.data(), stored);
    std::memset(fileBuffer + stored, 0, wanted - stored);
    return 0;
  });
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL WriteHardKey(vorn_driver_value fileId,
                                                     vorn_driver_value offset,
                                                     vorn_driver_value data,
                                                     vorn_driver_value length) {
  return Guarded([&] {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (int code = CheckWriteArguments(fileId, offset, bytes, length)) {
      return code;
    }
    KeyState state;
    vorn::platform::Location path;
    if (int code = LoadKey(state, path)) return code;
    if (length == 0) return 0;
    WriteBytes(state.files[static_cast<std::size_t>(fileId)],
               static_cast<std::size_t>(offset), bytes,
               static_cast<std::size_t>(length));
    return Store(path, state, "replace");
  });
}

VORN_DRIVER_EXPORT void VORN_DRIVER_CALL GetLastErrStr(char* errBuffer,
                                                       int* errSize) {
  key_files::CopyLastError(lastError, errBuffer, errSize);
}

}  // extern "C"
