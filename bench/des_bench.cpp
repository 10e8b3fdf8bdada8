// SPDX-License-Identifier: Apache-2.0
// Our cipher against OpenSSL's doing the same work: the proof string built
// the same way around either cipher, and bare block enciphering.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "benches.h"
#include "core/proof_string.h"
#include "vorn_handshake_settings.h"

namespace vorn::bench {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The two ways to use the other cipher: one key schedule for a whole call, or a new one for every
// block. Our cipher is measured against both.
struct Rival {
  bool keyPerBlock;
  const char* name;
};
constexpr Rival kRivals[] = {{false, "OpenSSL, key set once"},
                             {true, "OpenSSL, key set every block"}};

// The unchecked call skips the parity and weak-key tests, so a key folded from text is accepted
// whatever its bits are.
void SetKey(const unsigned char key[8], DES_key_schedule& schedule) {
  DES_cblock block;
  std::memcpy(block, key, sizeof block);
  DES_set_key_unchecked(&block, &schedule);
}

// Enciphers in place: the same eight bytes are input and output.
void Encipher(unsigned char* block, DES_key_schedule& schedule) {
  auto* cblock = reinterpret_cast<DES_cblock*>(block);
  DES_ecb_encrypt(cblock, cblock, &schedule, DES_ENCRYPT);
}

// The proof string with OpenSSL as its cipher.
std::string RivalProof(std::string_view keyText, std::string_view text,
                       bool keyPerBlock) {
  unsigned char key[8] = {};
  for (std::size_t i = 0; i < keyText.size(); ++i) {
    // Folds a key text of any length into eight bytes. The ninth character is XORed onto the
    // first, and a text shorter than eight leaves the remaining bytes zero.
    key[i % 8] ^= static_cast<unsigned char>(keyText[i]);
  }
  DES_key_schedule schedule;
  if (!keyPerBlock) SetKey(key, schedule);
  std::string proof;
  // Sixteen hex digits for each started block, plus one for the length digit: 152 bytes make 19
  // blocks, so 305 characters are reserved and the string need not grow while it is timed.
  proof.reserve(16 * ((text.size() + 7) / 8) + 1);
  for (std::size_t pos = 0; pos < text.size(); pos += 8) {
    // Cleared for every block, so a short last chunk is padded with zeros.
    unsigned char block[8] = {};
    const std::string_view chunk = text.substr(pos, 8);
    std::memcpy(block, chunk.data(), chunk.size());
    if (keyPerBlock) SetKey(key, schedule);
    Encipher(block, schedule);
    for (unsigned char byte : block) {
      proof.push_back(kHex[byte >> 4]);
      proof.push_back(kHex[byte & 0x0FU]);
    }
  }
  // Records how many bytes of the last block are text, which the zero padding alone would not
  // show. Twelve bytes give 32 hex digits and then '4'; a multiple of eight adds nothing.
  if (text.size() % 8)
    proof.push_back(static_cast<char>('0' + text.size() % 8));
  return proof;
}

void RivalBlocks(const unsigned char key[8], unsigned char* buffer, int count,
                 bool keyPerBlock) {
  DES_key_schedule schedule;
  if (!keyPerBlock) SetKey(key, schedule);
  for (int i = 0; i < count; ++i) {
    if (keyPerBlock) SetKey(key, schedule);
    Encipher(buffer + 8 * i, schedule);
  }
}

// Doubles the 43-character sample until it is long enough, then cuts it: 152 bytes come from 43,
// 86, 172.
std::string TextOf(std::size_t length) {
  std::string text = "4721c:\\keys\\vorndll\\key_bench.dll#vorn-key#";
  while (text.size() < length) text += text;
  text.resize(length);
  return text;
}

void ProofRows(std::size_t length, const Options& options, Report& report) {
  const std::string text = TextOf(length);
  DesKeySchedule ours;
  for (const Rival& rival : kRivals) {
    // Both sides must give the same string before either is timed, otherwise the ratio would
    // compare different work. This also runs once for each way of setting the key.
    if (RivalProof(VORN_PROOF_KEY_TEXT, text, rival.keyPerBlock) !=
        MakeProofString(ours, VORN_PROOF_KEY_TEXT, text)) {
      Fail("OpenSSL and ours disagree on the proof string");
    }
    auto oursBody = [&] {
      KeepAlive(MakeProofString(ours, VORN_PROOF_KEY_TEXT, text));
    };
    auto rivalBody = [&] {
      KeepAlive(RivalProof(VORN_PROOF_KEY_TEXT, text, rival.keyPerBlock));
    };
    report.Add(TargetRow{
        "4. MakeProofString, " + std::to_string(length) + " bytes", rival.name,
        Compare(oursBody, rivalBody, options), 1.0, true});
  }
}

void BlockRows(int count, const Options& options, Report& report) {
  const unsigned char key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  // Both bodies encipher this buffer in place, so each pass takes the previous pass's output as
  // its input and no refill is timed.
  std::vector<unsigned char> buffer(8 * static_cast<std::size_t>(count), 0x5A);
  DesKeySchedule ours;
  for (const Rival& rival : kRivals) {
    auto oursBody = [&] {
      KeepAlive(ours.EncipherBlocks(key, buffer.data(), count));
      KeepAlive(buffer.data()[0]);
    };
    auto rivalBody = [&] {
      RivalBlocks(key, buffer.data(), count, rival.keyPerBlock);
      KeepAlive(buffer.data()[0]);
    };
    report.Add(TargetRow{"4. EncipherBlocks, " + std::to_string(count) +
                             (count == 1 ? " block" : " blocks"),
                         rival.name, Compare(oursBody, rivalBody, options), 1.0,
                         true});
  }
}

}  // namespace

void RunDesBench(const RunSettings& settings, Report& report) {
  // Both lengths are multiples of eight, 8 and 19 blocks, so the timed proofs carry no length
  // digit.
  for (std::size_t length : {64U, 152U}) {
    ProofRows(length, settings.options, report);
  }
  // With one block both rivals set the key once and do the same work. With 1000 blocks they differ
  // by 999 key set-ups, which shows what reusing the schedule saves.
  for (int count : {1, 1000}) BlockRows(count, settings.options, report);
}

}  // namespace vorn::bench
