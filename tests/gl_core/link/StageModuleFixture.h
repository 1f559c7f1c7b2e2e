//===- StageModuleFixture.h - One stage module and its updater -*- C++ -*-===//
//
// The link-time services of the module updater on a module parsed from IR
// text: a context of the test client (typical device answers, the chip of
// the test) gives the device record and the target triple; the updater is
// bound to the parsed module as the linker binds it.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_STAGEMODULEFIXTURE_H
#define VGLC_TESTS_STAGEMODULEFIXTURE_H

#include "TestClient.h"

#include "gl_core/Context.h"
#include "gl_core/LLVMModuleUpdater.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vglc_test {

class StageModule {
public:
  explicit StageModule(uint32_t ChipId = 0x05050100, int32_t Family = 2)
      : Client(ChipId, Family) {
    Client.answerAsTypicalDevice();
    Ctx = static_cast<vglc::Context *>(VGLCCreateContext(&Client.interface()));
    EXPECT_NE(Ctx, nullptr);
    Device = Ctx->getDeviceInfo();
    vgpu::setTargetTriple(*Ctx->getLLVMContext(), Ctx->getTargetTriple(false));
  }
  ~StageModule() {
    U.reset();
    M.reset();
    if (Ctx)
      VGLCDestroyContext(Ctx);
  }
  StageModule(const StageModule &) = delete;
  StageModule &operator=(const StageModule &) = delete;

  // Parses Text (a failed parse fails the test) and binds the updater to it
  // for Stage.
  LLVMModuleUpdater &parse(const std::string &Text, int32_t Stage,
                           bool ApiFlag = false) {
    llvm::SMDiagnostic Error;
    U.reset();
    M = llvm::parseAssemblyString(Text, Error, *Ctx->getLLVMContext());
    if (!M) {
      std::string Message;
      llvm::raw_string_ostream OS(Message);
      Error.print("fixture", OS);
      ADD_FAILURE() << OS.str();
      M = std::make_unique<llvm::Module>("empty", *Ctx->getLLVMContext());
    }
    U = std::make_unique<LLVMModuleUpdater>();
    U->init(M.get(), Ctx->getLLVMContext(), &Device, Stage, ApiFlag);
    return *U;
  }

  std::string text() const {
    std::string S;
    llvm::raw_string_ostream OS(S);
    M->print(OS, nullptr);
    return OS.str();
  }
  // "" when the module verifies.
  std::string verify() const {
    std::string S;
    llvm::raw_string_ostream OS(S);
    return llvm::verifyModule(*M, &OS) ? OS.str() : std::string();
  }
  llvm::GlobalVariable *global(const std::string &Name) const {
    return M->getGlobalVariable(Name, true);
  }
  // Calls in "main" whose callee's name begins with Prefix, in order.
  std::vector<llvm::CallInst *> calls(llvm::StringRef Prefix) const {
    std::vector<llvm::CallInst *> Out;
    for (llvm::Function &F : *M)
      for (llvm::Instruction &I : llvm::instructions(F))
        if (auto *CI = llvm::dyn_cast<llvm::CallInst>(&I))
          if (CI->getCalledFunction() &&
              CI->getCalledFunction()->getName().starts_with(Prefix))
            Out.push_back(CI);
    return Out;
  }
  // The decoded nodes of a symbol list.
  std::vector<vgpu::VGPUSymbolInfo> symbols(const char *List) const {
    std::vector<vgpu::VGPUSymbolInfo> Out;
    if (llvm::NamedMDNode *N = M->getNamedMetadata(List))
      for (llvm::MDNode *Node : N->operands()) {
        vgpu::VGPUSymbolInfo Info;
        vgpu::decodeSymbolInfo(Node, Info);
        Out.push_back(Info);
      }
    return Out;
  }
  // The words of a meta-information global.
  std::vector<uint32_t> words(const char *Name, unsigned Count) const {
    std::vector<uint32_t> W(Count, 0);
    llvm::GlobalVariable *G = global(Name);
    if (G && G->hasInitializer())
      LLVMModuleUpdater::readConstantWords(G->getInitializer(), W, Count * 4);
    return W;
  }

  TestClient Client;
  vglc::Context *Ctx = nullptr;
  vglc::DeviceInfo Device;
  std::unique_ptr<llvm::Module> M;
  std::unique_ptr<LLVMModuleUpdater> U;
  TInfoSink Sink;
};

// The meta-information global of a stage module, all words zero.
inline std::string dxMetaInfo() {
  return "@__vorx_DXMetaInfo = constant <42 x i32> zeroinitializer, align 16\n";
}

} // namespace vglc_test

#endif // VGLC_TESTS_STAGEMODULEFIXTURE_H
