//===- InProcessLink.h - A program linked in process -----------*- C++ -*-===//
//
// Compiles the stages of a program through the exported interface and runs
// the link driver in process through the stage-module link, keeping the
// linker with its modules and symbol data for the test to look at.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_INPROCESSLINK_H
#define VGLC_TESTS_INPROCESSLINK_H

#include "LinkFixture.h"
#include "LinkerAccess.h"

#include "gl_core/Context.h"
#include "gl_core/ContextLinkRequest.h"
#include "gl_core/link/Linker.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <memory>
#include <optional>
#include <string>

namespace vglc_test {

// "" when M verifies, with the GPU's address-space rules.
inline std::string verifyModuleText(const llvm::Module &M) {
  std::string Report;
  llvm::raw_string_ostream OS(Report);
  if (llvm::verifyModule(M, &OS) || vgpu::verifyGPUAddressSpaces(M, &OS))
    return OS.str().empty() ? std::string("broken") : OS.str();
  return "";
}

// A link request that captures the Count varyings Names.
inline VGLC_LINKPROGRAM_DATA captureRequest(const char *const *Names,
                                            uint32_t Count) {
  VGLC_LINKPROGRAM_DATA Data{};
  Data.count = Count;
  Data.varyingsPtr = Names;
  return Data;
}

class InProcessLink : public LinkSession {
public:
  using LinkSession::LinkSession;
  ~InProcessLink() {
    L.reset();
    VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&All, Result);
    SinkSlot.reset();
  }

  // The program steps of the driver; false (with the log) when they fail.
  bool prepare(const VGLC_LINKPROGRAM_DATA &Request = {}) {
    Data = Request;
    auto *C = static_cast<vglc::Context *>(Ctx);
    vgpu::setTargetTriple(*C->getLLVMContext(), C->getTargetTriple(false));
    SinkSlot.emplace(*C->getLLVMContext(), vgpu::SlotInfoSink,
                     reinterpret_cast<uintptr_t>(&Sinks));
    List.clear();
    for (VGLC_SRCSHADER_IRSHADER &S : shaders())
      List.push_back(&S);
    L = vglc::createLinker(std::make_unique<vglc::ContextLinkRequest>(
        *C, uint32_t(List.size()), List.data(), &Data, &Sinks.info));
    return vglc::LinkerTestAccess::runProgramSteps(*L, &Data, &Result) == 0;
  }
  // prepare, then the stage-module link (joins and lowering); its code.
  unsigned run(const VGLC_LINKPROGRAM_DATA &Request = {}) {
    if (!prepare(Request))
      return 4;
    return L->linkModules(Out, Data.specializationInfoPtr);
  }
  std::string log() const { return Sinks.info.getText(); }
  // Whether the stage-module link ran to its end without a line.
  bool endsAtLowering() const { return log().empty(); }
  vglc::Linker &linker() { return *L; }
  llvm::Module &module(uint32_t Position) { return *L->getModule(Position); }
  VGLC_GLSL_SYMBOLDATA &symbols(uint32_t Position) {
    return L->getSymbolData(Position);
  }
  // The record Name of Kind at Position among the active ones, or null.
  VGLC_GLSL_SYMBOL *record(uint32_t Position, uint32_t Kind, const char *Name) {
    VGLC_GLSL_SYMBOLDATA &D = symbols(Position);
    for (uint32_t I = 0; D.symbols[Kind] && I < D.active[Kind]; ++I)
      if (D.symbols[Kind][I].name &&
          std::string(D.symbols[Kind][I].name) == Name)
        return &D.symbols[Kind][I];
    return nullptr;
  }
  bool hasGlobal(uint32_t Position, const char *Name) {
    return module(Position).getGlobalVariable(Name, true) != nullptr;
  }

  llvm::Module *Out[vglc::MaxLinkStages] = {};

private:
  VGLC_LINKPROGRAM_DATA Data{};
  VGLC_LINKPROGRAM_RESULT Result{};
  TInfoSinkPair Sinks;
  std::optional<vgpu::SlotScope> SinkSlot;
  std::vector<VGLC_SRCSHADER_IRSHADER *> List;
  std::unique_ptr<vglc::Linker> L;
};

} // namespace vglc_test

#endif // VGLC_TESTS_INPROCESSLINK_H
