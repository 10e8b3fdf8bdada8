// SPDX-License-Identifier: Apache-2.0
// The sixteen rounds and the permutations around them, apart from the key
// schedule, so that both ciphers of the core share them. Free of the C++
// runtime, as the kits that carry it are.
#include "core/des_rounds.h"

#include <bit>
#include <cstddef>

#include "core/des_tables.h"

namespace vorn::des {
namespace {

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
  return kRoundTables[box][(word >> shift) & 0x3FU];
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

void EncipherUnder(std::span<const std::uint32_t, 32> words,
                   unsigned char* block) {
  std::uint32_t left = LoadBigEndian(block);
  std::uint32_t right = LoadBigEndian(block + 4);
  InitialPermutation(left, right);
  for (std::size_t k = 0; k < words.size(); k += 4) {
    left ^= Feistel(right, words[k], words[k + 1]);
    right ^= Feistel(left, words[k + 2], words[k + 3]);
  }
  // The output block is R16 || L16.
  FinalPermutation(right, left);
  StoreBigEndian(right, block);
  StoreBigEndian(left, block + 4);
}

}  // namespace vorn::des
