//===- VGPUScalarization.cpp - Vector values as scalar components ---------===//
//
// The pass object, its gates and the routing of instructions; the handlers
// of IR instructions and of intrinsic calls; the resolution of forward
// references. The block walk and the finishing steps are the shared frame's
// (VGPUInstMap).
//
//===----------------------------------------------------------------------===//

#include "VGPUScalarization.h"

#include "VGPUBreakComplexExpr.h"
#include "VGPUOptimize.h"
#include "VGPUPassConfig.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/InlineAsm.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"

#include <mutex>
#include <string>

using namespace llvm;
using namespace llvm::VGPU;
namespace VI = vgpu::Intrinsic;

// Rewrites functions so that operations on vectors become operations on their components.
// scalarizeModule checks the gates, walks the blocks and routes each instruction to a handler by
// opcode or by intrinsic family. A typical handler opens a group of pending uses, makes a record
// for the old value, fetches operand records through getOperandInstMap, appends new instructions
// and enters the record in InstMapTable. A record holds components, a whole vector or both.
// Operands not yet visited are filled with undef and noted, and resolvePendingUses patches them
// after the walk, when their records exist.
cl::opt<bool> llvm::DisableScalarization(
    "disable-scalarization", cl::desc("Disable scalarizing Pelix BC instructions"),
    cl::init(false));
// Read by scalarizeLoad, which groups up to 8 loaded components when this is set and 4 otherwise.
cl::opt<bool> llvm::EnableLargeCombine("enable-large-combine",
                                       cl::desc("Allow large combine"),
                                       cl::init(true));

// The check does not depend on NDEBUG, and the loop form makes the macro a single statement that
// is safe under an unbraced if.
#define SCALARIZATION_ASSERT(Cond, Msg)                                        \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), "VGPUScalarization", __LINE__);                      \
  } while (false)

// ---------------------------------------------------------------------------
// Families.

namespace {

// Maps intrinsic ids to the family that decides their handler. Entries go in with try_emplace, so
// an id named twice keeps the family added first, and the order of the blocks in the constructor
// matters.
struct FamilyTable {
  DenseMap<unsigned, ScalarizeFamily> ById;
  // A name without an id is tried again with a dot at its end, so a list entry can be a bare stem
  // although the intrinsic is known by a stem that is followed by type suffixes. Id 0 means no
  // intrinsic and must not become a key.
  void add(const char *Name, ScalarizeFamily F) {
    std::string N = Name;
    unsigned Id = vgpu::lookupIntrinsicID(N.data(), N.size());
    if (!Id) {
      N += ".";
      Id = vgpu::lookupIntrinsicID(N.data(), N.size());
    }
    // Names LLVM 19 no longer knows as intrinsics (the old llvm.atomic.*)
    // are ordinary functions.
    if (Id)
      ById.try_emplace(Id, F);
  }
  FamilyTable() {
// The list is included twice with different macros set, which puts the explicit entries below
// between its first two families and its last two.
#define SCALARIZE_ELEMENTWISE(Name) add(Name, ScalarizeFamily::Elementwise);
#define SCALARIZE_CONVERSION(Name) add(Name, ScalarizeFamily::Conversion);
#include "VGPUScalarizationLists.def"
    for (unsigned Id : {unsigned(VI::vgpu_dp2), unsigned(VI::vgpu_dp3),
                        unsigned(VI::vgpu_dp4)})
      ById.try_emplace(Id, ScalarizeFamily::DotProduct);
    ById.try_emplace(VI::vgpu_global_fget_reg, ScalarizeFamily::GlobalGetReg);
    ById.try_emplace(VI::vgpu_global_iget_reg, ScalarizeFamily::GlobalGetReg);
    ById.try_emplace(VI::vgpu_interpolate, ScalarizeFamily::Interpolate);
    for (unsigned Id : {unsigned(VI::dbg_callstack), unsigned(Intrinsic::dbg_declare),
                        unsigned(VI::dbg_inlinedfunctionreturn),
                        unsigned(Intrinsic::dbg_value)})
      ById.try_emplace(Id, ScalarizeFamily::Debug);
    ById.try_emplace(VI::vgpu_sf_nop_sync_for_func_enable,
                     ScalarizeFamily::NopSyncRequest);
#define SCALARIZE_KEEP_WHOLE(Name) add(Name, ScalarizeFamily::KeepWhole);
#define SCALARIZE_SCALAR_ONLY(Name) add(Name, ScalarizeFamily::ScalarOnly);
#include "VGPUScalarizationLists.def"
  }
};

// The table is built on first use, when the intrinsic lookup can be called, and the language
// guarantees that this happens once even with several threads.
const FamilyTable &families() {
  static const FamilyTable T;
  return T;
}

// The name suffix of an element type: ".f32", ".i16", or nothing.
std::string elementSuffix(Type *E) {
  if (E->isFloatingPointTy())
    return ".f" + std::to_string(E->getPrimitiveSizeInBits().getFixedValue());
  if (E->isIntegerTy())
    return ".i" + std::to_string(E->getIntegerBitWidth());
  return "";
}

// Names V after Base with Suffix unless V has no name to take.
void nameAfter(Value *V, const Value *Base, const Twine &Suffix) {
  if (!V->getType()->isVoidTy())
    V->setName(Base->getName() + Suffix);
}

std::string decimal(unsigned N) { return std::to_string(N); }

// A scalar counts as one lane, which lets callers loop over components without a separate case.
unsigned lanes(Type *T) {
  auto *VT = dyn_cast<FixedVectorType>(T);
  return VT ? VT->getNumElements() : 1;
}

Type *elementOf(Type *T) {
  auto *VT = dyn_cast<VectorType>(T);
  return VT ? VT->getElementType() : T;
}

// Has to agree with createScalarOp, which returns null for a kind it cannot build;
// scalarizeElementwise tests here first and would otherwise store null components.
bool hasElementwiseForm(const Instruction &I) {
  return isa<BinaryOperator>(I) || isa<UnaryOperator>(I) || isa<CmpInst>(I) ||
         isa<SelectInst>(I) || isa<CastInst>(I);
}

} // namespace

// An id outside the table is Other, which is treated like KeepWhole: the call survives with its
// vectors intact.
ScalarizeFamily VGPU::getScalarizeFamily(unsigned Id) {
  auto It = families().ById.find(Id);
  return It == families().ById.end() ? ScalarizeFamily::Other : It->second;
}

bool VGPU::isScalarOnlyIntrinsic(unsigned Id) {
  return getScalarizeFamily(Id) == ScalarizeFamily::ScalarOnly;
}

// ---------------------------------------------------------------------------
// The pass object.

char VGPUScalarizationPass::ID = 0;

VGPUScalarizationPass::VGPUScalarizationPass() : ModulePass(ID) {}

StringRef VGPUScalarizationPass::getPassName() const {
  return "Scalarize Pelix BC instructions";
}

void VGPUScalarizationPass::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesCFG();
}

bool VGPUScalarizationPass::runOnModule(Module &M) {
  // The legacy manager trusts this answer to keep or drop its analyses.
  return scalarizeModule(M);
}

// Returns whether some function was rewritten. The early exits come before debug records are
// converted, so they leave the module in the form in which it arrived.
bool VGPUScalarizationPass::scalarizeModule(Module &M) {
  if (DisableScalarization)
    return false;
  Mod = &M;
  IsKind1Or15 = VGPU::isKind1Or15(M);
  // For these module kinds a function with a single block is left as it is; functions with more
  // blocks are still rewritten.
  bool SkipSingleBlock = VGPU::isKind0Or2Or3(M) || VGPU::isShaderKindInMidSet(M);
  if (IsKind1Or15) {
    GlobalVariable *G = M.getGlobalVariable("__vorx_gShaderLang");
    if (!G)
      return false;
    Constant *Init = G->hasInitializer() ? G->getInitializer() : nullptr;
    SCALARIZATION_ASSERT(Init && (isa<ConstantDataVector>(Init) ||
                                  isa<ConstantVector>(Init)),
                         "the shader-kind global is no vector constant");
    // A nonzero fourth element of the global turns the pass off for the whole module. An element
    // that is no integer constant does not.
    if (auto *E3 = dyn_cast_or_null<ConstantInt>(Init->getAggregateElement(3)))
      if (!E3->isZero())
        return false;
  }
  // Debug records become intrinsic calls while the pass rewrites.
  bool Records = M.IsNewDbgInfoFormat;
  if (Records)
    M.convertFromNewDbgValues();
  bool Changed = false;
  for (Function &F : M) {
    if (F.isDeclaration() || (SkipSingleBlock && F.size() == 1))
      continue;
    // The block pointers are shared by the handlers and must not carry over from the previous
    // function.
    CurNewBB = FirstNewBB = RetNewBB = nullptr;
    // Arguments get their records before the walk, so uses of them are found in the table and
    // never become pending.
    if (!F.arg_empty())
      scalarizeArguments(F);
    walkBlocks(F, [&](Instruction &I) {
      ++Scalarized;
      auto *CI = dyn_cast<CallInst>(&I);
      // Id 0 covers both instructions that are no calls and calls of ordinary functions; these go
      // through the opcode switch, where a call is kept whole.
      if (unsigned Id = CI ? vgpu::getCalleeIntrinsicID(CI) : 0)
        scalarizeIntrinsicCall(*CI, Id);
      else
        scalarizeInstruction(I);
    });
    // Patching needs the records of the complete function, since a PHI can refer to a value
    // defined in a later block.
    finishFunction([&] {
      resolvePendingUses();
      PeakBytes = std::max(PeakBytes, getAllocatedBytes());
    });
    Changed = true;
  }
  if (Records)
    M.convertToNewDbgValues();
  return Changed;
}

// A vector argument is taken apart once in the entry block, with v giving v_0, v_1 and so on, and
// stays available as the whole form, so users of the vector need no rebuilt one. A scalar argument
// stands for itself.
void VGPUScalarizationPass::scalarizeArguments(Function &F) {
  Type *I32 = Type::getInt32Ty(F.getContext());
  for (Argument &A : F.args()) {
    VGPUInstMap *R = newInstMap(nullptr);
    if (auto *VT = dyn_cast<FixedVectorType>(A.getType())) {
      // The new entry block must exist before append is called, because the walk that normally
      // creates blocks has not started.
      ensureNewBlock(F.getEntryBlock());
      for (unsigned I = 0, N = VT->getNumElements(); I != N; ++I)
        R->set(I, append(ExtractElementInst::Create(
                      &A, ConstantInt::get(I32, I),
                      A.getName() + "_" + decimal(I))));
      R->Whole = &A;
    } else {
      R->IsScalar = true;
      R->set(0, &A);
    }
    InstMapTable[&A] = R;
  }
}

void VGPUScalarizationPass::scalarizeInstruction(Instruction &I) {
  switch (I.getOpcode()) {
  case Instruction::Ret:
  case Instruction::Store:
  case Instruction::Call:
    return keepWhole(I);
  case Instruction::Load:
    return scalarizeLoad(cast<LoadInst>(I));
  case Instruction::BitCast:
    // Lanes must match one to one. A cast from <4 x float> to <4 x i32> compares 32 with 32 and is
    // split; one from <2 x i32> to i64 compares 32 with 64 and keeps its vector, because a result
    // lane would need several source lanes.
    if (I.getOperand(0)->getType()->getScalarSizeInBits() !=
        I.getType()->getScalarSizeInBits())
      return keepWhole(I);
    return scalarizeElementwise(I);
  case Instruction::PHI:
    return scalarizePHI(cast<PHINode>(I));
  case Instruction::ExtractElement:
    return scalarizeExtractElement(cast<ExtractElementInst>(I));
  case Instruction::InsertElement:
    return scalarizeInsertElement(cast<InsertElementInst>(I));
  case Instruction::ShuffleVector:
    return scalarizeShuffleVector(cast<ShuffleVectorInst>(I));
  case Instruction::ExtractValue:
    // The result of an inline asm call is an aggregate of the kept call, so its extraction is kept
    // whole as well.
    if (auto *Call = dyn_cast<CallBase>(I.getOperand(0)))
      if (Call->isInlineAsm())
        return keepWhole(I);
    return scalarizeElementwise(I);
  default:
    return scalarizeElementwise(I);
  }
}

// ---------------------------------------------------------------------------
// Operand records.

VGPU::VGPUInstMap *
VGPUScalarizationPass::getOperandInstMap(PendingUses *P, Instruction *I,
                                         unsigned K, bool WantWhole) {
  Value *V = I->getOperand(K);
  Type *T = V->getType();
  auto *VT = dyn_cast<FixedVectorType>(T);
  Type *E = VT ? VT->getElementType() : T;
  unsigned N = VT ? VT->getNumElements() : 1;
  unsigned NumOps = I->getNumOperands();
  VGPUInstMap *R = nullptr;
  if (isa<InlineAsm>(V) || isa<MetadataAsValue>(V)) {
    // Metadata operands stay as they are; the debug handlers read their own.
    R = &tempInstMap(NumOps);
    R->IsScalar = true;
    R->set(0, V);
    return R;
  }
  if (!isa<Constant>(V)) {
    auto It = InstMapTable.find(V);
    if (It != InstMapTable.end() && It->second) {
      R = It->second;
    } else {
      // The value comes later in the walk. Undef stands in for each component and for the vector,
      // and it is also the mark by which resolvePendingUses recognises slots that still need their
      // operand.
      R = &tempInstMap(NumOps);
      R->IsPlaceholder = true;
      if (VT) {
        for (unsigned C = 0; C != N; ++C)
          R->set(C, UndefValue::get(E));
        R->Whole = UndefValue::get(T);
      } else {
        R->IsScalar = true;
        R->set(0, UndefValue::get(T));
      }
    }
  } else if (isa<UndefValue>(V)) {
    // Undef operands read as zero in their components, while the whole form stays undef.
    R = &tempInstMap(NumOps);
    if (VT) {
      for (unsigned C = 0; C != N; ++C)
        R->set(C, Constant::getNullValue(E));
      R->Whole = V;
    } else {
      R->IsScalar = true;
      R->set(0, Constant::getNullValue(T));
    }
  } else if (!VT) {
    R = &tempInstMap(NumOps);
    // This is a zero struct or array, not a vector. All slots are filled because the number of
    // elements is not derived from the type here.
    if (isa<ConstantAggregateZero>(V)) {
      for (unsigned C = 0; C != VGPUInstMap::NumSlots; ++C)
        R->set(C, Constant::getNullValue(T));
      R->Whole = V;
    } else {
      R->IsScalar = true;
      R->set(0, V);
    }
  } else {
    R = &tempInstMap(NumOps);
    auto *C = cast<Constant>(V);
    if (isa<ConstantAggregateZero>(C)) {
      for (unsigned L = 0; L != N; ++L)
        R->set(L, Constant::getNullValue(E));
      R->Whole = Constant::getNullValue(T);
    } else if (isa<ConstantDataVector>(C) || isa<ConstantVector>(C)) {
      for (unsigned L = 0; L != N; ++L) {
        Constant *Elt = C->getAggregateElement(L);
        SCALARIZATION_ASSERT(Elt, "a vector element that is no constant");
        // An undef lane inside a constant vector becomes zero, so <1, undef> is read as 1 and 0 by
        // component users. The whole form keeps the constant unchanged.
        R->set(L, isa<UndefValue>(Elt) ? Constant::getNullValue(E) : Elt);
      }
      R->Whole = V;
    } else {
      SCALARIZATION_ASSERT(false, "an unexpected form of vector constant");
    }
  }
  if (R->IsPlaceholder) {
    // Scalars are patched as scalar uses no matter what WantWhole says; only vectors distinguish
    // between the two forms.
    PendingKind Kind = !VT         ? PendingKind::ScalarUse
                       : WantWhole ? PendingKind::WholeUse
                                   : PendingKind::ComponentUse;
    P->Uses.push_back({V, K, Kind});
    // The return comes before the step below on purpose: combining or extracting placeholders
    // would produce instructions that no patch reaches.
    return R;
  }
  // A record may hold just one of the two forms. The missing one is built on demand and stored in
  // the shared record, so the next user finds it there.
  if (VT && WantWhole && !R->Whole)
    emitCombine(*R, 1, 0, 0, I->getMetadata("uniform") != nullptr, false);
  else if (VT && !WantWhole && !R->Components[0])
    R->extractComponents();
  return R;
}

// ---------------------------------------------------------------------------
// IR instructions.

Value *VGPUScalarizationPass::createScalarOp(Instruction &I, VGPUInstMap **Ops,
                                             unsigned C) {
  Type *E = elementOf(I.getType());
  Instruction *New = nullptr;
  if (auto *B = dyn_cast<BinaryOperator>(&I))
    New = BinaryOperator::Create(B->getOpcode(), Ops[0]->get(C), Ops[1]->get(C));
  else if (auto *U = dyn_cast<UnaryOperator>(&I))
    New = UnaryOperator::Create(U->getOpcode(), Ops[0]->get(C));
  else if (auto *Cmp = dyn_cast<CmpInst>(&I))
    New = CmpInst::Create(Cmp->getOpcode(), Cmp->getPredicate(), Ops[0]->get(C),
                          Ops[1]->get(C));
  else if (isa<SelectInst>(I))
    New = SelectInst::Create(Ops[0]->get(C), Ops[1]->get(C), Ops[2]->get(C));
  else if (auto *Cast = dyn_cast<CastInst>(&I))
    New = CastInst::Create(Cast->getOpcode(), Ops[0]->get(C), E);
  if (!New)
    return nullptr;
  nameAfter(New, &I, "_" + decimal(C));
  New->setDebugLoc(I.getDebugLoc());
  // Of the flags only the fast-math ones carry over; nuw, nsw and exact are dropped, which is
  // correct because they only add assumptions. Both sides are tested because the flags exist on
  // floating-point operations alone.
  if (isa<FPMathOperator>(New) && isa<FPMathOperator>(&I))
    New->copyFastMathFlags(&I);
  return append(New);
}

// Clones an instruction whose result is no vector. Only restricts remapping to one operand number,
// with -1 for all operands, and Remap set to false leaves the operands as they are.
void VGPUScalarizationPass::cloneScalar(Instruction &I, int Only, bool Remap) {
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&I);
  Instruction *C = I.clone();
  if (I.hasName())
    C->setName(I.getName() + "_s");
  if (Remap)
    for (unsigned K = 0, E = I.getNumOperands(); K != E; ++K) {
      // Branches and switches pass 0 here: their other operands are blocks or case constants, and
      // a block sent through getOperandInstMap would be taken for an unvisited value and replaced
      // by undef.
      if (Only >= 0 && K != unsigned(Only))
        continue;
      Value *V = I.getOperand(K);
      // Constants are valid in the clone already and need no record.
      if (isa<Constant>(V))
        continue;
      // A vector operand of a scalar result (an insertvalue of a vector)
      // is passed whole.
      if (V->getType()->isVectorTy())
        C->setOperand(K, getOperandInstMap(P, &I, K, true)->Whole);
      else
        C->setOperand(K, getOperandInstMap(P, &I, K, false)->scalar());
    }
  append(C);
  R->IsScalar = true;
  R->set(0, C);
  enter(&I, R, P);
}

void VGPUScalarizationPass::scalarizeElementwise(Instruction &I) {
  auto *VT = dyn_cast<FixedVectorType>(I.getType());
  if (!VT) {
    if (isa<AllocaInst>(I))
      return cloneScalar(I, -1, false);
    // Operand 0 is the condition only for a conditional branch; an unconditional one has its
    // target block there, so nothing is remapped.
    if (auto *Br = dyn_cast<BranchInst>(&I))
      return cloneScalar(I, 0, Br->isConditional());
    if (isa<SwitchInst>(I))
      return cloneScalar(I, 0, true);
    return cloneScalar(I);
  }
  // Vector instructions without an element-wise form keep their vector.
  if (!hasElementwiseForm(I))
    return keepWhole(I);
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&I);
  SmallVector<VGPUInstMap *, 3> Ops;
  for (unsigned K = 0, E = I.getNumOperands(); K != E; ++K)
    Ops.push_back(getOperandInstMap(P, &I, K, false));
  bool Uniform = I.getMetadata("uniform") != nullptr;
  // Lane by lane, the new operation is stored first and combineGroup is called after it, because
  // the group is formed from components already in the record.
  for (unsigned C = 0, N = VT->getNumElements(); C != N; ++C) {
    R->set(C, createScalarOp(I, Ops.data(), C));
    combineGroup(*R, C, N, 4, Uniform);
  }
  enter(&I, R, P);
}

// Clones the instruction with its vector types intact and gives it whole vectors as operands.
// Where an operand has so far existed only as components, getOperandInstMap rebuilds the vector
// first.
void VGPUScalarizationPass::keepWhole(Instruction &I) {
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&I);
  Instruction *C = I.clone();
  if (I.hasName())
    C->setName(I.getName() + "_s");
  for (unsigned K = 0, E = I.getNumOperands(); K != E; ++K) {
    Value *V = I.getOperand(K);
    // Blocks are no values with a record; treating one as an operand would turn it into a
    // placeholder.
    if (isa<BasicBlock>(V))
      continue;
    VGPUInstMap *OR = getOperandInstMap(P, &I, K, true);
    if (V->getType()->isVectorTy())
      C->setOperand(K, OR->Whole);
    else if (!OR->IsScalar && OR->Whole)
      C->setOperand(K, OR->Whole);
    else
      C->setOperand(K, OR->scalar());
  }
  append(C);
  auto *SI = dyn_cast<StoreInst>(&I);
  // A store has no result, yet a store of a vector is recorded in the whole slot like a vector
  // result. resolvePendingUses looks there first when it patches a whole use.
  if (C->getType()->isVectorTy() ||
      (SI && SI->getValueOperand()->getType()->isVectorTy())) {
    R->Whole = C;
    R->setLatest(C, 0);
  } else {
    R->IsScalar = true;
    R->set(0, C);
  }
  Value *Key = &I;
  // For a pointer result, up to 6 steps are followed back to the object it is based on, and that
  // object's record is replaced by the one of the clone. Bitcasts and address space casts are
  // excluded, as they would lead straight back to their own source.
  if (!isa<BitCastInst>(I) && !isa<AddrSpaceCastInst>(I))
    Key = const_cast<Value *>(getUnderlyingObject(&I, 6));
  if (Key != &I)
    InstMapTable[Key] = R;
  enter(&I, R, P);
}

// Wraps a component in an instruction of its own. Even a placeholder is wrapped, which gives each
// lane an operand 0 that resolvePendingUses can replace later.
Instruction *VGPUScalarizationPass::appendCopy(Instruction &I, Value *S,
                                              const std::string &Suffix) {
  Instruction *Copy = createCopy(S);
  Copy->setName(I.getName() + Suffix);
  Copy->setDebugLoc(I.getDebugLoc());
  return append(Copy);
}

// With a constant index the result is a copy of one component: index 2 of v reads component 2 and
// needs no vector at all. A variable index cannot be resolved to a component, so the instruction
// keeps its vector.
void VGPUScalarizationPass::scalarizeExtractElement(ExtractElementInst &I) {
  auto *Idx = dyn_cast<ConstantInt>(I.getIndexOperand());
  if (!Idx)
    return keepWhole(I);
  SCALARIZATION_ASSERT(I.getVectorOperandType()->isVectorTy(),
                       "extractelement of a value that is no vector");
  SCALARIZATION_ASSERT(Idx->getBitWidth() <= 64 && Idx->getZExtValue() < 32,
                       "extractelement index of 32 or more");
  unsigned N = unsigned(Idx->getZExtValue());
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&I);
  Value *S = getOperandInstMap(P, &I, 0, false)->get(N);
  R->IsScalar = true;
  R->set(0, appendCopy(I, S, "_extract_" + decimal(N)));
  enter(&I, R, P);
}

// Yields one copy per lane. Inserting x at 1 into a three-lane v gives copies of v0, x and v2.
// One-lane vectors and variable indices keep the vector form.
void VGPUScalarizationPass::scalarizeInsertElement(InsertElementInst &I) {
  auto *VT = cast<FixedVectorType>(I.getType());
  auto *Idx = dyn_cast<ConstantInt>(I.getOperand(2));
  if (VT->getNumElements() == 1 || !Idx)
    return keepWhole(I);
  // A huge index saturates instead of failing; it then equals no lane number and the inserted
  // value is used nowhere.
  uint64_t At = Idx->getValue().getLimitedValue();
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&I);
  VGPUInstMap *Vec = getOperandInstMap(P, &I, 0, false);
  Value *Elt = getOperandInstMap(P, &I, 1, false)->scalar();
  bool Undef = isa<UndefValue>(I.getOperand(0));
  for (unsigned C = 0, N = VT->getNumElements(); C != N; ++C) {
    Value *S = C == At  ? Elt
               : Undef ? Constant::getNullValue(VT->getElementType())
                       : Vec->get(C);
    R->set(C, appendCopy(I, S, "_" + decimal(C)));
  }
  enter(&I, R, P);
}

// The mask counts through both operands in a row. With four lanes in the first operand, mask value
// 2 is its lane 2 and mask value 5 is lane 1 of the second.
void VGPUScalarizationPass::scalarizeShuffleVector(ShuffleVectorInst &I) {
  auto *AT = dyn_cast<FixedVectorType>(I.getOperand(0)->getType());
  auto *VT = dyn_cast<FixedVectorType>(I.getType());
  SCALARIZATION_ASSERT(AT && VT, "shufflevector without vector types");
  unsigned Na = AT->getNumElements();
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&I);
  VGPUInstMap *A = getOperandInstMap(P, &I, 0, false);
  VGPUInstMap *B = getOperandInstMap(P, &I, 1, false);
  bool SecondUndef = isa<UndefValue>(I.getOperand(1));
  Constant *Zero = Constant::getNullValue(AT->getElementType());
  // LLVM 19 keeps the mask apart from the operands; -1 marks a lane
  // without a source.
  ArrayRef<int> Mask = I.getShuffleMask();
  for (unsigned C = 0, N = VT->getNumElements(); C != N; ++C) {
    int M = Mask[C];
    // Zero is the value of lanes without a source, and also of lanes taken from an undef second
    // operand.
    Value *S = Zero;
    if (M >= 0 && unsigned(M) < Na)
      S = A->get(unsigned(M));
    else if (M >= 0)
      S = SecondUndef ? Zero : B->get(unsigned(M) - Na);
    R->set(C, appendCopy(I, S, "_" + decimal(C)));
  }
  enter(&I, R, P);
}

// Splits a PHI into one PHI per component. Values arriving over a back edge are normally not
// visited yet, so this is the main producer of pending uses.
void VGPUScalarizationPass::scalarizePHI(PHINode &I) {
  Type *T = I.getType();
  auto *VT = dyn_cast<FixedVectorType>(T);
  Type *E = VT ? VT->getElementType() : T;
  unsigned N = VT ? VT->getNumElements() : 1;
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&I);
  R->IsScalar = !VT;
  SmallVector<VGPUInstMap *, 4> In;
  for (unsigned K = 0, E2 = I.getNumIncomingValues(); K != E2; ++K)
    In.push_back(getOperandInstMap(P, &I, K, false));
  Instruction *Before = nullptr;
  // PHIs must stay together at the head of a block. Instructions that combine the components of an
  // earlier PHI may already follow it, so new PHIs go in front of the first instruction that is
  // none.
  for (Instruction &X : *CurNewBB)
    if (!isa<PHINode>(X)) {
      Before = &X;
      break;
    }
  for (unsigned C = 0; C != N; ++C) {
    PHINode *PN = PHINode::Create(E, I.getNumIncomingValues(),
                                  I.getName() + "_" + decimal(C));
    PN->setDebugLoc(I.getDebugLoc());
    // Incoming values are added in the original order, so operand number K means the same edge in
    // the old and the new PHI. Patching by K depends on this.
    for (unsigned K = 0, E2 = I.getNumIncomingValues(); K != E2; ++K)
      PN->addIncoming(In[K]->get(C), I.getIncomingBlock(K));
    if (Before)
      PN->insertBefore(Before);
    else
      append(PN);
    R->set(C, PN);
  }
  if (N >= 2 && N <= 4)
    emitCombine(*R, 0, 0, N, false, false);
  enter(&I, R, P);
}

// A scalar load is cloned with its pointer remapped. A vector load becomes one intrinsic call per
// component, and each call takes the base pointer plus a lane number instead of a computed
// address.
void VGPUScalarizationPass::scalarizeLoad(LoadInst &I) {
  Value *Ptr = I.getPointerOperand();
  // Globals and constant expressions are valid operands in the new blocks and are passed on
  // directly, without a record.
  bool Direct = isa<GlobalVariable>(Ptr) || isa<ConstantExpr>(Ptr);
  auto *VT = dyn_cast<FixedVectorType>(I.getType());
  if (!VT) {
    PendingUses *P = beginPendingUses();
    VGPUInstMap *R = newInstMap(&I);
    Instruction *C = I.clone();
    if (I.hasName())
      C->setName(I.getName() + "_s");
    if (!Direct)
      C->setOperand(0, getOperandInstMap(P, &I, 0, false)->scalar());
    append(C);
    R->IsScalar = true;
    R->set(0, C);
    return enter(&I, R, P);
  }
  if (!Ptr->getType()->isPointerTy())
    return;
  Type *E = VT->getElementType();
  unsigned N = VT->getNumElements();
  std::string C = VT->isIntOrIntVectorTy() ? "i" : "f";
  std::string B = decimal(E->getScalarSizeInBits());
  // For <4 x float> in address space 1 the pieces are f, 32 and v4f32, which gives
  // llvm.vgpu.fload.component.f32.p1v4f32. A one-lane vector drops the v1.
  std::string Suffix = N >= 2 ? "v" + decimal(N) + C + B : C + B;
  std::string Name = "llvm.vgpu." + C + "load.component." + C + B + ".p" +
                     decimal(Ptr->getType()->getPointerAddressSpace()) + Suffix;
  LLVMContext &Ctx = I.getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  FunctionType *FT = FunctionType::get(E, {Ptr->getType(), I32, I32, I32}, false);
  Function *F = getOrDeclareFunction(*Mod, Name.c_str(), FT);
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&I);
  Value *Arg = Direct ? Ptr : getOperandInstMap(P, &I, 0, false)->scalar();
  unsigned Align = unsigned(I.getAlign().value());
  MDNode *ReadOnly = I.getMetadata("read_only_global_uniform_load");
  bool Uniform = I.getMetadata("uniform") != nullptr;
  unsigned G = EnableLargeCombine ? 8 : 4;
  for (unsigned L = 0; L != N; ++L) {
    CallInst *Call = CallInst::Create(
        FT, F,
        {Arg, ConstantInt::get(I32, L),
         ConstantInt::get(I32, L == 0 ? Align : E->getScalarSizeInBits() / 8),
         ConstantInt::get(I32, I.isVolatile() ? 1 : 0)},
        I.getName() + "_" + decimal(L));
    Call->addFnAttr(Attribute::NoUnwind);
    Call->setDebugLoc(I.getDebugLoc());
    // The calls get a fresh node holding 0; only the presence of the original metadata is tested,
    // its contents are not read.
    if (ReadOnly)
      Call->setMetadata("read_only_global_uniform_load",
                        MDNode::get(Ctx, ConstantAsMetadata::get(
                                             ConstantInt::get(I32, 0))));
    append(Call);
    R->set(L, Call);
    combineGroup(*R, L, N, G, Uniform, ReadOnly != nullptr, true);
  }
  enter(&I, R, P);
}

// ---------------------------------------------------------------------------
// Intrinsic calls.

void VGPUScalarizationPass::scalarizeIntrinsicCall(CallInst &CI, unsigned Id) {
  // KeepWhole and Other share a handler, so leaving an intrinsic out of the lists keeps its
  // vectors. NopSyncRequest is the one family that appends no instruction and enters no record.
  switch (getScalarizeFamily(Id)) {
  case ScalarizeFamily::Elementwise:
    return scalarizeMathIntrinsic(CI, false);
  case ScalarizeFamily::Conversion:
    return scalarizeMathIntrinsic(CI, true);
  case ScalarizeFamily::DotProduct:
    return scalarizeDotProduct(CI, Id == VI::vgpu_dp2   ? 2
                                   : Id == VI::vgpu_dp3 ? 3
                                                        : 4);
  case ScalarizeFamily::GlobalGetReg:
    return scalarizeGlobalGetReg(CI);
  case ScalarizeFamily::Interpolate:
    return scalarizeInterpolate(CI);
  case ScalarizeFamily::Debug:
    return scalarizeDbgIntrinsic(CI);
  case ScalarizeFamily::NopSyncRequest:
    return requestNopSync();
  case ScalarizeFamily::ScalarOnly:
    return scalarizeScalarIntrinsic(CI);
  case ScalarizeFamily::KeepWhole:
  case ScalarizeFamily::Other:
    return keepWhole(CI);
  }
}

// A scalar call is cloned. A vector call becomes one call per lane of the scalar overload, whose
// declaration is derived from the vector one.
void VGPUScalarizationPass::scalarizeMathIntrinsic(CallInst &CI,
                                                   bool Conversion) {
  Function *F = CI.getCalledFunction();
  SCALARIZATION_ASSERT(F, "an intrinsic call without a function");
  auto *VT = dyn_cast<FixedVectorType>(CI.getType());
  if (!VT) {
    PendingUses *P = beginPendingUses();
    VGPUInstMap *R = newInstMap(&CI);
    Instruction *C = CI.clone();
    nameAfter(C, &CI, "_s");
    for (unsigned K = 0, E = CI.arg_size(); K != E; ++K)
      if (!isa<Constant>(CI.getArgOperand(K)))
        C->setOperand(K, getOperandInstMap(P, &CI, K, false)->scalar());
    append(C);
    R->IsScalar = true;
    R->set(0, C);
    return enter(&CI, R, P);
  }
  Type *E = VT->getElementType();
  unsigned N = VT->getNumElements();
  unsigned Id = vgpu::getIntrinsicID(*F);
  FunctionCallee Callee;
  // Ids below num_intrinsics belong to LLVM, whose table builds the declaration from the element
  // type. For the others the scalar name has to be composed from the vector name.
  if (Id && Id < Intrinsic::num_intrinsics) {
    // LLVM's own intrinsics: the scalar overload from LLVM's table.
    Callee = Intrinsic::getDeclaration(Mod, Intrinsic::ID(Id), {E});
  } else {
    StringRef Name = F->getName();
    std::string Scalar;
    if (Conversion) {
      // A conversion ends in two type suffixes, result first and source second. Both are cut and
      // written anew: a name ending in .v2i32.v2f32 ends in .i32.f32 afterwards.
      StringRef Head = Name.substr(0, Name.rfind('.'));
      Scalar = Head.substr(0, Head.rfind('.')).str() + elementSuffix(E) +
               elementSuffix(elementOf(CI.getArgOperand(0)->getType()));
    } else {
      // Only the last suffix is replaced, so .v4f32 becomes .f32.
      Scalar = Name.substr(0, Name.rfind('.')).str() + elementSuffix(E);
    }
    SmallVector<Type *, 4> Params;
    // Arguments that are scalars in the vector call keep their type, since elementOf returns a
    // scalar type unchanged.
    for (Value *A : CI.args())
      Params.push_back(elementOf(A->getType()));
    FunctionType *FT = FunctionType::get(E, Params, false);
    Callee = FunctionCallee(FT, getOrDeclareFunction(*Mod, Scalar.c_str(), FT));
  }
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&CI);
  SmallVector<VGPUInstMap *, 4> Args;
  for (unsigned K = 0, E2 = CI.arg_size(); K != E2; ++K)
    Args.push_back(getOperandInstMap(P, &CI, K, false));
  for (unsigned C = 0; C != N; ++C) {
    SmallVector<Value *, 4> Ops;
    for (VGPUInstMap *A : Args)
      Ops.push_back(A->get(C));
    CallInst *Call = CallInst::Create(Callee, Ops, CI.getName() + "_" + decimal(C));
    Call->setAttributes(CI.getAttributes());
    Call->setDebugLoc(CI.getDebugLoc());
    append(Call);
    R->set(C, Call);
    combineGroup(*R, C, N, 4, false);
  }
  enter(&CI, R, P);
}

// Expands the product into a chain whose links each use the previous result. For N = 3 it is
// a0*b0, then mad(a1, b1, that), then mad(a2, b2, that). The last link is the scalar result, and N
// comes from the intrinsic, not from the vector type.
void VGPUScalarizationPass::scalarizeDotProduct(CallInst &CI, unsigned N) {
  auto *VT = dyn_cast<FixedVectorType>(CI.getArgOperand(0)->getType());
  SCALARIZATION_ASSERT(VT, "a dot product of values that are no vectors");
  Type *E = VT->getElementType();
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&CI);
  VGPUInstMap *A = getOperandInstMap(P, &CI, 0, false);
  VGPUInstMap *B = getOperandInstMap(P, &CI, 1, false);
  Instruction *Acc = BinaryOperator::Create(Instruction::FMul, A->get(0),
                                            B->get(0), CI.getName() + "_0");
  Acc->setDebugLoc(CI.getDebugLoc());
  append(Acc);
  // The accumulation uses the mad of the operands' element type.
  std::string MadName = "llvm.vgpu.mad" + elementSuffix(E);
  FunctionType *FT = FunctionType::get(E, {E, E, E}, false);
  Function *Mad = getOrDeclareFunction(*Mod, MadName.c_str(), FT);
  for (unsigned K = 1; K < N; ++K) {
    CallInst *Call = CallInst::Create(FT, Mad, {A->get(K), B->get(K), Acc},
                                      CI.getName() + "_" + decimal(K));
    Call->setAttributes(CI.getAttributes());
    Call->setDebugLoc(CI.getDebugLoc());
    Acc = append(Call);
  }
  R->IsScalar = true;
  R->set(0, Acc);
  enter(&CI, R, P);
}

// Turns a register read of N lanes into N scalar reads from the same base. The offset takes one of
// three ways: a constant is folded per lane, the result of a get.offset call is passed on as it
// is, and other values are scaled and go through a new get.offset call per lane.
void VGPUScalarizationPass::scalarizeGlobalGetReg(CallInst &CI) {
  Function *F = CI.getCalledFunction();
  SCALARIZATION_ASSERT(F, "a register read without a function");
  Type *T = F->getReturnType();
  unsigned N = lanes(T);
  Type *E = elementOf(T);
  LLVMContext &Ctx = CI.getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  Value *BaseArg = CI.getArgOperand(0);
  VI::OverloadType PT(BaseArg->getType(), E);
  Function *Scalar = VI::getDeclaration(
      *Mod, E->isIntegerTy() ? VI::vgpu_global_iget_reg : VI::vgpu_global_fget_reg,
      {E, PT});
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&CI);
  Value *Base = getOperandInstMap(P, &CI, 0, false)->scalar();
  Value *OffsetArg = CI.getArgOperand(1);
  auto *K = dyn_cast<ConstantInt>(OffsetArg);
  Value *Shared = nullptr, *Scaled = nullptr;
  Function *GetOffset = nullptr;
  if (!K && vgpu::getCalleeIntrinsicID(OffsetArg) == VI::vgpu_get_offset) {
    Shared = getOperandInstMap(P, &CI, 1, false)->scalar();
  } else if (!K) {
    Value *O = isa<Constant>(OffsetArg)
                   ? UndefValue::get(I32)
                   : getOperandInstMap(P, &CI, 1, false)->scalar();
    GetOffset = getOrDeclareFunction(*Mod, "llvm.vgpu.get.offset",
                                     FunctionType::get(I32, {I32, I32}, false));
    // A base read at a fixed position of 512 or more starts that far in;
    // a base whose position is not a constant takes the plain offset.
    if (auto *BC = dyn_cast<CallInst>(BaseArg))
      if (IsKind1Or15 && vgpu::getCalleeIntrinsicID(BC) && BC->arg_size() > 3)
        if (auto *BK = dyn_cast<ConstantInt>(BC->getArgOperand(3))) {
          // Only the low 20 bits of the base's constant are the position, and positions below 512
          // add nothing. The position is divided by N because the shift below scales it up again:
          // 1024 with four lanes adds 256, which the shift by 2 turns back into 1024.
          uint64_t Pos = BK->getZExtValue() & 0xFFFFF;
          if (Pos >= 512) {
            auto *Add = BinaryOperator::Create(Instruction::Add, O,
                                               ConstantInt::get(I32, Pos / N));
            Add->setDebugLoc(CI.getDebugLoc());
            O = append(Add);
          }
        }
    // The shift converts an index of vectors into one of components. With two lanes it is 1, a
    // factor of 2; with four lanes it is 2, a factor of 4, so index 5 becomes 20. One lane needs
    // no scaling.
    if (N >= 2) {
      auto *Shl = BinaryOperator::Create(Instruction::Shl, O,
                                         ConstantInt::get(I32, N / 2));
      Shl->setDebugLoc(CI.getDebugLoc());
      O = append(Shl);
    }
    Scaled = O;
  }
  R->IsScalar = N == 1;
  for (unsigned C = 0; C != N; ++C) {
    Value *Off = Shared;
    // A constant 8 gives lanes 0 to 3 the offsets 8, 9, 10 and 11 without an instruction.
    if (K)
      Off = ConstantInt::get(I32, K->getSExtValue() + C);
    else if (Scaled) {
      CallInst *G = CallInst::Create(GetOffset->getFunctionType(), GetOffset,
                                     {Scaled, ConstantInt::get(I32, C)});
      G->setDebugLoc(CI.getDebugLoc());
      Off = append(G);
    }
    CallInst *Call = CallInst::Create(Scalar->getFunctionType(), Scalar,
                                      {Base, Off, ConstantInt::get(I32, 1)},
                                      CI.getName() + "_" + decimal(C));
    Call->setAttributes(CI.getAttributes());
    Call->setDebugLoc(CI.getDebugLoc());
    append(Call);
    R->set(C, Call);
  }
  enter(&CI, R, P);
}

// Makes one interpolation per component, with the position raised by the lane number. The fourth
// argument after the first is a vector that the scalar calls still take whole, so it is fetched
// once and shared.
void VGPUScalarizationPass::scalarizeInterpolate(CallInst &CI) {
  Function *F = CI.getCalledFunction();
  SCALARIZATION_ASSERT(F, "an interpolation without a function");
  Type *T = CI.getArgOperand(1)->getType();
  unsigned N = lanes(T);
  Type *E = elementOf(T);
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&CI);
  Value *W = getOperandInstMap(P, &CI, 4, true)->Whole;
  // A record without a whole form leaves the original argument in place.
  if (!W)
    W = CI.getArgOperand(4);
  VGPUInstMap *V = getOperandInstMap(P, &CI, 1, false);
  // The other arguments go through their records too, so that none of them
  // names an instruction of the old blocks.
  Value *A0 = getOperandInstMap(P, &CI, 0, false)->get(0);
  Value *A2 = getOperandInstMap(P, &CI, 2, false)->get(0);
  Value *A3 = getOperandInstMap(P, &CI, 3, false)->get(0);
  // A single lane keeps the original callee; the clone only receives remapped operands.
  if (N == 1) {
    Instruction *C = CI.clone();
    if (CI.hasName())
      C->setName(CI.getName() + "_s");
    C->setOperand(0, A0);
    C->setOperand(1, V->scalar());
    C->setOperand(2, A2);
    C->setOperand(3, A3);
    C->setOperand(4, W);
    append(C);
    R->IsScalar = true;
    R->set(0, C);
    return enter(&CI, R, P);
  }
  LLVMContext &Ctx = CI.getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  std::string Name = "llvm.vgpu.interpolate.f" + decimal(E->getScalarSizeInBits());
  FunctionType *FT = FunctionType::get(
      E, {I32, E, I32, I32, FixedVectorType::get(Type::getFloatTy(Ctx), 2)},
      false);
  Function *Fn = getOrDeclareFunction(*Mod, Name.c_str(), FT);
  auto *K = dyn_cast<ConstantInt>(A2);
  for (unsigned C = 0; C != N; ++C) {
    Value *Pos = A2;
    // Lane 0 uses the position as it is. Later lanes fold the sum for a constant, so 3 gives 4 and
    // 5, and otherwise need an add, which must be appended before the call that reads it.
    if (C && K) {
      Pos = ConstantInt::get(I32, K->getSExtValue() + C);
    } else if (C) {
      auto *Add = BinaryOperator::Create(Instruction::Add, A2,
                                         ConstantInt::get(A2->getType(), C));
      Add->setDebugLoc(CI.getDebugLoc());
      Pos = append(Add);
    }
    CallInst *Call = CallInst::Create(FT, Fn, {A0, V->get(C), Pos, A3, W},
                                      CI.getName() + "_" + decimal(C));
    Call->setAttributes(CI.getAttributes());
    Call->setDebugLoc(CI.getDebugLoc());
    append(Call);
    R->set(C, Call);
  }
  emitCombine(*R, 0, 0, N, false, false);
  CallInst *Map = emitCombine(*R, 1, 0, N, false, false);
  // If some user sits in another block, the components in the record are replaced by extractions
  // from the combined vector, and later component users read those instead of the calls.
  bool Outside = any_of(CI.users(), [&](const User *U) {
    auto *UI = dyn_cast<Instruction>(U);
    return UI && UI->getParent() != CI.getParent();
  });
  if (Outside)
    for (unsigned C = 0; C != N; ++C) {
      auto *X = ExtractElementInst::Create(Map, ConstantInt::get(I32, C),
                                           Map->getName() + "_" + decimal(C));
      X->setDebugLoc(CI.getDebugLoc());
      R->set(C, append(X));
    }
  enter(&CI, R, P);
}

// Gives each component its own debug call. A vector value is described by fragments of the
// variable, one per lane; a scalar needs one clone without a fragment.
void VGPUScalarizationPass::scalarizeDbgIntrinsic(CallInst &CI) {
  auto *MV = dyn_cast<MetadataAsValue>(CI.getArgOperand(0));
  SCALARIZATION_ASSERT(MV, "a debug intrinsic without a metadata operand");
  auto *VM = dyn_cast<ValueAsMetadata>(MV->getMetadata());
  if (!VM)
    // A node without a value (a deleted value's empty node, an argument
    // list) describes nothing to split: the call is kept as it is.
    return cloneScalar(CI, -1, false);
  Value *V = VM->getValue();
  Type *T = V->getType();
  auto *VT = dyn_cast<FixedVectorType>(T);
  unsigned N = VT ? VT->getNumElements() : 1;
  unsigned Bits = elementOf(T)->getScalarSizeInBits();
  LLVMContext &Ctx = CI.getContext();
  bool Located = isa<DbgVariableIntrinsic>(CI);
  PendingUses *P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&CI);
  R->IsScalar = !VT;
  // A clone for one component: its value and, for a vector, the fragment of
  // the variable it describes (LLVM 19's dbg.value has no offset operand).
  auto Clone = [&](Value *Comp, int Index) {
    // A null Comp leaves the clone with its old metadata operand. That is right for scalar
    // constants, and for unvisited values it lasts until resolvePendingUses replaces it.
    auto *C = cast<CallInst>(CI.clone());
    if (Comp)
      C->setArgOperand(0, MetadataAsValue::get(Ctx, ValueAsMetadata::get(Comp)));
    if (Index >= 0 && Located) {
      auto *DV = cast<DbgVariableIntrinsic>(C);
      // Lane 2 of a vector of 32-bit elements describes bits 64 to 95 of the variable.
      uint64_t Off = uint64_t(Index) * Bits;
      std::optional<uint64_t> Size = DV->getVariable()->getSizeInBits();
      // A fragment must lie inside the variable and must not cover all of it, or the IR is
      // invalid. A 32-bit variable with a 32-bit lane therefore gets none. Where the size is
      // unknown neither can be checked and the fragment is made.
      if (!Size || (Off + Bits <= *Size && Bits < *Size))
        if (std::optional<DIExpression *> E =
                DIExpression::createFragmentExpression(DV->getExpression(), Off,
                                                       Bits))
          DV->setExpression(*E);
    }
    append(C);
    return C;
  };
  if (isa<Constant>(V)) {
    if (!VT) {
      R->set(0, Clone(nullptr, -1));
    } else {
      for (unsigned I = 0; I != N; ++I)
        R->set(I, Clone(cast<Constant>(V)->getAggregateElement(I), int(I)));
    }
    return enter(&CI, R, P);
  }
  auto It = InstMapTable.find(V);
  if (It != InstMapTable.end() && It->second) {
    VGPUInstMap *VR = It->second;
    if (!VT) {
      R->set(0, Clone(VR->scalar(), -1));
    } else {
      // A value that was kept whole has no components yet; they are extracted here because each
      // clone needs one to refer to.
      if (!VR->Components[0] && VR->Whole)
        VR->extractComponents();
      for (unsigned I = 0; I != N; ++I)
        R->set(I, Clone(VR->get(I), int(I)));
    }
    return enter(&CI, R, P);
  }
  if (!VT) {
    R->set(0, Clone(nullptr, -1));
    // The pending use holds the metadata wrapper, not the value inside it. That is how
    // resolvePendingUses tells debug uses from ordinary ones.
    P->Uses.push_back({MV, 0, PendingKind::ScalarUse});
  } else {
    for (unsigned I = 0; I != N; ++I)
      R->set(I, Clone(nullptr, int(I)));
    P->Uses.push_back({MV, 0, PendingKind::ComponentUse});
  }
  enter(&CI, R, P);
}

void VGPUScalarizationPass::scalarizeScalarIntrinsic(CallInst &CI) {
  cloneScalar(CI);
}

// The call is a request to the compiler and not an operation: it sets a flag in the compile flags
// published through the context. Those flags must be in place before the pass runs.
void VGPUScalarizationPass::requestNopSync() {
  auto *Flags = vgpu::getSlotPtr<VGPUCompileFlags>(Mod->getContext(),
                                                   vgpu::SlotCompileFlags);
  SCALARIZATION_ASSERT(Flags, "no compile flags published for the request");
  Flags->NopSyncForFuncEnabled = 1;
}

// ---------------------------------------------------------------------------
// Forward references.

void VGPUScalarizationPass::resolvePendingUses() {
  LLVMContext &Ctx = Mod->getContext();
  auto AsInst = [](Value *V, const char *Msg) {
    auto *I = dyn_cast_or_null<Instruction>(V);
    SCALARIZATION_ASSERT(I, Msg);
    return I;
  };
  auto Lookup = [&](Value *V) -> VGPUInstMap * {
    auto It = InstMapTable.find(V);
    return It == InstMapTable.end() ? nullptr : It->second;
  };
  for (PendingUses *G : PendingList) {
    VGPUInstMap *R = G->UserRecord;
    auto *I = dyn_cast_or_null<Instruction>(R ? R->Orig : nullptr);
    SCALARIZATION_ASSERT(I, "a pending use without its instruction");
    for (const PendingUse &U : G->Uses) {
      Value *V = U.Val;
      unsigned K = U.OperandNo;
      if (auto *MV = dyn_cast<MetadataAsValue>(V)) {
        auto *VM = dyn_cast<ValueAsMetadata>(MV->getMetadata());
        Value *W = VM ? VM->getValue() : nullptr;
        VGPUInstMap *VR = W ? Lookup(W) : nullptr;
        // A debug use of a value that never got a record is left alone instead of failing, unlike
        // an ordinary use further down.
        if (!VR)
          continue;
        auto Node = [&](Value *X) {
          return MetadataAsValue::get(Ctx, ValueAsMetadata::get(X));
        };
        if (U.Kind == PendingKind::ScalarUse) {
          SCALARIZATION_ASSERT(VR->IsScalar && R->IsScalar,
                               "a scalar debug use of a vector record");
          AsInst(R->Components[0], "a debug clone that is no instruction")
              ->setOperand(0, Node(VR->Components[0]));
          continue;
        }
        SCALARIZATION_ASSERT(W->getType()->isVectorTy(),
                             "a component debug use of a scalar");
        if (!VR->Components[0] && VR->Whole)
          VR->extractComponents();
        for (unsigned C = 0, N = lanes(W->getType()); C != N; ++C) {
          auto *D = dyn_cast_or_null<CallInst>(R->get(C));
          SCALARIZATION_ASSERT(D && getScalarizeFamily(vgpu::getCalleeIntrinsicID(
                                        D)) == ScalarizeFamily::Debug,
                               "a debug component that is no debug call");
          D->setArgOperand(0, Node(VR->get(C)));
        }
        continue;
      }
      SCALARIZATION_ASSERT(isa<Instruction>(V),
                           "a forward reference that is no instruction");
      VGPUInstMap *VR = Lookup(V);
      SCALARIZATION_ASSERT(VR, "a forward reference that was not scalarized");
      switch (U.Kind) {
      case PendingKind::WholeUse: {
        // The defining value exists only as components, so its vector is built now and remains in
        // the record for further whole uses.
        if (!VR->Whole)
          emitCombine(*VR, 1, 0, 0, false, false);
        // A kept-whole user without a vector result holds its clone in
        // component 0.
        Value *Target = isa_and_nonnull<Instruction>(R->Whole) && !R->WholeIsMap
                            ? R->Whole
                            : R->Components[0];
        AsInst(Target, "a whole use without its clone")->setOperand(K, VR->Whole);
        break;
      }
      case PendingKind::ComponentUse: {
        if (VR->Whole && !VR->Components[0])
          VR->extractComponents();
        // An extract has a single copy, which reads just the lane named by the index. It cannot go
        // through the general case, which pairs lane C with lane C.
        if (auto *EE = dyn_cast<ExtractElementInst>(I)) {
          SCALARIZATION_ASSERT(R->IsScalar && isCopy(R->Components[0]),
                               "an extract without its copy");
          auto *Idx = cast<ConstantInt>(EE->getIndexOperand());
          SCALARIZATION_ASSERT(Idx->getZExtValue() < 32,
                               "extractelement index of 32 or more");
          cast<Instruction>(R->Components[0])
              ->setOperand(0, VR->get(unsigned(Idx->getZExtValue())));
        } else if (auto *SV = dyn_cast<ShuffleVectorInst>(I)) {
          // Repeats the mapping of scalarizeShuffleVector for one operand. With Na = 4, mask value
          // 5 is skipped while K is 0 and reads lane 1 of the value when K is 1. Lanes with a
          // negative mask keep their zero.
          unsigned Na = lanes(SV->getOperand(0)->getType());
          ArrayRef<int> Mask = SV->getShuffleMask();
          for (unsigned C = 0; C != Mask.size(); ++C) {
            int M = Mask[C];
            if (M < 0)
              continue;
            if (K == 0 && unsigned(M) < Na)
              AsInst(R->get(C), "a lane copy that is no instruction")
                  ->setOperand(0, VR->get(unsigned(M)));
            else if (K == 1 && unsigned(M) >= Na)
              AsInst(R->get(C), "a lane copy that is no instruction")
                  ->setOperand(0, VR->get(unsigned(M) - Na));
          }
        } else if (auto *IE = dyn_cast<InsertElementInst>(I)) {
          uint64_t At =
              cast<ConstantInt>(IE->getOperand(2))->getValue().getLimitedValue();
          for (unsigned C = 0, N = lanes(IE->getType()); C != N; ++C)
            if (C != At)
              AsInst(R->get(C), "a lane copy that is no instruction")
                  ->setOperand(0, VR->get(C));
        } else {
          for (unsigned C = 0, N = lanes(V->getType()); C != N; ++C) {
            Instruction *X = AsInst(R->get(C), "a component that is no instruction");
            // Only slots that still hold the placeholder are filled.
            if (isa<UndefValue>(X->getOperand(K)))
              X->setOperand(K, VR->get(C));
          }
        }
        break;
      }
      case PendingKind::ScalarUse: {
        SCALARIZATION_ASSERT(VR->IsScalar, "a scalar use of a vector record");
        Value *S = VR->Components[0];
        // The whole slot may hold either a cloned vector instruction or a vector combined from the
        // components. WholeIsMap marks the second, which must not be patched because its operands
        // are not those of the original.
        bool KeptWhole = isa_and_nonnull<Instruction>(R->Whole) && !R->WholeIsMap;
        if (auto *IE = dyn_cast<InsertElementInst>(I)) {
          // Operand 1 of a split insert lands in one lane copy. An insert kept whole takes the
          // value in the same operand position of its clone.
          if (K != 1 || KeptWhole) {
            AsInst(R->Whole, "an insert without its clone")->setOperand(K, S);
          } else {
            auto *Idx = dyn_cast<ConstantInt>(IE->getOperand(2));
            SCALARIZATION_ASSERT(Idx && Idx->getZExtValue() < 32,
                                 "an insert index that is no small constant");
            Instruction *Copy = AsInst(R->get(unsigned(Idx->getZExtValue())),
                                       "an insert without its lane copy");
            SCALARIZATION_ASSERT(isCopy(Copy), "an insert without its lane copy");
            Copy->setOperand(0, S);
          }
        } else if (KeptWhole) {
          cast<Instruction>(R->Whole)->setOperand(K, S);
        } else if (!R->IsScalar && isa<LoadInst>(I)) {
          for (unsigned C = 0, N = lanes(I->getType()); C != N; ++C)
            AsInst(R->get(C), "a load component that is no call")->setOperand(K, S);
        } else if (R->IsScalar) {
          AsInst(R->Components[0], "a scalar user that is no instruction")
              ->setOperand(K, S);
        } else {
          // A split user (a vector select's condition, a scalar argument of
          // a split call): every component still holding the placeholder.
          for (unsigned C = 0, N = lanes(I->getType()); C != N; ++C)
            if (auto *X = dyn_cast_or_null<Instruction>(R->get(C)))
              if (K < X->getNumOperands() && isa<UndefValue>(X->getOperand(K)))
                X->setOperand(K, S);
        }
        break;
      }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Creation and registration.

ModulePass *llvm::createVGPUScalarizationPass() {
  return new VGPUScalarizationPass();
}

// The guard makes repeated calls harmless; PassInfo would otherwise be registered twice under the
// same ID.
void llvm::initializeVGPUScalarizationPassPass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    R.registerPass(*new PassInfo(
        "Scalarizing Pelix BC instructions", "VGPUScalarization",
        &VGPUScalarizationPass::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUScalarizationPass>), false,
        false));
  });
}

void llvm::registerVGPUScalarPassFactories() {
  registerVGPUPassFactory("VGPUScalarization", [](const VGPUPassArgs &) {
    return createVGPUScalarizationPass();
  });
  registerVGPUPassFactory("OptimizeVGPU", [](const VGPUPassArgs &) {
    return createOptimizeVGPUPass();
  });
  registerVGPUPassFactory("VGPUBreakComplexExpr", [](const VGPUPassArgs &A) {
    // Without a target machine the pass is created with a null lowering, so it can also be made by
    // name outside a full code generation pipeline.
    const TargetLowering *TL =
        A.TM ? A.TM->getSubtargetImpl()->getTargetLowering() : nullptr;
    return createVGPUBreakComplexExprPass(TL, 0);
  });
}

// Registers the passes with LLVM and their factories with the target in one guarded step, so
// several entry points may call it.
void llvm::registerVGPUScalarPasses() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry &R = *PassRegistry::getPassRegistry();
    initializeVGPUScalarizationPassPass(R);
    initializeOptimizeVGPUPass(R);
    initializeVGPUBreakComplexExprPass(R);
    registerVGPUScalarPassFactories();
  });
}
