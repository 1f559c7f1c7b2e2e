//===- BackendIRCorpusTest.cpp - The IR stage of the backend on the corpus ===//
//
// The exported module of every pass shader of ../shared/conformance and of
// every three.js stage goes through the backend's IR passes up to the
// selector: each pass alone, then the simple pipeline's order (preparation,
// combine groups, literals, undef initialisation), the full route's (the
// driver's literals and undef initialisation, then preparation and combine
// groups) and the simple order after the uniformity analysis and the
// preamble, the module verified after each pass. After literal lowering
// every register read dominates its uses, no constant that the rule moves
// into the constant file is left unless the room ran out (counted), and the
// store count is written; no "__preamble_" copy survives and every preamble
// global is recorded. After all passes no fneg, shufflevector, vector PHI or
// undefined operand is left, and the result is the same in a second LLVM
// context and, for the three.js stages, in vgpu-llc processes (both
// pipelines and the preamble, each twice). Scalarization, forced on each
// module, and OptimizeVGPU leave no vector load, vector PHI, shufflevector
// or fdiv, verified after each. The 64-bit emulation, forced on each module
// (as kind 15), keeps every block name and drops the lifetime calls,
// verified. Shaders that fail are listed
// with their reason in backend-ir-corpus-known.txt.
//
//===----------------------------------------------------------------------===//
#include "VGPUIRPassTestSupport.h"

#include "VGPULiteralLowering.h"
#include "VGPUOptimize.h"
#include "VGPUPreambleTransform.h"
#include "VGPUI64Emulate.h"
#include "VGPUScalarization.h"

#include "gl_core/ESZCompiler.h"

#include "ConformanceCases.h"
#include "JitHarness.h"
#include "SweepBitcode.h"

#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Program.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace llvm;
using namespace vglc_test;

namespace {

using Job = SweepJob;

// What the three passes left that selection cannot take; "" when nothing.
std::string leftForSelection(const Module &M) {
  for (const Function &F : M)
    for (const BasicBlock &BB : F)
      for (const Instruction &I : BB) {
        if (isa<UnaryOperator>(I) && I.getOpcode() == Instruction::FNeg)
          return "fneg";
        if (isa<ShuffleVectorInst>(I))
          return "shufflevector";
        if (isa<PHINode>(I) && I.getType()->isVectorTy())
          return "vector phi";
        for (const Use &U : I.operands()) {
          if (isa<UndefValue>(U.get()))
            return "undef operand";
          if (auto *CV = dyn_cast<ConstantVector>(U.get()))
            for (const Use &E : CV->operands())
              if (isa<UndefValue>(E.get()))
                return "undef lane of an operand";
        }
      }
  return "";
}

// What scalarization and OptimizeVGPU left that they remove; "" when
// nothing.
std::string leftByScalarization(const Module &M) {
  for (const Function &F : M)
    for (const BasicBlock &BB : F)
      for (const Instruction &I : BB) {
        if (isa<LoadInst>(I) && I.getType()->isVectorTy())
          return "vector load";
        if (isa<PHINode>(I) && I.getType()->isVectorTy())
          return "vector phi";
        if (isa<ShuffleVectorInst>(I))
          return "shufflevector";
        if (I.getOpcode() == Instruction::FDiv)
          return "fdiv";
      }
  return "";
}

std::string printed(const Module &M) {
  std::string S;
  raw_string_ostream OS(S);
  M.print(OS, nullptr);
  return S;
}

bool broken(const Module &M, const char *After, std::string &Problem) {
  std::string S;
  raw_string_ostream OS(S);
  if (!verifyModule(M, &OS))
    return false;
  Problem = std::string("broken after ") + After + ": " +
            OS.str().substr(0, OS.str().find('\n'));
  return true;
}

// Scalarization forced on the module (element 3 of the shader-kind global
// zeroed where it is set), then OptimizeVGPU, verified after each.
// Sets element Index of the shader-kind global to Value.
void setShaderKindElement(Module &M, unsigned Index, unsigned Value) {
  GlobalVariable *G = M.getGlobalVariable("__vorx_gShaderLang");
  auto *C = G ? dyn_cast_or_null<Constant>(G->getInitializer()) : nullptr;
  if (!C)
    return;
  SmallVector<Constant *, 4> Elts;
  for (unsigned I = 0; I != 4; ++I)
    Elts.push_back(I == Index ? ConstantInt::get(Type::getInt32Ty(M.getContext()), Value)
                              : C->getAggregateElement(I));
  G->setInitializer(ConstantVector::get(Elts));
}

std::string scalarizeStep(Module &M) {
  setShaderKindElement(M, 3, 0);
  VGPUScalarizationPass S;
  bool Defined = any_of(M, [](const Function &F) { return !F.isDeclaration(); });
  if (!S.runOnModule(M) && Defined)
    return "scalarization left the module alone";
  std::string Problem;
  if (broken(M, "VGPUScalarization", Problem))
    return Problem;
  OptimizeVGPU O;
  O.runOnModule(M);
  if (broken(M, "OptimizeVGPU", Problem))
    return Problem;
  std::string Left = leftByScalarization(M);
  return Left.empty() ? "" : Left + " left after scalarization";
}

// The 64-bit emulation forced on the module (its shader kind set to 15):
// verified, the block names of every function kept, no lifetime call left.
std::string emulateStep(Module &M) {
  setShaderKindElement(M, 1, 15);
  auto Blocks = [&M] {
    std::vector<std::string> Names;
    for (const Function &F : M)
      for (const BasicBlock &BB : F)
        Names.push_back(F.getName().str() + ":" + BB.getName().str());
    // The copy of the returning block moves behind the others.
    std::sort(Names.begin(), Names.end());
    return Names;
  };
  std::vector<std::string> Before = Blocks();
  VGPUI64EmulatePass E;
  bool Defined = any_of(M, [](const Function &F) { return !F.isDeclaration(); });
  if (!E.runOnModule(M) && Defined)
    return "the emulation left the module alone";
  std::string Problem;
  if (broken(M, "VGPUEmulate", Problem))
    return Problem;
  if (Blocks() != Before)
    return "the emulation renamed blocks";
  for (const Function &F : M)
    if (F.getName().starts_with("llvm.lifetime.") && !F.use_empty())
      return "a lifetime call left after the emulation";
  return "";
}

using Step = std::function<void(Module &, VGPUTargetMachine &)>;

void prepareStep(Module &M, VGPUTargetMachine &TM) {
  std::unique_ptr<FunctionPass> P(createVGPUISelPreparePass(&TM, false));
  for (Function &F : M)
    if (!F.isDeclaration())
      P->runOnFunction(F);
}

void combineStep(Module &M, VGPUTargetMachine &) {
  VGPUConvertMetadataToCombine P;
  for (Function &F : M)
    if (!F.isDeclaration())
      P.runOnFunction(F);
}

void undefStep(Module &M, VGPUTargetMachine &) {
  VGPUUndefInitialization::runOnModule(M);
}

// What a run of literal lowering left; "" when it holds.
std::string checkLiterals(Module &M, VGPULiteralLoweringPass &P,
                          bool &RanOut) {
  RanOut = P.ranOutOfRoom();
  NamedMDNode *Count = M.getNamedMetadata("vgpu.constant_store.used");
  if (!Count || Count->getNumOperands() != 1)
    return "no constant-store count";
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    DominatorTree DT(F);
    for (Instruction &I : instructions(F)) {
      if (I.getName().starts_with("reg_"))
        for (Use &U : I.uses())
          if (!DT.dominates(&I, U))
            return "a register read does not dominate a use";
      for (unsigned K = 0; K != I.getNumOperands(); ++K)
        if (!RanOut && P.isLoweredOperand(I, K))
          return "a constant the rule lowers is left in " +
                 std::string(I.getOpcodeName());
    }
  }
  return "";
}

// Literal lowering made as the simple pipeline (0) or the driver (1) makes
// it, checked right after its run.
Step literalStep(bool Creator, std::string &Problem, bool &RanOut) {
  return [Creator, &Problem, &RanOut](Module &M, VGPUTargetMachine &TM) {
    std::unique_ptr<VGPULiteralLoweringPass> P(
        static_cast<VGPULiteralLoweringPass *>(
            createVGPULiteralLoweringPass(&TM, nullptr, 0, Creator)));
    P->runOnModule(M);
    if (Problem.empty())
      Problem = checkLiterals(M, *P, RanOut);
  };
}

// The uniformity analysis and the preamble, as the compile step runs them;
// "" when no copy survives and every preamble global is recorded.
std::string preambleStep(Module &M, bool &Made) {
  legacy::PassManager PM;
  PM.add(createUniformityAnalysisPass(false));
  PM.add(createVGPUPreambleTransformPass(nullptr, true, false));
  PM.run(M);
  Made = false;
  std::set<const Value *> Recorded;
  if (NamedMDNode *N = M.getNamedMetadata("vgpu.preamble.const"))
    for (MDNode *Node : N->operands())
      if (Node && Node->getNumOperands())
        if (auto *VM = dyn_cast_or_null<ValueAsMetadata>(Node->getOperand(0)))
          Recorded.insert(VM->getValue());
  for (Function &F : M)
    if (F.getName().starts_with("__preamble_"))
      return "a preamble copy survived";
  for (GlobalVariable &G : M.globals())
    if (G.getName().starts_with("preamble_")) {
      Made = true;
      if (!Recorded.count(&G))
        return "a preamble global is not recorded";
    }
  return "";
}

enum class Route { Simple, Full, Preamble, Scalarize, Emulate };

// The steps of a route in order, with their names.
std::vector<std::pair<std::string, Step>> routeSteps(Route R,
                                                     std::string &Problem,
                                                     bool &RanOut) {
  Step Lit = literalStep(R == Route::Full, Problem, RanOut);
  if (R == Route::Full)
    return {{"VGPULiteralLoweringPass", Lit},
            {"VGPUUndefInitialization", undefStep},
            {"VGPUISelPrepare", prepareStep},
            {"VGPUConvertMetadataToCombine", combineStep}};
  return {{"VGPUISelPrepare", prepareStep},
          {"VGPUConvertMetadataToCombine", combineStep},
          {"VGPULiteralLoweringPass", Lit},
          {"VGPUUndefInitialization", undefStep}};
}

struct RouteResult {
  std::string Text;
  bool RanOut = false, Preamble = false;
};

// Runs a route on the module of Bitcode in a context of its own; "" text
// with Problem set when something failed.
RouteResult pipeline(const std::string &Bitcode, Route R, std::string &Problem) {
  RouteResult Res;
  LLVMContext Ctx;
  SweepModule Loaded;
  if (!loadSweepModule(Bitcode, Ctx, Loaded, Problem))
    return Res;
  std::unique_ptr<Module> &M = Loaded.M;
  std::unique_ptr<VGPUTargetMachine> &TM = Loaded.TM;
  std::string Checked;
  try {
    if (R == Route::Simple) {
      // Each pass alone on a copy of the module.
      for (const auto &[Name, Run] : routeSteps(R, Checked, Res.RanOut)) {
        std::unique_ptr<Module> Copy = CloneModule(*M);
        Run(*Copy, *TM);
        if (broken(*Copy, Name.c_str(), Problem))
          return Res;
      }
      Checked.clear();
    }
    if (R == Route::Scalarize || R == Route::Emulate) {
      Problem = R == Route::Scalarize ? scalarizeStep(*M) : emulateStep(*M);
      if (!Problem.empty())
        return Res;
      Res.Text = printed(*M);
      return Res;
    }
    if (R == Route::Preamble) {
      std::string P = preambleStep(*M, Res.Preamble);
      if (!P.empty() || broken(*M, "VGPUPreambleTransform", Problem)) {
        if (Problem.empty())
          Problem = P;
        return Res;
      }
    }
    for (const auto &[Name, Run] : routeSteps(R, Checked, Res.RanOut)) {
      Run(*M, *TM);
      if (broken(*M, Name.c_str(), Problem))
        return Res;
    }
  } catch (const vgpu::FatalError &E) {
    Problem = std::string("fatal error: ") + E.what();
    return Res;
  }
  if (!Checked.empty()) {
    Problem = Checked;
    return Res;
  }
  std::string Left = leftForSelection(*M);
  if (!Left.empty()) {
    Problem = Left + " left for selection";
    return Res;
  }
  Res.Text = printed(*M);
  return Res;
}

// Stage counts over a sweep.
struct SweepCounts {
  std::atomic<size_t> RanOut{0}, Preambles{0};
};

std::string checkJob(TestClient &Client, void *Ctx, const Job &J,
                     std::string &Bitcode, SweepCounts &Counts) {
  std::string Problem;
  Bitcode = compileSweepJobToBitcode(Client, Ctx, J, Problem);
  if (Bitcode.empty())
    return Problem;
  for (Route R :
       {Route::Simple, Route::Full, Route::Preamble, Route::Scalarize,
        Route::Emulate}) {
    RouteResult First = pipeline(Bitcode, R, Problem);
    if (First.Text.empty())
      return Problem;
    if (pipeline(Bitcode, R, Problem).Text != First.Text)
      return "a second context gives other output";
    if (R == Route::Simple && First.RanOut)
      ++Counts.RanOut;
    if (R == Route::Preamble && First.Preamble)
      ++Counts.Preambles;
  }
  return "";
}

std::vector<std::string> runJobs(const std::vector<Job> &Jobs,
                                 std::vector<std::string> &Bitcodes,
                                 SweepCounts &Counts) {
  Bitcodes.assign(Jobs.size(), "");
  return runSweepJobs(
      Jobs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) {
        return checkJob(Client, Ctx, Jobs[I], Bitcodes[I], Counts);
      },
      6);
}

// vgpu-llc up to the selector in both pipelines and with the preamble, each
// twice; "" when every run succeeds with the same bytes and a store count.
std::string twoProcesses(const std::string &Bitcode, const std::string &Dir) {
  std::string In = Dir + "/m.bc";
  {
    std::ofstream Out(In, std::ios::binary);
    Out << Bitcode;
  }
  const std::vector<std::vector<StringRef>> Routes = {
      {"--pipeline=simple"}, {"--pipeline=full"},
      {"--pipeline=simple", "-enable-preamble"}};
  for (const std::vector<StringRef> &Route : Routes) {
    std::string Results[2];
    for (int K = 0; K < 2; ++K) {
      std::string Final = Dir + "/" + std::to_string(K) + ".ll";
      std::vector<StringRef> Args = {VGPU_LLC_PATH};
      Args.insert(Args.end(), Route.begin(), Route.end());
      for (StringRef A : {StringRef("-stop-before=VGPUInstructionSelector"),
                          StringRef("-verify-each"), StringRef(In),
                          StringRef("-o"), StringRef(Final)})
        Args.push_back(A);
      if (sys::ExecuteAndWait(VGPU_LLC_PATH, Args) != 0)
        return "vgpu-llc " + Route.front().str() + " failed";
      auto Buf = MemoryBuffer::getFile(Final);
      if (!Buf)
        return "no vgpu-llc output";
      Results[K] = (*Buf)->getBuffer().str();
    }
    if (Results[0] != Results[1])
      return "two processes give other output";
    if (Results[0].find("\n!vgpu.constant_store.used = ") == std::string::npos)
      return "vgpu-llc " + Route.front().str() + " wrote no store count";
    if (Results[0].find("define internal void @__preamble_") != std::string::npos)
      return "a preamble copy survived vgpu-llc";
  }
  return "";
}

const std::string KnownListPath =
    std::string(VGLC_SOURCE_DIR) +
    "/tests/llvm/lib/Target/Pelix/backend-ir-corpus-known.txt";

void runSweep(const char *Name, const std::vector<Job> &Jobs,
              bool Processes) {
  std::map<std::string, std::string> Known = loadReasonList(KnownListPath, '\t');
  std::vector<std::string> Bitcodes;
  std::vector<std::string> Problems;
  SweepCounts Counts;
  {
    vglc::GLSLIRGenerationScope On;
    Problems = runJobs(Jobs, Bitcodes, Counts);
  }
  if (Processes) {
    std::atomic<size_t> Next{0};
    std::vector<std::thread> Pool;
    for (unsigned T = 0; T < 6; ++T)
      Pool.emplace_back([&] {
        SmallString<64> Dir;
        if (sys::fs::createUniqueDirectory("backend-ir", Dir))
          return;
        for (size_t I; (I = Next++) < Jobs.size();)
          if (Problems[I].empty())
            Problems[I] = twoProcesses(Bitcodes[I], Dir.str().str());
        sys::fs::remove_directories(Dir);
      });
    for (std::thread &T : Pool)
      T.join();
  }
  size_t Passed = 0;
  std::string Unexpected, Stale;
  for (size_t I = 0; I < Jobs.size(); ++I) {
    bool Listed = Known.count(Jobs[I].Id) != 0;
    if (Problems[I].empty()) {
      ++Passed;
      if (Listed)
        Stale += "  " + Jobs[I].Id + "\n";
    } else if (!Listed) {
      Unexpected += "  " + Jobs[I].Id + ": " + Problems[I] + "\n";
    }
  }
  std::printf("%s: %zu modules, %zu through the IR stage; literal room ran out "
              "in %zu, %zu with a preamble\n",
              Name, Jobs.size(), Passed, Counts.RanOut.load(),
              Counts.Preambles.load());
  EXPECT_TRUE(Unexpected.empty())
      << "failures outside the known list:\n" << Unexpected;
  if (!Stale.empty())
    std::printf("listed shaders that now pass:\n%s", Stale.c_str());
}

// The vendor calls the host harness can run (its own meanings), besides
// LLVM's intrinsics and the component loads bound below.
bool hostRunnable(const Module &M) {
  static const std::set<std::string> Own = {
      "llvm.vgpu.max",    "llvm.vgpu.min",    "llvm.vgpu.absneg", "llvm.vgpu.clamp",
      "llvm.vgpu.selge",  "llvm.vgpu.getbit", "llvm.vgpu.mad",    "llvm.vgpu.rcp",
      "llvm.vgpu.rsq",    "llvm.vgpu.floor",  "llvm.vgpu.fceil",  "llvm.vgpu.trunc",
      "llvm.vgpu.fract",  "llvm.vgpu.sign",   "llvm.vgpu.fcreate.map2",
      "llvm.vgpu.icreate.map2", "llvm.vgpu.fcreate.map3", "llvm.vgpu.fcreate.map4"};
  for (const Function &F : M) {
    if (!F.isDeclaration() || F.use_empty())
      continue;
    if (F.getIntrinsicID() != Intrinsic::not_intrinsic)
      continue;
    std::string N = F.getName().str();
    unsigned Id = vgpu::lookupIntrinsicID(N.data(), N.size());
    if (!Id || !Own.count(vgpu::Intrinsic::getBaseName(Id).str()))
      return false;
  }
  return true;
}

// A constant of T from Rng: small integers, floats in [-4, 4], null pointers.
Constant *randomConstant(Type *T, std::mt19937 &Rng) {
  if (auto *VT = dyn_cast<FixedVectorType>(T)) {
    SmallVector<Constant *, 16> E;
    for (unsigned I = 0; I != VT->getNumElements(); ++I)
      E.push_back(randomConstant(VT->getElementType(), Rng));
    return ConstantVector::get(E);
  }
  if (auto *AT = dyn_cast<ArrayType>(T)) {
    SmallVector<Constant *, 16> E;
    for (uint64_t I = 0; I != AT->getNumElements(); ++I)
      E.push_back(randomConstant(AT->getElementType(), Rng));
    return ConstantArray::get(AT, E);
  }
  if (auto *ST = dyn_cast<StructType>(T)) {
    SmallVector<Constant *, 8> E;
    for (Type *FT : ST->elements())
      E.push_back(randomConstant(FT, Rng));
    return ConstantStruct::get(ST, E);
  }
  if (T->isFloatingPointTy())
    return ConstantFP::get(T, double(int(Rng() % 65) - 32) / 8.0);
  if (T->isIntegerTy())
    return ConstantInt::get(T, Rng() % 8);
  return Constant::getNullValue(T);
}

// Binds the module's inputs: every global without an initializer gets a
// random one, and the uniforms read at fixed addresses of their own address
// space (null, or an integer cast to a pointer) read a random block of words
// instead.
void bindInputs(Module &M, std::mt19937 &Rng) {
  for (GlobalVariable &G : M.globals())
    if (!G.hasInitializer())
      G.setInitializer(randomConstant(G.getValueType(), Rng));
  LLVMContext &Ctx = M.getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  Type *I8 = Type::getInt8Ty(Ctx);
  std::map<unsigned, GlobalVariable *> Blocks;
  auto Block = [&](unsigned AS) {
    GlobalVariable *&G = Blocks[AS];
    if (G)
      return G;
    auto *AT = ArrayType::get(I32, 4096);
    SmallVector<Constant *, 64> Words;
    for (unsigned W = 0; W != 4096; ++W) {
      float F = float(int(Rng() % 65) - 32) / 8.0f;
      uint32_t Bits;
      std::memcpy(&Bits, &F, 4);
      Words.push_back(ConstantInt::get(I32, Rng() % 2 ? Bits : Rng() % 8));
    }
    G = new GlobalVariable(M, AT, true, GlobalValue::InternalLinkage,
                           ConstantArray::get(AT, Words),
                           "uniforms." + std::to_string(AS), nullptr,
                           GlobalValue::NotThreadLocal, AS);
    G->setAlignment(Align(16));
    return G;
  };
  auto Named = [](Type *T) {
    auto *PT = dyn_cast<PointerType>(T);
    return PT && PT->getAddressSpace() >= 0x800000;
  };
  std::function<Constant *(Constant *)> Rebase = [&](Constant *C) -> Constant * {
    if (isa<ConstantPointerNull>(C) && Named(C->getType()))
      return Block(C->getType()->getPointerAddressSpace());
    auto *CE = dyn_cast<ConstantExpr>(C);
    if (!CE)
      return C;
    if (CE->getOpcode() == Instruction::IntToPtr && Named(CE->getType()))
      if (auto *K = dyn_cast<ConstantInt>(CE->getOperand(0)))
        return ConstantExpr::getGetElementPtr(
            I8, Block(CE->getType()->getPointerAddressSpace()),
            ConstantInt::get(I32, K->getZExtValue()));
    SmallVector<Constant *, 4> Ops;
    bool Changed = false;
    for (Value *Op : CE->operands()) {
      Ops.push_back(Rebase(cast<Constant>(Op)));
      Changed |= Ops.back() != Op;
    }
    return Changed ? CE->getWithOperands(Ops) : C;
  };
  for (Function &F : M)
    for (Instruction &I : instructions(F))
      for (Use &U : I.operands())
        if (auto *C = dyn_cast<Constant>(U.get()); C && !isa<GlobalValue>(C))
          if (Constant *New = Rebase(C); New != C)
            U.set(New);
}

// Every global's bytes after a run of Main's kernel.
std::string globalBytes(JitHarness &Jit, const Module &M) {
  std::string Bytes;
  for (const GlobalVariable &G : M.globals()) {
    void *P = Jit.global(G.getName());
    if (!P)
      continue;
    uint64_t Size = M.getDataLayout().getTypeAllocSize(G.getValueType());
    Bytes.append(static_cast<const char *>(P), Size);
  }
  return Bytes;
}

bool loadComponentOnHost(JitHostCall &C) {
  unsigned Bytes = (C.resultType().Bits + 7) / 8;
  uint64_t Addr = C.u(0) + C.u(1) * Bytes;
  uint64_t Word = 0;
  std::memcpy(&Word, reinterpret_cast<const void *>(Addr), Bytes);
  C.setRaw(Word);
  return true;
}

// "" when main computes the same before and after scalarization on random
// inputs, "skip" when a call has no host meaning.
std::string hostAgreement(const std::string &Bitcode) {
  LLVMContext Ctx;
  SweepModule Loaded;
  std::string Problem;
  if (!loadSweepModule(Bitcode, Ctx, Loaded, Problem))
    return Problem;
  Module &M = *Loaded.M;
  Function *Main = M.getFunction("main");
  if (!Main || Main->isDeclaration() || !hostRunnable(M))
    return "skip";
  // Scalarization reads undefined operands as zeros; so does the reference.
  VGPUUndefInitialization::runOnModule(M);
  std::mt19937 Rng(std::hash<std::string>()(Bitcode));
  bindInputs(M, Rng);
  JitHarness Jit;
  Jit.bind("llvm.vgpu.fload.component", loadComponentOnHost);
  Jit.bind("llvm.vgpu.iload.component", loadComponentOnHost);
  JitKernel Before = Jit.compile(*Main, {});
  if (!Before.valid())
    return "the vector module does not run on the host";
  Before.run(ArrayRef<uint64_t>());
  std::string Expected = globalBytes(Jit, M);
  VGPUScalarizationPass P;
  P.runOnModule(M);
  if (broken(M, "VGPUScalarization", Problem))
    return Problem;
  JitKernel After = Jit.compile(*M.getFunction("main"), {});
  if (!After.valid())
    return "the scalarized module does not run on the host";
  After.run(ArrayRef<uint64_t>());
  if (globalBytes(Jit, M) != Expected)
    return "the scalarized module computes other outputs";
  return "";
}

TEST(BackendIRCorpus, ThreeStagesAgreeOnTheHostAfterScalarization) {
  std::vector<Job> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  std::vector<std::string> Problems;
  {
    vglc::GLSLIRGenerationScope On;
    Problems = runSweepJobs(
        Jobs.size(),
        [&](TestClient &Client, void *Ctx, size_t I) {
          std::string Problem;
          std::string Bitcode =
              compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
          return Bitcode.empty() ? Problem : hostAgreement(Bitcode);
        },
        6);
  }
  size_t Ran = 0;
  std::string Failed;
  for (size_t I = 0; I != Jobs.size(); ++I) {
    if (Problems[I] == "skip")
      continue;
    ++Ran;
    if (!Problems[I].empty())
      Failed += "  " + Jobs[I].Id + ": " + Problems[I] + "\n";
  }
  std::printf("three: %zu of %zu stages run on the host before and after "
              "scalarization\n",
              Ran, Jobs.size());
  EXPECT_GT(Ran, 0u);
  EXPECT_TRUE(Failed.empty()) << Failed;
}

TEST(BackendIRCorpus, Gles2PassShaders) {
  std::vector<Job> Jobs = conformancePassJobs("gles2.jsonl", "gles2/");
  if (Jobs.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  runSweep("gles2", Jobs, false);
}

TEST(BackendIRCorpus, Gles3PassShaders) {
  std::vector<Job> Jobs = conformancePassJobs("gles3.jsonl", "gles3/");
  if (Jobs.empty())
    GTEST_SKIP() << "no conformance data beside the repository";
  runSweep("gles3", Jobs, false);
}

// Random modules with i64 arithmetic, vectors of i64 and memory: each is
// emulated and verifies, or is refused with the emulation's fatal error.
TEST(BackendIRCorpus, StressModulesEmulatedOrRefused) {
  ErrorOr<std::string> Stress = sys::findProgramByName("llvm-stress-19");
  if (!Stress)
    GTEST_SKIP() << "no llvm-stress-19";
  SmallString<128> Path;
  ASSERT_FALSE(sys::fs::createTemporaryFile("stress", "ll", Path));
  unsigned Emulated = 0, Refused = 0;
  for (unsigned Seed = 1; Seed <= 60; ++Seed) {
    std::string SeedArg = "-seed=" + std::to_string(Seed);
    std::string Out = Path.str().str();
    std::vector<StringRef> Args = {*Stress, SeedArg, "-size=60", "-o", Out};
    ASSERT_EQ(sys::ExecuteAndWait(*Stress, Args), 0) << SeedArg;
    IRPassFixture F("mk3av1-unknown-unknown");
    SMDiagnostic Diag;
    F.M = parseAssemblyFile(Out, Diag, F.Ctx);
    ASSERT_TRUE(F.M) << SeedArg << ": " << Diag.getMessage().str();
    F.M->setDataLayout(F.TM->createDataLayout());
    Type *I32 = Type::getInt32Ty(F.Ctx);
    Constant *Kind = ConstantVector::get(
        {ConstantInt::get(I32, 1), ConstantInt::get(I32, 15),
         ConstantInt::get(I32, 0), ConstantInt::get(I32, 0)});
    new GlobalVariable(*F.M, Kind->getType(), true, GlobalValue::ExternalLinkage,
                       Kind, "__vorx_gShaderLang");
    VGPUI64EmulatePass P;
    try {
      EXPECT_TRUE(P.runOnModule(*F.M)) << SeedArg;
    } catch (const vgpu::FatalError &E) {
      EXPECT_NE(std::string(E.what()).find("VGPUI64Emulate"), std::string::npos)
          << SeedArg << ": " << E.what();
      ++Refused;
      continue;
    }
    EXPECT_TRUE(F.verified()) << SeedArg;
    ++Emulated;
  }
  sys::fs::remove(Path);
  EXPECT_GT(Emulated, 10u);
  EXPECT_EQ(Emulated + Refused, 60u);
}

TEST(BackendIRCorpus, ThreeStagesInTwoProcesses) {
  std::vector<Job> Jobs = threeStageJobs();
  if (Jobs.empty())
    GTEST_SKIP() << "no application shaders beside the repository";
  EXPECT_GE(Jobs.size(), 292u);
  runSweep("three", Jobs, true);
}

} // namespace
