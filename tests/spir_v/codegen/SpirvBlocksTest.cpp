//===- SpirvBlocksTest.cpp - Interface blocks and buffer blocks -----------===//
//
// Input and output blocks flattened into member symbols (names, locations,
// marks, capture records, member paths) and uniform, push-constant and
// storage blocks (names, bindings, buffer indexes, limits, run-time indexed
// aliases), on assembly fixtures and on glslang modules whose reflection
// gives the expected bindings and layouts.
//
//===----------------------------------------------------------------------===//
#include "SpirvTestSupport.h"

#include "ScopedTempDir.h"

#include "gl_core/irgen/TypeManager.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace vglc_spirv_test;

namespace {

// Common types put in front of each fixture's own declarations. SPIR-V forbids declaring the same
// scalar or vector type twice, so a fixture that adds this text must reuse %float, %v2, %v4, %int
// and %uint and may declare only what is absent here, such as matrices, structs and pointers.
const char *const Floats = R"(
%float = OpTypeFloat 32
%v4 = OpTypeVector %float 4
%v2 = OpTypeVector %float 2
%int = OpTypeInt 32 1
%uint = OpTypeInt 32 0
%u2 = OpConstant %uint 2
%u3 = OpConstant %uint 3
)";

} // namespace

// ---- Interface blocks ----

using SpirvInterfaceBlocks = SpirvFixture;

// One named block and one unnamed, nested block go through a single vertex module. The second
// variable is written as %7 because that number is the key into the codegen's maps below and shows
// up in its generated "$ioblk7" names. A symbolic id would leave the number to the assembler.
TEST_F(SpirvInterfaceBlocks, MemberNamesLocationsAndPaths) {
  std::string Text = stageModule(
      "", "Vertex", "%vOut %7", "",
      "OpName %vOut \"vOut\"\nOpMemberName %blk 0 \"color\"\n"
      "OpMemberName %blk 2 \"own\"\nOpMemberName %blk 3 \"next\"\n"
      "OpMemberName %nest 0 \"a\"\nOpMemberName %inner 0 \"b\"\n"
      "OpMemberName %inner 1 \"c\"\nOpMemberName %nest 2 \"d\"\n",
      "OpDecorate %blk Block\nOpDecorate %vOut Location 4\n"
      "OpMemberDecorate %blk 2 Location 9\n"
      "OpDecorate %nest Block\nOpDecorate %7 Location 12\n",
      std::string(Floats) + R"(
%m2 = OpTypeMatrix %v2 2
%blk = OpTypeStruct %v4 %m2 %v4 %float
%pb = OpTypePointer Output %blk
%vOut = OpVariable %pb Output
%inner = OpTypeStruct %v2 %float
%nest = OpTypeStruct %float %inner %float
%pn = OpTypePointer Output %nest
%7 = OpVariable %pn Output
)");
  std::vector<uint32_t> W = assemble(Text);
  // Stops the test when the fixture itself is not valid SPIR-V, so that a failure further down
  // points at the translation and not at the assembly text.
  ASSERT_TRUE(validModule(W));
  std::vector<std::vector<uint32_t>> Paths;
  std::vector<std::string> Order;
  // The hook has to be set before parse, which runs it while the codegen's tables can be reached.
  // It copies the paths and the names out into locals, which the checks after parse then read.
  inspect = [&](vglc::VGLCompiler &C) {
    SPVCodegen &G = *C.getCodegen();
    Paths = G.interfaceBlockPaths[7];
    for (Symbol *S : G.interfaceBlockMembers[7])
      Order.push_back(S->name);
  };
  Outcome O = parse(W, 0);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified);
  // Member names, "f" and the index without one; locations from the
  // block's counter, a member of its own location leaves it alone.
  EXPECT_EQ(O.symbol("vOut.color").location, 4u);
  // Trace of the counter, starting at Location 4: color takes 4, the two-column matrix f1 takes 5
  // and 6, own goes to its explicit 9 without moving the counter, and next therefore gets 7.
  EXPECT_EQ(O.symbol("vOut.f1").location, 5u);
  EXPECT_EQ(O.symbol("vOut.own").location, 9u);
  EXPECT_EQ(O.symbol("vOut.next").location, 7u);
  EXPECT_TRUE(O.symbol("vOut.color").flags & (1u << 22));
  // The low 16 bits match the position of next in %blk, counting from 0: color 0, the matrix 1,
  // own 2, next 3.
  EXPECT_EQ(O.symbol("vOut.next").memberWord & 0xFFFF, 3u);
  // An unnamed instance; nested members keep one path each across the
  // nesting.
  EXPECT_EQ(Order, (std::vector<std::string>{"$ioblk7.a", "$ioblk7.f1.b",
                                             "$ioblk7.f1.c", "$ioblk7.d"}));
  // Entry N of Paths belongs to entry N of Order. A path lists the member index at each nesting
  // level, so {1, 1} is member 1 of %nest, then member 1 of %inner, which is the symbol
  // "$ioblk7.f1.c".
  EXPECT_EQ(Paths, (std::vector<std::vector<uint32_t>>{{0}, {1, 0}, {1, 1}, {2}}));
  // Nested members share the counter of the outer block: a is at 12, b at 13, c at 14.
  EXPECT_EQ(O.symbol("$ioblk7.f1.c").location, 14u);
}

// Covers built-in members, whose names come from the BuiltIn decoration since the module has no
// OpName for them, then a block initializer, then a second module for the Flat decoration.
TEST_F(SpirvInterfaceBlocks, PerVertexOutputsFlatInputsAndInitializer) {
  std::string Text = stageModule(
      "", "Vertex", "%pv", "", "",
      "OpDecorate %blk Block\nOpMemberDecorate %blk 0 BuiltIn Position\n"
      "OpMemberDecorate %blk 0 Invariant\n"
      "OpMemberDecorate %blk 1 BuiltIn PointSize\n",
      std::string(Floats) + R"(
%blk = OpTypeStruct %v4 %float
%pb = OpTypePointer Output %blk
%one = OpConstant %float 1
%v1 = OpConstantComposite %v4 %one %one %one %one
%init = OpConstantComposite %blk %v1 %one
%pv = OpVariable %pb Output %init
)");
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validModule(W));
  Outcome O = parse(W, 0);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified);
  EXPECT_EQ(O.symbol("gl_Position").name2, "gl_PerVertex.gl_Position");
  EXPECT_EQ(O.symbol("gl_PointSize").name2, "gl_PerVertex.gl_PointSize");
  EXPECT_EQ(O.symbol("gl_Position").kind, 9u);
  // Only member 0 carries Invariant, so the position metadata must be there and the point size
  // metadata must not. A decoration applied to the whole block would fail the second check.
  EXPECT_NE(O.ir.find("!vgpu.invariant.position"), std::string::npos);
  EXPECT_EQ(O.ir.find("!vgpu.invariant.pointsize"), std::string::npos);
  // The initializer is stored member by member.
  EXPECT_NE(O.ir.find("extractvalue { <4 x float>, float } { <4 x float> "
                      "<float 1.000000e+00"),
            std::string::npos)
      << O.ir;
  // PointSize is the last member, so its store is expected as the final instruction before the
  // branch that ends the block. The text match ties together the order of the member stores and
  // their place ahead of that branch.
  EXPECT_NE(O.ir.find("ptr @gl_PointSize, align 4\n  br"), std::string::npos)
      << O.ir;

  // Flat on the block variable makes every member flat.
  std::string Frag = std::string(Header) +
                     "OpEntryPoint Fragment %main \"main\" %vIn\n"
                     "OpExecutionMode %main OriginUpperLeft\n"
                     "OpName %vIn \"vIn\"\n"
                     "OpDecorate %blk Block\nOpDecorate %vIn Location 0\n"
                     "OpDecorate %vIn Flat\n"
                     "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                     Floats + R"(
%blk = OpTypeStruct %v4 %int
%pb = OpTypePointer Input %blk
%vIn = OpVariable %pb Input
)" + EmptyMain;
  Outcome F = parse(assemble(Frag), 4);
  ASSERT_EQ(F.code, 0u) << F.log;
  // Flat sits on the variable and not on a member, so both the vector f0 and the integer f1 have
  // to inherit it.
  EXPECT_TRUE(F.symbol("vIn.f0").flags & 1u);
  EXPECT_TRUE(F.symbol("vIn.f1").flags & 1u);
  EXPECT_EQ(F.symbol("vIn.f0").interpolationMode(), 1u);
  // The vec4 in f0 fills location 0, which leaves 1 for f1.
  EXPECT_EQ(F.symbol("vIn.f1").location, 1u);
}

// Transform feedback decorations can sit on a member, as for %a, or on the block variable, as for
// %b. Both forms must end in one capture record per member.
TEST_F(SpirvInterfaceBlocks, CaptureRecordsOfMembers) {
  // The capability is placed ahead of Header because SPIR-V requires the OpCapability instructions
  // to come first in a module.
  std::string Text = "OpCapability TransformFeedback\n" + std::string(Header) +
                     "OpEntryPoint Vertex %main \"main\" %a %b\n"
                     "OpExecutionMode %main Xfb\n"
                     "OpName %a \"a\"\nOpName %b \"b\"\n"
                     "OpDecorate %ba Block\nOpDecorate %a Location 0\n"
                     "OpMemberDecorate %ba 0 XfbBuffer 0\n"
                     "OpMemberDecorate %ba 0 XfbStride 16\n"
                     "OpMemberDecorate %ba 0 Offset 4\n"
                     "OpDecorate %bb Block\nOpDecorate %b Location 1\n"
                     "OpDecorate %b XfbBuffer 1\nOpDecorate %b XfbStride 48\n"
                     "OpDecorate %b Offset 8\n"
                     "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                     Floats + R"(
%ba = OpTypeStruct %float
%bb = OpTypeStruct %v4 %v4 %v4
%pa = OpTypePointer Output %ba
%pbb = OpTypePointer Output %bb
%a = OpVariable %pa Output
%b = OpVariable %pbb Output
)" + EmptyMain;
  std::map<std::string, std::vector<uint64_t>> Records;
  inspect = [&](vglc::VGLCompiler &C) { Records = captureRecords(C); };
  Outcome O = parse(assemble(Text), 0);
  ASSERT_EQ(O.code, 0u) << O.log;
  // A record starts with buffer, offset and stride. Here they come straight from the member
  // decorations: buffer 0, offset 4, stride 16.
  EXPECT_EQ(Records["a.f0"], (std::vector<uint64_t>{0, 4, 16, 0, 0}));
  // For %b the variable's Offset 8 is the start of the first member, and each following member
  // begins after the 16 bytes of the vec4 before it: 8, 24, 40. Buffer 1 and stride 48 are
  // repeated in the three records.
  EXPECT_EQ(Records["b.f0"], (std::vector<uint64_t>{1, 8, 48, 0, 0}));
  EXPECT_EQ(Records["b.f1"], (std::vector<uint64_t>{1, 24, 48, 0, 0}));
  EXPECT_EQ(Records["b.f2"], (std::vector<uint64_t>{1, 40, 48, 0, 0}));
  EXPECT_TRUE(O.symbol("b.f2").flags & (1u << 15));
}

// ---- Buffer blocks ----

using SpirvBufferBlocks = SpirvFixture;

namespace {
// A fragment module declaring Blocks (types and variables) named by Names.
std::string blockModule(const std::string &Names, const std::string &Decorations,
                        const std::string &Types) {
  // Names go before decorations, and both before the types, because SPIR-V fixes that order of
  // sections. The caller's Types follow Floats and may use its ids. EmptyMain closes the module,
  // so the tests built on this see symbols that come from declarations alone, with no use in code.
  return fragment(Names + Decorations, std::string(Floats) + Types + EmptyMain);
}
} // namespace

// Four kinds of block in one module: a uniform array, an old-style BufferBlock struct in Uniform
// storage, a StorageBuffer block and a push-constant block. %S and %T have no OpName, so their
// symbols must get generated names.
TEST_F(SpirvBufferBlocks, ArraysNamesKindsAndBufferIndexes) {
  std::string Text = blockModule(
      "OpName %L \"Lights\"\nOpName %lights \"lights\"\n"
      "OpName %pc \"Push\"\n",
      "OpDecorate %L Block\nOpMemberDecorate %L 0 Offset 0\n"
      "OpDecorate %lights Binding 2\nOpDecorate %lights DescriptorSet 1\n"
      "OpDecorate %S BufferBlock\nOpMemberDecorate %S 0 Offset 0\n"
      "OpDecorate %old Binding 3\nOpDecorate %old DescriptorSet 0\n"
      "OpDecorate %T Block\nOpMemberDecorate %T 0 Offset 0\n"
      "OpDecorate %10 Binding 4\nOpDecorate %10 DescriptorSet 0\n"
      "OpDecorate %pc Block\nOpMemberDecorate %pc 0 Offset 0\n",
      R"(
%L = OpTypeStruct %v4
%La = OpTypeArray %L %u3
%pL = OpTypePointer Uniform %La
%lights = OpVariable %pL Uniform
%S = OpTypeStruct %v4
%pS = OpTypePointer Uniform %S
%old = OpVariable %pS Uniform
%T = OpTypeStruct %v4
%pT = OpTypePointer StorageBuffer %T
%10 = OpVariable %pT StorageBuffer
%pc = OpTypeStruct %v4
%ppc = OpTypePointer PushConstant %pc
%push = OpVariable %ppc PushConstant
)");
  // Early SPIR-V versions know the StorageBuffer storage class only through this extension, so the
  // module has to declare it to pass validation.
  Text = withExtension(Text, "SPV_KHR_storage_buffer_storage_class");
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validModule(W));
  std::string Mapped;
  size_t Elements = 0;
  inspect = [&](vglc::VGLCompiler &C) {
    SPVCodegen &G = *C.getCodegen();
    // Each entry visited overwrites Elements and Mapped, which is enough because %lights is the
    // single array of blocks here. With a second array in the module, the result would depend on
    // which one is visited last.
    for (auto &[Id, List] : G.bufferBlockElements) {
      Elements = List.size();
      Mapped = G.symbols[Id] ? G.symbols[Id]->name : "";
    }
  };
  Outcome O = parse(W, 4);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified);
  // The array, its elements with the one binding, the variable mapped to
  // element 0.
  EXPECT_TRUE(O.symbol("Lights[]").flags & Symbol::FlagArray);
  for (const char *N : {"Lights[0]", "Lights[1]", "Lights[2]"}) {
    EXPECT_EQ(O.symbol(N).binding, 2) << N;
    // Blocks read as uniform blocks carry storage class 1, while the two storage blocks checked
    // further down carry 24.
    EXPECT_EQ(O.symbol(N).storageClass, 1u) << N;
  }
  EXPECT_EQ(Elements, 3u);
  EXPECT_EQ(Mapped, "Lights[0]");
  // Elements take consecutive buffer indexes; a push-constant block 19.
  EXPECT_EQ(O.symbol("Lights[0]").kind + 2, O.symbol("Lights[2]").kind);
  EXPECT_EQ(O.symbol("Push").kind, 19u);
  // A Uniform struct with BufferBlock and a StorageBuffer block are
  // storage blocks; an unnamed one is named by its id.
  bool Old = false;
  // %old is a symbolic id, so the number at the end of its generated name is up to the assembler.
  // The symbol is found by its binding and name prefix instead.
  for (const SymbolView &S : O.symbols)
    if (S.binding == 3 && S.name.rfind("$SSBO_", 0) == 0) {
      Old = true;
      EXPECT_EQ(S.storageClass, 24u);
      EXPECT_TRUE(S.flags & (1u << 19));
    }
  // The checks in the loop run only on a match. Without this line the test would pass even if no
  // symbol had been made for %old.
  EXPECT_TRUE(Old);
  // The id is written as a number in the assembly, so here the full generated name is known.
  EXPECT_EQ(O.symbol("$SSBO_10").storageClass, 24u);
  // The request exports block and member symbols, named or anonymous.
  InterfaceOutcome R = compileModule(Client, Ctx, W, 4);
  EXPECT_EQ(R.code, 0u) << R.log;
  EXPECT_TRUE(R.verified);
}

// Three separate concerns: how buffer indexes are handed out, where the module-wide block limit
// bites, and which diagnostic a two-dimensional block array gets. The last two check the log text
// as well as the code.
TEST_F(SpirvBufferBlocks, IndexJumpLimitsAndArraysOfArrays) {
  // Fifteen uniform blocks: buffer indexes 0 to 13, then 20.
  std::string Names, Decorations, Types;
  // Builds B0 to B14, each with its own struct, pointer type and variable. The pB and vB prefixes
  // keep the generated ids apart from %v2 and %v4 in Floats.
  for (int I = 0; I < 15; ++I) {
    std::string N = "B" + std::to_string(I);
    Names += "OpName %" + N + " \"" + N + "\"\n";
    Decorations += "OpDecorate %" + N + " Block\nOpMemberDecorate %" + N +
                   " 0 Offset 0\n";
    Types += "%" + N + " = OpTypeStruct %v4\n%p" + N + " = OpTypePointer Uniform %" +
             N + "\n%v" + N + " = OpVariable %p" + N + " Uniform\n";
  }
  Outcome O = parse(assemble(blockModule(Names, Decorations, Types)), 4);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_EQ(O.symbol("B0").kind, 0u);
  EXPECT_EQ(O.symbol("B13").kind, 13u);
  // The fifteenth block jumps from 13 to 20. The numbers skipped include 19, the one a
  // push-constant block gets in the test above.
  EXPECT_EQ(O.symbol("B14").kind, 20u);

  // The limit counts array elements over the module: at the limit the
  // module compiles, one block more is refused with the block's name.
  int32_t Max = Ctx->getMaxUniformBuffers();
  // The limit comes from the context and is used as an array length below. SPIR-V requires a
  // length of at least 1, and a value above 1 makes sure that array elements, not variables, are
  // what gets counted.
  ASSERT_GT(Max, 1);
  std::string Arr = "%n = OpConstant %uint " + std::to_string(Max) + "\n"
                    "%Big = OpTypeStruct %v4\n%BigA = OpTypeArray %Big %n\n"
                    "%pBig = OpTypePointer Uniform %BigA\n"
                    "%big = OpVariable %pBig Uniform\n";
  std::string ArrDeco = "OpDecorate %Big Block\nOpMemberDecorate %Big 0 Offset 0\n";
  // One variable with Max elements uses up the whole limit and must still compile.
  Outcome AtMax = parse(assemble(blockModule("OpName %Big \"Big\"\n", ArrDeco, Arr)), 4);
  EXPECT_EQ(AtMax.code, 0u) << AtMax.log;
  // Extra is declared after the full array, so it is block number Max + 1 and the one the message
  // has to name.
  Outcome Over = parse(
      assemble(blockModule("OpName %Big \"Big\"\nOpName %X \"Extra\"\n",
                           ArrDeco + "OpDecorate %X Block\n"
                                     "OpMemberDecorate %X 0 Offset 0\n",
                           Arr + "%X = OpTypeStruct %v4\n"
                                 "%pX = OpTypePointer Uniform %X\n"
                                 "%x = OpVariable %pX Uniform\n")),
      4);
  EXPECT_EQ(Over.code, 2u);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. It stops before the word offset, which the test leaves open.
  EXPECT_EQ(Over.log.rfind("ERROR: 'Extra' : the number of "
                           "ubo/ssbo exceeds limit (OpVariable at word ",
                           0),
            0u)
      << Over.log;
  // The first newline must also be the last character, so the log is exactly one line. An empty
  // log would satisfy this too, since npos equals size() - 1 when the size is 0; the prefix check
  // above excludes that case.
  EXPECT_EQ(Over.log.find('\n'), Over.log.size() - 1) << Over.log;

  // Arrays of arrays of blocks are refused.
  Outcome Multi = parse(
      assemble(blockModule(
          "OpName %M \"Multi\"\n",
          "OpDecorate %M Block\nOpMemberDecorate %M 0 Offset 0\n",
          "%M = OpTypeStruct %v4\n%M2 = OpTypeArray %M %u2\n"
          "%M3 = OpTypeArray %M2 %u3\n%pM = OpTypePointer Uniform %M3\n"
          "%m = OpVariable %pM Uniform\n")),
      4);
  EXPECT_EQ(Multi.code, 2u);
  // The block type is the unnamed inner array: the name comes from the id.
  EXPECT_EQ(Multi.log.rfind("ERROR: '$UBO_", 0), 0u) << Multi.log;
  // The message is checked in two pieces because the id between them is chosen by the assembler.
  EXPECT_NE(Multi.log.find("' : GLSL ES does not support multi-dim "
                           "ubo/ssbo array (OpVariable at word"),
            std::string::npos)
      << Multi.log;
  // The specific diagnostic must stand alone, without a generic failure message added to it.
  EXPECT_EQ(Multi.log.find("could not be translated"), std::string::npos)
      << Multi.log;
}

// Calls createDynamicBlockElement directly, with main left empty. The hook gives the generator a
// scratch basic block, asks for aliases, notes what was emitted and then puts the generator back
// as it was.
TEST_F(SpirvBufferBlocks, RunTimeIndexedElementsGetAliases) {
  std::string Text = blockModule(
      "OpName %L \"Lights\"\nOpName %S \"Store\"\n",
      "OpDecorate %L Block\nOpMemberDecorate %L 0 Offset 0\n"
      "OpDecorate %lights Binding 2\nOpDecorate %lights DescriptorSet 0\n"
      "OpDecorate %S Block\nOpMemberDecorate %S 0 Offset 0\n"
      "OpDecorate %store Binding 1\nOpDecorate %store DescriptorSet 0\n",
      R"(
%L = OpTypeStruct %v4
%La = OpTypeArray %L %u3
%pL = OpTypePointer Uniform %La
%lights = OpVariable %pL Uniform
%S = OpTypeStruct %v4
%Sa = OpTypeArray %S %u2
%pS = OpTypePointer StorageBuffer %Sa
%store = OpVariable %pS StorageBuffer
)");
  Text = withExtension(Text, "SPV_KHR_storage_buffer_storage_class");
  std::vector<std::string> Names;
  std::vector<int32_t> Bindings;
  std::string Calls;
  inspect = [&](vglc::VGLCompiler &C) {
    SPVCodegen &G = *C.getCodegen();
    LLVMIRGen &Gen = *G.irGen;
    // This block belongs to no function. Nothing but the code below will free it, and main's IR
    // stays untouched by the instructions emitted into it.
    BasicBlock *B = BasicBlock::Create(C.getModule()->getContext());
    BasicBlock *Saved = Gen.insertBlock;
    Gen.insertBlock = B;
    // The parse has handed the module over to the compiler.
    Gen.module = C.getModule();
    Value *Index = ConstantInt::get(Type::getInt32Ty(B->getContext()), 1);
    std::vector<uint32_t> Ids;
    for (auto &Entry : G.bufferBlockElements)
      Ids.push_back(Entry.first);
    // Aliases are numbered in the order they are requested. Sorting the ids fixes that order
    // whatever way the map iterates, which the expected names below depend on.
    std::sort(Ids.begin(), Ids.end());
    // Element 1 of each array is requested twice with the same index. Each request must produce an
    // alias of its own, so two arrays give four names, with the counter running on from one array
    // to the next.
    for (uint32_t Id : Ids)
      for (int I = 0; I < 2; ++I)
        if (IROperand *Op =
                G.createDynamicBlockElement(G.bufferBlockElements[Id][1], Index)) {
          Names.push_back(Op->symbol->name);
          Bindings.push_back(Op->symbol->explicitBinding);
        }
    // Gathers the names of the functions called in the scratch block, to show which intrinsic each
    // kind of block selects.
    for (Instruction &I : *B)
      if (auto *Call = dyn_cast<CallInst>(&I))
        Calls += Call->getCalledFunction()->getName().str() + " ";
    Gen.insertBlock = Saved;
    Gen.module = nullptr;
    // Erases from the back so that users go before the values they use; LLVM does not allow an
    // instruction that still has uses to be deleted.
    while (!B->empty())
      B->back().eraseFromParent();
    delete B;
  };
  Outcome O = parse(assemble(Text), 4);
  ASSERT_EQ(O.code, 0u) << O.log;
  // A null operand is skipped in the hook, so a refused request shows up here as a short list.
  // Stopping at this point also keeps the indexing in the loop below within bounds.
  ASSERT_EQ(Names.size(), 4u);
  // One numbering over the module, after the element's name.
  EXPECT_EQ(Names, (std::vector<std::string>{
                       "Lights[1]$UADI_0", "Lights[1]$UADI_1",
                       "Store[1]$UADI_2", "Store[1]$UADI_3"}));
  // The first letter tells the arrays apart: L for Lights at binding 2, S for Store at binding 1.
  // An alias has to keep the binding of the element it stands for.
  for (size_t I = 0; I < Names.size(); ++I)
    EXPECT_EQ(Bindings[I], Names[I][0] == 'L' ? 2 : 1);
  EXPECT_NE(Calls.find("llvm.vgpu.dynamic.ubo.index"), std::string::npos);
  EXPECT_NE(Calls.find("llvm.vgpu.dynamic.ssbo.index"), std::string::npos);
}

// The same aliases as in the test above, now reached through real access chains in main. The index
// goes through a Function variable, so the chain's operand is the result of a load and not a
// constant, even though the value stored is 1.
TEST_F(SpirvBufferBlocks, AccessChainsWithARunTimeBlockIndex) {
  // lights[i].c and store[i].c[1] with i loaded from a Function variable:
  // each chain selects its block through an alias of the first element and
  // the dynamic index intrinsic, then reads the member.
  std::string Text = fragment(
      "OpName %L \"Lights\"\nOpName %S \"Store\"\n"
      "OpDecorate %L Block\nOpMemberDecorate %L 0 Offset 0\n"
      "OpDecorate %lights Binding 2\nOpDecorate %lights DescriptorSet 0\n"
      "OpDecorate %S Block\nOpMemberDecorate %S 0 Offset 0\n"
      "OpDecorate %store Binding 1\nOpDecorate %store DescriptorSet 0\n",
      std::string(Floats) + R"(
%c0 = OpConstant %int 0
%c1 = OpConstant %int 1
%L = OpTypeStruct %v4
%La = OpTypeArray %L %u3
%pL = OpTypePointer Uniform %La
%lights = OpVariable %pL Uniform
%S = OpTypeStruct %v4
%Sa = OpTypeArray %S %u2
%pS = OpTypePointer StorageBuffer %Sa
%store = OpVariable %pS StorageBuffer
%pv4 = OpTypePointer Uniform %v4
%pf = OpTypePointer StorageBuffer %float
%pi = OpTypePointer Function %int
%main = OpFunction %void None %fnvoid
%entry = OpLabel
%iv = OpVariable %pi Function
OpStore %iv %c1
%i = OpLoad %int %iv
%a = OpAccessChain %pv4 %lights %i %c0
%v = OpLoad %v4 %a
%b = OpAccessChain %pf %store %i %c0 %c1
%f = OpLoad %float %b
OpStore %b %f
OpReturn
OpFunctionEnd
)");
  Text = withExtension(Text, "SPV_KHR_storage_buffer_storage_class");
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validModule(W));
  Outcome O = parse(W, 4);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  // The alias is named after element 0 whatever the index, and the numbers follow the order of the
  // two chains: Lights first, Store second.
  EXPECT_TRUE(O.hasSymbol("Lights[0]$UADI_0")) << O.ir;
  EXPECT_TRUE(O.hasSymbol("Store[0]$UADI_1")) << O.ir;
  EXPECT_EQ(O.symbol("Lights[0]$UADI_0").binding, 2);
  EXPECT_EQ(O.symbol("Store[0]$UADI_1").binding, 1);
  EXPECT_EQ(callsTo(O.ir, "llvm.vgpu.dynamic.ubo.index").size(), 1u) << O.ir;
  // %b is both loaded from and stored to, yet one call is expected: the block is selected once per
  // access chain, not once per access.
  EXPECT_EQ(callsTo(O.ir, "llvm.vgpu.dynamic.ssbo.index").size(), 1u) << O.ir;
}

namespace {
// Runs Command; false when it fails. Output receives its standard output.
bool runTool(const std::string &Command, std::string &Output) {
  // The command runs through the shell, which splits it at spaces, so paths placed in it must
  // contain none. A missing tool still gives a valid pipe; the shell's non-zero exit status is
  // what makes the function return false.
  FILE *P = popen((Command + " 2>/dev/null").c_str(), "r");
  if (!P)
    return false;
  char Buffer[4096];
  size_t N;
  // Reads until the end of the stream before closing, so that the child can finish writing. Output
  // is appended to and never cleared, so it may hold partial text when the function returns false.
  while ((N = fread(Buffer, 1, sizeof Buffer, P)) > 0)
    Output.append(Buffer, N);
  return pclose(P) == 0;
}

// Loads a binary as 32-bit words in the host's byte order. The division drops trailing bytes that
// do not fill a word, so 22 bytes give 5 words. A file that cannot be opened gives an empty
// vector.
std::vector<uint32_t> readWords(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::string Bytes((std::istreambuf_iterator<char>(In)),
                    std::istreambuf_iterator<char>());
  std::vector<uint32_t> W(Bytes.size() / 4);
  std::memcpy(W.data(), Bytes.data(), W.size() * 4);
  return W;
}
} // namespace

// Bindings, block sizes and member offsets agree with glslang's reflection
// of the GLSL source the module came from.
TEST_F(SpirvBufferBlocks, AgreesWithGlslangReflection) {
  // The environment variable selects another binary; otherwise the tool is looked up on the PATH.
  // Running it once with --version decides between testing and skipping.
  const char *Env = std::getenv("GLSLANG_VALIDATOR");
  std::string Tool = Env ? Env : "glslangValidator";
  std::string Probe;
  if (!runTool(Tool + " --version", Probe))
    GTEST_SKIP() << "glslangValidator is not installed";
  vglc_test::ScopedTempDir Dir("vglc-spirv-reflection");
  // Shared by both sources, so the reflected shader and the compiled one declare the same
  // interface. The std140 rules give gaps worth checking: in Misc, s is at 0, v at 16 and n at 32,
  // for 80 bytes; in Lights, c is at 0, m at 16 and f at 48, also 80 bytes because each float of f
  // takes 16.
  const char *Declarations = R"(#version 310 es
precision highp float;
layout(location = 1) in vec4 inA;
layout(location = 3) flat in ivec2 inB;
layout(location = 0) out vec4 outC;
layout(std140, binding = 2) uniform Lights { vec4 c; mat2 m; float f[2]; } lights[3];
layout(std140, binding = 7) uniform Misc { float s; vec3 v; mat3 n; } misc;
layout(binding = 1) uniform highp sampler2D tex[4];
layout(binding = 5) uniform highp sampler2D tex2;
layout(std430, binding = 3) buffer Data { vec4 d; float arr[]; } data;
)";
  // Reflection lists what main uses; the module keeps every declaration
  // of an empty main.
  const char *Uses = R"(void main() {
  outC = inA + lights[1].c + vec4(lights[2].m[1], lights[0].f[1], misc.s) +
         texture(tex[2], inA.xy) + texture(tex2, inA.xy) + data.d +
         vec4(misc.v, misc.n[2].y) + vec4(float(inB.x)) + data.arr[1];
}
)";
  std::string Frag = Dir.path() + "/r.frag", Empty = Dir.path() + "/e.frag",
              Spv = Dir.path() + "/e.spv";
  std::ofstream(Frag) << Declarations << Uses;
  std::ofstream(Empty) << Declarations << "void main() {}\n";
  std::string Out;
  ASSERT_TRUE(runTool(Tool + " -G --aml --amb --glsl-version 310es -o " +
                          Spv + " " + Empty,
                      Out))
      << Out;
  std::string Reflection;
  ASSERT_TRUE(runTool(Tool + " -l -q " + Frag, Reflection));

  // "name: offset O, type T, size S, index I, binding B, ..."
  struct Entry {
    int64_t offset, size, binding;
  };
  std::map<std::string, Entry> Uniforms, Blocks;
  std::map<std::string, Entry> *Section = nullptr;
  std::istringstream Lines(Reflection);
  // Captures name, offset, size and binding. The offset may be negative, which marks an entry that
  // is not a block member.
  std::regex Row(R"(^(\S+): offset (-?\d+), type \w+, size (\d+), index -?\d+, binding (-?\d+))");
  // A heading selects the map that the following rows go into. Any other heading containing
  // "reflection:" sets it to null, so rows of sections such as the inputs are not mistaken for
  // uniforms.
  for (std::string L; std::getline(Lines, L);) {
    if (L == "Uniform reflection:")
      Section = &Uniforms;
    else if (L == "Uniform block reflection:")
      Section = &Blocks;
    else if (L.find("reflection:") != std::string::npos)
      Section = nullptr;
    std::smatch M;
    if (Section && std::regex_search(L, M, Row))
      (*Section)[M[1]] = {std::stoll(M[2]), std::stoll(M[3]), std::stoll(M[4])};
  }
  // Guards against output the pattern does not match: with empty maps the comparison loops below
  // would run zero times and the test would pass without checking anything.
  ASSERT_TRUE(Blocks.count("Lights[1]")) << Reflection;

  std::map<std::string, uint32_t> Sizes;
  std::map<std::string, uint32_t> Offsets;
  inspect = [&](vglc::VGLCompiler &C) {
    SPVCodegen &G = *C.getCodegen();
    // Sizes are stored under the full symbol name, such as "Lights[1]", because blocks are
    // reflected per element. Offsets drop the index, since the elements of an array share one
    // layout. Members without a name are left out.
    for (Symbol *S : G.symbolManager->getAllSymbols()) {
      if (S->isBlock() && S->type.structTypeId)
        if (const TypeRecord *R = G.typeManager->getRecord(S->type.structTypeId)) {
          Sizes[S->name] = R->byteSize;
          // Member offsets by "Block.member".
          std::string Block = S->name.substr(0, S->name.find('['));
          for (uint32_t M = 0; M < R->members.size(); ++M)
            if (const char *N = G.typeManager->findMemberName(S->type.structTypeId, M))
              Offsets[Block + "." + N] = R->members[M].words[0];
        }
    }
  };
  Outcome O = parse(readWords(Spv), 4);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified);
  for (auto &[Name, E] : Blocks) {
    EXPECT_EQ(O.symbol(Name).binding, E.binding) << Name;
    if (Name != "Data") { // the unsized array's size differs by convention
      // A block that got no record reads as size 0 from the map and so fails here instead of being
      // passed over.
      EXPECT_EQ(Sizes[Name], uint64_t(E.size)) << Name;
    }
  }
  for (auto &[Name, E] : Uniforms) {
    // Members of blocks have an offset and are looked up as "Block.member", with anything from the
    // first bracket on cut away. Entries with a negative offset, such as samplers, have no place
    // in a block and are compared by binding.
    if (E.offset >= 0) {
      std::string Key = Name.substr(0, Name.find('['));
      ASSERT_TRUE(Offsets.count(Key)) << Key;
      EXPECT_EQ(Offsets[Key], uint64_t(E.offset)) << Name;
    } else {
      EXPECT_EQ(O.symbol(Name).binding, E.binding) << Name;
    }
  }
  EXPECT_EQ(O.symbol("inA").location, 1u);
  EXPECT_EQ(O.symbol("inB").location, 3u);
  EXPECT_EQ(O.symbol("inB").interpolationMode(), 1u);
  EXPECT_EQ(O.symbol("tex").slot(), 0u);
  // Slots are counted in array elements and are independent of the bindings 1 and 5: the four
  // elements of tex take slots 0 to 3, so tex2 starts at 4.
  EXPECT_EQ(O.symbol("tex2").slot(), 4u);
}

// ---- Block memory through the export ----

namespace {

// One row of the export table. The extension in name matters twice, since glslangValidator picks
// the stage from it and the test derives its stage number from it. The second character of flags,
// G or V, decides whether the source is also compiled directly as GLSL.
struct ExportCase {
  const char *name;  // file name; its extension gives the stage
  const char *flags; // glslang's target
  const char *source;
  unsigned spaces;   // named address spaces main accesses in the end
};

// Shaders whose blocks, shared variables and images the optimiser of the
// export must leave alone: each keeps its loads, stores and atomics in
// named address spaces, and none reaches memory LLVM calls undefined.
const ExportCase ExportCases[] = {
    {"ubo_ssbo.frag", "-G --aml --amb --glsl-version 310es", R"(#version 310 es
precision highp float;
layout(std140, binding = 1) uniform U { vec4 c; } u;
layout(std430, binding = 2) buffer B2 { vec4 o; } bb;
layout(location = 0) out vec4 f;
vec4 g;
void main() { g = u.c; f = g; bb.o = u.c; }
)", 3},
    {"offsets.comp", "-V --target-env vulkan1.1", R"(#version 310 es
layout(local_size_x = 8) in;
layout(std430, binding = 0) buffer B { uint d[]; } b;
void main() { b.d[0] = 5u; b.d[gl_LocalInvocationIndex] = 7u; }
)", 1},
    // Arrays of blocks by a constant and by a run-time index, a push
    // constant block, a shared array and a buffer atomic.
    {"arrays.comp", "-V --target-env vulkan1.1", R"(#version 320 es
layout(local_size_x = 8) in;
layout(std140, binding = 0) uniform U { uvec4 v; } u[3];
layout(std430, binding = 4) buffer B { uint d[]; } b[2];
layout(push_constant) uniform P { uint k; } pc;
shared uint s[8];
void main() {
  s[gl_LocalInvocationIndex] = u[1].v.x + pc.k;
  barrier();
  b[1].d[0] = s[7u - gl_LocalInvocationIndex];
  b[0].d[1] = u[pc.k].v.y;
  atomicAdd(b[0].d[2], 3u);
}
)", 6},
    // An image atomic and a specialisation constant (whose variable is no
    // named space: the buffer's is the only one).
    {"image_spec.comp", "-V --target-env vulkan1.1", R"(#version 320 es
layout(local_size_x = 8) in;
layout(binding = 0, r32ui) uniform highp uimage2D img;
layout(constant_id = 3) const uint K = 7u;
layout(std430, binding = 1) buffer B { uint d[]; } b;
void main() { b.d[0] = imageAtomicAdd(img, ivec2(1, 2), K); b.d[1] = K * 2u; }
)", 1},
};

// The named address spaces the loads, stores and atomics of F use (the
// buffer atomics are calls).
std::set<unsigned> accessedNamedSpaces(const Function &F) {
  // A set, so repeated accesses to one space count once and the result is the number of distinct
  // spaces.
  std::set<unsigned> Spaces;
  auto Add = [&](const Value *P) {
    // The order of the conditions matters: the pointer may be null, and an address space can be
    // asked only of a pointer type. Call arguments include integers and other values, which stop
    // at the second condition.
    if (P && P->getType()->isPointerTy() &&
        vgpu::contract::isNamedAddrSpace(P->getType()->getPointerAddressSpace()))
      Spaces.insert(P->getType()->getPointerAddressSpace());
  };
  for (const BasicBlock &B : F)
    for (const Instruction &I : B) {
      Add(accessedPointer(I));
      if (const auto *C = dyn_cast<CallBase>(&I))
        for (const Value *A : C->args())
          Add(A);
    }
  return Spaces;
}

} // namespace

// Compiles each table row to SPIR-V, runs it through the full export and examines the final
// module, where an optimiser that treated block memory as undefined would have removed accesses.
TEST_F(SpirvBufferBlocks, BlockMemorySurvivesTheExport) {
  std::string Probe;
  if (!runTool("glslangValidator --version", Probe))
    GTEST_SKIP() << "glslangValidator is not installed";
  vglc_test::ScopedTempDir Dir("vglc-spirv-export");
  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  for (const ExportCase &C : ExportCases) {
    SCOPED_TRACE(C.name);
    std::string Src = Dir.path() + "/" + C.name, Spv = Src + ".spv", Out;
    std::ofstream(Src) << C.source;
    ASSERT_TRUE(runTool(std::string("glslangValidator ") + C.flags + " -o " +
                            Spv + " " + Src,
                        Out))
        << Out;
    // The stage numbers are those used by the parse calls above: 5 for compute, 4 for fragment.
    unsigned Stage = std::strstr(C.name, ".comp") != nullptr ? 5 : 4;
    std::set<unsigned> Spaces;
    bool Forwarded = false;
    InterfaceOutcome O = compileModule(Client, Ctx, readWords(Spv), Stage,
                                       [&](const Module &M) {
      // When main is missing the hook returns early and Spaces stays empty, so the count check
      // below reports it.
      const Function *F = M.getFunction("main");
      if (!F)
        return;
      // Alongside the count, the loop below looks for a store whose value is directly the result
      // of a load from a different named space. In ubo_ssbo.frag that is bb.o = u.c. A value that
      // passes through arithmetic first does not count.
      Spaces = accessedNamedSpaces(*F);
      // A block's value stored into another block's space as it was read.
      for (const BasicBlock &B : *F)
        for (const Instruction &I : B)
          if (auto *S = dyn_cast<StoreInst>(&I))
            if (auto *L = dyn_cast<LoadInst>(S->getValueOperand()))
              Forwarded |= vgpu::contract::isNamedAddrSpace(
                               S->getPointerAddressSpace()) &&
                           vgpu::contract::isNamedAddrSpace(
                               L->getPointerAddressSpace()) &&
                           S->getPointerAddressSpace() !=
                               L->getPointerAddressSpace();
    });
    ASSERT_EQ(O.code, 0u) << O.log;
    EXPECT_TRUE(O.verified);
    EXPECT_EQ(O.undefinedMemory, "");
    // An exact count works in both directions: a space whose accesses were all optimised away
    // lowers it, and an unexpected extra one raises it.
    EXPECT_EQ(Spaces.size(), C.spaces);
    // The GLSL road of the same source, where it takes it, addresses its
    // blocks the same way.
    if (C.flags[1] == 'G') {
      // Only rows with the G target come here, so Forwarded is required just for them; the compute
      // rows have no plain copy from one block to another that the test relies on.
      InterfaceOutcome G = compileGlsl(Client, Ctx, C.source, Stage);
      ASSERT_EQ(G.code, 0u) << G.log;
      EXPECT_EQ(G.undefinedMemory, "");
      EXPECT_GE(G.namedSpaceAccesses, 2u);
      EXPECT_TRUE(Forwarded) << "no block store of a block load";
    }
  }
  VGLCDestroyContext(Ctx);
}
