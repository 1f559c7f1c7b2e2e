//===- VGPULiteralLoweringKernels.cpp - Kernel arguments and globals ------===//
//
// The parts of literal lowering that place kernel arguments and read-only
// globals in constant RAM, the allocation of globals in shaders, and the
// empty function that reserves preallocated registers for kernels.
//
//===----------------------------------------------------------------------===//

#include "VGPULiteralLowering.h"

#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/ADT/Statistic.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"

using namespace llvm;
namespace VI = vgpu::Intrinsic;

static TrackingStatistic NumArgsPromoted(
    "literal-lowering", "NumArgsPromoted",
    "Number of kernel args promoted to constant ram");
static TrackingStatistic NumArgsNotPromoted(
    "literal-lowering", "NumArgsNotPromoted",
    "Number of kernel args NOT promoted to constant ram");
// Only the Kernel14 path with KernelFlag set in allocateGlobalConstant moves this counter and the
// next; globals placed by that method's last branch are counted in neither.
static TrackingStatistic NumRSGlobalsPromoted(
    "literal-lowering", "NumRSGlobalsPromoted",
    "Number of RS globals promoted to constant ram");
static TrackingStatistic NumRSGlobalsNotPromoted(
    "literal-lowering", "NumRSGlobalsNotPromoted",
    "Number of RS globals NOT promoted to constant ram");

namespace {

// The third operand tells how to read the first two. Mode 1 carries the argument index and then
// its offset, mode 2 the global's offset and 0, and mode 0 the offset and the same offset divided
// down to a register index. So for mode 1 the parameter called Place receives an index.
MDNode *promoteMark(LLVMContext &Ctx, uint32_t Place, uint32_t Index,
                    uint32_t Mode) {
  Type *I32 = Type::getInt32Ty(Ctx);
  return MDNode::get(Ctx, {ConstantAsMetadata::get(ConstantInt::get(I32, Place)),
                           ConstantAsMetadata::get(ConstantInt::get(I32, Index)),
                           ConstantAsMetadata::get(ConstantInt::get(I32, Mode))});
}

// Marks every load that reads through V (through casts and addresses).
void markLoads(Value *V, MDNode *Mark) {
  // The walk stops at any other user, such as a phi, a select or a store, so loads behind one of
  // those get no mark. Marking a load again replaces its earlier mark.
  for (User *U : V->users()) {
    if (auto *L = dyn_cast<LoadInst>(U))
      L->setMetadata("promote.to.buffer", Mark);
    else if (isa<CastInst>(U) || isa<GEPOperator>(U) || isa<BitCastOperator>(U))
      markLoads(U, Mark);
    else if (auto *CI = dyn_cast<CallInst>(U)) {
      unsigned ID = vgpu::getCalleeIntrinsicID(CI);
      if (ID == VI::vgpu_iload_component || ID == VI::vgpu_fload_component)
        CI->setMetadata("promote.to.buffer", Mark);
    }
  }
}

bool hasOrderedLoad(const Value *V) {
  for (const User *U : V->users()) {
    if (auto *L = dyn_cast<LoadInst>(U)) {
      // isUnordered still accepts the weakest atomic ordering, so an unordered atomic load passes
      // here, while isPromotableUse turns down every atomic load.
      if (L->isVolatile() || !L->isUnordered())
        return true;
    } else if (isa<CastInst>(U) || isa<GEPOperator>(U)) {
      if (hasOrderedLoad(U))
        return true;
    }
  }
  return false;
}

} // namespace

// Works as an allow list: a user that matches none of the cases ends at the final return false, so
// one address computation, store or unknown call keeps the value out of constant RAM. A value with
// no uses is promotable.
bool VGPULiteralLoweringPass::isPromotableUse(const Value *V) {
  for (const Use &U : V->uses()) {
    const User *Us = U.getUser();
    if (auto *L = dyn_cast<LoadInst>(Us)) {
      if (L->isVolatile() || L->isAtomic())
        return false;
      continue;
    }
    if (auto *C = dyn_cast<CastInst>(Us)) {
      // Only a bit cast loses nothing.
      if (C->getOpcode() != Instruction::BitCast || !isPromotableUse(C))
        return false;
      continue;
    }
    if (auto *CE = dyn_cast<ConstantExpr>(Us)) {
      if (CE->getOpcode() != Instruction::BitCast || !isPromotableUse(CE))
        return false;
      continue;
    }
    if (auto *CI = dyn_cast<CallInst>(Us)) {
      unsigned ID = vgpu::getCalleeIntrinsicID(CI);
      // The value has to be the call's first operand; passed in another position it falls through
      // to the refusal below.
      if ((ID == VI::vgpu_iload_component || ID == VI::vgpu_fload_component) &&
          U.getOperandNo() == 0)
        continue;
    }
    return false;
  }
  return true;
}

Function *VGPULiteralLoweringPass::createPreallocRegisterFunc(Module &Mod) {
  LLVMContext &Ctx = Mod.getContext();
  auto *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false),
                             GlobalValue::ExternalLinkage,
                             "__vorx_preallocRegisterFunc");
  // The function is created detached, so this insertion both hands it to the module and makes it
  // the first function in module order.
  Mod.getFunctionList().push_front(F);
  BasicBlock *BB = BasicBlock::Create(Ctx, "entry", F);
  ReturnInst::Create(Ctx, BB);
  Changed = true;
  return F;
}

// Returns one place per record, in record order, with -1 for an argument that stays out, so
// callers can index both lists together. With Start 0 and sizes 1 and 2, the places are 0 and 2
// and End is 4; on Gen4 every size is rounded to 16, giving 0, 16 and an End of 32.
VGPULiteralLoweringPass::ArgLayout VGPULiteralLoweringPass::layoutArguments(
    ArrayRef<VGPUKernelArgRecord> Records, uint32_t Start, uint32_t Capacity,
    bool Gen4, bool PerKernel) {
  ArgLayout L;
  uint32_t Unit = Gen4 ? 16 : 2;
  uint32_t Offset = Start, Room = Capacity > Start ? Capacity - Start : 0;
  uint32_t Kernel = ~0u;
  L.End = Start;
  for (const VGPUKernelArgRecord &R : Records) {
    uint32_t K = R.Word & 0xffff;
    // Each kernel starts again at Start, so the ranges of different kernels overlap and End
    // becomes the largest of them, not their sum. This relies on the records of one kernel
    // standing next to each other.
    if (PerKernel && K != Kernel) {
      Offset = Start;
      Room = Capacity > Start ? Capacity - Start : 0;
    }
    Kernel = K;
    uint32_t Place = alignTo(Offset, Unit);
    uint32_t Size = Gen4 ? uint32_t(alignTo(R.Size, Unit)) : R.Size;
    bool Promotable = !R.Arg || isPromotableUse(R.Arg);
    // A refused argument uses up no room, so a smaller one after it can still be placed.
    if (Size > Room || !Promotable) {
      L.Places.push_back(-1);
      continue;
    }
    L.Places.push_back(int32_t(Place));
    Room -= Size;
    Offset = Place + Size;
    L.End = std::max(L.End, Offset);
  }
  return L;
}

// Places arguments first, then preamble results, then globals, each starting where the previous
// group ended. Returns the components still free after the globals, or 0 before touching any state
// when the module has no function body.
int32_t VGPULiteralLoweringPass::promoteKernelArguments(Module &Mod) {
  VGPU_ASSERT(VGPU::isLang7Kind7(Mod) || VGPU::isLang7Kind14(Mod),
              "VGPULiteralLowering: kernel arguments of a module without "
              "kernels");
  bool AnyFunction = false;
  for (Function &F : Mod)
    AnyFunction |= !F.isDeclaration();
  if (!AnyFunction)
    return 0;
  VGPUTargetMachine &T = tm();
  VGPUConstFileState &S = T.getConstFileState();
  uint32_t Start = 0, ImageEnd = 0, ArgEnd = 0;
  T.layoutKernelArguments(Mod, Start, ImageEnd, ArgEnd, nullptr, false);
  uint32_t Capacity = T.computeConstantBudget(Mod);
  S.KernelArgSize = ArgEnd - Start;
  // The argument lowering places the first kernel argument here.
  T.setKernelArgStart(ImageEnd);
  std::vector<VGPUKernelArgRecord> Records;
  uint32_t KernelNo = 0, Index = 0;
  for (Function &F : Mod) {
    if (F.isDeclaration() || !vgpu::isKernel(F))
      continue;
    // The low half of Word is the kernel number and the high half an index that keeps counting
    // across kernels. If the first kernel has three arguments, the second kernel's first one gets
    // 1 | (3 << 16), or 0x30001.
    for (Argument &A : F.args())
      Records.push_back({&A, T.getArgComponentCount(A),
                         (KernelNo & 0xffff) | (Index++ << 16)});
    ++KernelNo;
  }
  // Kernels of an OpenCL module without device enqueue lay out their
  // arguments one by one; the object writer's device-enqueue test is not
  // here yet, so no module enqueues.
  bool PerKernel = Kernel7;
  ArgLayout L = layoutArguments(Records, ImageEnd, Capacity, Gen4, PerKernel);
  LLVMContext &Ctx = Mod.getContext();
  for (unsigned I = 0; I != Records.size(); ++I) {
    if (L.Places[I] < 0) {
      ++NumArgsNotPromoted;
      continue;
    }
    uint32_t Place = uint32_t(L.Places[I]);
    // The identifier record of the argument (by its index over all kernels,
    // as the argument lowering and "arg_id" look it up): register index,
    // size, promoted flag. Its loads name the record.
    uint32_t ArgIndex = Records[I].Word >> 16;
    T.setIdRecord(ArgIndex, {Place, Records[I].Size, 1, 0, Records[I].Word});
    markLoads(Records[I].Arg, promoteMark(Ctx, ArgIndex, Place, 1));
    for (User *U : Records[I].Arg->users())
      if (auto *CI = dyn_cast<CallInst>(U))
        if (vgpu::getCalleeIntrinsicID(CI) == VI::vgpu_ldck)
          CI->setMetadata("arg_id",
                          MDNode::get(Ctx, {ConstantAsMetadata::get(ConstantInt::get(
                                               I32, Records[I].Word >> 16))}));
    S.Places[Records[I].Arg] = Place;
    T.insertPromotedValue(Records[I].Arg, 0);
    ++NumArgsPromoted;
    Changed = true;
  }
  uint32_t End = alignTo(std::max(L.End, ImageEnd), KernelAlign);
  S.KernelArgEnd = End;
  KernelArgOffset = End;
  // Used holds the end of the arguments only while the preamble results are placed; restoring it
  // keeps the member's old value for the rest of the pass.
  int32_t SavedUsed = Used;
  Used = int32_t(End);
  End = uint32_t(placePreambleResults(Mod));
  Used = SavedUsed;
  // Constant RAM in bytes: the kernels' budget of 32-bit components.
  uint64_t RAM = uint64_t(Capacity) * 4;
  int32_t Room = 0;
  // Four components are held back from the globals: a Capacity of 1024 and an End of 100 leave
  // 924, so Room is 920. A rest of four or less gives 0.
  if (RAM > uint64_t(End) * 4) {
    uint32_t Rest = Capacity > End ? Capacity - End : 0;
    Room = Rest > 4 ? int32_t(Rest - 4) : 0;
  }
  int32_t Place = int32_t(End), Promoted = 0;
  // Room and Place go in by reference, so each promoted global moves the start of the next one. A
  // result of 0 means the global was handled without promotion and is not counted.
  for (GlobalVariable &G : Mod.globals())
    if (allocateGlobalConstant(&G, Room, Place, true, false) > 0)
      ++Promoted;
  S.KernelArgEnd = std::max(S.KernelArgEnd, uint32_t(Place));
  S.PromotedGlobals = uint32_t(Promoted);
  return Room;
}

// Returns the size in 32-bit components when G is promoted, 0 when it is left to the fallback, and
// -1 when it is not handled. Room and UsedIO change only on promotion.
int32_t VGPULiteralLoweringPass::allocateGlobalConstant(GlobalVariable *G,
                                                        int32_t &Room,
                                                        int32_t &UsedIO,
                                                        bool Fallback,
                                                        bool KernelFlag) {
  unsigned AS = G->getAddressSpace();
  if (G->use_empty())
    return -1;
  if (Kernel7 && AS != 1 && AS != 2)
    return -1;
  VGPUTargetMachine &T = tm();
  const DataLayout &DL = M->getDataLayout();
  Type *VT = G->getValueType();
  int32_t Size;
  if (VT->isPointerTy()) {
    Size = T.getSubtargetImpl()->is64Bit() ? 2 : 1;
  } else {
    uint64_t Bytes = DL.getTypeAllocSize(VT);
    uint64_t Elem = VGPUTargetMachine::getElementStoreSize(VT, DL);
    // Guards the division below against an element size of zero.
    if (!Elem)
      return -1;
    uint64_t N = Bytes / Elem;
    // Converts elements to components: three 8-byte elements take 6, and five 2-byte elements take
    // (5 + 1) / 2 = 3.
    if (Elem == 8)
      N *= 2;
    else if (Elem < 4)
      N = (N + 1) / 2;
    Size = int32_t(N);
  }
  uint8_t Flags = GlobalFlags.lookup(G);
  bool Handled;
  // Address space 2 is taken only without KernelFlag, and space 0 only in shaders with flag bit 0
  // set. Space 1 needs that bit only for Kernel14 without KernelFlag.
  if (AS == 2)
    Handled = !KernelFlag;
  else if (AS == 0)
    Handled = Shader && (Flags & 1);
  else if (AS == 1)
    Handled = !Kernel14 || (!KernelFlag ? (Flags & 1) : true);
  else
    Handled = false;
  if (!Handled)
    return -1;
  Type *Scalar = VT;
  // Arrays are peeled first and then a vector, so [4 x <2 x float>] qualifies as float, while a
  // struct does not qualify.
  while (auto *AT = dyn_cast<ArrayType>(Scalar))
    Scalar = AT->getElementType();
  Scalar = Scalar->getScalarType();
  bool Qualifies = Scalar->isFloatingPointTy() || Scalar->isIntegerTy() ||
                   Scalar->isPointerTy();
  LLVMContext &Ctx = M->getContext();
  if (KernelFlag && Kernel14) {
    // The comparison is strict: a global that would fill Room exactly is refused.
    if (Qualifies && (Flags & 0x20) && !hasOrderedLoad(G) && Room > Size &&
        !T.isMappedValue(G)) {
      markLoads(G, promoteMark(Ctx, uint32_t(UsedIO), 0, 2));
      T.getConstFileState().Places[G] = uint32_t(UsedIO);
      T.insertPromotedValue(G, 1);
      UsedIO += Size;
      Room -= Size;
      // Rounds up to registers of four components, so a UsedIO of 9 counts as 3. It has to follow
      // the increment above to include this global.
      T.updateMaxRegUsed(uint32_t(UsedIO + 3) / 4);
      ++NumRSGlobalsPromoted;
      Changed = true;
      return Size;
    }
    if (!Fallback)
      return -1;
    VGPUConstFileState &S = T.getConstFileState();
    uint32_t PtrSize = T.getSubtargetImpl()->is64Bit() ? 2 : 1;
    // Only a pointer-sized slot is reserved, from a counter separate from UsedIO, yet it is
    // recorded in the same Places map as promoted globals.
    S.FallbackOffset = alignTo(S.FallbackOffset, KernelAlign);
    S.Places[G] = S.FallbackOffset;
    S.FallbackOffset += PtrSize;
    ++NumRSGlobalsNotPromoted;
    return 0;
  }
  if (Qualifies && Room > Size) {
    // With UsedIO at 64 the index is 2 for Kind15 and 16 otherwise. On this path the position is
    // kept only in the marks on the loads, not in Places.
    uint32_t Place = Kind15 ? uint32_t(UsedIO) / 32 : uint32_t(UsedIO) / 4;
    markLoads(G, promoteMark(Ctx, uint32_t(UsedIO), Place, 0));
    UsedIO += Size;
    Room -= Size;
    Changed = true;
    return Size;
  }
  return Fallback ? 0 : -1;
}
