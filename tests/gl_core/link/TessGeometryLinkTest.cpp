// Tessellation, geometry and compute programs through the stage-module link
// in process: the patch join and the stage meta information, the glue code
// of the stages that feed local memory, and the lowered interfaces,
// tessellation-control epilogue and shared memory of the stage modules. The
// programs live in programs/<name>/<name>.<stage>.
#include "InProcessLink.h"

#include "gl_core/link/LinkUtils.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace vglc_test;
namespace contract = vgpu::contract;

namespace {

const std::map<std::string, uint32_t> &stageByExtension() {
  static const std::map<std::string, uint32_t> Stages = {
      {"vert", VGLC_STAGE_VERTEX},        {"tesc", VGLC_STAGE_TESS_CONTROL},
      {"tese", VGLC_STAGE_TESS_EVAL},     {"geom", VGLC_STAGE_GEOMETRY},
      {"frag", VGLC_STAGE_FRAGMENT},      {"comp", VGLC_STAGE_COMPUTE}};
  return Stages;
}

std::string readSource(const std::string &Program, const std::string &Ext) {
  std::ifstream In(std::string(VGLC_LINK_PROGRAMS_DIR) + "/" + Program + "/" +
                   Program + "." + Ext);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// Compiles the stages of a program of the folder that exist.
bool addProgram(InProcessLink &L, const std::string &Program,
                const std::map<std::string, std::string> &Replace = {}) {
  bool Any = false;
  for (const auto &[Ext, Stage] : stageByExtension()) {
    std::string Text = readSource(Program, Ext);
    if (Text.empty())
      continue;
    auto It = Replace.find(Ext);
    if (It != Replace.end())
      Text = It->second;
    if (!L.add(Stage, Text))
      return false;
    Any = true;
  }
  return Any;
}

std::vector<uint32_t> words(const llvm::Module &M, const char *Name,
                            unsigned Count) {
  std::vector<uint32_t> W(Count, 0);
  const llvm::GlobalVariable *G = M.getGlobalVariable(Name, true);
  if (G && G->hasInitializer())
    LLVMModuleUpdater::readConstantWords(G->getInitializer(), W, Count * 4);
  return W;
}

// Operand 0 of each node of a named list.
std::vector<uint32_t> listInts(const llvm::Module &M, const char *Name) {
  std::vector<uint32_t> Out;
  if (const llvm::NamedMDNode *N = M.getNamedMetadata(Name))
    for (const llvm::MDNode *Node : N->operands())
      if (Node->getNumOperands())
        if (auto *C = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(
                Node->getOperand(0)))
          Out.push_back(uint32_t(C->getZExtValue()));
  return Out;
}

std::string text(const llvm::Module &M) {
  std::string S;
  llvm::raw_string_ostream OS(S);
  M.print(OS, nullptr);
  return S;
}

uint32_t positionOf(InProcessLink &L, uint32_t Stage) {
  for (uint32_t I = 0; I < L.linker().getShaderCount(); ++I)
    if (L.linker().getStageCode(I) == Stage)
      return I;
  ADD_FAILURE() << "no stage " << Stage;
  return 0;
}

// Links the program through the lowering; every stage module verifies.
void linkThrough(InProcessLink &L, const VGLC_LINKPROGRAM_DATA &Data = {}) {
  ASSERT_EQ(L.run(Data), 0u) << L.log();
  EXPECT_TRUE(L.endsAtLowering()) << L.log();
  for (uint32_t I = 0; I < L.linker().getShaderCount(); ++I) {
    EXPECT_EQ(verifyModuleText(L.module(I)), "") << I;
    EXPECT_EQ(text(L.module(I)).find("addrspace(83886"), std::string::npos) << I;
  }
}

const char *const PatchVertex =
    "#version 320 es\nin vec4 p;\nvoid main(){gl_Position=p;}\n";

std::string patchControl(const char *Declaration, const char *Body) {
  return std::string("#version 320 es\nlayout(vertices = 3) out;\n") +
         Declaration +
         "\nvoid main(){\n"
         "  gl_out[gl_InvocationID].gl_Position = "
         "gl_in[gl_InvocationID].gl_Position;\n"
         "  gl_TessLevelOuter[0] = 1.0; gl_TessLevelOuter[1] = 1.0;\n"
         "  gl_TessLevelOuter[2] = 1.0; gl_TessLevelInner[0] = 1.0;\n" +
         Body + "\n}\n";
}

std::string patchEvaluation(const char *Declaration, const char *Use) {
  return std::string("#version 320 es\nlayout(triangles) in;\n") + Declaration +
         "\nvoid main(){ gl_Position = gl_in[0].gl_Position * " + Use +
         "; }\n";
}

} // namespace

// ---- TessellationLink --------------------------------------------------

// Domain, topology, spacing and vertex order of the evaluation stage (DS
// words 1-4) after the link, and the control stage's patch sizes (HS words
// 2-5) for each tessellation program.
TEST(TessellationLink, MetaInformationOfThePrograms) {
  struct Case {
    const char *Program;
    std::vector<uint32_t> DS;
    std::vector<uint32_t> HS;
  };
  const Case Cases[] = {
      {"tess_quads_odd_ccw", {3, 4, 3, 1}, {4, 128, 0, 0}},
      // No spacing on either side: spacing 1.
      {"tess_quads_default", {3, 4, 1, 1}, {4, 128, 0, 0}},
      {"tess_triangles_even_cw", {2, 3, 4, 0}, {3, 96, 0, 0}},
      {"tess_triangles_point_mode", {2, 1, 1, 1}, {3, 96, 0, 0}},
      {"tess_isolines_equal", {1, 2, 1, 1}, {2, 64, 0, 0}},
      {"tess_isolines_odd_point", {1, 1, 3, 1}, {2, 64, 0, 0}},
      // A patch output of one slot; levels at a run-time index: 24 bytes of
      // tessellation factors.
      {"tess_dynamic_levels", {3, 4, 3, 1}, {4, 128, 16, 24}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Program);
    InProcessLink L;
    ASSERT_TRUE(addProgram(L, C.Program));
    linkThrough(L);
    llvm::Module &Control = L.module(positionOf(L, VGLC_STAGE_TESS_CONTROL));
    llvm::Module &Eval = L.module(positionOf(L, VGLC_STAGE_TESS_EVAL));
    std::vector<uint32_t> DS = words(Eval, contract::DSMetaInfo, 7);
    EXPECT_EQ(std::vector<uint32_t>(DS.begin() + 1, DS.begin() + 5), C.DS);
    std::vector<uint32_t> HS = words(Control, contract::HSMetaInfo, 14);
    EXPECT_EQ(std::vector<uint32_t>(HS.begin() + 2, HS.begin() + 6), C.HS);
    // Each stage holds the other's words.
    EXPECT_EQ(words(Eval, contract::HSMetaInfo, 14), HS);
    EXPECT_EQ(words(Control, contract::DSMetaInfo, 7), DS);
    // The vertex stage's output vertex: 16 bytes of position, one slot.
    EXPECT_EQ(words(L.module(0), contract::DXMetaInfo, 2)[1], 32u);
    EXPECT_EQ(listInts(Control, contract::PreviousVertexSize),
              std::vector<uint32_t>{32});
  }
}

// The control stage as the last stage places its patch outputs and records
// its own sizes: word 3 = 3 vertices of 16 * 1 + 64 bytes.
TEST(TessellationLink, ControlStageLast) {
  InProcessLink L;
  ASSERT_TRUE(addProgram(L, "tess_control_last"));
  linkThrough(L);
  std::vector<uint32_t> HS = words(L.module(1), contract::HSMetaInfo, 14);
  EXPECT_EQ(HS[3], 240u);
  EXPECT_EQ(HS[4], 0u);
  EXPECT_EQ(words(L.module(1), contract::DXMetaInfo, 2)[1], 80u);
  EXPECT_EQ(L.module(1).getGlobalVariable(contract::DSMetaInfo, true), nullptr);
}

// The patch join: located patch data must agree exactly; a read-back
// output without counterpart survives only without a location.
TEST(TessellationLink, PatchVaryingEdgeCases) {
  // Written by one invocation, read by all after the barrier.
  const char *ReadBack = "if (gl_InvocationID == 0) w = 1.0;\nbarrier();\n"
                         "gl_out[gl_InvocationID].gl_Position.x = w;";
  struct Case {
    const char *Name;
    std::string Control, Eval;
    const char *Log;
  };
  const Case Cases[] = {
      {"located output, unlocated input",
       patchControl("layout(location = 2) patch out float w;", "w = 1.0;"),
       patchEvaluation("patch in float w;", "w"),
       "Error: output w location or component mismatch with other stage. "
       "(Tessellation Control output: GL_FLOAT High at location 2, "
       "Tessellation Eval input: GL_FLOAT High)\n"},
      {"both located alike",
       patchControl("layout(location = 2) patch out float w;", "w = 1.0;"),
       patchEvaluation("layout(location = 2) patch in float w;", "w"), ""},
      {"input without output", patchControl("patch out float w;", "w = 1.0;"),
       patchEvaluation("patch in float w; patch in float v;", "w * v"),
       "Error: input v not declared in output from previous stage.\n"
       "Error: Linking failed."},
      {"located read-back output without input",
       patchControl("layout(location = 1) patch out float w;", ReadBack),
       patchEvaluation("", "1.0"),
       "Error: output w location or component mismatch with other stage.\n"
       "Error: Linking failed."},
      {"unlocated read-back output without input",
       patchControl("patch out float w;", ReadBack), patchEvaluation("", "1.0"),
       ""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    InProcessLink L;
    ASSERT_TRUE(L.add(VGLC_STAGE_VERTEX, PatchVertex));
    ASSERT_TRUE(L.add(VGLC_STAGE_TESS_CONTROL, C.Control));
    ASSERT_TRUE(L.add(VGLC_STAGE_TESS_EVAL, C.Eval));
    unsigned Code = L.run();
    if (*C.Log == '\0') {
      EXPECT_EQ(Code, 0u) << L.log();
      continue;
    }
    EXPECT_EQ(Code, 4u);
    EXPECT_NE(L.log().find(C.Log), std::string::npos) << L.log();
  }
}

// ---- GeometryLink ------------------------------------------------------

// The geometry stage's input vertex count reaches the stage in front of it,
// and the geometry module learns that stage's output vertex size.
TEST(GeometryLink, InputVertexCountOfEachPrimitive) {
  struct Case {
    const char *Program;
    uint32_t Vertices;
  };
  const Case Cases[] = {{"geom_points", 1},
                        {"geom_lines", 2},
                        {"geom_triangles", 3},
                        {"geom_lines_adjacency", 4},
                        {"geom_triangles_adjacency", 6}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Program);
    InProcessLink L;
    ASSERT_TRUE(addProgram(L, C.Program));
    linkThrough(L);
    EXPECT_EQ(words(L.module(1), contract::GSMetaInfo, 11)[1], C.Vertices);
    EXPECT_EQ(listInts(L.module(0), contract::TcsGsVertexCount),
              std::vector<uint32_t>{C.Vertices});
    EXPECT_EQ(listInts(L.module(1), contract::PreviousVertexSize),
              std::vector<uint32_t>{32});
    // A known stride: no run-time primitive size in the geometry stage.
    EXPECT_EQ(L.module(1).getGlobalVariable("$LWMPrimSizeUint32", true),
              nullptr);
  }
}

// Behind a tessellation pipeline the evaluation stage gets the count; the
// vertex stage feeds the control stage.
TEST(GeometryLink, EvaluationStageInFrontOfGeometry) {
  InProcessLink L;
  ASSERT_TRUE(addProgram(L, "tess_geom"));
  linkThrough(L);
  EXPECT_EQ(listInts(L.module(2), contract::TcsGsVertexCount),
            std::vector<uint32_t>{3});
  EXPECT_TRUE(listInts(L.module(0), contract::TcsGsVertexCount).empty());
  EXPECT_EQ(listInts(L.module(3), contract::PreviousVertexSize),
            std::vector<uint32_t>{32});
}

// ---- StageGlueCode -----------------------------------------------------

// Which stages get glue code, and the vertex index field of vMisc by chip.
TEST(StageGlueCode, GlueByNextStageAndChip) {
  struct Case {
    const char *Program;
    uint32_t Chip;
    uint32_t Position; // the stage looked at
    bool Glue;
    const char *Shift;
  };
  const Case Cases[] = {
      {"geom_triangles", 0x05050100, 0, true, "lshr i32 %reg_vMisc, 5"},
      {"geom_triangles", 0x06060B01, 0, true, "lshr i32 %reg_vMisc, 6"},
      {"tess_quads_odd_ccw", 0x05050100, 0, true, "lshr i32 %reg_vMisc, 5"},
      // The evaluation stage feeds the fragment stage: no glue.
      {"tess_quads_odd_ccw", 0x05050100, 2, false, nullptr},
      {"tess_geom", 0x05050100, 2, true, "lshr i32 %reg_vMisc, 5"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Program) + " stage " +
                 std::to_string(C.Position));
    InProcessLink L(C.Chip);
    ASSERT_TRUE(addProgram(L, C.Program));
    linkThrough(L);
    llvm::Module &M = L.module(C.Position);
    EXPECT_EQ(M.getNamedMetadata(contract::GlueCode) != nullptr, C.Glue);
    std::string T = text(M);
    if (!C.Glue) {
      EXPECT_EQ(T.find("llvm.vgpu.endvs"), std::string::npos);
      continue;
    }
    EXPECT_NE(T.find(C.Shift), std::string::npos);
    // The glue ends "main": the end of the vertex shader, then the channel
    // mask and channel switch, right before the return.
    size_t End = T.find("call void @llvm.vgpu.endvs()");
    size_t Mask = T.find("call void @llvm.vgpu.chmask()");
    size_t Switch = T.find("call void @llvm.vgpu.chsh()");
    ASSERT_NE(End, std::string::npos);
    EXPECT_LT(End, Mask);
    EXPECT_LT(Mask, Switch);
    EXPECT_EQ(T.find("ret void", Switch), T.find('\n', Switch) + 3);
  }
}

// A vertex stage into the fragment stage keeps no glue; a separable vertex
// stage alone stores its outputs with the run-time primitive size and
// vertex count, a 64-byte built-in area and store-local calls.
TEST(StageGlueCode, SeparableLastVertexStage) {
  {
    InProcessLink L;
    ASSERT_TRUE(L.add(VGLC_STAGE_VERTEX, PatchVertex));
    ASSERT_TRUE(L.add(VGLC_STAGE_FRAGMENT,
                      "#version 320 es\nprecision mediump float;\nout vec4 c;\n"
                      "void main(){c=vec4(1.0);}\n"));
    linkThrough(L);
    EXPECT_EQ(L.module(0).getNamedMetadata(contract::GlueCode), nullptr);
  }
  InProcessLink L;
  ASSERT_TRUE(L.add(VGLC_STAGE_VERTEX,
                    "#version 320 es\nin vec4 p;\nout vec4 v;\n"
                    "void main(){gl_Position=p; v=p*2.0;}\n"));
  VGLC_LINKPROGRAM_DATA Data{};
  Data.flags = VGLC_LINK_SSO;
  linkThrough(L, Data);
  llvm::Module &M = L.module(0);
  EXPECT_NE(M.getNamedMetadata(contract::GlueCode), nullptr);
  EXPECT_NE(M.getGlobalVariable("$LWMPrimSizeUint32", true), nullptr);
  EXPECT_NE(M.getGlobalVariable("$VertexCountUint32", true), nullptr);
  std::string T = text(M);
  EXPECT_NE(T.find("@llvm.vgpu.fstlw.v4f32"), std::string::npos) << T;
  // The user output at location 0 behind the 64-byte built-in area.
  EXPECT_NE(T.find(", i32 64, i32 %"), std::string::npos) << T;
}

// The read-back list: a control output the shader reads is listed, one it
// only writes is not.
TEST(StageGlueCode, ControlOutputReadBackList) {
  InProcessLink L;
  ASSERT_TRUE(L.add(VGLC_STAGE_VERTEX, PatchVertex));
  ASSERT_TRUE(L.add(
      VGLC_STAGE_TESS_CONTROL,
      patchControl("out float r[]; out float w[];",
                   "r[gl_InvocationID] = 1.0; w[gl_InvocationID] = 2.0;\n"
                   "gl_out[gl_InvocationID].gl_Position.x = r[0];")));
  ASSERT_TRUE(L.add(VGLC_STAGE_TESS_EVAL,
                    patchEvaluation("in float r[]; in float w[];",
                                    "r[0] * w[1]")));
  ASSERT_TRUE(L.prepare());
  ASSERT_EQ(L.linker().linkModules(L.Out, nullptr), 0u) << L.log();
  const llvm::NamedMDNode *List =
      L.module(1).getNamedMetadata(contract::TcsOutputReadBack);
  ASSERT_NE(List, nullptr);
  std::vector<std::string> Names;
  for (const llvm::MDOperand &Op : List->getOperand(0)->operands())
    if (auto *G = llvm::mdconst::dyn_extract_or_null<llvm::GlobalVariable>(Op))
      Names.push_back(G->getName().str());
  EXPECT_EQ(Names, std::vector<std::string>{"r"});
}

// ---- TessGeometryLowering ----------------------------------------------

// The invocation identifier: bits 10 upwards of vMisc below chip 0x06000000,
// bits 11 upwards from it; control inputs come from local memory, outputs
// go to the patch buffer.
TEST(TessGeometryLowering, ControlStageSystemValuesAndMemory) {
  for (auto [Chip, Shift] : {std::pair{0x05050100u, "lshr i32 %"},
                             std::pair{0x06060B01u, "lshr i32 %"}}) {
    SCOPED_TRACE(Chip);
    InProcessLink L(Chip);
    ASSERT_TRUE(addProgram(L, "tess_triangles_even_cw"));
    linkThrough(L);
    std::string T = text(L.module(1));
    std::string Invocation = Chip < 0x06000000u ? ", 10\n" : ", 11\n";
    size_t At = T.find(Shift);
    bool Found = false;
    for (; At != std::string::npos; At = T.find(Shift, At + 1))
      Found |= T.compare(T.find(',', At), Invocation.size(), Invocation) == 0;
    EXPECT_TRUE(Found) << T;
    EXPECT_NE(T.find("@llvm.vgpu.ldlw.v2i32"), std::string::npos);
    EXPECT_NE(T.find("store <2 x float>"), std::string::npos);
    EXPECT_NE(T.find("ptr addrspace(1)"), std::string::npos);
  }
}

// The evaluation stage reads its inputs, patch data and levels from the
// patch buffer; a geometry stage reads local memory at the known stride.
TEST(TessGeometryLowering, EvaluationAndGeometryInputs) {
  InProcessLink L;
  ASSERT_TRUE(addProgram(L, "tess_dynamic_levels"));
  linkThrough(L);
  std::string Eval = text(L.module(2));
  EXPECT_NE(Eval.find("load <4 x float>, ptr addrspace(1)"), std::string::npos)
      << Eval;
  EXPECT_NE(Eval.find("load float, ptr addrspace(1)"), std::string::npos);
  // Linked with its control stage: no run-time patch sizes.
  for (const char *Name : {"$TessControlPointCountUint32",
                           "$TessControlPointSizeUint32",
                           "$TessPatchConstSizeUint32"})
    EXPECT_EQ(L.module(2).getGlobalVariable(Name, true), nullptr) << Name;

  InProcessLink G;
  ASSERT_TRUE(addProgram(G, "geom_triangles"));
  linkThrough(G);
  std::string Geom = text(G.module(1));
  // Three vertices of 32 bytes.
  EXPECT_NE(Geom.find("@llvm.vgpu.umad24.i32(i32 96,"), std::string::npos)
      << Geom;
  EXPECT_NE(Geom.find("@llvm.vgpu.ldlw.v4i32"), std::string::npos);
}

// The evaluation stage's own outputs are listed and written to their
// registers; the control-stage output they are computed from stays (the
// evaluation stage reads it).
TEST(TessGeometryLowering, EvaluationStageUserOutputsInRegisters) {
  InProcessLink L;
  ASSERT_TRUE(addProgram(L, "tess_quads_default"));
  linkThrough(L);
  const llvm::Module &Eval = L.module(positionOf(L, VGLC_STAGE_TESS_EVAL));
  std::string T = text(Eval);
  EXPECT_NE(T.find("@llvm.vgpu.global.fset.reg.p0f32.v2f32(ptr nonnull "
                   "@eTexcoord"),
            std::string::npos)
      << T;
  EXPECT_EQ(T.find("ptr @eTexcoord, align"), std::string::npos) << T;
  bool Listed = false;
  if (const llvm::NamedMDNode *Out =
          Eval.getNamedMetadata(contract::SymbolsOutput))
    for (const llvm::MDNode *N : Out->operands())
      if (auto *G = llvm::mdconst::dyn_extract_or_null<llvm::GlobalVariable>(
              N->getOperand(0)))
        Listed |= G->getName() == "eTexcoord";
  EXPECT_TRUE(Listed) << T;
  const llvm::Module &Control =
      L.module(positionOf(L, VGLC_STAGE_TESS_CONTROL));
  EXPECT_NE(Control.getGlobalVariable("cTexcoord", true), nullptr);
}

// A geometry stage that emits from a loop reads its inputs at the vertex
// its fiber selects (a merge of named pointers), writes its own output to
// its register and keeps no variable, emit state included, in memory.
TEST(TessGeometryLowering, GeometryOutputsAndEmitStateOutOfMemory) {
  InProcessLink L;
  ASSERT_TRUE(addProgram(L, "geom_triangles"));
  linkThrough(L);
  std::string All = text(L.module(positionOf(L, VGLC_STAGE_GEOMETRY)));
  size_t Body = All.find("define void @main");
  ASSERT_NE(Body, std::string::npos) << All;
  std::string T = All.substr(Body, All.find("\n}\n", Body) - Body);
  EXPECT_NE(T.find("@llvm.vgpu.global.fset.reg.p0f32.v2f32(ptr @gTexcoord"),
            std::string::npos)
      << T;
  EXPECT_NE(T.find("phi i32"), std::string::npos) << T;
  for (const char *Access : {"load ", "store ", "alloca "})
    EXPECT_EQ(T.find(Access), std::string::npos) << Access << T;
}

// An instanced geometry stage reads gl_InvocationID from vMisc; the front
// end's write of the value back into the input goes away with the input.
TEST(TessGeometryLowering, GeometryInvocationIdentifier) {
  InProcessLink L(0x06060B01u);
  ASSERT_TRUE(L.add(VGLC_STAGE_VERTEX, PatchVertex));
  ASSERT_TRUE(L.add(VGLC_STAGE_GEOMETRY,
                    "#version 320 es\n"
                    "layout(points, invocations = 4) in;\n"
                    "layout(points, max_vertices = 1) out;\n"
                    "out float g;\n"
                    "void main() {\n"
                    "  gl_Position = gl_in[0].gl_Position;\n"
                    "  g = float(gl_InvocationID);\n"
                    "  EmitVertex();\n"
                    "}\n"));
  ASSERT_TRUE(L.add(VGLC_STAGE_FRAGMENT,
                    "#version 320 es\nprecision mediump float;\nin float g;\n"
                    "out vec4 c;\nvoid main() { c = vec4(g); }\n"));
  linkThrough(L);
  std::string All = text(L.module(1));
  size_t Body = All.find("define void @main");
  ASSERT_NE(Body, std::string::npos) << All;
  std::string T = All.substr(Body, All.find("\n}\n", Body) - Body);
  EXPECT_EQ(T.find("ptr @gl_InvocationID"), std::string::npos) << T;
  // (vMisc >> 11) & 31 becomes the converted value.
  size_t Shift = T.find(", 11\n");
  ASSERT_NE(Shift, std::string::npos) << T;
  EXPECT_NE(T.find(", 31\n", Shift), std::string::npos) << T;
}

// A separable evaluation stage reads the patch sizes from the named
// constants 22 to 24.
TEST(TessGeometryLowering, SeparableEvaluationStage) {
  InProcessLink L;
  ASSERT_TRUE(L.add(VGLC_STAGE_TESS_EVAL,
                    readSource("tess_triangles_even_cw", "tese")));
  VGLC_LINKPROGRAM_DATA Data{};
  Data.flags = VGLC_LINK_SSO;
  linkThrough(L, Data);
  for (const char *Name : {"$TessControlPointCountUint32",
                           "$TessControlPointSizeUint32",
                           "$TessPatchConstSizeUint32"})
    EXPECT_NE(L.module(0).getGlobalVariable(Name, true), nullptr) << Name;
}

// ---- TessControlEpilogue -----------------------------------------------

// The record the control stage's invocation 0 writes: its size by domain,
// the level stores of the static form, the dynamic form through the patch
// buffer, and the guard of surplus invocations.
TEST(TessControlEpilogue, RecordByDomain) {
  struct Case {
    const char *Program;
    uint32_t RecordBytes; // 0: chosen at run time
    unsigned LevelStores;
  };
  const Case Cases[] = {
      {"tess_isolines_equal", 12, 2},
      {"tess_triangles_even_cw", 20, 4},
      {"tess_quads_odd_ccw", 28, 6},
      // Without an evaluation stage the record size is a named constant
      // and a switch picks the domain.
      {"tess_control_last", 0, 2 + 4 + 6},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Program);
    InProcessLink L;
    ASSERT_TRUE(addProgram(L, C.Program));
    linkThrough(L);
    llvm::Module &M = L.module(1);
    llvm::Function *Main = M.getFunction("main");
    ASSERT_NE(Main, nullptr);
    std::string T = text(M);
    // Surplus invocations skip the body.
    EXPECT_NE(T.find("icmp uge i32"), std::string::npos) << T;
    unsigned Stores = 0;
    for (llvm::BasicBlock &BB : *Main)
      if (BB.getName().starts_with("tess.factors") ||
          BB.getName().starts_with("tess.quads") ||
          BB.getName().starts_with("tess.triangles") ||
          BB.getName().starts_with("tess.isolines"))
        for (llvm::Instruction &I : BB)
          if (auto *S = llvm::dyn_cast<llvm::StoreInst>(&I))
            Stores += S->getValueOperand()->getType()->isFloatTy();
    EXPECT_EQ(Stores, C.LevelStores);
    if (C.RecordBytes) {
      EXPECT_NE(T.find("@llvm.vgpu.umad24.i32(i32 %" ), std::string::npos);
      EXPECT_NE(T.find(", i32 " + std::to_string(C.RecordBytes) + ", i32 %"),
                std::string::npos)
          << T;
      EXPECT_EQ(T.find("switch i32"), std::string::npos);
    } else {
      EXPECT_NE(T.find("switch i32"), std::string::npos);
      EXPECT_NE(M.getGlobalVariable("$TessPatchTessFactorSizeUint32", true),
                nullptr);
    }
  }
}

// Levels written at a run-time index: all six go through the patch buffer
// and the epilogue reads them back after the synchronisation.
TEST(TessControlEpilogue, DynamicIndexRoutesEveryLevelThroughThePatch) {
  InProcessLink L;
  ASSERT_TRUE(addProgram(L, "tess_dynamic_levels"));
  linkThrough(L);
  std::string T = text(L.module(1));
  EXPECT_NE(T.find("call void @llvm.vgpu.nop.with.sync(i16 1, i16 2)"),
            std::string::npos)
      << T;
  EXPECT_EQ(T.find("alloca [4 x float]"), std::string::npos);
  EXPECT_NE(T.find("ashr i32"), std::string::npos);
}

// The record's first word is the primitive identifier only when the
// program reserves it.
TEST(TessControlEpilogue, PrimitiveIdentifierOnlyWhenReserved) {
  struct Case {
    const char *Name;
    const char *Eval;
    bool Stored;
  };
  const Case Cases[] = {
      {"not read", "gl_Position = gl_in[0].gl_Position;", false},
      {"read by the evaluation stage",
       "gl_Position = gl_in[0].gl_Position * float(gl_PrimitiveID);", true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    InProcessLink L;
    ASSERT_TRUE(L.add(VGLC_STAGE_VERTEX, PatchVertex));
    ASSERT_TRUE(L.add(VGLC_STAGE_TESS_CONTROL, patchControl("", "")));
    ASSERT_TRUE(L.add(VGLC_STAGE_TESS_EVAL,
                      std::string("#version 320 es\nlayout(triangles) in;\n"
                                  "void main(){") +
                          C.Eval + "}\n"));
    linkThrough(L);
    llvm::Module &M = L.module(1);
    EXPECT_EQ(M.getNamedMetadata(contract::NeedReservePrimitiveID) != nullptr,
              C.Stored);
    EXPECT_EQ(text(M).find("store i32 %") != std::string::npos, C.Stored);
  }
}

// ---- SharedMemoryLowering ----------------------------------------------

// Shared variables within the local-memory budget live in local memory at
// running offsets (a vec3 takes 12 bytes: this data layout aligns it to 4);
// the bytes used are recorded, and shared atomics keep their form on the
// local pointer.
TEST(SharedMemoryLowering, LocalMemoryWithinTheBudget) {
  struct Case {
    const char *Program;
    uint32_t LocalBytes;
    const char *Expect;
  };
  const Case Cases[] = {
      {"compute_shared_small", 256 + 12,
       "ptr addrspace(3) inttoptr (i32 256 to ptr addrspace(3))"},
      {"compute_shared_large", 32768, "ptr addrspace(3)"},
      {"compute_shared_atomics", 8,
       "@llvm.atomic.cmp.swap.i32.p3i32(ptr addrspace(3) null, i32 0, i32 1)"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Program);
    InProcessLink L;
    ASSERT_TRUE(addProgram(L, C.Program));
    linkThrough(L);
    llvm::Module &M = L.module(0);
    EXPECT_EQ(listInts(M, contract::LocalScratchMemUsed),
              std::vector<uint32_t>{C.LocalBytes});
    EXPECT_EQ(M.getNamedMetadata(contract::GlobalScratchMemUsed), nullptr);
    EXPECT_NE(text(M).find(C.Expect), std::string::npos) << text(M);
    EXPECT_EQ(M.getGlobalVariable(contract::SharedGlobalSize, true), nullptr);
  }
}
