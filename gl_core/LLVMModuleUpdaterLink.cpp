//===- LLVMModuleUpdaterLink.cpp - Link-time services of the updater ------===//
//
// What the program linker asks of a stage module before the stages are
// joined: the link errors the front end recorded, the lowering of
// constructed samplers into queries on their texture and sampler, and the
// storage buffers the stage never writes.
//
//===----------------------------------------------------------------------===//
#include "gl_core/LLVMModuleUpdater.h"

#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <set>

using namespace llvm;
namespace contract = vgpu::contract;

namespace {

// The recorded error code is the index into this table, so the order of the lines matters. A new
// line has to go at the end, together with a wider range check in reportLinkErrors, which accepts
// 0 to 9.
const char *const LinkErrorLines[] = {
    "Error: Geomery shader didn't specify input primtive type",
    "Error: Geomery shader didn't specify output primtive type",
    "Error: Geomery shader didn't specify maximum output vertex",
    "Error: Compute shader is linked with other shader(s)",
    "Error: Compute shader didn't specify fixed local group size",
    "Error: Compute shader work group size exceed limit",
    "Error: Compute shader declared shared variable exceed limit",
    "Error: Tessellation evaluation shader didn't specifiy primitive type",
    "Error: Atomic units exceed limit",
    "Error: Tessellation control shader specify invalid out vertices number",
};

// Matches by prefix, so an intrinsic name with type suffixes after Name is accepted too. An
// indirect call has no called function and gives false. V must not be null, because dyn_cast does
// not accept null.
bool isCallNamed(const Value *V, StringRef Name) {
  const auto *CI = dyn_cast<CallInst>(V);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  return F && F->getName().starts_with(Name);
}

// The global a pointer is based on, through casts and element pointers.
const GlobalVariable *underlyingGlobal(const Value *P) {
  // Each turn strips casts and then steps over one element pointer, so nested element pointers are
  // followed to their root. GEPOperator covers both the instruction and the constant expression
  // form. A root such as a load, phi or argument ends the walk with null.
  while (P) {
    P = P->stripPointerCasts();
    if (const auto *G = dyn_cast<GlobalVariable>(P))
      return G;
    const auto *GEP = dyn_cast<GEPOperator>(P);
    if (!GEP)
      return nullptr;
    P = GEP->getPointerOperand();
  }
  return nullptr;
}

// Names of the calls that count as writes. writtenPointer takes operand 0 of a match as the
// written pointer, so a name may be added only if that holds for it.
const char *const WritingCalls[] = {
    "llvm.atomic.cmp.swap",      "llvm.atomic.load.add",
    "llvm.atomic.load.and",      "llvm.atomic.load.max",
    "llvm.atomic.load.min",      "llvm.atomic.load.or",
    "llvm.atomic.load.umax",     "llvm.atomic.load.umin",
    "llvm.atomic.load.xor",      "llvm.atomic.swap",
    "llvm.vgpu.atomic.add.oob",  "llvm.vgpu.atomic.and.oob",
    "llvm.vgpu.atomic.cmp.xchg.oob", "llvm.vgpu.atomic.imax.oob",
    "llvm.vgpu.atomic.imin.oob", "llvm.vgpu.atomic.or.oob",
    "llvm.vgpu.atomic.umax.oob", "llvm.vgpu.atomic.umin.oob",
    "llvm.vgpu.atomic.xchg.oob", "llvm.vgpu.atomic.xor.oob"};

// The pointer a writing operation writes through, or null.
const Value *writtenPointer(const Instruction &I) {
  if (const auto *St = dyn_cast<StoreInst>(&I))
    return St->getPointerOperand();
  if (const auto *RMW = dyn_cast<AtomicRMWInst>(&I))
    return RMW->getPointerOperand();
  if (const auto *CX = dyn_cast<AtomicCmpXchgInst>(&I))
    return CX->getPointerOperand();
  const auto *CI = dyn_cast<CallInst>(&I);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  if (!F || CI->arg_size() == 0)
    return nullptr;
  // A name matches when it is equal or goes on with a dot. The type suffixes of an overloaded
  // intrinsic are thereby accepted, while a longer name that merely begins with the same letters
  // is not.
  for (const char *Name : WritingCalls)
    if (F->getName() == Name || F->getName().starts_with(std::string(Name) + "."))
      return CI->getArgOperand(0);
  return nullptr;
}

// A call whose buffer is known only at run time.
bool isDynamicBufferIndex(const Instruction &I) {
  const auto *CI = dyn_cast<CallInst>(&I);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  if (!F)
    return false;
  StringRef N = F->getName();
  for (StringRef Name :
       {"llvm.vgpu.dynamic.ssbo.index", "llvm.vgpu.vkptr.get.ssbo.offset"})
    if (N == Name || (N.starts_with(Name) && N.size() > Name.size() &&
                      N[Name.size()] == '.'))
      return true;
  return false;
}

} // namespace

// The result tells whether the module carries an error list, not whether anything was printed:
// with a null Sink the codes are still checked and true is returned. The codes are the operands of
// the list's first node.
bool LLVMModuleUpdater::reportLinkErrors(const Module &M, TInfoSink *Sink) {
  const NamedMDNode *Errors = M.getNamedMetadata(contract::LinkError);
  if (!Errors)
    return false;
  VGPU_ASSERT(Errors->getNumOperands() != 0, "link-error list without its node");
  const MDNode *Codes = Errors->getOperand(0);
  for (const MDOperand &Op : Codes->operands()) {
    const auto *C = mdconst::dyn_extract_or_null<ConstantInt>(Op);
    VGPU_ASSERT(C, "link error that is not an integer constant");
    VGPU_ASSERT(C->getValue().getSignificantBits() <= 64,
                "link error wider than 64 bits");
    // Keeps the low 32 bits and reads them as signed. An i32 of -1 becomes 0xFFFFFFFF, then -1
    // again, and falls to the unknown text; an i64 of 4294967299 becomes 3 and selects the line
    // about a compute shader linked with others.
    int32_t Code = int32_t(uint32_t(C->getValue().getZExtValue() & 0xFFFFFFFFu));
    const char *Line = (Code >= 0 && Code <= 9) ? LinkErrorLines[Code]
                                                : "Unknown Description";
    if (Sink) {
      Sink->append(Line);
      Sink->append("\n");
    }
  }
  return true;
}

// Turns a pointer into an element number by shifting its address right by the log2 of the element
// size. The variable's own start is not subtracted, so the number counts from address zero and not
// from the start of an array.
Value *LLVMModuleUpdater::emitPointerToIndex(Value *Pointer,
                                             Instruction *InsertBefore) {
  if (!Pointer || !Pointer->getType()->isPointerTy())
    VGPU_UNREACHABLE("element index of something that is not a pointer");
  // The element size is taken from the variable's value type, so the pointer has to lead back to a
  // global through casts and element pointers alone.
  const GlobalVariable *G = underlyingGlobal(Pointer);
  if (!G)
    VGPU_UNREACHABLE("element index of a pointer without its variable");
  // Arrays of handles are indexed by their element.
  Type *T = G->getValueType();
  // Peels nested arrays as well: [2 x [8 x i32]] ends at i32, whose size is 4.
  while (auto *AT = dyn_cast<ArrayType>(T))
    T = AT->getElementType();
  uint64_t Size = getDataLayout().getTypeAllocSize(T);
  // Size 4 gives a shift of 2, so address 12 becomes index 3; size 2 gives a shift of 1, so
  // address 12 becomes index 6. Zero marks a size that is not supported.
  unsigned Shift = Size == 2 ? 1 : Size == 4 ? 2 : 0;
  if (!Shift)
    VGPU_UNREACHABLE("handle of a size other than 2 or 4 bytes");
  Value *Address = emitPointerToAddress(Pointer, InsertBefore);
  auto *Index = BinaryOperator::CreateLShr(
      Address, ConstantInt::get(Address->getType(), Shift));
  // The shift is created detached and is inserted only after the address computation it uses has
  // been emitted, which keeps definition before use.
  insertAtPoint(Index, InsertBefore);
  return Index;
}

Value *LLVMModuleUpdater::emitLocationQuery(Value *Handle, unsigned Kind,
                                            unsigned Query, Value *Index,
                                            Instruction *InsertBefore) {
  if (!Handle)
    VGPU_UNREACHABLE("location query without a handle");
  // A null Index stands for element 0, as for a handle that is not part of an array.
  if (!Index)
    Index = ConstantInt::get(Type::getInt32Ty(*context), 0);
  return emitHandleCast(Handle, Index, Kind, Query, InsertBefore);
}

// For each listed variable, gathers its uses, checks that one store of a combine call constructs
// it, and then answers each query from the combine's operands. Nothing is changed until the uses
// of that variable have been gathered. The variable itself and its list entry stay in the module.
void LLVMModuleUpdater::lowerConstructedSamplers() {
  NamedMDNode *List = module->getNamedMetadata(contract::ConstructedSampler);
  if (!List)
    return;
  for (MDNode *Node : List->operands()) {
    auto *G = Node->getNumOperands()
                  ? mdconst::dyn_extract_or_null<GlobalVariable>(
                        Node->getOperand(0))
                  : nullptr;
    // Metadata references do not count as uses, so a variable that is merely listed is skipped
    // here.
    if (!G || G->use_empty())
      continue;
    SmallVector<CallInst *, 8> Queries;
    StoreInst *Construction = nullptr;
    CallInst *Combine = nullptr;
    SmallVector<Value *, 8> Work(G->users().begin(), G->users().end());
    // Work grows inside the loop when a cast is met, so it is walked by index; iterators could be
    // invalidated by push_back.
    for (size_t W = 0; W < Work.size(); ++W) {
      Value *U = Work[W];
      if (auto *CI = dyn_cast<CallInst>(U)) {
        // Gathers an intrinsic call of whatever name; the check that it is a location query comes
        // later, once the construction is known. A call to an ordinary function falls through to
        // the unreachable at the end of the loop.
        if (CI->getCalledFunction() && CI->getCalledFunction()->isIntrinsic()) {
          Queries.push_back(CI);
          continue;
        }
      }
      if (auto *St = dyn_cast<StoreInst>(U)) {
        auto *C = dyn_cast<CallInst>(St->getValueOperand());
        if (!C || !isCallNamed(C, "llvm.vgpu.combine.texture.sampler"))
          VGPU_UNREACHABLE("constructed sampler stored from something else");
        // A single construction is required because the queries are answered without looking at
        // control flow: with two stores it would be unclear which texture and sampler a query
        // means.
        if (Construction)
          VGPU_UNREACHABLE("constructed sampler constructed twice");
        Construction = St;
        Combine = C;
        continue;
      }
      if (isa<BitCastInst>(U) || isa<AddrSpaceCastInst>(U) ||
          (isa<ConstantExpr>(U) && cast<ConstantExpr>(U)->isCast())) {
        // A cast is only another name for the variable, so its users are judged like direct ones.
        for (User *Next : U->users())
          Work.push_back(Next);
        continue;
      }
      VGPU_UNREACHABLE("constructed sampler used by something unexpected");
    }
    // Without a construction there are no operands to answer a query from. A variable with neither
    // store nor query is left as it is.
    if (!Construction) {
      if (!Queries.empty())
        VGPU_UNREACHABLE("constructed sampler queried but never constructed");
      continue;
    }
    for (CallInst *Q : Queries) {
      if (!isCallNamed(Q, "llvm.vgpu.get.sym.loc.by.enum") ||
          Q->arg_size() < 3 || !isa<ConstantInt>(Q->getArgOperand(2)))
        VGPU_UNREACHABLE("constructed sampler in a call that is not a query");
      unsigned QueryNumber =
          unsigned(cast<ConstantInt>(Q->getArgOperand(2))->getZExtValue());
      // The combine call holds the texture's handle and pointer first, the
      // sampler's after them; query 1 asks for the texture.
      bool Texture = QueryNumber == 1;
      // Query 1 reads operands 0 and 1 of the combine call; another number, such as 2, reads
      // operands 2 and 3. The new code is placed in front of the query, so these operands have to
      // be available there.
      Value *Handle = Combine->getArgOperand(Texture ? 0 : 2);
      Value *Pointer = Combine->getArgOperand(Texture ? 1 : 3);
      Value *Index = emitPointerToIndex(Pointer, Q);
      Value *New = emitLocationQuery(Handle, 4, QueryNumber, Index, Q);
      // The query's users expect its own integer type, so the replacement is converted first;
      // widening fills with zeros.
      if (New->getType() != Q->getType()) {
        auto *Cast = CastInst::CreateIntegerCast(New, Q->getType(), false);
        insertAtPoint(Cast, Q);
        New = Cast;
      }
      Q->replaceAllUsesWith(New);
    }
    // The queries are erased only after their results have been replaced, when they have no users
    // left.
    for (auto It = Queries.rbegin(); It != Queries.rend(); ++It)
      (*It)->eraseFromParent();
    // The store uses the combine call, so it has to go first. The combine call is then erased
    // unless something else still uses it.
    Construction->eraseFromParent();
    if (Combine->use_empty())
      Combine->eraseFromParent();
  }
}

// Collects the listed buffers, those written through a named address space, and the coherent
// address spaces. A write is traced by the address space of its pointer, not by following the
// pointer back to a variable.
LLVMModuleUpdater::BufferWriteScan
LLVMModuleUpdater::scanBufferWrites(bool StopAtDynamicIndex) const {
  BufferWriteScan Scan;
  if (NamedMDNode *List = module->getNamedMetadata(contract::SymbolsBuffer))
    for (MDNode *Node : List->operands())
      if (Node->getNumOperands())
        if (auto *G = mdconst::dyn_extract_or_null<GlobalVariable>(
                Node->getOperand(0)))
          Scan.Buffers.push_back(G);
  // Without the table of bases no write could be matched to a buffer, and each buffer would look
  // unwritten. The list is cleared so that the callers add nothing as read-only.
  if (Scan.Buffers.empty() || !namedAddrSpaceBases) {
    Scan.Buffers.clear();
    return Scan;
  }
  std::set<const GlobalVariable *> IsBuffer(Scan.Buffers.begin(),
                                            Scan.Buffers.end());
  // The buffer behind a named address space, or null.
  auto BufferOf = [&](unsigned AS) -> GlobalVariable * {
    // The address space gives an index into the table, and the entry there decodes to a base
    // value. The result is null if a step fails or the base is not one of the listed buffers.
    if (!contract::isNamedAddrSpace(AS))
      return nullptr;
    unsigned Index = contract::getNamedAddrSpaceIndex(AS);
    if (Index >= namedAddrSpaceBases->getNumOperands())
      return nullptr;
    vgpu::VGPUNamedPointer Base;
    if (!vgpu::decodeNamedPointer(namedAddrSpaceBases->getOperand(Index),
                                  Base) ||
        !Base.value)
      return nullptr;
    auto *G = dyn_cast<GlobalVariable>(Base.value);
    return G && IsBuffer.count(G) ? G : nullptr;
  };
  std::set<GlobalVariable *> Seen;
  for (Function &F : *module) {
    if (F.isDeclaration())
      continue;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        if (StopAtDynamicIndex && isDynamicBufferIndex(I)) {
          // The buffer this reaches is known only at run time.
          Scan.DynamicIndex = true;
          // Leaves only the current block; later blocks are still scanned. Writes after this call
          // in the block are not recorded, so a caller that asks for the stop has to look at
          // DynamicIndex as well as Written.
          break;
        }
        const Value *P = writtenPointer(I);
        if (!P)
          continue;
        // A write may take a vector of pointers; the address space is then that of the element
        // type.
        Type *T = P->getType();
        if (auto *VT = dyn_cast<VectorType>(T))
          T = VT->getElementType();
        if (!T->isPointerTy())
          VGPU_UNREACHABLE("write through something that is not a pointer");
        GlobalVariable *B = BufferOf(T->getPointerAddressSpace());
        // Seen keeps Written free of duplicates while preserving the order in which the writes are
        // met.
        if (B && Seen.insert(B).second)
          Scan.Written.push_back(B);
      }
  }
  if (NamedMDNode *Set =
          module->getNamedMetadata(contract::AddrSpaceCoherentVolatileSet))
    if (Set->getNumOperands())
      for (const MDOperand &Op : Set->getOperand(0)->operands()) {
        auto *C = mdconst::dyn_extract_or_null<ConstantInt>(Op);
        if (!C)
          VGPU_UNREACHABLE("coherent set entry that is not an integer");
        Scan.Coherent.insert(C->getZExtValue());
      }
  return Scan;
}

// True if B and some written buffer have the same value type and both lie in coherent address
// spaces. If B is unwritten but shares its type with a written W, and both spaces are in the set,
// B must not be called read-only; with either space outside the set, W does not matter.
bool LLVMModuleUpdater::BufferWriteScan::mayAlias(
    const GlobalVariable &B) const {
  if (Written.empty() || Coherent.empty() ||
      !Coherent.count(B.getAddressSpace()))
    return false;
  for (const GlobalVariable *W : Written)
    if (W->getValueType() == B.getValueType() &&
        Coherent.count(W->getAddressSpace()))
      return true;
  return false;
}

// Both sets are keyed by name and carry over between calls, so stages can be added one after
// another. A buffer only read in one stage and written in the next is erased from ReadOnly; in the
// opposite order, its entry in Written keeps it out.
void LLVMModuleUpdater::collectReadOnlyBuffers(
    llvm::SmallSet<std::string, 8> &ReadOnly,
    llvm::SmallSet<std::string, 8> &Written) {
  BufferWriteScan Scan = scanBufferWrites(false);
  for (GlobalVariable *B : Scan.Written) {
    Written.insert(B->getName().str());
    ReadOnly.erase(B->getName().str());
  }
  for (GlobalVariable *B : Scan.Buffers) {
    std::string Key = B->getName().str();
    if (!Written.count(Key) && !Scan.mayAlias(*B))
      ReadOnly.insert(Key);
  }
}

// Works like collectReadOnlyBuffers, but with the numbers from Bindings as keys. Variables sharing
// a number are judged together: if X and Y both have key 5 and only X is written, 5 goes to
// Written and Y does not make it read-only.
void LLVMModuleUpdater::collectReadOnlyBufferBindings(
    llvm::SmallSet<uint64_t, 8> &ReadOnly, llvm::SmallSet<uint64_t, 8> &Written,
    const std::map<const llvm::GlobalVariable *, uint64_t> &Bindings,
    TInfoSink *Sink) {
  BufferWriteScan Scan = scanBufferWrites(true);
  auto MarkWritten = [&](uint64_t Key) {
    Written.insert(Key);
    ReadOnly.erase(Key);
  };
  for (GlobalVariable *B : Scan.Written) {
    auto It = Bindings.find(B);
    if (It != Bindings.end())
      MarkWritten(It->second);
  }
  // A buffer chosen at run time could be any bound one, so each key in Bindings counts as written.
  if (Scan.DynamicIndex)
    for (const auto &[G, Key] : Bindings) {
      (void)G;
      MarkWritten(Key);
    }
  // Runs after the writes have been marked, because the test below needs Written to be complete
  // for this module.
  for (GlobalVariable *B : Scan.Buffers) {
    auto It = Bindings.find(B);
    uint64_t Key = 0;
    if (It != Bindings.end())
      Key = It->second;
    else if (Sink)
      Sink->append("Error while linking\n");
    if (!Written.count(Key) && !Scan.mayAlias(*B))
      ReadOnly.insert(Key);
  }
}
