//===- Codegen.cpp - The GLSL code generator as a compile handle ---------===//
//
// The stage factory and the hand-over operations of the generator. The
// generation of IR itself belongs to the IR generator, which a handle only
// has when its compiler attached one.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_parser/MachineIndependent/ThreadInfoSink.h"

#include <cstring>

#define VGLC_CODEGEN_PATH "gl_parser/CodeGen/Codegen"

static_assert(sizeof(TCompileOptions) <= sizeof(TShCompileOptions),
              "the options fit the handle's block");

TShCompileOptions toHandleOptions(const TCompileOptions &O) {
  TShCompileOptions Block;
  std::memcpy(Block.words, &O, sizeof(Block.words));
  std::memcpy(Block.flags, reinterpret_cast<const uint8_t *>(&O) + 18 * 4,
              sizeof(Block.flags));
  return Block;
}

Codegen::Codegen(TInfoSink *Sink, uint32_t RequestStage, uint32_t Version)
    : TShHandle(Sink, FromStage{RequestStage}), Version(Version),
      Essl100Variant(Version < 300 && (RequestStage == EssVertex ||
                                       RequestStage == EssFragment)) {
  StageSettings.fill(0);
  // Words 2 and 3 are the highest clip and cull indices: none yet.
  std::memset(StageSettings.data() + 8, 0xff, 8);
}

Codegen::~Codegen() {}

bool Codegen::run(TAstNode *Root) {
  ++CompileCalls;
  if (!IRGenerator)
    ::LLVMAssert("code generation without an IR generator", VGLC_CODEGEN_PATH,
                 __LINE__);
  // The IR generator is attached by the compiler that owns it; the tree walk
  // that drives it arrives with it.
  ::LLVMAssert("code generation through an IR generator is not available",
               VGLC_CODEGEN_PATH, __LINE__);
}

void Codegen::addReplacementVariable(const char *Name, uint32_t Length,
                                     TSlVariable *Var) {
  InoutSamplers[std::string(Name, Length)] = Var;
}

void Codegen::setArrayElementRemap(const char *Name, uint32_t Length,
                                   uint32_t UsedMask, uint32_t ElementCount) {
  InoutArrays[std::string(Name, Length)] =
      TInoutArrayInfo{UsedMask, ElementCount};
}

void Codegen::setStageSettings(const uint8_t *Block) {
  std::memcpy(StageSettings.data(), Block, StageSettings.size());
  StageSettingsSet = true;
}

void Codegen::setCompileOptions(const TCompileOptions &O) {
  CompileOptions = O;
  setOptions(toHandleOptions(O));
}

void CodegenFragment::setFragmentLayout(uint32_t Word, uint16_t Value,
                                        uint8_t Byte) {
  std::memcpy(FragmentLayout.data(), &Word, 4);
  std::memcpy(FragmentLayout.data() + 4, &Value, 2);
  FragmentLayout[6] = Byte;
}

void CodegenGeometry::setGeometryLayout(const uint8_t *Block) {
  std::memcpy(Layout.data(), Block, Layout.size());
}

void CodegenTess::setTessLayout(const uint8_t *Block) {
  std::memcpy(Layout.data(), Block, Layout.size());
}

void CodegenCompute::setComputeLayout(const uint8_t *Block) {
  std::memcpy(Layout.data(), Block, Layout.size());
}

Codegen *createStageCodegen(uint32_t RequestStage, uint32_t Version) {
  if (RequestStage > EssCompute)
    return nullptr;
  TInfoSink *Sink = &getThreadInfoSink();
  switch (RequestStage) {
  case EssFragment:
    return new CodegenFragment(Sink, Version);
  case EssGeometry:
    return new CodegenGeometry(Sink, Version);
  case EssTessControl:
  case EssTessEvaluation:
    return new CodegenTess(Sink, RequestStage, Version);
  case EssCompute:
    return new CodegenCompute(Sink, Version);
  default:
    return new Codegen(Sink, RequestStage, Version);
  }
}

void destroyStageCodegen(Codegen *Generator) { delete Generator; }
