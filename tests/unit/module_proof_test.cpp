// SPDX-License-Identifier: Apache-2.0
#include "admission/module_proof.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "case_name.h"
#include "core/proof_string.h"
#include "platform/platform.h"
#include "vorn_handshake_settings.h"

namespace vorn {
namespace {

// The proof as its definition reads: "%d", path, suffix, lowered by the
// platform's own rule, through the proof string.
std::string DefinedProof(int number, const std::string& path) {
  std::string text = std::to_string(number) + path + VORN_PROOF_SUFFIX;
  platform::LowerCase(text);
  DesKeySchedule schedule;
  return MakeProofString(schedule, VORN_PROOF_KEY_TEXT, text);
}

struct ProofCase {
  const char* name;
  int number;
  std::string path;
};

class ModuleProof : public testing::TestWithParam<ProofCase> {};

TEST_P(ModuleProof, IsTheDefinedProof) {
  const ProofCase& c = GetParam();
  EXPECT_EQ(ProofStringFor(c.number, c.path), DefinedProof(c.number, c.path));
}

TEST_P(ModuleProof, IsWrittenWhenItFitsAndOnlyThen) {
  const ProofCase& c = GetParam();
  const std::string proof = DefinedProof(c.number, c.path);
  // The eight spare bytes show how far a write reaches. With a capacity of proof.size() every byte
  // must stay 'x', though the needed size is still returned; with one byte more, the proof and its
  // zero go in and seven spare bytes remain.
  std::string answer(proof.size() + 8, 'x');
  EXPECT_EQ(WriteProofFor(c.number, c.path, answer.data(), proof.size()),
            proof.size() + 1);
  EXPECT_EQ(answer, std::string(proof.size() + 8, 'x')) << "one byte short";
  EXPECT_EQ(WriteProofFor(c.number, c.path, answer.data(), proof.size() + 1),
            proof.size() + 1);
  EXPECT_EQ(answer.substr(0, proof.size() + 1), proof + '\0');
  EXPECT_EQ(answer.substr(proof.size() + 1), std::string(7, 'x'));
}

// The lowest 32-bit int is written as a subtraction because 2147483648 does not fit an int before
// the minus is applied. The long path has 3 + 700 + 10 = 713 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleProof,
    testing::Values(ProofCase{"MixedCase", 1234, "C:\\Keys\\VornManage.DLL"},
                    ProofCase{"NegativeNumber", -2147483647 - 1,
                              "/opt/Vorn/libVornManage.so"},
                    ProofCase{"Empty", 0, ""},
                    ProofCase{"HighBytes", 4721,
                              "C:\\Programme\\\xC4\xD6\xDC\\VORN.dll"},
                    ProofCase{"LongerThanTheStack", 4721,
                              "C:\\" + std::string(700, 'D') + "\\key_a.dll"}),
    test::CaseName());

// A remembered proof must never stand for another name or another
// driver's folder: each call gives what a fresh computation gives.
TEST(ExpectedProofMemo, FollowsEveryChangeOfNameAndFolder) {
  const platform::ModuleHandle program =
      platform::ModuleOfAddress(reinterpret_cast<const void*>(&DefinedProof));
  // The C runtime's module, in a folder of its own.
  const platform::ModuleHandle runtime =
      platform::ModuleOfAddress(reinterpret_cast<const void*>(&std::strlen));
  ASSERT_NE(program, nullptr);
  ASSERT_NE(runtime, nullptr);
  ExpectedProofMemo memo;
  const struct {
    platform::ModuleHandle module;
    const char* name;
  } steps[] = {{program, "key_a"}, {program, "key_a"}, {program, "key_b"},
               {runtime, "key_b"}, {program, "key_b"}, {program, "key_a"}};
  for (const auto& step : steps) {
    const auto fresh = ExpectedDriverProof(step.module, step.name);
    ASSERT_TRUE(fresh.has_value()) << step.name;
    EXPECT_EQ(memo.For(step.module, step.name), fresh) << step.name;
  }
}

}  // namespace
}  // namespace vorn
