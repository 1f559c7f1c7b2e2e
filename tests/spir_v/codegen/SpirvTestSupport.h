//===- SpirvTestSupport.h - Assembly fixtures for the SPIR-V suites -------===//
//
// Modules are written as SPIR-V assembly and assembled with SPIRV-Tools; the
// fixture runs them through the compiler's parse under a request's recovery
// point and keeps the log, the verdict and the printed module.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_SPIRV_SPIRVTESTSUPPORT_H
#define VGLC_TESTS_SPIRV_SPIRVTESTSUPPORT_H

#include "gl_core/Context.h"
#include "gl_core/VGLCompiler.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "IRShaderBitcode.h"
#include "ReleaseCompileResult.h"
#include "spir_v/codegen/SPVCodegen.h"

#include "../../llvm/lib/Transforms/AnalysisManagersTestSupport.h"
#include "TestClient.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <spirv-tools/libspirv.hpp>

#include <gtest/gtest.h>

#include "llvm/Transforms/Utils/Cloning.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vglc_spirv_test {

using namespace llvm;

inline std::vector<uint32_t>
assemble(const std::string &Text,
         spv_target_env Env = SPV_ENV_UNIVERSAL_1_3) {
  spvtools::SpirvTools Tools(Env);
  std::vector<uint32_t> Words;
  std::string Message;
  Tools.SetMessageConsumer([&](spv_message_level_t, const char *, const spv_position_t &,
                               const char *M) { Message += M; });
  EXPECT_TRUE(Tools.Assemble(Text, &Words,
                             SPV_TEXT_TO_BINARY_OPTION_PRESERVE_NUMERIC_IDS))
      << Message;
  return Words;
}

inline bool validates(const std::vector<uint32_t> &Words,
                      std::string *Message = nullptr,
                      spv_target_env Env = SPV_ENV_UNIVERSAL_1_3) {
  spvtools::SpirvTools Tools(Env);
  Tools.SetMessageConsumer([&](spv_message_level_t, const char *,
                               const spv_position_t &, const char *M) {
    if (Message)
      *Message += M;
  });
  return Tools.Validate(Words);
}

// The validator's verdict with its message, for ASSERT_TRUE.
inline ::testing::AssertionResult validModule(const std::vector<uint32_t> &Words) {
  std::string Message;
  if (validates(Words, &Message))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Message;
}

const char *const Header = R"(
OpCapability Shader
%glsl = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
)";

// A fragment module: Header, the entry point of %main, then Body.
inline std::string fragment(const std::string &Decorations, const std::string &Body) {
  return std::string(Header) + "OpEntryPoint Fragment %main \"main\"\n"
         "OpExecutionMode %main OriginUpperLeft\n" + Decorations +
         "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" + Body;
}

// A GLCompute module with local size 1 1 1 (or Modes), Capabilities after
// Shader.
inline std::string compute(const std::string &Decorations,
                           const std::string &Body,
                           const std::string &Capabilities = "",
                           const std::string &Modes =
                               "OpExecutionMode %main LocalSize 1 1 1\n") {
  return "OpCapability Shader\n" + Capabilities +
         "%glsl = OpExtInstImport \"GLSL.std.450\"\n"
         "OpMemoryModel Logical GLSL450\n"
         "OpEntryPoint GLCompute %main \"main\"\n" + Modes + Decorations +
         "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" + Body;
}

// The calls of main's IR to functions whose names start with Prefix, in
// order, each as the text after "call ".
inline std::vector<std::string> callsTo(const std::string &IR,
                                        const std::string &Prefix) {
  std::vector<std::string> Out;
  size_t Main = IR.find("@main(");
  for (size_t P = IR.find("call ", Main == std::string::npos ? 0 : Main);
       P != std::string::npos; P = IR.find("call ", P + 1)) {
    size_t At = IR.find('@', P);
    size_t End = IR.find('\n', P);
    if (At == std::string::npos || At > End)
      continue;
    if (IR.compare(At + 1, Prefix.size(), Prefix) == 0)
      Out.push_back(IR.substr(At + 1, End - At - 1));
  }
  return Out;
}

const char *const EmptyMain = R"(
%main = OpFunction %void None %fnvoid
%entry = OpLabel
OpReturn
OpFunctionEnd
)";

// What a test reads of one symbol of the module.
struct SymbolView {
  std::string name, name2;
  uint32_t locationWord = 0, addressWord = 0, storageClass = 0, kind = 0;
  uint32_t location = 0, flags = 0, word1 = 0, memberWord = 0;
  int32_t binding = -1, atomicOffset = 0;
  uint32_t imageFormat = 0;
  const void *parent = nullptr;
  const void *declaring = nullptr;
  const void *self = nullptr;
  uint32_t slot() const { return locationWord & 0xFFFFF; }
  uint32_t interpolationMode() const { return (addressWord >> 21) & 7; }
};

struct Outcome {
  unsigned code = 0;
  std::string log;
  bool verified = false;
  std::string ir;
  bool deferred = false;
  // A copy of the module, when the fixture's keepModule is set.
  std::unique_ptr<llvm::Module> module;
  std::vector<SymbolView> symbols;
  // The symbol of a name; fails the test when there is none.
  const SymbolView &symbol(const std::string &Name) const {
    for (const SymbolView &S : symbols)
      if (S.name == Name)
        return S;
    ADD_FAILURE() << "no symbol " << Name;
    static const SymbolView None;
    return None;
  }
  bool hasSymbol(const std::string &Name) const {
    for (const SymbolView &S : symbols)
      if (S.name == Name)
        return true;
    return false;
  }
};

class SpirvFixture : public ::testing::Test {
protected:
  SpirvFixture() {
    Client.answerAsTypicalDevice();
    Ctx = static_cast<vglc::Context *>(VGLCCreateContext(&Client.interface()));
    if (!getCurrentPoolAllocatorIfSet()) {
      createThreadPool();
      OwnPool = true;
    }
  }
  ~SpirvFixture() override {
    if (OwnPool)
      destroyThreadPool();
    VGLCDestroyContext(Ctx);
  }

  // Parses Words as a module of Stage, under the request's recovery point.
  Outcome parse(const std::vector<uint32_t> &Words, unsigned Stage = 4,
                bool LinkTime = false, const char *Entry = "main") {
    Outcome O;
    VGLC_SRCSHADER R{};
    R.stage = Stage;
    R.source = Words.data();
    R.sourceSize = uint32_t(Words.size() * 4);
    R.options.apiType = 1;
    R.options.entryPoint = Entry;
    if (Prepare)
      Prepare(R);
    TInfoSinkPair Sink;
    vglc::VGLCompiler C(Stage, &R.options, Ctx, Ctx->getLLVMContext(),
                        &Sink.info);
    if (!specConstants.empty())
      C.setSpecConstants(&specConstants);
    C.setInputAttachments(inputAttachments);
    GetGlobalPoolAllocator().push();
    O.code = Ctx->runRequest(99, [&] { return C.parse(&R, LinkTime); },
                             &Sink.info);
    // Before the pool goes: the code generator's records live in it.
    if (inspect)
      inspect(C);
    GetGlobalPoolAllocator().pop();
    O.log = Sink.info.c_str();
    O.deferred = C.isDeferred();
    if (O.code == 0 && C.getModule()) {
      O.verified = !verifyModule(*C.getModule(), &errs());
      raw_string_ostream OS(O.ir);
      C.getModule()->print(OS, nullptr);
      if (keepModule)
        O.module = llvm::CloneModule(*C.getModule());
    }
    if (SPVCodegen *G = C.getCodegen()) {
      for (Symbol *S : G->symbolManager->getAllSymbols()) {
        SymbolView V;
        V.name = S->name;
        V.name2 = S->name2;
        V.locationWord = S->locationWord;
        V.addressWord = S->addressWord;
        V.storageClass = S->storageClass;
        V.kind = S->getKind();
        V.location = S->getLocation();
        V.flags = S->flags;
        V.word1 = S->word1;
        V.memberWord = uint32_t(S->pairB[1]);
        V.binding = S->explicitBinding;
        V.atomicOffset = S->exportInfo.atomicOffset;
        V.imageFormat = S->exportInfo.imageFormat;
        V.parent = S->parentBlock;
        V.declaring = S->declaringSymbol;
        V.self = S;
        O.symbols.push_back(V);
      }
    }
    return O;
  }
  Outcome parseText(const std::string &Text, unsigned Stage = 4) {
    std::vector<uint32_t> W = assemble(Text);
    return parse(W, Stage);
  }

  // Request options of the next parses (apiType and entryPoint are set).
  std::function<void(VGLC_SRCSHADER &)> Prepare;

  vglc_test::TestClient Client;
  vglc::Context *Ctx = nullptr;
  // Runs after each parse, with the compiler and its code generator.
  std::function<void(vglc::VGLCompiler &)> inspect;
  // SpecId values of the parse, and the link's input-attachment table.
  std::map<uint32_t, uint32_t> specConstants;
  const void *inputAttachments = nullptr;
  bool keepModule = false;
  bool OwnPool = false;
};

// One request of a SPIR-V module through the exported interface: its code,
// its log and, for a module it accepted, whether the exported bitcode reads
// back as a module that verifies.
struct InterfaceOutcome {
  unsigned code = 0;
  std::string log;
  bool hasShader = false;
  bool verified = false;
  // undefinedMemoryUse and namedSpaceAccessCount of the exported module.
  std::string undefinedMemory;
  unsigned namedSpaceAccesses = 0;
};

// The pointer operand of a load, store or atomic, else null.
inline const Value *accessedPointer(const Instruction &I) {
  if (const auto *A = dyn_cast<AtomicRMWInst>(&I))
    return A->getPointerOperand();
  if (const auto *X = dyn_cast<AtomicCmpXchgInst>(&I))
    return X->getPointerOperand();
  return getLoadStorePointerOperand(&I);
}

// The first access in M that LLVM takes as undefined behaviour, empty when
// there is none: a load, store or atomic (instruction or call) through a
// null or poison pointer of address space 0, or the trap the clean-up
// leaves behind such a store.
inline std::string undefinedMemoryUse(const Module &M) {
  for (const Function &F : M)
    for (const BasicBlock &B : F)
      for (const Instruction &I : B) {
        std::string Where = F.getName().str() + ": ";
        const Value *P = accessedPointer(I);
        if (const auto *C = dyn_cast<CallBase>(&I))
          if (const Function *Callee = C->getCalledFunction()) {
            if (Callee->getName() == "llvm.vgpu.vm.trap")
              return Where + "calls llvm.vgpu.vm.trap";
            // A buffer atomic is a call on its address.
            if (Callee->getName().contains(".atomic") && C->arg_size() &&
                C->getArgOperand(0)->getType()->isPointerTy())
              P = C->getArgOperand(0);
          }
        if (!P || P->getType()->getPointerAddressSpace() != 0)
          continue;
        if (isa<ConstantPointerNull>(P) || isa<UndefValue>(P)) {
          std::string Text;
          raw_string_ostream OS(Text);
          I.print(OS);
          return Where + Text;
        }
      }
  return "";
}

// Loads, stores and atomics of M through named address spaces.
inline unsigned namedSpaceAccessCount(const Module &M) {
  unsigned N = 0;
  for (const Function &F : M)
    for (const BasicBlock &B : F)
      for (const Instruction &I : B)
        if (const Value *P = accessedPointer(I))
          N += vgpu::contract::isNamedAddrSpace(
              P->getType()->getPointerAddressSpace());
  return N;
}

// Compiles R through the interface and reads back the IR shader, which
// Inspect (if given) sees while it lives.
inline InterfaceOutcome
compileRequest(vglc_test::TestClient &Client, void *Ctx, VGLC_SRCSHADER R,
               const std::function<void(const Module &)> &Inspect = {}) {
  InterfaceOutcome O;
  VGLC_COMPILETOIR_RESULT Result{};
  O.code = VGLCCompileToIRShader(Ctx, &R, &Result);
  if (Result.infoLog)
    O.log = VGLCInfoLogText(Result.infoLog);
  if (Result.irShader) {
    O.hasShader = true;
    std::string Bitcode;
    if (vglc_tools::findBitcodeSection(Result.irShader->binary,
                                       Result.irShader->binarySize, Bitcode)) {
      LLVMContext C;
      auto M = parseBitcodeFile(
          MemoryBufferRef(StringRef(Bitcode.data(), Bitcode.size()), "ir"), C);
      if (M) {
        O.verified = !verifyModule(**M, &errs());
        O.undefinedMemory = undefinedMemoryUse(**M);
        O.namedSpaceAccesses = namedSpaceAccessCount(**M);
        if (Inspect)
          Inspect(**M);
      } else
        consumeError(M.takeError());
    }
  }
  vglc_test::releaseCompileResult(Client, Result);
  return O;
}

inline InterfaceOutcome
compileModule(vglc_test::TestClient &Client, void *Ctx,
              const std::vector<uint32_t> &Words, unsigned Stage,
              const std::function<void(const Module &)> &Inspect = {}) {
  VGLC_SRCSHADER R{};
  R.stage = Stage;
  R.source = Words.data();
  R.sourceSize = uint32_t(Words.size() * 4);
  R.options.apiType = 1;
  R.options.entryPoint = "main";
  return compileRequest(Client, Ctx, R, Inspect);
}

// The GLSL road of the same request.
inline InterfaceOutcome compileGlsl(vglc_test::TestClient &Client, void *Ctx,
                                    const std::string &Source,
                                    unsigned Stage) {
  VGLC_SRCSHADER R{};
  R.stage = Stage;
  R.source = Source.c_str();
  R.sourceSize = uint32_t(Source.size());
  return compileRequest(Client, Ctx, R);
}

// A module of Model: Caps and Header, the entry point with Interface,
// Modes, Names, Decorations, the void types, Types and an empty main.
inline std::string stageModule(const std::string &Caps, const std::string &Model,
                               const std::string &Interface,
                               const std::string &Modes,
                               const std::string &Names,
                               const std::string &Decorations,
                               const std::string &Types,
                               const std::string &Main = EmptyMain) {
  return Caps + Header + "OpEntryPoint " + Model + " %main \"main\" " +
         Interface + "\n" + Modes + Names + Decorations +
         "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" + Types + Main;
}

// Text with Extension declared after its first capability.
inline std::string withExtension(std::string Text, const std::string &Extension) {
  size_t At = Text.find("OpCapability Shader\n");
  if (At != std::string::npos)
    Text.insert(At + 20, "OpExtension \"" + Extension + "\"\n");
  return Text;
}

// The value a function returns in its IR (the operand of its ret).
inline Value *returnedValue(Function &F) {
  for (BasicBlock &B : F)
    if (auto *R = dyn_cast<ReturnInst>(B.getTerminator()))
      return R->getReturnValue();
  return nullptr;
}

// Buffer, offset, stride and stream of each capture record, by global
// name, then 1 when its operand 5 is set.
inline std::map<std::string, std::vector<uint64_t>> captureRecords(vglc::VGLCompiler &C) {
  std::map<std::string, std::vector<uint64_t>> Out;
  NamedMDNode *N = C.getModule()->getNamedMetadata("tarn.transform.feedback");
  if (!N)
    return Out;
  for (MDNode *Op : N->operands()) {
    auto *V = dyn_cast_or_null<ValueAsMetadata>(Op->getOperand(0).get());
    if (!V || Op->getNumOperands() != 7)
      continue;
    std::vector<uint64_t> &R = Out[V->getValue()->getName().str()];
    for (unsigned I = 1; I <= 4; ++I)
      R.push_back(mdconst::extract<ConstantInt>(Op->getOperand(I))->getZExtValue());
    R.push_back(Op->getOperand(5) ? 1 : 0);
  }
  return Out;
}

// Runs FPM over every function of M, LLVM's analyses registered.
inline void runFunctionPasses(Module &M, FunctionPassManager FPM) {
  vgpu_test::AnalysisManagers AM;
  ModulePassManager MPM;
  MPM.addPass(createModuleToFunctionPassAdaptor(std::move(FPM)));
  MPM.run(M, AM.MAM);
}

inline std::string errorLine(const std::string &Reason) {
  return "ERROR: " + Reason + "\n";
}

} // namespace vglc_spirv_test

#endif
