//===- SpirvDeepCompositesTest.cpp - Composites nested as deep as allowed -===//
//
// SPIR-V nests structures at most 255 deep, and the module check holds
// arrays to the same depth. Each walk of the
// code generator and the IR generator over such a type (layouts, member
// symbols of a block, whole loads and stores, composite constants) runs
// once per level: the deepest valid module of each shape compiles through
// the exported interface on a driver worker's stack, and one level more is
// refused by the module check.
//
//===----------------------------------------------------------------------===//
#include "SpirvTestSupport.h"

#include "CompileOnce.h"
#include "SmallStackThread.h"

#include <string>
#include <vector>

using namespace vglc_spirv_test;

namespace {

vglc_test::CompileOutcome
compileOnDriverStack(const std::vector<uint32_t> &Words) {
  vglc_test::CompileOutcome Out;
  bool Ran = vglc_test::runOnStack(vglc_test::DriverThreadStack, [&] {
    VGLC_SRCSHADER Request{};
    Request.stage = VGLC_STAGE_FRAGMENT;
    Request.source = Words.data();
    Request.sourceSize = uint32_t(Words.size() * 4);
    Request.options.apiType = 1;
    Request.options.entryPoint = "main";
    Out = vglc_test::compileRequestOnce(Request);
  });
  EXPECT_TRUE(Ran) << "no thread with a small stack";
  return Out;
}

enum class Shape { LocalStruct, LocalArray, BlockStruct, BlockArray };

// A fragment module whose type %tD nests D structures (of one member) or D
// arrays (of one element) around a float. Local shapes store a composite
// constant of that type into a function variable, copy it whole to a second
// one and load it back; block shapes load the whole member of a uniform
// block (one more level of structure) into a function variable.
std::string nestedModule(Shape S, unsigned D) {
  bool Arrays = S == Shape::LocalArray || S == Shape::BlockArray;
  bool Block = S == Shape::BlockStruct || S == Shape::BlockArray;
  std::string Decorations = "OpDecorate %o Location 0\n";
  std::string Types = "%float = OpTypeFloat 32\n%v4 = OpTypeVector %float 4\n"
                      "%po = OpTypePointer Output %v4\n"
                      "%o = OpVariable %po Output\n"
                      "%f1 = OpConstant %float 1\n%uint = OpTypeInt 32 0\n"
                      "%u1 = OpConstant %uint 1\n";
  std::string Type = "%float", Value = "%f1";
  for (unsigned J = 1; J <= D; ++J) {
    std::string T = "%t" + std::to_string(J), C = "%c" + std::to_string(J);
    if (Arrays) {
      Types += T + " = OpTypeArray " + Type + " %u1\n";
      Decorations += "OpDecorate " + T + " ArrayStride 16\n";
    } else {
      Types += T + " = OpTypeStruct " + Type + "\n";
      Decorations += "OpMemberDecorate " + T + " 0 Offset 0\n";
    }
    Types += C + " = OpConstantComposite " + T + " " + Value + "\n";
    Type = T;
    Value = C;
  }
  Types += "%pf = OpTypePointer Function " + Type + "\n";
  std::string Body = "%a = OpVariable %pf Function\n";
  if (Block) {
    Decorations += "OpDecorate %blk Block\nOpMemberDecorate %blk 0 Offset 0\n"
                   "OpDecorate %u DescriptorSet 0\nOpDecorate %u Binding 0\n";
    Types += "%blk = OpTypeStruct " + Type +
             "\n%pu = OpTypePointer Uniform %blk\n"
             "%u = OpVariable %pu Uniform\n%pm = OpTypePointer Uniform " +
             Type + "\n%int = OpTypeInt 32 1\n%i0 = OpConstant %int 0\n";
    Body += "%m = OpAccessChain %pm %u %i0\n%x = OpLoad " + Type +
            " %m\nOpStore %a %x\n";
  } else {
    Body += "%b = OpVariable %pf Function\nOpStore %a " + Value +
            "\n%x = OpLoad " + Type + " %a\nOpStore %b %x\n%y = OpLoad " +
            Type + " %b\n";
  }
  return std::string(Header) + "OpEntryPoint Fragment %main \"main\" %o\n"
         "OpExecutionMode %main OriginUpperLeft\n" + Decorations +
         "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" + Types +
         "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n" + Body +
         "%v = OpCompositeConstruct %v4 %f1 %f1 %f1 %f1\nOpStore %o %v\n"
         "OpReturn\nOpFunctionEnd\n";
}

struct DeepCase {
  const char *Name;
  Shape S;
  // The deepest nesting of the shape accepted: a block adds a level.
  unsigned Deepest;
};

const DeepCase DeepCases[] = {
    {"LocalStructures", Shape::LocalStruct, 255},
    {"LocalArrays", Shape::LocalArray, 255},
    {"StructuresInAUniformBlock", Shape::BlockStruct, 254},
    {"ArraysInAUniformBlock", Shape::BlockArray, 254},
};

// One CTest test per shape, so that ctest -j runs them side by side.
class HostileInputSpirvDeep : public testing::TestWithParam<DeepCase> {};

TEST_P(HostileInputSpirvDeep, DeepestCompositeOnASmallStack) {
  const DeepCase &C = GetParam();
  std::vector<uint32_t> Deepest = assemble(nestedModule(C.S, C.Deepest));
  ASSERT_TRUE(validModule(Deepest));
  vglc_test::CompileOutcome In = compileOnDriverStack(Deepest);
  EXPECT_EQ(In.Code, 0u) << In.Log.substr(0, 400);

  // The validator limits structures only; the module check holds arrays
  // to the same depth.
  std::vector<uint32_t> Beyond = assemble(nestedModule(C.S, C.Deepest + 1));
  bool Arrays = C.S == Shape::LocalArray || C.S == Shape::BlockArray;
  EXPECT_EQ(validates(Beyond), Arrays);
  vglc_test::CompileOutcome Out = compileOnDriverStack(Beyond);
  EXPECT_EQ(Out.Code, 2u);
  EXPECT_NE(Out.Log.find("composite nested too deep"), std::string::npos)
      << Out.Log.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(
    HostileInputSpirv, HostileInputSpirvDeep, testing::ValuesIn(DeepCases),
    [](const testing::TestParamInfo<DeepCase> &I) {
      return std::string(I.param.Name);
    });

} // namespace
