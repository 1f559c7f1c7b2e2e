//===- VGPUSimplifyCFGCost.cpp - Settings, speculation cost, kills --------===//
//
// The settings record of the CFG simplifier, the price of speculating an
// instruction, the GPU condition tests and the merging of kill calls.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUSimplifyCFG.h"

#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/ModuleTuningFlags.h"
#include "llvm/VGPU/OpenGLPasses.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUBlockScan.h"
#include "llvm/VGPU/VGPUConstantFolding.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"
#include "llvm/VGPU/VGPUValueTracking.h"
#include "llvm/IRMeta/VGPUIRContract.h"

using namespace llvm;

// Supplies the thresholds, cost figures and safety tests that decide whether instructions may be
// hoisted out of a conditional block, plus a rewrite that joins several kill calls into one.
// Thresholds start from command line options and are overridden by complete(), first from module
// flags and then, on GPU targets, from a context record. DominatesMergePoint ties the speculation
// part together: it asks isSafeToSpeculativelyExecute whether an instruction may move, then
// charges ComputeSpeculationCost against a budget while it walks the operands. The remaining
// functions recognise GPU calls by callee name, and mergeKillRuns uses one of these tests to find
// the calls it passes to mergeKillCalls.
static cl::opt<bool>
    DupRet("simplifycfg-dup-ret", cl::Hidden, cl::init(false),
           cl::desc("Duplicate return instructions into unconditional branches"));
static cl::opt<bool> NewGenSel(
    "new-gen-sel", cl::Hidden, cl::init(true),
    cl::desc("New code to generate select instructions more aggressively"));
static cl::opt<unsigned>
    BBSpecThreshold("bb-spec-threshold", cl::Hidden, cl::init(3),
                    cl::desc("Threshold for the cost of speculating a basic block"));

namespace vgpu {

// LLVM registers "phi-node-folding-threshold" itself (default 2); ours is 1
// unless the option was given.
unsigned phiFoldThresholdOption() {
  // The lookup runs once, on the first call, and its result is kept for the process. The cast has
  // no type check, so it relies on the registered option really being a cl::opt<unsigned>.
  static cl::opt<unsigned> *Opt = [] {
    auto &Map = cl::getRegisteredOptions();
    auto It = Map.find("phi-node-folding-threshold");
    return It == Map.end() ? nullptr
                           : static_cast<cl::opt<unsigned> *>(It->second);
  }();
  // The occurrence count tells an explicit setting from LLVM's default. Passing 2 on the command
  // line yields 2, while leaving the option out yields 1.
  if (Opt && Opt->getNumOccurrences())
    return *Opt;
  return 1;
}
unsigned specThresholdOption() { return BBSpecThreshold; }
bool newGenSelOption() { return NewGenSel; }
bool dupRetOption() { return DupRet; }

SimplifyCFGOpt::SimplifyCFGOpt(const DataLayout *TD)
    : TD(TD), PhiFoldThreshold(phiFoldThresholdOption()),
      SpecThreshold(specThresholdOption()) {}

// Present separates a missing flag from one that holds 0, since both return 0. Callers must test
// it before they use the result.
static uint64_t flagValue(Module &M, StringRef Key, bool &Present) {
  Metadata *MD = M.getModuleFlag(Key);
  Present = MD != nullptr;
  if (!MD)
    return 0;
  auto *C = mdconst::dyn_extract_or_null<ConstantInt>(MD);
  // getZExtValue needs a value that fits in 64 bits, so wider constants and non-integer flags stop
  // here.
  if (!C || C->getBitWidth() > 64)
    LLVMAssert("simplifycfg tuning flag is not a 64-bit integer constant",
               __FILE__, __LINE__);
  return C->getZExtValue();
}

void SimplifyCFGOpt::complete(BasicBlock &BB) { complete(*BB.getModule()); }

// Later sources win. If the options give 1 and 3 and the module flag holds 5, both thresholds
// become 5; a nonzero Rec[3] of 8 then makes both 8 on a GPU target, while a zero Rec[3] leaves 5
// in place.
void SimplifyCFGOpt::complete(Module &M) {
  Mod = &M;
  bool Present;
  uint64_t T = flagValue(*Mod, SimplifyCFGIfConvertThresholdFlag, Present);
  if (Present)
    PhiFoldThreshold = SpecThreshold = uint32_t(T);
  uint64_t X = flagValue(*Mod, SimplifyCFGExtraInstrFlag, Present);
  if (Present)
    ExtraInstrSupported = X != 0;
  // The module flags have already been applied at this point, so they count on other targets too;
  // the context record does not.
  if (!getTargetTriple(M.getContext()).isGPUTarget())
    return;
  if (LLVMContext *Cur = getGlobalContextIfSet())
    if (const uint32_t *Rec = getSlotPtr<const uint32_t>(*Cur, 0))
      if (Rec[3])
        PhiFoldThreshold = SpecThreshold = Rec[3];
}

bool onGPU(const Value *V) {
  return getTargetTriple(V->getContext()).isGPUTarget();
}

// Yields an empty name for anything but a direct call, so callers can compare names without first
// checking that the value is a call.
StringRef calleeName(const Value *V) {
  const auto *CI = dyn_cast<CallInst>(V);
  if (!CI)
    return {};
  const Function *F = CI->getCalledFunction();
  return F ? F->getName() : StringRef();
}

// Name equals Base, or Base followed by an overload suffix.
static bool isIntrinsicNamed(StringRef Name, StringRef Base) {
  // The dot keeps a longer name from matching by prefix alone: "llvm.vgpu.min.x" matches
  // "llvm.vgpu.min", but "llvm.vgpu.minx" does not. The size test also keeps the index inside the
  // name.
  return Name == Base ||
         (Name.size() > Base.size() && Name.starts_with(Base) &&
          Name[Base.size()] == '.');
}

static bool inList(StringRef Name, ArrayRef<const char *> List) {
  for (const char *N : List)
    if (isIntrinsicNamed(Name, N))
      return true;
  return false;
}

bool isDebugCall(const Instruction &I) {
  StringRef N = calleeName(&I);
  return N == "llvm.dbg.value" || N == "llvm.dbg.declare";
}

bool isKillCall(const Value *V) {
  return calleeName(V) == "llvm.vgpu.kill";
}

// This is a price and not a permission. An unlisted call costs 2 here, yet DominatesMergePoint has
// already refused it if the safety test did.
static unsigned callCost(const CallInst &CI) {
  const Function *F = CI.getCalledFunction();
  if (!F || !F->isIntrinsic() || !onGPU(&CI))
    return 2;
  static const char *const Free[] = {"llvm.vgpu.absneg", "llvm.vgpu.iabsneg",
                                     "llvm.vgpu.clamp"};
  static const char *const Cheap[] = {
      "llvm.clz",          "llvm.ctz",          "llvm.vgpu.bfrev",
      "llvm.vgpu.clzs",    "llvm.vgpu.fceil",   "llvm.vgpu.floor",
      "llvm.vgpu.trunc",   "llvm.vgpu.roundaz", "llvm.vgpu.roundne",
      "llvm.vgpu.sign",    "llvm.vgpu.fldc",    "llvm.vgpu.ildc",
      "llvm.vgpu.fldlw",   "llvm.vgpu.ldlw",    "llvm.vgpu.mad",
      "llvm.vgpu.imad",    "llvm.vgpu.umad",    "llvm.vgpu.smad24",
      "llvm.vgpu.umad24",  "llvm.vgpu.smul24",  "llvm.vgpu.umul24",
      "llvm.vgpu.max",     "llvm.vgpu.min",     "llvm.vgpu.imax",
      "llvm.vgpu.imin",    "llvm.vgpu.umax",    "llvm.vgpu.umin"};
  StringRef N = F->getName();
  if (inList(N, Free))
    return 0;
  if (inList(N, Cheap))
    return 1;
  // The presence of the flag matters, not its value: a flag holding 0 still rules these calls out.
  if (inList(N, {"llvm.vgpu.sized.fldc", "llvm.vgpu.sized.ildc"}))
    return CI.getModule()->getModuleFlag(contract::NotAllResourcesBound)
               ? NoSpeculation
               : 1;
  return 2;
}

// NoSpeculation works as a price too high to pay, because the caller rejects a cost by comparing
// it with the remaining budget. Arguments and plain constants also get it, as they are not
// operators.
unsigned ComputeSpeculationCost(const SimplifyCFGOpt &Opt, const Value *V) {
  const auto *Op = dyn_cast<Operator>(V);
  if (!Op || (!isa<Instruction>(V) && !isa<ConstantExpr>(V)))
    return NoSpeculation;
  bool G = onGPU(V), X = Opt.ExtraInstrSupported;
  // Arithmetic hidden from LLVM's folders costs as its instruction.
  unsigned Hidden = getHiddenArithmeticOpcode(V);
  switch (Hidden ? Hidden : Op->getOpcode()) {
  case Instruction::Add: case Instruction::Sub: case Instruction::Shl:
  case Instruction::LShr: case Instruction::AShr: case Instruction::And:
  case Instruction::Or: case Instruction::Xor: case Instruction::Load:
  case Instruction::Trunc: case Instruction::ZExt: case Instruction::SExt:
  case Instruction::ICmp:
    return 1;
  case Instruction::BitCast:
    return 0;
  case Instruction::FAdd: case Instruction::FMul: case Instruction::FPTrunc:
  case Instruction::FPExt: case Instruction::IntToPtr:
    return X ? 1 : NoSpeculation;
  case Instruction::FDiv: case Instruction::FCmp:
    return G ? 1 : NoSpeculation;
  case Instruction::FNeg:
    return 1;
  // Off the GPU a subtraction is accepted only in the form -0.0 - x, which is a negation and is
  // priced like FNeg.
  case Instruction::FSub: {
    if (G)
      return 1;
    const auto *C = dyn_cast<ConstantFP>(Op->getOperand(0));
    return C && C->isNegativeZeroValue() ? 1 : NoSpeculation;
  }
  // The loop starts at 1 because the base pointer may be any value; just the indices have to be
  // constant integers.
  case Instruction::GetElementPtr:
    for (unsigned I = 1, E = Op->getNumOperands(); I != E; ++I)
      if (!isa<ConstantInt>(Op->getOperand(I)))
        return NoSpeculation;
    return 1;
  case Instruction::Select: {
    if (!G)
      return 2;
    const auto *C = dyn_cast<ICmpInst>(Op->getOperand(0));
    // On the GPU an i1 select driven by an integer eq or ne compare is free. The same select on a
    // less-than compare costs 1.
    return V->getType()->isIntegerTy(1) && C && C->isEquality() ? 0 : 1;
  }
  case Instruction::ExtractElement:
    return G && isa<Constant>(Op->getOperand(1)) ? 0 : NoSpeculation;
  case Instruction::InsertElement:
    return X && isa<Constant>(Op->getOperand(2)) ? 0 : NoSpeculation;
  case Instruction::Call:
    return callCost(*cast<CallInst>(V));
  default:
    return NoSpeculation;
  }
}

// Rule S1: loads through a named space are decided by the buffer list.
static bool namedSpaceLoadIsSafe(const LoadInst &LI) {
  const Module &M = *LI.getModule();
  const NamedMDNode *Buffers = M.getNamedMetadata("vgpu.symbols.buffer");
  if (!Buffers)
    return true;
  const NamedMDNode *Bases = M.getNamedMetadata("vgpu.named_addrspace.bases");
  if (!Bases)
    LLVMAssert("named address space without vgpu.named_addrspace.bases",
               __FILE__, __LINE__);
  // Stays null when the index is out of range or its node holds no global. A null Base equals the
  // null First of an empty buffer node, in which case the load is refused.
  const Metadata *Base = nullptr;
  unsigned Index = LI.getPointerAddressSpace() & 0x7FFFFF;
  if (Index < Bases->getNumOperands()) {
    const MDNode *N = Bases->getOperand(Index);
    if (N && N->getNumOperands())
      if (auto *GV = mdconst::dyn_extract_or_null<GlobalVariable>(N->getOperand(0)))
        Base = ValueAsMetadata::get(GV);
  }
  for (const MDNode *N : Buffers->operands()) {
    // Comparing pointers is enough because LLVM keeps a single ValueAsMetadata per value. A load
    // whose base global heads a buffer node is not speculated.
    const Metadata *First = N && N->getNumOperands() ? N->getOperand(0).get() : nullptr;
    if (First == Base)
      return false;
  }
  return true;
}

bool isSafeToSpeculativelyExecute(const Value *V, const DataLayout *) {
  const auto *I = dyn_cast<Instruction>(V);
  if (!I)
    return true;
  if (const auto *LI = dyn_cast<LoadInst>(I)) {
    // Volatile and atomic loads must stay where they are, whatever their address space.
    if (!LI->isSimple())
      return false;
    if (contract::isNamedAddrSpace(LI->getPointerAddressSpace()))
      return namedSpaceLoadIsSafe(*LI);
    // The qualifier selects LLVM's own test; this function has the same name.
    return llvm::isSafeToSpeculativelyExecute(I);
  }
  if (const auto *CI = dyn_cast<CallInst>(I)) {
    const Function *F = CI->getCalledFunction();
    // Asked before the intrinsic test, so a call that stands for arithmetic passes whatever its
    // callee is.
    if (getHiddenArithmeticOpcode(CI))
      return true;
    if (!F || !F->isIntrinsic())
      return false;
    static const char *const Always[] = {
        "llvm.bswap", "llvm.ctlz", "llvm.ctpop", "llvm.cttz",
        "llvm.dbg.declare", "llvm.dbg.value", "llvm.objectsize",
        "llvm.sadd.with.overflow", "llvm.smul.with.overflow",
        "llvm.ssub.with.overflow", "llvm.uadd.with.overflow",
        "llvm.umul.with.overflow", "llvm.usub.with.overflow"};
    if (inList(F->getName(), Always))
      return true;
    return isSpeculatableGPUIntrinsic(*F);
  }
  return llvm::isSafeToSpeculativelyExecute(I);
}

// Tells whether V is available at the end of BB's predecessors, or can be made so by hoisting.
// With a budget of 2, an add fed by a shl in the same side block passes: the add leaves 1 and the
// shl leaves 0. With a budget of 1 the shl no longer fits and the answer is false. Nothing is
// refunded on failure, and operands accepted earlier stay in Aggressive, so callers should not
// treat either as unchanged after false.
bool DominatesMergePoint(const SimplifyCFGOpt &Opt, Value *V, BasicBlock *BB,
                         SmallPtrSetImpl<Instruction *> *Aggressive,
                         unsigned &CostRemaining) {
  auto *I = dyn_cast<Instruction>(V);
  // Constant expressions cannot trap in this IR.
  if (!I)
    return true;
  BasicBlock *PBB = I->getParent();
  if (PBB == BB)
    return false;
  auto *BI = dyn_cast<BranchInst>(PBB->getTerminator());
  // Only a block that jumps straight to BB is seen as a side block needing a hoist. A value
  // defined elsewhere is taken to dominate already.
  if (!BI || BI->isConditional() || BI->getSuccessor(0) != BB)
    return true;
  if (!Aggressive)
    return false;
  // An instruction shared by several users is paid for once.
  if (Aggressive->count(I))
    return true;
  if (!vgpu::isSafeToSpeculativelyExecute(I))
    return false;
  unsigned C = ComputeSpeculationCost(Opt, I);
  if (C > CostRemaining)
    return false;
  CostRemaining -= C;
  for (Use &U : I->operands())
    if (!DominatesMergePoint(Opt, U.get(), BB, Aggressive, CostRemaining))
      return false;
  // Inserted after its operands have succeeded, so membership means the whole chain below it was
  // accepted.
  Aggressive->insert(I);
  return true;
}

static const Value *stripCast(const Value *V) {
  if (const auto *C = dyn_cast<CastInst>(V))
    return C->getOperand(0);
  return V;
}

// Accepts a getbit call marked with metadata, or one whose first argument is loaded from a named
// space with a base global listed in vtarn_cb_locations and whose second is a symbol location
// call. stripCast looks through a single cast on either argument.
bool isUniformGetBitCondition(const SimplifyCFGOpt &Opt, const Value *V) {
  if (calleeName(V) != "llvm.vgpu.getbit")
    return false;
  const auto *CI = cast<CallInst>(V);
  if (CI->getMetadata("uniform.value"))
    return true;
  if (CI->arg_size() < 2)
    return false;
  const auto *LI = dyn_cast<LoadInst>(stripCast(CI->getArgOperand(0)));
  if (!LI || !contract::isNamedAddrSpace(LI->getPointerAddressSpace()))
    return false;
  unsigned K = LI->getPointerAddressSpace() & 0x7FFFFF;
  // Opt.Mod is set by complete(); if that has not run, the module comes from the call itself.
  const Module *M = Opt.Mod ? Opt.Mod : CI->getModule();
  const NamedMDNode *N = M->getNamedMetadata("vgpu.named_addrspace.bases");
  if (!N)
    LLVMAssert("named address space without vgpu.named_addrspace.bases",
               __FILE__, __LINE__);
  if (K >= N->getNumOperands())
    return false;
  const MDNode *Node = N->getOperand(K);
  if (!Node || !Node->getNumOperands())
    return false;
  auto *Gb = mdconst::dyn_extract_or_null<GlobalVariable>(Node->getOperand(0));
  if (!Gb)
    return false;
  const NamedMDNode *Cb = M->getNamedMetadata("vtarn_cb_locations");
  if (!Cb || !Cb->getNumOperands())
    return false;
  bool Found = false;
  for (const MDNode *C : Cb->operands()) {
    if (!C)
      LLVMAssert("null node in vtarn_cb_locations", __FILE__, __LINE__);
    if (C->getNumOperands() &&
        mdconst::dyn_extract_or_null<GlobalVariable>(C->getOperand(0)) == Gb) {
      Found = true;
      break;
    }
  }
  if (!Found)
    return false;
  return calleeName(stripCast(CI->getArgOperand(1))) ==
         "llvm.vgpu.get.sym.loc.by.enum";
}

static bool isSamplerCall(const Value *V) {
  StringRef N = calleeName(V);
  return isIntrinsicNamed(N, "llvm.vgpu.fsampler") ||
         isIntrinsicNamed(N, "llvm.vgpu.isampler") ||
         isIntrinsicNamed(N, "llvm.vgpu.sampler");
}

static bool isIntrinsicCall(const Value *V) {
  const auto *CI = dyn_cast<CallInst>(V);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  return F && F->isIntrinsic();
}

// True once some sampler call in the block has no other sampler call behind it. The search follows
// operands that are direct intrinsic calls and may leave the block, but it stops at anything else:
// a sampler fed by an fadd of another sampler's result counts as isolated.
bool hasIsolatedSamplerCall(const BasicBlock *BB) {
  for (const Instruction &S : *BB) {
    if (!isSamplerCall(&S))
      continue;
    SmallVector<const Instruction *, 128> Work{&S};
    SmallPtrSet<const Instruction *, 32> Visited;
    bool Depends = false;
    while (!Work.empty() && !Depends) {
      const Instruction *I = Work.pop_back_val();
      for (const Value *Op : I->operands()) {
        if (!isIntrinsicCall(Op))
          continue;
        if (isSamplerCall(Op)) {
          Depends = true;
          break;
        }
        const auto *OI = cast<Instruction>(Op);
        // Operands shared by several calls are walked once, which keeps wide expression graphs
        // cheap.
        if (Visited.insert(OI).second)
          Work.push_back(OI);
      }
    }
    if (!Depends)
      return true;
  }
  return false;
}

// Group must be non-empty and in block order. The new call goes at the last kill, where the
// conditions of all earlier ones are already defined. Kills on a, false and c become one kill on c
// | a.
CallInst *mergeKillCalls(ArrayRef<CallInst *> Group) {
  CallInst *Last = Group.back();
  IRBuilder<> B(Last);
  B.SetCurrentDebugLocation(Last->getDebugLoc());
  Value *Cond = Last->getArgOperand(0);
  for (size_t I = Group.size() - 1; I-- > 0;) {
    Value *C = Group[I]->getArgOperand(0);
    if (auto *CI = dyn_cast<ConstantInt>(C); CI && CI->isZero())
      continue;
    // Built directly, not through the IRBuilder, which could fold the or to a constant; the cast
    // to Instruction below needs a real instruction.
    Cond = BinaryOperator::CreateOr(Cond, C, "", Last);
    cast<Instruction>(Cond)->setDebugLoc(Last->getDebugLoc());
  }
  auto *Callee = dyn_cast_or_null<Function>(Last->getCalledOperand());
  if (!Callee)
    LLVMAssert("kill call without a function callee", __FILE__, __LINE__);
  CallInst *New = B.CreateCall(Callee, {Cond});
  New->setDebugLoc(Last->getDebugLoc());
  New->setAttributes(AttributeList().addFnAttribute(New->getContext(),
                                                    Attribute::NoUnwind));
  // Erased last, since the builder inserts before Last and its operands are read above. The
  // pointers in Group dangle afterwards, so the caller clears its list.
  for (size_t I = Group.size(); I-- > 0;)
    Group[I]->eraseFromParent();
  return New;
}

bool mergeKillRuns(BasicBlock *BB) {
  // Most blocks hold fewer than two kills: those are told reading the block
  // from both ends, and left.
  unsigned Kills = 0;
  if (!anyFromBothEnds(*BB, [&Kills](const Instruction &I) {
        return isKillCall(&I) && ++Kills == 2;
      }))
    return false;
  // Candidates are gathered first and rewritten later, because merging erases instructions and
  // would break the walk over the block.
  SmallVector<Instruction *, 16> L;
  unsigned K = 0;
  bool Pending = false;
  for (Instruction &I : *BB) {
    if (isKillCall(&I)) {
      L.push_back(&I);
      ++K;
      // A GPU memory effect ends a run because merging moves the earlier kills down to the last
      // one, which must not carry them past that effect. For kill a, effect, kill b, kill c,
      // branch, a stays alone and b and c are merged.
      Pending = true;
    } else if (Pending && (isa<BranchInst>(I) || hasGPUMemoryEffect(&I))) {
      // Only what ends a run of kills is asked about.
      L.push_back(&I);
      Pending = false;
    }
  }
  if (K < 2)
    return false;
  bool Merged = false;
  SmallVector<CallInst *, 8> G;
  for (Instruction *I : L) {
    if (isKillCall(I)) {
      G.push_back(cast<CallInst>(I));
      continue;
    }
    if (G.size() >= 2) {
      mergeKillCalls(G);
      Merged = true;
    }
    G.clear();
  }
  return Merged;
}

} // namespace vgpu
