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


namespace {

// Types of the value tables: a value of each type from a Function variable
// of it (so relaxed precision can narrow the load), and a constant of it.
const char *const ValueTypes = R"(
%v2bool = OpTypeVector %bool 2
%v2uint = OpTypeVector %uint 2
%v4int = OpTypeVector %int 4
%v3uint = OpTypeVector %uint 3
%v4float = OpTypeVector %float 4
%pfbool = OpTypePointer Function %bool
%pfv2bool = OpTypePointer Function %v2bool
%pfuint = OpTypePointer Function %uint
%pfint = OpTypePointer Function %int
%pfv2uint = OpTypePointer Function %v2uint
%pffloat = OpTypePointer Function %float
%pfv3float = OpTypePointer Function %v3float
%pfhalf = OpTypePointer Function %half
%pfv4uint = OpTypePointer Function %v4uint
%pfv4int = OpTypePointer Function %v4int
)";

// A module of Stage (4 fragment, 5 compute) whose main loads %x of type T
// from a variable and then runs Code. RelaxedPrecision: Relaxed 1 on %x
// and %r, 2 on %r only.
std::string valueModule(unsigned Stage, const std::string &T, unsigned Relaxed,
                        const std::string &Code) {
  std::string Decorations =
      std::string(Relaxed == 1 ? "OpDecorate %x RelaxedPrecision\n" : "") +
      (Relaxed ? "OpDecorate %r RelaxedPrecision\n" : "");
  std::string Body = std::string(Types) + ValueTypes +
                     "%main = OpFunction %void None %fnvoid\n%entry = OpLabel\n"
                     "%var = OpVariable %pf" + T.substr(1) + " Function\n"
                     "%x = OpLoad " + T + " %var\n" + Code +
                     "OpReturn\nOpFunctionEnd\n";
  if (Stage == 5)
    return compute(Decorations, Body, Caps);
  return Caps + fragment(Decorations, Body);
}

} // namespace

// Every value type the shuffles take, at full and relaxed precision (of
// the value and the result, or the result alone) in both stages: one call per component, a module that verifies.
TEST_F(SpirvSubgroups, ShufflesTakeEveryValueType) {
  const struct {
    const char *Type;
    unsigned Components;
  } Values[] = {{"%float", 1}, {"%v3float", 3}, {"%bool", 1},
                {"%v2bool", 2}, {"%int", 1},    {"%v2uint", 2},
                {"%half", 1}};
  const char *Opcodes[] = {"OpGroupNonUniformShuffle",
                           "OpGroupNonUniformShuffleXor",
                           "OpGroupNonUniformShuffleUp",
                           "OpGroupNonUniformShuffleDown"};
  for (unsigned Stage : {4u, 5u})
    for (unsigned Relaxed : {0u, 1u, 2u})
      for (const auto &V : Values)
        for (const char *Opcode : Opcodes) {
          std::string Code = std::string("%r = ") + Opcode + " " + V.Type +
                             " %sub %x %c1\n";
          SCOPED_TRACE(Code + "stage " + std::to_string(Stage) +
                       " relaxed " + std::to_string(Relaxed));
          std::vector<uint32_t> W =
              assemble(valueModule(Stage, V.Type, Relaxed, Code));
          ASSERT_TRUE(validModule(W));
          Outcome O = parse(W, Stage);
          ASSERT_EQ(O.code, 0u) << O.log;
          EXPECT_TRUE(O.verified) << O.ir;
          EXPECT_EQ(callsTo(O.ir, "llvm.vgpu.subgroup.ishuffle").size() +
                        callsTo(O.ir, "llvm.vgpu.subgroup.fshuffle").size(),
                    V.Components);
        }
}

// Booleans that went through a shuffle, a broadcast, a quad or a logical
// group operation meet other booleans as true and false: each result is
// compared with the constant true (the GPU call hands back the
// invocation's own value, as in a group of one).
TEST_F(SpirvSubgroups, GroupBooleansCompareAsBooleans) {
  const char *Results[] = {
      "%s = OpGroupNonUniformShuffle %bool %sub %p %c1",
      "%s = OpGroupNonUniformShuffleXor %bool %sub %p %c1",
      "%s = OpGroupNonUniformBroadcastFirst %bool %sub %p",
      "%s = OpGroupNonUniformBroadcast %bool %sub %p %c0",
      "%s = OpGroupNonUniformQuadSwap %bool %sub %p %c0",
      "%s = OpGroupNonUniformQuadBroadcast %bool %sub %p %c1",
      "%s = OpGroupNonUniformLogicalAnd %bool %sub Reduce %p",
      "%s = OpGroupNonUniformLogicalXor %bool %sub InclusiveScan %p",
  };
  for (unsigned Stage : {4u, 5u})
    for (const char *Result : Results) {
      SCOPED_TRACE(std::string(Result) + " stage " + std::to_string(Stage));
      // %f(p) = (s != true ? 1 : 0) + (s == p ? 2 : 0), p from a comparison
      // of the parameter with 0.
      std::string Body = std::string(Types) + R"(%fnb = OpTypeFunction %uint %uint
%main = OpFunction %void None %fnvoid
%entry = OpLabel
%call = OpFunctionCall %uint %f %c1
OpReturn
OpFunctionEnd
%f = OpFunction %uint None %fnb
%a = OpFunctionParameter %uint
%fe = OpLabel
%p = OpINotEqual %bool %a %c0
)" + Result + R"(
%ne = OpLogicalNotEqual %bool %s %true
%eq = OpLogicalEqual %bool %s %p
%x = OpSelect %uint %ne %c1 %c0
%y = OpSelect %uint %eq %c2 %c0
%r = OpIAdd %uint %x %y
OpReturnValue %r
OpFunctionEnd
)";
      // A relaxed result of a full-precision value in a fragment shader.
      std::string Decorations =
          Stage == 4 ? "OpDecorate %s RelaxedPrecision\n" : "";
      std::vector<uint32_t> W = assemble(
          Stage == 5 ? compute(Decorations, Body, Caps)
                     : Caps + fragment(Decorations, Body));
      ASSERT_TRUE(validModule(W));
      inspect = [&](vglc::VGLCompiler &C) {
        vglc_test::JitHarness Jit;
        auto Own = [](vglc_test::JitHostCall &Call) {
          Call.setOperand(0);
          return true;
        };
        for (const char *Name :
             {"llvm.vgpu.subgroup.ishuffle", "llvm.vgpu.subgroup.fshuffle",
              "llvm.vgpu.sub.group.broadcast.int",
              "llvm.vgpu.sub.group.broadcast.first.int",
              "llvm.vgpu.subgroup.iquadswap",
              "llvm.vgpu.subgroup.iquadbroadcast"})
          Jit.bind(Name, Own);
        for (const char *Name : {"llvm.vgpu.subgroup.reduce.int",
                                 "llvm.vgpu.subgroup.inclusive.int"})
          Jit.bind(Name, [](vglc_test::JitHostCall &Call) {
            Call.setOperand(2);
            return true;
          });
        vglc_test::JitKernel K = compileHelper(C, Jit);
        ASSERT_TRUE(K.valid());
        // True: s == true and s == p; false: s != true and s == p.
        EXPECT_EQ(K.run({1})[0], 2u);
        EXPECT_EQ(K.run({0})[0], 3u);
      };
      Outcome O = parse(W, Stage);
      inspect = nullptr;
      ASSERT_EQ(O.code, 0u) << O.log;
      EXPECT_TRUE(O.verified) << O.ir;
    }
}

// The ballot instructions on the ballot shapes they take: a constant, a
// loaded uvec4 (16 bits a word when relaxed in a fragment shader), an
// ivec4; indexes of either signedness.
TEST_F(SpirvSubgroups, BallotInstructionsTakeTheirOperandShapes) {
  const char *Codes[] = {
      "%r = OpGroupNonUniformInverseBallot %bool %sub %x\n",
      "%r = OpGroupNonUniformBallotBitExtract %bool %sub %x %i5\n",
      "%r = OpGroupNonUniformBallotBitExtract %bool %sub %x %idx\n",
      "%r = OpGroupNonUniformBallotBitCount %uint %sub ExclusiveScan %x\n",
      "%r = OpGroupNonUniformBallotFindLSB %uint %sub %x\n",
      "%r = OpGroupNonUniformBallotFindMSB %int %sub %x\n",
  };
  for (unsigned Stage : {4u, 5u})
    for (unsigned Relaxed : {0u, 1u, 2u})
      for (const char *Ballot : {"%v4uint", "%v4int"})
        for (const char *Code : Codes) {
          // The validator takes only an unsigned ballot to a bit count.
          if (std::string(Ballot) == "%v4int" &&
              std::string(Code).find("BitCount") != std::string::npos)
            continue;
          SCOPED_TRACE(std::string(Code) + Ballot + " stage " +
                       std::to_string(Stage) + " relaxed " +
                       std::to_string(Relaxed));
          std::vector<uint32_t> W =
              assemble(valueModule(Stage, Ballot, Relaxed, Code));
          ASSERT_TRUE(validModule(W));
          Outcome O = parse(W, Stage);
          ASSERT_EQ(O.code, 0u) << O.log;
          EXPECT_TRUE(O.verified) << O.ir;
        }
}

// Bit tests are booleans: two of them meet in a logical and, the inverse
// ballot of the invocation in a logical equal.
TEST_F(SpirvSubgroups, BallotBitTestsCombineAsBooleans) {
  std::string Code = "OpGroupNonUniformBallotBitExtract %bool %sub %b %idx\n"
                     "%y = OpGroupNonUniformBallotBitExtract %bool %sub %b %c0\n"
                     "%i = OpGroupNonUniformInverseBallot %bool %sub %b\n"
                     "%z = OpLogicalAnd %bool %x %y\n"
                     "%w = OpLogicalEqual %bool %i %x\n"
                     "%s = OpSelect %uint %z %c1 %c0\n"
                     "%t = OpSelect %uint %w %c2 %c0\n"
                     "%r = OpIAdd %uint %s %t";
  // %r = %x = bit 37, then the rest: the helper's body ends with %r.
  std::string Text = ballotHelper("PLACEHOLDER");
  Text.replace(Text.find("%r = PLACEHOLDER"), 16, "%x = " + Code);
  std::vector<uint32_t> W = assemble(compute("", Text, Caps));
  ASSERT_TRUE(validModule(W));
  const struct {
    uint32_t Ballot[4];
    uint16_t Invocation;
    uint32_t Want;
  } Cases[] = {
      // Bits 0 and 37: the and holds; invocation 0's bit equals bit 37.
      {{1, 0x20, 0, 0}, 0, 3},
      {{0, 0x20, 0, 0}, 0, 0},
      {{0, 0x20, 0, 0}, 37, 2},
      {{1, 0, 0, 0}, 0, 0},
      {{1, 0, 0, 0}, 1, 2},
  };
  inspect = [&](vglc::VGLCompiler &C) {
    vglc_test::JitHarness Jit;
    vglc_test::JitKernel K = compileHelper(C, Jit);
    ASSERT_TRUE(K.valid());
    for (const auto &Cs : Cases) {
      auto *Invocation =
          static_cast<uint16_t *>(Jit.global("gl_SubgroupLocalInvocationId"));
      ASSERT_NE(Invocation, nullptr);
      *Invocation = Cs.Invocation;
      const uint32_t *B = Cs.Ballot;
      EXPECT_EQ(K.run({B[0], B[1], B[2], B[3]})[0], Cs.Want)
          << B[0] << "," << B[1] << " invocation " << Cs.Invocation;
    }
  };
  Outcome O = parse(W, 5);
  inspect = nullptr;
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
}

// Operands the instructions do not take, which the validator lets
// through: refused by what is wrong, never a module that does not verify.
TEST_F(SpirvSubgroups, OperandsOfOtherTypesAreRefused) {
  const struct {
    const char *Code;
    const char *Reason;
  } Cases[] = {
      {"%r = OpGroupNonUniformShuffle %uint %sub %u7 %f1\n",
       "the invocation operand is no integer scalar"},
      {"%r = OpGroupNonUniformShuffleDown %float %sub %f1 %f2\n",
       "the invocation operand is no integer scalar"},
      {"%r = OpGroupNonUniformBroadcast %uint %sub %u7 %f1\n",
       "the invocation operand is no integer scalar"},
      {"%r = OpGroupNonUniformQuadBroadcast %uint %sub %u7 %f1\n",
       "the invocation operand is no integer scalar"},
      {"%r = OpGroupNonUniformInverseBallot %bool %sub %fb\n",
       "the ballot is not a vector of four 32-bit integers"},
      {"%r = OpGroupNonUniformBallotBitExtract %bool %sub %u3 %c1\n",
       "the ballot is not a vector of four 32-bit integers"},
      {"%r = OpGroupNonUniformBallotFindLSB %uint %sub %fb\n",
       "the ballot is not a vector of four 32-bit integers"},
      {"%r = OpGroupNonUniformBallotBitExtract %bool %sub %ballot %f1\n",
       "the bit index is no integer scalar"},
      {"%r = OpGroupNonUniformInverseBallot %uint %sub %ballot\n",
       "the result is no boolean scalar"},
      {"%r = OpGroupNonUniformBallotFindMSB %float %sub %ballot\n",
       "the result is no integer scalar"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Code);
    std::string Extra = "%v4float = OpTypeVector %float 4\n"
                        "%v3uint = OpTypeVector %uint 3\n"
                        "%fb = OpConstantComposite %v4float %f1 %f1 %f2 %f2\n"
                        "%u3 = OpConstantComposite %v3uint %c1 %c1 %c1\n";
    std::string Text = withMain(C.Code);
    Text.insert(Text.find("%main = OpFunction"), Extra);
    std::vector<uint32_t> W = assemble(compute("", Text, Caps));
    ASSERT_TRUE(validModule(W));
    Outcome O = parse(W, 5);
    EXPECT_EQ(O.code, 2u);
    std::string Opcode = std::string(C.Code).substr(5);
    Opcode = Opcode.substr(0, Opcode.find(' '));
    std::string Prefix =
        "ERROR: Invalid SPIR-V module: " + std::string(C.Reason) + " (" +
        Opcode + " at word ";
    EXPECT_EQ(O.log.rfind(Prefix, 0), 0u)
        << O.log;
  }
}
