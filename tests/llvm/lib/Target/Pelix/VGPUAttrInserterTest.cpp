//===- VGPUAttrInserterTest.cpp - End-of-input marking --------------------===//

#include "VGPUHazardTestSupport.h"

#include "VGPUInstrInfo.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

const uint64_t EI = uint64_t(1) << 57;

std::string marked(const std::string &Body, const std::string &Triple = "mk4kv1-unknown-unknown",
                   unsigned Lang = 1) {
  HazardFixture F;
  EXPECT_TRUE(F.load(Body, Triple, Lang, 1));
  F.run("VGPUAttrInserter");
  return F.text();
}

std::string imm(uint64_t V) { return std::to_string(V); }

TEST(AttrInserter, Strategies) {
  const std::string Bary0 = "$r0_a = BARYi 0, $r1_a, 1\n";
  const std::string Bary1 = "$r0_b = BARYi 1, $r1_a, 1\n";
  struct Case {
    const char *Name;
    std::string Triple, In, Out;
    unsigned Lang;
  };
  const Case Cases[] = {
      {"language 0", "mk4kv1-unknown-unknown", Bary0 + Bary1 + "END 0",
       "bb.0:\n" + Bary0 + Bary1 + "END 0\n", 0},
      {"single block: the last fetch", "mk4kv1-unknown-unknown",
       Bary0 + Bary1 + "$r2_a = FMULrr $r0_a, $r0_b, 1\nEND 0",
       "bb.0:\n" + Bary0 + "$r0_b = BARYi 1, $r1_a, " + imm(EI | 1) +
           "\n$r2_a = FMULrr $r0_a, $r0_b, 1\nEND 0\n",
       1},
      {"single block: the last fetch near the end", "mk4kv1-unknown-unknown",
       Bary0 + "$r2_a = FMULrr $r0_a, $r0_a, 1\n$r2_b = FMULrr $r0_a, $r0_a, 1\n"
               "$r2_c = FMULrr $r0_a, $r0_a, 1\n" + Bary1 + "$r2_d = FMULrr $r0_a, $r0_b, 1\nEND 0",
       "bb.0:\n" + Bary0 + "$r2_a = FMULrr $r0_a, $r0_a, 1\n$r2_b = FMULrr $r0_a, $r0_a, 1\n"
               "$r2_c = FMULrr $r0_a, $r0_a, 1\n$r0_b = BARYi 1, $r1_a, " + imm(EI | 1) +
           "\n$r2_d = FMULrr $r0_a, $r0_b, 1\nEND 0\n",
       1},
      {"single block: the last fetch of several near the start", "mk4kv1-unknown-unknown",
       Bary0 + Bary1 + "$r2_a = FMULrr $r0_a, $r0_a, 1\n$r2_b = FMULrr $r0_a, $r0_a, 1\n"
               "$r2_c = FMULrr $r0_a, $r0_a, 1\n$r2_d = FMULrr $r0_a, $r0_b, 1\nEND 0",
       "bb.0:\n" + Bary0 + "$r0_b = BARYi 1, $r1_a, " + imm(EI | 1) +
           "\n$r2_a = FMULrr $r0_a, $r0_a, 1\n$r2_b = FMULrr $r0_a, $r0_a, 1\n"
           "$r2_c = FMULrr $r0_a, $r0_a, 1\n$r2_d = FMULrr $r0_a, $r0_b, 1\nEND 0\n",
       1},
      {"only placeholders", "mk4kv1-unknown-unknown",
       "$r0_a, $r0_b, $r0_c, $r0_d = ICONST 0, 1\nEND 0",
       "bb.0:\n$r0_a, $r0_b, $r0_c, $r0_d = ICONST 0, 1\nEND 0\n", 1},
      {"if-else joining on Mk3", "mk3av1-unknown-unknown",
       "bb.0:\nBRANCH $p0_a, %bb.2, 0\nbb.1:\n" + Bary0 + "JUMP %bb.3, 0\nbb.2:\n" + Bary1 +
           "bb.3:\n$r2_a = FMULrr $r0_a, $r0_b, 1\nEND 0",
       "bb.0:\nBRANCH $p0_a, %bb.2, 0\nbb.1:\n" + Bary0 + "JUMP %bb.3, 0\nbb.2:\n" + Bary1 +
           "bb.3:\n$hw_r63 = BARYi 0, $r0_a, " + imm(EI) +
           "\n$r2_a = FMULrr $r0_a, $r0_b, 1\nEND 0\n",
       1},
      {"several exits: no EI", "mk3av1-unknown-unknown",
       "bb.0:\nBRANCH $p0_a, %bb.2, 0\nbb.1:\n" + Bary0 + "END 0\nbb.2:\n" + Bary1 + "END 0",
       "bb.0:\nBRANCH $p0_a, %bb.2, 0\nbb.1:\n" + Bary0 + "END 0\nbb.2:\n" + Bary1 + "END 0\n",
       1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(marked(C.In, C.Triple, C.Lang), C.Out);
  }
}

TEST(AttrInserter, FetchAfterKill) {
  // A kill after the block's fetches is fine, wherever the two meet; a
  // fetch after a kill is refused.
  const std::string Mul = "$r2_a = FMULrr $r0_a, $r0_a, 1\n";
  const std::string Fetch = "$r0_a = BARYi 0, $r1_a, 1\n", Kill = "KILLFIBER $p0_a, 1\n";
  for (unsigned Muls : {0u, 1u, 4u}) {
    std::string Pad;
    for (unsigned K = 0; K != Muls; ++K)
      Pad += Mul;
    SCOPED_TRACE(Muls);
    EXPECT_NO_THROW(marked(Fetch + Pad + Kill + Pad + "END 0"));
    EXPECT_THROW(marked(Kill + Pad + Fetch + Pad + "END 0"), vgpu::FatalError);
    EXPECT_THROW(marked(Fetch + Kill + Pad + Fetch + Pad + Mul + Mul + "END 0"),
                 vgpu::FatalError);
    EXPECT_THROW(marked(Pad + Pad + Mul + Mul + Kill + Fetch + "END 0"), vgpu::FatalError);
    EXPECT_THROW(marked(Pad + Pad + Mul + Mul + Kill + Fetch + Kill + "END 0"),
                 vgpu::FatalError);
  }
}

TEST(AttrInserter, DummyAfterLdlv) {
  std::string T = marked("$r0_a, $r0_b, $r0_c = LDLVi 0, 1, 1\n$r2_a = FMULrr $r0_a, $r0_b, 1\nEND 0");
  EXPECT_NE(T.find("$hw_r63 = BARYi 0, $r0_a, " + imm(EI | 0x2001)), std::string::npos) << T;
}

} // namespace
