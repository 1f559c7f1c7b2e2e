//===- SpirvMutants.h - Mutants of SPIR-V modules judged ------*- C++ -*-===//
//
// Mutants of a seed module (every word changed, every truncation) through
// the exported interface, each judged against the validator's verdict.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_SPIRV_SPIRVMUTANTS_H
#define VGLC_TESTS_SPIRV_SPIRVMUTANTS_H

#include "SpirvTestSupport.h"

#include <spirv-tools/libspirv.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace vglc_spirv_test {

// The validator's verdict and its first message.
inline bool validatesWithMessage(const std::vector<uint32_t> &Words,
                                 std::string &Message) {
  spvtools::SpirvTools Tools(SPV_ENV_UNIVERSAL_1_3);
  Tools.SetMessageConsumer([&](spv_message_level_t, const char *,
                               const spv_position_t &, const char *M) {
    if (Message.empty())
      Message = M;
  });
  return Tools.Validate(Words);
}

// Rule classes of the validator that the front end leaves to the driver's
// own validation: "<text the validator's message contains>\t<reason>".
inline std::vector<std::string> uncheckedRuleClasses() {
  std::ifstream In(std::string(VGLC_SOURCE_DIR) + "/tests/spir_v/codegen/unchecked-rules.txt");
  std::vector<std::string> Classes;
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#')
      continue;
    size_t Tab = Line.find('\t');
    EXPECT_NE(Tab, std::string::npos) << "a class without its reason: " << Line;
    EXPECT_GT(Line.size(), Tab + 1) << "a class without its reason: " << Line;
    Classes.push_back(Line.substr(0, Tab));
  }
  return Classes;
}

// Every word of Seed set to all ones, one more, one less, and every
// truncation: an invalid mutant is refused with code 2 and a line unless its
// rule's class is listed as unchecked; a valid one compiles to a module that
// verifies or is refused with its reason. With Step > 1 only every Step-th
// mutant is judged (a fixed sample), and of those with Shards > 1 only
// every Shards-th, from the Shard-th on. Returns the number judged.
inline unsigned judgeMutants(vglc_test::TestClient &Client, void *Ctx,
                             const std::vector<uint32_t> &Seed, unsigned Stage,
                             const std::vector<std::string> &Unchecked,
                             unsigned Step = 1, unsigned Shard = 0,
                             unsigned Shards = 1) {
  std::string Message;
  unsigned Index = 0, Judged = 0;
  auto judge = [&](const std::string &Name, const std::vector<uint32_t> &M) {
    unsigned I = Index++;
    if (I % Step != 0 || (I / Step) % std::max(Shards, 1u) != Shard)
      return;
    ++Judged;
    SCOPED_TRACE(Name);
    Message.clear();
    bool Valid = validatesWithMessage(M, Message);
    InterfaceOutcome O = compileModule(Client, Ctx, M, Stage);
    EXPECT_EQ(O.log.find("Assertion failed"), std::string::npos) << O.log;
    // A refusal is a check, never a trap of the translation.
    EXPECT_EQ(O.log.find("internal check failed"), std::string::npos) << O.log;
    if (O.code == 0) {
      if (Valid) {
        EXPECT_TRUE(O.verified) << "a valid mutant's module does not verify";
        return;
      }
      bool Listed = false;
      for (const std::string &C : Unchecked)
        Listed |= Message.find(C) != std::string::npos;
      EXPECT_TRUE(Listed) << "an invalid mutant was accepted: " << Message;
      return;
    }
    // A refusal, of a valid mutant too (an unsupported instruction, no
    // entry point of the name, a schema word), is code 2 with its line.
    EXPECT_EQ(O.code, 2u) << O.log;
    // An input the front end refuses says "ERROR: "; a module it made
    // that does not verify is still its own fault.
    EXPECT_TRUE(O.log.rfind("ERROR: ", 0) == 0 ||
                O.log.rfind("Internal compiler error: ", 0) == 0)
        << "a refusal without its line: \"" << O.log
        << "\" (validator: " << (Valid ? "valid" : Message) << ")";
  };
  std::vector<uint32_t> M = Seed;
  for (size_t W = 1; W < Seed.size(); ++W) {
    for (uint32_t Delta : {0u, 1u, ~0u}) {
      M[W] = Delta ? Seed[W] + Delta : 0xFFFFFFFFu;
      judge("word " + std::to_string(W) + " delta " +
                std::to_string(int32_t(Delta)),
            M);
    }
    M[W] = Seed[W];
  }
  for (size_t Cut = 1; Cut < Seed.size(); ++Cut)
    judge("cut at " + std::to_string(Cut),
          std::vector<uint32_t>(Seed.begin(), Seed.begin() + Cut));
  return Judged;
}

} // namespace vglc_spirv_test

#endif
