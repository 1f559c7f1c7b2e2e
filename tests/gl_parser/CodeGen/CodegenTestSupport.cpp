//===- CodegenTestSupport.cpp - GLSL source through the code generator ---===//
#include "llvm/VGPU/VGPUCommon.h"

#include "CodegenTestSupport.h"

#include "gl_parser/Include/GLSLFrontEnd.h"
#include "gl_parser/MachineIndependent/CompileDriver.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <sstream>

namespace vglc_test {

// Runs GLSL source through the compile driver with an IR generator attached and gathers the
// outcome for tests. SetUp creates the context, pool and sink slot, and TearDown undoes them in
// reverse order. A compile ties a request record, a compiler and a handle together in one Kept,
// then copies log and pointers into a CodegenRun. Those pointers hold only while the Kept stays in
// Runs, until releaseRuns or TearDown.
CodegenCompiler::CodegenCompiler(uint32_t RequestStage,
                                 const VGLC_SHADER_OPTIONS *Options,
                                 vglc::Context *Ctx, TInfoSink *Sink)
    : Compiler(RequestStage, Options, Ctx, Ctx->getLLVMContext(), Sink) {
  // The IR generator counts stages as the request does.
  Generator =
      std::make_unique<LLVMIRGen>(this, RequestStage, "shader", true);
  // IRGen only borrows the generator; Generator owns it.
  IRGen = Generator.get();
}

// Members die before the base class does, so the borrowed pointer is cleared first and the base
// destructor cannot see a dangling one.
CodegenCompiler::~CodegenCompiler() { IRGen = nullptr; }

void CodegenCompiler::getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) {
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
    Counts[K] = 0;
}

std::string CodegenRun::text() const {
  return Module ? printModule(*Module) : std::string();
}

// Counts lines, not hits: a line holding Needle twice adds one. The module is printed again on
// each call.
unsigned CodegenRun::count(const std::string &Needle) const {
  std::istringstream In(text());
  unsigned N = 0;
  for (std::string Line; std::getline(In, Line);)
    if (Line.find(Needle) != std::string::npos)
      ++N;
  return N;
}

uint32_t sourceVersion(const std::string &Source) {
  size_t At = Source.find("#version ");
  if (At == std::string::npos)
    return 100;
  // Skips the nine characters of the directive; stoul then stops at the first non-digit, so "310
  // es" gives 310. Without a number it throws.
  return uint32_t(std::stoul(Source.substr(At + 9)));
}

// What one run keeps alive: the request record the compiler points at, the
// compiler (with its generator) and the handle.
struct CodegenFixture::Kept {
  VGLC_SRCSHADER Request{};
  std::unique_ptr<CodegenCompiler> Compiler;
  TShHandle *Handle = nullptr;
  // The handle goes in the destructor body, before the compiler and the request it was made from
  // are destroyed as members.
  ~Kept() { destroyCompileHandle(Handle); }
};

CodegenFixture::CodegenFixture(int32_t Family) : Client(0x05050100, Family) {}
// Defined here because destroying Runs needs the complete Kept type.
CodegenFixture::~CodegenFixture() = default;

void CodegenFixture::SetUp() {
  Client.answerAsTypicalDevice();
  Ctx = static_cast<vglc::Context *>(VGLCCreateContext(&Client.interface()));
  // A failure leaves SetUp at once; TearDown still runs and therefore checks Ctx itself.
  ASSERT_NE(Ctx, nullptr);
  vgpu::setGlobalContext(Ctx->getLLVMContext());
  createThreadPool();
  GetGlobalPoolAllocator().push();
  vgpu::setSlotPtr(*Ctx->getLLVMContext(), vgpu::SlotInfoSink, &Sinks);
  initBuiltInResources(Ctx->getLimits(), Ctx->getSettings());
}

void CodegenFixture::releaseRuns() { Runs.clear(); }

void CodegenFixture::TearDown() {
  // Runs go first, while the pool, the sink slot and the context they were built on still exist.
  Runs.clear();
  if (!Ctx)
    return;
  vgpu::setSlotPtr<TInfoSinkPair>(*Ctx->getLLVMContext(), vgpu::SlotInfoSink,
                                  nullptr);
  GetGlobalPoolAllocator().pop();
  destroyThreadPool();
  vgpu::setGlobalContext(nullptr);
  VGLCDestroyContext(Ctx);
}

CodegenRun CodegenFixture::compile(
    uint32_t Stage, const std::string &Source,
    const std::function<void(VGLC_SHADER_OPTIONS &)> &Options) {
  CodegenRun Run;
  auto K = std::make_unique<Kept>();
  K->Request.stage = Stage;
  // The request borrows the caller's characters, so this pointer is good only as long as Source
  // lives.
  K->Request.source = Source.c_str();
  K->Request.sourceSize = uint32_t(Source.size());
  if (Options)
    Options(K->Request.options);
  // A new sink for each run keeps earlier messages out of this run's Log.
  Sinks.info = TInfoSink(TInfoSink::KeepText);
  K->Compiler = std::make_unique<CodegenCompiler>(Stage, &K->Request.options,
                                                  Ctx, &Sinks.info);
  K->Handle = createCompileHandle(&K->Request, sourceVersion(Source),
                                  K->Compiler.get(), DefaultExtensions);
  if (!K->Handle) {
    ADD_FAILURE() << "no compile handle for stage " << Stage;
    return Run;
  }
  const char *Strings[1] = {Source.c_str()};
  // A fatal error becomes a result, with its text added to the log, so that tests can check for
  // it.
  try {
    Run.Ok = compileShader(K->Handle, Strings, K->Compiler->getDevice(), 1,
                           K->Compiler.get());
  } catch (const vgpu::FatalError &E) {
    Run.Fatal = true;
    Run.Ok = false;
    Sinks.info.append(E.what());
  }
  Run.Log = Sinks.info.getText();
  Run.Gen = static_cast<Codegen *>(K->Handle);
  Run.Compiler = K->Compiler.get();
  LLVMIRGen &G = K->Compiler->generator();
  // The module is handed out only if code generation was entered and did not end fatally;
  // otherwise Module stays null.
  if (!Run.Fatal && G.module && Run.Gen->getCompileCalls()) {
    Run.Module = G.module;
    std::string Errors;
    llvm::raw_string_ostream OS(Errors);
    // verifyModule returns true when the module is broken.
    bool Broken = llvm::verifyModule(*Run.Module, &OS);
    if (Broken)
      Run.VerifyErrors = OS.str();
    if (ExpectVerifiedModules) {
      EXPECT_FALSE(Broken) << OS.str() << printModule(*Run.Module);
    }
  }
  // Moving the owner leaves the objects where they are on the heap, so the pointers in Run stay
  // valid as Runs grows.
  Runs.push_back(std::move(K));
  return Run;
}

CodegenRun CodegenFixture::compileOk(uint32_t Stage,
                                     const std::string &Source) {
  CodegenRun Run = compile(Stage, Source);
  // EXPECT is used because ASSERT cannot return from a function with a result. The run comes back
  // even on failure, so Module may be null.
  EXPECT_TRUE(Run.Ok) << Run.Log;
  EXPECT_TRUE(Run.Module != nullptr) << Run.Log;
  return Run;
}

Codegen &CodegenFixture::generator(uint32_t Stage, uint32_t Version) {
  auto K = std::make_unique<Kept>();
  K->Request.stage = Stage;
  K->Compiler = std::make_unique<CodegenCompiler>(Stage, &K->Request.options,
                                                  Ctx, &Sinks.info);
  K->Handle =
      createCompileHandle(&K->Request, Version, K->Compiler.get(), false);
  auto *Gen = static_cast<Codegen *>(K->Handle);
  // The driver does not run here, so the IR generator is attached by hand.
  Gen->setIRGenerator(&K->Compiler->generator());
  Runs.push_back(std::move(K));
  return *Gen;
}

} // namespace vglc_test
