//===- ShHandle.cpp - Base of the syntax-tree traverser family ------------===//
//
// Construction defaults of the handle and the trapping defaults of its
// stage- and generator-specific operations.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/Include/ShHandle.h"

// Supplies the base behaviour of a handle: its starting option values, the pairing of a shader
// kind with a stage number, and a trap for each optional operation. Either constructor takes one
// numbering and derives the other, so both fields describe the same stage from the start. The
// operations after the destructor end in one helper that reports their name and does not return.
#define VGLC_SHHANDLE_PATH "gl_parser/Include/ShHandle"

// Being noreturn lets the value-returning defaults below end without a return statement. __LINE__
// is the same for every operation here, so the name in the message is what tells the traps apart.
[[noreturn]] static void notImplementedByHandle(const char *Operation) {
  std::string Msg = Operation;
  Msg += " is not supported by this handle";
  ::LLVMAssert(Msg.c_str(), VGLC_SHHANDLE_PATH, __LINE__);
}

// Indexed by kind and meant as the inverse of the table in stageToShaderKind, so a change to one
// order must be made in both. Kinds of 6 and above come back unchanged.
uint32_t shaderKindToStage(uint32_t Kind) {
  static const uint32_t Map[6] = {EssVertex,         EssFragment,
                                  EssGeometry,       EssTessControl,
                                  EssTessEvaluation, EssCompute};
  return Kind < 6 ? Map[Kind] : Kind;
}

// Indexed by stage, where fragment comes fifth instead of second: 4 gives EskFragment, while 7 is
// outside the table and stays 7.
uint32_t stageToShaderKind(uint32_t Stage) {
  static const uint32_t Map[6] = {EskVertex,         EskTessControl,
                                  EskTessEvaluation, EskGeometry,
                                  EskFragment,       EskCompute};
  return Stage < 6 ? Map[Stage] : Stage;
}

TShCompileOptions::TShCompileOptions() {
  // Words 10 to 14, both ends included, start at 3 and the others at 0.
  for (int I = 0; I < 18; ++I)
    words[I] = (I >= 10 && I <= 14) ? 3 : 0;
  // Flags 0 and 2 start set, the rest clear.
  for (int I = 0; I < 18; ++I)
    flags[I] = (I == 0 || I == 2) ? 1 : 0;
}

// The FromKind and FromStage wrappers choose the constructor, since a bare number would not say
// which numbering it belongs to.
TShHandle::TShHandle(TInfoSink *Sink, FromKind K)
    : InfoSink(Sink), ShaderKind(K.Kind), Stage(shaderKindToStage(K.Kind)) {}

TShHandle::TShHandle(TInfoSink *Sink, FromStage S)
    : InfoSink(Sink), ShaderKind(stageToShaderKind(S.Stage)), Stage(S.Stage) {}

TShHandle::~TShHandle() {}

uint8_t *TShHandle::getFragmentOptionBlock() {
  notImplementedByHandle("getFragmentOptionBlock");
}
uint32_t TShHandle::getStageQuery2() {
  notImplementedByHandle("getStageQuery2");
}
uint32_t TShHandle::getStageQuery3() {
  notImplementedByHandle("getStageQuery3");
}
void TShHandle::setTessLayout(const uint8_t *) {
  notImplementedByHandle("setTessLayout");
}
void TShHandle::setGeometryLayout(const uint8_t *) {
  notImplementedByHandle("setGeometryLayout");
}
void TShHandle::setComputeLayout(const uint8_t *) {
  notImplementedByHandle("setComputeLayout");
}
void TShHandle::setDeclaredSymbols(const std::vector<TSlVariable *> &) {
  notImplementedByHandle("setDeclaredSymbols");
}
void TShHandle::setReadOnlyImageUnitStart(uint32_t) {
  notImplementedByHandle("setReadOnlyImageUnitStart");
}
void TShHandle::setFragmentLayout(uint32_t, uint16_t, uint8_t) {
  notImplementedByHandle("setFragmentLayout");
}
void TShHandle::setDeferFragCoord(bool) {
  notImplementedByHandle("setDeferFragCoord");
}
void TShHandle::addReplacementVariable(const char *, uint32_t, TSlVariable *) {
  notImplementedByHandle("addReplacementVariable");
}
void TShHandle::setFirstRedirectionVariable(TSlVariable *) {
  notImplementedByHandle("setFirstRedirectionVariable");
}
void TShHandle::setSecondRedirectionVariable(TSlVariable *) {
  notImplementedByHandle("setSecondRedirectionVariable");
}
void TShHandle::setArrayElementRemap(const char *, uint32_t, uint32_t,
                                     uint32_t) {
  notImplementedByHandle("setArrayElementRemap");
}
void TShHandle::prepareDiscardVariable(bool) {
  notImplementedByHandle("prepareDiscardVariable");
}
void TShHandle::prepareRenderTargetWriteTest(bool) {
  notImplementedByHandle("prepareRenderTargetWriteTest");
}
void TShHandle::setStageSettings(const uint8_t *) {
  notImplementedByHandle("setStageSettings");
}
