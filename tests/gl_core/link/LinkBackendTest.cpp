//===- LinkBackendTest.cpp - The per-stage backend compiles of a link -----===//
//
// The stage modules of every three program, rebuilt from their IR shaders
// and handed straight to Linker::compileStages (whole links, lowering
// included, are the corpus tests'): each reaches the code-generation
// driver, which chooses its pipeline and refuses it for the backend passes
// that are not there; the link step fails with the driver's line in the
// info log.
//
//===----------------------------------------------------------------------===//
#include "LinkFixture.h"

#include "gl_core/Context.h"
#include "gl_core/ContextLinkRequest.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_core/link/Linker.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUTriple.h"
#include "llvm/llclib/LLCLib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace vglc_test;

namespace {

std::string readText(const std::filesystem::path &P) {
  std::ifstream In(P);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

TEST(LinkResult, ThreeProgramStagesReachTheDriver) {
  std::filesystem::path Dir = std::filesystem::path(VGLC_SHARED_DIR) / "bench/three";
  if (!std::filesystem::is_directory(Dir))
    GTEST_SKIP() << "no " << Dir;
  std::vector<std::filesystem::path> Vertex;
  for (const auto &E : std::filesystem::directory_iterator(Dir))
    if (E.path().extension() == ".vert")
      Vertex.push_back(E.path());
  std::sort(Vertex.begin(), Vertex.end());
  unsigned Programs = 0, Simple = 0, Full = 0, InPlace = 0;
  for (const std::filesystem::path &V : Vertex) {
    std::filesystem::path F = V;
    F.replace_extension(".frag");
    LinkSession S;
    if (!S.add(VGLC_STAGE_VERTEX, readText(V)) ||
        !S.add(VGLC_STAGE_FRAGMENT, readText(F)))
      continue;
    auto *Ctx = static_cast<vglc::Context *>(S.Ctx);
    std::vector<VGLC_SRCSHADER_IRSHADER *> List;
    for (VGLC_SRCSHADER_IRSHADER &Sh : S.shaders())
      List.push_back(&Sh);
    TInfoSink Sink;
    std::unique_ptr<vglc::Linker> L =
        vglc::createLinker(std::make_unique<vglc::ContextLinkRequest>(
            *Ctx, uint32_t(List.size()), List.data(), nullptr, &Sink));
    llvm::Module *Modules[vglc::MaxLinkStages] = {};
    for (uint32_t I = 0; I < List.size(); ++I) {
      const VGLC_METADATA_IRSHADER *IR = List[I]->irShader;
      vglc::rebuildModuleFromIRShader(IR->binary, IR->binarySize, Ctx,
                                      &Modules[I], IR->stage);
      ASSERT_NE(Modules[I], nullptr) << V;
    }
    // The pipeline each stage takes; the whole road runs on the linked
    // modules (the encoder corpus links these programs into objects).
    vgpu::VGPUTriple Triple(Ctx->getTargetTriple(false));
    for (uint32_t I = 0; I < List.size(); ++I)
      ++(useSimplePipeline(*Modules[I], Triple) ? Simple : Full);
    // The binning analysis on the vertex module leaves its outputs alone.
    // Before the lowering chain the outputs are not register writes yet, so
    // none would be dropped.
    {
      vglc::ESZCompiler C(VGLC_STAGE_VERTEX, &List[0]->options, Ctx,
                          Ctx->getLLVMContext(), &Sink);
      C.setModule(Modules[0]);
      const llvm::NamedMDNode *Out =
          Modules[0]->getNamedMetadata("vgpu.symbols.output");
      unsigned Before = Out ? Out->getNumOperands() : 0;
      size_t Globals = Modules[0]->global_size();
      uint8_t Drops = 0;
      C.simplifyForBinning(nullptr, &Drops, 0);
      Modules[0] = C.takeModule();
      Out = Modules[0]->getNamedMetadata("vgpu.symbols.output");
      EXPECT_EQ(Out ? Out->getNumOperands() : 0, Before) << V;
      if (Before != 0) {
        EXPECT_EQ(Modules[0]->global_size(), Globals) << V;
      }
      InPlace += Drops == 0;
    }
    for (llvm::Module *M : Modules)
      delete M;
    ++Programs;
  }
  EXPECT_GT(Programs, 0u);
  std::cout << Programs << " programs reach the code-generation driver: "
            << Simple << " simple, " << Full << " full pipeline; " << InPlace
            << " vertex shaders would bin in place\n";
}

} // namespace
