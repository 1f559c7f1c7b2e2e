//===- LLVMIRGenFunctions.cpp - Function bodies and stage prologues -------===//
//
// Opening a function body (parameters, insertion point, the block every
// return leaves through), the tessellation and geometry prologues that read
// the per-invocation registers and set up the geometry emission state, and
// the I/O records of the tessellation and geometry interfaces. The names
// made here are the ones the geometry-shader lowering looks up.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/SymbolManager.h"

#include "intrinsics/IntrinsicCache.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <string>

using namespace llvm;
namespace contract = vgpu::contract;

// Only the entry point is visible outside the module; other functions get private linkage.
Function *LLVMIRGen::createFunction(FunctionType *Ty, StringRef Name,
                                    bool IsEntry) {
  Function *F = Function::Create(
      Ty, IsEntry ? GlobalValue::ExternalLinkage : GlobalValue::PrivateLinkage,
      Name, module);
  F->setVisibility(GlobalValue::DefaultVisibility);
  return F;
}

// A function already in the module under this name is reused, and ParamTys is then ignored.
// ReturnTy still shapes the return block, so it has to agree with the existing function.
Function *LLVMIRGen::beginFunction(StringRef Name, Type *ReturnTy,
                                   ArrayRef<Type *> ParamTys,
                                   ArrayRef<StringRef> ParamNames,
                                   bool IsEntry) {
  Function *F = module->getFunction(Name);
  if (!F)
    F = createFunction(FunctionType::get(ReturnTy, ParamTys, false), Name,
                       IsEntry);
  return beginFunctionBody(F, ReturnTy, ParamNames, IsEntry);
}

Function *LLVMIRGen::beginFunctionWithType(FunctionType *Ty, StringRef Name,
                                           ArrayRef<StringRef> ParamNames,
                                           Type *ReturnTy, bool IsEntry) {
  Function *F = module->getFunction(Name);
  if (!F)
    F = createFunction(Ty, Name, IsEntry);
  return beginFunctionBody(F, ReturnTy, ParamNames, IsEntry);
}

// Moves both insertion points to BB and forgets the cached components.
static void enterBlock(LLVMIRGen &G, BasicBlock *BB) {
  // The module updater keeps an insertion block of its own. Both must move together, or
  // instructions made through it would still land in the old block.
  G.insertBlock = BB;
  G.moduleUpdater.insertBlock = BB;
  G.resetValueRecords();
}

// Opens the body in a fixed order: entry block, return block with its terminator, then the stage
// prologue. The geometry prologue inserts code before the return block's terminator, so it cannot
// run earlier.
Function *LLVMIRGen::beginFunctionBody(Function *F, Type *ReturnTy,
                                       ArrayRef<StringRef> ParamNames,
                                       bool IsEntry) {
  if (!F)
    VGPU_UNREACHABLE("");
  unsigned I = 0;
  // Names are matched by position. Surplus arguments stay unnamed and surplus names are ignored.
  for (Argument &A : F->args()) {
    if (I >= ParamNames.size())
      break;
    A.setName(ParamNames[I++]);
  }
  currentFunction = F;
  BasicBlock *Entry;
  if (IsEntry) {
    // The entry point takes over the scratch block, which must exist and not yet belong to a
    // function. It is put in front of any existing block because LLVM treats the first block as
    // the entry. Clearing the member means a second entry needs a new scratch block.
    if (!scratchBlock || scratchBlock->getParent())
      VGPU_UNREACHABLE("");
    scratchBlock->insertInto(F, F->empty() ? nullptr : &F->front());
    Entry = scratchBlock;
    scratchBlock = nullptr; // the function owns it now
    entryOpen = true;
    entryFunction = F;
  } else {
    Entry = BasicBlock::Create(*llvmContext, "", F);
    entryOpen = false;
  }
  enterBlock(*this, Entry);

  bool GeometryEntry = IsEntry && stage == 3;
  // Created without a parent function, so it still has to be inserted once the body is complete.
  // The geometry entry gives it a fixed name, by which the lowering can find it.
  returnBlock = BasicBlock::Create(*llvmContext,
                                   GeometryEntry ? contract::GsExitBlock : "");
  functionStarted = false;

  if (!ReturnTy || ReturnTy->isVoidTy()) {
    ReturnInst::Create(*llvmContext, returnBlock);
  } else {
    // A return value travels through a stack slot: returnValueOperand names the slot to write, and
    // the return block loads it and returns it. Several return statements can thus share a single
    // exit.
    AllocaInst *Slot = createAlloca(ReturnTy);
    insertInstruction(Slot, nullptr, SafeMathNone);
    auto Info = makeInfo();
    Info->value = Slot;
    Info->storageType = ReturnTy;
    Info->componentCount = 1;
    returnValueOperand = createOperand(std::move(Info), 0);
    auto *Result =
        new LoadInst(ReturnTy, Slot, "", false, getABIAlign(ReturnTy));
    Result->insertInto(returnBlock, returnBlock->end());
    ReturnInst::Create(*llvmContext, Result, returnBlock);
  }

  if (!IsEntry) {
    // Helper functions need only the geometry globals, so that they can refer to them. The initial
    // stores belong to the entry point alone.
    if (stage == 3)
      setupGeometryState();
    return F;
  }
  // The branch is made first because both register reads are inserted before an instruction. They
  // therefore run at the end of the entry block, ahead of everything generated into Body.
  if (stage == 1 || stage == 2) {
    BasicBlock *Body = BasicBlock::Create(*llvmContext, "", F);
    BranchInst *Branch = BranchInst::Create(Body, Entry);
    enterBlock(*this, Body);
    if (stage == 2 && tessEvalRecord)
      tessEvalRecord->returnBlock = returnBlock;
    readMiscRegister(Branch);
    loadRelPatchId(Branch);
  } else if (stage == 3) {
    setupGeometryState();
    emitGeometryPrologue();
  }
  return F;
}

// Accepts streams 0 to 3. Enabling a stream also makes it the current one; disabling leaves the
// current stream alone. Streams should be enabled before setupGeometryState, which creates the
// per-stream globals only once.
void LLVMIRGen::setStreamEnabled(unsigned Stream, bool Enable) {
  if (Stream > 3)
    VGPU_UNREACHABLE("");
  if (Enable) {
    streamMask |= 1u << Stream;
    if (geometryRecord)
      geometryRecord->currentStream = Stream;
  } else {
    streamMask &= ~(1u << Stream);
  }
}

static GlobalVariable *getOrInsertI32(Module &M, LLVMContext &Ctx,
                                      const std::string &Name) {
  return getOrInsertGlobalInSpace(M, Name, Type::getInt32Ty(Ctx), 0);
}

void LLVMIRGen::setupGeometryState() {
  if (!geometryRecord)
    VGPU_UNREACHABLE("");
  GeometryRecord &R = *geometryRecord;
  // Both helpers and the entry point come through here, so the work is done on the first call and
  // skipped afterwards.
  if (R.initialised)
    return;
  // Each enabled stream gets its own three globals, named with the stream number as suffix. A mask
  // of 0b0101 creates those for streams 0 and 2 and leaves currentStream at 2, the highest enabled
  // one.
  for (unsigned S = 0; S < 4; ++S) {
    if (!(streamMask & (1u << S)))
      continue;
    R.currentStream = S;
    std::string N = std::to_string(S);
    R.cutStatus[S] = getOrInsertI32(*module, *llvmContext,
                                    contract::CutStatusPrefix + N);
    R.renderTargetArray[S] =
        getOrInsertI32(*module, *llvmContext, contract::RtArrayPrefix + N);
    R.viewPort[S] =
        getOrInsertI32(*module, *llvmContext, contract::ViewPortPrefix + N);
  }
  // These globals are shared by all streams. The emit flag exists only when enabled, which is why
  // the prologue also checks the pointer.
  R.emitCounter = getOrInsertI32(*module, *llvmContext, contract::EmitCounter);
  if (emitFlagEnabled)
    R.emitFlag = getOrInsertI32(*module, *llvmContext, contract::EmitFlag);
  R.fiberId = getOrInsertI32(*module, *llvmContext, contract::GsFiberId);
  R.instanceId = getOrInsertI32(*module, *llvmContext, contract::GsInstanceId);
  R.outMisc = getOrInsertI32(*module, *llvmContext, contract::OutMisc);
  R.initialised = true;
}

static void storeBefore(LLVMIRGen &G, Value *V, Value *Ptr, Instruction *At) {
  G.createStore(V, Ptr, At);
}

static LoadInst *loadI32Before(LLVMIRGen &G, GlobalVariable *GV,
                               Instruction *At) {
  auto *L = new LoadInst(G.i32Ty, GV, "", false, Align(4));
  L->insertBefore(At);
  return L;
}

// Writes at two places: initial values go before E, the branch that ends the entry block, and the
// completion check goes before X, the terminator of the return block. It relies on
// setupGeometryState having created the globals.
void LLVMIRGen::emitGeometryPrologue() {
  if (!geometryRecord || !currentFunction || !symbolManager)
    VGPU_UNREACHABLE("");
  GeometryRecord &R = *geometryRecord;
  BasicBlock *Entry = insertBlock;
  BasicBlock *Body = BasicBlock::Create(*llvmContext, "", currentFunction);
  BranchInst *E = BranchInst::Create(Body, Entry);
  enterBlock(*this, Body);
  R.exitBlock = returnBlock;
  Instruction *X = returnBlock->getTerminator();
  if (!X)
    VGPU_UNREACHABLE("");

  R.misc = readMiscRegister(E);
  for (unsigned S = 0; S < 4; ++S) {
    // A stream enabled after the globals were created has no entry in cutStatus and is skipped, so
    // no store is made through a null pointer.
    if (!(streamMask & (1u << S)) || !R.cutStatus.count(S))
      continue;
    R.currentStream = S;
    storeBefore(*this, getI32Constant(4), R.cutStatus[S], E);
    storeBefore(*this, zeroI32, R.renderTargetArray[S], E);
    storeBefore(*this, zeroI32, R.viewPort[S], E);
  }
  storeBefore(*this, zeroI32, R.emitCounter, E);
  LoadInst *Final;
  // The exit check reads the emit flag if there is one and the emit counter otherwise. Whichever
  // is used is cleared on entry, so the load in the exit block does not see an undefined value.
  if (emitFlagEnabled && R.emitFlag) {
    storeBefore(*this, zeroI32, R.emitFlag, E);
    Final = loadI32Before(*this, R.emitFlag, X);
  } else {
    Final = loadI32Before(*this, R.emitCounter, X);
  }
  // The condition is true when the value read at exit differs from EmitCounterEnd, and it is
  // handed to the kill call just before the return.
  auto *Unfinished = new ICmpInst(ICmpInst::ICMP_NE, Final,
                                  getI32Constant(contract::EmitCounterEnd));
  Unfinished->insertBefore(X);
  // Slot 110 of the declaration cache: void llvm.vgpu.kill(i1).
  auto *Kill = cast<Function>(intrinsicCache->getUniform(voidTy, i1Ty, 110, 1));
  createCallBefore(Kill, {Unfinished}, returnBlock, X, "", SafeMathNone);

  SymbolType Int(StcScalar, 3, false, 0, 1, 0, 0, nullptr, nullptr,
                 /*int*/ 2, contract::TypeCodeOutMisc, 0, 0, 0, 4, 0, 0);
  // The variable is created while the symbol still has the plain output kind; the position kind is
  // set only afterwards.
  Symbol *Misc = symbolManager->createSymbol(Int, contract::KindOutput);
  Misc->name = contract::OutMisc;
  IRValueInfoPtr Info;
  createVariable(Info, contract::OutMisc, i32Ty, Misc, nullptr, false,
                 nullptr);
  Misc->setKind(contract::KindPositionOutput);
  Misc->operand = createOperandWithFlags(std::move(Info), false, true, false,
                                         Misc);

  // Runs before any generated body code, so the instance id holds the value that the output
  // register had on entry.
  storeBefore(*this, loadI32Before(*this, R.outMisc, E), R.instanceId, E);
  const vgpu::VGPUTriple &Triple = vgpu::getTargetTriple(*llvmContext);
  // The ten-bit fiber id starts at bit 16 on GPU targets newer than generation 2 and at bit 15
  // elsewhere. A register value of 0x50000 gives 5 with the first shift and 10 with the second.
  unsigned Shift =
      Triple.isGPUTarget() && Triple.getChipGeneration() > 2 ? 16 : 15;
  storeBefore(*this, extractBits(R.misc, Shift, 10, E), R.fiberId, E);
}

// The input node of a one-component system value.
static void addSystemValueNode(Module &M, GlobalVariable *GV, uint64_t Layout,
                               uint32_t Format) {
  vgpu::VGPUSymbolInfo Info;
  Info.value = GV;
  Info.kind = contract::KindSystemValueInput;
  Info.field2 = 1;
  Info.layout = Layout;
  Info.field4 = Format;
  M.getOrInsertNamedMetadata(contract::SymbolsInput)
      ->addOperand(vgpu::VGPUSymbolInfo::createMDNode(M.getContext(), Info));
}

Value *LLVMIRGen::readMiscRegister(Instruction *Position) {
  GlobalVariable *GV = module->getNamedGlobal(contract::Misc);
  // The input node is added only when the global is first created, so repeated reads do not
  // register it twice. Each call still emits a read of its own.
  if (!GV) {
    GV = moduleUpdater.getOrCreateNamedGlobal(contract::Misc, true, i32Ty,
                                              contract::KindSystemValueInput,
                                              nullptr, true);
    addSystemValueNode(*module, GV, uint64_t(contract::SystemValueFlag) << 32,
                       0x4A604);
  }
  IRValueInfoPtr Read;
  readGlobalRegister(Read, GV, 1, Position, 0, false, false);
  return Read->getComponent(0);
}

Value *LLVMIRGen::loadRelPatchId(Instruction *Position) {
  GlobalVariable *GV = module->getNamedGlobal(contract::RelPatchId);
  if (!GV) {
    GV = moduleUpdater.getOrCreateNamedGlobal(contract::RelPatchId, true,
                                              i32Ty,
                                              contract::KindSystemValueInput,
                                              nullptr, false);
    addSystemValueNode(*module, GV,
                       uint64_t(contract::SystemValueFlag) << 32 | 1, 0x4A204);
  }
  GV->setAlignment(Align(4));
  // A named global is read through the null pointer of its space.
  Value *Ptr = GV;
  if (contract::isNamedAddrSpace(GV->getAddressSpace()))
    Ptr = ConstantPointerNull::get(
        PointerType::get(*llvmContext, GV->getAddressSpace()));
  auto *L = new LoadInst(i32Ty, Ptr, "", false, Align(4));
  L->insertBefore(Position);
  return L;
}

// Reads Count consecutive registers into the components of a fresh value record. Position must
// already sit in a block, and Count may not exceed the record's capacity; a count of zero gives a
// record with no components.
void LLVMIRGen::readGlobalRegister(IRValueInfoPtr &Out,
                                   GlobalVariable *Global, unsigned Count,
                                   Instruction *Position, unsigned FirstIndex,
                                   bool AsFloat, bool AsInteger) {
  if (!Global || !Position || !Position->getParent() ||
      Count > MaxValueComponents)
    VGPU_UNREACHABLE("");
  Type *Element = Global->getValueType();
  if (auto *V = dyn_cast<FixedVectorType>(Element))
    Element = V->getElementType();
  // The width follows the global's element type, and the flags choose only between float and
  // integer. AsFloat wins if both are set: a vector of i16 is read as half. With neither flag the
  // element type is used as it is.
  bool Sixteen = Element->isHalfTy() || Element == i16Ty;
  Type *ValueTy = AsFloat     ? (Sixteen ? halfTy : floatTy)
                  : AsInteger ? static_cast<Type *>(Sixteen ? i16Ty : i32Ty)
                              : Element;
  unsigned Id = ValueTy->isIntegerTy() ? vgpu::Intrinsic::vgpu_global_iget_reg
                                       : vgpu::Intrinsic::vgpu_global_fget_reg;
  Function *Read = vgpu::Intrinsic::getDeclaration(
      *module, Id,
      {ValueTy, vgpu::Intrinsic::OverloadType::pointerTo(
                    Global->getValueType(), Global->getAddressSpace())});
  Out = makeInfo();
  for (unsigned I = 0; I < Count; ++I) {
    // The register index counts up from FirstIndex: with FirstIndex 2 and Count 3, registers 2, 3
    // and 4 fill components 0, 1 and 2.
    Value *Args[] = {Global, getI32Constant(FirstIndex + I), oneI32};
    Out->setComponent(I, createCallBefore(Read, Args, Position->getParent(),
                                          Position, "", SafeMathNone));
  }
  Out->componentCount = int32_t(Count);
}

// Computes (V >> Shift) & mask with a logical shift, so no sign bits enter the field. V must be an
// i32 to match the constants, and Shift must stay below 32.
Value *LLVMIRGen::extractBits(Value *V, unsigned Shift, unsigned Width,
                              Instruction *InsertBefore) {
  if (Width == 0 || Width > 32)
    VGPU_UNREACHABLE("");
  auto *Shifted =
      BinaryOperator::Create(Instruction::LShr, V, getI32Constant(Shift));
  // A width of 10 gives 0xFFFFFFFF >> 22 = 0x3FF. Zero is rejected above because it would shift by
  // 32, which is undefined in C++.
  auto *Masked = BinaryOperator::Create(
      Instruction::And, Shifted, getI32Constant(0xFFFFFFFFu >> (32 - Width)));
  if (InsertBefore) {
    Shifted->insertBefore(InsertBefore);
    Masked->insertBefore(InsertBefore);
  } else {
    insertInstruction(Shifted, nullptr, SafeMathNone);
    insertInstruction(Masked, nullptr, SafeMathNone);
  }
  return Masked;
}

namespace {

// Both markers are negative because 0 is itself a valid kind.
enum : int { IOFatal = -1, IOIgnored = -2 };

// I/O kind by the symbol's qualifier, per list.
int getIOKind(uint32_t Qualifier, unsigned List) {
  // Columns: tcs, tes, gs.
  struct Row {
    uint32_t Qualifier;
    int Kind[3];
  } static const Rows[] = {
      {5, {IOFatal, 3, IOIgnored}},
      {16, {2, 2, 2}},
      {17, {3, 3, 3}},
      {20, {4, 4, 4}},
      {21, {5, 5, 5}},
      {23, {IOFatal, 6, IOIgnored}},
      {24, {7, IOIgnored, IOIgnored}},
      {41, {11, 11, IOIgnored}},
      {42, {0, 0, 0}},
      {81, {IOFatal, 3, IOIgnored}},
      {94, {8, 8, IOIgnored}},
      {95, {9, 9, IOIgnored}},
      {96, {12, IOIgnored, IOIgnored}},
  };
  for (const Row &R : Rows)
    if (R.Qualifier == Qualifier)
      return R.Kind[List];
  // A qualifier missing from the table is an error for the tessellation control list but is
  // silently left out of the other two.
  return List == 0 ? IOFatal : IOIgnored;
}

} // namespace

// List is a reference to the caller's member, so the metadata list is looked up once and then
// reused. It is created only after the kind has been accepted, so ignored symbols alone never
// leave an empty list behind.
static void recordIo(LLVMIRGen &G, NamedMDNode *&List, const char *Name,
                     unsigned Column, Symbol *Sym, GlobalVariable *Global) {
  if (!Sym || !Global)
    VGPU_UNREACHABLE("");
  int Kind = getIOKind(Sym->getQualifierField(), Column);
  if (Kind == IOFatal)
    VGPU_UNREACHABLE("");
  if (Kind == IOIgnored)
    return;
  if (!List)
    List = G.module->getOrInsertNamedMetadata(Name);
  if (!List)
    VGPU_UNREACHABLE("");
  List->addOperand(
      vgpu::createGlobalTagNode(*G.llvmContext, Global, unsigned(Kind)));
}

void LLVMIRGen::recordTcsIo(Symbol *Sym, GlobalVariable *Global,
                            uint32_t Kind) {
  // The stage test must come before the lookup, because an unlisted qualifier is fatal in column
  // 0. Kind 11 is filtered out here only, not in the two functions below.
  if (stage != 1 || Kind == contract::KindConstant || Kind == 11 ||
      Kind == contract::KindBuffer)
    return;
  recordIo(*this, tcsIO, contract::TcsIO, 0, Sym, Global);
}

void LLVMIRGen::recordTesIo(Symbol *Sym, GlobalVariable *Global,
                            uint32_t Kind) {
  // Constants and buffers are not interface variables, so they leave before the lookup. There is
  // no stage test here or in recordGsIo, so the caller chooses the list that fits the stage.
  if (Kind == contract::KindConstant || Kind == contract::KindBuffer)
    return;
  recordIo(*this, tesIO, contract::TesIO, 1, Sym, Global);
}

void LLVMIRGen::recordGsIo(Symbol *Sym, GlobalVariable *Global,
                           uint32_t Kind) {
  if (Kind == contract::KindConstant || Kind == contract::KindBuffer)
    return;
  recordIo(*this, gsIO, contract::GsIO, 2, Sym, Global);
}
