// The fragment-input packing pass on small fragment modules: dense layouts
// left as they are, a gap closed with the reads moved, inputs shrunk to
// what is read, shared registers, and the reads that abandon the run.
#include "llvm/VGPU/PackPSInputs.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// A fragment module (shader language Lang) with the given globals, body and
// input nodes.
std::unique_ptr<Module> parse(LLVMContext &C, const std::string &Globals,
                              const std::string &Body, const std::string &Nodes,
                              int Lang = 1) {
  // Body is placed between the opening brace of main and its closing ret void, so it must be
  // straight-line code without a terminator. Lang becomes the first element of the language
  // constant: 1 for the fragment modules here, 0 for the vertex case.
  std::string Text =
      "@__vorx_gShaderLang = constant <2 x i32> <i32 " + std::to_string(Lang) +
      ", i32 15>\n" + Globals +
      "declare <4 x float> @llvm.vgpu.global.fget.reg.v4f32.p0(ptr, i32, i32)\n"
      "declare float @llvm.vgpu.interpolate.f32(i32, <4 x float>, i32, i32, <2 x "
      "float>)\n"
      "declare i32 @llvm.vgpu.ldlv.i32(<4 x float>, i32)\n"
      "define void @main() {\n" +
      Body + "  ret void\n}\n" + Nodes;
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseAssemblyString(Text, Error, C);
  EXPECT_TRUE(M) << Error.getMessage().str() << "\n" << Text;
  return M;
}

// Text of a register read of Count components of @G from component First, with the result named
// %Name. read("rb", "b", 0, 4) yields %rb read from @b with operands 0 and 4. A name may be used
// once per body, since an IR value has a single definition.
std::string read(const char *Name, const char *G, int First, int Count) {
  return std::string("  %") + Name + " = call <4 x float> "
         "@llvm.vgpu.global.fget.reg.v4f32.p0(ptr @" + G + ", i32 " +
         std::to_string(First) + ", i32 " + std::to_string(Count) + ")\n";
}
// Location counts components over the whole input space, four to a register, so 8 is component 0
// of register 2. It is operand 2 of this call, which is where locations looks for it.
std::string interpolate(const char *Read, int Location) {
  return std::string("  call float @llvm.vgpu.interpolate.f32(i32 0, <4 x float> %") +
         Read + ", i32 " + std::to_string(Location) +
         ", i32 0, <2 x float> zeroinitializer)\n";
}
// Here the location is operand 1, unlike in the interpolation. The result is unnamed, so the same
// read can be loaded more than once without a name clash.
std::string load(const char *Read, int Location) {
  return std::string("  call i32 @llvm.vgpu.ldlv.i32(<4 x float> %") + Read +
         ", i32 " + std::to_string(Location) + ")\n";
}

std::vector<vgpu::VGPUSymbolInfo> inputs(const Module &M) {
  std::vector<vgpu::VGPUSymbolInfo> Out;
  if (NamedMDNode *N = M.getNamedMetadata(vgpu::contract::SymbolsInput))
    for (MDNode *Node : N->operands()) {
      vgpu::VGPUSymbolInfo Info;
      vgpu::decodeSymbolInfo(Node, Info);
      Out.push_back(Info);
    }
  return Out;
}

// The packed position is the eight-bit field at bits 44 to 51 of layout, so it ranges from 0 to
// 255. The original location is in the low bits of the same word.
uint32_t packedPosition(const vgpu::VGPUSymbolInfo &I) {
  return uint32_t(I.layout >> 44 & 0xFF);
}
// Bit 60 of layout marks an input that has been given a packed position.
bool packed(const vgpu::VGPUSymbolInfo &I) { return I.layout >> 60 & 1; }

// The location operands of the interpolations and varying loads in order.
std::vector<uint64_t> locations(Module &M) {
  std::vector<uint64_t> Out;
  for (Instruction &I : instructions(*M.getFunction("main")))
    if (auto *C = dyn_cast<CallInst>(&I)) {
      // The fixtures make direct calls, so a called function is there to name. Register reads
      // match neither prefix and are passed over, as they carry a component offset and not a
      // location.
      StringRef N = C->getCalledFunction()->getName();
      if (N.starts_with("llvm.vgpu.interpolate"))
        Out.push_back(cast<ConstantInt>(C->getArgOperand(2))->getZExtValue());
      else if (N.starts_with("llvm.vgpu.ldlv"))
        Out.push_back(cast<ConstantInt>(C->getArgOperand(1))->getZExtValue());
    }
  return Out;
}

std::string text(const Module &M) {
  std::string S;
  raw_string_ostream OS(S);
  M.print(OS, nullptr);
  return OS.str();
}

const char *const ThreeVec4 = "@a = global <4 x float> zeroinitializer\n"
                              "@b = global <4 x float> zeroinitializer\n"
                              "@c = global <4 x float> zeroinitializer\n";
// The operands of a node are the global, the kind, the component count and the layout word. The
// layouts 0, 4 and 8 put the three inputs at the start of registers 0, 1 and 2.
const char *const ThreeNodes =
    "!vgpu.symbols.input = !{!0, !1, !2}\n"
    "!0 = !{ptr @a, i32 9, i32 4, i64 0}\n"
    "!1 = !{ptr @b, i32 9, i32 4, i64 4}\n"
    "!2 = !{ptr @c, i32 9, i32 4, i64 8}\n";

// All three registers are read in full with no gap between them, so the packed positions 0, 4 and
// 8 equal the original locations and no location operand may change.
TEST(PackPSInputs, DenseRegistersOnlyGainThePackedFlag) {
  LLVMContext C;
  std::string Body = read("ra", "a", 0, 4) + read("rb", "b", 0, 4) +
                     read("rc", "c", 0, 4) + interpolate("ra", 0) +
                     interpolate("rb", 4) + load("rc", 8);
  auto M = parse(C, ThreeVec4, Body, ThreeNodes);
  std::string Before = text(*M);
  vgpu::PackPSInputs P;
  P.runOnModule(*M);
  EXPECT_EQ(locations(*M), (std::vector<uint64_t>{0, 4, 8}));
  std::vector<vgpu::VGPUSymbolInfo> In = inputs(*M);
  ASSERT_EQ(In.size(), 3u);
  for (unsigned I = 0; I < 3; ++I) {
    EXPECT_TRUE(packed(In[I]));
    EXPECT_EQ(packedPosition(In[I]), 4 * I);
    EXPECT_EQ(In[I].field2, 4u);
    EXPECT_TRUE(In[I].value);
  }
  // Only the symbol nodes changed.
  std::string After = text(*M);
  // Named metadata is printed after the globals and functions, so the text before the input list
  // covers all the code. Comparing just that part leaves the nodes free to gain their new layout
  // bits.
  EXPECT_EQ(Before.substr(0, Before.find("!vgpu.symbols.input")),
            After.substr(0, After.find("!vgpu.symbols.input")));
}

// Nothing reads @b, so register 1 takes no room and @c moves from location 8 to 4.
TEST(PackPSInputs, UnreadRegisterClosesUp) {
  LLVMContext C;
  std::string Body = read("ra", "a", 0, 4) + read("rc", "c", 0, 4) +
                     interpolate("ra", 0) + interpolate("rc", 8) + load("rc", 8);
  auto M = parse(C, ThreeVec4, Body, ThreeNodes);
  vgpu::PackPSInputs P;
  EXPECT_TRUE(P.runOnModule(*M));
  // The last two entries are the interpolation and the varying load of the same read of @c. Both
  // have to move together, or they would address different registers.
  EXPECT_EQ(locations(*M), (std::vector<uint64_t>{0, 4, 4}));
  std::vector<vgpu::VGPUSymbolInfo> In = inputs(*M);
  ASSERT_EQ(In.size(), 3u);
  EXPECT_EQ(packedPosition(In[2]), 4u);
  // Register 1's input is detached: its node holds no global any more.
  EXPECT_FALSE(In[1].value);
  EXPECT_TRUE(M->getGlobalVariable("b")->use_empty());
  EXPECT_FALSE(verifyModule(*M, &errs()));
}

// @v has two components at location 2, but only its first is interpolated, so its count drops from
// 2 to 1. Its position stays 2, as components in front of it within the register are not squeezed
// out.
TEST(PackPSInputs, InputShrinksToItsReads) {
  for (bool InterpolatedOnly : {false, true}) {
    SCOPED_TRACE(InterpolatedOnly ? "interpolated reads only" : "all reads");
    LLVMContext C;
    // The second round adds a read of component 1 whose result has no use. If it counted, the
    // input would keep both components and the register would be four wide.
    auto M = parse(C, "@v = global <2 x float> zeroinitializer\n",
                   read("rv", "v", 0, 1) + interpolate("rv", 2) +
                       (InterpolatedOnly ? read("dead", "v", 1, 1) : ""),
                   "!vgpu.symbols.input = !{!0}\n!0 = !{ptr @v, i32 9, i32 2, "
                   "i64 2}\n");
    vgpu::PackPSInputs P(InterpolatedOnly);
    P.runOnModule(*M);
    std::vector<vgpu::VGPUSymbolInfo> In = inputs(*M);
    ASSERT_EQ(In.size(), 1u) << text(*M);
    // Width 3: component 2 plus one read component.
    EXPECT_EQ(In[0].field2, 1u);
    EXPECT_EQ(packedPosition(In[0]), 2u);
    // With interpolated reads alone counting, an unused read goes instead
    // of widening the register.
    unsigned Reads = 0;
    // Counts the register reads still in main. The second round starts with two, so a count of one
    // shows that the unused read was removed.
    for (Instruction &I : instructions(*M->getFunction("main")))
      if (auto *Call = dyn_cast<CallInst>(&I))
        Reads += Call->getCalledFunction()->getName().starts_with("llvm.vgpu.global");
    EXPECT_EQ(Reads, 1u);
  }
}

// @f takes component 0 and @v components 1 and 2 of register 0, so the width is the larger of 0 +
// 1 and 1 + 2, which is 3. Both read orders are tried because the width must not depend on which
// read is met last. Register 1 holds no input and adds nothing.
TEST(PackPSInputs, SharedRegisterWidthWhateverTheReadOrder) {
  for (bool FloatFirst : {true, false}) {
    SCOPED_TRACE(FloatFirst ? "float read first" : "vec2 read first");
    LLVMContext C;
    std::string F = read("rf", "f", 0, 1) + interpolate("rf", 0);
    std::string V = read("rv", "v", 0, 2) + interpolate("rv", 1);
    auto M = parse(C,
                   "@f = global float 0.0\n@v = global <2 x float> "
                   "zeroinitializer\n@w = global <4 x float> zeroinitializer\n",
                   (FloatFirst ? F + V : V + F) + read("rw", "w", 0, 4) +
                       interpolate("rw", 8),
                   "!vgpu.symbols.input = !{!0, !1, !2}\n"
                   "!0 = !{ptr @f, i32 9, i32 1, i64 0}\n"
                   "!1 = !{ptr @v, i32 9, i32 2, i64 1}\n"
                   "!2 = !{ptr @w, i32 9, i32 4, i64 8}\n");
    vgpu::PackPSInputs P;
    P.runOnModule(*M);
    // Register 0 keeps three components, so register 2 starts at 3.
    std::vector<vgpu::VGPUSymbolInfo> In = inputs(*M);
    ASSERT_EQ(In.size(), 3u);
    EXPECT_EQ(packedPosition(In[0]), 0u);
    EXPECT_EQ(packedPosition(In[1]), 1u);
    EXPECT_EQ(packedPosition(In[2]), 3u);
    // The interpolation of @w is appended last in both orders, so the last location is its own: it
    // goes from 8 to 3.
    EXPECT_EQ(locations(*M).back(), 3u);
  }
}

// Each module here must come out with its printed text unchanged, including the symbol nodes.
// Several of them read @c at location 8 with registers 0 and 1 unread, the kind of gap that is
// closed in a module the pass accepts.
TEST(PackPSInputs, ModulesLeftAlone) {
  struct Case {
    const char *Name;
    int Lang;
    std::string Globals, Body, Nodes;
  };
  const Case Cases[] = {
      {"a vertex module", 0, ThreeVec4,
       read("rc", "c", 0, 4) + interpolate("rc", 8), ThreeNodes},
      {"no register reads", 1, ThreeVec4, "", ThreeNodes},
      {"a read through an instruction", 1, ThreeVec4,
       "  %p = select i1 true, ptr @a, ptr @c\n"
       "  %rc = call <4 x float> @llvm.vgpu.global.fget.reg.v4f32.p0(ptr %p, "
       "i32 0, i32 4)\n" +
           interpolate("rc", 8),
       ThreeNodes},
      {"a read of an unlisted input", 1,
       std::string(ThreeVec4) + "@x = global <4 x float> zeroinitializer\n",
       read("rc", "c", 0, 4) + interpolate("rc", 8) + read("rx", "x", 0, 4),
       ThreeNodes},
      {"an input of another kind", 1, ThreeVec4,
       read("rc", "c", 0, 4) + interpolate("rc", 8),
       "!vgpu.symbols.input = !{!0}\n!0 = !{ptr @c, i32 4, i32 4, i64 8}\n"},
  };
  // Positions past 255 do not fit their field: 65 registers with a gap
  // in front would need 256.
  std::string Globals, Body, Nodes = "!vgpu.symbols.input = !{";
  std::string List;
  // Register R starts at 4 * (R + 1), from 4 up to 260. Closing the gap in front would put R at 4
  // * R, so the first 64 registers would end at 252 and fit, but R = 64 would need 256. That one
  // overflow has to stop the change for all of them.
  for (int R = 0; R < 65; ++R) {
    std::string G = "g" + std::to_string(R), Rd = "r" + std::to_string(R);
    Globals += "@" + G + " = global <4 x float> zeroinitializer\n";
    Body += read(Rd.c_str(), G.c_str(), 0, 4) + interpolate(Rd.c_str(), 4 * (R + 1));
    // Builds the list of node references while List gathers the definitions, which are joined
    // after the closing brace.
    Nodes += std::string(R ? ", " : "") + "!" + std::to_string(R);
    List += "!" + std::to_string(R) + " = !{ptr @" + G + ", i32 9, i32 4, i64 " +
            std::to_string(4 * (R + 1)) + "}\n";
  }
  Nodes += "}\n" + List;
  // Copied into a vector because the last case is assembled at run time and cannot stand in the
  // constant table.
  std::vector<Case> All(std::begin(Cases), std::end(Cases));
  All.push_back({"a packed position of 256", 1, Globals, Body, Nodes});
  for (const Case &K : All) {
    SCOPED_TRACE(K.Name);
    LLVMContext C;
    auto M = parse(C, K.Globals, K.Body, K.Nodes, K.Lang);
    // Taken from the parsed module and not from the source strings, since printing normalizes the
    // text and would differ from them even without a change.
    std::string Before = text(*M);
    vgpu::PackPSInputs P;
    P.runOnModule(*M);
    EXPECT_EQ(text(*M), Before);
  }
}

} // namespace
