//===- VGPUPreambleTransform.cpp - Uniform work into a preamble -----------===//
//
// Runs after the uniformity analysis has marked instructions "uniform" (3)
// and before literal lowering. For each candidate function a copy is cut
// down to its uniform part, the values the main body needs are stored into
// preamble constants, the main body reads them back, and the copy is inlined
// between the preamble markers.
//
//===----------------------------------------------------------------------===//

#include "VGPUPreambleTransform.h"

#include "VGPUBreakComplexExprUtils.h"
#include "VGPUIselPrepareInternal.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetTransformInfo.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/Analysis/PostDominators.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/Debug.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <atomic>
#include <mutex>

using namespace llvm;
using namespace llvm::VGPU;
namespace VI = vgpu::Intrinsic;

cl::opt<bool> llvm::CLEnablePreamble("enable-preamble",
                                     cl::desc("Enable preamble transformation"),
                                     cl::init(false));
cl::opt<bool> llvm::DebugPreamble(
    "debug-preamble",
    cl::desc("Debug messages from preamble transformation and dump CFG in dot "
             "format"),
    cl::init(false), cl::Hidden);
cl::opt<bool> llvm::CFGPreamble(
    "cfg-preamble", cl::desc("Enable preamble of code with control-flow"),
    cl::init(false), cl::Hidden);
cl::opt<bool> llvm::StressEarlyPreamble(
    "stress-early-preamble",
    cl::desc("Enforce early preamble ON without any heuristics. Used for "
             "testing. "),
    cl::init(false), cl::Hidden);
static cl::opt<bool> StressPreamble(
    "stress-preamble",
    cl::desc("Enforce  preamble ON without any heuristics. Used for testing. "),
    cl::init(false), cl::Hidden);

namespace {

bool isUniform(const Instruction *I) { return vgpu::getUniformMark(I) == 3; }

void markUniform(Instruction *I) { vgpu::setUniformMark(I, 3); }

// The callee's name matches Base itself or one of its overloads.
bool calls(const Instruction &I, StringRef Base) {
  auto *CB = dyn_cast<CallBase>(&I);
  const Function *F = CB ? CB->getCalledFunction() : nullptr;
  if (!F)
    return false;
  StringRef N = F->getName();
  return N == Base || (N.starts_with(Base) && N.size() > Base.size() &&
                       N[Base.size()] == '.');
}

bool callsAny(const Instruction &I, ArrayRef<const char *> Names) {
  for (const char *N : Names)
    if (calls(I, N))
      return true;
  return false;
}

const char *const ConstantLoads[] = {
    "llvm.vgpu.sized.dyn.fldc", "llvm.vgpu.sized.dyn.ildc",
    "llvm.vgpu.sized.fldc",     "llvm.vgpu.sized.ildc",
    "llvm.vgpu.ildc",           "llvm.vgpu.fldc"};

const char *const Expensive[] = {"llvm.cos",      "llvm.exp2",     "llvm.log2",
                                 "llvm.vgpu.rcp", "llvm.vgpu.rsq", "llvm.sin",
                                 "llvm.sqrt"};

const char *const UnitCost[] = {
    "llvm.fabs", "llvm.iabs", "llvm.vgpu.absneg",
    "llvm.vgpu.calc.offset.bary.coords", "llvm.vgpu.clzs", "llvm.vgpu.dsxpp",
    "llvm.vgpu.dsypp", "llvm.vgpu.eval.pulled", "llvm.vgpu.fceil",
    "llvm.vgpu.fchkpt", "llvm.vgpu.floor", "llvm.vgpu.fract",
    "llvm.vgpu.iabsneg", "llvm.vgpu.iadd.sat", "llvm.vgpu.iadd.shr",
    "llvm.vgpu.ichkpt", "llvm.vgpu.imad", "llvm.vgpu.imax", "llvm.vgpu.imin",
    "llvm.vgpu.iselge", "llvm.vgpu.iselgt", "llvm.vgpu.isub.sat",
    "llvm.vgpu.isub.shr", "llvm.vgpu.mad", "llvm.vgpu.max", "llvm.vgpu.min",
    "llvm.vgpu.mmadsh", "llvm.vgpu.msad", "llvm.vgpu.mul16", "llvm.vgpu.mulhi",
    "llvm.vgpu.mulshi", "llvm.vgpu.roundaz", "llvm.vgpu.roundne",
    "llvm.vgpu.sad", "llvm.vgpu.selge", "llvm.vgpu.selgt",
    "llvm.vgpu.setup.bary.derivatives", "llvm.vgpu.shb", "llvm.vgpu.shlg",
    "llvm.vgpu.shlm", "llvm.vgpu.shrg", "llvm.vgpu.shrm", "llvm.vgpu.sign",
    "llvm.vgpu.smad24", "llvm.vgpu.smul24", "llvm.vgpu.trunc",
    "llvm.vgpu.uadd.sat", "llvm.vgpu.uadd.shr", "llvm.vgpu.umad",
    "llvm.vgpu.umad24", "llvm.vgpu.umadsh", "llvm.vgpu.umax", "llvm.vgpu.umin",
    "llvm.vgpu.umul16", "llvm.vgpu.umul24", "llvm.vgpu.umull16",
    "llvm.vgpu.usub.sat", "llvm.vgpu.usub.shr", "llvm.uadd.with.overflow",
    "llvm.usub.with.overflow"};

// Cost 0 or 1 and whether the instruction is an expensive call.
std::pair<unsigned, bool> classify(const Instruction &I) {
  if (isa<CallBase>(I)) {
    if (callsAny(I, Expensive))
      return {0, true};
    return {callsAny(I, UnitCost) ? 1u : 0u, false};
  }
  switch (I.getOpcode()) {
  case Instruction::Add: case Instruction::Mul: case Instruction::FMul:
  case Instruction::Trunc: case Instruction::ICmp: case Instruction::FCmp:
    return {1, false};
  default:
    return {0, false};
  }
}

unsigned elementCount(Type *T) {
  if (auto *VT = dyn_cast<FixedVectorType>(T))
    return VT->getNumElements();
  return 1;
}

unsigned typeCode(Type *T) {
  unsigned N = elementCount(T);
  bool Int = T->getScalarType()->isIntegerTy();
  if (N == 2)
    return Int ? 22 : 34;
  if (N == 3 || N == 4)
    return Int ? 23 : 35;
  return Int ? 4 : 8;
}

Type *elementOfWidth(Type *Like, unsigned Bits) {
  LLVMContext &Ctx = Like->getContext();
  if (Like->isIntegerTy()) {
    VGPU_ASSERT(Bits == 1 || Bits == 8 || Bits == 16 || Bits == 32,
                "VGPUPreambleTransform: a conversion outside the widths");
    return Type::getIntNTy(Ctx, Bits);
  }
  if (Bits == 16)
    return Type::getHalfTy(Ctx);
  if (Bits == 32)
    return Type::getFloatTy(Ctx);
  VGPU_UNREACHABLE("VGPUPreambleTransform: a conversion outside the widths");
}

Value *castElement(IRBuilder<> &B, Value *V, Type *To, const Twine &Name) {
  Type *From = V->getType();
  if (From == To)
    return V;
  unsigned FB = From->getScalarSizeInBits(), TB = To->getScalarSizeInBits();
  if (From->isIntegerTy())
    return FB > TB ? B.CreateTrunc(V, To, Name) : B.CreateSExt(V, To, Name);
  return FB > TB ? B.CreateFPTrunc(V, To, Name) : B.CreateFPExt(V, To, Name);
}

Instruction *insertionAfter(Instruction *V) {
  if (isa<PHINode>(V))
    return &*V->getParent()->getFirstInsertionPt();
  Instruction *Next = V->getNextNode();
  VGPU_ASSERT(Next, "VGPUPreambleTransform: a value last in its block");
  return Next;
}

// New instructions between two points get the uniform mark.
void markRange(Instruction *From, Instruction *To) {
  for (Instruction *I = From; I && I != To; I = I->getNextNode())
    markUniform(I);
}

std::atomic<unsigned> GraphCounter{0};

} // namespace

char VGPUPreambleTransformPass::ID = 0;

VGPUPreambleTransformPass::VGPUPreambleTransformPass()
    : VGPUPreambleTransformPass(nullptr, true, false) {}

VGPUPreambleTransformPass::VGPUPreambleTransformPass(VGPUTargetMachine *T,
                                                     bool Bindless, bool Early)
    : ModulePass(ID), TM(T), BindlessAware(Bindless), EarlyStress(Early) {}

VGPUPreambleTransformPass::~VGPUPreambleTransformPass() = default;

StringRef VGPUPreambleTransformPass::getPassName() const {
  return "Preamble Transformation";
}

void VGPUPreambleTransformPass::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<vgpu::UniformityAnalysisPass>();
}

bool VGPUPreambleTransformPass::runOnModule(Module &Mod) {
  transformModule(Mod);
  return true;
}

bool VGPUPreambleTransformPass::hasBindlessCB() const {
  return M->getNamedMetadata("vgpu.bindless.cb") != nullptr;
}

uint32_t VGPUPreambleTransformPass::computeBudget(Module &Mod) {
  if (VGPU::isLang7Kind14(Mod) || VGPU::isLang7Kind7(Mod)) {
    VGPU_ASSERT(TM, "VGPUPreambleTransform: a compute module without a "
                    "target machine");
    uint32_t Start, ImageEnd, ArgEnd;
    return TM->layoutKernelArguments(Mod, Start, ImageEnd, ArgEnd, nullptr,
                                     true);
  }
  uint64_t Limit = VGPUTTI::getConstantStoreLimit(Mod, nullptr);
  uint64_t Reserved = VGPUTTI::getConstantStoreReserved(Mod);
  uint64_t Buffers = 0;
  std::set<uint32_t> Seen;
  if (NamedMDNode *N = Mod.getNamedMetadata("vtarn_cb_locations"))
    for (unsigned I = 0; I != N->getNumOperands(); ++I) {
      MDNode *Node = N->getOperand(I);
      VGPU_ASSERT(Node, "VGPUPreambleTransform: a null constant-buffer location");
      vgpu::VGPUNamedPointer R;
      if (!vgpu::decodeNamedPointer(Node, R))
        continue;
      if (Seen.insert(R.word1).second)
        Buffers += R.word5;
    }
  uint64_t UsedSpace = Reserved + Buffers;
  return uint32_t((std::max(4 * Limit, UsedSpace) - UsedSpace) / 4);
}

bool VGPUPreambleTransformPass::transformModule(Module &Mod) {
  M = &Mod;
  UniformList.clear();
  DeleteSet.clear();
  bool Changed = false;
  Budget = computeBudget(Mod);
  if (Budget) {
    for (auto It = Mod.begin(); It != Mod.end();) {
      Function &F = *It++;
      if (F.isDeclaration())
        continue;
      if (!vgpu::isKernel(F) && F.getName() != "main")
        continue;
      if (!CFGPreamble && F.size() != 1)
        continue;
      UniformList.clear();
      for (BasicBlock &BB : F)
        for (Instruction &I : BB)
          if (isUniform(&I))
            UniformList.push_back(&I);
      if (!UniformList.empty())
        Changed |= extractPreamble(F);
    }
  }
  for (Function *F : DeleteSet) {
    VGPU_ASSERT(F, "VGPUPreambleTransform: a null preamble copy");
    F->dropAllReferences();
  }
  for (Function *F : DeleteSet)
    F->eraseFromParent();
  DeleteSet.clear();
  return Changed;
}

bool VGPUPreambleTransformPass::isProfitable(Function &F) {
  if (StressPreamble || (StressEarlyPreamble && EarlyStress))
    return true;
  unsigned Lang = VGPU::getShaderLanguage(*M);
  if (VGPU::isKind1Or15(*M) && Lang == 0)
    return false;
  if (VGPU::isShaderKindInMidSet(*M) && Lang == 0) {
    uint64_t Bits = 0;
    NamedMDNode *In = M->getOrInsertNamedMetadata("vgpu.symbols.input");
    for (MDNode *N : In->operands())
      if (N && N->getNumOperands())
        if (auto *G = mdconst::dyn_extract_or_null<GlobalVariable>(N->getOperand(0))) {
          Type *T = G->getValueType();
          Bits += uint64_t(T->getScalarSizeInBits()) * elementCount(T);
        }
    if (Bits / 8 >= 96)
      return false;
  }
  std::set<Instruction *> Uniform(UniformList.begin(), UniformList.end());
  unsigned U = 0, N = 0;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      if (BindlessAware && hasBindlessCB() && callsAny(I, ConstantLoads))
        return true;
      auto [C, E] = classify(I);
      if (Uniform.count(&I)) {
        if (isa<LoadInst>(I))
          return true;
        if (calls(I, "llvm.vgpu.iload.component") ||
            calls(I, "llvm.vgpu.fload.component") || E)
          return true;
        U += C;
      } else {
        N += C;
      }
    }
  if (!U)
    return false;
  if (!N)
    return true;
  return float(U) / float(N) >= 0.1f;
}

bool VGPUPreambleTransformPass::extractPreamble(Function &F) {
  for (Instruction *I : UniformList) {
    if (auto *L = dyn_cast<LoadInst>(I))
      if (L->getPointerAddressSpace() == 5 || L->isVolatile() || L->isAtomic())
        return false;
    if (auto *S = dyn_cast<StoreInst>(I))
      if (S->isVolatile() || S->isAtomic())
        return false;
    if (isa<FenceInst>(I))
      return false;
  }
  if (!isProfitable(F))
    return false;
  VMap.clear();
  Outputs.clear();
  Function *Copy = CloneFunction(&F, VMap);
  Copy->removeFnAttr(vgpu::getGPUAttrName(vgpu::GPUAttr::Kernel));
  Copy->setLinkage(GlobalValue::InternalLinkage);
  Copy->setName("__preamble_" + F.getName());
  Copy->removeFromParent();
  M->getFunctionList().push_front(Copy);
  DeleteSet.insert(Copy);
  pruneDivergentBranches(*Copy);
  if (DebugPreamble && F.size() > 1) {
    dbgs() << "MultiBB Kernel\n"
           << "Kernel CFG:\n-------------------\n";
    dumpGraph(F, true);
    dbgs() << "Preamble CFG before DCE:\n-------------------\n";
    dumpGraph(*Copy, false);
  }
  selectOutputs(*Copy);
  if (Outputs.empty())
    return false;
  rewriteMainBody(F);
  removeDeadCode(*Copy, true);
  removeDeadCode(F, false);
  SmallVector<Value *, 8> Args;
  for (Argument &A : F.args())
    Args.push_back(&A);
  if (DebugPreamble)
    dbgs() << "Preamble generated for " << F.getName() << "\n";
  auto [Begin, End] = getOrCreatePreambleMarkers(F);
  (void)Begin;
  CallInst *Call = CallInst::Create(Copy, Args, "", End);
  InlineFunctionInfo IFI;
  InlineResult R = InlineFunction(*Call, IFI);
  VGPU_ASSERT(R.isSuccess(), "VGPUPreambleTransform: the preamble could not "
                             "be inlined");
  return true;
}

void VGPUPreambleTransformPass::pruneDivergentBranches(Function &Copy) {
  PostDominatorTree PDT(Copy);
  std::vector<Instruction *> Queue;
  for (BasicBlock &BB : Copy) {
    Instruction *T = BB.getTerminator();
    if (!T || T->getNumSuccessors() < 2 || isUniform(T))
      continue;
    DomTreeNode *Node = PDT.getNode(&BB);
    VGPU_ASSERT(Node, "VGPUPreambleTransform: a block outside the "
                      "post-dominator tree");
    DomTreeNode *IDom = Node->getIDom();
    VGPU_ASSERT(IDom && IDom->getBlock(),
                "VGPUPreambleTransform: a block without a post-dominator");
    BranchInst::Create(IDom->getBlock(), T)->setDebugLoc(T->getDebugLoc());
    Queue.push_back(T);
  }
  for (Instruction *T : Queue)
    T->eraseFromParent();
  for (BasicBlock &BB : Copy)
    for (PHINode &P : make_early_inc_range(BB.phis())) {
      for (unsigned K = P.getNumIncomingValues(); K-- > 0;) {
        BasicBlock *In = P.getIncomingBlock(K);
        Instruction *T = In->getTerminator();
        bool Branches = false;
        if (T)
          for (unsigned S = 0; S != T->getNumSuccessors(); ++S)
            Branches |= T->getSuccessor(S) == &BB;
        if (!Branches)
          P.removeIncomingValue(K, false);
      }
      if (!P.getNumIncomingValues()) {
        P.replaceAllUsesWith(PoisonValue::get(P.getType()));
        P.eraseFromParent();
      }
    }
}

bool VGPUPreambleTransformPass::isWorthPassing(Value *V) {
  if (StressPreamble || (StressEarlyPreamble && EarlyStress))
    return true;
  while (true) {
    VGPU_ASSERT(V, "VGPUPreambleTransform: a null value in the worth check");
    auto *I = dyn_cast<Instruction>(V);
    if (!I)
      return false;
    if (isa<LoadInst>(I))
      return true;
    if (isa<CastInst>(I)) {
      V = I->getOperand(0);
      if (!isa<Instruction>(V))
        return false;
      continue;
    }
    if (isa<ExtractElementInst>(I)) {
      if (isa<Instruction>(I->getOperand(0)))
        V = I->getOperand(0);
      else if (isa<Instruction>(I->getOperand(1)))
        V = I->getOperand(1);
      else
        return false;
      continue;
    }
    if (callsAny(*I, {"llvm.opencl.get.global.size", "llvm.opencl.get.group.id",
                      "llvm.opencl.get.local.size"}))
      return false;
    if (callsAny(*I, ConstantLoads))
      return BindlessAware && hasBindlessCB();
    return true;
  }
}

Value *VGPUPreambleTransformPass::convertForStore(Instruction *V,
                                                  unsigned ToBits) {
  Type *T = V->getType();
  unsigned W = T->getScalarSizeInBits();
  if (W == ToBits)
    return V;
  Instruction *At = insertionAfter(V);
  IRBuilder<> B(At);
  Value *R;
  if (W == 64 && !T->isVectorTy()) {
    R = B.CreateBitCast(V, FixedVectorType::get(B.getInt32Ty(), 2));
  } else if (!T->isVectorTy()) {
    R = castElement(B, V, elementOfWidth(T, ToBits), V->getName());
  } else {
    unsigned N = elementCount(T);
    VGPU_ASSERT(VGPU::isSupportedCreateMapSize(N),
                "VGPUPreambleTransform: no create.map for the element count");
    Type *E = elementOfWidth(T->getScalarType(), ToBits);
    SmallVector<Value *, 16> Elts;
    for (unsigned K = 0; K != N; ++K) {
      Value *X = B.CreateExtractElement(V, uint64_t(K),
                                        V->getName() + "_" + Twine(K));
      Elts.push_back(castElement(B, X, E, V->getName() + "_" + Twine(K)));
    }
    Function *CM = VI::getDeclaration(
        *M, VGPU::getCreateMapIntrinsic(E->isIntegerTy(), N),
        {FixedVectorType::get(E, N), E});
    R = B.CreateCall(CM, Elts);
  }
  markRange(V->getNextNode(), At);
  return R;
}

Value *VGPUPreambleTransformPass::convertForRead(Instruction *V, Type *To,
                                                 Instruction *Before) {
  Type *T = V->getType();
  if (T == To)
    return V;
  IRBuilder<> B(Before);
  if (To->getScalarSizeInBits() == 64 && !To->isVectorTy()) {
    VGPU_ASSERT(T->isVectorTy() && T->getScalarSizeInBits() == 32,
                "VGPUPreambleTransform: a 64-bit read of another shape");
    return B.CreateBitCast(V, To);
  }
  if (!To->isVectorTy())
    return castElement(B, V, To, V->getName());
  unsigned N = elementCount(To);
  Type *E = To->getScalarType();
  SmallVector<Value *, 16> Elts;
  for (unsigned K = 0; K != N; ++K) {
    Value *X = B.CreateExtractElement(V, uint64_t(K), V->getName() + "_" + Twine(K));
    Elts.push_back(castElement(B, X, E, V->getName() + "_" + Twine(K)));
  }
  Function *CM = VI::getDeclaration(
      *M, VGPU::getCreateMapIntrinsic(E->isIntegerTy(), N), {To, E});
  return B.CreateCall(CM, Elts);
}

void VGPUPreambleTransformPass::selectOutputs(Function &Copy) {
  (void)Copy;
  LLVMContext &Ctx = M->getContext();
  for (Instruction *I : UniformList) {
    auto It = VMap.find(I);
    Value *Mapped = It == VMap.end() ? nullptr : It->second;
    auto *IC = dyn_cast_or_null<Instruction>(Mapped);
    VGPU_ASSERT(IC, "VGPUPreambleTransform: a uniform instruction whose copy "
                    "is no instruction");
    if (auto *L = dyn_cast<LoadInst>(IC)) {
      const Value *Obj = getUnderlyingObject(L->getPointerOperand(), 6);
      bool AllUniform = true;
      for (const User *U : Obj->users())
        if (auto *UI = dyn_cast<Instruction>(U))
          AllUniform &= isUniform(UI);
      if (!AllUniform)
        continue;
    }
    if (!isWorthPassing(IC) || IC->use_empty())
      continue;
    for (User *U : make_early_inc_range(IC->users())) {
      if (!Budget)
        return;
      auto *UI = dyn_cast<Instruction>(U);
      if (!UI || isUniform(UI) || Outputs.count(IC))
        continue;
      Type *T = IC->getType();
      Type *S = T->getScalarType();
      if (!(S->isIntegerTy() || S->isFloatingPointTy()) ||
          (T->isVectorTy() && !isa<FixedVectorType>(T)) ||
          (!T->isVectorTy() && !T->isSingleValueType()))
        continue;
      unsigned N = elementCount(T);
      if (Budget < N)
        continue;
      Budget -= N;
      Value *V = convertForStore(IC, 32);
      auto *G = new GlobalVariable(
          *M, V->getType(), false, GlobalValue::InternalLinkage,
          Constant::getNullValue(V->getType()),
          "preamble_" + IC->getName() + Twine(Budget), nullptr,
          GlobalValue::NotThreadLocal, 2);
      auto *VI0 = cast<Instruction>(V);
      auto *St = new StoreInst(V, G, insertionAfter(VI0));
      markUniform(St);
      vgpu::VGPUSymbolInfo R;
      R.value = G;
      R.kind = 29;
      R.field2 = elementCount(G->getValueType());
      R.field4 = typeCode(G->getValueType());
      M->getOrInsertNamedMetadata("vgpu.preamble.const")
          ->addOperand(vgpu::VGPUSymbolInfo::createMDNode(Ctx, R));
      Outputs[IC] = G;
    }
  }
}

void VGPUPreambleTransformPass::rewriteMainBody(Function &F) {
  std::vector<Instruction *> Work;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB)
      if (!isa<ReturnInst>(I) && isUniform(&I))
        Work.push_back(&I);
  for (Instruction *I : Work) {
    auto It = VMap.find(I);
    if (It == VMap.end())
      continue;
    auto Out = Outputs.find(It->second);
    if (Out == Outputs.end())
      continue;
    GlobalVariable *G = Out->second;
    Type *VT = G->getValueType();
    unsigned ID = VT->isIntOrIntVectorTy() ? VI::vgpu_global_iget_reg
                                           : VI::vgpu_global_fget_reg;
    Function *Decl =
        VI::getDeclaration(*M, ID, {VT, VI::OverloadType(G->getType(), VT)});
    Instruction *At = isa<PHINode>(I) ? &*I->getParent()->getFirstInsertionPt() : I;
    IRBuilder<> B(At);
    CallInst *Read = B.CreateCall(
        Decl, {G, B.getInt32(0), B.getInt32(elementCount(VT))});
    Read->setDebugLoc(I->getDebugLoc());
    markUniform(Read);
    Value *V = convertForRead(Read, I->getType(), At);
    I->replaceAllUsesWith(V);
    I->eraseFromParent();
  }
}

void VGPUPreambleTransformPass::removeDeadCode(Function &F, bool PreambleMode) {
  SetVector<Instruction *> Work;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB)
      Work.insert(&I);
  while (!Work.empty()) {
    Instruction *I = Work.pop_back_val();
    bool Dead;
    if (!PreambleMode || isUniform(I) || I->isTerminator())
      Dead = VGPUPrepare::isGPUTriviallyDead(I);
    else
      Dead = I->use_empty() || VGPUPrepare::isGPUTriviallyDead(I);
    if (!Dead)
      continue;
    for (Value *Op : I->operands())
      if (auto *OI = dyn_cast<Instruction>(Op))
        Work.insert(OI);
    Work.remove(I);
    I->eraseFromParent();
  }
  if (!PreambleMode)
    return;
  std::vector<Instruction *> Rest;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB)
      if (!isUniform(&I) && !I.isTerminator())
        Rest.push_back(&I);
  for (Instruction *I : Rest)
    I->dropAllReferences();
  for (Instruction *I : Rest) {
    I->replaceAllUsesWith(PoisonValue::get(I->getType()));
    I->eraseFromParent();
  }
}

void VGPUPreambleTransformPass::dumpGraph(Function &F, bool IsMain) {
  // The host's working directory is no place for it: the text goes to the
  // debug stream under the name it would have had.
  raw_ostream &OS = dbgs();
  OS << (IsMain ? "kernel " : "preamble ") << GraphCounter++ << ".dot.txt\n";
  auto NodeText = [](const BasicBlock *BB) {
    VGPU_ASSERT(BB, "VGPUPreambleTransform: a null block in the graph");
    unsigned N = 0;
    for (const Instruction &I : *BB)
      N += isUniform(&I);
    return "\"" + BB->getName().str() + "(" + std::to_string(N) + ")\"";
  };
  OS << "digraph " << F.getName() << "{\n";
  OS << "node [color=green];";
  for (BasicBlock &BB : F)
    if (BB.getTerminator() && isUniform(BB.getTerminator()))
      OS << NodeText(&BB) << ";";
  OS << "\nnode [color=black];\n";
  for (BasicBlock &BB : F)
    if (Instruction *T = BB.getTerminator())
      for (unsigned S = 0; S != T->getNumSuccessors(); ++S)
        OS << NodeText(&BB) << "->" << NodeText(T->getSuccessor(S)) << ";\n";
  OS << "}\n";
}

std::pair<CallInst *, CallInst *>
VGPUPreambleTransformPass::getOrCreatePreambleMarkers(Function &F) {
  CallInst *Begin = nullptr;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      unsigned ID = vgpu::getCalleeIntrinsicID(&I);
      if (ID == VI::vgpu_preamble_begin)
        Begin = cast<CallInst>(&I);
      else if (ID == VI::vgpu_preamble_end)
        return {Begin, cast<CallInst>(&I)};
    }
  BasicBlock &Entry = F.getEntryBlock();
  BasicBlock *Main = Entry.splitBasicBlock(Entry.begin(), "main_shader");
  Instruction *Br = Entry.getTerminator();
  for (Instruction &I : make_early_inc_range(*Main))
    if (isa<AllocaInst>(I))
      I.moveBefore(Br);
  Module &Mod = *F.getParent();
  Function *BeginF = VI::getDeclaration(Mod, VI::vgpu_preamble_begin);
  Function *EndF = VI::getDeclaration(Mod, VI::vgpu_preamble_end);
  Begin = CallInst::Create(BeginF, {}, "preamble_uid", Br);
  Begin->setDebugLoc(Br->getDebugLoc());
  CallInst *End = CallInst::Create(EndF, {Begin}, "", Br);
  End->setDebugLoc(Br->getDebugLoc());
  return {Begin, End};
}

Instruction *VGPUPreambleTransformPass::hoistIntoPreamble(Instruction *I,
                                                          bool WithOperands,
                                                          bool RequireUniform,
                                                          bool AtStart) {
  VGPU_ASSERT(I, "VGPUPreambleTransform: nothing to hoist");
  VGPU_ASSERT(!isa<PHINode>(I), "VGPUPreambleTransform: a PHI to hoist");
  Function &F = *I->getFunction();
  VGPU_ASSERT(!F.isDeclaration() && (vgpu::isKernel(F) || F.getName() == "main"),
              "VGPUPreambleTransform: hoisting outside a kernel or main");
  M = F.getParent();
  BasicBlock *PreambleBlock = nullptr;
  {
    CallInst *Begin = nullptr;
    bool Done = false;
    for (BasicBlock &BB : F) {
      for (Instruction &X : BB) {
        unsigned ID = vgpu::getCalleeIntrinsicID(&X);
        if (ID == VI::vgpu_preamble_begin)
          Begin = cast<CallInst>(&X);
        else if (ID == VI::vgpu_preamble_end) {
          if (Begin && I->getParent() == Begin->getParent())
            return nullptr;
          Done = true;
          break;
        }
      }
      if (Done)
        break;
    }
    if (Begin)
      PreambleBlock = Begin->getParent();
  }
  DenseMap<Instruction *, Instruction *> Copies;
  DenseMap<Instruction *, unsigned> Pending;
  SetVector<Instruction *> Work;
  Instruction *Root = I->clone();
  Copies[I] = Root;
  std::vector<Instruction *> Made{Root};
  auto Abandon = [&] {
    // Nothing refers to the clones but each other.
    for (Instruction *C : Made)
      C->dropAllReferences();
    for (Instruction *C : Made)
      C->deleteValue();
    return nullptr;
  };
  DenseMap<Instruction *, Instruction *> Source{{Root, I}};
  if (WithOperands) {
    SmallVector<Instruction *, 16> Queue{Root};
    SmallPtrSet<Instruction *, 16> Queued{Root};
    while (!Queue.empty()) {
      Instruction *X = Queue.pop_back_val();
      Queued.erase(X);
      if (RequireUniform && !isUniform(X))
        return Abandon();
      Pending[X] = 0;
      for (unsigned K = 0; K != X->getNumOperands(); ++K) {
        auto *Op = dyn_cast<Instruction>(X->getOperand(K));
        if (!Op)
          continue;
        VGPU_ASSERT(!isa<PHINode>(Op), "VGPUPreambleTransform: a PHI operand "
                                       "to hoist");
        if (!AtStart && Op->getParent() == PreambleBlock)
          continue;
        ++Pending[X];
        Instruction *&C = Copies[Op];
        if (!C) {
          C = Op->clone();
          Made.push_back(C);
          Source[C] = Op;
        }
        X->setOperand(K, C);
        if (Queued.insert(C).second)
          Queue.push_back(C);
      }
      Work.insert(X);
    }
    SetVector<Instruction *> Ready;
    for (Instruction *X : Work)
      if (!Pending.lookup(X))
        Ready.insert(X);
    Work = Ready;
  } else {
    Work.insert(Root);
  }
  auto [Begin, End] = getOrCreatePreambleMarkers(F);
  VGPU_ASSERT(Begin && End, "VGPUPreambleTransform: no preamble markers");
  VGPU_ASSERT(Begin->getNextNode(), "VGPUPreambleTransform: nothing after the "
                                    "begin marker");
  Instruction *P = AtStart ? Begin->getNextNode() : End;
  SmallPtrSet<Instruction *, 16> Placed;
  while (!Work.empty()) {
    Instruction *X = Work.front();
    Work.remove(X);
    X->insertBefore(P);
    Placed.insert(X);
    X->setDebugLoc(P->getDebugLoc());
    if (!RequireUniform && !isUniform(X))
      markUniform(X);
    for (User *U : X->users()) {
      auto *UI = dyn_cast<Instruction>(U);
      VGPU_ASSERT(UI, "VGPUPreambleTransform: a user of a copy that is no "
                      "instruction");
      auto PIt = Pending.find(UI);
      if (PIt != Pending.end() && PIt->second && --PIt->second == 0 &&
          !Placed.count(UI))
        Work.insert(UI);
    }
  }
  return Root;
}

ModulePass *llvm::createVGPUPreambleTransformPass(VGPUTargetMachine *TM,
                                                  bool BindlessAware,
                                                  bool EarlyStress) {
  return new VGPUPreambleTransformPass(TM, BindlessAware, EarlyStress);
}

PreservedAnalyses VGPUPreambleTransformNewPass::run(Module &M,
                                                    ModuleAnalysisManager &) {
  VGPUPreambleTransformPass P(nullptr, true, false);
  return P.transformModule(M) ? PreservedAnalyses::none()
                              : PreservedAnalyses::all();
}

void llvm::initializeVGPUPreambleTransformPassPass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    initializeUniformityAnalysisPassPass(R);
    initializePostDominatorTreeWrapperPassPass(R);
    R.registerPass(*new PassInfo(
        "Create Preamble operands in Pelix BC instructions",
        "VGPUPreambleTransform", &VGPUPreambleTransformPass::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUPreambleTransformPass>),
        false, false));
  });
}
