// The backend step of a compiler object and the binning variant of a vertex
// shader, on modules built here: the driver's options per stage, the
// refusal of a run without backend passes (messages in the info log,
// statistics kept, slot 2 restored), the object dump names, the binning copy
// of the object, and the binning simplification in both modes.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Compiler.h"
#include "gl_core/Context.h"
#include "gl_core/ProgramObject.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "gl_core/link/LinkUtils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "BareCompiler.h"
#include "ShaderObjectBuilder.h"
#include "TestClient.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/llclib/LLCLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using vglc::Compiler;
using vglc::Context;
using vglc_test::TestClient;

namespace {

using vglc_test::BareCompiler;

// Fixture for one client, one context and one message sink. Client is declared before Ctx because
// the context is created from its interface. The destructor body destroys the context while Client
// is still alive, and compilers made by a test are gone before that: locals end with the test
// body, and the Comp member of VertexBinning goes with the derived part.
class BackendCompileStep : public ::testing::Test {
protected:
  BackendCompileStep()
      : Ctx(static_cast<Context *>(VGLCCreateContext(&Client.interface()))) {
    // The triple is set on the LLVMContext, not on a module, so a test that creates a second
    // context has to repeat this call, as BuiltInOutputsFollowTheUserOutputs does.
    vgpu::setTargetTriple(*Ctx->getLLVMContext(), Ctx->getTargetTriple(false));
  }
  ~BackendCompileStep() override { VGLCDestroyContext(Ctx); }

  // Compilers made here share Sink, so messages add up over a test and one look at the end covers
  // each run.
  std::unique_ptr<BareCompiler> make(unsigned Stage,
                                     const VGLC_SHADER_OPTIONS *O) {
    return std::make_unique<BareCompiler>(Stage, O, Ctx, Ctx->getLLVMContext(),
                                          &Sink);
  }
  // Returns an owning raw pointer, which a test passes on to setModule or wraps in a unique_ptr. A
  // syntax error is recorded as a test failure and gives null; it does not stop the test. The
  // module belongs to Ctx's LLVMContext and so cannot be used with a compiler of another context.
  llvm::Module *parse(const std::string &Text) {
    llvm::SMDiagnostic Err;
    std::unique_ptr<llvm::Module> M =
        llvm::parseAssemblyString(Text, Err, *Ctx->getLLVMContext());
    EXPECT_TRUE(M) << Err.getMessage().str();
    return M.release();
  }

  TestClient Client;
  Context *Ctx;
  TInfoSink Sink;
};

// A bare entry point without metadata. Tests that need named metadata append it as text.
const char *const SmallMain = R"(
define void @main() {
  ret void
}
)";

TEST_F(BackendCompileStep, DriverOptionsPerStage) {
  // Each row changes one thing from zeroed options and checks one field of the result. Values are
  // not always passed through: llvmOptLevel 0 gives optLevel 2, while llvmOptLevel 1 gives
  // optLevel 0. The last two rows differ only in the stage, which shows that fragmentOnlyFlag
  // needs both the separable flag and stage 4.
  struct Case {
    const char *Name;
    unsigned Stage;
    // Plain function pointers, so the lambdas in the rows cannot capture anything; a row has to
    // work on its argument alone.
    void (*Set)(VGLC_SHADER_OPTIONS &);
    bool SeparateOrTess;
    bool (*Check)(const LLCLibOptions &);
  } Cases[] = {
      {"optimised by default", 0, [](VGLC_SHADER_OPTIONS &) {}, false,
       [](const LLCLibOptions &O) { return O.optLevel == 2 && O.cbCaching == 1; }},
      {"llvmOptLevel set", 0, [](VGLC_SHADER_OPTIONS &S) { S.llvmOptLevel = 1; },
       false, [](const LLCLibOptions &O) { return O.optLevel == 0; }},
      {"CB caching off", 4,
       [](VGLC_SHADER_OPTIONS &S) { S.allVGLCOptions[0] |= 1u << 3; }, false,
       [](const LLCLibOptions &O) { return O.cbCaching == 0; }},
      {"safe-mode nops", 4,
       [](VGLC_SHADER_OPTIONS &S) { S.allVGLCOptions[0] |= 1u << 15; }, false,
       [](const LLCLibOptions &O) { return O.safeModeNop == 1; }},
      {"SPIR-V", 5, [](VGLC_SHADER_OPTIONS &S) { S.apiType = 1; }, false,
       [](const LLCLibOptions &O) { return O.vulkanApi == 1; }},
      {"register limit", 4,
       [](VGLC_SHADER_OPTIONS &S) { S.availableGprLimits = 16; }, false,
       [](const LLCLibOptions &O) { return O.registerFootprint == 16; }},
      {"fragment of a separable program", 4, [](VGLC_SHADER_OPTIONS &) {}, true,
       [](const LLCLibOptions &O) { return O.fragmentOnlyFlag == 1; }},
      {"vertex of a separable program", 0, [](VGLC_SHADER_OPTIONS &) {}, true,
       [](const LLCLibOptions &O) { return O.fragmentOnlyFlag == 0; }},
  };
  for (const Case &C : Cases) {
    // Zeroed again for each row, so that no option carries over from the row before.
    VGLC_SHADER_OPTIONS Opts{};
    C.Set(Opts);
    auto Comp = make(C.Stage, &Opts);
    Comp->setSeparateOrTessellation(C.SeparateOrTess);
    LLCLibOptions O("", 0, nullptr, 0);
    Comp->setBackendOptions(O);
    EXPECT_TRUE(C.Check(O)) << C.Name;
    // The chip id comes from the context and has to be filled in whatever the row sets.
    EXPECT_EQ(O.chipId, Ctx->getChipId()) << C.Name;
  }
}

TEST_F(BackendCompileStep, RunKeepsStatisticsAndSlot) {
  // Both runs of the loop write to this one record, so its counts add up. Only the binning run
  // raises the word at byte 32, which is why 1 is expected at the end and not 0 or 2.
  alignas(8) uint8_t Stats[48] = {};
  VGLC_COMPILE_CONTROL Control{};
  Control.compileStats = Stats;
  VGLC_SHADER_OPTIONS Opts{};
  Opts.control = &Control;
  for (bool Binning : {false, true}) {
    auto Comp = make(VGLC_STAGE_VERTEX, &Opts);
    Comp->setModule(parse(SmallMain));
    Comp->setBinningVariant(Binning);
    llvm::LLVMContext &LC = *Ctx->getLLVMContext();
    // 0x5150 is a marker, not a real record. The run may put its own statistics record in the slot
    // but has to bring this value back, also when it is left by an exception. A restore placed
    // only on the normal return path would fail the check below.
    vgpu::setSlot(LC, vgpu::SlotCompileStats, 0x5150);
    // A module without a constant-store limit ends in an internal error;
    // the interface's recovery point is not here.
    try {
      Comp->runCodeGen();
    } catch (const vgpu::FatalError &) {
    }
    EXPECT_EQ(vgpu::getSlot(LC, vgpu::SlotCompileStats), 0x5150u);
    // This slot is not seeded, so the run has to leave it at zero.
    EXPECT_EQ(vgpu::getSlot(LC, vgpu::SlotCompileFlags), 0u);
  }
  uint32_t BinningCount;
  std::memcpy(&BinningCount, Stats + 32, 4);
  EXPECT_EQ(BinningCount, 1u);
  // Read after the loop, so the message must be absent from both the normal and the binning run.
  EXPECT_EQ(Sink.getText().find("backend passes not available"),
            std::string::npos);
}

// A name loses its directory part and its ".spv" ending, and characters unfit for a file name
// become '_': "../up/x y" is cut to "x y" and written as "x_y". The binning object gets "-bin"
// behind the name.
TEST_F(BackendCompileStep, ObjectFileNames) {
  struct Case {
    const char *Name; // of the control record, or null for none
    bool Variant, InPlace;
    // Compared as a whole, so the order counts: with in-place binning the plain name comes first
    // and the "-bin" name second. A separate binning variant has only the "-bin" name.
    std::vector<std::string> Files;
  } Cases[] = {
      {"shader.spv", true, false, {"shader-bin"}},
      {"shader.spv", false, true, {"shader", "shader-bin"}},
      {"shader.spv", false, false, {"shader"}},
      {nullptr, false, false, {"temp"}},
      {"../up/x y", false, false, {"x_y"}},
  };
  for (const Case &C : Cases) {
    VGLC_COMPILE_CONTROL Control{};
    Control.name = C.Name;
    VGLC_SHADER_OPTIONS Opts{};
    // The null row leaves out the whole control record, which is a different case from a record
    // with a null name.
    Opts.control = C.Name ? &Control : nullptr;
    auto Comp = make(VGLC_STAGE_VERTEX, &Opts);
    Comp->setBinningVariant(C.Variant);
    Comp->setInPlaceBinning(C.InPlace);
    EXPECT_EQ(Comp->getObjectFileNames(), C.Files) << (C.Name ? C.Name : "-");
  }
}

TEST_F(BackendCompileStep, CopyObjectCodeMarksTheBinningVariant) {
  // An object whose section 1 holds three 16-byte elements; word 8 of its
  // data is byte 32.
  uint8_t Data[48] = {};
  // Nonzero on purpose: the mark has to be added to the bits already there, 0x01 | 0x40 = 0x41.
  // With a zero byte an overwrite would pass as well.
  Data[32] = 0x01;
  vglc::ProgramObjectBuilder B(0, 0);
  // Three elements of 16 bytes are the 48 bytes of Data, so word 8 (bytes 32 to 35) lies in the
  // last element.
  B.addSection(1, Data, 3);
  vglc::ProgramObjectOut Obj;
  B.finish(Obj);
  VGLC_SHADER_OPTIONS Opts{};
  auto Comp = make(VGLC_STAGE_VERTEX, &Opts);
  Comp->setObject(Obj.data, Obj.size);
  for (uint32_t Mark : {0u, 1u}) {
    vglc::VGLC_OBJECT_CODE Out{};
    Comp->copyObjectCode(&Out, Mark);
    // An assertion that ends the test, because the reads below rely on the copy being as long as
    // the object.
    ASSERT_EQ(Out.size, Obj.size);
    uint32_t At = 72 + 32; // data of the only section, then word 8
    EXPECT_EQ(Out.code[At], Mark ? 0x41 : 0x01) << Mark;
    // Compares the 104 bytes in front of the marked one, header included, so the mark may not
    // spill into them.
    EXPECT_EQ(std::memcmp(Out.code, Obj.data, At), 0);
    // The compiler's own object stays unmarked.
    EXPECT_EQ(Comp->getObjectCode()[At], 0x01);
    // Each copy is a new array that belongs to the caller and has to be freed with delete[].
    delete[] Out.code;
  }
  // A section too short for word 8 is left as it is.
  vglc::ProgramObjectBuilder Short(0, 0);
  // Two elements make 32 bytes, so byte 32 would be the first one behind the section's data. The
  // copy made with mark 1 must therefore equal the source.
  Short.addSection(1, Data, 2);
  Short.finish(Obj);
  Comp->setObject(Obj.data, Obj.size);
  vglc::VGLC_OBJECT_CODE Out{};
  Comp->copyObjectCode(&Out, 1);
  EXPECT_EQ(std::memcmp(Out.code, Obj.data, Obj.size), 0);
  delete[] Out.code;
}

// The dump of a hardware shader through the client's print callback: the
// metadata, the constant table, the banner, one call per listing line, the
// statistics, then the record's GLSL data.
TEST_F(BackendCompileStep, HardwareShaderDumpThroughTheClient) {
  // Two instructions of two words each. The listing prints the high word first, so words 0 and 1
  // appear as 40100002_00000001.
  const uint32_t Words[4] = {0x00000001, 0x40100002, 0x00000004, 0x00000000};
  const uint32_t DCB[4] = {16, 0, 2748, 1};
  vglc_test::ShaderObjectBuilder B;
  B.Header.shaderType = 1;
  B.Header.generationCode = 2;
  // N counts words, not bytes. The bytes are taken in the order the host stores them.
  auto Bytes = [](const uint32_t *W, size_t N) {
    const auto *P = reinterpret_cast<const uint8_t *>(W);
    return std::vector<uint8_t>(P, P + 4 * N);
  };
  // The last two arguments are the entry count and the entry size in bytes: one entry of 16 here,
  // two of 8 for the code. Their product has to match the bytes passed.
  B.section(vcc::SECT_DEF_CONST_BUF_TAB, Bytes(DCB, 4), 1, 16);
  B.section(vcc::SECT_SHADER_CODE, Bytes(Words, 4), 2, 8);
  std::vector<uint8_t> Obj = B.build();
  VGLC_SHADER_OPTIONS Opts{};
  auto Comp = make(VGLC_STAGE_FRAGMENT, &Opts);
  Comp->setObject(Obj.data(), uint32_t(Obj.size()));

  // Sized in 32-bit words from the static size for stage 4 and zero-filled. Word 1 then receives
  // the size of the whole block in bytes, hence the factor of 4.
  std::vector<uint32_t> Meta(
      vcc::metadataStaticSize(vcc::hwShaderStageLayout(4)) / 4);
  Meta[1] = uint32_t(4 * Meta.size());
  Meta[7] = 4;
  VGLC_METADATA_HWSHADER Record{};
  Record.metadata = Meta.data();
  Record.shaderVersion = 1;
  // Drops what was recorded so far, so that the fixed indexes below count from the first call of
  // the dump.
  Client.clearRecords();
  Comp->dumpHWShader(&Record);
  std::vector<std::string> Calls = Client.printCalls();
  // Index 8 is the highest one read directly below, so fewer than nine calls must end the test
  // here.
  ASSERT_GE(Calls.size(), 9u);
  // Call 0 is the metadata text and is not compared. The table comes as a single call with its
  // line break inside, the values in hex: 16 is 0x10 and 2748 is 0xabc.
  EXPECT_EQ(Calls[1], "============ DCB ============\n0x10 0x0 0xabc 0x1\n");
  EXPECT_EQ(Calls[2], "============ HW FS ============\n");
  // rfind with position 0 is a prefix test. Index and encoding are pinned, the disassembly behind
  // them is not.
  EXPECT_EQ(Calls[3].rfind("  0[40100002_00000001] ", 0), 0u) << Calls[3];
  EXPECT_EQ(Calls[4].rfind("  1[00000000_00000004] ", 0), 0u) << Calls[4];
  EXPECT_EQ(Calls[5], "============ ShaderStats ============\n");
  // Call 6, the statistics text, is skipped, so its wording can change without breaking this test.
  EXPECT_EQ(Calls[7], "glslShaderData:");
  EXPECT_EQ(Calls[8], "  shaderVersion       = GLES3.0");
  EXPECT_NE(std::find(Calls.begin(), Calls.end(), "glslSymbols:"), Calls.end());
  // A null record must be accepted; the check is that the call returns.
  Comp->dumpHWShader(nullptr);
}

} // namespace

namespace {

// A vertex shader writing gl_Position and the given user outputs, each
// through its own computed value and listed as an output; names starting
// with "pack" are written but left to the packed list in Extra.
std::string vertexModule(const std::vector<std::string> &Outputs,
                         bool Position = true, const std::string &Extra = "") {
  std::string Globals, Body, Nodes, List;
  // Numbers both the value %vN and the metadata node !N of an output. It also advances for "pack"
  // names, which get no node, so node numbers can have gaps. Extra text has to use numbers beyond
  // those in use; the callers take !8 and !9.
  unsigned N = 0;
  auto Out = [&](const std::string &Name) {
    Globals += "@\"" + Name + "\" = global <4 x float> zeroinitializer\n";
    // A separate multiplication per output, so that dropping an output leaves its value without a
    // user and two instructions can go.
    Body += "  %v" + std::to_string(N) + " = fmul <4 x float> %in, %in\n";
    Body += "  call void @llvm.vgpu.global.fset.reg(ptr @\"" + Name +
            "\", <4 x float> %v" + std::to_string(N) + ")\n";
    if (Name.rfind("pack", 0) != 0) {
      List += (List.empty() ? "!" : ", !") + std::to_string(N);
      Nodes += "!" + std::to_string(N) + " = !{ptr @\"" + Name + "\"}\n";
    }
    ++N;
  };
  // Written first, so when the position is asked for it is always %v0 and !0.
  if (Position)
    Out("gl_Position");
  for (const std::string &O : Outputs)
    Out(O);
  return Globals +
         "declare void @llvm.vgpu.global.fset.reg(ptr, <4 x float>)\n"
         "define void @main(<4 x float> %in) {\n" +
         Body + "  ret void\n}\n" + "!vgpu.symbols.output = !{" + List +
         "}\n" + Nodes + Extra;
}

// Keeps the compiler after a run so that a test can look at the module it left. Opts is a member
// for the same reason, and is declared before Comp so that it outlives it.
struct VertexBinning : BackendCompileStep {
  // Runs the simplification on Text: the changed byte, and the module.
  uint8_t run(const std::string &Text, uint32_t Apply,
              const vglc::CaptureMap *Map = nullptr) {
    // Options, compiler and module are all new on each run, so an analysing run (Apply 0) cannot
    // influence the applying one that follows.
    Opts = VGLC_SHADER_OPTIONS{};
    Comp = make(VGLC_STAGE_VERTEX, &Opts);
    Comp->setModule(parse(Text));
    uint8_t Changed = 0;
    // The cast is there because the parameter is not const, while the test tables hold const maps.
    Comp->simplifyForBinning(const_cast<vglc::CaptureMap *>(Map), &Changed,
                             Apply);
    return Changed;
  }
  // Looks for a call that uses the global directly. Metadata references do not count as users, so
  // a global that is merely listed as an output gives false. A missing global gives false too;
  // getNamedGlobal tells the two apart.
  bool writes(const char *Name) {
    llvm::GlobalVariable *G = Comp->getModule()->getNamedGlobal(Name);
    if (!G)
      return false;
    for (const llvm::User *U : G->users())
      if (llvm::isa<llvm::CallInst>(U))
        return true;
    return false;
  }
  unsigned instructions() { return Comp->getModule()->getInstructionCount(); }
  VGLC_SHADER_OPTIONS Opts{};
  std::unique_ptr<BareCompiler> Comp;
};

TEST_F(VertexBinning, DropsUserOutputs) {
  std::string Text = vertexModule({"vColor"});
  // Analysing reports 1, meaning something could be dropped, but leaves the write in place.
  EXPECT_EQ(run(Text, 0), 1);
  EXPECT_TRUE(writes("vColor"));
  // The text has five instructions: two multiplications, two writes and the return. Applying must
  // leave three.
  unsigned Before = instructions();
  EXPECT_EQ(run(Text, 1), 1);
  EXPECT_FALSE(writes("vColor"));
  EXPECT_EQ(Comp->getModule()->getNamedGlobal("vColor"), nullptr);
  EXPECT_TRUE(writes("gl_Position"));
  // The write and the value that fed it are gone.
  EXPECT_EQ(instructions(), Before - 2);
}

TEST_F(VertexBinning, KeepsWhatItMust) {
  vglc::TransformFeedbackEntry Entry;
  vglc::CaptureMap Map;
  // The key is what ties the capture to the output; the entry itself stays as constructed.
  Map["vColor"] = &Entry;
  struct Case {
    const char *Name;
    std::string Text;
    const vglc::CaptureMap *Map;
    uint8_t Changed;
  } Cases[] = {
      {"captured varying", vertexModule({"vColor"}), &Map, 0},
      {"built-ins only", vertexModule({"gl_PointSize"}), nullptr, 0},
      {"$gv global", vertexModule({"$gv0"}), nullptr, 0},
      {"packed with a captured member",
       vertexModule({"pack0"}, true,
                    "!vgpu.symbols.packed = !{!9}\n"
                    "!9 = !{ptr @pack0, !\"vColor\", !\"vOther\"}\n"),
       &Map, 0},
      {"packed and an input",
       vertexModule({"pack0"}, true,
                    "!vgpu.symbols.packed = !{!9}\n"
                    "!9 = !{ptr @pack0, !\"vOther\"}\n"
                    "!vgpu.symbols.input = !{!8}\n!8 = !{ptr @pack0}\n"),
       nullptr, 0},
  };
  for (const Case &C : Cases)
    for (uint32_t Apply : {0u, 1u}) {
      EXPECT_EQ(run(C.Text, Apply, C.Map), C.Changed) << C.Name << Apply;
      if (!C.Changed) {
        // Compared with a fresh parse of the same text, so neither a dropped nor an added global
        // goes unnoticed. One captured member is enough to keep a whole packed global, and so is
        // being listed as an input.
        EXPECT_EQ(Comp->getModule()->global_size(),
                  std::unique_ptr<llvm::Module>(parse(C.Text))->global_size())
            << C.Name;
      }
    }
  // A packed global without a captured member goes with its write.
  std::string Packed = vertexModule({"pack0"}, true,
                                    "!vgpu.symbols.packed = !{!9}\n"
                                    "!9 = !{ptr @pack0, !\"vOther\"}\n");
  // The map is passed again, but it names vColor while pack0 holds only vOther, so nothing keeps
  // the global.
  EXPECT_EQ(run(Packed, 1, &Map), 1);
  EXPECT_EQ(Comp->getModule()->getNamedGlobal("pack0"), nullptr);
}

// The binning compile places the built-in position (id 9) and point size
// (id 10) behind the highest user output left, on family 2 and up, unless a
// captured output keeps its place (link-word bit 13). The compile then ends
// at the driver's refusal; the records are what is checked.
TEST_F(VertexBinning, BuiltInOutputsFollowTheUserOutputs) {
  // vKept has 8 in its i64 field and location 2, vColor has 4 there and so location 1. Once vColor
  // is dropped, location 2 is the highest left: position goes to 3 and point size to 4.
  const std::string Text =
      "@vKept = global <4 x float> zeroinitializer\n"
      "@vColor = global <4 x float> zeroinitializer\n"
      "@gl_Position = global <4 x float> zeroinitializer\n"
      "@gl_PointSize = global float 0.0\n"
      "declare void @llvm.vgpu.global.fset.reg(ptr, <4 x float>)\n"
      "define void @main(<4 x float> %in) {\n"
      "  call void @llvm.vgpu.global.fset.reg(ptr @vKept, <4 x float> %in)\n"
      "  %c = fmul <4 x float> %in, %in\n"
      "  call void @llvm.vgpu.global.fset.reg(ptr @vColor, <4 x float> %c)\n"
      "  call void @llvm.vgpu.global.fset.reg(ptr @gl_Position, <4 x float> "
      "%in)\n"
      "  ret void\n}\n"
      "!vgpu.symbols.output = !{!0, !1, !2, !3}\n"
      "!0 = !{ptr @vKept, i32 3, i32 4, i64 8, i32 0, i32 0, i32 undef, i32 0}\n"
      "!1 = !{ptr @vColor, i32 3, i32 4, i64 4, i32 0, i32 0, i32 undef, "
      "i32 0}\n"
      "!2 = !{ptr @gl_Position, i32 4, i32 4, i64 0, i32 0, i32 0, i32 undef, "
      "i32 0}\n"
      "!3 = !{ptr @gl_PointSize, i32 4, i32 1, i64 0, i32 0, i32 0, i32 undef, "
      "i32 0}\n";
  struct Case {
    const char *Name;
    int32_t Family;
    uint32_t KeptLinkWord;
    // Expected upper halves of the location words; 0xFFFF means that the built-in was given no
    // place.
    uint32_t Position, PointSize;
  } Cases[] = {
      // vKept (location 2) is the highest output.
      {"family 3", 3, 0, 3, 4},
      {"captured output keeps its place", 3, 1u << 13, 0xFFFF, 0xFFFF},
      {"family 1", 1, 0, 0xFFFF, 0xFFFF},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The family is a property of the client, so each row needs a client and a context of its own.
    TestClient FamilyClient(0x05050100, C.Family);
    auto *FamilyCtx =
        static_cast<Context *>(VGLCCreateContext(&FamilyClient.interface()));
    ASSERT_NE(FamilyCtx, nullptr);
    vgpu::setTargetTriple(*FamilyCtx->getLLVMContext(),
                          FamilyCtx->getTargetTriple(false));
    VGLC_SHADER_OPTIONS O{};
    O.allVGLCOptions[0] = 1u << 6;
    {
      // Lives in an inner block so that the compiler, and the module it owns, are gone before the
      // LLVMContext they use is destroyed with FamilyCtx.
      BareCompiler Comp(VGLC_STAGE_VERTEX, &O, FamilyCtx,
                        FamilyCtx->getLLVMContext(), &Sink);
      // The fixture's parse() would put the module into the wrong LLVMContext, that of Ctx.
      llvm::SMDiagnostic Err;
      std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(
          Text, Err, *FamilyCtx->getLLVMContext());
      ASSERT_TRUE(M) << Err.getMessage().str();
      Comp.setModule(M.release());
      VGLC_GLSL_SYMBOL Kept{}, Position{}, PointSize{};
      Kept.name = const_cast<char *>("vKept");
      Kept.linkWord = C.KeptLinkWord;
      Position.name = const_cast<char *>("gl_Position");
      // The upper half is the place, still unassigned, and the lower half the built-in id. For
      // family 3 the word should go from 0xFFFF0009 to 0x00030009.
      Position.location = 0xFFFF0000u | 9;
      Position.layoutWord = 2;
      PointSize.name = const_cast<char *>("gl_PointSize");
      PointSize.location = 0xFFFF0000u | 10;
      // The array holds copies. Results have to be read from BuiltIns; Position and PointSize keep
      // their starting values.
      VGLC_GLSL_SYMBOL BuiltIns[] = {Position, PointSize};
      VGLC_GLSL_SYMBOLDATA &D = Comp.getSymbolData();
      D.symbols[vglc::KindBuiltInOutput] = BuiltIns;
      D.active[vglc::KindBuiltInOutput] = 2;
      vglc::TransformFeedbackEntry Entry;
      // Connects the captured name with its symbol, whose link word decides whether the built-ins
      // may move.
      Entry.Record = &Kept;
      vglc::CaptureMap Map;
      Map["vKept"] = &Entry;
      Comp.setTransformFeedbackMap(&Map);
      Comp.setBinningVariant(true);
      // The bare module cannot be selected: the backend stops after the
      // binning variant is built; its trap leaves no block behind.
      try {
        EXPECT_NE(Comp.compileBackend(), 0u);
      } catch (const vgpu::FatalError &) {
      }
      // Holds for all rows: the uncaptured output is dropped even where the built-ins are not
      // moved.
      EXPECT_EQ(Comp.getModule()->getNamedGlobal("vColor"), nullptr);
      EXPECT_EQ(BuiltIns[0].location >> 16, C.Position);
      EXPECT_EQ(BuiltIns[1].location >> 16, C.PointSize);
      // The low four bits start as 2 and become 0 together with the new place; without a place
      // they stay 2.
      EXPECT_EQ(BuiltIns[0].layoutWord & 0xF, C.Position == 0xFFFF ? 2u : 0u);
      // The symbol array, and the map reset below, are locals of this block. They are taken out of
      // the compiler before its destructor runs, so that it finds no pointer to them.
      D.symbols[vglc::KindBuiltInOutput] = nullptr;
      D.active[vglc::KindBuiltInOutput] = 0;
      Comp.setTransformFeedbackMap(nullptr);
    }
    VGLCDestroyContext(FamilyCtx);
  }
}

TEST_F(VertexBinning, AddsThePositionWhenNoOutputIsLeft) {
  // Applying drops the only output, then the position is written.
  EXPECT_EQ(run(vertexModule({"vColor"}, false), 1), 1);
  EXPECT_FALSE(writes("vColor"));
  // The text had no gl_Position at all, so both the global and its write must have been created.
  EXPECT_TRUE(writes("gl_Position"));
  // A list without a global adds it even when only analysing.
  std::string NoGlobal = std::string(SmallMain) +
                         "!vgpu.symbols.output = !{!0}\n!0 = !{i32 0}\n";
  // The position is added although Changed stays 0, so a caller cannot take 0 to mean that the
  // module was left untouched.
  EXPECT_EQ(run(NoGlobal, 0), 0);
  EXPECT_TRUE(writes("gl_Position"));
}

} // namespace
