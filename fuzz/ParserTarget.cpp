//===- ParserTarget.cpp - Fuzz target: preprocessor and grammars ---------===//
//
// The shader text goes through the preprocessor and the scanner and parser
// of its version's grammar (ESSL 1.00 below version 300, ESSL 3.x from it),
// set up, run and torn down as one compile is. By the selector, either over
// a parse context that checks syntax only, or as the full semantic parse:
// the front end's compile driver with its grammar actions, checks and
// syntax-tree export, on one compiler context kept for the whole run as a
// driver keeps it.
//
// Every input runs on a thread with a driver worker's stack, in a pool mark
// of its own. A fatal error (an assertion
// of the front end) is a finding: bad text must end in error lines.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FuzzClient.h"
#include "FuzzTargets.h"
#include "ShaderText.h"
#include "SourceParse.h"

#include "gl_core/Compiler.h"
#include "gl_core/Context.h"
#include "gl_parser/Include/GLSLFrontEnd.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <string>

using namespace vglc_fuzz;

namespace {

// The compiler object the driver writes its results into; the parse step
// itself is the driver call below.
class FrontEndCompiler : public vglc::Compiler {
public:
  using vglc::Compiler::Compiler;
  unsigned parse(VGLC_SRCSHADER *, bool) override { return 0; }
  void getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) override {
    for (unsigned I = 0; I < VGLC_NUM_SYMBOL_KINDS; ++I)
      Counts[I] = 0;
  }
};

struct SemanticSetup {
  SemanticSetup() {
    Ctx = static_cast<vglc::Context *>(VGLCCreateContext(&Client.interface()));
    if (!Ctx)
      fail("parser", "no context");
  }
  FuzzClient Client;
  vglc::Context *Ctx = nullptr;
};

void parseSemantic(const ShaderText &Text) {
  static SemanticSetup *Setup = new SemanticSetup; // lives for the run
  vglc::Context *Ctx = Setup->Ctx;
  vgpu::setGlobalContext(Ctx->getLLVMContext());
  TInfoSinkPair Sinks;
  vgpu::setSlotPtr(*Ctx->getLLVMContext(), vgpu::SlotInfoSink, &Sinks);
  initBuiltInResources(Ctx->getLimits(), Ctx->getSettings());

  VGLC_SRCSHADER Request{};
  Request.stage = Text.interfaceStage();
  {
    FrontEndCompiler Compiler(Request.stage, &Request.options, Ctx,
                              Ctx->getLLVMContext(), &Sinks.info);
    TShHandle *Handle =
        createCompileHandle(&Request, uint32_t(Text.version), &Compiler, false);
    if (!Handle)
      fail("parser", "no compile handle for stage " +
                         std::to_string(Request.stage));
    TPoolAllocator &Pool = GetGlobalPoolAllocator();
    Pool.push();
    compileShader(Handle, Text.strings.data(), Compiler.getDevice(),
                  int(Text.strings.size()), &Compiler);
    Pool.pop();
    destroyCompileHandle(Handle);
  }
  releaseFreePoolPages();
  vgpu::setSlotPtr<TInfoSinkPair>(*Ctx->getLLVMContext(), vgpu::SlotInfoSink,
                                  nullptr);
  vgpu::setGlobalContext(nullptr);
}

} // namespace

int vglc_fuzz::runPreprocessorAndParser(const uint8_t *Data, size_t Size) {
  if (Size == 0)
    return 0;
  runOnDriverStack("parser", [&] {
    ShaderText Text(Data, Size);
    createThreadPool();
    try {
      if (Text.selector & SelSemantic) {
        parseSemantic(Text);
      } else {
        vglc_test::SourceUnit U;
        U.Strings = Text.strings;
        U.Version = Text.version;
        U.Stage = Text.parseStage();
        U.Preamble = Text.selector & SelPreamble;
        vglc_test::parseUnitSyntax(U);
      }
    } catch (const vgpu::FatalError &E) {
      fail("parser", std::string("fatal error: ") + E.what());
    }
    destroyThreadPool();
  });
  return 0;
}
