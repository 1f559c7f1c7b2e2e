//===- LinkerAccess.h - A linker over symbol-record fixtures ----*- C++ -*-===//
//
// Gives tests the stage layout of a linker without compiled shaders: the
// stage codes and symbol data of each position are set directly. The
// fixture's records belong to the test, so they are taken back before the
// linker goes away.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_LINKERACCESS_H
#define VGLC_TESTS_LINKERACCESS_H

#include "gl_core/ContextLinkRequest.h"
#include "gl_core/link/ESZLinker.h"

#include "llvm/IR/Module.h"

#include <initializer_list>
#include <vector>

namespace vglc {

class LinkerTestAccess {
public:
  static void setStages(Linker &L, std::initializer_list<uint32_t> Codes,
                        bool Separable = false) {
    L.shaderCount = 0;
    for (uint32_t C : Codes)
      L.stageCodes[L.shaderCount++] = C;
    L.isSeparable = Separable;
  }
  static void setVersion(Linker &L, uint32_t Code) {
    L.versionCode = Code;
    L.versionIs2 = Code == 2;
  }
  static void setRequest(Linker &L, VGLC_LINKPROGRAM_DATA *Data) {
    L.linkData = Data;
  }
  // Puts Records as the active list of Kind at Position.
  static void setRecords(Linker &L, uint32_t Position, uint32_t Kind,
                         std::vector<VGLC_GLSL_SYMBOL> &Records) {
    VGLC_GLSL_SYMBOLDATA &D = L.symbolData[Position];
    D.symbols[Kind] = Records.data();
    D.allocated[Kind] = D.active[Kind] = uint32_t(Records.size());
  }
  static bool *positionFlags(Linker &L) { return L.positionFlags; }
  static void setSpirv(Linker &L, bool On) { L.isSPIRV = On; }
  static void setShader(Linker &L, uint32_t Position,
                        VGLC_SRCSHADER_IRSHADER *Shader) {
    L.shaders[Position] = Shader;
  }
  // The copy removal on a stage whose interface was rebuilt as the
  // stage-module link rebuilds it.
  static void removePositionCopies(Linker &L, uint32_t Position, bool Feeds) {
    L.updaters[Position].rebuildInterfaceSymbols();
    L.removeUnusedPositionCopies(Position, Feeds, L.updaters[Position]);
  }
  static void runPairCleanup(Linker &L, uint32_t Position) {
    L.runPairCleanup(Position, false, nullptr);
  }
  static unsigned runProgramSteps(Linker &L, VGLC_LINKPROGRAM_DATA *Data,
                                  VGLC_LINKPROGRAM_RESULT *Result) {
    return L.runProgramSteps(Data, Result);
  }
  // Puts M at Position with an updater bound to it as the driver binds one.
  static void setModule(Linker &L, uint32_t Position, llvm::Module *M) {
    L.modules[Position] = M;
    L.updaters[Position].init(M, &M->getContext(), &L.device,
                              int32_t(L.stageCodes[Position]), false);
  }
  static LLVMModuleUpdater &updater(Linker &L, uint32_t Position) {
    return L.updaters[Position];
  }
  // The Y'CbCr triples the updater keeps under Key; empty when none.
  static std::vector<std::array<uint32_t, 3>>
  triples(const LLVMModuleUpdater &U, const void *Key) {
    auto It = U.tripleMap.find(Key);
    return It == U.tripleMap.end() ? std::vector<std::array<uint32_t, 3>>{}
                                   : It->second;
  }
  static uint32_t stride(const Linker &L, uint32_t Buffer) {
    return L.tfBufferInfo[Buffer];
  }
  // Takes the fixture's records back so that the linker releases nothing.
  static void forgetRecords(Linker &L) {
    for (VGLC_GLSL_SYMBOLDATA &D : L.symbolData)
      D = VGLC_GLSL_SYMBOLDATA{};
  }
};

// An ESZLinker over fixtures that gives the records back on destruction.
class FixtureLinker : public ESZLinker {
public:
  FixtureLinker(Context *Ctx, TInfoSink *Sink)
      : ESZLinker(std::make_unique<ContextLinkRequest>(*Ctx, 0, nullptr,
                                                       nullptr, Sink)) {}
  ~FixtureLinker() override { LinkerTestAccess::forgetRecords(*this); }
};

} // namespace vglc

#endif // VGLC_TESTS_LINKERACCESS_H
