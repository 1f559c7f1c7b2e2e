//===- LLVMIRGenControlFlow.cpp - Blocks, branches and discard -------------===//
//
// Structured control flow of both front ends: block creation and placement
// in front of the innermost construct's merge block, terminators, the loop
// and exit stacks, and discard. A discard kills at once where it can;
// otherwise it sets "__vorx_Discard" and the stage epilogue kills at the
// merge block of the outermost enclosing construct (or at the end of the
// entry function), while later memory writes sit behind a flag test.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;

// Moves both insertion pointers together, since instructions are placed through this class and
// through moduleUpdater; if they parted, code would land in two blocks. Each move also resets the
// value records. A caller that must keep the records, such as createCondBranchIn, assigns the two
// pointers itself.
void LLVMIRGen::setInsertBlock(BasicBlock *Block) {
  insertBlock = Block;
  moduleUpdater.insertBlock = Block;
  resetValueRecords();
}

void LLVMIRGen::emitBuiltinComputation(function_ref<void()> Emit) {
  BasicBlock *Target = nullptr;
  // The scratch block is chosen only while it is detached; once it has a parent function, the
  // entry function's first block is used instead.
  if (scratchBlock && !scratchBlock->getParent())
    Target = scratchBlock;
  else if (entryFunction && !entryFunction->empty())
    Target = &entryFunction->getEntryBlock();
  if (!Target)
    VGPU_UNREACHABLE("");
  // Already at the target: nothing is switched, and the value records survive.
  if (Target == insertBlock) {
    Emit();
    return;
  }
  if (!currentFunction)
    VGPU_UNREACHABLE("");
  BasicBlock *SavedBlock = insertBlock;
  BasicBlock *SavedUpdaterBlock = moduleUpdater.insertBlock;
  Function *SavedFunction = currentFunction;
  setInsertBlock(Target);
  // A detached scratch block has no parent, so currentFunction then stays the caller's.
  if (Target->getParent())
    currentFunction = Target->getParent();
  Emit();
  currentFunction = SavedFunction;
  // Both pointers go back to their own saved values, then the records are reset, so nothing
  // recorded while Emit ran in the other block is carried into this one.
  insertBlock = SavedBlock;
  moduleUpdater.insertBlock = SavedUpdaterBlock;
  resetValueRecords();
}

// The block is placed at once, ahead of the innermost scope's merge block, but does not become the
// insertion block; callers follow with setInsertBlock or emitBlock.
BasicBlock *LLVMIRGen::createBasicBlock(StringRef Name) {
  // A scope's block that is not placed yet (a SPIR-V merge block named
  // ahead of its label) cannot be inserted before: append instead.
  BasicBlock *Before = insertBeforeBlock &&
                               insertBeforeBlock->getParent() == currentFunction
                           ? insertBeforeBlock
                           : nullptr;
  return BasicBlock::Create(*llvmContext, Name, currentFunction, Before);
}

// Belongs to no function until emitBlock or appendBlock places it, so it can be a branch target
// before its position is known.
BasicBlock *LLVMIRGen::createDetachedBlock(StringRef Name) {
  return BasicBlock::Create(*llvmContext, Name);
}

void LLVMIRGen::appendBlock(BasicBlock *Block) {
  VGPU_ASSERT(currentFunction && Block, "no function to append a block to");
  // insertInto needs a block without a parent. removeFromParent unlinks without deleting, so
  // branches to the block stay valid.
  if (Block->getParent())
    Block->removeFromParent();
  Block->insertInto(currentFunction);
}

// Continues emission in Block: falls through from the current block if that is open, places Block
// if it is detached, and makes it the insertion block. A block that already has a parent keeps its
// position.
void LLVMIRGen::emitBlock(BasicBlock *Block) {
  if (isBlockOpen(insertBlock))
    BranchInst::Create(Block, insertBlock);
  if (!Block->getParent()) {
    VGPU_ASSERT(currentFunction, "no function to place a block in");
    // Placed directly behind the current block; when that one is last, getNextNode is null and
    // Block is appended.
    if (insertBlock && insertBlock->getParent() == currentFunction)
      Block->insertInto(currentFunction, insertBlock->getNextNode());
    else
      Block->insertInto(currentFunction);
  }
  setInsertBlock(Block);
}

// Keeps instructions from landing behind a terminator: after a break or return, what follows goes
// into a new block that has no predecessor yet.
BasicBlock *LLVMIRGen::ensureOpenBlock(StringRef Name) {
  if (isBlockOpen(insertBlock))
    return insertBlock;
  BasicBlock *BB = createBasicBlock(Name);
  setInsertBlock(BB);
  return BB;
}

// Null counts as closed, so createBranch and emitBlock add no branch when there is no insertion
// block.
bool LLVMIRGen::isBlockOpen(const BasicBlock *Block) {
  return Block && !Block->getTerminator();
}

// insertBeforeBlock mirrors the top of blockScopes, where new blocks go. The bottom entry, the
// outermost merge block, is the one emitDiscard defers a kill to.
void LLVMIRGen::pushBlockScope(BasicBlock *Block) {
  blockScopes.push_back(Block);
  insertBeforeBlock = Block;
}

void LLVMIRGen::popBlockScope() {
  VGPU_ASSERT(!blockScopes.empty(), "block-scope stack is empty");
  blockScopes.pop_back();
  insertBeforeBlock = blockScopes.empty() ? nullptr : blockScopes.back();
}

void LLVMIRGen::pushExitBlock(BasicBlock *Block) { exitBlocks.push_back(Block); }

void LLVMIRGen::popExitBlock() {
  VGPU_ASSERT(!exitBlocks.empty(), "exit-block stack is empty");
  exitBlocks.pop_back();
}

BasicBlock *LLVMIRGen::getExitBlock() const {
  return exitBlocks.empty() ? nullptr : exitBlocks.back();
}

// Does nothing on a terminated block, so a break after a return does not add a second terminator.
void LLVMIRGen::createBranch(BasicBlock *Target) {
  if (isBlockOpen(insertBlock))
    BranchInst::Create(Target, insertBlock);
}

// Block must still be open: unlike createBranch, nothing here tests for a terminator. Both
// insertion pointers move because convertToBool may emit instructions, which have to precede the
// branch.
void LLVMIRGen::createCondBranchIn(BasicBlock *Block, BasicBlock *True,
                                   BasicBlock *False, Value *Condition) {
  VGPU_ASSERT(Block && True && False && Condition,
              "conditional branch without its blocks");
  // The test goes to the end of Block, which need not be the insertion
  // block; the value records stay, the insertion block comes back.
  BasicBlock *Saved = insertBlock;
  insertBlock = moduleUpdater.insertBlock = Block;
  Value *C = convertToBool(Condition, false);
  insertBlock = moduleUpdater.insertBlock = Saved;
  BranchInst::Create(True, False, C, Block);
}

void LLVMIRGen::createCondBranch(BasicBlock *True, BasicBlock *False,
                                 Value *Condition) {
  createCondBranchIn(insertBlock, True, False, Condition);
}

// Cases only reserves room; the caller adds the cases to the returned instruction.
SwitchInst *LLVMIRGen::createSwitch(Value *Selector, BasicBlock *Default,
                                    unsigned Cases) {
  VGPU_ASSERT(insertBlock, "switch without an insertion block");
  SwitchInst *S = SwitchInst::Create(Selector, Default, Cases);
  S->insertInto(insertBlock, insertBlock->end());
  moduleUpdater.setSafeMathMode(S, SafeMathNone);
  return S;
}

// A null V yields "ret void".
ReturnInst *LLVMIRGen::createReturn(Value *V) {
  VGPU_ASSERT(insertBlock, "return without an insertion block");
  return ReturnInst::Create(*llvmContext, V, insertBlock);
}

// Stores the value and jumps to the shared returnBlock instead of emitting a return here. The
// store goes through the struct-return pointer if parameter 0 has that attribute, otherwise into
// returnValueOperand.
void LLVMIRGen::emitReturnValue(IROperand *Value) {
  VGPU_ASSERT(currentFunction, "return outside a function");
  if (currentFunction->arg_size() &&
      currentFunction->hasParamAttribute(0, Attribute::StructRet)) {
    Argument *Ret = currentFunction->getArg(0);
    auto Info = makeInfo();
    Info->value = Ret;
    Info->storageType = currentFunction->getParamStructRetType(0);
    Info->componentCount = 1;
    IROperand *Dest = createOperand(std::move(Info), 0);
    emitAssign(Dest, Value);
  } else {
    VGPU_ASSERT(returnValueOperand, "function has no return-value variable");
    emitAssign(returnValueOperand, Value);
  }
  createBranch(returnBlock);
}

void LLVMIRGen::pushLoopTargets(BasicBlock *Break, BasicBlock *Continue) {
  loopTargets.push_back({Break, Continue});
}

void LLVMIRGen::popLoopTargets() {
  VGPU_ASSERT(!loopTargets.empty(), "loop-target stack is empty");
  loopTargets.pop_back();
}

void LLVMIRGen::emitBreakContinue(bool IsBreak) {
  VGPU_ASSERT(!loopTargets.empty(), "break or continue outside a loop");
  createBranch(IsBreak ? loopTargets.back().first : loopTargets.back().second);
}

// Turns a condition into an i1 phi. From branches to A when true and straight to B when false, and
// A falls into B; the phi thus reads true from A and false from From. Emission continues in B
// behind the phi. The int parameter is ignored.
Value *LLVMIRGen::materializeBoolThroughBranch(Value *Condition, int) {
  VGPU_ASSERT(insertBlock, "no insertion block for a condition");
  BasicBlock *From = insertBlock;
  BasicBlock *A = createBasicBlock("");
  BasicBlock *B = createBasicBlock("");
  createCondBranchIn(From, A, B, Condition);
  BranchInst::Create(B, A);
  PHINode *Phi = PHINode::Create(i1Ty, 2, "", B);
  Phi->addIncoming(ConstantInt::getTrue(*llvmContext), A);
  Phi->addIncoming(ConstantInt::getFalse(*llvmContext), From);
  setInsertBlock(B);
  return Phi;
}

CallInst *LLVMIRGen::createCallWithMode(Function *Callee,
                                        ArrayRef<Value *> Args, StringRef Name,
                                        Instruction *InsertBefore, int Mode) {
  // LLVM does not allow a name on a void value, so Name is dropped for void callees.
  CallInst *Call = CallInst::Create(Callee->getFunctionType(), Callee, Args,
                                    Callee->getReturnType()->isVoidTy()
                                        ? StringRef()
                                        : Name);
  Call->addFnAttr(Attribute::NoUnwind);
  if (InsertBefore)
    Call->insertBefore(InsertBefore);
  else
    insertInstruction(Call, nullptr, SafeMathNone);
  // Set after insertion on both paths, so Mode replaces the SafeMathNone given to
  // insertInstruction.
  moduleUpdater.setSafeMathMode(Call, Mode);
  if (Mode == SafeMathPrecise)
    shaderFlags |= ShaderFlagPrecise;
  else if (Mode == SafeMathInvariant)
    shaderFlags |= ShaderFlagInvariant;
  return Call;
}

// Family 0 may use the flag on any chip. Other families need a known chip of generation 4 or 5; an
// invalid ID is turned away before its generation is looked up.
bool LLVMIRGen::discardMayUseFlag(unsigned Family, uint64_t ChipID) {
  if (Family == 0)
    return true;
  if (ChipID == vgpu::InvalidChipID)
    return false;
  unsigned Generation = vgpu::getChipGeneration(ChipID);
  return Generation == 4 || Generation == 5; // the Mk2 and Mk3 chips
}

bool LLVMIRGen::discardMayUseFlag() const {
  const vgpu::VGPUTriple &Triple = vgpu::getTargetTriple(*llvmContext);
  uint64_t Chip = Triple.isGPUTarget() ? Triple.getChipID() : vgpu::InvalidChipID;
  return discardMayUseFlag(unsigned(context->getFamily()), Chip);
}

static GlobalVariable *createFlag(Module &M, StringRef Name) {
  // The second argument admits local linkage. The flag is private, so without it the lookup would
  // miss an existing flag and a second one would be created.
  if (GlobalVariable *G = M.getGlobalVariable(Name, true))
    return G;
  Type *I1 = Type::getInt1Ty(M.getContext());
  auto *G = new GlobalVariable(M, I1, false, GlobalValue::PrivateLinkage,
                               ConstantInt::getFalse(M.getContext()), Name);
  G->setAlignment(Align(4));
  return G;
}

GlobalVariable *LLVMIRGen::createDiscardFlag() {
  return discardFlag = createFlag(*module, contract::Discard);
}

GlobalVariable *LLVMIRGen::createRT0WriteTestFlag() {
  return rt0WriteTestFlag = createFlag(*module, contract::RT0WriteTest);
}

CallInst *LLVMIRGen::emitKill(Value *Condition) {
  Function *Kill =
      vgpu::Intrinsic::getDeclaration(*module, vgpu::Intrinsic::vgpu_kill);
  return createCallInst(Kill, {Condition}, "", SafeMathNone);
}

// Chooses between an immediate kill and a store to the flag. For a discard in an if inside a loop
// of the entry function, blockScopes holds the loop's merge block, then the if's; the flag is
// stored and front(), the loop's merge block, is entered in deferredKills.
void LLVMIRGen::emitDiscard() {
  // Sticky: once a discard is met outside main, later ones passing here go through the flag as
  // well, even those in main.
  if (!discardByFlag)
    discardByFlag = !inMain;
  if (!discardMayUseFlag()) {
    emitKill(ConstantInt::getTrue(*llvmContext));
    return;
  }
  if (!discardFlag)
    createDiscardFlag();
  if (discardByFlag) {
    createStore(ConstantInt::getTrue(*llvmContext), discardFlag);
    return;
  }
  // In main, outside every construct and with no early return before it, the discard can kill on
  // the spot.
  if (blockScopes.empty() && !earlyReturn) {
    emitKill(ConstantInt::getTrue(*llvmContext));
    return;
  }
  createStore(ConstantInt::getTrue(*llvmContext), discardFlag);
  // After an early return outside every construct, the kill at the end of
  // the entry function applies the flag: it runs on the return path too.
  if (!blockScopes.empty())
    deferredKills.insert(blockScopes.front());
}

// The flag exists once a discard that may use it has been emitted, so writes emitted before that
// get no guard.
bool LLVMIRGen::needsDiscardGuard() const {
  return discardFlag && discardMayUseFlag();
}

// Opens a guard: a set flag jumps to the footer, a clear one continues in "no.kill". The footer is
// returned unplaced; the caller emits the guarded write, then passes the footer to emitBlock to
// close the guard.
BasicBlock *LLVMIRGen::emitDiscardFooter() {
  VGPU_ASSERT(discardFlag, "discard guard without the discard flag");
  VGPU_ASSERT(insertBlock, "discard guard without an insertion block");
  BasicBlock *NoKill = createDetachedBlock("no.kill");
  BasicBlock *Footer = createDetachedBlock("kill.footer");
  auto *Load = new LoadInst(discardFlag->getValueType(), discardFlag, "",
                            false, Align(4));
  insertInstruction(Load, nullptr, SafeMathNone);
  Value *Flag = convertToBool(Load, false);
  // This branch closes the current block, so emitBlock below places NoKill without adding a second
  // branch.
  BranchInst::Create(Footer, NoKill, Flag, insertBlock);
  emitBlock(NoKill);
  return Footer;
}
