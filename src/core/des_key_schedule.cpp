#include "core/des_key_schedule.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/des_tables.h"

namespace vorn {
namespace {

constexpr std::uint32_t kMask28 = 0x0FFFFFFFU;

std::uint32_t Rotl28(std::uint32_t value, unsigned count) {
  return ((value << count) | (value >> (28 - count))) & kMask28;
}

std::uint32_t LoadBigEndian(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 |
         static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 |
         static_cast<std::uint32_t>(bytes[3]);
}

void StoreBigEndian(std::uint32_t value, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(value >> 24);
  bytes[1] = static_cast<unsigned char>(value >> 16);
  bytes[2] = static_cast<unsigned char>(value >> 8);
  bytes[3] = static_cast<unsigned char>(value);
}

// Exchanges the bits of `a` at mask << shift with the bits of `b` at mask.
void SwapMove(std::uint32_t& a, std::uint32_t& b, int shift,
              std::uint32_t mask) {
  const std::uint32_t diff = ((a >> shift) ^ b) & mask;
  b ^= diff;
  a ^= diff << shift;
}

// The halves stay rotated left by one so each S-box input is one byte.
void InitialPermutation(std::uint32_t& left, std::uint32_t& right) {
  SwapMove(left, right, 4, 0x0F0F0F0FU);
  SwapMove(left, right, 16, 0x0000FFFFU);
  SwapMove(right, left, 2, 0x33333333U);
  SwapMove(right, left, 8, 0x00FF00FFU);
  SwapMove(left, right, 1, 0x55555555U);
  left = std::rotl(left, 1);
  right = std::rotl(right, 1);
}

// Exact inverse of InitialPermutation.
void FinalPermutation(std::uint32_t& left, std::uint32_t& right) {
  left = std::rotr(left, 1);
  right = std::rotr(right, 1);
  SwapMove(left, right, 1, 0x55555555U);
  SwapMove(right, left, 8, 0x00FF00FFU);
  SwapMove(right, left, 2, 0x33333333U);
  SwapMove(left, right, 16, 0x0000FFFFU);
  SwapMove(left, right, 4, 0x0F0F0F0FU);
}

std::uint32_t Lookup(std::size_t box, std::uint32_t word, int shift) {
  return des::kRoundTables[box][(word >> shift) & 0x3FU];
}

// f(R, K) for a rotated half; the result is already rotated too.
std::uint32_t Feistel(std::uint32_t half, std::uint32_t key0,
                      std::uint32_t key1) {
  const std::uint32_t w = key0 ^ std::rotr(half, 4);
  const std::uint32_t w2 = key1 ^ half;
  return Lookup(0, w, 24) ^ Lookup(2, w, 16) ^ Lookup(4, w, 8) ^
         Lookup(6, w, 0) ^ Lookup(1, w2, 24) ^ Lookup(3, w2, 16) ^
         Lookup(5, w2, 8) ^ Lookup(7, w2, 0);
}

}  // namespace

void DesKeySchedule::MakeKeySchedule(const unsigned char key[8]) {
  std::uint64_t cd = 0;
  for (std::size_t i = 0; i < 8; ++i) cd |= des::kPc1Tables[i][key[i] >> 1];
  const auto c = static_cast<std::uint32_t>(cd >> 28);
  const auto d = static_cast<std::uint32_t>(cd) & kMask28;
  // Unrolled, the rotations become constants.
#pragma GCC unroll 16
  for (std::size_t round = 0; round < 16; ++round) {
    const unsigned shift = des::kRotations[round];
    const std::uint64_t rotated =
        std::uint64_t{Rotl28(c, shift)} << 28 | Rotl28(d, shift);
    std::uint64_t packed = 0;
    for (std::size_t chunk = 0; chunk < 8; ++chunk) {
      packed |= des::kPc2Tables[chunk][(rotated >> (49 - 7 * chunk)) & 0x7FU];
    }
    words_[2 * round] = static_cast<std::uint32_t>(packed >> 32);
    words_[2 * round + 1] = static_cast<std::uint32_t>(packed);
  }
}

bool DesKeySchedule::EncipherBlocks(const unsigned char key[8],
                                    unsigned char* buffer, int blockCount) {
  if (buffer == nullptr || blockCount < 1) return false;
  MakeKeySchedule(key);
  const auto count = static_cast<std::size_t>(blockCount);
  for (std::size_t i = 0; i < count; ++i) EncipherBlock(buffer + 8 * i);
  return true;
}

void DesKeySchedule::EncipherBlock(unsigned char* block) const {
  std::uint32_t left = LoadBigEndian(block);
  std::uint32_t right = LoadBigEndian(block + 4);
  InitialPermutation(left, right);
  for (std::size_t k = 0; k < words_.size(); k += 4) {
    left ^= Feistel(right, words_[k], words_[k + 1]);
    right ^= Feistel(left, words_[k + 2], words_[k + 3]);
  }
  // The output block is R16 || L16.
  FinalPermutation(right, left);
  StoreBigEndian(right, block);
  StoreBigEndian(left, block + 4);
}

}  // namespace vorn
