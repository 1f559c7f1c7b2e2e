//===- SpirvSpecConstantsTest.cpp - Specialisation constants and link time -===//
//
// Specialisation constants become "$specConst_<id>" variables read from
// llvm.vgpu.get.special.const.* with their default; the value of this
// compile (the link's, else the default) is what translation-time users see.
// The link-time compile parses a deferred module again with the link's
// SpecId values.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/IRShaderBinary.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"
#include "spir_v/codegen/SPVCodegen.h"

#include <spirv/unified1/spirv.hpp11>

#include "SpirvTestSupport.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"
#include "llvm/Transforms/Scalar/ADCE.h"
#include "llvm/Transforms/Scalar/SimplifyCFG.h"
#include "llvm/VGPU/OpenGLPasses.h"

#include <spirv-tools/optimizer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace vglc_spirv_test;

namespace {

bool contains(const std::string &IR, const std::string &Pattern) {
  return std::regex_search(IR, std::regex(Pattern));
}

const char *const Types = R"(
%bool = OpTypeBool
%int = OpTypeInt 32 1
%uint = OpTypeInt 32 0
%float = OpTypeFloat 32
)";

std::string withMain(const std::string &Decls) {
  return std::string(Types) + Decls + EmptyMain;
}

Symbol *specSymbol(SPVCodegen &G, uint32_t Id) {
  auto It = G.symbols.find(Id);
  return It == G.symbols.end() ? nullptr : It->second;
}

} // namespace

class SpirvSpecConstants : public SpirvFixture {
protected:
  // Parses Text (compute unless Stage says otherwise) and runs Check on the
  // code generator.
  Outcome run(const std::string &Text, std::function<void(SPVCodegen &)> Check,
              unsigned Stage = 5, bool LinkTime = false) {
    std::vector<uint32_t> W = assemble(Text);
    EXPECT_TRUE(validates(W));
    return runWords(W, Check, Stage, LinkTime);
  }
  Outcome runWords(const std::vector<uint32_t> &W,
                   std::function<void(SPVCodegen &)> Check, unsigned Stage = 5,
                   bool LinkTime = false) {
    inspect = [&](vglc::VGLCompiler &C) {
      ASSERT_NE(C.getCodegen(), nullptr);
      Check(*C.getCodegen());
    };
    Outcome O = parse(W, Stage, LinkTime);
    inspect = nullptr;
    return O;
  }
};

TEST_F(SpirvSpecConstants, SpecIdDefaultAndLinkValue) {
  // %n: SpecId 3 default 7, and an array of that length.
  std::string Text = compute(R"(OpDecorate %n SpecId 3
)", withMain(R"(%n = OpSpecConstant %int 7
%arr = OpTypeArray %int %n
)"));
  // Compile time: the array length needs the link, so the module waits.
  Outcome Deferred = run(Text, [](SPVCodegen &) {});
  EXPECT_TRUE(Deferred.deferred);

  std::map<uint32_t, uint32_t> Link{{3, 11}};
  specConstants = Link;
  uint32_t ArrayLength = 0, SymbolSpecId = 0, Word1 = 0;
  std::string VariableName;
  int64_t Default = -1;
  Outcome O = run(
      Text,
      [&](SPVCodegen &G) {
        // %n is the only specialisation constant.
        uint32_t N = 0;
        for (auto &[Id, Spec] : G.specConstantIds)
          N = Id;
        EXPECT_EQ(G.constantIntValues.lookup(N), 11u);
        Symbol *S = specSymbol(G, N);
        ASSERT_NE(S, nullptr);
        SymbolSpecId = uint32_t(S->specId);
        Word1 = S->word1;
        VariableName = S->name;
        auto D = G.irGen->specConstantDefaults.find(3);
        ASSERT_NE(D, G.irGen->specConstantDefaults.end());
        Default = cast<ConstantInt>(D->second)->getSExtValue();
        for (uint32_t Id = 0; Id < G.idBound; ++Id)
          if (const TypeRecord *R = G.typeManager->getRecord(Id))
            if (R->kind == TypeArray)
              ArrayLength = R->operands[1];
      },
      5, true);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_FALSE(O.deferred);
  EXPECT_TRUE(O.verified) << O.ir;
  EXPECT_EQ(ArrayLength, 11u);
  EXPECT_EQ(SymbolSpecId, 3u);
  EXPECT_TRUE(Word1 & 2048u);
  EXPECT_EQ(Default, 7);
  // The variable is written from the read the linker folds, with the
  // default (not the link's value) as its fallback.
  EXPECT_TRUE(contains(O.ir, "@\"\\" + VariableName + "\" = ")) << O.ir;
  EXPECT_TRUE(contains(
      O.ir, R"(call i32 @llvm\.vgpu\.get\.special\.const\.int\.i32\.i32\(i32 3, i32 7\))"))
      << O.ir;
  EXPECT_NE(O.ir.find("!vtarn_has_spec_const"), std::string::npos);
}

TEST_F(SpirvSpecConstants, CompileTimeValueIsTheDefault) {
  std::string Text = compute("OpDecorate %n SpecId 3\nOpDecorate %t SpecId 4\n",
                             withMain("%n = OpSpecConstant %int 7\n"
                                      "%t = OpSpecConstantTrue %bool\n"));
  std::map<uint32_t, uint32_t> Values;
  Outcome O = run(Text, [&](SPVCodegen &G) {
    for (auto &[Id, Spec] : G.specConstantIds)
      Values[Id] = G.constantIntValues.lookup(Id);
  });
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  ASSERT_EQ(Values.size(), 2u);
  EXPECT_EQ(Values.begin()->second, 7u);
  EXPECT_EQ(Values.rbegin()->second, 1u);
  EXPECT_TRUE(contains(O.ir, R"(get\.special\.const\.int\.i32\.i32\(i32 4, i32 1\))"));
}

// A boolean specialisation constant drives a branch: its variable (a plain
// module global, as a Private variable's) is read, so the link's value
// picks the way.
TEST_F(SpirvSpecConstants, BranchOnASpecialisationConstant) {
  std::string Text = compute("OpDecorate %t SpecId 4\n", std::string(Types) +
                                 R"(%t = OpSpecConstantTrue %bool
%main = OpFunction %void None %fnvoid
%entry = OpLabel
OpSelectionMerge %m None
OpBranchConditional %t %a %m
%a = OpLabel
OpBranch %m
%m = OpLabel
OpReturn
OpFunctionEnd
)");
  Outcome O = run(Text, [](SPVCodegen &) {});
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  EXPECT_TRUE(contains(O.ir, R"(store i32 (%\d+), ptr @"\$specConst_\d+")") &&
              contains(O.ir, R"(call i32 @llvm\.vgpu\.get\.special\.const\.int\.i32\.i32\(i32 4, i32 1\))"))
      << O.ir;
  EXPECT_TRUE(contains(O.ir, R"((%\d+) = load i32, ptr @"\$specConst_\d+"[^]*icmp ne i32 \1, 0\s+br i1)"))
      << O.ir;
}

TEST_F(SpirvSpecConstants, UndecoratedConstantIsPlainAndTakesOneSlot) {
  // A plain constant and an undecorated specialisation constant: one slot
  // each, no symbol, no variable; the module still says it has them.
  uint32_t Slots = 0;
  size_t Symbols = 0;
  Outcome O = run(compute("", withMain("%c = OpConstant %int 1\n"
                                       "%t = OpSpecConstantTrue %bool\n")),
                  [&](SPVCodegen &G) {
                    Slots = G.constantSlotCounter;
                    Symbols = G.symbols.size();
                  });
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_EQ(Slots, 2u);
  EXPECT_EQ(Symbols, 0u);
  EXPECT_EQ(O.ir.find("$specConst_"), std::string::npos);
  EXPECT_NE(O.ir.find("!vtarn_has_spec_const"), std::string::npos);
}

TEST_F(SpirvSpecConstants, SlotsFollowThePlainConstants) {
  std::vector<uint32_t> Slots;
  Outcome O = run(compute("OpDecorate %s SpecId 0\nOpDecorate %v SpecId 1\n",
                          withMain("%v2 = OpTypeVector %float 2\n"
                                   "%f = OpConstant %float 1\n"
                                   "%p = OpConstantComposite %v2 %f %f\n"
                                   "%s = OpSpecConstant %float 2\n"
                                   "%v = OpSpecConstant %int 3\n")),
                  [&](SPVCodegen &G) {
                    for (auto &[Id, S] : G.symbols)
                      Slots.push_back(S->locationWord & 0xFFFFF);
                  });
  ASSERT_EQ(O.code, 0u) << O.log;
  std::sort(Slots.begin(), Slots.end());
  // f takes slot 0, the vec2 slot 1: the specialisation constants 2 and 3.
  EXPECT_EQ(Slots, (std::vector<uint32_t>{2, 3}));
}

TEST_F(SpirvSpecConstants, HalfAndRelaxedDefaults) {
  // A half 1.0 (0x3C00) is read from the low 16 bits; a relaxed float in a fragment shader keeps
  // a 32-bit variable and default while its operand is 16-bit.
  std::string Text = std::string(R"(OpCapability Shader
OpCapability Float16
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main"
OpExecutionMode %main OriginUpperLeft
OpDecorate %h SpecId 1
OpDecorate %r SpecId 2
OpDecorate %r RelaxedPrecision
%void = OpTypeVoid
%fnvoid = OpTypeFunction %void
%half = OpTypeFloat 16
%float = OpTypeFloat 32
%h = OpSpecConstant %half 1
%r = OpSpecConstant %float 2.5
)") + EmptyMain;
  uint32_t RelaxedMode = 0, HalfMode = 0;
  Outcome O = run(Text,
                  [&](SPVCodegen &G) {
                    for (auto &[Id, S] : G.symbols) {
                      IROperand *V = G.values.lookup(Id);
                      ASSERT_NE(V, nullptr);
                      (S->specId == 2 ? RelaxedMode : HalfMode) =
                          V->getPrecisionMode();
                    }
                  },
                  4);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  EXPECT_TRUE(contains(O.ir, R"(get\.special\.const\.float\.f16\.f16\(i32 1, half 0xH3C00\))"))
      << O.ir;
  EXPECT_TRUE(contains(O.ir, R"(get\.special\.const\.float\.f32\.f32\(i32 2, float 2\.5)"));
  EXPECT_TRUE(contains(O.ir, R"(\$specConst_\d+" = .*global float)"));
  EXPECT_EQ(RelaxedMode, 3u);
}

TEST_F(SpirvSpecConstants, WorkgroupSizeFromSpecIds) {
  std::string Text = compute(R"(OpDecorate %x SpecId 0
OpDecorate %wgs BuiltIn WorkgroupSize
)", withMain(R"(%v3 = OpTypeVector %uint 3
%x = OpSpecConstant %uint 64
%one = OpConstant %uint 1
%wgs = OpSpecConstantComposite %v3 %x %one %one
)"));
  uint32_t Size[3] = {}, Ids[3] = {};
  Outcome O = run(Text, [&](SPVCodegen &G) {
    ASSERT_NE(G.irGen->computeLayoutInfo, nullptr);
    for (unsigned I = 0; I < 3; ++I) {
      Size[I] = G.irGen->computeLayoutInfo->localSize[I];
      Ids[I] = G.irGen->computeLayoutInfo->localSizeSpecIds[I];
    }
  });
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  // The variable has the vector type itself, no vector of vectors.
  EXPECT_TRUE(contains(O.ir, R"(@"\$specConst_\d+" = [^\n]*global <3 x i32>[ ,])")) << O.ir;
  EXPECT_EQ(Size[0], 64u);
  EXPECT_EQ(Size[1], 1u);
  EXPECT_EQ(Size[2], 1u);
  EXPECT_EQ(Ids[0], 0u);
  EXPECT_EQ(Ids[1], ~0u);
  EXPECT_EQ(Ids[2], ~0u);
}

TEST_F(SpirvSpecConstants, ConstantOperationsComputeOnTheReads) {
  // a + b, a * 2 < b and ~a over two constants of the link.
  std::string Text = compute(R"(OpDecorate %a SpecId 0
OpDecorate %b SpecId 1
)", withMain(R"(%a = OpSpecConstant %int 5
%b = OpSpecConstant %int 9
%two = OpConstant %int 2
%sum = OpSpecConstantOp %int IAdd %a %b
%dbl = OpSpecConstantOp %int IMul %a %two
%lt = OpSpecConstantOp %bool SLessThan %dbl %b
%not = OpSpecConstantOp %int Not %a
)"));
  std::map<uint32_t, uint32_t> Link{{0, 20}, {1, 30}};
  specConstants = Link;
  std::vector<std::pair<std::string, uint32_t>> Folded;
  Outcome O = run(
      Text,
      [&](SPVCodegen &G) {
        for (auto &[Id, S] : G.symbols) {
          if (S->getKind() != 2)
            continue;
          auto V = G.constantIntValues.find(Id);
          ASSERT_NE(V, G.constantIntValues.end()) << S->name;
          Folded.push_back({S->name, V->second});
        }
      },
      5, true);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  std::vector<uint32_t> Values;
  std::sort(Folded.begin(), Folded.end());
  for (auto &F : Folded)
    Values.push_back(F.second);
  // In id order: sum 50, double 40, 40 < 30 false, ~20.
  EXPECT_EQ(Values, (std::vector<uint32_t>{50, 40, 0, ~20u}));
  // The IR computes from the reads, not from folded numbers.
  EXPECT_TRUE(contains(O.ir, R"(add i32 %\w+, %\w+)")) << O.ir;
  EXPECT_TRUE(contains(O.ir, R"(mul i32 %\w+, 2)"));
  EXPECT_TRUE(contains(O.ir, R"(icmp slt i32)"));
}

TEST_F(SpirvSpecConstants, OperandsAreReadAsTheirInstructionsOperands) {
  // The operands of a constant operation are read like its instruction's:
  // an id one past the bound, or the all-ones word, is refused, never
  // looked up; IMul's two operands under SNegate's opcode are one too many;
  // a bitcast keeps the width.
  std::vector<uint32_t> Seed = assemble(compute(
      "OpDecorate %a SpecId 0\n",
      withMain("%a = OpSpecConstant %int 5\n%two = OpConstant %int 2\n"
               "%m = OpSpecConstantOp %int IMul %a %two\n")));
  ASSERT_TRUE(validModule(Seed));
  size_t At = 0;
  for (size_t P = 5; P < Seed.size(); P += Seed[P] >> 16)
    if ((Seed[P] & 0xFFFF) == uint32_t(spv::Op::OpSpecConstantOp))
      At = P;
  ASSERT_NE(At, 0u);
  struct Case {
    size_t word;
    uint32_t value;
    const char *line;
  } Cases[] = {
      {At + 5, Seed[3], "ID out of bound (OpSpecConstantOp at word"},
      {At + 5, 0xFFFFFFFFu, "ID out of bound (OpSpecConstantOp at word"},
      {At + 3, uint32_t(spv::Op::OpSNegate),
       "too many operands (OpSpecConstantOp at word"},
  };
  for (const Case &C : Cases) {
    std::vector<uint32_t> W = Seed;
    W[C.word] = C.value;
    EXPECT_FALSE(validates(W)) << C.line;
    Outcome O = parse(W, 5);
    EXPECT_EQ(O.code, 2u) << C.line;
    EXPECT_NE(O.log.find(std::string("Invalid SPIR-V module: ") + C.line),
              std::string::npos)
        << O.log;
  }

  std::vector<uint32_t> W = assemble(compute(
      "OpDecorate %a SpecId 0\n",
      withMain("%v2 = OpTypeVector %int 2\n%a = OpSpecConstant %int 5\n"
               "%m = OpSpecConstantOp %v2 Bitcast %a\n")));
  EXPECT_FALSE(validates(W));
  Outcome O = parse(W, 5);
  EXPECT_EQ(O.code, 2u);
  EXPECT_NE(O.log.find("Invalid SPIR-V module: operands do not fit the "
                       "result type (OpBitcast at word"),
            std::string::npos)
      << O.log;
}

TEST_F(SpirvSpecConstants, OperationsWithoutARowAreRefusedByName) {
  // FAdd has no constant-operation row (a kernel form).
  std::string Text = compute("", withMain("%c = OpConstant %float 2\n"
                                          "%s = OpSpecConstantOp %float FAdd %c %c\n"),
                             "OpCapability Kernel\n");
  std::vector<uint32_t> W = assemble(Text);
  Outcome O = parse(W, 5);
  EXPECT_EQ(O.code, 2u);
  EXPECT_EQ(O.log, errorLine("Instruction OpSpecConstantOp with OpFAdd not supported"));
}

// ---- The link-time compile ----

namespace {

uint32_t readWord(const uint8_t *B, uint32_t At) {
  uint32_t W;
  std::memcpy(&W, B + At, 4);
  return W;
}

// The data of the first section of Type in an IR-shader binary (empty when
// none lies inside it).
std::string sectionData(const void *Binary, uint32_t Size, uint32_t Type) {
  const auto *B = static_cast<const uint8_t *>(Binary);
  if (Size < vglc::BinaryHeaderSize)
    return "";
  uint32_t Count = readWord(B, vglc::BhSectionCount);
  uint32_t Table = readWord(B, vglc::BhSectionTable);
  for (uint32_t I = 0; I < Count; ++I) {
    uint32_t E = Table + I * vglc::BinarySectionEntrySize;
    if (uint64_t(E) + vglc::BinarySectionEntrySize > Size)
      return "";
    if (readWord(B, E + vglc::BsType) != Type)
      continue;
    uint32_t At = readWord(B, E + vglc::BsOffset);
    uint32_t N = readWord(B, E + vglc::BsSize);
    if (uint64_t(At) + N > Size)
      return "";
    return std::string(reinterpret_cast<const char *>(B + At), N);
  }
  return "";
}

} // namespace

using SpirvLinkTimeCompile = SpirvSpecConstants;

TEST_F(SpirvLinkTimeCompile, DeferredModuleCompilesWithTheLinkValues) {
  std::vector<uint32_t> W = assemble(compute(R"(OpDecorate %n SpecId 3
)", withMain(R"(%n = OpSpecConstant %int 7
%arr = OpTypeArray %int %n
)")));
  ASSERT_TRUE(validates(W));

  // The compile request hands the module back for the link, the driver
  // stores it and loads it back (on a thread of its own: the interface
  // keeps its own pools).
  std::string Source, Entry;
  unsigned CompileCode = ~0u, LoadCode = ~0u, Magic = 0;
  std::thread Driver([&] {
    VGLC_SRCSHADER R{};
    R.stage = 5;
    R.source = W.data();
    R.sourceSize = uint32_t(W.size() * 4);
    R.options.apiType = 1;
    R.options.entryPoint = "main";
    VGLC_COMPILETOIR_RESULT Compiled{}, Loaded{};
    CompileCode = VGLCCompileToIRShader(Ctx, &R, &Compiled);
    VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
    if (!Compiled.irShader)
      return;
    Magic = readWord(static_cast<const uint8_t *>(Compiled.irShader->binary), 0);
    LoadCode = VGLCLoadShaderBinary(Ctx, Compiled.irShader->binary,
                                    Compiled.irShader->binarySize, nullptr, 0,
                                    &Loaded);
    if (Loaded.irShader) {
      Source = sectionData(Loaded.irShader->binary, Loaded.irShader->binarySize,
                           vglc::SectionSource);
      Entry = sectionData(Loaded.irShader->binary, Loaded.irShader->binarySize,
                          vglc::SectionStringData);
      freeVGLCMetaDataIRShader(&All, Loaded.irShader);
    }
    freeVGLCMetaDataIRShader(&All, Compiled.irShader);
  });
  Driver.join();
  ASSERT_EQ(CompileCode, 0u);
  EXPECT_EQ(Magic, vglc::IRShaderSourceMagic);
  ASSERT_EQ(LoadCode, 0u);
  ASSERT_EQ(Source.size(), W.size() * 4);
  std::vector<uint32_t> Words(W.size());
  std::memcpy(Words.data(), Source.data(), Source.size());
  EXPECT_EQ(Words, W);
  ASSERT_EQ(std::string(Entry.c_str()), "main");

  // The link's compile: no deferral, the link's length.
  for (uint32_t Length : {12u, 1u}) {
    std::map<uint32_t, uint32_t> Link{{3, Length}};
    specConstants = Link;
    uint32_t ArrayLength = 0;
    Outcome O = runWords(
        Words,
        [&](SPVCodegen &G) {
          for (uint32_t Id = 0; Id < G.idBound; ++Id)
            if (const TypeRecord *T = G.typeManager->getRecord(Id))
              if (T->kind == TypeArray)
                ArrayLength = T->operands[1];
        },
        5, true);
    ASSERT_EQ(O.code, 0u) << O.log;
    EXPECT_FALSE(O.deferred);
    EXPECT_TRUE(O.verified) << O.ir;
    EXPECT_EQ(ArrayLength, Length);
  }
}

// ---- Link values against the frozen module ----

namespace {

// A module of three specialisation constants (SpecIds 0 to 2) and a chain
// of constant operations over them, drawn from Seed.
struct RandomChain {
  std::string Text;
  std::vector<uint32_t> ResultIds; // in order
  std::vector<std::string> Operations;
  std::vector<std::vector<uint32_t>> Operands; // ids, for each result
};

RandomChain randomChain(std::mt19937 &Rng) {
  static const char *Binary[] = {
      "IAdd", "ISub", "IMul", "UDiv", "SDiv", "UMod", "SRem", "SMod",
      "BitwiseAnd", "BitwiseOr", "BitwiseXor"};
  static const char *Shifts[] = {"ShiftLeftLogical", "ShiftRightLogical",
                                 "ShiftRightArithmetic"};
  static const char *Unary[] = {"Not", "SNegate"};
  static const char *Compares[] = {"SLessThan", "ULessThan", "IEqual",
                                   "SGreaterThanEqual", "INotEqual"};
  RandomChain C;
  std::string Decls, Decorations;
  // Ids: 100.. for the constants, 200.. for the results.
  std::vector<std::string> Pool;
  auto small = [&] { return std::to_string(Rng() % 7); };
  for (unsigned I = 0; I < 3; ++I) {
    std::string Id = "%" + std::to_string(100 + I);
    Decorations += "OpDecorate " + Id + " SpecId " + std::to_string(I) + "\n";
    int32_t Default = int32_t(Rng() % 4 == 0 ? Rng() : Rng() % 21) - 10;
    Decls += Id + " = OpSpecConstant %int " + std::to_string(Default) + "\n";
    Pool.push_back(Id);
  }
  Decls += "%150 = OpConstant %int " + small() + "\n";
  Pool.push_back("%150");
  for (unsigned I = 0; I < 3; ++I)
    Decls += "%" + std::to_string(160 + I) + " = OpConstant %int " +
             std::to_string(Rng() % 32) + "\n";
  std::vector<uint32_t> Used;
  auto pick = [&] {
    std::string P = Pool[Rng() % Pool.size()];
    Used.push_back(uint32_t(std::stoul(P.substr(1))));
    return P;
  };
  uint32_t Next = 200;
  for (unsigned K = 0; K < 8; ++K) {
    std::string Id = "%" + std::to_string(Next);
    Used.clear();
    unsigned Kind = Rng() % 10;
    std::string Op;
    // Operands are drawn in order (Used follows the text).
    if (Kind < 5) {
      Op = Binary[Rng() % 11];
      std::string X = pick(), Y = pick();
      Decls += Id + " = OpSpecConstantOp %int " + Op + " " + X + " " + Y + "\n";
    } else if (Kind < 7) {
      Op = Shifts[Rng() % 3];
      std::string X = pick();
      Decls += Id + " = OpSpecConstantOp %int " + Op + " " + X + " %" +
               std::to_string(160 + Rng() % 3) + "\n";
    } else if (Kind < 8) {
      Op = Unary[Rng() % 2];
      std::string X = pick();
      Decls += Id + " = OpSpecConstantOp %int " + Op + " " + X + "\n";
    } else {
      // A comparison and the select of it.
      Op = Compares[Rng() % 5];
      std::string B = "%" + std::to_string(Next + 500);
      std::string X = pick(), Y = pick(), P = pick(), Q = pick();
      Decls += B + " = OpSpecConstantOp %bool " + Op + " " + X + " " + Y + "\n";
      Decls += Id + " = OpSpecConstantOp %int Select " + B + " " + P + " " + Q +
               "\n";
      Op += "+Select";
    }
    C.ResultIds.push_back(Next);
    C.Operations.push_back(Op);
    C.Operands.push_back(Used);
    Pool.push_back(Id);
    ++Next;
  }
  // The results as one composite: the optimiser folds its constituents to
  // new ids, the composite keeps its type.
  Decls += "%c8 = OpConstant %uint 8\n%arr8 = OpTypeArray %int %c8\n"
           "%all = OpSpecConstantComposite %arr8";
  for (uint32_t Id : C.ResultIds)
    Decls += " %" + std::to_string(Id);
  Decls += "\n";
  C.Text = compute(Decorations, withMain(Decls));
  return C;
}

} // namespace

TEST_F(SpirvSpecConstants, LinkValuesAgreeWithTheFrozenModule) {
  std::mt19937 Rng(20261228);
  unsigned Compared = 0, Unfolded = 0;
  for (unsigned Round = 0; Round < 150; ++Round) {
    RandomChain C = randomChain(Rng);
    std::vector<uint32_t> W = assemble(C.Text);
    ASSERT_TRUE(validates(W)) << C.Text;
    std::map<uint32_t, uint32_t> Link;
    std::unordered_map<uint32_t, std::string> Frozen;
    for (uint32_t S = 0; S < 3; ++S) {
      if (Rng() % 4 == 0)
        continue; // the default stays
      int32_t V = int32_t(Rng() % 41) - 20;
      Link[S] = uint32_t(V);
      Frozen[S] = std::to_string(V);
    }
    // Ours: the link-time compile with the link's values.
    std::map<uint32_t, uint32_t> Ours, Theirs;
    specConstants = Link;
    Outcome O = runWords(
        W,
        [&](SPVCodegen &G) {
          for (auto &[Id, V] : G.constantIntValues)
            Ours[Id] = V;
        },
        5, true);
    specConstants.clear();
    ASSERT_EQ(O.code, 0u) << O.log << C.Text;
    ASSERT_TRUE(O.verified) << O.ir;

    // Theirs: the defaults set, frozen and folded, compiled as plain
    // constants.
    spvtools::Optimizer Opt(SPV_ENV_UNIVERSAL_1_3);
    Opt.RegisterPass(spvtools::CreateSetSpecConstantDefaultValuePass(Frozen));
    Opt.RegisterPass(spvtools::CreateFreezeSpecConstantValuePass());
    Opt.RegisterPass(spvtools::CreateFoldSpecConstantOpAndCompositePass());
    std::vector<uint32_t> Folded;
    ASSERT_TRUE(Opt.Run(W.data(), W.size(), &Folded));
    Outcome F = runWords(Folded, [&](SPVCodegen &G) {
      // The constituents of the composite of the results' array type.
      std::map<uint32_t, uint32_t> Plain;
      for (uint32_t P = 5; P < Folded.size();) {
        uint32_t N = Folded[P] >> 16, Op = Folded[P] & 0xFFFF;
        if (N == 0)
          break;
        if (Op == uint32_t(spv::Op::OpConstant) && N == 4)
          Plain[Folded[P + 2]] = Folded[P + 3];
        if (Op == uint32_t(spv::Op::OpConstantComposite) && N == 3 + 8) {
          const TypeRecord *T = G.typeManager->getRecord(Folded[P + 1]);
          if (T && T->kind == TypeArray && T->operands[1] == 8)
            for (unsigned I = 0; I < 8; ++I) {
              auto V = Plain.find(Folded[P + 3 + I]);
              if (V != Plain.end())
                Theirs[C.ResultIds[I]] = V->second;
            }
        }
        P += N;
      }
    });
    ASSERT_EQ(F.code, 0u) << F.log;

    // Results that a division by 0 (or INT_MIN by -1) reaches have no
    // defined value: they are not compared.
    std::set<uint32_t> Undefined;
    for (size_t I = 0; I < C.ResultIds.size(); ++I) {
      const std::string &Op = C.Operations[I];
      const std::vector<uint32_t> &Args = C.Operands[I];
      bool Bad = false;
      for (uint32_t A : Args)
        Bad |= Undefined.count(A) != 0;
      bool Division = Op == "UDiv" || Op == "SDiv" || Op == "UMod" ||
                      Op == "SRem" || Op == "SMod";
      if (Division && Args.size() == 2 && Ours.count(Args[1])) {
        uint32_t D = Ours[Args[1]], N = Ours.count(Args[0]) ? Ours[Args[0]] : 0;
        Bad |= D == 0 || (Op[0] == 'S' && D == ~0u && N == 0x80000000u);
      }
      if (Bad)
        Undefined.insert(C.ResultIds[I]);
    }
    for (size_t I = 0; I < C.ResultIds.size(); ++I) {
      uint32_t Id = C.ResultIds[I];
      auto A = Ours.find(Id), B = Theirs.find(Id);
      if (Undefined.count(Id))
        continue;
      if (B == Theirs.end()) {
        ++Unfolded; // the optimiser left the composite unfolded
        continue;
      }
      ASSERT_NE(A, Ours.end()) << "%" << Id << " = " << C.Operations[I]
                               << " has no value\n" << C.Text;
      EXPECT_EQ(A->second, B->second)
          << "%" << Id << " = " << C.Operations[I] << "\n" << C.Text;
      ++Compared;
    }
  }
  // Most results are compared.
  EXPECT_GT(Compared, 150u * 8 / 2) << Unfolded;
}

// ---- Stores of the link-time compile against the frozen module ----

namespace {

// A buffer of ints, floats and a uvec3 that each case's main stores to.
const char *const StoreBuffer = R"(
%v3 = OpTypeVector %uint 3
%v2f = OpTypeVector %float 2
%c4 = OpConstant %uint 4
%ai4 = OpTypeArray %int %c4
%Out = OpTypeStruct %ai4 %float %v3 %v2f
%pOut = OpTypePointer Uniform %Out
%o = OpVariable %pOut Uniform
%pi = OpTypePointer Uniform %int
%pf = OpTypePointer Uniform %float
%pv3 = OpTypePointer Uniform %v3
%pv2f = OpTypePointer Uniform %v2f
%i0 = OpConstant %int 0
%i1 = OpConstant %int 1
%i2 = OpConstant %int 2
%i3 = OpConstant %int 3
)";
const char *const StoreBufferDecorations = R"(OpDecorate %ai4 ArrayStride 4
OpMemberDecorate %Out 0 Offset 0
OpMemberDecorate %Out 1 Offset 16
OpMemberDecorate %Out 2 Offset 32
OpMemberDecorate %Out 3 Offset 48
OpDecorate %Out BufferBlock
OpDecorate %o DescriptorSet 0
OpDecorate %o Binding 0
)";

// One SpecId of a link: its word for the compile and the text
// spirv-opt's --set-spec-const-default-value takes.
struct LinkValue {
  uint32_t specId, word;
  const char *text;
};

struct StoreCase {
  const char *name;
  std::string decorations, declarations, body;
  std::vector<LinkValue> link;
  std::string modes = "OpExecutionMode %main LocalSize 1 1 1\n";
};

// Runs the link's clean-up chain on M: identifier-mode specialisation with
// Link, then instcombine, adce and simplifycfg.
void cleanUpChain(Module &M, const std::vector<LinkValue> &Link) {
  std::vector<uint32_t> Words;
  for (const LinkValue &L : Link)
    Words.push_back(L.word);
  std::vector<vgpu::VGPUSpecializationEntry> Entries(Link.size());
  for (size_t I = 0; I < Link.size(); ++I) {
    Entries[I].ShaderStageMask = 0x3F;
    Entries[I].Kind = 0;
    Entries[I].IsIdentifier = 1;
    Entries[I].Identifier = Link[I].specId;
    Entries[I].Value = &Words[I];
    Entries[I].ResourceValueSize = 4;
  }
  vgpu::VGPUSpecializationInfo Info{uint32_t(Entries.size()), Entries.data()};
  vgpu::OpenGLSpecialization(&Info, true).runOnModule(M);
  FunctionPassManager FPM;
  FPM.addPass(InstCombinePass());
  FPM.addPass(ADCEPass());
  FPM.addPass(SimplifyCFGPass());
  runFunctionPasses(M, std::move(FPM));
}

// The addresses of the "$specConst_" variables: a variable of a named
// address space is addressed as that space's null pointer.
std::set<const Value *> specConstantAddresses(Module &M) {
  std::set<const Value *> Out;
  for (GlobalVariable &GV : M.globals()) {
    if (!GV.getName().starts_with("$specConst_"))
      continue;
    Out.insert(&GV);
    if (unsigned AS = GV.getType()->getAddressSpace())
      Out.insert(ConstantPointerNull::get(PointerType::get(M.getContext(), AS)));
  }
  return Out;
}

// Each "$specConst_" variable is written once, at the start of main: a read
// of one written with a constant takes the constant, and instcombine folds
// what that makes constant, until nothing changes.
void forwardSpecConstantWrites(Module &M) {
  Function *Main = M.getFunction("main");
  ASSERT_NE(Main, nullptr);
  std::set<const Value *> Addresses = specConstantAddresses(M);
  for (unsigned Round = 0; Round < 16; ++Round) {
    std::map<const Value *, std::vector<Value *>> Written;
    for (Instruction &I : instructions(*Main))
      if (auto *S = dyn_cast<StoreInst>(&I))
        if (Addresses.count(S->getPointerOperand()))
          Written[S->getPointerOperand()].push_back(S->getValueOperand());
    std::vector<std::pair<LoadInst *, Constant *>> Reads;
    for (Instruction &I : instructions(*Main))
      if (auto *L = dyn_cast<LoadInst>(&I)) {
        auto W = Written.find(L->getPointerOperand());
        if (W == Written.end() || W->second.size() != 1)
          continue;
        auto *C = dyn_cast<Constant>(W->second.front());
        if (C && C->getType() == L->getType())
          Reads.push_back({L, C});
      }
    if (Reads.empty())
      return;
    for (auto &[L, C] : Reads) {
      L->replaceAllUsesWith(C);
      L->eraseFromParent();
    }
    cleanUpChain(M, {});
  }
}

// "<address> = <value>" of every store of main to a place other than a
// "$specConst_" variable; a value that is not a constant is "?". A named
// address space is written as its variable's name (the two modules number
// them apart).
std::multiset<std::string> storesOfMain(Module &M) {
  std::multiset<std::string> Out;
  std::set<const Value *> Addresses = specConstantAddresses(M);
  Function *Main = M.getFunction("main");
  if (!Main)
    return Out;
  std::map<std::string, std::string> Spaces;
  for (GlobalVariable &GV : M.globals())
    if (unsigned AS = GV.getType()->getAddressSpace())
      Spaces["addrspace(" + std::to_string(AS) + ")"] =
          "addrspace(@" + GV.getName().str() + ")";
  auto text = [&](const Value *V) {
    if (!isa<Constant>(V))
      return std::string("?");
    std::string T;
    raw_string_ostream OS(T);
    V->printAsOperand(OS, true);
    OS.flush();
    for (auto &[Number, Name] : Spaces)
      for (size_t P = T.find(Number); P != std::string::npos;
           P = T.find(Number, P + Name.size()))
        T.replace(P, Number.size(), Name);
    return T;
  };
  for (Instruction &I : instructions(*Main))
    if (auto *S = dyn_cast<StoreInst>(&I))
      if (!Addresses.count(S->getPointerOperand()))
        Out.insert(text(S->getPointerOperand()) + " = " +
                   text(S->getValueOperand()));
  return Out;
}

} // namespace

// The link-time compile with a link's values, through the clean-up chain,
// stores the constants that the compile of the module frozen with those
// values as defaults stores: scalars, composites, constant operations, an
// array length and the workgroup size.
TEST_F(SpirvSpecConstants, LinkTimeStoresAgreeWithTheFrozenModule) {
  uint32_t TwoAndAHalf = 0x40200000u; // 2.5f
  std::vector<StoreCase> Cases = {
      {"scalars",
       "OpDecorate %n SpecId 3\nOpDecorate %f SpecId 4\n"
       "OpDecorate %b SpecId 5\nOpDecorate %d SpecId 6\n",
       "%n = OpSpecConstant %int 7\n%f = OpSpecConstant %float 1.5\n"
       "%b = OpSpecConstantTrue %bool\n%d = OpSpecConstant %int -4\n",
       "%p0 = OpAccessChain %pi %o %i0 %i0\nOpStore %p0 %n\n"
       "%p1 = OpAccessChain %pi %o %i0 %i1\nOpStore %p1 %d\n"
       "%sel = OpSelect %int %b %i2 %i3\n"
       "%p2 = OpAccessChain %pi %o %i0 %i2\nOpStore %p2 %sel\n"
       "%pf1 = OpAccessChain %pf %o %i1\nOpStore %pf1 %f\n",
       {{3, 11, "11"}, {4, TwoAndAHalf, "2.5"}, {5, 0, "false"}}},
      {"composites",
       "OpDecorate %f SpecId 1\nOpDecorate %u SpecId 2\n",
       "%f = OpSpecConstant %float 1.5\n%u = OpSpecConstant %uint 9\n"
       "%fone = OpConstant %float 1\n%uone = OpConstant %uint 1\n"
       "%vf = OpSpecConstantComposite %v2f %fone %f\n"
       "%vu = OpSpecConstantComposite %v3 %u %uone %u\n",
       "%pw = OpAccessChain %pv3 %o %i2\nOpStore %pw %vu\n"
       "%pv = OpAccessChain %pv2f %o %i3\nOpStore %pv %vf\n",
       {{1, TwoAndAHalf, "2.5"}, {2, 40, "40"}}},
      {"constant operations",
       "OpDecorate %a SpecId 0\nOpDecorate %b SpecId 1\n",
       "%a = OpSpecConstant %int 5\n%b = OpSpecConstant %int 9\n"
       "%sum = OpSpecConstantOp %int IAdd %a %b\n"
       "%prod = OpSpecConstantOp %int IMul %sum %i3\n"
       "%quot = OpSpecConstantOp %int SDiv %prod %i2\n"
       "%shl = OpSpecConstantOp %int ShiftLeftLogical %b %i2\n"
       "%lt = OpSpecConstantOp %bool SLessThan %a %b\n"
       "%pick = OpSpecConstantOp %int Select %lt %a %b\n",
       "%p0 = OpAccessChain %pi %o %i0 %i0\nOpStore %p0 %sum\n"
       "%p1 = OpAccessChain %pi %o %i0 %i1\nOpStore %p1 %quot\n"
       "%p2 = OpAccessChain %pi %o %i0 %i2\nOpStore %p2 %shl\n"
       "%p3 = OpAccessChain %pi %o %i0 %i3\nOpStore %p3 %pick\n",
       {{0, 30, "30"}, {1, uint32_t(-6), "-6"}}},
      {"array length",
       "OpDecorate %n SpecId 3\n",
       "%n = OpSpecConstant %int 4\n%last = OpSpecConstantOp %int ISub %n %i1\n"
       "%an = OpTypeArray %int %n\n%pan = OpTypePointer Workgroup %an\n"
       "%shared = OpVariable %pan Workgroup\n"
       "%pwi = OpTypePointer Workgroup %int\n",
       "%pe = OpAccessChain %pwi %shared %last\nOpStore %pe %n\n"
       "%ps = OpAccessChain %pi %o %i0 %i0\nOpStore %ps %last\n",
       {{3, 12, "12"}}},
      {"workgroup size",
       "OpDecorate %x SpecId 0\nOpDecorate %z SpecId 2\n"
       "OpDecorate %wgs BuiltIn WorkgroupSize\n",
       "%x = OpSpecConstant %uint 1\n%z = OpSpecConstant %uint 1\n"
       "%u2 = OpConstant %uint 2\n"
       "%wgs = OpSpecConstantComposite %v3 %x %u2 %z\n",
       "%pw = OpAccessChain %pv3 %o %i2\nOpStore %pw %wgs\n",
       {{0, 64, "64"}},
       "OpExecutionMode %main LocalSize 1 2 1\n"},
  };
  keepModule = true;
  for (const StoreCase &C : Cases) {
    SCOPED_TRACE(C.name);
    std::vector<uint32_t> W = assemble(compute(
        StoreBufferDecorations + C.decorations,
        std::string(Types) + StoreBuffer + C.declarations +
            "%main = OpFunction %void None %fnvoid\n%entry = OpLabel\n" +
            C.body + "OpReturn\nOpFunctionEnd\n",
        "", C.modes));
    ASSERT_TRUE(validModule(W));

    // Ours: the link-time compile with the link's values.
    specConstants.clear();
    for (const LinkValue &L : C.link)
      specConstants[L.specId] = L.word;
    Outcome O = runWords(W, [](SPVCodegen &) {}, 5, true);
    specConstants.clear();
    ASSERT_EQ(O.code, 0u) << O.log;
    ASSERT_TRUE(O.module);
    cleanUpChain(*O.module, C.link);
    forwardSpecConstantWrites(*O.module);

    // Theirs: the values set as defaults and frozen, a compile-time compile.
    std::unordered_map<uint32_t, std::string> Defaults;
    for (const LinkValue &L : C.link)
      Defaults[L.specId] = L.text;
    spvtools::Optimizer Opt(SPV_ENV_UNIVERSAL_1_3);
    Opt.RegisterPass(spvtools::CreateSetSpecConstantDefaultValuePass(Defaults));
    Opt.RegisterPass(spvtools::CreateFreezeSpecConstantValuePass());
    std::vector<uint32_t> Frozen;
    ASSERT_TRUE(Opt.Run(W.data(), W.size(), &Frozen));
    Outcome F = runWords(Frozen, [](SPVCodegen &) {}, 5);
    ASSERT_EQ(F.code, 0u) << F.log;
    EXPECT_FALSE(F.deferred);
    ASSERT_TRUE(F.module);
    cleanUpChain(*F.module, {});
    forwardSpecConstantWrites(*F.module);

    std::multiset<std::string> Ours = storesOfMain(*O.module),
                               Theirs = storesOfMain(*F.module);
    std::string Dump;
    for (const std::string &S : Ours)
      Dump += "  ours:   " + S + "\n";
    for (const std::string &S : Theirs)
      Dump += "  theirs: " + S + "\n";
    EXPECT_EQ(Ours, Theirs) << Dump;
    // Every store of the body is of a constant, to a constant address.
    size_t BodyStores = 0;
    for (size_t P = C.body.find("OpStore"); P != std::string::npos;
         P = C.body.find("OpStore", P + 1))
      ++BodyStores;
    size_t Constant = 0;
    for (const std::string &S : Ours)
      Constant += S.find('?') == std::string::npos;
    EXPECT_GE(Constant, BodyStores) << Dump;
  }
}
