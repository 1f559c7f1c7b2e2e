//===- LLVMModuleUpdaterLowered.cpp - Services after the lowering ---------===//
//
// What the linker asks of a stage module once its named pointers are
// lowered: buffer accesses whose descriptor set is a run-time value get one
// access per possible set, the constant-buffer records place the uniforms
// and the default block in the stage's symbol data, and a compute stage's
// scratch named constant takes the scratch size the lowering recorded.
//
//===----------------------------------------------------------------------===//
#include "gl_core/LLVMModuleUpdater.h"

#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <utility>

using namespace llvm;
namespace contract = vgpu::contract;

namespace {

// A run-time set is compared with the values 0 to 4. The switch is sized by this count, and a
// load's phi takes one entry more for the default edge.
constexpr uint32_t DescriptorSetCount = 5;
// These kinds index the parallel arrays symbols and active of the symbol data, so a wrong value
// here reads another kind's records.
constexpr uint32_t UniformBlockKind = 2, UniformKind = 3, UniformMemberKind = 9,
                   NamedConstantKind = 5;
// The kind word of the default uniform block's record.
constexpr uint32_t DefaultBlockKindWord = 15;

const char *const VariableSetsWarning =
    "Warning: variable pointers to SSBOs in the different descriptor sets are "
    "used";

// The index of the descriptor-set argument of a buffer access call, or -1.
int descriptorSetArgument(const CallInst &Call) {
  const Function *F = Call.getCalledFunction();
  // An indirect call has no called function and so no name to match.
  if (!F)
    return -1;
  StringRef Name = F->getName();
  // Argument positions count from zero. The set sits at 8 for stiba and fstiba and at 7 for the
  // rest.
  static const std::pair<const char *, int> Accesses[] = {
      {"llvm.vgpu.ldgba", 7},  {"llvm.vgpu.ldiba", 7}, {"llvm.vgpu.fldgba", 7},
      {"llvm.vgpu.fldiba", 7}, {"llvm.vgpu.stgba", 7}, {"llvm.vgpu.stiba", 8},
      {"llvm.vgpu.fstiba", 8}};
  for (const auto &[Base, Arg] : Accesses) {
    StringRef B(Base);
    // Typed instances add a dot and a suffix: llvm.vgpu.ldgba.i32 matches, llvm.vgpu.ldgbax does
    // not. Reading Name[B.size()] stays in range, since a name that starts with B but differs from
    // it is longer.
    if (Name == B || (Name.starts_with(B) && Name[B.size()] == '.'))
      return int(Call.arg_size()) > Arg ? Arg : -1;
  }
  return -1;
}

// A record without a member yields null, which the callers test before they write through it.
VGLC_GLSL_BLOCK_MEMBER *memberOf(const VGLC_GLSL_SYMBOL &R) {
  return static_cast<VGLC_GLSL_BLOCK_MEMBER *>(R.blockMember);
}

// Operand 0 of the first node of List (which has one), when an integer.
ConstantInt *firstIntOperand(const NamedMDNode &List) {
  const MDNode *First = List.getOperand(0);
  // A node without operands, a null operand and an operand that is no integer constant all give
  // null, so one test by the caller covers the three.
  return First->getNumOperands() != 0
             ? mdconst::dyn_extract_or_null<ConstantInt>(First->getOperand(0))
             : nullptr;
}

// Yields zero when the record array is absent, which lets the loops below index D.symbols[Kind]
// without a null test of their own.
uint32_t recordCount(const VGLC_GLSL_SYMBOLDATA &D, uint32_t Kind) {
  return D.symbols[Kind] ? D.active[Kind] : 0;
}

} // namespace

bool LLVMModuleUpdater::splitVariableDescriptorSets(TInfoSink *Sink) {
  // Calls are gathered before any is rewritten, because the rewriting splits blocks and erases
  // instructions that the walk over the function would still be standing on.
  SmallVector<std::pair<CallInst *, unsigned>, 8> Calls;
  for (Function &F : *module) {
    if (F.isDeclaration())
      continue;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *Call = dyn_cast<CallInst>(&I)) {
          int Arg = descriptorSetArgument(*Call);
          if (Arg >= 0 && !isa<ConstantInt>(Call->getArgOperand(Arg)) &&
              Call->getArgOperand(Arg)->getType()->isIntegerTy())
            Calls.push_back({Call, unsigned(Arg)});
        }
  }

  for (auto [Call, Arg] : Calls) {
    Value *Set = Call->getArgOperand(Arg);
    bool IsLoad = !Call->getType()->isVoidTy();
    // The clone keeps the other operands of the call and belongs to no block yet; both paths below
    // insert it themselves.
    auto CloneWithSet = [&, Call = Call, Arg = Arg](Value *V) {
      auto *Clone = cast<CallInst>(Call->clone());
      Clone->setArgOperand(Arg, V);
      return Clone;
    };
    // A choice between two constants needs no new blocks: select(c, 1, 3) becomes a load from set
    // 1, a load from set 3 and a select of the results. Both clones execute, which is why stores
    // do not take this path.
    auto *Choice = dyn_cast<SelectInst>(Set);
    if (IsLoad && Choice && isa<ConstantInt>(Choice->getTrueValue()) &&
        isa<ConstantInt>(Choice->getFalseValue())) {
      CallInst *First = CloneWithSet(Choice->getTrueValue());
      CallInst *Second = CloneWithSet(Choice->getFalseValue());
      First->insertBefore(Call);
      Second->insertBefore(Call);
      auto *Joined = SelectInst::Create(Choice->getCondition(), First, Second,
                                        "", Call);
      Joined->takeName(Call);
      Call->replaceAllUsesWith(Joined);
      Call->eraseFromParent();
      continue;
    }

    // One access per set behind a switch; a set outside them reaches the
    // default block, where a load yields undef and a store is dropped.
    BasicBlock *Head = Call->getParent();
    Function *F = Head->getParent();
    // The split moves Call and what follows it into Tail and ends Head with a plain branch, which
    // is erased so that the switch can terminate Head. A later gathered call of the same block
    // moves along, and its parent is looked up anew in its turn.
    BasicBlock *Tail = Head->splitBasicBlock(Call, "set.join");
    Head->getTerminator()->eraseFromParent();
    auto *SetTy = cast<IntegerType>(Set->getType());
    BasicBlock *Default = BasicBlock::Create(*context, "set.default", F, Tail);
    BranchInst::Create(Tail, Default);
    SwitchInst *Switch =
        SwitchInst::Create(Set, Default, DescriptorSetCount, Head);
    PHINode *Phi = nullptr;
    if (IsLoad) {
      // Six incoming values: the undef from the default block and one clone per set. A phi has to
      // stand first in its block, hence the insertion at Tail's front.
      Phi = PHINode::Create(Call->getType(), DescriptorSetCount + 1, "",
                            &Tail->front());
      Phi->addIncoming(UndefValue::get(Call->getType()), Default);
    }
    for (uint32_t K = 0; K < DescriptorSetCount; ++K) {
      ConstantInt *Value = ConstantInt::get(SetTy, K);
      BasicBlock *Case = BasicBlock::Create(*context, "set.case", F, Tail);
      CallInst *Clone = CloneWithSet(Value);
      Clone->insertInto(Case, Case->end());
      BranchInst::Create(Tail, Case);
      Switch->addCase(Value, Case);
      if (Phi)
        Phi->addIncoming(Clone, Case);
    }
    if (Phi) {
      Phi->takeName(Call);
      Call->replaceAllUsesWith(Phi);
    }
    Call->eraseFromParent();
    // Keeps the updater's insertion block behind the latest split. The select path adds no block
    // and leaves it alone.
    insertBlock = Tail;
  }

  // The list still holds pointers to erased calls, so nothing but its emptiness may be examined
  // from here on.
  if (Calls.empty())
    return false;
  if (Sink) {
    Sink->append(VariableSetsWarning);
    Sink->append("\n");
  }
  return true;
}

const char *LLVMModuleUpdater::getVariableSetsWarning() {
  return VariableSetsWarning;
}

// Three steps in a fixed order: uniforms take their recorded offsets, members are then moved by
// their block's offset, and last the default block gets its size. Run it once per symbol data,
// since the second step adds in place.
void LLVMModuleUpdater::computeDefaultUboSize(VGLC_GLSL_SYMBOLDATA &D) {
  if (NamedMDNode *Records = module->getNamedMetadata(contract::CbLocations)) {
    for (MDNode *Node : Records->operands()) {
      vgpu::VGPUNamedPointer R;
      if (!vgpu::decodeNamedPointer(Node, R))
        continue;
      for (uint32_t I = 0; I < recordCount(D, UniformKind); ++I) {
        VGLC_GLSL_SYMBOL &U = D.symbols[UniformKind][I];
        // The upper half of location is compared as a signed 16-bit value: 0x00030000 matches
        // word2 3, and 0xFFFF0000 matches a word2 of -1.
        if (int32_t(int16_t(U.location >> 16)) != int32_t(R.word2))
          continue;
        if (VGLC_GLSL_BLOCK_MEMBER *M = memberOf(U))
          M->offset = R.word3;
        break;
      }
    }
  }
  // Block members from the block's offset on.
  for (uint32_t I = 0; I < recordCount(D, UniformMemberKind); ++I) {
    VGLC_GLSL_BLOCK_MEMBER *M = memberOf(D.symbols[UniformMemberKind][I]);
    if (!M || !M->parent)
      continue;
    const VGLC_GLSL_BLOCK_MEMBER *Block = memberOf(*M->parent);
    if (!Block)
      continue;
    // A block at 64 moves its member from 16 to 80. An all-ones block offset is handed on as it
    // is, because adding to it would wrap and turn 16 into 15.
    M->offset = Block->offset == 0xFFFFFFFFu ? 0xFFFFFFFFu
                                             : Block->offset + M->offset;
  }

  NamedMDNode *Size = module->getNamedMetadata(contract::DefaultUboSize);
  // firstIntOperand reads node 0 without a check of its own, so the list must be known to have
  // one.
  VGPU_ASSERT(Size && Size->getNumOperands() != 0,
              "the default uniform block size is missing");
  ConstantInt *Value = firstIntOperand(*Size);
  VGPU_ASSERT(Value, "the default uniform block size is not an integer");
  for (uint32_t I = 0; I < recordCount(D, UniformBlockKind); ++I) {
    VGLC_GLSL_SYMBOL &B = D.symbols[UniformBlockKind][I];
    if (B.kindWord != DefaultBlockKindWord)
      continue;
    if (VGLC_GLSL_BLOCK_MEMBER *M = memberOf(B))
      M->size = uint32_t(Value->getZExtValue());
    break;
  }
}

void LLVMModuleUpdater::recordScratchSize(VGLC_GLSL_SYMBOLDATA &D) {
  VGLC_GLSL_SYMBOL *Scratch = nullptr;
  for (uint32_t I = 0; I < recordCount(D, NamedConstantKind) && !Scratch; ++I) {
    // The code is the lower half of location: 0x00020023 gives 35 and matches. The loop ends at
    // the first match.
    uint32_t Code = D.symbols[NamedConstantKind][I].location & 0xFFFF;
    if (Code == 35 || Code == 36)
      Scratch = &D.symbols[NamedConstantKind][I];
  }
  NamedMDNode *Used = module->getNamedMetadata(contract::GlobalScratchMemUsed);
  // With no matching constant or no recorded size the symbol data stays as it was.
  if (!Scratch || !Used || Used->getNumOperands() == 0)
    return;
  ConstantInt *Value = firstIntOperand(*Used);
  VGPU_ASSERT(Value, "the scratch size is not an integer");
  // For this record the kind word carries the scratch size itself, cut to 32 bits.
  Scratch->kindWord = uint32_t(Value->getZExtValue());
}
