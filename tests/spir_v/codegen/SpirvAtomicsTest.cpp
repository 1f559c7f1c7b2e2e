//===- SpirvAtomicsTest.cpp - Atomics, barriers and geometry primitives ---===//
//
// Barriers are read back from main's IR as the sequence of synchronisation
// calls they become: "memory" (a memory fence of the GLSL memoryBarrier),
// "shared" (memoryBarrierShared's fence), "barrier" and "subgroup" (the
// subgroup barrier intrinsic).
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "SpirvTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace vglc_spirv_test;

namespace {

// The synchronisation calls of main, named as in the file comment.
std::vector<std::string> syncCalls(const std::string &IR) {
  std::vector<std::string> Out;
  for (const std::string &C : callsTo(IR, "llvm.")) {
    if (C.rfind("llvm.vorx.mem.fence(i32 2", 0) == 0)
      Out.push_back("memory");
    else if (C.rfind("llvm.vorx.mem.fence(", 0) == 0)
      Out.push_back("shared");
    else if (C.rfind("llvm.vorx.barrier(", 0) == 0 ||
             (C.rfind("llvm.vgpu.nop.with.sync(i16 1, i16 2)", 0) == 0))
      Out.push_back("barrier");
    else if (C.rfind("llvm.vgpu.sub.group.barrier(i32 1, i32 5)", 0) == 0)
      Out.push_back("subgroup");
  }
  return Out;
}

const char *const Scalars = R"(
%uint = OpTypeInt 32 0
%int = OpTypeInt 32 1
%c0 = OpConstant %uint 0
%c1 = OpConstant %uint 1
%c2 = OpConstant %uint 2
%c3 = OpConstant %uint 3
%c4 = OpConstant %uint 4
)";

std::string mainWith(const std::string &Consts, const std::string &Code) {
  return std::string(Scalars) + Consts +
         "%main = OpFunction %void None %fnvoid\n%entry = OpLabel\n" + Code +
         "OpReturn\nOpFunctionEnd\n";
}

} // namespace

using SpirvBarriers = SpirvFixture;

TEST_F(SpirvBarriers, ScopesAndSemanticsChooseTheBarriers) {
  struct Case {
    const char *Semantics; // constant value
    const char *Code;      // %s is the semantics constant
    std::vector<std::string> Expected;
  } Cases[] = {
      // Memory barriers: CrossDevice is always memoryBarrier.
      {"0x100", "OpMemoryBarrier %c0 %s\n", {"memory"}},
      {"0x200", "OpMemoryBarrier %c1 %s\n", {"memory"}},
      // Device without CrossWorkgroupMemory takes the general rule.
      {"0x100", "OpMemoryBarrier %c1 %s\n", {"shared"}},
      {"0x900", "OpMemoryBarrier %c2 %s\n", {"shared", "memory"}},
      {"0x40", "OpMemoryBarrier %c2 %s\n", {"memory"}},
      {"0x100", "OpMemoryBarrier %c3 %s\n", {"subgroup"}},
      {"0x800", "OpMemoryBarrier %c3 %s\n", {"memory"}},
      {"0x8", "OpMemoryBarrier %c2 %s\n", {}},
      // Control barriers: zero semantics emit only the barrier; Subgroup
      // and Invocation execution scopes in compute only the memory part.
      {"0", "OpControlBarrier %c2 %c2 %s\n", {"barrier"}},
      {"0x108", "OpControlBarrier %c2 %c2 %s\n", {"shared", "barrier"}},
      {"0x108", "OpControlBarrier %c3 %c2 %s\n", {"shared"}},
      {"0", "OpControlBarrier %c4 %c2 %s\n", {}},
  };
  for (const Case &C : Cases) {
    std::string Code = C.Code;
    Code.replace(Code.find("%s"), 2, "%sem");
    std::string Consts = std::string("%sem = OpConstant %uint ") + C.Semantics + "\n";
    std::vector<uint32_t> W = assemble(compute("", mainWith(Consts, Code)));
    ASSERT_TRUE(validates(W)) << Code;
    Outcome O = parse(W, 5);
    ASSERT_EQ(O.code, 0u) << Code << O.log;
    EXPECT_TRUE(O.verified) << O.ir;
    EXPECT_EQ(syncCalls(O.ir), C.Expected) << Code << " semantics " << C.Semantics;
  }
}

TEST_F(SpirvBarriers, OutsideComputeEveryControlBarrierSynchronises) {
  // Tessellation control: the execution scope does not drop the barrier.
  std::string Text = std::string(Header) +
                     "OpEntryPoint TessellationControl %main \"main\"\n"
                     "OpExecutionMode %main OutputVertices 3\n"
                     "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                     mainWith("", "OpControlBarrier %c3 %c2 %c0\n");
  std::vector<uint32_t> W = assemble(
      Text.replace(Text.find("OpCapability Shader"), 19,
                   "OpCapability Shader\nOpCapability Tessellation"));
  ASSERT_TRUE(validates(W));
  Outcome O = parse(W, 1);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  EXPECT_EQ(syncCalls(O.ir), std::vector<std::string>{"barrier"});
}

TEST_F(SpirvBarriers, ScopeAndSemanticsMustBeConstants) {
  // A specialisation constant as the semantics: known only at link time.
  std::string Body = mainWith("%s = OpSpecConstant %uint 0\n",
                              "OpMemoryBarrier %c2 %s\n");
  std::vector<uint32_t> W =
      assemble(compute("OpDecorate %s SpecId 1\n", Body));
  // The validator wants a constant instruction too.
  EXPECT_FALSE(validates(W));
  Outcome O = parse(W, 5);
  EXPECT_EQ(O.code, 2u);
  EXPECT_EQ(O.log, errorLine("the memory semantics of OpMemoryBarrier must be "
                             "a constant"));
}

TEST_F(SpirvBarriers, GeometryPrimitivesTakeTheirStream) {
  std::string Text = std::string(Header) +
                     "OpEntryPoint Geometry %main \"main\"\n"
                     "OpExecutionMode %main InputPoints\n"
                     "OpExecutionMode %main Invocations 1\n"
                     "OpExecutionMode %main OutputPoints\n"
                     "OpExecutionMode %main OutputVertices 2\n"
                     "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                     mainWith("", "OpEmitVertex\nOpEndPrimitive\n"
                                  "OpEmitStreamVertex %c2\n"
                                  "OpEndStreamPrimitive %c2\n");
  Text.replace(Text.find("OpCapability Shader"), 19,
               "OpCapability Shader\nOpCapability Geometry\n"
               "OpCapability GeometryStreams");
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validates(W));
  Outcome O = parse(W, 3);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  // Each end of primitive marks the cut of its own stream.
  EXPECT_NE(O.ir.find("store i32 4, ptr @cut_status_0"), std::string::npos)
      << O.ir;
  EXPECT_NE(O.ir.find("store i32 4, ptr @cut_status_2"), std::string::npos);
  EXPECT_EQ(O.ir.find("@cut_status_1"), std::string::npos);
}

using SpirvAtomics = SpirvFixture;

TEST_F(SpirvAtomics, WorkgroupAtomicsAndTheirBarriers) {
  // Load: an add of 0 with one memoryBarrier after it (Acquire on
  // UniformMemory); ISub 5: an add of -5; Store (Release on Workgroup
  // memory): memoryBarrierShared before, nothing after.
  struct Case {
    const char *Code;
    const char *Pattern;
    std::vector<std::string> Barriers;
  } Cases[] = {
      {"%r = OpAtomicLoad %uint %wg %c1 %acq\n",
       R"(@llvm\.atomic\.load\.add\.i32[^(]*\(ptr [^,]+, i32 0\))", {"memory"}},
      {"%r = OpAtomicISub %uint %wg %c1 %none %five\n",
       R"((%\d+) = sub i32 0, 5\s+%\d+ = call i32 @llvm\.atomic\.load\.add\.i32[^(]*\(ptr [^,]+, i32 \1\))",
       {}},
      {"OpAtomicStore %wg %c1 %rel %five\n",
       R"(@llvm\.atomic\.[a-z.]*(swap|xchg)[^(]*\(ptr [^,]+, i32 5\))", {"shared"}},
      {"%r = OpAtomicIIncrement %uint %wg %c1 %none\n",
       R"(@llvm\.atomic\.load\.add\.i32[^(]*\(ptr [^,]+, i32 1\))", {}},
  };
  for (const Case &C : Cases) {
    std::string Body = std::string(Scalars) + R"(
%ptrwg = OpTypePointer Workgroup %uint
%wg = OpVariable %ptrwg Workgroup
%five = OpConstant %uint 5
%none = OpConstant %uint 0
%acq = OpConstant %uint 0x42
%rel = OpConstant %uint 0x104
%main = OpFunction %void None %fnvoid
%entry = OpLabel
)" + C.Code + "OpReturn\nOpFunctionEnd\n";
    std::vector<uint32_t> W = assemble(compute("", Body));
    ASSERT_TRUE(validates(W)) << C.Code;
    Outcome O = parse(W, 5);
    ASSERT_EQ(O.code, 0u) << C.Code << O.log;
    EXPECT_TRUE(O.verified) << O.ir;
    EXPECT_TRUE(std::regex_search(O.ir, std::regex(C.Pattern)))
        << C.Code << O.ir;
    EXPECT_EQ(syncCalls(O.ir), C.Barriers) << C.Code;
  }
}

// Operands the validator refuses and the translation cannot take: a scope
// value outside the scopes, two orderings, an atomic of a vector, a value
// of another type, a pointer that is none.
TEST_F(SpirvAtomics, MalformedOperandsAreRefused) {
  struct Case {
    const char *Code, *Line;
  } Cases[] = {
      {"OpMemoryBarrier %c264 %c2\n",
       "the memory scope of OpMemoryBarrier is no scope: 264"},
      {"OpControlBarrier %cmax %c2 %c0\n",
       "the execution scope of OpControlBarrier is no scope: 4294967295"},
      {"%r = OpAtomicIAdd %uint %wg %c264 %c0 %c1\n",
       "the memory scope of OpAtomicIAdd is no scope: 264"},
      {"%r = OpAtomicCompareExchange %v2 %wg %c1 %c0 %c0 %c1 %c0\n",
       "the result of OpAtomicCompareExchange must be a scalar"},
      {"%r = OpAtomicIAdd %uint %wg %c1 %c0 %i1\n",
       "a value of OpAtomicIAdd is not of the type it stores"},
      {"%r = OpAtomicCompareExchange %uint %wg %c1 %c0 %c0 %c1 %i1\n",
       "a value of OpAtomicCompareExchange is not of the type it stores"},
      {"%r = OpAtomicIAdd %uint %c1 %c1 %c0 %c1\n",
       "the pointer of OpAtomicIAdd is no pointer"},
      {"OpMemoryBarrier %c1 %c6\n",
       "the memory semantics of OpMemoryBarrier name more than one ordering"},
      {"OpMemoryBarrier %c1 %sem2\n",
       "Invalid SPIR-V module: the memory semantics is no 32-bit integer "
       "(OpMemoryBarrier at word"},
      {"OpControlBarrier %sem2 %c1 %c0\n",
       "Invalid SPIR-V module: the execution scope is no 32-bit integer "
       "(OpControlBarrier at word"},
  };
  for (const Case &C : Cases) {
    std::string Body = mainWith(R"(%c264 = OpConstant %uint 264
%c6 = OpConstant %uint 6
%i1 = OpConstant %int 1
%cmax = OpConstant %uint 0xFFFFFFFF
%v2 = OpTypeVector %uint 2
%sem2 = OpConstantComposite %v2 %c0 %c0
%ptrwg = OpTypePointer Workgroup %uint
%wg = OpVariable %ptrwg Workgroup
)", C.Code);
    std::vector<uint32_t> W = assemble(compute("", Body));
    EXPECT_FALSE(validates(W)) << C.Code;
    Outcome O = parse(W, 5);
    EXPECT_EQ(O.code, 2u) << C.Code;
    std::string Line = C.Line;
    if (Line.size() > 7 && Line.compare(Line.size() - 7, 7, "at word") == 0) {
      // The line, up to the word it names.
      EXPECT_EQ(O.log.rfind("ERROR: " + Line, 0), 0u) << O.log;
    } else {
      EXPECT_EQ(O.log, errorLine(Line));
    }
  }
}
