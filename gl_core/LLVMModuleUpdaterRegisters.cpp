//===- LLVMModuleUpdaterRegisters.cpp - Interface variables as registers --===//
//
// The front ends leave a stage's inputs and outputs as globals accessed
// through named pointers; the hardware keeps them in registers. At link time
// every such load becomes one register read per component (interpolated or
// loaded flat for fragment inputs), every store one register write, and
// interface arrays are split into one global per element. Beside that: the
// register read and write builders, output removal, the default position
// and the transform-feedback capture code.
//
//===----------------------------------------------------------------------===//
#include "gl_core/LLVMModuleUpdater.h"

#include "gl_core/Utils.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <set>

using namespace llvm;
namespace contract = vgpu::contract;

namespace {

// Intrinsic names end in a suffix for the overloaded types, so matching a prefix covers all the
// overloads at once. An indirect call has no called function and gives false.
bool callsNamed(const Value *V, StringRef Prefix) {
  const auto *CI = dyn_cast<CallInst>(V);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  return F && F->getName().starts_with(Prefix);
}

bool isRegisterRead(const Value *V) {
  return callsNamed(V, "llvm.vgpu.global.fget.reg") ||
         callsNamed(V, "llvm.vgpu.global.iget.reg");
}

// The scalar forms need entries of their own, because "global.scalar.fset" does not begin with
// "global.fset".
bool isRegisterWrite(const Value *V) {
  return callsNamed(V, "llvm.vgpu.global.fset.reg") ||
         callsNamed(V, "llvm.vgpu.global.iset.reg") ||
         callsNamed(V, "llvm.vgpu.global.scalar.fset.reg") ||
         callsNamed(V, "llvm.vgpu.global.scalar.iset.reg");
}

// The users of G and, through casts, of its casts (opaque pointers leave
// most of them direct).
void collectUsers(Value *G, SmallVectorImpl<User *> &Out) {
  // One level of casts is followed: both the cast and its users land in the list, but the users of
  // a cast of a cast do not. The loop walks uses, so a user that names G in two operands appears
  // twice.
  for (User *U : G->users()) {
    Out.push_back(U);
    if (isa<CastInst>(U) || (isa<ConstantExpr>(U) && cast<ConstantExpr>(U)->isCast()))
      for (User *V : U->users())
        Out.push_back(V);
  }
}

// Anything that is not a fixed vector, arrays included, counts as one component.
uint32_t vectorLength(const Type *T) {
  if (const auto *VT = dyn_cast<FixedVectorType>(T))
    return VT->getNumElements();
  return 1;
}

// For example "color" and 2 give "color[2]". Splitting, loads, stores and transform feedback all
// find element globals by this spelling, so it must stay the same for all of them.
std::string elementName(StringRef Name, uint64_t Index) {
  return (Name + "[" + Twine(Index) + "]").str();
}

// The element an access through a named pointer addresses: a constant byte
// offset divided by the accessed type's allocation size.
uint64_t accessElement(Value *Pointer, Type *Accessed, const DataLayout &DL) {
  // With a <4 x float> access of 16 bytes, a constant offset of 32 is element 2. The accessed type
  // sets the divisor, not the type of the variable behind the pointer.
  uint64_t Size = DL.getTypeAllocSize(Accessed);
  if (Size == 0)
    return 0;
  if (auto *CE = dyn_cast<ConstantExpr>(Pointer)) {
    // An integer cast to a pointer carries the byte offset itself, since a named address space
    // starts at 0 for its variable.
    if (CE->getOpcode() == Instruction::IntToPtr)
      if (auto *C = dyn_cast<ConstantInt>(CE->getOperand(0)))
        return C->getZExtValue() / Size;
    if (auto *GEP = dyn_cast<GEPOperator>(CE)) {
      // accumulateConstantOffset requires the width of Offset to equal the index width of the
      // pointer's address space, so this relies on 64-bit indices for the named spaces.
      APInt Offset(64, 0);
      if (isa<ConstantPointerNull>(GEP->getPointerOperand()) &&
          GEP->accumulateConstantOffset(DL, Offset))
        return Offset.getZExtValue() / Size;
    }
  }
  // The plain null pointer, which addresses the first element, is not a ConstantExpr and ends up
  // here.
  return 0;
}

} // namespace

BasicBlock *LLVMModuleUpdater::getMainEntry() {
  if (!mainFunction || mainFunction->empty())
    VGPU_UNREACHABLE("stage without its main function");
  // The block is remembered on first use, so later callers get the same block even if another one
  // has since been placed before it.
  if (!entryBlock)
    entryBlock = &mainFunction->getEntryBlock();
  return entryBlock;
}

//===----------------------------------------------------------------------===//
// Register reads and writes
//===----------------------------------------------------------------------===//

CallInst *LLVMModuleUpdater::emitGlobalRegisterStore(GlobalVariable *G,
                                                     uint32_t ComponentCount,
                                                     Value *V,
                                                     Instruction *InsertBefore,
                                                     uint32_t FirstComponent,
                                                     int SafeMathMode) {
  // Writes V to consecutive components of G, starting at FirstComponent. ComponentCount is passed
  // through and not checked against the length of V, so the caller has to keep the two in step.
  if (!G || !G->getType()->isPointerTy() || !V)
    VGPU_UNREACHABLE("register write of no global");
  Type *E = V->getType()->getScalarType();
  bool Is16 = is16BitType(E);
  bool Integer = E->isIntegerTy();
  uint32_t N = vectorLength(V->getType());
  // Index selects the intrinsic by type class, length and width. Floats take 62 to 69 and integers
  // 70 to 77, the 16-bit form being the even one: <4 x float> gives 64 + 2 * 2 + 1 = 69, and a
  // single i16 gives 70.
  unsigned Index;
  if (N == 1)
    Index = (Integer ? 70 : 62) + (Is16 ? 0 : 1);
  else if (N >= 2 && N <= 4)
    Index = (Integer ? 72 : 64) + 2 * (N - 2) + (Is16 ? 0 : 1);
  else
    VGPU_UNREACHABLE("register write of more than four components");
  Value *Pointer = G;
  // The write takes a pointer in address space 0. The cast put in between is why collectUsers
  // looks through casts: findRegisterWrite would otherwise miss this call.
  if (G->getAddressSpace() != 0) {
    auto *Cast = new AddrSpaceCastInst(G, PointerType::get(*context, 0));
    insertAtPoint(Cast, InsertBefore);
    Pointer = Cast;
  }
  auto *Store = cast<Function>(
      intrinsics.getRegisterStore(Index, Pointer->getType(), V->getType()));
  // The operand order is relied on elsewhere: emitTransformFeedback takes the written value back
  // from operand 1.
  Value *Args[] = {Pointer, V, ConstantInt::get(i32Ty, FirstComponent),
                   ConstantInt::get(i32Ty, ComponentCount)};
  return emitIntrinsicCall(Store, Args, "", InsertBefore, SafeMathMode);
}

// Appends one slot per component, in component order, with null for a component that is not read.
// A null or unused G appends nothing at all, so a caller has to look at the size before indexing.
void LLVMModuleUpdater::collectRegisterReads(GlobalVariable *G,
                                             uint32_t ComponentCount,
                                             SmallVectorImpl<CallInst *> &Calls) {
  if (!G || G->use_empty())
    return;
  size_t First = Calls.size();
  Calls.append(ComponentCount, nullptr);
  SmallVector<User *, 16> Users;
  collectUsers(G, Users);
  // Users come last-first; the last read in use order wins.
  for (auto It = Users.rbegin(); It != Users.rend(); ++It) {
    if (!isRegisterRead(*It))
      continue;
    auto *CI = cast<CallInst>(*It);
    // Operand 1 is the component number, which has to be a constant below 4 for the read to be
    // placed in a slot.
    auto *C = CI->arg_size() > 1 ? dyn_cast<ConstantInt>(CI->getArgOperand(1))
                                 : nullptr;
    if (!C || C->getZExtValue() >= 4)
      VGPU_UNREACHABLE("register read of an unknown component");
    // A one-component variable has a single slot, so its read goes there whatever component number
    // it carries.
    uint64_t Component = ComponentCount == 1 ? 0 : C->getZExtValue();
    // Reads past the requested count are ignored. With a count of 2, a read of component 3 leaves
    // the slots unchanged.
    if (Component < ComponentCount)
      Calls[First + Component] = CI;
  }
}

// Appends Count new reads to Reads without clearing what is already there. ReadAsFloat and
// ReadAsInteger change the register type but keep its width, and ReadAsFloat wins if both are set.
void LLVMModuleUpdater::emitRegisterReads(SmallVectorImpl<Value *> &Reads,
                                          GlobalVariable *G, uint32_t Count,
                                          Instruction *InsertBefore,
                                          uint32_t FirstComponent,
                                          bool ReadAsFloat, bool ReadAsInteger) {
  if (!G || !G->getType()->isPointerTy())
    VGPU_UNREACHABLE("register read of no global");
  Type *T = G->getValueType();
  // Array levels are peeled off and then the vector, so the type read is that of a single
  // component.
  while (auto *AT = dyn_cast<ArrayType>(T))
    T = AT->getElementType();
  T = T->getScalarType();
  bool Is16 = is16BitType(T);
  Type *R = T;
  if (ReadAsFloat)
    R = Is16 ? halfTy : floatTy;
  else if (ReadAsInteger)
    R = Is16 ? i16Ty : i32Ty;
  if (!R->isHalfTy() && !R->isFloatTy() && !R->isIntegerTy(16) &&
      !R->isIntegerTy(32))
    VGPU_UNREACHABLE("register read of another type than 16 or 32 bits");
  // The 16-bit and 32-bit floats use 52 and 53, the integers 54 and 55, so an i32 component is
  // read through 55.
  unsigned Index = R->isIntegerTy() ? (Is16 ? 54 : 55) : (Is16 ? 52 : 53);
  auto *Read = cast<Function>(intrinsics.getTernaryI32(Index, R, G->getType()));
  // Each call reads one component. With FirstComponent 1 and Count 2, the reads cover components 1
  // and 2, while their names end in _0 and _1.
  for (uint32_t K = 0; K < Count; ++K) {
    Value *Args[] = {G, ConstantInt::get(i32Ty, FirstComponent + K),
                     ConstantInt::get(i32Ty, 1)};
    Reads.push_back(emitIntrinsicCall(
        Read, Args, ("reg_" + G->getName() + "_" + Twine(K)).str(),
        InsertBefore, 0));
  }
}

// Gives the first write in use-list order, which need not be the first in program order. Null
// means that G is null, unused or has no register write.
CallInst *LLVMModuleUpdater::findRegisterWrite(GlobalVariable *G) const {
  if (!G || G->use_empty())
    return nullptr;
  SmallVector<User *, 16> Users;
  collectUsers(G, Users);
  for (User *U : Users)
    if (isRegisterWrite(U))
      return cast<CallInst>(U);
  return nullptr;
}

// Returns false and changes nothing if the global or its write is absent; findRegisterWrite
// accepts the null that a failed lookup gives.
bool LLVMModuleUpdater::eraseRegisterOutput(StringRef Name) {
  GlobalVariable *G = module->getGlobalVariable(Name, true);
  CallInst *Write = findRegisterWrite(G);
  if (!G || !Write)
    return false;
  // The write goes first, because eraseGlobal would otherwise keep the call and hand it a poison
  // pointer.
  Write->eraseFromParent();
  eraseGlobal(G);
  return true;
}

// Unlike eraseRegisterOutput, this also handles outputs whose accesses are still plain stores, and
// it succeeds for a global that has no write at all.
bool LLVMModuleUpdater::deleteOutputGlobal(StringRef Name) {
  GlobalVariable *G = module->getGlobalVariable(Name, true);
  if (!G)
    return false;
  // The users are copied first, since erasing an instruction changes the use list being walked.
  SmallVector<User *, 16> Users;
  collectUsers(G, Users);
  for (User *U : Users)
    if (isRegisterWrite(U) ||
        (isa<StoreInst>(U) && cast<StoreInst>(U)->getPointerOperand() == G))
      cast<Instruction>(U)->eraseFromParent();
  // Stores through G's named address space, where accesses are not yet
  // register writes.
  SmallVector<StoreInst *, 4> Named;
  for (Function &F : *module)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *St = dyn_cast<StoreInst>(&I)) {
          unsigned AS = St->getPointerAddressSpace();
          // Such a store does not use G as an operand. The number of its address space is the sole
          // link to the variable, so G's use list cannot find it and the whole module is searched.
          if (contract::isNamedAddrSpace(AS) && getNamedPointerBase(AS) == G)
            Named.push_back(St);
        }
  for (StoreInst *St : Named)
    St->eraseFromParent();
  // The nodes are taken out before eraseGlobal runs, which would keep them in the list with poison
  // in place of G.
  removeListNodes(*module, contract::SymbolsOutput, G);
  // The maps are keyed by address. An entry left behind could later match a new global allocated
  // at the same place.
  bound.symbolNodeMap.erase(G);
  bound.symbolRecordMap.erase(G);
  bound.splitMap.erase(G);
  eraseGlobal(G);
  return true;
}

// Looks just at the first node of the list, whose operands are the globals themselves, and
// compares by name.
bool LLVMModuleUpdater::isTCSOutputReadBack(StringRef Name) const {
  NamedMDNode *List = module->getNamedMetadata(contract::TcsOutputReadBack);
  if (!List || List->getNumOperands() == 0)
    return false;
  for (const MDOperand &Op : List->getOperand(0)->operands())
    if (auto *G = mdconst::dyn_extract_or_null<GlobalVariable>(Op))
      if (G->getName() == Name)
        return true;
  return false;
}

// Adds up the variables of the shared list; without the list the result is 0. An i32 of 4 bytes
// and a [3 x i32] of 12 give 16.
uint64_t LLVMModuleUpdater::getSharedMemorySize() const {
  NamedMDNode *List = module->getNamedMetadata(contract::SymbolsShared);
  uint64_t Total = 0;
  const DataLayout &DL = module->getDataLayout();
  for (unsigned I = 0; List && I < List->getNumOperands(); ++I) {
    GlobalVariable *G = nodeGlobal(List->getOperand(I));
    // A node whose global has been erased no longer yields one and adds nothing.
    if (!G)
      continue;
    Type *T = G->getValueType();
    Total += alignTo(DL.getTypeAllocSize(T), DL.getABITypeAlign(T));
  }
  return Total;
}

// Finds outputs by the stores made through their named address space. A listed name without such a
// store keeps its global.
void LLVMModuleUpdater::eraseNamedOutputs(const std::vector<std::string> &Names) {
  std::set<std::string> Set(Names.begin(), Names.end());
  SmallVector<Instruction *, 16> Stores;
  SmallVector<GlobalVariable *, 8> Globals;
  for (Function &F : *module) {
    if (F.isDeclaration())
      continue;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        auto *St = dyn_cast<StoreInst>(&I);
        if (!St)
          continue;
        // Ordinary address spaces give null here, so direct stores to globals are passed over.
        GlobalVariable *G = getNamedPointerBase(St->getPointerAddressSpace());
        if (!G || !Set.count(G->getName().str()))
          continue;
        Stores.push_back(St);
        // An output stored several times must be listed once, or the loop below would erase the
        // same global twice.
        if (!is_contained(Globals, G))
          Globals.push_back(G);
      }
  }
  // Erasure waits until the walk is over, so that neither the instruction iteration nor the lookup
  // of bases sees a half-changed module.
  for (Instruction *St : Stores)
    St->eraseFromParent();
  for (GlobalVariable *G : Globals)
    eraseGlobal(G);
}

// The variable is operand 0 of its node. A null or empty node, or one whose operand has become
// poison or null, gives null, and the list walks here rely on that to skip erased variables.
GlobalVariable *LLVMModuleUpdater::nodeGlobal(const MDNode *N) {
  return N && N->getNumOperands()
             ? mdconst::dyn_extract_or_null<GlobalVariable>(N->getOperand(0))
             : nullptr;
}

// G must not be null: nodes that no longer have a global also yield null and would be dropped as
// matches.
void LLVMModuleUpdater::removeListNodes(Module &M, StringRef Name,
                                        const GlobalVariable *G) {
  NamedMDNode *List = M.getNamedMetadata(Name);
  if (!List)
    return;
  SmallVector<MDNode *, 16> Keep;
  for (MDNode *N : List->operands())
    if (nodeGlobal(N) != G)
      Keep.push_back(N);
  // Without a match the list is left untouched.
  if (Keep.size() == List->getNumOperands())
    return;
  // NamedMDNode cannot remove a single operand, so the list is emptied and refilled, with the
  // remaining nodes in their old order.
  List->clearOperands();
  for (MDNode *N : Keep)
    List->addOperand(N);
}

// Erases G even if it is still in use: remaining uses become poison. Callers remove the
// instructions and list nodes they do not want to survive in that form beforehand.
void LLVMModuleUpdater::eraseGlobal(GlobalVariable *G) {
  // The module's lists that name G get uniqued nodes over poison up front.
  // Changed in place, a node would turn distinct wherever its new form is
  // already uniqued in the context, so the printed module would depend on
  // what the context compiled before.
  if (G->isUsedByMetadata() && G->getParent()) {
    Module &M = *G->getParent();
    Metadata *Old = ValueAsMetadata::getIfExists(G);
    Metadata *New = ValueAsMetadata::get(PoisonValue::get(G->getType()));
    for (NamedMDNode &List : M.named_metadata())
      for (unsigned I = 0, E = List.getNumOperands(); I != E; ++I) {
        MDNode *N = List.getOperand(I);
        // Distinct nodes are left to replaceAllUsesWith, which can change them in place without
        // any uniquing conflict.
        if (!N->isUniqued() || !is_contained(N->operands(), Old))
          continue;
        SmallVector<Metadata *, 8> Ops(N->op_begin(), N->op_end());
        std::replace(Ops.begin(), Ops.end(), Old, New);
        // The node is replaced at its own position and not removed. That keeps the bases list in
        // order, where getNamedPointerBase finds a variable by index; the slot of the erased one
        // then yields null.
        List.setOperand(I, MDNode::get(M.getContext(), Ops));
      }
  }
  // Metadata does not count as a use, so this test says nothing about the lists handled above.
  // Erasing a global that still has uses is an error in LLVM.
  if (!G->use_empty())
    G->replaceAllUsesWith(PoisonValue::get(G->getType()));
  G->eraseFromParent();
}

// Goes from the address space to an index, from there to a node of the bases list, and from the
// node to its variable. Null stands for an ordinary address space, an index past the list or a
// variable already erased.
GlobalVariable *LLVMModuleUpdater::getNamedPointerBase(unsigned AS) const {
  if (!contract::isNamedAddrSpace(AS))
    return nullptr;
  if (!namedAddrSpaceBases)
    VGPU_UNREACHABLE("named pointer without the bases list");
  unsigned Index = contract::getNamedAddrSpaceIndex(AS);
  if (Index >= namedAddrSpaceBases->getNumOperands())
    return nullptr;
  return nodeGlobal(namedAddrSpaceBases->getOperand(Index));
}

void LLVMModuleUpdater::addCounterInput(GlobalVariable *G, uint32_t TypeCode) {
  Type *T = G->getValueType();
  uint32_t N = vectorLength(T);
  Type *S = T->getScalarType();
  // The format word joins the component format, the type code and a mask with one bit per
  // component: N = 1 gives mask 1, N = 4 gives 15.
  uint32_t Format = getComponentFormat(N, is16BitType(S), S->isIntegerTy()) |
                    TypeCode << contract::FormatTypeCodeShift |
                    ((1u << N) - 1) << contract::FormatMaskShift;
  addSymbol(G, 0x40000000u, 1, Format, N, contract::KindSystemValueInput, 0, 0);
}

// Gives main a default position of (0, 0, 0, 1), reusing the position output if the module lists
// one and creating it otherwise.
void LLVMModuleUpdater::addPositionTFOutput(uint32_t) {
  BasicBlock *Entry = getMainEntry();
  auto *V4F = FixedVectorType::get(floatTy, 4);
  Constant *Value = ConstantVector::get(
      {ConstantFP::get(floatTy, 0.0), ConstantFP::get(floatTy, 0.0),
       ConstantFP::get(floatTy, 0.0), ConstantFP::get(floatTy, 1.0)});
  GlobalVariable *Position = nullptr;
  if (NamedMDNode *Outputs = module->getNamedMetadata(contract::SymbolsOutput))
    for (MDNode *N : Outputs->operands()) {
      vgpu::VGPUSymbolInfo Info;
      // Nodes without a global are skipped before decoding; rebuildInterfaceSymbols leaves such
      // nodes behind for arrays it has split.
      if (!nodeGlobal(N))
        continue;
      vgpu::decodeSymbolInfo(N, Info);
      // The position is recognized by the type code in its record, not by its name. If several
      // records match, the last one is taken.
      if (((Info.field4 >> contract::FormatTypeCodeShift) & 0xFF) ==
          contract::TypeCodePosition)
        Position = Info.value;
    }
  if (!Position) {
    Position = getOrCreateNamedGlobal(contract::Position, false, V4F,
                                      contract::KindPositionOutput, nullptr,
                                      false);
    addSymbol(Position, 0x10000000u, 5, 0x3C9823, 4,
              contract::KindPositionOutput, 1, 0);
  }
  // The write goes to the start of the entry block, ahead of the code already there, so it runs on
  // every path through main.
  Instruction *At = &*Entry->getFirstInsertionPt();
  emitGlobalRegisterStore(Position, 4, Value, At, 0, 1);
  // rebuildInterfaceSymbols tests this flag, so the default is not added again later.
  positionWritten = true;
  bool EarlyFamily = device && int32_t(device->getFamily()) < 2;
  // Without a device EarlyFamily is false and no copy is made. The copy receives the same constant
  // as the position, directly after it.
  if (EarlyFamily && !apiFlag) {
    GlobalVariable *Copy = module->getGlobalVariable(contract::PositionTF, true);
    if (!Copy) {
      Copy = getOrCreateNamedGlobal(contract::PositionTF, false, V4F,
                                    contract::KindOutput, nullptr, false);
      addSymbol(Copy, 0x50000000u, 0, 0x3C0023, 4, contract::KindOutput, 0, 0);
    }
    emitGlobalRegisterStore(Copy, 4, Value, At, 0, 0);
  }
}

// Splits the last returning block in front of its trailing output writes and puts a conditional
// tf.capture block in between, which stores the captured values to memory. It needs the output
// stores to be register writes already, with arrays split into element globals.
void LLVMModuleUpdater::emitTransformFeedback(ArrayRef<CapturedVarying> Varyings,
                                              const uint32_t *Strides,
                                              NamedConstantLinker &Link) {
  BasicBlock *Entry = getMainEntry();
  GlobalVariable *Counter =
      module->getGlobalVariable(contract::VertexCounter, true);
  if (!Counter) {
    Counter = new GlobalVariable(*module, i32Ty, false,
                                 GlobalValue::ExternalLinkage, nullptr,
                                 contract::VertexCounter);
    Counter->setAlignment(Align(4));
    addCounterInput(Counter, contract::TypeCodeVertexCounter);
  }
  auto *Read = cast<Function>(intrinsics.getTernaryI32(55, i32Ty, Counter->getType()));
  Value *ReadArgs[] = {Counter, zeroI32, oneI32};
  // Read at the very top of main, so the value dominates both the condition and the capture block.
  CallInst *Count = emitIntrinsicCall(Read, ReadArgs, "", &Entry->front(), 0);

  // The output writes at the end of the last block are the split point.
  BasicBlock *Last = nullptr;
  // If several blocks return, the last in function order is the one that gets the capture code.
  for (BasicBlock &BB : *mainFunction)
    if (isa<ReturnInst>(BB.getTerminator()))
      Last = &BB;
  if (!Last)
    VGPU_UNREACHABLE("main without a return");
  Instruction *Split = nullptr;
  // Walks back from the return to the nearest write and then over the unbroken run of writes
  // before it. In "add, w1, w2, ret" the split is at w1; in "w1, add, w2, ret" it is at w2.
  // Nothing is computed inside the run, so the values it writes are defined before the capture
  // block.
  for (auto It = Last->getTerminator()->getReverseIterator(); It != Last->rend();
       ++It) {
    if (isRegisterWrite(&*It)) {
      Split = &*It;
      for (auto Before = std::next(It);
           Before != Last->rend() && isRegisterWrite(&*Before); ++Before)
        Split = &*Before;
      break;
    }
  }
  if (!Split)
    VGPU_UNREACHABLE("transform feedback without output writes");
  // The split leaves an unconditional branch at the end of Last. It serves as insertion point for
  // the condition and is replaced by the conditional branch at the very end.
  BasicBlock *Continue = Last->splitBasicBlock(Split, "tf.continue");
  Instruction *OldBranch = Last->getTerminator();
  LoadInst *Max = loadNamedConstant(12, OldBranch, Link, 7, {});
  LoadInst *Disable = loadNamedConstant(28, OldBranch, Link, 7, {});
  // The cast keeps the bits, so a constant of another type has to be 32 bits wide.
  auto AsI32 = [&](Value *V) -> Value * {
    if (V->getType() == i32Ty)
      return V;
    auto *C = CastInst::CreateBitOrPointerCast(V, i32Ty);
    insertAtPoint(C, OldBranch);
    return C;
  };
  // The comparison is signed, so a limit that is negative as an i32 turns capture off for every
  // non-negative count. The second condition asks for the other constant to be zero.
  auto *Below = new ICmpInst(ICmpInst::ICMP_SLT, Count, AsI32(Max));
  insertAtPoint(Below, OldBranch);
  auto *Enabled = new ICmpInst(ICmpInst::ICMP_EQ, AsI32(Disable), zeroI32);
  insertAtPoint(Enabled, OldBranch);
  auto *Cond = BinaryOperator::CreateAnd(Below, Enabled);
  insertAtPoint(Cond, OldBranch);
  BasicBlock *Capture =
      BasicBlock::Create(*context, "tf.capture", mainFunction, Continue);
  // The block gets its terminator first, so the code below can be inserted before it in plain
  // program order.
  Instruction *CaptureEnd = BranchInst::Create(Continue, Capture);

  std::vector<CapturedVarying> Sorted(Varyings.begin(), Varyings.end());
  // Within each buffer the stores come out by ascending offset. The stable sort keeps the caller's
  // order for equal offsets, which makes the output reproducible.
  std::stable_sort(Sorted.begin(), Sorted.end(),
                   [](const CapturedVarying &A, const CapturedVarying &B) {
                     if (A.Buffer != B.Buffer)
                       return A.Buffer < B.Buffer;
                     return A.Offset < B.Offset;
                   });
  // The base of a buffer is loaded when its first varying turns up and is then shared by the
  // others, so unused buffers cost no load.
  Value *Bases[4] = {};
  for (const CapturedVarying &V : Sorted) {
    // All ones marks a varying that goes to no buffer.
    if (V.Buffer == 0xFFFFFFFFu)
      continue;
    if (V.Buffer > 3)
      VGPU_UNREACHABLE("transform-feedback buffer above 3");
    if (!Bases[V.Buffer]) {
      Value *B = loadNamedConstant(13 + V.Buffer, CaptureEnd, Link, 7, {});
      if (B->getType() != i32Ty) {
        auto *C = CastInst::CreateBitOrPointerCast(B, i32Ty);
        C->insertBefore(CaptureEnd);
        B = C;
      }
      Bases[V.Buffer] = B;
    }
    const VGLC_GLSL_SYMBOL &R = *V.Record;
    uint32_t Total = R.elementCount & 0xFFFF;
    uint32_t First = 0, N = Total;
    // All ones in Element captures the whole variable. Otherwise one outer element is captured:
    // with a Total of 6 and an arraySize of 3, N is 2, and Element 1 starts at 2, which selects
    // the globals [2] and [3].
    if (V.Element != 0xFFFFFFFFu) {
      N = R.arraySize ? Total / R.arraySize : 1;
      First = V.Element * N;
    }
    if (N == 0)
      continue;
    // The address is offset + base + count * stride. With offset 16, base 4096, stride 32 and
    // count 3 it is 4208. Without a Strides table the stride is 0 and the count has no effect.
    auto *Stride = BinaryOperator::CreateMul(
        Count, ConstantInt::get(i32Ty, Strides ? Strides[V.Buffer] : 0));
    Stride->insertBefore(CaptureEnd);
    auto *Start = BinaryOperator::CreateAdd(
        ConstantInt::get(i32Ty, V.Offset), Bases[V.Buffer]);
    Start->insertBefore(CaptureEnd);
    auto *Address = BinaryOperator::CreateAdd(Start, Stride);
    Address->insertBefore(CaptureEnd);
    uint32_t Components = vglc::getComponentCount((R.typeWord >> 8) & 0xFF);
    // A single variable that is captured whole, with flag bit 13 clear, is found under its own
    // name. Everything else is looked up under the element names that splitInterfaceArray creates.
    bool Whole = N == 1 && V.Element == 0xFFFFFFFFu && !(R.flags & (1u << 13));
    for (uint32_t I = 0; I < N; ++I) {
      std::string Name = Whole ? std::string(R.name) : elementName(R.name, First + I);
      GlobalVariable *G = module->getGlobalVariable(Name, true);
      if (!G)
        VGPU_UNREACHABLE("captured output without its global");
      CallInst *Write = findRegisterWrite(G);
      if (!Write)
        VGPU_UNREACHABLE("captured output without its register write");
      // This is the operand of the write, not its result. The write itself stays in tf.continue
      // and runs whether or not capture happens.
      Value *Written = Write->getArgOperand(1);
      Value *At = Address;
      if (I) {
        // Elements are packed at 4 bytes per component: element 2 of a three-component array lies
        // 4 * 2 * 3 = 24 bytes after the first.
        auto *Add = BinaryOperator::CreateAdd(
            Address, ConstantInt::get(i32Ty, 4 * I * Components));
        Add->insertBefore(CaptureEnd);
        At = Add;
      }
      // The computed i32 is a full address in address space 1. The store states an alignment of 4,
      // since a packed vector need not sit at its natural alignment.
      auto *Ptr = new IntToPtrInst(At, PointerType::get(*context, 1));
      Ptr->insertBefore(CaptureEnd);
      (new StoreInst(Written, Ptr, false, Align(4)))->insertBefore(CaptureEnd);
    }
  }
  // The old branch was the insertion point for the condition and can go now that the condition is
  // complete.
  OldBranch->eraseFromParent();
  BranchInst::Create(Capture, Continue, Cond, Last);
}

//===----------------------------------------------------------------------===//
// Interface variables as global registers
//===----------------------------------------------------------------------===//

const DenseMap<GlobalVariable *, vgpu::VGPUSymbolInfo> &
LLVMModuleUpdater::getInterfaceSymbolInfos() {
  // The records are decoded once, on the first call. Later calls return the same map and do not
  // look at the lists again.
  if (!bound.symbolRecordMapBuilt) {
    bound.symbolRecordMapBuilt = true;
    for (const char *Name : {contract::SymbolsInput, contract::SymbolsOutput})
      if (NamedMDNode *List = module->getNamedMetadata(Name))
        for (MDNode *N : List->operands())
          if (GlobalVariable *G = nodeGlobal(N)) {
            vgpu::VGPUSymbolInfo Info;
            vgpu::decodeSymbolInfo(N, Info);
            bound.symbolRecordMap[G] = Info;
          }
  }
  return bound.symbolRecordMap;
}

// Collects the variables of the tessellation and geometry lists, which lowerInterfaceAccess leaves
// alone in those stages.
void LLVMModuleUpdater::buildInterfaceMaps() {
  if (bound.ioMapsBuilt)
    return;
  bound.ioMapsBuilt = true;
  auto Fill = [&](const char *Name, DenseMap<GlobalVariable *, uint32_t> &Map) {
    if (NamedMDNode *List = module->getNamedMetadata(Name))
      for (MDNode *N : List->operands()) {
        GlobalVariable *G;
        unsigned Kind;
        if (vgpu::readGlobalTagNode(N, G, Kind) && G)
          Map[G] = Kind;
      }
  };
  // A stage other than tessellation control reads the evaluation list. In a geometry stage that
  // map is filled too, but not consulted.
  Fill(isTessControl ? contract::TcsIO : contract::TesIO, bound.tessIOMap);
  Fill(contract::GsIO, bound.gsIOMap);
}

bool LLVMModuleUpdater::splitInterfaceArray(GlobalVariable *G,
                                            const vgpu::VGPUSymbolInfo &Record) {
  // The answer is remembered per variable, so the element globals are created at the first access
  // and later accesses just learn whether to use them.
  auto Known = bound.splitMap.find(G);
  if (Known != bound.splitMap.end())
    return Known->second;
  Type *T = G->getValueType();
  if (!T->isArrayTy()) {
    bound.splitMap[G] = false;
    return false;
  }
  uint64_t Elements = 1;
  // Nested arrays are flattened: [2 x [3 x <4 x float>]] becomes six globals, [0] to [5], each a
  // <4 x float>.
  while (auto *AT = dyn_cast<ArrayType>(T)) {
    Elements *= AT->getNumElements();
    T = AT->getElementType();
  }
  Type *S = T->getScalarType();
  uint32_t C = vectorLength(T);
  // Bits 8 to 15 are taken over from the array's record, while the component format and mask are
  // worked out anew for one element; three components give mask 7.
  uint32_t Format = getComponentFormat(C, is16BitType(S), S->isIntegerTy()) +
                    (Record.field4 & 0xFF00) +
                    (((1u << C) - 1) << contract::FormatMaskShift);
  for (uint64_t I = 0; I < Elements; ++I) {
    std::string Name = elementName(G->getName(), I);
    // An element that already exists is kept together with its record.
    if (module->getGlobalVariable(Name, true))
      continue;
    GlobalVariable *E =
        getOrCreateNamedGlobal(Name, C == 1, T, Record.kind, nullptr, false);
    // Each element lies 4 further on than the one before, whatever its component count: element 2
    // gets the array's layout plus 8. The sum is made in 64 bits and then passed on as two halves.
    uint64_t Layout = Record.layout + 4 * I;
    addSymbol(E, uint32_t(Layout), uint32_t(Layout >> 32), Format, C,
              Record.kind, Record.field8, Record.field9);
  }
  bound.splitMap[G] = true;
  return true;
}

bool LLVMModuleUpdater::lowerInterfaceStore(StoreInst *St,
                                            const vgpu::VGPUSymbolInfo &Record,
                                            bool Split) {
  Value *V = St->getValueOperand();
  uint32_t Count = vectorLength(V->getType());
  GlobalVariable *Target = Record.value;
  if (Split) {
    // The pointer is a constant in the variable's named address space, so the element number comes
    // from its offset alone.
    uint64_t Index = accessElement(St->getPointerOperand(), V->getType(),
                                   getDataLayout());
    Target = module->getGlobalVariable(elementName(Record.value->getName(), Index),
                                       true);
    if (!Target)
      VGPU_UNREACHABLE("store beyond the elements of an interface array");
  }
  // The record's field8 becomes the math mode of the write. The component count is that of the
  // stored value.
  emitGlobalRegisterStore(Target, Count, V, St, 0, int(Record.field8));
  // The store is not erased here; rebuildInterfaceSymbols removes everything on this list after
  // all accesses have been lowered.
  bound.removalList.push_back(St);
  return true;
}

// Reads each component from its register, runs the interpolation or flat load for inputs that need
// it, and then hands the components to the users of the load, if possible without building the
// vector again.
bool LLVMModuleUpdater::lowerInterfaceLoad(LoadInst *Load,
                                           const vgpu::VGPUSymbolInfo &Record,
                                           bool Split) {
  Type *LT = Load->getType();
  uint32_t Count = vectorLength(LT);
  Type *T = LT->getScalarType();
  bool Is16 = is16BitType(T);
  uint32_t Mode = uint32_t(Record.layout >> 53) & 0xF;
  bool Interpolated = Record.kind == contract::KindInterpolatedInput;
  bool AsFloat = false, AsInteger = false;
  // Interpolation works on floats and loadFlatInputs insists on integers, so the registers are
  // read in the type the later step needs. These conditions must agree with the choice between the
  // two calls further down, or a read would arrive there with the wrong type.
  if (Interpolated) {
    if (T->isIntegerTy() && !(Mode == 1 && !genFlagA))
      AsFloat = true;
    else if (T->isFloatingPointTy() && Mode == 1 && linkOption && !genFlagA)
      AsInteger = true;
  }
  uint64_t Index = 0;
  GlobalVariable *Source = Record.value;
  if (Split) {
    Index = accessElement(Load->getPointerOperand(), LT, getDataLayout());
    Source = module->getGlobalVariable(
        elementName(Record.value->getName(), Index), true);
    if (!Source)
      VGPU_UNREACHABLE("load beyond the elements of an interface array");
  }
  SmallVector<Value *, 4> Reads;
  emitRegisterReads(Reads, Source, Count, Load, 0, AsFloat, AsInteger);
  if (Interpolated) {
    uint64_t Operand3 = Record.layout;
    uint32_t High = uint32_t(Operand3 >> 32);
    // The first component number sits in bits 12 to 19 of the high word and moves on by Count per
    // element: a base of 16 with four components and element 2 gives 24. It is cut to 8 bits so
    // that it cannot spill into the mode above it.
    uint32_t First = ((High >> 12) + Count * uint32_t(Index)) & 0xFF;
    High = (High & ~0xFF000u) | First << 12;
    Operand3 = (Operand3 & 0xFFFFFFFFu) | uint64_t(High) << 32;
    if (Mode == 1 && !genFlagA && (T->isIntegerTy() || linkOption))
      loadFlatInputs(Reads, Operand3, Count, Is16, Load);
    else
      interpolateInputs(Reads, Operand3, Count, Is16, Load);
  }
  // A load of another type of the same size than the variable's (the
  // optimizer folds a bit-cast of the loaded value into the load) reads in
  // the variable's type and is bit-cast back too.
  bool Converted = AsFloat || AsInteger ||
                   (!Reads.empty() && Reads[0]->getType() != T);
  // The cast goes to the component type T, so it suits single components; the rebuilt vector below
  // has a cast of its own.
  auto Back = [&](Value *V, Instruction *Before) -> Value * {
    if (!Converted || V->getType() == T)
      return V;
    auto *Cast = CastInst::CreateBitOrPointerCast(V, T);
    Cast->insertBefore(Before);
    return Cast;
  };
  SmallVector<ExtractElementInst *, 4> Extracts;
  // A load without users is not counted as all extracts and takes the general path.
  bool AllExtracts = !Load->use_empty();
  for (User *U : Load->users()) {
    auto *E = dyn_cast<ExtractElementInst>(U);
    auto *C = E ? dyn_cast<ConstantInt>(E->getIndexOperand()) : nullptr;
    // An extract with a variable or out-of-range index needs the whole vector, just like a user of
    // any other kind.
    if (E && C && C->getZExtValue() < Reads.size())
      Extracts.push_back(E);
    else
      AllExtracts = false;
  }
  auto ReplaceExtracts = [&] {
    for (ExtractElementInst *E : Extracts) {
      uint64_t K = cast<ConstantInt>(E->getIndexOperand())->getZExtValue();
      // The reads stand before the load, which dominates its extracts, so they can be used in
      // place of the extracts directly.
      E->replaceAllUsesWith(Back(Reads[K], Load));
      bound.removalList.push_back(E);
    }
  };
  if (AllExtracts && Count > 1) {
    ReplaceExtracts();
    // What still uses the load are the extracts waiting for removal, so undef is never seen by
    // live code.
    Load->replaceAllUsesWith(UndefValue::get(LT));
  } else {
    Value *Full;
    if (Count == 1) {
      Full = Back(Reads[0], Load);
    } else {
      // The vector is assembled in the register type and cast once as a whole, instead of casting
      // each component.
      Type *RegTy = Converted ? FixedVectorType::get(Reads[0]->getType(), Count)
                              : LT;
      Value *Vec = UndefValue::get(RegTy);
      for (uint32_t K = 0; K < Count; ++K) {
        auto *Ins = InsertElementInst::Create(Vec, Reads[K],
                                              ConstantInt::get(i32Ty, K));
        Ins->insertBefore(Load);
        Vec = Ins;
      }
      Full = Vec;
      if (Converted) {
        auto *Cast = CastInst::CreateBitOrPointerCast(Vec, LT);
        Cast->insertBefore(Load);
        Full = Cast;
      }
      // Even where some other user needs the vector, the constant extracts of an input can take
      // their components directly.
      if (Interpolated || Record.kind == contract::KindInput)
        ReplaceExtracts();
    }
    Load->replaceAllUsesWith(Full);
  }
  bound.removalList.push_back(Load);
  return true;
}

// Decides whether a load or store belongs to an interface variable and lowers it if so. Accesses
// that belong to other lowerings are returned from unchanged.
void LLVMModuleUpdater::lowerInterfaceAccess(Instruction *I) {
  Value *Pointer;
  if (auto *L = dyn_cast<LoadInst>(I))
    Pointer = L->getPointerOperand();
  else if (auto *S = dyn_cast<StoreInst>(I))
    Pointer = S->getPointerOperand();
  else
    return;
  if (!Pointer->getType()->isPointerTy())
    VGPU_UNREACHABLE("access through something that is not a pointer");
  GlobalVariable *G =
      getNamedPointerBase(Pointer->getType()->getPointerAddressSpace());
  // An ordinary pointer has no base. A base that itself lies in a named address space is not
  // handled here either.
  if (!G || contract::isNamedAddrSpace(G->getAddressSpace()))
    return;
  if (isTessControl || isTessEval || isGeometry) {
    buildInterfaceMaps();
    if ((isTessControl || isTessEval) && bound.tessIOMap.count(G))
      return;
    if (isGeometry && bound.gsIOMap.count(G))
      return;
  }
  // Uniforms and buffers share the named address spaces; they are the
  // named-pointer lowering's.
  if (!bound.symbolNodeMap.count(G))
    return;
  const auto &Records = getInterfaceSymbolInfos();
  auto It = Records.find(G);
  if (It == Records.end())
    VGPU_UNREACHABLE("interface variable without its record");
  // This is a copy on purpose: DenseMap moves its entries when it grows, so a reference would not
  // survive an insertion made while the array is split.
  vgpu::VGPUSymbolInfo Record = It->second;
  bool Split = splitInterfaceArray(G, Record);
  uint32_t TypeCode = (Record.field4 >> contract::FormatTypeCodeShift) & 0xFF;
  if (auto *S = dyn_cast<StoreInst>(I)) {
    if (TypeCode == contract::TypeCodePosition)
      positionWritten = true;
    lowerInterfaceStore(S, Record, Split);
    return;
  }
  auto *L = cast<LoadInst>(I);
  if (TypeCode == contract::TypeCodeViewID) {
    // The load is recorded and stays as it is. The recorded global is also what keeps the variable
    // from being swept up as dead at the end of rebuildInterfaceSymbols.
    bound.viewIdLoad = L;
    bound.viewIdGlobal = G;
    return;
  }
  if (TypeCode == contract::TypeCodeTessCoord)
    completeTessCoord(L);
  lowerInterfaceLoad(L, Record, Split);
}

// Indexes the interface variables, lowers every load and store of them, removes the old
// instructions, then updates the records and drops variables left without a use. The order
// matters: the last steps judge by the uses that remain after the removal.
void LLVMModuleUpdater::rebuildInterfaceSymbols() {
  bound.viewIdGlobal = nullptr;
  bound.viewIdLoad = nullptr;
  bound.removalList.clear();
  bound.arrayList.clear();
  // The index is built once, and arrayList is filled along with it. On a later call the list is
  // therefore empty, and the array records are not rewritten a second time.
  if (!bound.symbolNodeMapBuilt) {
    bound.symbolNodeMapBuilt = true;
    bool VertexLike = !isTessControl && !isTessEval && !isGeometry;
    for (const char *Name : {contract::SymbolsInput, contract::SymbolsOutput}) {
      // This compares pointers, not text, which works because Name was taken from that very
      // constant in the loop header.
      bool Inputs = Name == contract::SymbolsInput;
      NamedMDNode *List = module->getNamedMetadata(Name);
      if (!List)
        continue;
      for (MDNode *N : List->operands()) {
        GlobalVariable *G = nodeGlobal(N);
        if (!G)
          continue;
        if (!bound.symbolNodeMap.insert({G, N}).second)
          VGPU_UNREACHABLE("interface variable listed twice");
        if (G->getValueType()->isArrayTy() &&
            !contract::isNamedAddrSpace(G->getAddressSpace()) &&
            (Inputs ? VertexLike : !isTessControl))
          bound.arrayList.push_back(G);
      }
    }
  }
  // Lowering inserts and removes instructions, so the accesses are gathered before anything
  // changes.
  SmallVector<Instruction *, 64> Accesses;
  for (Function &F : *module)
    if (!F.isDeclaration())
      for (BasicBlock &BB : F)
        for (Instruction &I : BB)
          if (isa<LoadInst>(I) || isa<StoreInst>(I))
            Accesses.push_back(&I);
  for (Instruction *I : Accesses)
    lowerInterfaceAccess(I);
  // Removed extracts use removed loads. With all operands dropped first, the instructions can be
  // erased in any order.
  for (Instruction *I : bound.removalList)
    I->dropAllReferences();
  for (Instruction *I : bound.removalList)
    I->eraseFromParent();
  bound.removalList.clear();

  const auto &Records = getInterfaceSymbolInfos();
  for (GlobalVariable *G : bound.arrayList) {
    auto Node = bound.symbolNodeMap.find(G);
    auto Record = Records.find(G);
    if (Node == bound.symbolNodeMap.end() || Record == Records.end())
      VGPU_UNREACHABLE("interface array without its node or record");
    vgpu::VGPUSymbolInfo Info = Record->second;
    // The element globals now stand for the array. Its record stays in the list but names no
    // variable, so nodeGlobal gives null for it.
    Info.value = nullptr;
    MDNode *New = vgpu::VGPUSymbolInfo::createMDNode(*context, Info);
    for (const char *Name : {contract::SymbolsInput, contract::SymbolsOutput})
      if (NamedMDNode *List = module->getNamedMetadata(Name))
        for (unsigned I = 0; I < List->getNumOperands(); ++I)
          if (List->getOperand(I) == Node->second)
            List->setOperand(I, New);
    // The map must follow the list, since later lookups compare nodes by identity.
    Node->second = New;
  }
  // Globals no access reads or writes any more; module order keeps the
  // output deterministic.
  SmallVector<GlobalVariable *, 16> Dead;
  for (GlobalVariable &G : module->globals())
    if (bound.symbolNodeMap.count(&G) && G.use_empty() &&
        !G.getValueType()->isArrayTy() &&
        !contract::isNamedAddrSpace(G.getAddressSpace()) &&
        &G != bound.viewIdGlobal)
      Dead.push_back(&G);
  for (GlobalVariable *G : Dead) {
    bound.symbolNodeMap.erase(G);
    bound.symbolRecordMap.erase(G);
    bound.splitMap.erase(G);
    G->eraseFromParent();
  }
  if (simulateVRS && stage == 4) {
    SmallVector<Instruction *, 8> Stores;
    // getBarycentricCoordinate takes a coordinate from the value stored here, so the stores have
    // to stay until the inputs above have been interpolated.
    for (const char *Name : contract::BarycentricNames)
      if (GlobalVariable *B = module->getGlobalVariable(Name, true))
        for (User *U : B->users())
          if (auto *St = dyn_cast<StoreInst>(U))
            if (St->getPointerOperand() == B)
              Stores.push_back(St);
    for (Instruction *St : Stores)
      St->eraseFromParent();
  }
  // A stage 0 module that has written no position gets the default one, unless both flags are set
  // and it has at least one output listed.
  if (stage == 0 && !positionWritten) {
    NamedMDNode *Outputs = module->getNamedMetadata(contract::SymbolsOutput);
    bool Skip = apiFlag && genFlagB && Outputs && Outputs->getNumOperands();
    if (!Skip)
      addPositionTFOutput(0);
  }
}

//===----------------------------------------------------------------------===//
// Fragment input interpolation and the tessellation coordinate
//===----------------------------------------------------------------------===//

namespace {

// The group needs two to four values, each of them an instruction. A single value, a null slot or
// a constant means that nothing is tagged.
void tagCombined(ArrayRef<Value *> Values) {
  uint32_t N = uint32_t(Values.size());
  if (N < 2 || N > 4)
    return;
  for (Value *V : Values)
    if (!V || !isa<Instruction>(V))
      return;
  contract::setCombineGroup(Values);
}

} // namespace

// Returns a pair of floats for one of six coordinates, from the first source that exists: an
// earlier result, a value stored to the global, two separate component reads, or a new read at the
// top of main.
Value *LLVMModuleUpdater::getBarycentricCoordinate(uint32_t Index) {
  if (Index >= 6)
    VGPU_UNREACHABLE("barycentric coordinate beyond the table");
  if (Value *V = bound.barycentricReads[Index])
    return V;
  const char *Name = contract::BarycentricNames[Index];
  auto *V2F = FixedVectorType::get(floatTy, 2);
  Value *Result = nullptr;
  GlobalVariable *G = module->getGlobalVariable(Name, true);
  // The pair read whole at the top of main.
  auto readPairAtEntry = [&]() -> Value * {
    BasicBlock *Entry = getMainEntry();
    auto *Read = cast<Function>(intrinsics.getTernaryI32(59, V2F, G->getType()));
    Value *Args[] = {G, zeroI32, ConstantInt::get(i32Ty, 2)};
    // Inserted ahead of whatever was first in main, so the latest call is the first instruction at
    // that moment and firstBarycentricRead is overwritten with it.
    auto *Call = emitIntrinsicCall(Read, Args, "", &Entry->front(), 0);
    bound.firstBarycentricRead = Call;
    return Call;
  };
  if (!G) {
    G = new GlobalVariable(*module, V2F, false, GlobalValue::ExternalLinkage,
                           UndefValue::get(V2F), Name);
    G->setAlignment(Align(16));
    // The index is kept in the layout's high word from bit 21 up, and 9 + Index goes into the
    // format word at bit 8: index 2 puts 11 there.
    addSymbol(G, 0, Index << 21, 34 | (9 + Index) << 8 | 0xC0000, 2,
              contract::KindBarycentricInput, 0, 0);
    Result = readPairAtEntry();
  } else {
    // A stored pair takes precedence over register reads; if there are several stores, the last
    // one in use-list order counts.
    for (User *U : G->users())
      if (auto *St = dyn_cast<StoreInst>(U); St && St->getPointerOperand() == G)
        Result = St->getValueOperand();
    if (!Result) {
      CallInst *Parts[2] = {};
      SmallVector<User *, 8> Users;
      collectUsers(G, Users);
      for (User *U : Users)
        if (isRegisterRead(U)) {
          auto *C = dyn_cast<ConstantInt>(cast<CallInst>(U)->getArgOperand(1));
          if (C && C->getZExtValue() < 2)
            Parts[C->getZExtValue()] = cast<CallInst>(U);
        }
      if (Parts[0] && Parts[1]) {
        // The pair can be built only after both reads, so the inserts follow the later of the two.
        // comesBefore requires them to be in the same block.
        Instruction *After = Parts[0]->comesBefore(Parts[1]) ? Parts[1] : Parts[0];
        Value *Vec = UndefValue::get(V2F);
        for (unsigned K = 0; K < 2; ++K) {
          auto *Ins = InsertElementInst::Create(Vec, Parts[K], ConstantInt::get(i32Ty, K));
          Ins->insertAfter(After);
          After = Ins;
          Vec = Ins;
        }
        Result = Vec;
      } else {
        // The generator's own accesses of the pair may not be lowered yet:
        // the pair is read whole at the top of main, as a new input is.
        Result = readPairAtEntry();
      }
    }
  }
  bound.barycentricReads[Index] = Result;
  return Result;
}

void LLVMModuleUpdater::interpolateInputs(SmallVectorImpl<Value *> &Reads,
                                          uint64_t Operand3, uint32_t Count,
                                          bool Is16Bit,
                                          Instruction *InsertBefore) {
  uint32_t Mode = uint32_t(Operand3 >> 53) & 0xF;
  uint32_t First = uint32_t(Operand3 >> 44) & 0xFF;
  // Both tables are indexed by the mode: mode 3 takes coordinate 2 and code 3, mode 4 takes
  // coordinate 1 and code 2. A coordinate of -1 means none, and an undefined pair is passed
  // instead. Modes from 8 up get no coordinate and code 1.
  static const int Coordinate[8] = {-1, -1, 0, 2, 1, 3, 4, 5};
  static const uint32_t ModeCode[8] = {1, 0, 1, 3, 2, 4, 6, 7};
  int B = Mode < 8 ? Coordinate[Mode] : -1;
  uint32_t Code = Mode < 8 ? ModeCode[Mode] : 1;
  // Mode 1 does not use its table entry: it gets coordinate 0, or none if genFlagB is set.
  if (Mode == 1)
    B = genFlagB ? -1 : 0;
  auto *V2F = FixedVectorType::get(floatTy, 2);
  Value *Bary = B < 0 ? UndefValue::get(V2F) : getBarycentricCoordinate(uint32_t(B));
  Type *R = Is16Bit ? halfTy : floatTy;
  auto *Interp = cast<Function>(intrinsics.getInterpolate(Is16Bit, R, Bary));
  for (uint32_t K = 0; K < Reads.size() && K < Count; ++K) {
    // Gaps are skipped, while the remaining components keep their numbers: with First 8, component
    // 2 is still 10.
    if (!Reads[K])
      continue;
    Value *Args[] = {ConstantInt::get(i32Ty, Code), Reads[K],
                     ConstantInt::get(i32Ty, First + K),
                     ConstantInt::get(i32Ty, Is16Bit ? 1 : 2), Bary};
    // The result takes the place of the register read in Reads, which is how the caller receives
    // it.
    Reads[K] = emitIntrinsicCall(Interp, Args, "", InsertBefore, 0);
  }
  tagCombined(Reads);
}

void LLVMModuleUpdater::loadFlatInputs(SmallVectorImpl<Value *> &Reads,
                                       uint64_t Operand3, uint32_t Count,
                                       bool Is16Bit, Instruction *InsertBefore) {
  uint32_t First = uint32_t(Operand3 >> 44) & 0xFF;
  auto *V3 = FixedVectorType::get(i32Ty, 3);
  Function *Load =
      vgpu::Intrinsic::getDeclaration(*module, vgpu::Intrinsic::vgpu_ldlv, {V3});
  // Stops at the first missing component, whereas interpolateInputs steps over gaps.
  for (uint32_t K = 0; K < Reads.size() && K < Count && Reads[K]; ++K) {
    Value *V = Reads[K];
    if (!V->getType()->isIntegerTy())
      VGPU_UNREACHABLE("flat input read that is not an integer");
    // The load works on i32, so a 16-bit read is widened before it and the result cut back after
    // it. The bits added by the extension do not reach the result.
    if (Is16Bit) {
      auto *Ext = CastInst::Create(Instruction::SExt, V, i32Ty);
      insertAtPoint(Ext, InsertBefore);
      V = Ext;
    }
    Value *Args[] = {V, ConstantInt::get(i32Ty, First + K)};
    CallInst *Call = emitIntrinsicCall(Load, Args, "", InsertBefore, 0);
    // The call returns three values, and the first one is the loaded component.
    Value *E = emitExtractElement(Call, 0, "", InsertBefore);
    if (Is16Bit) {
      auto *T = CastInst::Create(Instruction::Trunc, E, i16Ty);
      insertAtPoint(T, InsertBefore);
      E = T;
    }
    Reads[K] = E;
  }
  tagCombined(Reads);
}

// Fills in the third component of the loaded coordinate, which the load itself does not supply,
// and leaves the load in place for the lowering that follows.
void LLVMModuleUpdater::completeTessCoord(LoadInst *Load) {
  uint32_t Words[contract::DSMetaInfoWords];
  readMetaInfoWords(*module, contract::DSMetaInfo, Words);
  auto *VT = dyn_cast<FixedVectorType>(Load->getType());
  if (!VT)
    VGPU_UNREACHABLE("tessellation coordinate that is not a vector");
  // The clone holds the load's old users for a while. Replacing the load directly by the finished
  // vector would also rewrite the operands of the new instructions, which themselves read the
  // load.
  Instruction *Clone = Load->clone();
  Clone->insertBefore(Load);
  Load->replaceAllUsesWith(Clone);
  Type *E = VT->getElementType();
  Instruction *After = Load;
  Value *Z = ConstantFP::get(E, 0.0);
  // Here the third component is (1 - v) - u, so 0.25 and 0.5 give 0.25 and the three add up to 1.
  // In the other cases it is 0.
  if (Words[1] == 2) {
    auto *U = ExtractElementInst::Create(Load, ConstantInt::get(i32Ty, 0));
    U->insertAfter(After);
    auto *V = ExtractElementInst::Create(Load, ConstantInt::get(i32Ty, 1));
    V->insertAfter(U);
    auto *OneMinusV = BinaryOperator::CreateFSub(ConstantFP::get(E, 1.0), V);
    OneMinusV->insertAfter(V);
    auto *W = BinaryOperator::CreateFSub(OneMinusV, U);
    W->insertAfter(OneMinusV);
    After = W;
    Z = W;
  }
  // After is the last instruction added so far, or the load itself, so the insert always follows
  // the value it uses.
  auto *Ins = InsertElementInst::Create(Load, Z, ConstantInt::get(i32Ty, 2));
  Ins->insertAfter(After);
  Clone->replaceAllUsesWith(Ins);
  Clone->eraseFromParent();
}
