//===- VGPUBitIntrinsicsTest.cpp - Bit counts and reversal on the host ----===//
//
// The selected population counts, zero counts (bytes through their 16-bit
// widening, the clamp of the count work-around) and bit reversals run by
// the host model of VGPUMIInterpreter.h against C++.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIInterpreter.h"
#include "VGPUSelectorTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace llvm;
using namespace vglc_test;

namespace {

const char *const Mk4 = "mk4kv1-unknown-unknown";

std::string unary(const std::string &Callee, const char *Ty,
                  const char *Extra = "") {
  return std::string("declare ") + Ty + " @" + Callee + "(" + Ty +
         (*Extra ? ", i1" : "") + ")\ndefine " + Ty + " @main(" + Ty +
         " %a) {\n  %r = call " + Ty + " @" + Callee + "(" + Ty + " %a" +
         Extra + ")\n  ret " + Ty + " %r\n}\n";
}

uint32_t hostCount(const char *Op, unsigned W, uint32_t X) {
  X &= W == 32 ? ~0u : (1u << W) - 1;
  uint32_t N = 0;
  if (std::string(Op) == "ctpop") {
    for (; X; X &= X - 1)
      ++N;
    return N;
  }
  bool Leading = std::string(Op) == "ctlz";
  for (unsigned I = 0; I != W; ++I) {
    if ((X >> (Leading ? W - 1 - I : I)) & 1)
      break;
    ++N;
  }
  return N;
}

// Every byte exhaustively, 16 and 32 bits at their boundaries and sampled;
// a zero byte counts 8 leading zeros, not 16.
TEST(MIInterpreterBitCounts, CountsAgainstHost) {
  struct Ty {
    const char *Name;
    unsigned W;
  } Types[] = {{"i8", 8}, {"i16", 16}, {"i32", 32}};
  for (const char *Op : {"ctpop", "ctlz", "cttz"})
    for (const Ty &T : Types) {
      std::string Callee = std::string("llvm.") + Op + "." + T.Name;
      SelectedInstruction S(Mk4, 1,
                            unary(Callee, T.Name,
                                  std::string(Op) == "ctpop" ? "" : ", i1 false"));
      ASSERT_TRUE(S.ok()) << Callee;
      std::vector<uint32_t> Values = {0, 1, 0x80, 0xff, 0x100, 0x8000, 0xffff,
                                      0x10000, 0x80000000u, 0xffffffffu};
      if (T.W == 8)
        for (uint32_t V = 0; V != 256; ++V)
          Values.push_back(V);
      std::mt19937 Rng(17);
      for (unsigned K = 0; K != 500; ++K)
        Values.push_back(Rng() >> (Rng() & 31));
      unsigned Bad = 0;
      uint32_t Mask = T.W == 32 ? ~0u : (1u << T.W) - 1;
      for (uint32_t V : Values) {
        uint32_t Got = S.run(V & Mask) & Mask, Want = hostCount(Op, T.W, V);
        if (Got != Want && Bad++ < 5)
          ADD_FAILURE() << Callee << "(" << (V & Mask) << ") = " << Got
                        << ", want " << Want;
      }
    }
}

TEST(MIInterpreterBitCounts, BitReverseOfEachWidth) {
  struct Ty {
    const char *Name;
    unsigned W;
  } Types[] = {{"i8", 8}, {"i16", 16}, {"i32", 32}};
  for (const Ty &T : Types) {
    std::string Callee = std::string("llvm.bitreverse.") + T.Name;
    SelectedInstruction S(Mk4, 1, unary(Callee, T.Name));
    ASSERT_TRUE(S.ok()) << Callee;
    uint32_t Mask = T.W == 32 ? ~0u : (1u << T.W) - 1;
    std::mt19937 Rng(23);
    unsigned Bad = 0;
    for (unsigned K = 0; K != 1000; ++K) {
      uint32_t V = (K < 2 ? (K ? Mask : 1u) : Rng()) & Mask, Want = 0;
      for (unsigned I = 0; I != T.W; ++I)
        Want |= ((V >> I) & 1) << (T.W - 1 - I);
      uint32_t Got = S.run(V) & Mask;
      if (Got != Want && Bad++ < 5)
        ADD_FAILURE() << Callee << "(" << V << ") = " << Got << ", want "
                      << Want;
    }
  }
}

// The byte swap of a word and of a half (through the word).
TEST(MIInterpreterBitCounts, ByteSwapOfWordsAndHalves) {
  for (unsigned W : {16u, 32u}) {
    const char *Ty = W == 32 ? "i32" : "i16";
    SelectedInstruction S(Mk4, 1, unary(std::string("llvm.bswap.") + Ty, Ty));
    ASSERT_TRUE(S.ok()) << Ty;
    uint32_t Mask = W == 32 ? ~0u : 0xffffu;
    std::mt19937 Rng(29);
    unsigned Bad = 0;
    for (unsigned K = 0; K != 1000; ++K) {
      uint32_t V = (K == 0 ? 0x12345678u : K == 1 ? ~0u : Rng()) & Mask;
      uint32_t Want = W == 32 ? __builtin_bswap32(V) : __builtin_bswap16(V);
      uint32_t Got = S.run(V) & Mask;
      if (Got != Want && Bad++ < 5)
        ADD_FAILURE() << "bswap." << Ty << "(" << V << ") = " << Got
                      << ", want " << Want;
    }
  }
}

} // namespace
