//===- ShaderStatsTest.cpp - Statistics of instruction words and objects --===//
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/ShaderStatsCSV.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "ShaderObjectBuilder.h"

#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace vcc;
using namespace vcc::stats;
using vglc_test::ShaderObjectBuilder;

namespace {

struct Ins {
  uint32_t Lo = 0, Hi = 0;
  Ins &hi(unsigned Bit, unsigned Width, uint32_t V) {
    Hi |= (V & ((1u << Width) - 1)) << Bit;
    return *this;
  }
  Ins &lo(unsigned Bit, unsigned Width, uint32_t V) {
    Lo |= (V & ((1u << Width) - 1)) << Bit;
    return *this;
  }
};

Ins category(unsigned C) { return Ins().hi(29, 3, C); }
Ins flowOp(unsigned Op) { return category(0).hi(23, 4, Op); }
Ins extFlow(unsigned Op) { return flowOp(Op).hi(17, 1, 1); }
Ins backBranch(int32_t Offset) {
  Ins I = flowOp(1);
  I.Lo = uint32_t(Offset);
  return I;
}
Ins fullALU() { return category(2).hi(20, 1, 1); }
// cmps.s against an integer immediate field.
Ins compareImm(uint32_t Field) {
  return category(2).hi(21, 6, 21).lo(28, 2, 2).lo(16, 12, Field);
}
Ins texture(unsigned Op, unsigned Mask) {
  return category(5).hi(22, 5, Op).hi(8, 4, Mask);
}

// Words of a shader, low word first.
std::vector<uint32_t> wordsOf(const std::vector<Ins> &Code) {
  std::vector<uint32_t> W;
  for (const Ins &I : Code) {
    W.push_back(I.Lo);
    W.push_back(I.Hi);
  }
  return W;
}

// Code padded with full ALU instructions to Count, Code[i] at index i.
std::vector<Ins> program(uint32_t Count,
                         std::initializer_list<std::pair<uint32_t, Ins>> At) {
  std::vector<Ins> P(Count, fullALU());
  for (const auto &A : At)
    P[A.first] = A.second;
  return P;
}

// The walk of the listing and the object statistics.
StaticOBJStats walk(const std::vector<Ins> &Code, uint32_t Gen,
                    StatsLoopState *State = nullptr) {
  StaticOBJStats S;
  S.set(FieldGeneration, Gen);
  S.set(FieldObjectCount, 1);
  std::vector<uint32_t> W = wordsOf(Code);
  StatsLoopState Local;
  StatsLoopState &L = State ? *State : Local;
  detectShaderLoops(L, W.data(), uint32_t(Code.size()));
  for (uint32_t I = 0; I != Code.size(); ++I)
    accumulateInstructionStats(10, &W[2 * I], S, &L, int32_t(I));
  return S;
}

TEST(ShaderStats, RecordLayout) {
  StaticOBJStats S;
  EXPECT_EQ(sizeof(S), 2910u);
  EXPECT_EQ(S.get(0), 500u);
  EXPECT_EQ(S.get(434), 0xFFFFFFFFu);
  for (uint32_t F = 1; F != NumStatsFields; ++F) {
    if (F != 434) {
      ASSERT_EQ(S.get(F), 0u) << F;
    }
  }
  EXPECT_EQ(S.flagByte(), 0);
  EXPECT_FALSE(S.showMaximalWaves());
  // The fields other readers take by number.
  EXPECT_EQ(memOpRptField(MLdc), 226u);
  EXPECT_EQ(memOpRptField(MLdgb), 228u);
  EXPECT_EQ(memOpRptField(MLdlv), 235u);
  EXPECT_EQ(flowField(FLoopBackedges), 456u);
  EXPECT_EQ(resourceField(RFullRegisters), 498u);
  EXPECT_EQ(resourceField(REarlyPreamble), 511u);
  EXPECT_EQ(texDetailField(TBefkill), 101u);
}

TEST(ShaderStats, LoopTripCounts) {
  // A back edge at 9 to 4; compares at 7 and 8 set the count in turn.
  const struct {
    std::vector<std::pair<uint32_t, uint32_t>> Compares; // index, field
    int32_t Count;
  } Cases[] = {
      {{{7, 16}}, 16},
      {{{7, 16}, {8, 8}}, 8},
      {{{7, 0x800 | 16}}, 1}, // a named constant
      {{{7, 0x400 | 16}}, 1}, // a negative integer
      {{{7, 0}}, 1},
      {{{2, 16}}, 1}, // before the loop
  };
  for (const auto &C : Cases) {
    std::vector<Ins> Code = program(11, {{9, backBranch(-5)}});
    for (const auto &P : C.Compares)
      Code[P.first] = compareImm(P.second);
    StatsLoopState L;
    StaticOBJStats S = walk(Code, 3, &L);
    ASSERT_EQ(L.loops.size(), 1u);
    EXPECT_EQ(L.loops[0].start, 4);
    EXPECT_EQ(L.loops[0].end, 9);
    EXPECT_EQ(L.loops[0].count, C.Count);
    // Five instructions outside, six inside weighted by the count.
    EXPECT_EQ(S.get(KindInstWeighted + KAllInstructions),
              5u + 6u * uint32_t(C.Count));
    EXPECT_EQ(S.get(KindInstMain + KAllInstructions), 11u);
    EXPECT_EQ(S.get(flowField(FLoopBackedges)), 0u); // a br, not a jump
  }
}

TEST(ShaderStats, NestedCrossingAndBackwardJumps) {
  // Nested {0, 20} and {5, 10}: inner and outer counts from their compares.
  std::vector<Ins> Nested =
      program(22, {{10, backBranch(-5)}, {20, backBranch(-20)},
                   {7, compareImm(3)}, {15, compareImm(5)}});
  StatsLoopState L;
  StaticOBJStats S = walk(Nested, 3, &L);
  ASSERT_EQ(L.loops.size(), 2u);
  EXPECT_EQ(L.loops[0].count, 5);
  EXPECT_EQ(L.loops[1].count, 3);
  // 1 outside, 15 at weight 5 and 6 at weight 15; the weight comes back to
  // 5 when the inner loop closes.
  EXPECT_EQ(S.get(KindInstWeighted + KAllInstructions), 1u + 15 * 5 + 6 * 15);

  // Crossing {2, 6} and {4, 9} keep every count at 1, also the disjoint
  // loop {12, 14}; so does a second back edge to the same target.
  for (auto Code : {program(16, {{6, backBranch(-4)}, {9, backBranch(-5)},
                                 {14, backBranch(-2)}, {13, compareImm(5)},
                                 {5, compareImm(7)}}),
                    program(14, {{9, backBranch(-5)}, {12, backBranch(-8)},
                                 {6, compareImm(7)}})}) {
    StatsLoopState C;
    StaticOBJStats SC = walk(Code, 3, &C);
    for (const LoopRange &R : C.loops)
      EXPECT_EQ(R.count, 1);
    EXPECT_EQ(SC.get(KindInstWeighted + KAllInstructions), Code.size());
  }

  // A target before instruction 0 sorts last and gets no count.
  StatsLoopState Before;
  walk(program(4, {{1, backBranch(-5)}, {0, compareImm(9)}}), 3, &Before);
  ASSERT_EQ(Before.loops.size(), 1u);
  EXPECT_EQ(Before.loops[0].count, 1);

  // A backward jump counts as a back edge by its generation's sign bit.
  const struct {
    uint32_t Gen, Lo, Edges;
  } Jumps[] = {{1, 1u << 19, 1}, {2, 1u << 31, 1}, {3, 1u << 15, 1},
               {3, 1u << 19, 0}, {1, 1u << 15, 0}};
  for (const auto &J : Jumps) {
    Ins Jump = flowOp(2);
    Jump.Lo = J.Lo;
    StaticOBJStats SJ = walk({fullALU(), Jump}, J.Gen);
    EXPECT_EQ(SJ.get(flowField(FLoopBackedges)), J.Edges) << J.Gen;
    EXPECT_EQ(SJ.get(flowField(FFlow)), 1u);
  }
}

TEST(ShaderStats, FlowAndFlags) {
  // befkill takes the texture repeat count seen before the kill.
  StaticOBJStats K = walk({texture(3, 0xF), texture(3, 0x3), flowOp(5)}, 3);
  EXPECT_EQ(K.get(TexRptMain), 6u);
  EXPECT_EQ(K.get(texDetailField(TBefkill)), 6u);
  EXPECT_EQ(K.get(FieldBefkillWeighted), 6u);
  EXPECT_EQ(K.get(flowField(FFlow)), 1u);

  // (ei) on a bary.f: the main-body index of that instruction.
  Ins Bary = category(2).hi(21, 6, 57).hi(15, 1, 1);
  StaticOBJStats E = walk({flowOp(0), flowOp(0), Bary}, 3);
  EXPECT_EQ(E.get(FieldEIPosition), 2u);
  EXPECT_EQ(E.get(kindInstField(KBaryInputs)), 1u);
  EXPECT_EQ(E.get(kindInstField(KNOPs)), 2u);

  // Post-instruction nops from generation 1: Total NOPs and the repeat
  // count of All Instructions grow, the instruction count does not.
  Ins Post = fullALU().hi(11, 1, 1).hi(19, 1, 1);
  for (uint32_t Gen : {0u, 1u}) {
    StaticOBJStats P = walk({Post}, Gen);
    uint32_t N = Gen ? 3 : 0;
    EXPECT_EQ(P.get(kindRptField(KPostNOPs)), N);
    EXPECT_EQ(P.get(kindRptField(KTotalNOPs)), N);
    EXPECT_EQ(P.get(kindRptField(KAllInstructions)), 1 + N);
    EXPECT_EQ(P.get(kindInstField(KAllInstructions)), 1u);
  }

  // A texture with an empty write mask; a barrier op above 6.
  StaticOBJStats T = walk({texture(0, 0), category(7).hi(23, 4, 9)}, 3);
  EXPECT_EQ(T.get(TexRptMain), 0u);
  EXPECT_EQ(T.get(TexInstMain), 1u);
  EXPECT_EQ(T.get(flowField(FSync)), 1u);

  // (sy) before the first (ei) and in an open lock region.
  Ins MovA0 = category(1).hi(0, 8, 244);
  Ins Sy = fullALU().hi(28, 1, 1);
  Ins Unlock = fullALU().hi(13, 1, 1);
  StaticOBJStats Y = walk({MovA0, Sy, Unlock, Sy}, 3);
  EXPECT_EQ(Y.get(flowField(FSYBeforeEI)), 2u);
  EXPECT_EQ(Y.get(flowField(FSYInLockRegion)), 1u);
  EXPECT_EQ(Y.get(flowField(FLongSync)), 2u);
  EXPECT_EQ(Y.get(LockInstMain), 2u);
  EXPECT_EQ(Y.get(LockRptMain), 2u);
}

TEST(ShaderStats, PreambleAndTheNullLoopState) {
  std::vector<Ins> Code = {extFlow(7), fullALU(), extFlow(8), fullALU()};
  StaticOBJStats S = walk(Code, 3);
  EXPECT_EQ(S.get(KindInstMain), 2u);
  EXPECT_EQ(S.get(KindInstPreamble), 2u);
  EXPECT_EQ(S.get(kindInstField(KALUs)), 1u);
  EXPECT_EQ(S.get(KindInstPreamble + KALUs), 1u);
  EXPECT_EQ(S.get(flowField(FFlow)), 2u);
  EXPECT_EQ(S.get(resourceField(REarlyPreamble)), 1u);

  // Without shpe everything after shps stays in the preamble.
  StaticOBJStats Open = walk({extFlow(7), fullALU(), fullALU()}, 3);
  EXPECT_EQ(Open.get(KindInstPreamble), 2u);

  // Without loop state: weighted = main, no preamble, and the counters that
  // need the state stay 0.
  StaticOBJStats N;
  N.set(FieldGeneration, 3);
  std::vector<Ins> Plain = {extFlow(7), fullALU(), extFlow(11),
                            category(1).hi(0, 8, 244), fullALU().hi(13, 1, 1),
                            texture(0, 1), flowOp(5)};
  std::vector<uint32_t> W = wordsOf(Plain);
  for (uint32_t I = 0; I != Plain.size(); ++I)
    accumulateInstructionStats(10, &W[2 * I], N, nullptr, -1);
  for (uint32_t K = 0; K != NumKinds; ++K) {
    EXPECT_EQ(N.get(KindInstWeighted + K), N.get(KindInstMain + K)) << K;
    EXPECT_EQ(N.get(KindInstPreamble + K), 0u);
  }
  EXPECT_EQ(N.get(KindInstMain), 7u);
  EXPECT_EQ(N.get(flowField(FNonPreemptStart)), 0u);
  EXPECT_EQ(N.get(texDetailField(TBefkill)), 0u);
  EXPECT_EQ(N.get(LockInstMain), 0u);
  // Unknown section types do nothing.
  StaticOBJStats Before = N;
  accumulateInstructionStats(47, W.data(), N, nullptr, -1);
  EXPECT_EQ(std::string(Before.Bytes, Before.Bytes + 2910),
            std::string(N.Bytes, N.Bytes + 2910));
}

TEST(ShaderStats, TextureAndLoadStoreDetails) {
  // A gather of one channel never counts imm_a; op 19 always does.
  StaticOBJStats G = walk({texture(16, 1).hi(11, 1, 1), texture(19, 1)}, 3);
  EXPECT_EQ(G.get(texDetailField(TImmA)), 1u);
  EXPECT_EQ(G.get(texDetailField(TGather)), 2u);
  EXPECT_EQ(G.get(texDetailField(TImm)), 2u);
  // A query counts imm and its own detail, no modifier.
  StaticOBJStats Q = walk({texture(10, 1).hi(17, 1, 1).hi(20, 1, 1)}, 3);
  EXPECT_EQ(Q.get(texDetailField(TGetsize)), 1u);
  EXPECT_EQ(Q.get(texDetailField(TArray)), 0u);
  EXPECT_EQ(Q.get(texDetailField(TOffset)), 0u);
  // A bindless texture in an open lock region.
  Ins Bindless = texture(3, 1).hi(19, 1, 1).lo(29, 3, 6);
  StaticOBJStats B = walk({category(1).hi(0, 8, 244), Bindless}, 3);
  EXPECT_EQ(B.get(memOpInstField(MBindlessi)), 1u);
  // Class 6 sets both of low bits 30-31: an immediate descriptor.
  EXPECT_EQ(B.get(texDetailField(TImm)), 1u);
  EXPECT_EQ(B.get(LockInstMain), 100u);

  // Loads and stores: E elements or N components, sizes by type.
  Ins Ldg = category(6).hi(22, 5, 0).lo(24, 8, 4).hi(17, 3, 1);
  Ins Atomic = category(6).hi(22, 5, 16).hi(20, 1, 1).lo(12, 2, 3);
  Ins Ldck = category(6).hi(22, 5, 30).hi(20, 1, 1).hi(0, 8, 3).hi(17, 3, 1);
  Ins Ext = category(6).hi(21, 1, 1).lo(22, 1, 1).lo(14, 7, 37).lo(12, 2, 1);
  StaticOBJStats M = walk({Ldg, Atomic, Ldck, Ext}, 3);
  EXPECT_EQ(M.get(memOpRptField(MLdg)), 4u);
  EXPECT_EQ(M.get(memSizeField(SLdg)), 16u);
  EXPECT_EQ(M.get(memOpRptField(MAtomicg)), 1u);
  EXPECT_EQ(M.get(memOpRptField(MLdck)), 4u);
  EXPECT_EQ(M.get(memSizeField(SLdAll)), 16u + 16u);
  EXPECT_EQ(M.get(memOpRptField(MGetwid)), 2u);
  EXPECT_EQ(M.get(MemRptMain), 4u + 1 + 4 + 2);
  EXPECT_EQ(M.get(MemInstMain), 4u);
  // Without loop state the extended operation has no counter of its own.
  StaticOBJStats X;
  X.set(FieldGeneration, 3);
  uint32_t W[2] = {Ext.Lo, Ext.Hi};
  accumulateInstructionStats(10, W, X, nullptr, -1);
  EXPECT_EQ(X.get(memOpRptField(MGetwid)), 0u);
  EXPECT_EQ(X.get(MemRptMain), 2u);
}

std::string report(const StaticOBJStats &S) {
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  printShaderStats(S, &OS);
  return OS.str();
}

TEST(ShaderStatsReport, Texts) {
  StaticOBJStats Empty;
  Empty.set(KindInstPreamble, 5);
  EXPECT_EQ(report(Empty), "\n- Instruction stats\n    - None\n");
  printShaderStats(Empty, nullptr);

  StaticOBJStats S =
      walk({extFlow(7), fullALU(), extFlow(8), fullALU()}, 3);
  EXPECT_EQ(report(S),
            "\n- Instruction stats\n"
            "\n  - Preamble stats\n"
            "    - All Instructions:        2,       2 (rpt), ratio  1.00\n"
            "      - ALUs          :        1,       1 (rpt), ratio  1.00\n"
            "\n  - Main Body stats\n"
            "    - All Instructions:        2,       2 (rpt), ratio  1.00\n"
            "      - ALUs          :        1,       1 (rpt), ratio  1.00\n"
            "      - EI Position   :       -1\n"
            "      - Flow Instrs   :        2\n"
            "    - Early Preamble  :        1\n"
            "    - Full Registers  :        0\n");

  // Ratio 0.00 without a repeat count, the preamble's own spellings, signed
  // values, and the maximal-waves line.
  StaticOBJStats R;
  R.set(FieldGeneration, 3);
  R.set(KindInstMain, 1);
  R.set(KindRptMain, 3);
  R.set(FieldEIPosition, 0);
  R.set(memOpInstField(MAddrcalc), 2);
  R.set(KindInstPreamble, 1);
  R.set(KindInstPreamble + KHalfMOVs, 1);
  R.set(MemOpInstPreamble + MLdgk, 1);
  R.set(resourceField(RFullRegisters), 10);
  R.set(resourceField(RHalfRegisters), 3);
  R.set(resourceField(RScratchSpace), 0x80000000u);
  R.setShowMaximalWaves(true);
  std::string T = report(R);
  EXPECT_NE(T.find("        - addrcalc      :        2,       0 (rpt), "
                   "ratio  0.00\n"),
            std::string::npos);
  EXPECT_NE(T.find("    - All Instructions:        1,       3 (rpt), ratio  "
                   "3.00\n"),
            std::string::npos);
  EXPECT_NE(T.find("        - HalfMOVs    :        1,       0 (rpt)"),
            std::string::npos);
  EXPECT_NE(T.find("        - ldgk           :        1,"), std::string::npos);
  EXPECT_NE(T.find("    - Scratch space   : -2147483648\n"), std::string::npos);
  EXPECT_EQ(T.find("EI Position"), std::string::npos);
  EXPECT_EQ(T.find("- Full Registers  :        0"), std::string::npos);
  EXPECT_NE(T.find("    - Half Registers  :        3\n"
                   "    - Scratch space   "),
            std::string::npos);
  // 96 / (10 + 2) on Mk4.
  EXPECT_EQ(T.substr(T.size() - 39), "    - Maximal Waves   :        8 (Mk4)\n");
  R.set(FieldObjectCount, 2);
  EXPECT_EQ(report(R).find("Maximal Waves"), std::string::npos);
}

// Object statistics -----------------------------------------------------

struct ObjectStats {
  std::vector<uint8_t> Object;
  MetadataContext Ctx;
  std::string Messages;
  static void collect(uint32_t H, const char *Text) {
    reinterpret_cast<ObjectStats *>(uintptr_t(H))->Messages += Text;
  }
  uint32_t run(const ShaderObjectBuilder &B, StaticOBJStats &S) {
    Object = B.build();
    Ctx.setReporter(0, nullptr);
    Ctx.setObject(Object.data(), uint32_t(Object.size()));
    return computeShaderStats(Ctx, S);
  }
};

std::vector<uint32_t> infoElement(std::initializer_list<std::pair<unsigned, uint32_t>> Set) {
  std::vector<uint32_t> W(20, 0);
  for (const auto &P : Set)
    W[P.first] = P.second;
  return W;
}

ShaderObjectBuilder objectOf(const std::vector<Ins> &Code, uint32_t Gen,
                             std::vector<uint32_t> Info) {
  ShaderObjectBuilder B;
  B.Header.generationCode = Gen;
  B.words(SECT_SHADER_INFO, Info);
  std::vector<uint32_t> W = wordsOf(Code);
  B.elements(SECT_SHADER_CODE, uint32_t(Code.size()), 8,
             [&](uint32_t I, uint8_t *E) {
               ShaderObjectBuilder::put(E, 0, W[2 * I]);
               ShaderObjectBuilder::put(E, 1, W[2 * I + 1]);
             });
  B.words(SECT_STAGE_INFO, std::vector<uint32_t>(42, 0));
  return B;
}

TEST(ShaderStats, ObjectFigures) {
  // Half 3 and full 4 without the single pool: unified 6, footprint +96.
  ObjectStats O;
  StaticOBJStats S;
  ShaderObjectBuilder B = objectOf(
      {fullALU(), fullALU()}, 1,
      infoElement({{2, 8}, {3, 4}, {4, 3}, {15, 4}, {16, 2u << 16 | 64}}));
  B.elements(SECT_CONST_BUF_TAB, 2, 48, [](uint32_t I, uint8_t *E) {
    ShaderObjectBuilder::put(E, 0, I ? 16 : 0);
    ShaderObjectBuilder::put(E, 3, I ? 18 : 0);
    ShaderObjectBuilder::put(E, 6, 7);
  });
  B.words(SECT_CB_USAGE, {0xFFFF0, 12});
  ASSERT_EQ(O.run(B, S), 0u);
  EXPECT_EQ(S.get(resourceField(RUnifiedRegs)), 6u);
  EXPECT_EQ(S.get(resourceField(RTotalFootprint)), 8u + 96);
  EXPECT_EQ(S.get(resourceField(RFiberCount)), 64u * 2 * 4);
  EXPECT_EQ(S.get(resourceField(RConstRegisters)), 4u + 2);
  EXPECT_EQ(S.get(resourceField(RConstBuffers)), 2u);
  EXPECT_EQ(S.get(resourceField(RCompilerDefs)), 2u);
  EXPECT_EQ(S.get(resourceField(RCBsNeedingOOB)), 4u);
  EXPECT_EQ(S.get(resourceField(RCBsRegsUsable)), 12u);
  EXPECT_EQ(S.get(KindInstMain), 2u);
  EXPECT_EQ(S.get(FieldObjectCount), 1u);
  EXPECT_EQ(S.get(FieldGeneration), 1u);
  EXPECT_EQ(S.get(estimateField(ENoTextureOrMemory)), 0u); // generation 1

  // Single pool: the larger of full and half / 2.
  ObjectStats P;
  ASSERT_EQ(P.run(objectOf({}, 1, infoElement({{3, 4}, {4, 11}, {8, 0x8100}})),
                  S),
            0u);
  EXPECT_EQ(S.get(resourceField(RUnifiedRegs)), 6u);
  EXPECT_EQ(S.get(resourceField(RSingleGPRPool)), 1u);
  EXPECT_EQ(S.get(resourceField(REarlyPreamble)), 2u);
}

TEST(ShaderStats, Estimate) {
  uint32_t Mk4l = vgpu::makeChipID(vgpu::ChipModel::Mk4l, 0);
  uint32_t Mk4a = vgpu::makeChipID(vgpu::ChipModel::Mk4a, 0);
  const struct {
    uint32_t Gen, Chip, Waves;
    std::vector<Ins> Code;
    uint32_t PerWave, Fiber, GPU;
  } Cases[] = {
      // No work: fiber throughput = waves, times the core factor.
      {2, 0, 4, {flowOp(0)}, 0, 4, 16},
      {3, Mk4l, 3, {flowOp(0)}, 0, 3, 6},
      // Waves 0: zero estimates, no division.
      {3, Mk4a, 0, {fullALU()}, 0, 0, 0},
      // 8 ALUs, 64 fibers, 2 units of 128 lanes: 2 waves per unit x 8.
      {3, Mk4a, 4, std::vector<Ins>(8, fullALU()), 4, 16000000, 32000000},
  };
  for (const auto &C : Cases) {
    ObjectStats O;
    StaticOBJStats S;
    ShaderObjectBuilder B = objectOf(
        C.Code, C.Gen, infoElement({{15, C.Waves}, {16, 1u << 16 | 64}}));
    B.Header.chipId = C.Chip;
    ASSERT_EQ(O.run(B, S), 0u);
    EXPECT_EQ(S.get(estimateField(ENoTextureOrMemory)), 1u);
    EXPECT_EQ(S.get(estimateField(ECyclesPerWave)), C.PerWave) << C.Waves;
    EXPECT_EQ(S.get(estimateField(EFiberThroughput)), C.Fiber) << C.Waves;
    EXPECT_EQ(S.get(estimateField(EGPUThroughput)), C.GPU) << C.Waves;
  }
}

TEST(ShaderStats, ObjectFailuresAndPixelInputs) {
  // A missing section leaves the record untouched, with the look-up's text.
  StaticOBJStats S;
  S.set(7, 77);
  ShaderObjectBuilder B;
  std::vector<uint8_t> Object = B.build();
  MetadataContext Ctx;
  std::string Messages;
  static std::string *Sink;
  Sink = &Messages;
  Ctx.setReporter(0, [](uint32_t, const char *T) { *Sink += T; });
  Ctx.setObject(Object.data(), uint32_t(Object.size()));
  EXPECT_EQ(computeShaderStats(Ctx, S) & 1, 1u);
  EXPECT_EQ(Messages, "Expected a section count of one in object binary.\n");
  EXPECT_EQ(S.get(7), 77u);
  MetadataContext NoObject;
  NoObject.setReporter(0, [](uint32_t, const char *T) { *Sink += T; });
  Messages.clear();
  EXPECT_EQ(computeShaderStats(NoObject, S), 5u);
  EXPECT_EQ(Messages, "Unable to read object header, compilation failed?\n");

  // A pixel shader needs section 34: its fetches and the VPC span.
  ShaderObjectBuilder Pix = objectOf({fullALU()}, 3, infoElement({}));
  Pix.Header.shaderType = 1;
  Pix.elements(SECT_INIT_TEX_LOAD_TAB, 3, 48, [](uint32_t I, uint8_t *E) {
    ShaderObjectBuilder::put(E, 6, I); // bary, then two texture fetches
    ShaderObjectBuilder::put(E, 4, 3);
    ShaderObjectBuilder::put(E, 7, I == 2);
  });
  Pix.elements(SECT_INPUT_SYM_TAB, 1, 168, [](uint32_t, uint8_t *E) {
    ShaderObjectBuilder::put(E, 22, 7);
    ShaderObjectBuilder::put(E, 20, 2);
    ShaderObjectBuilder::put(E, 21, 1u << 26);
    ShaderObjectBuilder::put(E, 34, 0x5);
  });
  ObjectStats WithFetches;
  StaticOBJStats PS;
  ASSERT_EQ(WithFetches.run(Pix, PS), 0u);
  EXPECT_EQ(PS.get(texDetailField(TInittex)), 2u);
  EXPECT_EQ(PS.get(texDetailField(TItexConst)), 1u);
  EXPECT_EQ(PS.get(TexInstMain), 2u);
  EXPECT_EQ(PS.get(kindRptField(KInitialBary)), 2u);
  EXPECT_EQ(PS.get(kindInstField(KInitialBary)), 1u);
  EXPECT_EQ(PS.get(resourceField(RVPCIndices)), 8u + 3 + 9);
  // The same sections in a vertex shader count none of it.
  Pix.Header.shaderType = 0;
  ObjectStats Vertex;
  ASSERT_EQ(Vertex.run(Pix, PS), 0u);
  EXPECT_EQ(PS.get(texDetailField(TInittex)), 0u);
  EXPECT_EQ(PS.get(resourceField(RVPCIndices)), 0u);
  EXPECT_EQ(PS.get(kindInstField(KInitialBary)), 0u);
}

// CSV -------------------------------------------------------------------

TEST(ShaderStats, CSVText) {
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  writeShaderStatsCSVHeader(OS, true);
  OS.flush();
  EXPECT_EQ(Text.size(), 3280u);
  std::set<std::string> Names;
  size_t Start = 0, Commas = 0;
  for (size_t I = 0; I != Text.size(); ++I)
    if (Text[I] == ',' || Text[I] == '\n') {
      Names.insert(Text.substr(Start, I - Start));
      Start = I + 1;
      Commas += Text[I] == ',';
    }
  EXPECT_EQ(Names.size(), 274u);
  EXPECT_EQ(Commas, 273u);
  EXPECT_EQ(Text.substr(0, 21), "name,all,all_rpt,alu,");
  EXPECT_EQ(Text.substr(Text.size() - 28), ",num_runs,arch,acc16bitMode\n");

  StaticOBJStats S;
  std::string Row;
  llvm::raw_string_ostream RS(Row);
  writeShaderStatsCSVRow(S, RS, nullptr, 0, false);
  RS.flush();
  std::string Expected;
  for (unsigned C = 2; C <= 274; ++C)
    Expected += C == 215 ? ",4294967295" : ",0";
  EXPECT_EQ(Row, Expected);

  // Columns read the fields they name.
  S.set(KindInstMain, 3);
  S.set(estimateField(EGPUThroughput), 9);
  S.set(FieldGeneration, 2);
  S.setFlagByte(1);
  Row.clear();
  writeShaderStatsCSVRow(S, RS, "x", 1, true);
  RS.flush();
  EXPECT_EQ(Row.substr(0, 6), "x,3,0,");
  EXPECT_EQ(Row.substr(Row.size() - 9), ",9,0,2,1\n");
}

} // namespace
