//===- SpirvSubgroupsTest.cpp - Non-uniform group operations ---------------===//
//
// Each instruction is translated on constant operands and read back from
// the printed module; the ballot arithmetic also runs on the host, through
// the JIT harness, at every subgroup size against a C++ count.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "SpirvTestSupport.h"

#include "JitHarness.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace vglc_spirv_test;

namespace {

const char *const Caps = "OpCapability GroupNonUniform\n"
                         "OpCapability GroupNonUniformVote\n"
                         "OpCapability GroupNonUniformBallot\n"
                         "OpCapability GroupNonUniformShuffle\n"
                         "OpCapability GroupNonUniformShuffleRelative\n"
                         "OpCapability GroupNonUniformArithmetic\n"
                         "OpCapability GroupNonUniformQuad\n"
                         "OpCapability Float16\n";

const char *const Types = R"(
%bool = OpTypeBool
%uint = OpTypeInt 32 0
%int = OpTypeInt 32 1
%float = OpTypeFloat 32
%half = OpTypeFloat 16
%v3float = OpTypeVector %float 3
%v4uint = OpTypeVector %uint 4
%true = OpConstantTrue %bool
%c0 = OpConstant %uint 0
%c1 = OpConstant %uint 1
%c2 = OpConstant %uint 2
%sub = OpConstant %uint 3
%wg = OpConstant %uint 2
%i5 = OpConstant %int 5
%u7 = OpConstant %uint 7
%idx = OpConstant %uint 37
%f1 = OpConstant %float 1
%f2 = OpConstant %float 2
%h1 = OpConstant %half 1
%vf = OpConstantComposite %v3float %f1 %f2 %f1
%ballot = OpConstantComposite %v4uint %u7 %c1 %c2 %u7
)";

std::string withMain(const std::string &Code) {
  return std::string(Types) +
         "%main = OpFunction %void None %fnvoid\n%entry = OpLabel\n" + Code +
         "OpReturn\nOpFunctionEnd\n";
}

bool contains(const std::string &IR, const std::string &Pattern) {
  return std::regex_search(IR, std::regex(Pattern));
}

} // namespace

class SpirvSubgroups : public SpirvFixture {
protected:
  Outcome compileCode(const std::string &Code, unsigned SubgroupSize = 64) {
    Ctx->getTargetFeatures().setSubgroupSize(SubgroupSize);
    std::vector<uint32_t> W = assemble(compute("", withMain(Code), Caps));
    EXPECT_TRUE(validates(W)) << Code;
    return parse(W, 5);
  }
};

TEST_F(SpirvSubgroups, InstructionsBecomeTheirIntrinsics) {
  struct Case {
    const char *Code;
    std::vector<const char *> Patterns;
  } Cases[] = {
      // Votes drive a branch whose join holds the i1 result.
      {"%r = OpGroupNonUniformElect %bool %sub\n",
       {R"(call i1 @llvm\.vgpu\.getone\(\))", R"(br i1 %\d+, label)",
        R"(phi i1 \[ true, %\d+ \], \[ false, %\d+ \])"}},
      {"%r = OpGroupNonUniformAll %bool %sub %true\n",
       {R"(call i1 @llvm\.vgpu\.ball\(i32 1\))", R"(phi i1 \[ true)"}},
      {"%r = OpGroupNonUniformAny %bool %sub %true\n",
       {R"(call i1 @llvm\.vgpu\.bany\(i32 1\))"}},
      // Shuffle modes: Shuffle 5, Xor 4, Up 0, Down 1.
      {"%r = OpGroupNonUniformShuffleXor %uint %sub %u7 %c1\n",
       {R"(@llvm\.vgpu\.subgroup\.ishuffle[.a-z0-9]*\(i32 7, i32 1, i32 0, i32 7, i32 4, i32 %\w+\))"}},
      {"%r = OpGroupNonUniformShuffleUp %float %sub %f2 %c1\n",
       {R"(@llvm\.vgpu\.subgroup\.fshuffle[.a-z0-9]*\(float 2\.0+e\+00, i32 1, i32 0, float 2\.0+e\+00, i32 0, i32 %\w+\))"}},
      {"%r = OpGroupNonUniformShuffle %uint %sub %u7 %c2\n",
       {R"(ishuffle[.a-z0-9]*\(i32 7, i32 2, i32 0, i32 7, i32 5,)"}},
      {"%r = OpGroupNonUniformShuffleDown %uint %sub %u7 %c2\n",
       {R"(ishuffle[.a-z0-9]*\(i32 7, i32 2, i32 0, i32 7, i32 1,)"}},
      // Arithmetic: operation code, identity of the element type.
      {"%r = OpGroupNonUniformIAdd %uint %sub ExclusiveScan %u7\n",
       {R"(@llvm\.vgpu\.subgroup\.exclusive\.int\.i32\(i32 0, i32 0, i32 7\))"}},
      {"%r = OpGroupNonUniformSMax %int %sub Reduce %i5\n",
       {R"(@llvm\.vgpu\.subgroup\.reduce\.int\.i32\(i32 4, i32 -2147483648, i32 5\))"}},
      {"%r = OpGroupNonUniformFMin %half %sub InclusiveScan %h1\n",
       {R"(@llvm\.vgpu\.subgroup\.inclusive\.float\.f16\(i32 3, half 0xH7C00, half 0xH3C00\))"}},
      {"%r = OpGroupNonUniformFMax %float %sub Reduce %f1\n",
       {R"(reduce\.float\.f32\(i32 5, float 0xFFF0000000000000, float 1\.0+e\+00\))"}},
      {"%r = OpGroupNonUniformFMul %v3float %sub Reduce %vf\n",
       {R"((reduce\.float\.f32\(i32 1, float 1\.0+e\+00, float %\d+\)[^]*){3})"}},
      {"%r = OpGroupNonUniformUMin %uint %sub Reduce %u7\n",
       {R"(reduce\.int\.i32\(i32 3, i32 -1, i32 7\))"}},
      // Broadcasts and quads.
      {"%r = OpGroupNonUniformBroadcast %uint %sub %u7 %c2\n",
       {R"(@llvm\.vgpu\.sub\.group\.broadcast\.int[.a-z0-9]*\(i32 7, i32 2, i32 %\w+\))"}},
      {"%r = OpGroupNonUniformBroadcastFirst %float %sub %f1\n",
       {R"(@llvm\.vgpu\.sub\.group\.broadcast\.first\.float[.a-z0-9]*\(float 1)"}},
      {"%r = OpGroupNonUniformQuadSwap %uint %sub %u7 %c1\n",
       {R"(@llvm\.vgpu\.subgroup\.iquadswap[.a-z0-9]*\(i32 7, i32 1\))"}},
      {"%r = OpGroupNonUniformQuadBroadcast %float %sub %f2 %c2\n",
       {R"(@llvm\.vgpu\.subgroup\.fquadbroadcast[.a-z0-9]*\(float 2\.0+e\+00, i32 2\))"}},
      // Ballots: the mask goes through "ugpr" by an elected store.
      {"%r = OpGroupNonUniformBallot %v4uint %sub %true\n",
       {R"(@ugpr = internal addrspace\(5\) global <4 x i32> zeroinitializer)",
        R"(getone_trueBlock:[^\n]*\n\s+(%\w+) = call <4 x i32> @llvm\.vgpu\.subgroup\.get\.active\.mask\(\)\s+store <4 x i32> \1, ptr addrspace\(5\) @ugpr)",
        R"(call void @llvm\.vgpu\.sub\.group\.barrier\(i32 1, i32 5\)\s+%\w+ = load <4 x i32>, ptr addrspace\(5\) @ugpr)"}},
      // Index 37: bit 5 of word 1.
      {"%r = OpGroupNonUniformBallotBitExtract %bool %sub %ballot %idx\n",
       {R"(lshr i32 37, 5)", R"(and i32 37, 31)",
        R"(extractelement <4 x i32> %\d+, i32 %\d+)"}},
      {"%r = OpGroupNonUniformBallotFindMSB %uint %sub %ballot\n",
       {R"(@llvm\.vgpu\.sub\.group\.ballot\.msb\(<4 x i32> %\d+, i32 64\))"}},
      // AllEqual of a vec3: one value per wave, compared component-wise.
      {"%r = OpGroupNonUniformAllEqual %bool %sub %vf\n",
       {R"(@ugpr = internal addrspace\(5\) global <3 x float> zeroinitializer)",
        R"(getone_trueBlock:[^\n]*\n\s+store <3 x float> %\d+, ptr addrspace\(5\) @ugpr)",
        R"((fcmp oeq float %\d+, %\d+[^]*){3}call i1 @llvm\.vgpu\.ball\(i32)"}},
  };
  for (const Case &C : Cases) {
    Outcome O = compileCode(C.Code);
    ASSERT_EQ(O.code, 0u) << C.Code << O.log;
    EXPECT_TRUE(O.verified) << O.ir;
    EXPECT_NE(O.ir.find("!vtarn_has_subgroup"), std::string::npos) << C.Code;
    for (const char *P : C.Patterns)
      EXPECT_TRUE(contains(O.ir, P)) << C.Code << " lacks " << P << "\n" << O.ir;
  }
}

TEST_F(SpirvSubgroups, BooleanAllEqualVotesWithoutAVariable) {
  Outcome O = compileCode("%r = OpGroupNonUniformAllEqual %bool %sub %true\n");
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  EXPECT_EQ(O.ir.find("@ugpr"), std::string::npos) << O.ir;
  EXPECT_TRUE(contains(O.ir, R"(call i1 @llvm\.vgpu\.ball\(i32 1\))"));
  EXPECT_TRUE(contains(O.ir, R"(call i1 @llvm\.vgpu\.bany\(i32 1\))"));
}

// Votes inside selections whose merge blocks are only named yet: the
// vote's blocks go into the function all the same.
TEST_F(SpirvSubgroups, VotesInsideAnOpenSelection) {
  Outcome O = compileCode(R"(OpSelectionMerge %m None
OpBranchConditional %true %t %m
%t = OpLabel
OpSelectionMerge %m2 None
OpBranchConditional %true %t2 %m2
%t2 = OpLabel
%r = OpGroupNonUniformElect %bool %sub
%a = OpGroupNonUniformAll %bool %sub %r
%b = OpGroupNonUniformBallot %v4uint %sub %a
OpBranch %m2
%m2 = OpLabel
OpBranch %m
%m = OpLabel
)");
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  EXPECT_TRUE(contains(O.ir, R"(call i1 @llvm\.vgpu\.getone\(\))")) << O.ir;
  EXPECT_TRUE(contains(O.ir, R"(call i1 @llvm\.vgpu\.ball\(i32)")) << O.ir;
  EXPECT_TRUE(contains(O.ir, R"(getone_trueBlock)")) << O.ir;
}

TEST_F(SpirvSubgroups, BitCountCountsTheWordsOfTheSubgroup) {
  // Inclusive scans and the mask, by subgroup size: words counted and
  // masks read.
  struct Case {
    unsigned Size;
    const char *Operation;
    unsigned Pops;
    bool LeMask, LtMask;
  } Cases[] = {
      {64, "InclusiveScan", 2, true, false},
      {128, "ExclusiveScan", 4, false, true},
      {32, "Reduce", 1, false, false},
      {16, "Reduce", 1, false, false},
  };
  for (const Case &C : Cases) {
    Outcome O = compileCode(std::string("%r = OpGroupNonUniformBallotBitCount "
                                        "%uint %sub ") +
                                C.Operation + " %ballot\n",
                            C.Size);
    ASSERT_EQ(O.code, 0u) << O.log;
    EXPECT_TRUE(O.verified) << O.ir;
    EXPECT_EQ(callsTo(O.ir, "llvm.ctpop.i32").size(), C.Pops) << C.Size << O.ir;
    EXPECT_EQ(O.ir.find("gl_SubgroupLeMask") != std::string::npos, C.LeMask);
    EXPECT_EQ(O.ir.find("gl_SubgroupLtMask") != std::string::npos, C.LtMask);
  }
}

TEST_F(SpirvSubgroups, OtherScopesAndOperationsAreRefusedByName) {
  struct Case {
    const char *Code;
    const char *Line;
  } Cases[] = {
      {"%r = OpGroupNonUniformAll %bool %wg %true\n",
       "OpGroupNonUniformAll with a scope other than Subgroup not supported"},
      {"%r = OpGroupNonUniformIAdd %uint %sub ClusteredReduce %u7 %c2\n",
       "OpGroupNonUniformIAdd with ClusteredReduce not supported"},
  };
  for (const Case &C : Cases) {
    std::string Caps2 = std::string(Caps) + "OpCapability GroupNonUniformClustered\n";
    std::vector<uint32_t> W = assemble(compute("", withMain(C.Code), Caps2));
    ASSERT_TRUE(validates(W)) << C.Code;
    Outcome O = parse(W, 5);
    EXPECT_EQ(O.code, 2u) << C.Code;
    EXPECT_EQ(O.log, errorLine(C.Line));
  }
}

namespace {

// A helper %f(ballot) -> uint of one ballot instruction, called from main.
std::string ballotHelper(const std::string &Instruction,
                         const std::string &Result = "%uint") {
  return std::string(Types) + "%fnb = OpTypeFunction " + Result + R"( %v4uint
%main = OpFunction %void None %fnvoid
%entry = OpLabel
%call = OpFunctionCall )" + Result + R"( %f %ballot
OpReturn
OpFunctionEnd
%f = OpFunction )" + Result + R"( None %fnb
%b = OpFunctionParameter %v4uint
%fe = OpLabel
%r = )" + Instruction + R"(
OpReturnValue %r
OpFunctionEnd
)";
}

// The helper %f of the compiled module as a host kernel returning its
// result; invalid (after a failure) when the module has none.
vglc_test::JitKernel compileHelper(vglc::VGLCompiler &C,
                                   vglc_test::JitHarness &Jit) {
  Module *M = C.getModule();
  Function *F = nullptr;
  if (M)
    for (Function &Fn : *M)
      if (Fn.getName().starts_with("$func") && !Fn.empty())
        F = &Fn;
  const ReturnInst *Ret = nullptr;
  if (F)
    for (BasicBlock &BB : *F)
      if (auto *R = dyn_cast<ReturnInst>(BB.getTerminator()))
        Ret = R;
  if (!Ret || !Ret->getReturnValue()) {
    ADD_FAILURE() << "no helper function with a result";
    return vglc_test::JitKernel();
  }
  return Jit.compile(*F, {Ret->getReturnValue()});
}

// Bits 0..Size-1 of the ballot words W, counted up to Lane (inclusive or
// exclusive) or over the whole subgroup.
uint32_t referenceCount(const uint32_t W[4], unsigned Size, unsigned Operation,
                        unsigned Lane) {
  uint32_t N = 0;
  for (unsigned B = 0; B < Size; ++B) {
    bool In = Operation == 0 || (Operation == 1 ? B <= Lane : B < Lane);
    if (In && (W[B / 32] >> (B % 32) & 1))
      ++N;
  }
  return N;
}

} // namespace

TEST_F(SpirvSubgroups, BallotCountsRunAsTheReferenceCountsAtEverySize) {
  const uint32_t Ballots[][4] = {
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {0x80000001u, 0x00010000u, 0xF0F0F0F0u, 0x00000003u},
      {0x0000FFFFu, 0xFFFF0000u, 0, 0x80000000u},
      {0, 0, 0, 0},
  };
  const char *Operations[] = {"Reduce", "InclusiveScan", "ExclusiveScan"};
  for (unsigned Size : {16u, 32u, 64u, 128u}) {
    for (unsigned Op = 0; Op < 3; ++Op) {
      std::string Code = std::string("OpGroupNonUniformBallotBitCount %uint %sub ") +
                         Operations[Op] + " %b";
      Ctx->getTargetFeatures().setSubgroupSize(Size);
      std::vector<uint32_t> W = assemble(compute("", ballotHelper(Code), Caps));
      ASSERT_TRUE(validates(W));
      std::vector<uint32_t> Lanes = {0, Size / 2 - 1, Size - 1};
      inspect = [&](vglc::VGLCompiler &C) {
        vglc_test::JitHarness Jit;
        vglc_test::JitKernel K = compileHelper(C, Jit);
        ASSERT_TRUE(K.valid());
        const char *MaskName = Op == 1 ? "gl_SubgroupLeMask" : "gl_SubgroupLtMask";
        for (const uint32_t *B : Ballots) {
          for (uint32_t Lane : Lanes) {
            // The lane's mask, as the prologue would load it.
            if (Op) {
              auto *Mask = static_cast<uint32_t *>(Jit.global(MaskName));
              ASSERT_NE(Mask, nullptr) << MaskName;
              for (unsigned Wd = 0; Wd < 4; ++Wd) {
                uint32_t Bits = 0;
                for (unsigned Bt = 0; Bt < 32; ++Bt) {
                  unsigned L = Wd * 32 + Bt;
                  if (Op == 1 ? L <= Lane : L < Lane)
                    Bits |= 1u << Bt;
                }
                Mask[Wd] = Bits;
              }
            }
            std::vector<uint64_t> Out = K.run({B[0], B[1], B[2], B[3]});
            ASSERT_EQ(Out.size(), 1u);
            EXPECT_EQ(uint32_t(Out[0]), referenceCount(B, Size, Op, Lane))
                << Operations[Op] << " size " << Size << " lane " << Lane
                << " ballot " << B[0] << "," << B[1] << "," << B[2] << "," << B[3];
            if (!Op)
              break; // a reduction does not depend on the lane
          }
        }
      };
      Outcome O = parse(W, 5);
      inspect = nullptr;
      ASSERT_EQ(O.code, 0u) << O.log;
    }
  }
}

TEST_F(SpirvSubgroups, BitExtractAndFindBitRunAsTheirReferences) {
  const uint32_t Ballots[][4] = {
      {0, 0x20u, 0, 0},          // bit 37 alone
      {0xFFFFFFFFu, 0xFFFFFFDFu, 0, 0}, // all but bit 37
      {0x00010000u, 0, 0, 0x80000000u},
      {0, 0, 0x00000100u, 0},
  };
  // The GPU's find-bit over the first Size bits; -1 when none is set. The
  // front end's part is the word order and the size it passes.
  auto findBit = [](const uint32_t W[4], unsigned Size, bool Lsb) {
    int32_t Found = -1;
    for (unsigned B = 0; B < Size; ++B)
      if (W[B / 32] >> (B % 32) & 1) {
        Found = int32_t(B);
        if (Lsb)
          break;
      }
    return Found;
  };
  struct Case {
    const char *Code;
    int Kind; // 0 extract bit 37, 1 LSB, 2 MSB
  } Cases[] = {
      {"OpGroupNonUniformBallotBitExtract %bool %sub %b %idx", 0},
      {"OpGroupNonUniformBallotFindLSB %uint %sub %b", 1},
      {"OpGroupNonUniformBallotFindMSB %uint %sub %b", 2},
  };
  for (unsigned Size : {16u, 32u, 64u, 128u}) {
    for (const Case &C : Cases) {
      Ctx->getTargetFeatures().setSubgroupSize(Size);
      std::string Text = ballotHelper(C.Code, C.Kind ? "%uint" : "%bool");
      std::vector<uint32_t> W = assemble(compute("", Text, Caps));
      ASSERT_TRUE(validates(W));
      inspect = [&](vglc::VGLCompiler &Comp) {
        vglc_test::JitHarness Jit;
        unsigned SizeSeen = 0;
        auto Bind = [&](bool Lsb) {
          return [&, Lsb](vglc_test::JitHostCall &Call) {
            uint32_t Words[4];
            for (unsigned I = 0; I < 4; ++I)
              Words[I] = uint32_t(Call.u(0, I));
            SizeSeen = unsigned(Call.u(1));
            Call.setInt(uint64_t(uint32_t(findBit(Words, SizeSeen, Lsb))));
            return true;
          };
        };
        Jit.bind("llvm.vgpu.sub.group.ballot.lsb", Bind(true));
        Jit.bind("llvm.vgpu.sub.group.ballot.msb", Bind(false));
        vglc_test::JitKernel K = compileHelper(Comp, Jit);
        ASSERT_TRUE(K.valid());
        for (const uint32_t *B : Ballots) {
          std::vector<uint64_t> Out = K.run({B[0], B[1], B[2], B[3]});
          ASSERT_EQ(Out.size(), 1u);
          uint32_t Want = C.Kind == 0 ? (B[1] >> 5 & 1)
                                      : uint32_t(findBit(B, Size, C.Kind == 1));
          // A bit test is any non-zero value.
          uint32_t Got = C.Kind == 0 ? uint32_t(Out[0] != 0) : uint32_t(Out[0]);
          EXPECT_EQ(Got, Want)
              << C.Code << " size " << Size << " ballot " << B[0] << ","
              << B[1] << "," << B[2] << "," << B[3];
        }
        if (C.Kind != 0) {
          EXPECT_EQ(SizeSeen, Size);
        }
      };
      Outcome O = parse(W, 5);
      inspect = nullptr;
      ASSERT_EQ(O.code, 0u) << O.log;
    }
  }
}
