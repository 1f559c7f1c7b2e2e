//===- SpirvFrontEndTest.cpp - The SPIR-V front end on assembly fixtures ---===//
//
// Fixtures are SPIR-V assembly, assembled with SPIRV-Tools; valid ones are
// checked to pass its validator and invalid ones to fail it, so that each
// refusal the front end makes stands for a real rule.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/VGLCompiler.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/TypeManager.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "spir_v/codegen/SPVCodegen.h"
#include "spir_v/codegen/SPVDecoder.h"
#include "spir_v/codegen/SPVGrammar.h"

#include "IRShaderBitcode.h"
#include "SpirvMutants.h"
#include "SpirvTestSupport.h"
#include "TestClient.h"

#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <spirv-tools/libspirv.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace llvm;

using namespace vglc_spirv_test;

// ---- Decoder ----

using SpirvDecoder = SpirvFixture;

// Each case overwrites one header word of a module that the validator accepts, so a refusal can
// come from nothing but that word. The five header words are the magic number, the version, the
// generator, the ID bound and the schema; the generator in word 2 is not varied here.
TEST_F(SpirvDecoder, HeaderChecks) {
  std::vector<uint32_t> Module = assemble(fragment("", EmptyMain));
  ASSERT_TRUE(validates(Module));
  // The index counts 32-bit words. 0x03022307 is the magic number 0x07230203 with its bytes
  // reversed, so a module of the other byte order is refused and not swapped. The version word has
  // the major number in bits 16 to 23 and the minor in bits 8 to 15: 0x00010700 is 1.7, and
  // 0x00010001 sets a bit in the low byte, which has to be zero. The bound 4194304 is one past the
  // universal limit of 4194303, and a bound of 0 leaves room for no ID.
  struct Case {
    unsigned word;
    uint32_t value;
    const char *reason;
  } Cases[] = {
      {0, 0x03022307, "Invalid SPIR-V module: magic number"},
      {1, 0x00010700, "Invalid SPIR-V module: version"},
      {1, 0x00010001, "Invalid SPIR-V module: version"},
      {3, 0, "Invalid SPIR-V module: ID bound"},
      {3, 4194304, "Invalid SPIR-V module: ID bound"},
      {4, 1, "Invalid SPIR-V module: schema"},
  };
  for (const Case &C : Cases) {
    // A fresh copy for each case keeps the changes from adding up, so the first check to fail is
    // the one the case is about.
    std::vector<uint32_t> W = Module;
    W[C.word] = C.value;
    Outcome O = parse(W);
    EXPECT_EQ(O.code, 2u) << C.reason;
    // The whole log is compared, not searched: one bad header word gives one line, and the front
    // end stops there without a second message.
    EXPECT_EQ(O.log, errorLine(C.reason));
  }
  // 20 bytes are a header only; 21 to 23 and 27 end in a torn word.
  for (uint32_t Bytes : {20u, 21u, 23u, 27u}) {
    VGLC_SRCSHADER R{};
    // Seven words are 28 bytes, more than the largest size claimed below (27). The buffer is
    // therefore longer than each claimed size, and the refusal has to come from the size itself
    // and not from what follows in memory.
    std::vector<uint32_t> W(Module.begin(), Module.begin() + 7);
    Outcome O = parse(W);
    (void)R;
    std::vector<uint32_t> Cut = W;
    TInfoSinkPair Sink;
    // The compiler is driven directly here because the size in bytes must be set apart from the
    // word vector: a vector of words can't express 21 bytes. The request's sourceSize is in bytes,
    // which is why 20 stands for the five header words.
    vglc::VGLCompiler C(4, nullptr, Ctx, Ctx->getLLVMContext(), &Sink.info);
    VGLC_SRCSHADER Req{};
    Req.stage = 4;
    Req.source = Cut.data();
    Req.sourceSize = Bytes;
    // The compiler and the request write to the same sink, so the line is found in one log
    // whichever of them emits it. The value that runRequest returns is the request's code; a
    // refusal is 2 and a translated module 0 throughout these tests.
    unsigned Code = Ctx->runRequest(99, [&] { return C.parse(&Req, false); },
                                    &Sink.info);
    EXPECT_EQ(Code, 2u);
    EXPECT_EQ(std::string(Sink.info.c_str()),
              errorLine("Invalid SPIR-V module: size"));
  }
}

// The order in the module is main, 30, 40, 50, so neither the order of definition nor the order of
// the calls gives the expected result. Callees come out by rising ID, the entry point last, and a
// function that main doesn't reach directly or through another call is not emitted.
TEST_F(SpirvDecoder, ReachableFunctionsInIdOrderEntryLast) {
  // main calls 40, 40 calls 30; 50 is dead and holds an instruction no
  // handler here translates.
  std::string Body = R"(
%int = OpTypeInt 32 1
%one = OpConstant %int 1
%main = OpFunction %void None %fnvoid
%e = OpLabel
%r1 = OpFunctionCall %void %40
OpReturn
OpFunctionEnd
%30 = OpFunction %void None %fnvoid
%l30 = OpLabel
OpReturn
OpFunctionEnd
%40 = OpFunction %void None %fnvoid
%l40 = OpLabel
%r2 = OpFunctionCall %void %30
OpReturn
OpFunctionEnd
%50 = OpFunction %void None %fnvoid
%l50 = OpLabel
%sum = OpIAdd %int %one %one
OpReturn
OpFunctionEnd
)";
  std::vector<uint32_t> W = assemble(fragment("", Body));
  // The dead function has to be valid too: its absence from the output is then a matter of
  // reachability and not of a refusal.
  ASSERT_TRUE(validates(W));
  Outcome O = parse(W);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified);
  // The names %30 and %40 are numeric, and the searches rely on the assembler keeping them as the
  // IDs: ID 30 gives the name $func30. The callees are private to the module, while main has
  // external linkage and so prints without a linkage keyword.
  size_t F30 = O.ir.find("define private void @\"$func30\"");
  size_t F40 = O.ir.find("define private void @\"$func40\"");
  size_t Main = O.ir.find("define void @main");
  // These checks must stop the test before the positions are compared. A failed find gives npos,
  // the largest value of its type, so a main that was never emitted would otherwise pass as coming
  // after function 40.
  ASSERT_NE(F30, std::string::npos) << O.ir;
  ASSERT_NE(F40, std::string::npos);
  ASSERT_NE(Main, std::string::npos);
  EXPECT_LT(F30, F40);
  EXPECT_LT(F40, Main);
  EXPECT_EQ(O.ir.find("$func50"), std::string::npos);
  // Some attribute list in the printed module has to carry alwaysinline; the search doesn't tie it
  // to one function.
  EXPECT_NE(O.ir.find("alwaysinline"), std::string::npos);
}

TEST_F(SpirvDecoder, VendorOpcodesAndUnknownOpcodes) {
  std::vector<uint32_t> W = assemble(fragment("", EmptyMain));
  // An unknown opcode of the vendor range is skipped; 404 and 6000 are
  // refused with a line.
  for (uint32_t Opcode : {4500u, 404u, 6000u}) {
    // Working on a copy keeps the three opcodes apart and leaves the original words for the
    // overrun check after the loop.
    std::vector<uint32_t> M = W;
    // Word 5 is the first word after the header. An instruction's first word has its length in
    // words in the upper 16 bits and its opcode in the lower 16, so this inserts an instruction of
    // one word without operands, and the decoder finds the next instruction right after it if it
    // skips this one.
    M.insert(M.begin() + 5, (1u << 16) | Opcode);
    Outcome O = parse(M);
    // 4500 lies in the range 4421 to 5816, which the grammar table puts into its own group, so the
    // module is translated as if the instruction were not there. 404 lies just past the last core
    // opcode that the group test below looks up, and has no group.
    if (Opcode == 4500) {
      EXPECT_EQ(O.code, 0u) << O.log;
    } else {
      EXPECT_EQ(O.code, 2u);
      EXPECT_NE(O.log.find("Invalid SPIR-V module: unknown opcode"),
                std::string::npos)
          << O.log;
    }
  }
  // Running past the end of the module.
  std::vector<uint32_t> M = W;
  // The last instruction of a module with a function is OpFunctionEnd, which is one word long.
  // Keeping its opcode but claiming 9 words makes it reach eight words past the end, which the
  // decoder has to notice before it reads operands.
  M.back() = (9u << 16) | (M.back() & 0xFFFF);
  Outcome O = parse(M);
  EXPECT_EQ(O.code, 2u);
  EXPECT_NE(O.log.find("ends prematurely"), std::string::npos) << O.log;
}

// The array's length is a specialization constant, so the type's size is not final until the
// constant's value is. The front end answers such a module with a deferral, which is no error: the
// code is 0 and the log stays empty, and a caller has to look at the deferred flag to tell it from
// a finished translation.
TEST_F(SpirvDecoder, SpecConstantArrayDefersOnlyAtCompileTime) {
  std::string Body = std::string(R"(
%int = OpTypeInt 32 1
%n = OpSpecConstant %int 4
%arr = OpTypeArray %int %n
)") + EmptyMain;
  std::vector<uint32_t> W = assemble(fragment("OpDecorate %n SpecId 5\n", Body));
  ASSERT_TRUE(validates(W));
  Outcome O = parse(W);
  EXPECT_EQ(O.code, 0u);
  EXPECT_TRUE(O.deferred);
  EXPECT_EQ(O.log, "");
  // The same words with the third argument set must not be deferred again, or the translation
  // would never come to an end. Only the flag is checked here, not the code.
  Outcome L = parse(W, 4, true);
  EXPECT_FALSE(L.deferred);
}

// ---- Module checker: one fixture per rule ----

using SpirvModuleCheck = SpirvFixture;

// Each fixture breaks one rule and is otherwise as small as it can be. A new rule is added as a
// row with its line; where the universal validator doesn't refuse the module, the row's name also
// has to join the exceptions in the loop.
TEST_F(SpirvModuleCheck, RulesRefuseWithTheirLine) {
  // The line is matched as a part of the log and mostly ends before the word number, so a change
  // to the common header moves the instruction without breaking the row. In the row on type size
  // the inner array takes 65536 * 4 = 262144 bytes and the outer one 65536 times that, 2^34 bytes,
  // which 32 bits can't hold: cut to 32 bits, the size would read as 0.
  struct Case {
    const char *name;
    std::string text;
    const char *line;
  } Cases[] = {
      {"used before definition",
       fragment("", "%vec = OpTypeVector %float 2\n%float = OpTypeFloat 32\n" +
                        std::string(EmptyMain)),
       "ID used before its definition (OpTypeVector at word"},
      {"section order",
       fragment("", "%int = OpTypeInt 32 1\nOpDecorate %int RelaxedPrecision\n" +
                        std::string(EmptyMain)),
       "instruction out of section order (OpDecorate at word"},
      {"merge before branch", fragment("", R"(
%bool = OpTypeBool
%t = OpConstantTrue %bool
%main = OpFunction %void None %fnvoid
%e = OpLabel
OpSelectionMerge %m None
%x = OpUndef %bool
OpBranchConditional %t %m %m
%m = OpLabel
OpReturn
OpFunctionEnd
)"),
       "merge instruction not right before its branch (OpSelectionMerge at word"},
      {"recursion", fragment("", R"(
%main = OpFunction %void None %fnvoid
%e = OpLabel
%c = OpFunctionCall %void %f
OpReturn
OpFunctionEnd
%f = OpFunction %void None %fnvoid
%fe = OpLabel
%c2 = OpFunctionCall %void %f
OpReturn
OpFunctionEnd
)"),
       "recursive function call (OpFunction at word"},
      {"execution mode of no entry point",
       std::string(Header) + "OpEntryPoint Fragment %main \"main\"\n"
           "OpExecutionMode %main OriginUpperLeft\n"
           "OpExecutionMode %glsl OriginUpperLeft\n"
           "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
           EmptyMain,
       "execution mode of an id that is no entry point (OpExecutionMode at "
       "word"},
      {"phi operand of another type", fragment("", R"(
%int = OpTypeInt 32 1
%f = OpTypeFloat 32
%c1 = OpConstant %int 1
%f1 = OpConstant %f 1
%main = OpFunction %void None %fnvoid
%e = OpLabel
OpBranch %m
%m = OpLabel
%p = OpPhi %int %f1 %e
OpReturn
OpFunctionEnd
)"),
       "phi operand type differs from the result type (OpPhi at word"},
      {"block without terminator", fragment("", R"(
%main = OpFunction %void None %fnvoid
%e = OpLabel
OpFunctionEnd
)"),
       "block without a terminator (OpFunctionEnd at word"},
      {"branch to another function's label", fragment("", R"(
%main = OpFunction %void None %fnvoid
%e = OpLabel
OpBranch %fe
OpFunctionEnd
%f = OpFunction %void None %fnvoid
%fe = OpLabel
OpReturn
OpFunctionEnd
)"),
       "branch target is not a label of the function (OpBranch at word"},
      {"no-op among the types",
       fragment("", "OpNop\n" + std::string(EmptyMain)),
       "instruction outside a function (OpNop at word"},
      {"no-op before the first block", fragment("", R"(
%main = OpFunction %void None %fnvoid
OpNop
%e = OpLabel
OpReturn
OpFunctionEnd
)"),
       "instruction outside a block (OpNop at word"},
      {"integer width",
       fragment("", "%int = OpTypeInt 7 1\n" + std::string(EmptyMain)),
       "integer width (OpTypeInt at word"},
      {"array length",
       fragment("", "%int = OpTypeInt 32 1\n%z = OpConstant %int 0\n"
                    "%a = OpTypeArray %int %z\n" + std::string(EmptyMain)),
       "array length is zero (OpTypeArray at word"},
      {"type too large",
       fragment("", "%int = OpTypeInt 32 1\n%big = OpConstant %int 65536\n"
                    "%a = OpTypeArray %int %big\n%b = OpTypeArray %a %big\n" +
                        std::string(EmptyMain)),
       "type too large (OpTypeArray at word"},
      {"constituent count",
       fragment("", "%f = OpTypeFloat 32\n%v = OpTypeVector %f 2\n"
                    "%c = OpConstant %f 1\n%cc = OpConstantComposite %v %c\n" +
                        std::string(EmptyMain)),
       "constituent count differs from the type's (OpConstantComposite at word"},
      {"pointer to a function type",
       fragment("", "%p = OpTypePointer UniformConstant %fnvoid\n" +
                        std::string(EmptyMain)),
       "pointer to a function type (OpTypePointer at word"},
      {"type declared twice",
       fragment("", "%f = OpTypeFloat 32\n%v = OpTypeVector %f 2\n"
                    "%w = OpTypeVector %f 2\n" + std::string(EmptyMain)),
       "type declared twice (OpTypeVector at word"},
      {"variable of another storage class",
       fragment("", "%f = OpTypeFloat 32\n%p = OpTypePointer Private %f\n"
                    "%x = OpVariable %p Input\n" + std::string(EmptyMain)),
       "a variable of storage class Input with a pointer type of Private"},
      {"value of a function type",
       fragment("", "%u = OpUndef %fnvoid\n" + std::string(EmptyMain)),
       "result of a function type (OpUndef at word"},
  };
  for (const Case &C : Cases) {
    // The assembler checks the syntax but not these rules, so it turns an invalid module into
    // words without complaint.
    std::vector<uint32_t> W = assemble(C.text);
    // The universal environment allows recursion and any size; shader
    // environments do not.
    if (std::strcmp(C.name, "recursion") && std::strcmp(C.name, "type too large")) {
      // This ties the row to a rule of SPIR-V: were the validator to accept the module, the front
      // end would be refusing valid input.
      EXPECT_FALSE(validates(W)) << C.name;
    }
    Outcome O = parse(W);
    EXPECT_EQ(O.code, 2u) << C.name;
    EXPECT_NE(O.log.find(C.line), std::string::npos) << C.name << ": " << O.log;
    // A position of 0 from rfind with a start of 0 means that the log begins with the prefix;
    // nothing may be written ahead of the error line.
    EXPECT_EQ(O.log.rfind("ERROR: ", 0), 0u) << C.name;
  }
}

// An interface may name a variable twice up to version 1.3, not later.
TEST_F(SpirvModuleCheck, InterfaceListedTwiceFromVersion14) {
  // The variable is decorated with a location so that it is a proper output: the double listing is
  // then all that the later versions can object to.
  std::string Text = fragment("OpDecorate %o Location 0\n", R"(
%f = OpTypeFloat 32
%po = OpTypePointer Output %f
%o = OpVariable %po Output
)" + std::string(EmptyMain));
  // The seven characters replaced are the quoted name (6) and the newline. The interface IDs have
  // to follow the name on the same line, as operands of OpEntryPoint.
  Text.replace(Text.find("\"main\"\n"), 7, "\"main\" %o %o\n");
  // The code serves as both expectations: 0 means that validator and front end accept the module,
  // 2 that both refuse it. The text is the same in the three rows, and just the version word that
  // the assembler writes differs.
  struct Case {
    spv_target_env env;
    unsigned code;
  } Cases[] = {{SPV_ENV_UNIVERSAL_1_3, 0},
               {SPV_ENV_UNIVERSAL_1_4, 2},
               {SPV_ENV_UNIVERSAL_1_6, 2}};
  for (const Case &C : Cases) {
    std::vector<uint32_t> W = assemble(Text, C.env);
    // The validator has to be run with the environment of the row; it judges by the rules of that
    // version.
    EXPECT_EQ(validates(W, nullptr, C.env), C.code == 0) << C.env;
    Outcome O = parse(W);
    EXPECT_EQ(O.code, C.code) << O.log;
    if (C.code) {
      // The word number is pinned here: 5 header words, 2 for the capability, 6 for the import
      // (opcode, ID and 12 characters with their terminator in 4 words) and 3 for the memory model
      // put OpEntryPoint at word 16. A change to the common header changes this number.
      EXPECT_NE(O.log.find("Invalid SPIR-V module: interface variable listed "
                           "twice (OpEntryPoint at word 16)"),
                std::string::npos)
          << O.log;
    }
  }
}

// Only a fragment invocation can be discarded.
TEST_F(SpirvModuleCheck, KillOutsideAFragmentShader) {
  // OpKill is a valid block terminator by its form, so the control flow is in order and only the
  // stage is wrong. The front end has to look at the stage being compiled, here 5 for compute, and
  // not just at the instruction.
  std::vector<uint32_t> W = assemble(compute(
      "", "%main = OpFunction %void None %fnvoid\n%e = OpLabel\nOpKill\n"
          "OpFunctionEnd\n"));
  EXPECT_FALSE(validates(W));
  Outcome O = parse(W, 5);
  EXPECT_EQ(O.code, 2u);
  EXPECT_NE(O.log.find("Invalid SPIR-V module: OpKill outside a fragment "
                       "shader (OpKill at word"),
            std::string::npos)
      << O.log;
}

// A stage's position and point size are one block per storage class and
// exist only where the stage reads or writes vertices; anything else would
// read zeros or alias the first block's members.
TEST_F(SpirvModuleCheck, BuiltInBlocksOfTheStage) {
  // The same variables are declared in each module, and the interface list of the case decides
  // which of them belong to the stage. The built-in block has Position as member 0 and PointSize
  // as member 1, and it is used by one input and two output variables, which is what makes a
  // second block possible.
  const char *Types = R"(
%f = OpTypeFloat 32
%v4 = OpTypeVector %f 4
%i = OpTypeInt 32 1
%k0 = OpConstant %i 0
%pv = OpTypeStruct %v4 %f
%pout = OpTypePointer Output %pv
%out = OpVariable %pout Output
%pin = OpTypePointer Input %pv
%a = OpVariable %pin Input
%b = OpVariable %pout Output
%piv4 = OpTypePointer Input %v4
%pov4 = OpTypePointer Output %v4
%fpos = OpVariable %pov4 Output
)";
  const char *Decorations = "OpMemberDecorate %pv 0 BuiltIn Position\n"
                            "OpMemberDecorate %pv 1 BuiltIn PointSize\n"
                            "OpDecorate %pv Block\n";
  // Builds a main that runs the given instructions and then stores %sum to the position of the
  // target variable. The instructions passed in have to define %sum as a four-component vector, or
  // the assembled module refers to an ID that nothing defines.
  auto mainReading = [](const std::string &Reads, const char *Target) {
    return "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n" + Reads +
           "%po = OpAccessChain %pov4 " + Target + " %k0\nOpStore %po %sum\n"
           "OpReturn\nOpFunctionEnd\n";
  };
  // Reads the position through the input variable, so that the module really depends on a value
  // that a vertex stage has no source for.
  const std::string ReadA = "%qa = OpAccessChain %piv4 %a %k0\n"
                            "%sum = OpLoad %v4 %qa\n";
  // Writes the second block first and leaves its value in %sum for the first one, so both output
  // blocks are written in one run of main.
  const std::string WriteBoth = "%z = OpCompositeConstruct %v4 %zero %zero "
                                "%zero %zero\n"
                                "%qb = OpAccessChain %pov4 %b %k0\n"
                                "OpStore %qb %z\n"
                                "%sum = OpFAdd %v4 %z %z\n";
  struct Case {
    const char *name;
    const char *model;
    const char *interface;
    std::string main;
    unsigned stage;
    // The universal rules refuse the two rows about a doubled output block but let a built-in on
    // the wrong side of a stage pass. For those rows the front end is stricter than the validator,
    // and the flag records that this is expected.
    bool validatorRefuses;
    const char *line;
  } Cases[] = {
      {"two output blocks of built-ins", "Vertex", "%out %b",
       mainReading(WriteBoth, "%out"), 0, true,
       "a second Output variable of a block with built-in members (OpVariable "
       "at word"},
      {"the output block listed twice", "Vertex", "%out %out",
       mainReading("%sum = OpCompositeConstruct %v4 %zero %zero %zero %zero\n",
                   "%out"),
       0, true,
       "the Output variable of a block with built-in members is listed twice "
       "in the interface (OpVariable at word"},
      {"an input position of the vertex stage", "Vertex", "%out %a",
       mainReading(ReadA, "%out"), 0, false,
       "the built-in Position is no Input of the Vertex stage (OpVariable at "
       "word"},
      {"an output position of the fragment stage", "Fragment", "%fpos",
       "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
       "%z = OpCompositeConstruct %v4 %zero %zero %zero %zero\n"
       "OpStore %fpos %z\nOpReturn\nOpFunctionEnd\n",
       4, false,
       "the built-in Position is no Output of the Fragment stage (OpVariable "
       "at word"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.name);
    bool Fragment = C.stage == 4;
    // %fpos is decorated as a position only in the fragment module. In the vertex modules it stays
    // a plain variable outside the interface, since a decorated one would bring in a further
    // position output and could trigger another line than the one expected.
    std::string Text = stageModule(
        "", C.model, C.interface,
        Fragment ? "OpExecutionMode %main OriginUpperLeft\n" : "", "",
        std::string(Decorations) +
            (Fragment ? "OpDecorate %fpos BuiltIn Position\n" : ""),
        std::string(Types) + "%zero = OpConstant %f 0\n", C.main);
    std::vector<uint32_t> W = assemble(Text);
    std::string Message;
    // The validator's verdict is compared both ways, so a row also fails when the validator starts
    // to refuse what it is listed as accepting.
    EXPECT_EQ(validates(W, &Message), !C.validatorRefuses) << Message;
    Outcome O = parse(W, C.stage);
    EXPECT_EQ(O.code, 2u);
    EXPECT_EQ(O.log.rfind("ERROR: Invalid SPIR-V module: ", 0), 0u) << O.log;
    // The reported instruction is the OpVariable and not the entry point, also for the row whose
    // fault is in the interface list.
    EXPECT_NE(O.log.find(C.line), std::string::npos) << O.log;
  }
}

// A built-in of the stage interface has one shape in every module a front
// end writes; another one (which the universal rules let pass) is refused
// with its line instead of reaching code that reads the built-in's shape.
TEST_F(SpirvModuleCheck, BuiltInsOfAnotherShape) {
  // A shape is chosen by the name of its type in the case. The structure pairs a proper
  // four-component position with a two-component point size, so its first member passes and the
  // check has to go on to the second.
  const char *Types = R"(
%f = OpTypeFloat 32
%i = OpTypeInt 32 1
%u = OpTypeInt 32 0
%k3 = OpConstant %u 3
%v2 = OpTypeVector %f 2
%v4 = OpTypeVector %f 4
%uv2 = OpTypeVector %u 2
%m32 = OpTypeMatrix %v2 3
%fa3 = OpTypeArray %f %k3
%blk = OpTypeStruct %v4 %v2
)";
  struct Case {
    // A null builtIn selects the block row: the built-ins are then decorated on the members of
    // %blk and not on the variable. A null line marks the row that has to translate; an array of
    // three clip distances shows that the length of that array is free.
    const char *name, *model, *type, *storage, *builtIn;
    unsigned stage;
    const char *line; // null: translated
  } Cases[] = {
      {"a matrix position", "Vertex", "%m32", "Output", "Position", 0,
       "the built-in Position is no four-component vector of 32-bit floats"},
      {"an integer front-facing flag", "Fragment", "%i", "Input",
       "FrontFacing", 4, "the built-in FrontFacing is no boolean"},
      {"a two-component invocation id", "GLCompute", "%uv2", "Input",
       "GlobalInvocationId", 5,
       "the built-in GlobalInvocationId is no three-component vector of "
       "32-bit integers"},
      {"a scalar sample mask", "Fragment", "%i", "Output", "SampleMask", 4,
       "the built-in SampleMask is no array of 32-bit integers"},
      {"a two-component point size in the block", "Vertex", "%blk", "Output",
       nullptr, 0, "the built-in PointSize is no 32-bit float"},
      {"three clip distances", "Vertex", "%fa3", "Output", "ClipDistance", 0,
       nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.name);
    // The fragment and compute stages need an execution mode of their own to be valid; the vertex
    // stage takes none.
    std::string Modes = C.stage == 4 ? "OpExecutionMode %main OriginUpperLeft\n"
                        : C.stage == 5 ? "OpExecutionMode %main LocalSize 1 1 1\n"
                                       : "";
    std::string Decorations =
        C.builtIn ? std::string("OpDecorate %x BuiltIn ") + C.builtIn + "\n"
                  : "OpMemberDecorate %blk 0 BuiltIn Position\n"
                    "OpMemberDecorate %blk 1 BuiltIn PointSize\n"
                    "OpDecorate %blk Block\n";
    std::string Variable = std::string("%px = OpTypePointer ") + C.storage +
                           " " + C.type + "\n%x = OpVariable %px " + C.storage +
                           "\n";
    std::vector<uint32_t> W = assemble(stageModule(
        "", C.model, "%x", Modes, "", Decorations, Types + Variable));
    // Here the module has to pass the validator in each row, also in the refused ones: the refusal
    // is a limit of this front end on top of the universal rules.
    EXPECT_TRUE(validModule(W));
    Outcome O = parse(W, C.stage);
    EXPECT_EQ(O.code, C.line ? 2u : 0u) << O.log;
    if (C.line) {
      // The text is put together up to the instruction's name, so the right built-in is named and
      // the report points to the variable even where the decoration sits on a member of its type.
      EXPECT_NE(O.log.find(std::string("ERROR: Invalid SPIR-V module: ") +
                           C.line + " (OpVariable at word"),
                std::string::npos)
          << O.log;
    }
  }
}

// Whole-composite copies are translated leaf by leaf: a module whose copies
// reach more leaves than the budget is refused with its line, at once and
// without building them, also when one array holds far more elements.
TEST_F(SpirvModuleCheck, CompositeCopiesWithinTheirBudget) {
  // With 20000 elements, the store of the null value, the load and the second store come to 3 *
  // 20000 = 60000 components at most, below the budget of 65536. With 70000, one copy is already
  // beyond it. The last length is there for time and memory: building one instruction for each of
  // some 151 million elements would not end in a test's time.
  struct Case {
    uint32_t length;
    bool refused;
  } Cases[] = {{20000, false}, {70000, true}, {150994943, true}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.length);
    std::string Body = R"(
%f = OpTypeFloat 32
%u = OpTypeInt 32 0
%n = OpConstant %u )" + std::to_string(C.length) + R"(
%arr = OpTypeArray %f %n
%parr = OpTypePointer Function %arr
%null = OpConstantNull %arr
%main = OpFunction %void None %fnvoid
%entry = OpLabel
%a = OpVariable %parr Function
%b = OpVariable %parr Function
OpStore %a %null
%x = OpLoad %arr %a
OpStore %b %x
OpReturn
OpFunctionEnd
)";
    // The array sits in Function storage and is copied whole, so no access chain narrows a copy
    // down to a single element.
    std::vector<uint32_t> W = assemble(compute("", Body));
    // The largest module is valid as well, which is why its refusal doesn't begin with the words
    // for an invalid module.
    EXPECT_TRUE(validModule(W));
    Outcome O = parse(W, 5);
    EXPECT_EQ(O.code, C.refused ? 2u : 0u) << O.log;
    // The result of the search is compared with the expected flag, so the line must appear in the
    // refused rows and must not appear in the accepted one.
    EXPECT_EQ(O.log.find("ERROR: the module copies composites of more than "
                         "65536 components in all, more than the compiler "
                         "translates (at word ") != std::string::npos,
              C.refused)
        << O.log;
  }
}

// The fragment coordinate's patches read two 32-bit float components: any
// other shape of the built-in is refused, never read past its end.
TEST_F(SpirvModuleCheck, FragCoordOfAnotherShape) {
  struct Case {
    const char *type;
    bool refused;
  } Cases[] = {
      {"%f", true}, {"%v2", true}, {"%iv4", true}, {"%v4", false}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.type);
    // The case's type becomes the pointee of the input pointer, and main loads the whole variable
    // with that type, so load and variable agree and the shape of the built-in is the only thing
    // in question.
    std::string Types = std::string(R"(
%f = OpTypeFloat 32
%v2 = OpTypeVector %f 2
%v4 = OpTypeVector %f 4
%i = OpTypeInt 32 1
%iv4 = OpTypeVector %i 4
%pfc = OpTypePointer Input )") + C.type + R"(
%fc = OpVariable %pfc Input
)";
    std::string Main = std::string("%main = OpFunction %void None %fnvoid\n"
                                   "%e = OpLabel\n%x = OpLoad ") +
                       C.type + " %fc\nOpReturn\nOpFunctionEnd\n";
    std::vector<uint32_t> W = assemble(stageModule(
        "", "Fragment", "%fc", "OpExecutionMode %main OriginUpperLeft\n", "",
        "OpDecorate %fc BuiltIn FragCoord\n", Types, Main));
    std::string Message;
    // The Vulkan environment is asked here because it has a rule on the type of FragCoord, which
    // the universal environment does not enforce. The default environment would accept the three
    // refused shapes.
    EXPECT_EQ(validates(W, &Message, SPV_ENV_VULKAN_1_2), !C.refused) << Message;
    // Plain, then with the pre-rotation patch, which reads it at the end.
    for (uint32_t Patch : {0u, 1u << 18}) {
      // The hook changes the request before it is compiled. It is set again in each round, and
      // since the bit is joined with an OR, a patch of 0 leaves the options as they were. The
      // value is captured by copy, so the hook doesn't depend on the loop variable staying alive.
      Prepare = [Patch](VGLC_SRCSHADER &R) {
        R.options.allVGLCOptions[2] |= Patch;
      };
      Outcome O = parse(W, 4);
      // The accepted shape must translate under both settings. The refused shapes must give the
      // same line under both, which shows that the check comes before the patch gets to read the
      // components.
      if (!C.refused) {
        EXPECT_EQ(O.code, 0u) << O.log;
        continue;
      }
      EXPECT_EQ(O.code, 2u);
      EXPECT_NE(O.log.find("Invalid SPIR-V module: the built-in FragCoord is "
                           "no four-component vector of 32-bit floats "
                           "(OpVariable at word"),
                std::string::npos)
          << O.log;
    }
  }
}

// Operands of the wrong kind or type, found where the instruction is
// translated: each is refused with its line, never translated.
TEST_F(SpirvModuleCheck, OperandTypesAreCheckedWhereTranslated) {
  // A pool of types, constants and variables for the rows below, so that a row needs just the one
  // instruction under test. The pairs that differ in a single respect are there on purpose: %v2
  // and %v3 in size, %st and %st2 in the order of their members, %vw and %wi in the type pointed
  // to, %m2 and %m23 in being square or not.
  const char *Types = R"(
%f = OpTypeFloat 32
%i = OpTypeInt 32 1
%bool = OpTypeBool
%v2 = OpTypeVector %f 2
%v3 = OpTypeVector %f 3
%v4 = OpTypeVector %f 4
%b2 = OpTypeVector %bool 2
%pf = OpTypePointer Function %f
%pi = OpTypePointer Function %i
%st = OpTypeStruct %f %i
%t = OpConstantTrue %bool
%one = OpConstant %f 1
%k = OpConstant %i 1
%c2 = OpConstantComposite %v2 %one %one
%c3 = OpConstantComposite %v3 %one %one %one
%pin = OpTypePointer Input %f
%in = OpVariable %pin Input
%iv2 = OpTypeVector %i 2
%st2 = OpTypeStruct %i %f
%cst = OpConstantComposite %st %one %k
%pw = OpTypePointer Workgroup %f
%pwi = OpTypePointer Workgroup %i
%vw = OpVariable %pw Workgroup
%wi = OpVariable %pwi Workgroup
%m2 = OpTypeMatrix %v2 2
%k4 = OpConstant %i 4
%a4 = OpTypeArray %f %k4
%pa4 = OpTypePointer Function %a4
%m23 = OpTypeMatrix %v2 3
%sti = OpTypeStruct %i %i
)";
  constexpr spv_target_env V13 = SPV_ENV_UNIVERSAL_1_3;
  // The environment is 1.3 unless a row names another; the rows on OpCopyLogical and the pointer
  // comparisons need 1.4, the version that brought these instructions in. The globals are placed
  // after the shared types, so they may use them. For the shuffles, a two- and a three-component
  // vector have 5 components together, numbered 0 to 4, so index 5 is the first one outside.
  struct Case {
    const char *name;
    const char *body;
    const char *line;
    spv_target_env env = V13;
    const char *globals = "";
  } Cases[] = {
      {"load through a non-pointer", "%r = OpLoad %f %one\n",
       "is not a pointer (OpLoad at word"},
      {"store through a non-pointer", "OpStore %one %one\n",
       "is not a pointer (OpStore at word"},
      {"store of another type", "OpStore %vf %k\n",
       "stored object type differs from the pointee (OpStore at word"},
      {"copy from a non-pointer", "OpCopyMemory %vf %one\n",
       "the source is not a pointer (OpCopyMemory at word"},
      {"copy to a non-pointer", "OpCopyMemory %one %vf\n",
       "the target is not a pointer (OpCopyMemory at word"},
      {"copy between pointee types", "OpCopyMemory %vf %vi\n",
       "target and source point to different types (OpCopyMemory at word"},
      {"shuffle index past both vectors",
       "%r = OpVectorShuffle %v2 %c2 %c3 0 5\n",
       "component index 5 past the two vectors' 5 components (OpVectorShuffle"},
      {"shuffle index past one vector shuffled with itself",
       "%r = OpVectorShuffle %v4 %c2 %c2 0 1 2 11009\n",
       "component index 11009 past the two vectors' 4 components"},
      {"select of operands of another type", "%r = OpSelect %f %t %one %k\n",
       "select operands differ from the result type (OpSelect at word"},
      {"select on a non-boolean", "%r = OpSelect %f %k %one %one\n",
       "select condition is not boolean (OpSelect at word"},
      {"select on a condition of another size",
       "%b = OpUndef %b2\n%r = OpSelect %v3 %b %c3 %c3\n",
       "select condition and result differ in size (OpSelect at word"},
      {"vector built of another component type",
       "%r = OpCompositeConstruct %v2 %one %k\n",
       "constituents do not make the result type (OpCompositeConstruct at word"},
      {"vector built of too many components",
       "%r = OpCompositeConstruct %v4 %c3 %c2\n",
       "constituents do not make the result type"},
      {"logical equality of a non-boolean", "%r = OpLogicalEqual %bool %t %k\n",
       "comparison operands do not fit the result type (OpLogicalEqual at word"},
      {"float comparison of an integer", "%r = OpFOrdLessThan %bool %one %k\n",
       "comparison operands do not fit the result type (OpFOrdLessThan"},
      {"comparison of vectors to a scalar", "%r = OpFOrdEqual %bool %c2 %c2\n",
       "comparison operands do not fit the result type (OpFOrdEqual"},
      {"logical and of a float", "%r = OpLogicalAnd %bool %t %one\n",
       "logical operands do not fit the result type (OpLogicalAnd at word"},
      {"store to an input", "OpStore %in %one\n",
       "a store to read-only memory (OpStore at word"},
      {"float sum of an integer", "%r = OpFSub %f %one %k\n",
       "operands do not fit the result type (OpFSub at word"},
      {"integer difference of floats", "%r = OpISub %f %one %one\n",
       "operands do not fit the result type (OpISub at word"},
      {"unsigned quotient of a float", "%r = OpUDiv %i %k %one\n",
       "operands do not fit the result type (OpUDiv at word"},
      {"negation of another type", "%r = OpFNegate %f %k\n",
       "operands do not fit the result type (OpFNegate at word"},
      {"float remainder of a vector", "%r = OpFMod %f %one %c2\n",
       "operands do not fit the result type (OpFMod at word"},
      {"access chain of a float index", "%r = OpAccessChain %pf %vf %one\n",
       "access chain index is no integer (OpAccessChain at word"},
      {"struct built of members of another type",
       "%r = OpCompositeConstruct %st %k %one\n",
       "constituents do not make the result type"},
      {"array built of fewer constituents than elements",
       "%r = OpCompositeConstruct %a4 %one %one %one\n",
       "constituents do not make the result type (OpCompositeConstruct"},
      {"bitwise not of a float", "%r = OpNot %i %one\n",
       "operands do not fit the result type (OpNot at word"},
      {"shift of a float", "%r = OpShiftLeftLogical %i %one %k\n",
       "operands do not fit the result type (OpShiftLeftLogical at word"},
      {"shift by a vector of another size",
       "%r = OpShiftRightArithmetic %i %k %iv2\n",
       "operands do not fit the result type (OpShiftRightArithmetic"},
      {"bitwise and to a float", "%r = OpBitwiseAnd %f %k %k\n",
       "operands do not fit the result type (OpBitwiseAnd at word"},
      {"bit field insert of another type",
       "%r = OpBitFieldInsert %i %k %one %k %k\n",
       "operands do not fit the result type (OpBitFieldInsert at word"},
      {"bit field extract at a float offset",
       "%r = OpBitFieldUExtract %i %k %one %k\n",
       "operands do not fit the result type (OpBitFieldUExtract at word"},
      {"bit count of a float", "%r = OpBitCount %i %one\n",
       "operands do not fit the result type (OpBitCount at word"},
      {"bitcast to another total width", "%r = OpBitcast %iv2 %one\n",
       "operands do not fit the result type (OpBitcast at word"},
      {"bitcast of a pointer to a float", "%r = OpBitcast %f %vf\n",
       "operands do not fit the result type (OpBitcast at word"},
      {"copy of another type", "%r = OpCopyObject %i %one\n",
       "the result type differs from the operand's (OpCopyObject at word"},
      {"logical copy of another shape", "%r = OpCopyLogical %st %one\n",
       "the result type does not match the operand's logically (OpCopyLogical",
       SPV_ENV_UNIVERSAL_1_4},
      {"logical copy of a struct of other members",
       "%r = OpCopyLogical %st2 %cst\n",
       "the result type does not match the operand's logically",
       SPV_ENV_UNIVERSAL_1_4},
      {"logical copy to its own type", "%r = OpCopyLogical %st %cst\n",
       "a logical copy of the operand's own type (OpCopyLogical at word",
       SPV_ENV_UNIVERSAL_1_4},
      {"pointer comparison of floats", "%r = OpPtrEqual %bool %one %one\n",
       "operands are no pointers of one storage class, Workgroup or "
       "StorageBuffer (OpPtrEqual at word",
       SPV_ENV_UNIVERSAL_1_4},
      {"pointer comparison to a float", "%r = OpPtrNotEqual %f %vw %vw\n",
       "the result is no boolean scalar (OpPtrNotEqual at word",
       SPV_ENV_UNIVERSAL_1_4},
      {"pointer comparison of two pointee types",
       "%r = OpPtrEqual %bool %vw %wi\n",
       "operands point to different types (OpPtrEqual at word",
       SPV_ENV_UNIVERSAL_1_4},
      {"pointer difference to a float", "%r = OpPtrDiff %f %vw %vw\n",
       "the result is no integer scalar (OpPtrDiff at word",
       SPV_ENV_UNIVERSAL_1_4},
      {"absolute value of an integer as a float",
       "%r = OpExtInst %f %glsl FAbs %k\n",
       "GLSL.std.450 instruction 4 with operands that do not fit the result "
       "type (OpExtInst at word"},
      {"float maximum of a vector", "%r = OpExtInst %f %glsl FMax %one %c2\n",
       "GLSL.std.450 instruction 40 with operands that do not fit"},
      {"signed minimum of a float", "%r = OpExtInst %i %glsl SMin %k %one\n",
       "GLSL.std.450 instruction 39 with operands that do not fit"},
      {"float conversion of an integer", "%r = OpConvertFToS %i %k\n",
       "operands do not fit the result type (OpConvertFToS at word"},
      {"integer conversion of a vector to a scalar",
       "%r = OpConvertSToF %f %iv2\n",
       "operands do not fit the result type (OpConvertSToF at word"},
      {"all of a scalar", "%r = OpAll %bool %t\n",
       "operands do not fit the result type (OpAll at word"},
      {"not-a-number test of an integer", "%r = OpIsNan %bool %k\n",
       "operands do not fit the result type (OpIsNan at word"},
      {"access chain to another type", "%r = OpAccessChain %pi %vf\n",
       "access chain result differs from the indexed type (OpAccessChain"},
      {"matrix times a scalar of another type",
       "%u = OpUndef %m2\n%r = OpMatrixTimesScalar %m2 %u %k\n",
       "operands do not fit the result type (OpMatrixTimesScalar at word"},
      {"dot product of two vector types",
       "%r = OpDot %f %c2 %c3\n",
       "operands do not fit the result type (OpDot at word"},
      {"integer sum to a float", "%r = OpIAdd %f %one %one\n",
       "operands do not fit the result type (OpIAdd at word"},
      {"float comparison to a float", "%r = OpFOrdLessThan %f %one %one\n",
       "comparison operands do not fit the result type (OpFOrdLessThan"},
      {"comparison of a scalar with a vector",
       "%r = OpFOrdLessThan %bool %one %c2\n",
       "comparison operands do not fit the result type (OpFOrdLessThan"},
      {"vector built of too many scalars",
       "%r = OpCompositeConstruct %v2 %one %one %one\n",
       "constituents do not make the result type (OpCompositeConstruct"},
      {"extract of another component type", "%r = OpCompositeExtract %i %c2 0\n",
       "OpCompositeExtract indexes out of range or reaching another type"},
      {"matrix product of a vector", "%r = OpMatrixTimesScalar %v2 %c2 %one\n",
       "operands do not fit the result type (OpMatrixTimesScalar at word"},
      {"signed absolute value of a float",
       "%r = OpExtInst %f %glsl SAbs %one\n",
       "GLSL.std.450 instruction 5 with operands that do not fit the result "
       "type"},
      {"float maximum of a vector and a scalar",
       "%r = OpExtInst %v2 %glsl FMax %c2 %one\n",
       "GLSL.std.450 instruction 40 with operands that do not fit"},
      {"extended instruction to a pointer",
       "%r = OpExtInst %pf %glsl FAbs %one\n",
       "with a result type that is no number, vector or struct"},
      {"float-to-unsigned conversion of a vector to a scalar",
       "%r = OpConvertFToU %i %c2\n",
       "operands do not fit the result type (OpConvertFToU at word"},
      {"access chain into an array to another type",
       "%r = OpAccessChain %pi %va %k\n",
       "access chain result differs from the indexed type (OpAccessChain"},
      {"access chain into an array at a float index",
       "%r = OpAccessChain %pf %va %one\n",
       "access chain index is no integer (OpAccessChain at word"},
      {"store of a pointer", "OpStore %va %vf\n",
       "stored object type differs from the pointee (OpStore at word"},
      {"variable of a pointer to a function", "%r = OpVariable %pfn Function\n",
       "pointer to a function type (OpTypePointer at word", V13,
       "%pfn = OpTypePointer Function %fnvoid\n"},
      {"carry to a scalar", "%r = OpIAddCarry %i %k %k\n",
       "operands do not fit the result type (OpIAddCarry at word"},
      {"extended product of floats", "%r = OpUMulExtended %sti %one %one\n",
       "operands do not fit the result type (OpUMulExtended at word"},
      {"borrow into a struct of two member types",
       "%r = OpISubBorrow %st %k %k\n",
       "operands do not fit the result type (OpISubBorrow at word"},
      {"determinant of a matrix that is not square",
       "%u = OpUndef %m23\n%r = OpExtInst %f %glsl Determinant %u\n",
       "GLSL.std.450 instruction 33 with operands that do not fit"},
      {"inverse of a vector", "%r = OpExtInst %m2 %glsl MatrixInverse %c2\n",
       "GLSL.std.450 instruction 34 with operands that do not fit"},
      {"whole part into a value", "%r = OpExtInst %f %glsl Modf %one %one\n",
       "GLSL.std.450 instruction 35 with operands that do not fit"},
      {"exponent into a float", "%r = OpExtInst %f %glsl Frexp %one %vf\n",
       "GLSL.std.450 instruction 51 with operands that do not fit"},
      {"split into a struct of other members",
       "%r = OpExtInst %st %glsl ModfStruct %one\n",
       "GLSL.std.450 instruction 36 with operands that do not fit"},
      {"float exponent", "%r = OpExtInst %f %glsl Ldexp %one %one\n",
       "GLSL.std.450 instruction 53 with operands that do not fit"},
      {"length as a vector", "%r = OpExtInst %v2 %glsl Length %c2\n",
       "GLSL.std.450 instruction 66 with operands that do not fit"},
      {"distance between two vector types",
       "%r = OpExtInst %f %glsl Distance %c2 %c3\n",
       "GLSL.std.450 instruction 67 with operands that do not fit"},
      {"refraction at a vector ratio",
       "%r = OpExtInst %v2 %glsl Refract %c2 %c2 %c2\n",
       "GLSL.std.450 instruction 72 with operands that do not fit"},
      {"half packing of three components",
       "%r = OpExtInst %i %glsl PackHalf2x16 %c3\n",
       "GLSL.std.450 instruction 58 with operands that do not fit"},
      {"unpacking of a float", "%r = OpExtInst %v4 %glsl UnpackUnorm4x8 %one\n",
       "GLSL.std.450 instruction 64 with operands that do not fit"},
      {"workgroup variable of a private pointer", "",
       "a variable of storage class Workgroup with a pointer type of Private",
       V13, "%pp = OpTypePointer Private %f\n%g = OpVariable %pp Workgroup\n"},
      {"derivative of an integer", "%r = OpDPdx %i %k\n",
       "operands do not fit the result type (OpDPdx at word"},
      {"derivative of another vector", "%r = OpDPdy %v2 %c3\n",
       "operands do not fit the result type (OpDPdy at word"},
      {"width of a vector as a scalar", "%r = OpFwidth %f %c2\n",
       "operands do not fit the result type (OpFwidth at word"},
      {"logical not of an integer", "%r = OpLogicalNot %bool %k\n",
       "operands do not fit the result type (OpLogicalNot at word"},
      {"transpose of a vector", "%r = OpTranspose %m2 %c2\n",
       "operands do not fit the result type (OpTranspose at word"},
      {"transpose to the matrix's own shape",
       "%u = OpUndef %m23\n%r = OpTranspose %m23 %u\n",
       "operands do not fit the result type (OpTranspose at word"},
      {"dynamic extract from a scalar",
       "%r = OpVectorExtractDynamic %f %one %k\n",
       "operands do not fit the result type (OpVectorExtractDynamic at word"},
      {"dynamic extract at a float index",
       "%r = OpVectorExtractDynamic %f %c2 %one\n",
       "operands do not fit the result type (OpVectorExtractDynamic at word"},
      {"dynamic insert of another component type",
       "%r = OpVectorInsertDynamic %v2 %c2 %k %k\n",
       "operands do not fit the result type (OpVectorInsertDynamic at word"},
      {"insert of another type than the indexed one",
       "%r = OpCompositeInsert %v2 %k %c2 0\n",
       "OpCompositeInsert of a composite of another type than its result, or "
       "indexes out of range or reaching another type than its object"},
      {"insert into a composite of another type",
       "%r = OpCompositeInsert %v3 %one %c2 0\n",
       "OpCompositeInsert of a composite of another type than its result"},
      {"cross product of two-component vectors",
       "%r = OpExtInst %v2 %glsl Cross %c2 %c2\n",
       "GLSL.std.450 instruction 68 with operands that do not fit"},
      {"atomic sum of floats", "%r = OpAtomicIAdd %f %vw %k %z %one\n",
       "the result of OpAtomicIAdd is no integer scalar (OpAtomicIAdd at word",
       V13, "%z = OpConstant %i 0\n"},
      {"atomic load of another type than pointed to",
       "%r = OpAtomicLoad %f %wi %k %z\n",
       "the pointer of OpAtomicLoad does not point to the result type", V13,
       "%z = OpConstant %i 0\n"},
      {"atomic exchange of another type than pointed to",
       "%r = OpAtomicExchange %i %vw %k %z %k\n",
       "the pointer of OpAtomicExchange does not point to the result type",
       V13, "%z = OpConstant %i 0\n"},
      {"array length of no struct", "%r = OpArrayLength %u %vf 0\n",
       "OpArrayLength of no runtime array that ends a struct, or to no 32-bit "
       "unsigned integer (OpArrayLength at word",
       V13, "%u = OpTypeInt 32 0\n"},
      {"width conversion to the same width", "%r = OpFConvert %f %one\n",
       "operands do not fit the result type (OpFConvert at word"},
      {"function variable initialized by another type",
       "%w = OpVariable %pf Function %k\n",
       "the initializer is not of the variable's type (OpVariable at word"},
      {"private variable initialized by another type", "",
       "the initializer is not of the variable's type (OpVariable at word",
       V13, "%pp = OpTypePointer Private %f\n%g = OpVariable %pp Private %k\n"},
  };
  // Wraps a row's instructions into main. The three Function variables come first because
  // variables have to open the entry block; a row that declares one more of them still follows
  // directly and keeps that order.
  auto inMain = [&](const std::string &Body, const char *Globals = "",
                    spv_target_env Env = SPV_ENV_UNIVERSAL_1_3) {
    // The entry point is written by the shared helper without an interface, which is why the list
    // is put in afterwards by replacing the text after the name.
    std::string Text = fragment(
        "", std::string(Types) + Globals +
                "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
                "%vf = OpVariable %pf Function\n%vi = OpVariable %pi Function\n"
                "%va = OpVariable %pa4 Function\n" +
                Body + "OpReturn\nOpFunctionEnd\n");
    // %in is the entry point's input; from 1.4 on the interface lists the
    // workgroup variables too.
    Text.replace(Text.find("\"main\"\n"), 7,
                 Env == V13 ? "\"main\" %in\n" : "\"main\" %in %vw %wi\n");
    return Text;
  };
  // Besides the row's own line, the prefix is checked: each of these refusals has to call the
  // module invalid, as opposed to a valid module that goes beyond a limit of the compiler.
  auto expectRefused = [&](const std::vector<uint32_t> &W, const char *Line) {
    Outcome O = parse(W);
    EXPECT_EQ(O.code, 2u);
    EXPECT_EQ(O.log.rfind("ERROR: Invalid SPIR-V module: ", 0), 0u) << O.log;
    EXPECT_NE(O.log.find(Line), std::string::npos) << O.log;
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.name);
    // The row's environment is used for the text and for the assembler alike. The interface list
    // differs between the versions, so mixing them would make the module invalid for a second
    // reason.
    std::vector<uint32_t> W = assemble(inMain(C.body, C.globals, C.env), C.env);
    EXPECT_FALSE(validates(W, nullptr, C.env));
    expectRefused(W, C.line);
  }
  {
    // An interface may hold only variables. The 11 characters replaced are the quoted name, a
    // space, %in and the newline; the constant %one takes the input's place, and the ID is
    // defined, so the refusal has to look at what kind of instruction defines it.
    SCOPED_TRACE("a constant in the entry point's interface");
    std::string Text = inMain("");
    Text.replace(Text.find("\"main\" %in\n"), 11, "\"main\" %one\n");
    std::vector<uint32_t> W = assemble(Text);
    EXPECT_FALSE(validates(W));
    expectRefused(W, "entry point interface");
  }
  // The assembler refuses a wrong operand count itself: patch the words.
  const struct {
    const char *inst;
    int delta;
    const char *line;
  } CountCases[] = {
      {"%r = OpExtInst %f %glsl FAbs %one\n", 1,
       "GLSL.std.450 instruction 4 takes 1 operands, not 2 (OpExtInst"},
      {"%r = OpExtInst %f %glsl FClamp %one %one %one\n", -1,
       "GLSL.std.450 instruction 43 takes 3 operands, not 2 (OpExtInst"},
  };
  for (const auto &C : CountCases) {
    SCOPED_TRACE(C.line);
    std::vector<uint32_t> W = assemble(inMain(C.inst));
    bool Patched = false;
    // Walks the instructions from the end of the header by adding each one's own length. A length
    // of 0 ends the loop, since it would otherwise stay in place for good.
    for (size_t I = 5; I < W.size() && (W[I] >> 16); I += W[I] >> 16)
      if ((W[I] & 0xFFFF) == 12) { // OpExtInst
        uint32_t N = W[I] >> 16;
        // A further operand repeats the last one, so it is a defined ID of a fitting type and just
        // the count is wrong. Without the last operand the same holds for those that remain.
        if (C.delta > 0)
          W.insert(W.begin() + I + N, W[I + N - 1]);
        else
          W.erase(W.begin() + I + N - 1);
        // The length in the first word has to follow the change. With the old length the decoder
        // would take the added word for the start of an instruction, or swallow the first word of
        // the next one, and report something else than the count. N is unsigned, and adding -1 to
        // it wraps to N - 1.
        W[I] = ((N + C.delta) << 16) | 12;
        Patched = true;
        // The walk ends after the first match, as the lengths of the words behind it have moved
        // with the change.
        break;
      }
    // Without this, a module that holds no OpExtInst would be judged unpatched.
    ASSERT_TRUE(Patched);
    EXPECT_FALSE(validates(W));
    expectRefused(W, C.line);
  }
}

// Image instructions: the texel of the image's sampled type, coordinates,
// levels and image operands of the kinds they take; and what only a fragment
// shader has: derivatives, implicit levels of detail, interpolation.
TEST_F(SpirvModuleCheck, ImageOperandsAndFragmentOnlyInstructions) {
  // Makes a whole module around the given instructions. The loads of the four images stand in each
  // module, so a body can start from %s, %is, %si, %im and %bi. The Geometry capability is
  // declared for fragment and vertex modules too: OpEmitVertex is then covered by a capability,
  // and only its stage remains to be refused.
  auto module = [](const std::string &Model, const std::string &Body) {
    bool Fragment = Model == "Fragment";
    return std::string(R"(OpCapability Shader
OpCapability ImageQuery
OpCapability DerivativeControl
OpCapability InterpolationFunction
OpCapability ImageGatherExtended
OpCapability SampledBuffer
OpCapability Geometry
%glsl = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
OpEntryPoint )") + Model + " %main \"main\" %in\n" +
           (Fragment ? "OpExecutionMode %main OriginUpperLeft\n" : "") +
           R"(OpDecorate %in Location 0
OpDecorate %tex DescriptorSet 0
OpDecorate %tex Binding 0
OpDecorate %img DescriptorSet 0
OpDecorate %img Binding 1
OpDecorate %itex DescriptorSet 0
OpDecorate %itex Binding 2
OpDecorate %buf DescriptorSet 0
OpDecorate %buf Binding 3
%void = OpTypeVoid
%fnvoid = OpTypeFunction %void
%f = OpTypeFloat 32
%i = OpTypeInt 32 1
%v2 = OpTypeVector %f 2
%v3 = OpTypeVector %f 3
%v4 = OpTypeVector %f 4
%iv2 = OpTypeVector %i 2
%iv4 = OpTypeVector %i 4
%one = OpConstant %f 1
%k = OpConstant %i 1
%c2 = OpConstantComposite %v2 %one %one
%c3 = OpConstantComposite %v3 %one %one %one
%c4 = OpConstantComposite %v4 %one %one %one %one
%ik2 = OpConstantComposite %iv2 %k %k
%pin = OpTypePointer Input %v4
%in = OpVariable %pin Input
%im2 = OpTypeImage %f 2D 0 0 0 1 Unknown
%sim2 = OpTypeSampledImage %im2
%psim = OpTypePointer UniformConstant %sim2
%tex = OpVariable %psim UniformConstant
%iim2 = OpTypeImage %i 2D 0 0 0 1 Unknown
%isim2 = OpTypeSampledImage %iim2
%pisim = OpTypePointer UniformConstant %isim2
%itex = OpVariable %pisim UniformConstant
%sim = OpTypeImage %f 2D 0 0 0 2 Rgba32f
%psi = OpTypePointer UniformConstant %sim
%img = OpVariable %psi UniformConstant
%bim = OpTypeImage %f Buffer 0 0 0 1 Unknown
%pbim = OpTypePointer UniformConstant %bim
%buf = OpVariable %pbim UniformConstant
%main = OpFunction %void None %fnvoid
%e = OpLabel
%s = OpLoad %sim2 %tex
%is = OpLoad %isim2 %itex
%si = OpLoad %sim %img
%im = OpImage %im2 %s
%bi = OpLoad %bim %buf
)" + Body + "OpReturn\nOpFunctionEnd\n";
  };
  // The model is Fragment unless a row says otherwise. The images differ in one respect each:
  // %itex has an integer texel, %img is a storage image and %buf has no levels. For the row on
  // projection, a 2D image takes 2 coordinates and the divisor makes 3, so a two-component vector
  // is one short.
  const struct {
    const char *name;
    const char *body;
    const char *line;
    const char *model = "Fragment";
  } Cases[] = {
      {"sample to an integer texel",
       "%r = OpImageSampleImplicitLod %iv4 %s %c2\n",
       "the result is not of the image's sampled type "
       "(OpImageSampleImplicitLod at word"},
      {"sample of an integer image to a float texel",
       "%r = OpImageSampleImplicitLod %v4 %is %c2\n",
       "the result is not of the image's sampled type"},
      {"sample to three components",
       "%r = OpImageSampleImplicitLod %v3 %s %c2\n",
       "the result is no four-component vector (OpImageSampleImplicitLod"},
      {"depth comparison to a vector",
       "%r = OpImageSampleDrefImplicitLod %v4 %s %c3 %one\n",
       "the result is no number scalar (OpImageSampleDrefImplicitLod"},
      {"depth reference of an integer",
       "%r = OpImageSampleDrefImplicitLod %f %s %c3 %k\n",
       "the depth reference is no 32-bit float scalar"},
      {"sample at an integer coordinate",
       "%r = OpImageSampleImplicitLod %v4 %s %ik2\n",
       "the coordinate is no float (OpImageSampleImplicitLod at word"},
      {"projection without its divisor",
       "%r = OpImageSampleProjImplicitLod %v4 %s %c2\n",
       "the coordinate has 2 components, the image takes 3"},
      {"level of an integer", "%r = OpImageSampleExplicitLod %v4 %s %c2 Lod %k\n",
       "the level is no float scalar (OpImageSampleExplicitLod"},
      {"bias of an integer", "%r = OpImageSampleImplicitLod %v4 %s %c2 Bias %k\n",
       "the bias is no float scalar"},
      {"gradients of three components",
       "%r = OpImageSampleExplicitLod %v4 %s %c2 Grad %c3 %c3\n",
       "a gradient is no float of 2 components"},
      {"offset of floats",
       "%r = OpImageSampleImplicitLod %v4 %s %c2 Offset %c2\n",
       "the offset is no integer of 2 components"},
      {"bias and level together",
       "%r = OpImageSampleExplicitLod %v4 %s %c2 Bias|Lod %one %one\n",
       "more than one of Bias, Lod and Grad"},
      {"two offsets",
       "%r = OpImageSampleImplicitLod %v4 %s %c2 ConstOffset|Offset %ik2 %ik2\n",
       "more than one offset operand"},
      {"level of an implicit sample",
       "%r = OpImageSampleImplicitLod %v4 %s %c2 Lod %one\n",
       "Lod without an explicit level of detail"},
      {"bias of an explicit sample",
       "%r = OpImageSampleExplicitLod %v4 %s %c2 Bias %one\n",
       "Bias without an implicit level of detail"},
      {"gather of a float component",
       "%r = OpImageGather %v4 %s %c2 %one\n",
       "the component is no 32-bit integer scalar (OpImageGather"},
      {"fetch at a float coordinate",
       "%r = OpImageFetch %v4 %im %c2 Lod %k\n",
       "the coordinate is no integer (OpImageFetch at word"},
      {"fetch through a sampled image",
       "%r = OpImageFetch %v4 %s %ik2 Lod %k\n",
       "the image is no image (OpImageFetch at word"},
      {"fetch of a sample of a single-sampled image",
       "%r = OpImageFetch %v4 %im %ik2 Sample %k\n",
       "a sample of a single-sampled image (OpImageFetch"},
      {"fetch of a storage image", "%r = OpImageFetch %v4 %si %ik2\n",
       "a fetch of an image that is not sampled (OpImageFetch at word"},
      {"fetch of a buffer at a level", "%r = OpImageFetch %v4 %bi %k Lod %k\n",
       "a level of an image without levels (OpImageFetch"},
      {"storage read of a sampled image", "%r = OpImageRead %v4 %im %ik2\n",
       "a storage access to a sampled image (OpImageRead at word"},
      {"level count of a buffer", "%r = OpImageQueryLevels %i %bi\n",
       "a level query of an image without levels (OpImageQueryLevels"},
      {"sample count of a single-sampled image",
       "%r = OpImageQuerySamples %i %si\n",
       "a sample query of a single-sampled image (OpImageQuerySamples"},
      {"vertex emitted by a fragment shader", "OpEmitVertex\n",
       "OpEmitVertex outside a geometry shader (OpEmitVertex at word"},
      {"size at a float level", "%r = OpImageQuerySizeLod %iv2 %im %one\n",
       "the level is no integer scalar (OpImageQuerySizeLod"},
      {"level count as a float", "%r = OpImageQueryLevels %f %im\n",
       "the result is no integer scalar (OpImageQueryLevels"},
      {"level query to integers", "%r = OpImageQueryLod %iv2 %s %c2\n",
       "the result is no two-component float vector (OpImageQueryLod"},
      {"read to integers", "%r = OpImageRead %iv4 %si %ik2\n",
       "the result is not of the image's sampled type (OpImageRead"},
      {"write of integers", "OpImageWrite %si %ik2 %ik2\n",
       "the texel is not of the image's sampled type (OpImageWrite"},
      {"image of another image type", "%r = OpImage %iim2 %s\n",
       "the result is not the sampled image's image type (OpImage at word"},
      {"sampled image of a sampled image",
       "%r = OpSampledImage %sim2 %s %s\n",
       "the image is not of the result's image type (OpSampledImage"},
      {"interpolation of a loaded value",
       "%x = OpLoad %v4 %in\n"
       "%r = OpExtInst %v4 %glsl InterpolateAtCentroid %x\n",
       "GLSL.std.450 instruction 76 with operands that do not fit"},
      {"interpolation to another type",
       "%r = OpExtInst %v2 %glsl InterpolateAtCentroid %in\n",
       "GLSL.std.450 instruction 76 with operands that do not fit"},
      {"interpolation at a float sample",
       "%r = OpExtInst %v4 %glsl InterpolateAtSample %in %one\n",
       "GLSL.std.450 instruction 77 with operands that do not fit"},
      {"interpolation at an integer offset",
       "%r = OpExtInst %v4 %glsl InterpolateAtOffset %in %ik2\n",
       "GLSL.std.450 instruction 78 with operands that do not fit"},
      {"derivative in a vertex shader", "%r = OpDPdx %f %one\n",
       "a derivative outside a fragment shader (OpDPdx at word", "Vertex"},
      {"implicit level in a vertex shader",
       "%r = OpImageSampleImplicitLod %v4 %s %c2\n",
       "an implicit level of detail outside a fragment shader "
       "(OpImageSampleImplicitLod",
       "Vertex"},
      {"level query in a vertex shader", "%r = OpImageQueryLod %v2 %s %c2\n",
       "an implicit level of detail outside a fragment shader", "Vertex"},
      {"interpolation in a vertex shader",
       "%r = OpExtInst %v4 %glsl InterpolateAtCentroid %in\n",
       "GLSL.std.450 instruction 76 with operands that do not fit", "Vertex"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.name);
    std::vector<uint32_t> W = assemble(module(C.model, C.body));
    EXPECT_FALSE(validates(W));
    // The stage passed to the compiler has to agree with the model in the module, or the refusal
    // would be that no entry point matches.
    Outcome O = parse(W, std::string(C.model) == "Vertex" ? 0 : 4);
    EXPECT_EQ(O.code, 2u);
    // Several rows share an opcode and differ only in one operand, so the text of the line is what
    // tells which check has fired.
    EXPECT_NE(O.log.find(C.line), std::string::npos) << O.log;
  }
  // Their valid forms translate.
  const char *Valid[] = {
      "%r = OpImageSampleProjImplicitLod %v4 %s %c3\n",
      "%r = OpImageSampleExplicitLod %v4 %s %c2 Grad %c2 %c2\n",
      "%r = OpImageSampleImplicitLod %v4 %s %c2 Bias|Offset %one %ik2\n",
      "%r = OpImageSampleDrefExplicitLod %f %s %c3 %one Lod %one\n",
      "%r = OpImageGather %v4 %s %c2 %k\n",
      "%r = OpImageFetch %v4 %im %ik2 Lod %k\n",
      "%r = OpImageQueryLod %v2 %s %c2\n",
      "%r = OpImageRead %v4 %si %ik2\nOpImageWrite %si %ik2 %r\n",
      "%r = OpExtInst %v4 %glsl InterpolateAtOffset %in %c2\n",
      "%r = OpFwidthFine %v2 %c2\n",
      "%r = OpImageFetch %v4 %bi %k\n%q = OpImageQuerySize %i %bi\n",
  };
  // The counterpart of the table above: a check that became too strict would still pass each
  // refused row, and it would show here. The validator is asked first, so a failure is known to
  // lie with the front end.
  for (const char *Body : Valid) {
    SCOPED_TRACE(Body);
    std::vector<uint32_t> W = assemble(module("Fragment", Body));
    EXPECT_TRUE(validModule(W));
    Outcome O = parse(W);
    EXPECT_EQ(O.code, 0u) << O.log;
  }
  // An explicit level needs no derivatives, so the sample that a vertex shader may not take with
  // an implicit level has to pass with a level given.
  std::vector<uint32_t> W = assemble(module(
      "Vertex", "%r = OpImageSampleExplicitLod %v4 %s %c2 Lod %one\n"));
  EXPECT_TRUE(validModule(W));
  EXPECT_EQ(parse(W, 0).code, 0u);
}

// Execution modes of another stage, and a second mode where a stage takes
// one of a kind.
TEST_F(SpirvModuleCheck, ExecutionModesOfTheStage) {
  // The modes are kept apart from the rest because they are the only thing that varies. The
  // capabilities come in as a separate text, for they must stand ahead of the memory model.
  auto module = [](const char *Model, const char *Caps, const char *Modes) {
    return std::string("OpCapability Shader\n") + Caps +
           "OpMemoryModel Logical GLSL450\nOpEntryPoint " + Model +
           " %main \"main\"\n" + Modes +
           "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n"
           "%main = OpFunction %void None %fnvoid\n%e = OpLabel\nOpReturn\n"
           "OpFunctionEnd\n";
  };
  const char *Geometry = "OpCapability Geometry\n";
  // The modes that the geometry modules have in common. An input primitive is left out on purpose:
  // each user adds its own, and the number of them is what the test is about.
  const char *GeometryModes = "OpExecutionMode %main OutputPoints\n"
                              "OpExecutionMode %main OutputVertices 1\n"
                              "OpExecutionMode %main Invocations 1\n";
  // The second vertex row declares the Geometry capability, which Invocations needs; what is left
  // to refuse is the stage. In the rows with two modes of one kind the line names the second of
  // them, in the order of the module: InputPoints is taken, and Triangles after it is the one
  // reported.
  const struct {
    const char *model;
    unsigned stage;
    const char *caps;
    std::string modes;
    const char *line;
  } Cases[] = {
      {"Vertex", 0, "", "OpExecutionMode %main OriginUpperLeft\n",
       "a vertex shader with the execution mode OriginUpperLeft "
       "(OpExecutionMode at word"},
      {"Vertex", 0, Geometry, "OpExecutionMode %main Invocations 2\n",
       "a vertex shader with the execution mode Invocations"},
      {"Fragment", 4, "",
       "OpExecutionMode %main OriginUpperLeft\n"
       "OpExecutionMode %main OriginLowerLeft\n",
       "a second execution mode of one kind: OriginLowerLeft"},
      {"Geometry", 3, Geometry,
       std::string("OpExecutionMode %main InputPoints\n"
                   "OpExecutionMode %main Triangles\n") +
           GeometryModes,
       "a second execution mode of one kind: Triangles"},
      {"TessellationEvaluation", 2, "OpCapability Tessellation\n",
       "OpExecutionMode %main Triangles\nOpExecutionMode %main SpacingEqual\n"
       "OpExecutionMode %main SpacingFractionalOdd\n",
       "a second execution mode of one kind: SpacingFractionalOdd"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.line);
    // The modes are a string in the table because one row is put together from parts; it lives as
    // long as the table, so the pointer taken here stays good for the call.
    std::vector<uint32_t> W = assemble(module(C.model, C.caps, C.modes.c_str()));
    EXPECT_FALSE(validates(W));
    Outcome O = parse(W, C.stage);
    EXPECT_EQ(O.code, 2u);
    EXPECT_NE(O.log.find(C.line), std::string::npos) << O.log;
  }
  // One of each kind, and Triangles as the primitive of either stage.
  std::vector<uint32_t> W = assemble(module(
      "Geometry", Geometry,
      (std::string("OpExecutionMode %main Triangles\n") + GeometryModes)
          .c_str()));
  EXPECT_TRUE(validModule(W));
  EXPECT_EQ(parse(W, 3).code, 0u);
  // The primitive, the spacing and the vertex order are three kinds, so one of each is no
  // repetition.
  W = assemble(module("TessellationEvaluation", "OpCapability Tessellation\n",
                      "OpExecutionMode %main Triangles\n"
                      "OpExecutionMode %main SpacingEqual\n"
                      "OpExecutionMode %main VertexOrderCw\n"));
  EXPECT_TRUE(validModule(W));
  EXPECT_EQ(parse(W, 2).code, 0u);
}

// These faults lie below what the assembler would write, so they are put into the words. The
// decoder has to find them from its tables of operands, before a handler sees the instruction.
TEST_F(SpirvModuleCheck, OperandsAgainstTheGrammar) {
  std::vector<uint32_t> W = assemble(fragment("", EmptyMain));
  // OpCapability Shader is words 5-6; OpMemoryModel is words 12-14 after
  // the import (7-11).
  struct Case {
    unsigned word;
    uint32_t value;
    const char *line;
  } Cases[] = {
      {6, 0xFFFFFFFF, "unknown enumerant (OpCapability at word 5)"},
      {5, (3u << 16) | 17, "too many operands"},
      {11, 0x30353453, "unknown extended instruction set"},
  };
  for (const Case &C : Cases) {
    std::vector<uint32_t> M = W;
    M[C.word] = C.value;
    // The longer instruction gets a real third word. Without it, it would take in the first word
    // of the import, and the decoding would go wrong from there on for another reason.
    if (C.word == 5)
      M.insert(M.begin() + 7, 1);
    Outcome O = parse(M);
    EXPECT_EQ(O.code, 2u) << C.line;
    EXPECT_NE(O.log.find(C.line), std::string::npos) << O.log;
  }
}

// ---- Core, mappers ----

using SpirvCodegenCore = SpirvFixture;

// The stage number is the index into both tables: 0 is vertex, 1 and 2 are the tessellation
// stages, 3 is geometry, 4 fragment and 5 compute. Each stage is given the modes that it can't do
// without, and an empty main must then give IR that passes the verifier.
TEST_F(SpirvCodegenCore, EmptyStagesVerify) {
  const char *Models[] = {"Vertex", "TessellationControl",
                          "TessellationEvaluation", "Geometry", "Fragment",
                          "GLCompute"};
  const char *Modes[] = {"", "OpExecutionMode %main OutputVertices 1\n",
                         "OpExecutionMode %main Triangles\n",
                         "OpExecutionMode %main InputPoints\n"
                         "OpExecutionMode %main OutputPoints\n"
                         "OpExecutionMode %main OutputVertices 1\n",
                         "OpExecutionMode %main OriginUpperLeft\n",
                         "OpExecutionMode %main LocalSize 8 1 1\n"};
  for (unsigned Stage = 0; Stage < 6; ++Stage) {
    // The tessellation and geometry models depend on a capability beyond Shader. It is put ahead
    // of the common header, which begins with the capabilities.
    std::string Cap = Stage == 1 || Stage == 2 ? "OpCapability Tessellation\n"
                      : Stage == 3             ? "OpCapability Geometry\n"
                                               : "";
    std::string Text = Cap + std::string(Header) + "OpEntryPoint " +
                       Models[Stage] + " %main \"main\"\n" + Modes[Stage] +
                       "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                       EmptyMain;
    std::vector<uint32_t> W = assemble(Text);
    Outcome O = parse(W, Stage);
    EXPECT_EQ(O.code, 0u) << Models[Stage] << ": " << O.log;
    EXPECT_TRUE(O.verified) << Models[Stage];
  }
}

TEST_F(SpirvCodegenCore, UndefOfAMatrixAndRefusalsByName) {
  // The matrix is two columns of three floats. The value is not used by main, so what is tested is
  // that an undefined constant of a matrix type can be handled at all, where a type made of
  // several vectors has no single vector to stand for it.
  std::string Body = std::string(R"(
%f = OpTypeFloat 32
%v3 = OpTypeVector %f 3
%m = OpTypeMatrix %v3 2
%u = OpUndef %m
)") + EmptyMain;
  Outcome O = parseText(fragment("", Body));
  EXPECT_EQ(O.code, 0u) << O.log;
  // A kernel-only instruction in the entry function is refused by name.
  std::string Kernel = std::string(R"(
%int = OpTypeInt 32 0
%scope = OpConstant %int 2
%main = OpFunction %void None %fnvoid
%e = OpLabel
%s = OpGroupIAdd %int %scope Reduce %scope
OpReturn
OpFunctionEnd
)");
  // With the Groups capability declared, the instruction is known to the grammar and gets past the
  // decoder's checks; the refusal then comes from the translation. The log has to be exactly this
  // line, so the handling stops at the first instruction that it can't translate.
  std::string Text = "OpCapability Groups\n" + fragment("", Kernel);
  Outcome K = parse(assemble(Text));
  EXPECT_EQ(K.code, 2u);
  EXPECT_EQ(K.log, errorLine("Instruction OpGroupIAdd not supported"));
}

using SpirvMappers = SpirvFixture;

TEST_F(SpirvMappers, GroupTableAndNames) {
  // The generated table gives the dispatch groups by instruction class.
  struct Range {
    uint32_t first, last;
    unsigned group;
  } Ranges[] = {{2, 8, 1},     {71, 75, 2},   {10, 12, 3},   {14, 17, 4},
                {19, 39, 5},   {41, 46, 6},   {48, 52, 6},   {59, 70, 7},
                {54, 57, 8},   {86, 107, 9},  {109, 124, 10}, {77, 84, 11},
                {126, 152, 12}, {194, 205, 13}, {154, 191, 14}, {207, 215, 15},
                {245, 257, 16}, {227, 242, 17}, {218, 221, 18}, {224, 225, 19},
                {259, 271, 20}, {291, 304, 21}, {274, 288, 22}, {333, 366, 23},
                {4421, 5816, 24}, {401, 403, 7}, {0, 1, 0},    {367, 399, 0}};
  for (const Range &R : Ranges)
    for (uint32_t O = R.first; O <= R.last; ++O)
      EXPECT_EQ(spvgrammar::getOpcodeGroup(O), R.group) << O;
  // Single opcodes whose group differs from that of their neighbours: 330 lies just short of the
  // range from 333 and belongs to group 1, and 400 lies between the ranges of group 0 and group 7
  // but belongs to 11.
  EXPECT_EQ(spvgrammar::getOpcodeGroup(321), 0u);
  EXPECT_EQ(spvgrammar::getOpcodeGroup(330), 1u);
  EXPECT_EQ(spvgrammar::getOpcodeGroup(400), 11u);
  // NoGroup is a value apart from group 0: 367 has a group, if only 0, while 404 has none. It is
  // the opcode that the decoder refuses as unknown in the test of the vendor opcodes.
  EXPECT_EQ(spvgrammar::getOpcodeGroup(404), spvgrammar::NoGroup);
  // The names are compared as the table spells them, and code that looks an instruction up by its
  // text has to use the same spelling.
  EXPECT_STREQ(spvgrammar::getOpcodeName(259), "OpAsyncGroupCopy");
  EXPECT_STREQ(spvgrammar::getOpcodeName(9), "OpNop");
  EXPECT_STREQ(spvgrammar::getOpcodeName(264), "OpGroupIAdd");
  // The graphics and compute models have the numbers of the stages, so 4 stays 4. Model 6 is the
  // one of kernels, for which there is no stage, and the answer is the value with all bits set and
  // not 0, since 0 is the vertex stage.
  EXPECT_EQ(mapExecutionModelToStage(4), 4u);
  EXPECT_EQ(mapExecutionModelToStage(6), ~0u);
}

// ---- Decorations, mode setting ----

using SpirvDecorations = SpirvFixture;

// A decoration group is applied to its targets by merging one record into another. The group holds
// a binding and no descriptor set, the target a set and no binding; afterwards the target must
// have both. A merge that copied the whole record would reset the set from 2 to its default.
TEST_F(SpirvDecorations, GroupsCopyOnlyWhatTheySet) {
  SPVDecorationRecord Target, Group;
  uint32_t Two = 2, Five = 5;
  // The literals are passed as a pointer and a count, as they stand in the instruction's words.
  applyDecoration(34 /* DescriptorSet */, Target, &Two, 1);
  applyDecoration(33 /* Binding */, Group, &Five, 1);
  mergeDecorations(Target, Group);
  EXPECT_EQ(Target.binding, 5);
  EXPECT_EQ(Target.getDescriptorSet(), 2u);
  // Literals past 16 bits are kept.
  uint32_t Big = 70000;
  applyDecoration(35 /* Offset */, Target, &Big, 1);
  EXPECT_EQ(Target.offset, 70000u);
  // A record without any decoration answers 0 through its getters, so a caller can't tell an unset
  // descriptor set from one decorated with 0 by the getter alone.
  SPVDecorationRecord Fresh;
  EXPECT_EQ(Fresh.getDescriptorSet(), 0u);
  EXPECT_EQ(Fresh.getIndex(), 0u);
}

using SpirvModeSetting = SpirvFixture;

TEST_F(SpirvModeSetting, GeometryBufferStoreSetsTheMemoryWriteFlag) {
  // The pre-scan marks a geometry module that stores through a buffer
  // pointer; a store to a Private variable leaves the flag clear.
  auto geometry = [](const char *Class, const char *Deco) {
    return std::string(R"(
OpCapability Geometry
OpMemoryModel Logical GLSL450
OpEntryPoint Geometry %main "main"
OpExecutionMode %main InputPoints
OpExecutionMode %main OutputPoints
OpExecutionMode %main OutputVertices 1
OpExecutionMode %main Invocations 1
)") + Deco + R"(
%void = OpTypeVoid
%fnvoid = OpTypeFunction %void
%int = OpTypeInt 32 1
%c0 = OpConstant %int 0
%blk = OpTypeStruct %int
%pblk = OpTypePointer )" + Class + R"( %blk
%pint = OpTypePointer )" + Class + R"( %int
%var = OpVariable %pblk )" + Class + R"(
%main = OpFunction %void None %fnvoid
%e = OpLabel
%ac = OpAccessChain %pint %var %c0
OpStore %ac %c0
OpReturn
OpFunctionEnd
)";
  };
  // A structure decorated BufferBlock in the Uniform class is the older form of a writable buffer.
  // The descriptor set and the binding are what a resource variable needs; the Private variable
  // takes none of these decorations.
  const char *BufferDeco = "OpDecorate %blk BufferBlock\n"
                           "OpMemberDecorate %blk 0 Offset 0\n"
                           "OpDecorate %var DescriptorSet 0\n"
                           "OpDecorate %var Binding 0\n";
  const struct {
    const char *storage, *decorations;
    bool flag;
  } Cases[] = {{"Uniform", BufferDeco, true}, {"Private", "", false}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.storage);
    std::vector<uint32_t> W = assemble(geometry(C.storage, C.decorations));
    ASSERT_TRUE(validates(W));
    // The request record is created anew for each case and has to outlive the compiler, which is
    // given a pointer to its options.
    VGLC_SRCSHADER R{};
    R.stage = VGLC_STAGE_GEOMETRY;
    R.options.apiType = 1;
    TInfoSinkPair Sink;
    // The objects are built from the outside in: the compiler, the IR generator on top of it, the
    // code generator on that and the decoder last. Each gets a pointer to the one before, so they
    // have to be destroyed in the opposite order, which their scope takes care of. The flag is
    // read from the generator, which the usual parse helper doesn't give access to.
    vglc::VGLCompiler Comp(VGLC_STAGE_GEOMETRY, &R.options, Ctx,
                           Ctx->getLLVMContext(), &Sink.info);
    LLVMIRGen Gen(&Comp, VGLC_STAGE_GEOMETRY, "geom", true);
    uint32_t Force[7] = {};
    SPVCodegen CG(&Sink.info, &Gen, Force, nullptr, nullptr);
    SPVDecoder D(&CG, W.data(), uint32_t(W.size() * 4), "main");
    CG.deferralAllowed = true;
    // The decoder answers nonzero for success, the reverse of a request's code, where 0 is
    // success; hence the conversion.
    Ctx->runRequest(99, [&] { return D.decode() ? 0u : 2u; }, &Sink.info);
    EXPECT_EQ(Gen.geometryMemoryWrite, C.flag);
  }
}

// The entry point is chosen by stage and name. Two matches are refused because either one could be
// meant, and no match is refused below; a module may otherwise hold entry points for several
// stages.
TEST_F(SpirvModeSetting, EntryPointsAndModes) {
  std::string Two = std::string(Header) +
                    "OpEntryPoint Fragment %main \"main\"\n"
                    "OpEntryPoint Fragment %main \"main\"\n"
                    "OpExecutionMode %main OriginUpperLeft\n"
                    "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                    EmptyMain;
  Outcome O = parseText(Two);
  EXPECT_EQ(O.log, errorLine("multiple entry points match"));
  std::string Zero = std::string(Header) +
                     "OpEntryPoint GLCompute %main \"main\"\n"
                     "OpExecutionMode %main LocalSize 8 8 0\n"
                     "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                     EmptyMain;
  // A size of 0 in one dimension alone is enough for the refusal; the other two are 8.
  EXPECT_EQ(parseText(Zero, 5).log, errorLine("invalid local size (0)"));
  std::string Post = std::string(Header) +
                     "OpCapability SampleMaskPostDepthCoverage\n"
                     "OpExtension \"SPV_KHR_post_depth_coverage\"\n";
  // Capabilities: one node each, with the bit.
  Outcome C = parseText("OpCapability Float16\n" + fragment("", EmptyMain));
  EXPECT_EQ(C.code, 0u) << C.log;
  // The name of the metadata is part of the output and is searched with the exact spelling that
  // the generator writes.
  EXPECT_NE(C.ir.find("!spirv_capabilty = !{"), std::string::npos);
  // Float16 is capability 9, and its bit is 1 << 9 = 512. The node holds 64 bits.
  EXPECT_NE(C.ir.find("i64 512"), std::string::npos) << C.ir;
  (void)Post;
  // A vertex compile of a fragment-only module finds no entry point.
  Outcome V = parse(assemble(fragment("", EmptyMain)), 0);
  EXPECT_EQ(V.log, errorLine("no entry point matches"));
}

// ---- Types, constants ----

using SpirvTypes = SpirvFixture;

// The structure is declared and decorated, but there is no variable of it. The marks in the IR
// have to come from the handling of the type and the decorations of its members, without a use of
// the block.
TEST_F(SpirvTypes, PerVertexBlockMark) {
  std::string Deco = "OpMemberDecorate %pv 0 BuiltIn Position\n"
                     "OpMemberDecorate %pv 1 BuiltIn PointSize\n"
                     "OpDecorate %pv Block\n";
  std::string Body = std::string(R"(
%f = OpTypeFloat 32
%v4 = OpTypeVector %f 4
%pv = OpTypeStruct %v4 %f
)") + EmptyMain;
  // The text is put together by hand because the shared helper writes a fragment shader, and a
  // position output belongs to the vertex stage.
  std::string Text = std::string(Header) + "OpEntryPoint Vertex %main \"main\"\n" +
                     Deco + "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                     Body;
  Outcome O = parseText(Text, 0);
  ASSERT_EQ(O.code, 0u) << O.log;
  // The two values are searched as nodes of their own with one element each, so the same number
  // inside a larger node wouldn't count.
  EXPECT_NE(O.ir.find("!{i32 152}"), std::string::npos) << O.ir;
  EXPECT_NE(O.ir.find("!{i32 130}"), std::string::npos);
}

using SpirvConstants = SpirvFixture;

// The function %g is called before it is defined, and its result is a plain float, which is
// returned directly and not through memory. The conversion inside it has both sides as 32-bit
// floats by the time it is translated.
TEST_F(SpirvConstants, CompositesNullsAndSixtyFourBitFloats) {
  std::string Body = std::string(R"(
%f = OpTypeFloat 32
%d = OpTypeFloat 64
%v2 = OpTypeVector %f 2
%one = OpConstant %f 1
%two = OpConstant %d 2.5
%vec = OpConstantComposite %v2 %one %one
%nul = OpConstantNull %v2
%fnf = OpTypeFunction %f
)") + R"(
%main = OpFunction %void None %fnvoid
%e = OpLabel
%r = OpFunctionCall %f %g
OpReturn
OpFunctionEnd
%g = OpFunction %f None %fnf
%ge = OpLabel
%x = OpFConvert %f %two
OpReturnValue %one
OpFunctionEnd
)";
  std::string Text = "OpCapability Float64\n" + fragment("", Body);
  std::vector<uint32_t> W = assemble(Text);
  Outcome O = parse(W);
  // The 64-bit constant is a 32-bit float: its FConvert changes nothing.
  EXPECT_EQ(O.code, 0u) << O.log;
  // The verifier is what would catch a conversion emitted all the same: LLVM requires a truncation
  // of floats to go to a smaller type, and float to float is an error.
  EXPECT_TRUE(O.verified) << O.ir;
}

// ---- Typed memory ----

using SpirvTypedMemory = SpirvFixture;

// The types are taken from a real decode and the code generator is then called by hand, because
// only then can the stores of a single typed store be counted. No variable layout is passed, and
// this selects the natural layout.
TEST_F(SpirvTypedMemory, StructStoresVectorsWhole) {
  // struct { vec4 a; mat2 b; }: the front-end size, and a store and load
  // under the natural layout, vectors whole.
  std::string Deco = "OpMemberDecorate %s 0 Offset 0\n"
                     "OpMemberDecorate %s 1 Offset 16\n"
                     "OpMemberDecorate %s 1RowMajor\n";
  (void)Deco;
  std::string Body = std::string(R"(
%f = OpTypeFloat 32
%v4 = OpTypeVector %f 4
%v2 = OpTypeVector %f 2
%m2 = OpTypeMatrix %v2 2
%s = OpTypeStruct %v4 %m2
)") + EmptyMain;
  std::string Text = fragment("OpMemberDecorate %s 0 Offset 0\n"
                              "OpMemberDecorate %s 1 Offset 16\n"
                              "OpMemberDecorate %s 1 RowMajor\n"
                              "OpMemberDecorate %s 1 MatrixStride 16\n",
                              Body);
  std::vector<uint32_t> W = assemble(Text);
  VGLC_SRCSHADER R{};
  R.stage = 4;
  R.options.apiType = 1;
  TInfoSinkPair Sink;
  vglc::VGLCompiler C(4, &R.options, Ctx, Ctx->getLLVMContext(), &Sink.info);
  LLVMIRGen Gen(&C, 4, "typed", true);
  uint32_t Force[7] = {};
  SPVCodegen CG(&Sink.info, &Gen, Force, nullptr, nullptr);
  {
    SPVDecoder D(&CG, W.data(), uint32_t(W.size() * 4), "main");
    CG.deferralAllowed = true;
    ASSERT_EQ(D.decode(), 1) << Sink.info.c_str();
  }
  uint32_t StructId = 0;
  // The names of the text are gone after assembly, so the structure is searched by its kind. IDs
  // start at 1 and stay below the bound in header word 3. Many IDs are no types, and the manager
  // answers those with null. The module has one structure, so the last match is the only one.
  for (uint32_t Id = 1; Id < W[3]; ++Id)
    if (const TypeRecord *T = CG.typeManager->getRecord(Id))
      if (T->kind == TypeStruct)
        StructId = Id;
  const TypeRecord &S = *CG.typeManager->getRecord(StructId);
  // 16 bytes of the vector and two columns of 8 bytes make 32. The decorated stride of 16 would
  // give the matrix 32 bytes on its own, so the front-end size doesn't follow the decoration here.
  EXPECT_EQ(S.byteSize, 32u);
  Function *F = Function::Create(FunctionType::get(Gen.voidTy, false),
                                 GlobalValue::ExternalLinkage, "t", Gen.module);
  BasicBlock *BB = BasicBlock::Create(*Gen.llvmContext, "", F);
  // The block gets its return first, so that there is an instruction to insert the stack variable
  // before and the block is complete for the verifier.
  ReturnInst::Create(*Gen.llvmContext, BB);
  // Both the current function and the insertion point must be set before values are stored or
  // loaded: the generator emits into whatever it was last pointed at, and after the decode that
  // isn't this function.
  Gen.currentFunction = F;
  Gen.setInsertBlock(BB);
  Type *Ty = Gen.getLLVMTypeForTypeId(S, false, false);
  // Sixteen 32-bit integers are 64 bytes, twice the size of the structure. The variable's type has
  // nothing to do with the structure on purpose: the store has to work out the addresses from the
  // type record alone.
  AllocaInst *Buf = new AllocaInst(Gen.i32Ty, 0, ConstantInt::get(Gen.i32Ty, 16),
                                   "", BB->getTerminator());
  Value *V = UndefValue::get(Ty);
  CG.storeTypedValue(S, Buf, V, nullptr);
  // The load takes the value from the same place under the same layout and has to rebuild the LLVM
  // type that was stored, with the vectors and the matrix put back into the structure.
  Value *Back = CG.loadTypedValue(S, Buf, nullptr);
  EXPECT_EQ(Back->getType(), Ty);
  unsigned Stores = 0;
  for (Instruction &I : *BB)
    Stores += isa<StoreInst>(I);
  // a whole, then the two columns of b.
  EXPECT_EQ(Stores, 3u);
  // The verifier answers true when it finds something broken.
  EXPECT_FALSE(verifyFunction(*F, &errs()));
}

// The same set-up as the test before, but with a layout passed in, which makes the decorated
// offsets and strides count. The function is never run: the test folds the constants in it and
// reads the addresses and values off the instructions.
TEST_F(SpirvTypedMemory, ExplicitLayoutThroughRawBytes) {
  // struct { vec4 a @0; row-major mat2 b @16 (stride 16); float c[2] @48
  // (stride 16) } written and read through a plain byte pointer: every
  // component lands at its decorated byte and reads back where it landed.
  std::string Body = std::string(R"(
%f = OpTypeFloat 32
%u = OpTypeInt 32 0
%two = OpConstant %u 2
%v4 = OpTypeVector %f 4
%v2 = OpTypeVector %f 2
%m2 = OpTypeMatrix %v2 2
%arr = OpTypeArray %f %two
%s = OpTypeStruct %v4 %m2 %arr
)") + EmptyMain;
  // The three decorations work at different places: offsets on the members, the order and the
  // stride of the matrix on the member that holds it, and the stride of the array on the array
  // type itself.
  std::string Deco = "OpMemberDecorate %s 0 Offset 0\n"
                     "OpMemberDecorate %s 1 Offset 16\n"
                     "OpMemberDecorate %s 1 RowMajor\n"
                     "OpMemberDecorate %s 1 MatrixStride 16\n"
                     "OpMemberDecorate %s 2 Offset 48\n"
                     "OpDecorate %arr ArrayStride 16\n";
  std::vector<uint32_t> W = assemble(fragment(Deco, Body));
  VGLC_SRCSHADER R{};
  R.stage = 4;
  R.options.apiType = 1;
  TInfoSinkPair Sink;
  vglc::VGLCompiler C(4, &R.options, Ctx, Ctx->getLLVMContext(), &Sink.info);
  LLVMIRGen Gen(&C, 4, "typed", true);
  uint32_t Force[7] = {};
  SPVCodegen CG(&Sink.info, &Gen, Force, nullptr, nullptr);
  {
    SPVDecoder D(&CG, W.data(), uint32_t(W.size() * 4), "main");
    CG.deferralAllowed = true;
    ASSERT_EQ(D.decode(), 1) << Sink.info.c_str();
  }
  const TypeRecord *S = nullptr;
  for (uint32_t Id = 1; Id < W[3] && !S; ++Id)
    if (const TypeRecord *T = CG.typeManager->getRecord(Id))
      if (T->kind == TypeStruct)
        S = T;
  ASSERT_NE(S, nullptr);
  // The last member begins at byte 48 and has two elements 16 bytes apart, which makes 48 + 2 * 16
  // = 80 with the padding after the last element.
  EXPECT_EQ(S->byteSize, 80u);
  Type *Ty = Gen.getLLVMTypeForTypeId(*S, false, false);

  // t(ptr Out, ptr In): stores the constant value 1..10 at Out and reads
  // the struct back from In.
  Type *Ptr = PointerType::get(*Gen.llvmContext, 0);
  // Two separate arguments keep the stores and the loads apart: each address found below can be
  // told by the argument it leads back to. Arguments are not constants either, so the folding
  // can't make the addresses disappear.
  Function *F = Function::Create(
      FunctionType::get(Gen.voidTy, {Ptr, Ptr}, false),
      GlobalValue::ExternalLinkage, "t", Gen.module);
  BasicBlock *BB = BasicBlock::Create(*Gen.llvmContext, "", F);
  ReturnInst::Create(*Gen.llvmContext, BB);
  Gen.currentFunction = F;
  Gen.setInsertBlock(BB);
  // Ten different values, so that a component at the wrong place can be recognised by its number.
  auto fv = [&](float X) { return ConstantFP::get(Gen.floatTy, X); };
  Constant *A = ConstantVector::get({fv(1), fv(2), fv(3), fv(4)});
  // The LLVM type of the matrix is an array of its columns, whatever the order in memory, so the
  // constant is given as {5,6} and {7,8} here also for a row-major member.
  Constant *B = ConstantArray::get(
      cast<ArrayType>(Ty->getStructElementType(1)),
      {ConstantVector::get({fv(5), fv(6)}), ConstantVector::get({fv(7), fv(8)})});
  Constant *Arr = ConstantArray::get(
      cast<ArrayType>(Ty->getStructElementType(2)), {fv(9), fv(10)});
  // Passing this record is what separates the test from the one before, where the layout was null.
  // It must be the same for the store and the load, as both work out their places from it.
  SPVVariableRecord Layout{1, 0, 0};
  CG.storeTypedValue(*S, F->getArg(0),
                     ConstantStruct::get(cast<StructType>(Ty), {A, B, Arr}),
                     &Layout);
  CG.loadTypedValue(*S, F->getArg(1), &Layout);
  // A broken function ends the test here, as the walk below relies on instructions that are well
  // formed.
  ASSERT_FALSE(verifyFunction(*F, &errs()));
  // Fold the element inserts and extracts, so that each store shows the
  // constant it writes.
  for (Instruction &I : make_early_inc_range(*BB))
    if (Constant *C = ConstantFoldInstruction(&I, Gen.module->getDataLayout())) {
      I.replaceAllUsesWith(C);
      I.eraseFromParent();
    }

  // Byte offsets from the arguments: addresses are integers plus constants.
  std::function<int64_t(Value *, Argument *&)> offsetOf =
      [&](Value *P, Argument *&Base) -> int64_t {
    if (auto *Arg = dyn_cast<Argument>(P)) {
      Base = Arg;
      return 0;
    }
    auto *I = dyn_cast<Instruction>(P);
    if (I && (I->getOpcode() == Instruction::IntToPtr ||
              I->getOpcode() == Instruction::PtrToInt))
      return offsetOf(I->getOperand(0), Base);
    if (I && I->getOpcode() == Instruction::Add)
      if (auto *C = dyn_cast<ConstantInt>(I->getOperand(1)))
        return offsetOf(I->getOperand(0), Base) + C->getSExtValue();
    ADD_FAILURE() << "an address of unexpected form";
    return -1;
  };
  std::map<int64_t, float> Written;
  std::map<int64_t, unsigned> Read; // byte offset to component count
  for (Instruction &I : *BB) {
    // The base is reset for each instruction, so an address that can't be resolved doesn't pass
    // with the argument of the one before.
    Argument *Base = nullptr;
    if (auto *St = dyn_cast<StoreInst>(&I)) {
      int64_t O = offsetOf(St->getPointerOperand(), Base);
      EXPECT_EQ(Base, F->getArg(0));
      // After the folding a stored value has to be a constant. If it is not, some instruction
      // between the value and the store wasn't foldable, and the test can't say what is written.
      Constant *V = dyn_cast<Constant>(St->getValueOperand());
      ASSERT_NE(V, nullptr);
      auto *VT = dyn_cast<FixedVectorType>(V->getType());
      for (unsigned L = 0; L < (VT ? VT->getNumElements() : 1); ++L) {
        auto *E = dyn_cast<ConstantFP>(VT ? V->getAggregateElement(L) : V);
        ASSERT_NE(E, nullptr);
        // A vector is recorded component by component at steps of 4 bytes. The store of the row
        // {5,7} at 16 thus gives 5 at 16 and 7 at 20, which makes the map independent of whether
        // the vectors were stored whole.
        Written[O + 4 * L] = E->getValueAPF().convertToFloat();
      }
    } else if (auto *Ld = dyn_cast<LoadInst>(&I)) {
      int64_t O = offsetOf(Ld->getPointerOperand(), Base);
      EXPECT_EQ(Base, F->getArg(1));
      auto *VT = dyn_cast<FixedVectorType>(Ld->getType());
      // For the loads the width is kept and not split up, so this side also shows that rows and
      // vectors are read in one piece.
      Read[O] = VT ? VT->getNumElements() : 1;
    }
  }
  // Column-major values {5,6},{7,8} are rows {5,7} at 16 and {6,8} at 32;
  // padding stays unwritten.
  const std::map<int64_t, float> WantWritten = {
      {0, 1}, {4, 2}, {8, 3}, {12, 4}, {16, 5}, {20, 7},
      {32, 6}, {36, 8}, {48, 9}, {64, 10}};
  // The comparison of whole maps finds a component that wasn't written as well as one written
  // where none belongs. Bytes 24 to 31 and 40 to 47 lie between the rows, and 52 to 63 between the
  // elements of the array, so those are absent.
  EXPECT_EQ(Written, WantWritten);
  // The read takes the same places: a whole, the two rows, c's elements.
  const std::map<int64_t, unsigned> WantRead = {
      {0, 4}, {16, 2}, {32, 2}, {48, 1}, {64, 1}};
  EXPECT_EQ(Read, WantRead);
}

// ---- Functions, control flow ----

using SpirvFunctions = SpirvFixture;

// A structure isn't returned as a value: the caller provides memory for it, and the callee writes
// the result through a pointer parameter marked sret. In this module the call comes before the
// definition of %g, so the caller has to know this form from the function's type.
TEST_F(SpirvFunctions, AggregateResultTravelsThroughAggRet) {
  std::string Body = R"(
%f = OpTypeFloat 32
%s = OpTypeStruct %f %f
%one = OpConstant %f 1
%val = OpConstantComposite %s %one %one
%fns = OpTypeFunction %s
%main = OpFunction %void None %fnvoid
%e = OpLabel
%r = OpFunctionCall %s %g
OpReturn
OpFunctionEnd
%g = OpFunction %s None %fns
%ge = OpLabel
OpReturnValue %val
OpFunctionEnd
)";
  std::vector<uint32_t> W = assemble(fragment("", Body));
  ASSERT_TRUE(validates(W));
  Outcome O = parse(W);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  // The attribute has to carry the exact type of the result, here two floats, because pointers
  // themselves no longer say what they point to.
  EXPECT_NE(O.ir.find("ptr sret({ float, float }) %\"$aggRet\""),
            std::string::npos)
      << O.ir;
}

using SpirvControlFlow = SpirvFixture;

// The constants in the two phi operands differ, so that the stores of the parents can be told
// apart. The switch has the value 2 go to the same block as the default, which is the merge block,
// so one block is reached by two edges of one instruction.
TEST_F(SpirvControlFlow, BranchesPhisSwitchAndKill) {
  std::string Body = R"(
%int = OpTypeInt 32 1
%bool = OpTypeBool
%t = OpConstantTrue %bool
%c1 = OpConstant %int 1
%c2 = OpConstant %int 2
%main = OpFunction %void None %fnvoid
%e = OpLabel
OpSelectionMerge %m None
OpBranchConditional %t %a %b
%a = OpLabel
OpBranch %m
%b = OpLabel
OpBranch %m
%m = OpLabel
%p = OpPhi %int %c1 %a %c2 %b
OpSelectionMerge %sm None
OpSwitch %p %sm 1 %k 2 %sm
%k = OpLabel
OpKill
%sm = OpLabel
OpReturn
OpFunctionEnd
)";
  std::vector<uint32_t> W = assemble(fragment("", Body));
  // The structured control flow needs its merge instructions in the right places, and the
  // validator confirms this before the translation is judged.
  ASSERT_TRUE(validates(W));
  Outcome O = parse(W);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  // The phi is a stack variable written at the end of both parents.
  EXPECT_NE(O.ir.find("store i32 1, ptr"), std::string::npos) << O.ir;
  // The value 2 comes from %b and the 1 from %a. A store in the merge block would be too late, as
  // the path that was taken is no longer known there.
  EXPECT_NE(O.ir.find("store i32 2, ptr"), std::string::npos);
  // The switch has to stay a switch of 32 bits and not become a chain of comparisons.
  EXPECT_NE(O.ir.find("switch i32"), std::string::npos);
  // A kill is a call to a target intrinsic and not a plain return. The IR still needs a terminator
  // after that call, which the verifier check above covers.
  EXPECT_NE(O.ir.find("llvm.vgpu.kill"), std::string::npos);
}

// ---- The compile request through the interface ----

namespace {

// A fragment shader with a call, phis, a switch, a loop, a struct constant
// and decorations: the seed of the mutants.
const char *const MutantSeed = R"(
OpCapability Shader
%glsl = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main"
OpExecutionMode %main OriginUpperLeft
OpName %main "main"
OpMemberDecorate %s 0 Offset 0
OpMemberDecorate %s 1 Offset 4
%void = OpTypeVoid
%fnvoid = OpTypeFunction %void
%int = OpTypeInt 32 1
%f = OpTypeFloat 32
%bool = OpTypeBool
%s = OpTypeStruct %f %int
%fns = OpTypeFunction %s %int
%t = OpConstantTrue %bool
%c0 = OpConstant %int 0
%c1 = OpConstant %int 1
%c2 = OpConstant %int 2
%one = OpConstant %f 1
%val = OpConstantComposite %s %one %c1
%main = OpFunction %void None %fnvoid
%e = OpLabel
OpSelectionMerge %m None
OpBranchConditional %t %a %b
%a = OpLabel
OpBranch %m
%b = OpLabel
OpBranch %m
%m = OpLabel
%p = OpPhi %int %c1 %a %c2 %b
%r = OpFunctionCall %s %g %p
OpBranch %head
%head = OpLabel
%n = OpPhi %int %c0 %m %c1 %cont
OpLoopMerge %exit %cont None
OpBranch %body
%body = OpLabel
OpSelectionMerge %sm None
OpSwitch %n %sm 1 %k 2 %sm
%k = OpLabel
OpBranch %sm
%sm = OpLabel
OpBranch %cont
%cont = OpLabel
OpBranchConditional %t %head %exit
%exit = OpLabel
OpReturn
OpFunctionEnd
%g = OpFunction %s None %fns
%arg = OpFunctionParameter %int
%ge = OpLabel
OpReturnValue %val
OpFunctionEnd
)";

} // namespace

// This goes through the public interface with a context of its own, not through the fixture, so
// the handling of errors at the outer edge is part of the test.
TEST(SpirvCompileRequest, MalformedModulesAreRefusedNotTrapped) {
  vglc_test::TestClient Client;
  // The client's answers are set up before the context is created, so that they are there for
  // whatever the creation asks.
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  std::vector<uint32_t> W = assemble(fragment("", EmptyMain));
  // Each refusal is code 2 with a line, and the context stays usable: the
  // valid module compiles after every one of them.
  for (unsigned Cut = 6; Cut < W.size(); Cut += 3) {
    std::vector<uint32_t> M(W.begin(), W.begin() + Cut);
    InterfaceOutcome O = compileModule(Client, Ctx, M, 4);
    EXPECT_EQ(O.code, 2u) << Cut;
    // The code and the shader have to agree: a caller that looks only at the shader must not find
    // a half-made one after a refusal.
    EXPECT_FALSE(O.hasShader);
    EXPECT_EQ(O.log.rfind("ERROR: ", 0), 0u) << O.log;
    // The refusal has to come from a check of the input. An assertion text in the log would mean
    // that the bad module got as far as code that relies on a good one.
    EXPECT_EQ(O.log.find("Assertion failed"), std::string::npos) << O.log;
  }
  // The uncut module goes through the same context after the whole series of refusals. Anything
  // that a refusal left behind, such as an error count or a half-filled table, would show here.
  InterfaceOutcome O = compileModule(Client, Ctx, W, 4);
  EXPECT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.hasShader);
  VGLCDestroyContext(Ctx);
}

// The seed is decoded once, and its changed copies are compiled in the same context. The front
// end's verdict on each is held against the validator's, so no expected result has to be written
// down for a mutant.
TEST(SpirvCompileRequest, MutantsAreJudgedAsTheValidatorJudgesThem) {
  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  // The rule classes that the front end leaves to the validator. They are handed to the judge
  // along with the seed, so that a difference in one of them is told from an unexpected one.
  std::vector<std::string> Unchecked = uncheckedRuleClasses();
  std::vector<uint32_t> Seed = assemble(MutantSeed);
  std::string Message;
  // The seed must be accepted by both sides before it is changed. With a seed that is refused
  // already, the verdict on a mutant would say nothing about the change made to it.
  ASSERT_TRUE(validatesWithMessage(Seed, Message)) << Message;
  InterfaceOutcome Base = compileModule(Client, Ctx, Seed, 4);
  ASSERT_EQ(Base.code, 0u) << Base.log;
  ASSERT_TRUE(Base.verified);
  // The stage stays 4 for the mutants, the one that the seed's entry point is for.
  judgeMutants(Client, Ctx, Seed, 4, Unchecked);
  VGLCDestroyContext(Ctx);
}

TEST(SpirvCompileRequest, GlslangModulesOfEveryStageExportVerifiedModules) {
  // glslang's SPIR-V of an empty main for each stage it can target in
  // GLSL ES, through the interface, exported as bitcode that verifies.
  const char *Glslang = std::getenv("GLSLANG_VALIDATOR");
  // The variable allows a tool outside the search path; without it the usual name is looked up in
  // the path.
  std::string Tool = Glslang ? Glslang : "glslangValidator";
  // The tool is an optional part of the set-up, so its absence skips the test and doesn't fail it.
  // This is asked before the context is created, so nothing is left to be released when the test
  // ends here.
  if (std::system((Tool + " --version >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "glslangValidator is not installed";
  struct Case {
    const char *ext;
    unsigned stage;
    const char *source;
  };
  // The extension tells glslang the stage of a source, and the number beside it tells the
  // compiler, so the two have to agree in each row. A tessellation or geometry stage has to state
  // its layout even with an empty main, while the fragment stage needs nothing.
  const Case Cases[] = {
      {"tesc", VGLC_STAGE_TESS_CONTROL,
       "#version 320 es\nlayout(vertices = 3) out;\nvoid main(){}\n"},
      {"tese", VGLC_STAGE_TESS_EVAL, "#version 320 es\nlayout(triangles) in;\nvoid main(){}\n"},
      {"geom", VGLC_STAGE_GEOMETRY,
       "#version 320 es\nlayout(points) in;\n"
       "layout(points, max_vertices = 1) out;\nvoid main(){}\n"},
      {"frag", VGLC_STAGE_FRAGMENT, "#version 310 es\nvoid main(){}\n"},
      {"comp", VGLC_STAGE_COMPUTE,
       "#version 310 es\nlayout(local_size_x = 8) in;\nvoid main(){}\n"},
  };
  std::string Dir = std::string(VGLC_BINARY_DIR) + "/tests/spir_v/glslang-stages";
  // The paths are put in single quotes because the build directory may contain spaces.
  ASSERT_EQ(std::system(("mkdir -p '" + Dir + "'").c_str()), 0);
  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.ext);
    std::string Src = Dir + "/s." + C.ext, Spv = Src + ".spv";
    // The stream is a temporary and closes at the end of this statement, so the source is
    // completely on disk before the tool is started.
    std::ofstream(Src) << C.source;
    // The option -G asks for SPIR-V under OpenGL semantics. The output of the tool is discarded,
    // so a failure shows here only as a result other than 0.
    ASSERT_EQ(std::system((Tool + " -G -o '" + Spv + "' '" + Src +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    // Binary mode keeps the bytes as they are; a translation of line ends would damage the words.
    std::ifstream In(Spv, std::ios::binary);
    std::string Bytes((std::istreambuf_iterator<char>(In)),
                      std::istreambuf_iterator<char>());
    // A module is a row of 32-bit words. A remainder means that the file is cut short, and the
    // division below would silently drop it.
    ASSERT_EQ(Bytes.size() % 4, 0u);
    std::vector<uint32_t> W(Bytes.size() / 4);
    // Copying the bytes keeps the byte order of the file, so the tool and the compiler are
    // expected to run on machines of the same order; the magic number would be refused otherwise.
    std::memcpy(W.data(), Bytes.data(), Bytes.size());
    InterfaceOutcome O = compileModule(Client, Ctx, W, C.stage);
    EXPECT_EQ(O.code, 0u) << O.log;
    // Verified refers to the exported module, so this goes a step further than the code: the
    // result has to be readable again and in order.
    EXPECT_TRUE(O.verified);
  }
  VGLCDestroyContext(Ctx);
}

using SpirvGeometryLoops = SpirvFixture;

// The loop of a geometry shader as spirv-opt -O leaves it: the counter's
// phi takes its next value from the block of the emit, which the emit
// splits; the structure of an input array is read whole, or a member of it
// through a second chain, at the loop's index.
TEST_F(SpirvGeometryLoops, EmitInALoopOverAnInputArray) {
  // The input array has 3 elements because the primitive is a triangle, and the loop runs from 0
  // to 2 over them. The block %body is the loop's continue target as well, so the emit and the
  // step of the counter share one block, from which the phi takes %next.
  const std::string Head = R"(
OpCapability Geometry
OpMemoryModel Logical GLSL450
OpEntryPoint Geometry %main "main" %vin %t
OpExecutionMode %main Triangles
OpExecutionMode %main Invocations 1
OpExecutionMode %main OutputTriangleStrip
OpExecutionMode %main OutputVertices 3
OpDecorate %vin Location 0
OpDecorate %t Location 0
%void = OpTypeVoid
%fn = OpTypeFunction %void
%bool = OpTypeBool
%int = OpTypeInt 32 1
%uint = OpTypeInt 32 0
%float = OpTypeFloat 32
%v4 = OpTypeVector %float 4
%v2 = OpTypeVector %float 2
%V = OpTypeStruct %v4 %v2
%u3 = OpConstant %uint 3
%arr = OpTypeArray %V %u3
%pin = OpTypePointer Input %arr
%vin = OpVariable %pin Input
%pV = OpTypePointer Input %V
%pv2in = OpTypePointer Input %v2
%pout = OpTypePointer Output %v2
%t = OpVariable %pout Output
%c0 = OpConstant %int 0
%c1 = OpConstant %int 1
%c3 = OpConstant %int 3
%main = OpFunction %void None %fn
%e = OpLabel
OpBranch %head
%head = OpLabel
%i = OpPhi %int %c0 %e %next %body
%lt = OpSLessThan %bool %i %c3
OpLoopMerge %exit %body None
OpBranchConditional %lt %body %exit
%body = OpLabel
%ptr = OpAccessChain %pV %vin %i
)";
  // The store needs %tv, which the part in between has to define as a two-component vector. The
  // counter is increased after the emit: once the emit has split the block, the new value exists
  // only in the later part, and the phi's store has to go there and not into the block that bore
  // the label.
  const std::string Tail = R"(OpStore %t %tv
OpEmitVertex
%next = OpIAdd %int %i %c1
OpBranch %head
%exit = OpLabel
OpEndPrimitive
OpReturn
OpFunctionEnd
)";
  // Both variants take member 1 of the same element. The first reads the whole structure and picks
  // the member from the value; the second goes on from the pointer %ptr, so the index of the loop
  // has to survive from the first chain to the second.
  const struct {
    const char *Name, *Read;
  } Cases[] = {
      {"whole structure", "%v = OpLoad %V %ptr\n"
                          "%tv = OpCompositeExtract %v2 %v 1\n"},
      {"member through a second chain", "%m = OpAccessChain %pv2in %ptr %c1\n"
                                        "%tv = OpLoad %v2 %m\n"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The read goes between the two halves, inside %body, where %ptr is defined and %i has its
    // value.
    std::vector<uint32_t> W = assemble(Head + C.Read + Tail);
    ASSERT_TRUE(validates(W));
    Outcome O = parse(W, VGLC_STAGE_GEOMETRY);
    EXPECT_EQ(O.code, 0u) << O.log;
    // A value used in a block that its definition doesn't dominate is an error for the verifier.
    // This is what would show a counter that was stored on the wrong side of the split.
    EXPECT_TRUE(O.verified) << O.ir;
    // The element is read at the loop's index: the member's array is
    // indexed, not read as a vector.
    EXPECT_NE(O.ir.find("getelementptr [3 x <2 x float>]"), std::string::npos)
        << O.ir;
  }
}
