//===- VGPUKernelArgLayout.cpp - Constant budget and kernel arguments -----===//
//
// How many constant components a module may use, where the kernel arguments
// lie in the constant file, and the type sizes both share with selection.
//
//===----------------------------------------------------------------------===//

#include "VGPUInstrQueries.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/StringMap.h"
#include "llvm/CodeGen/ValueTypes.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/Support/MathExtras.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

using namespace llvm;

namespace {

// Fits a module's constant data under one limit: images from component 80 up, kernel arguments
// after them, and buffers for constant-space pointers counted off what remains. The layout drives
// this, taking the limit from the budget computation, argument widths from the component count and
// buffer sizes from module metadata. Pointers carry no element type, so getPointeeType infers one
// from declarations and uses, and both the argument widths and the budget's size sums rest on that
// inference. The type helpers at the end keep no state, while the layout may fill IdRecords.
uint64_t intOperand(const Metadata *MD, bool &Ok) {
  Ok = false;
  auto *C = dyn_cast_or_null<ConstantAsMetadata>(MD);
  auto *CI = C ? dyn_cast<ConstantInt>(C->getValue()) : nullptr;
  if (!CI)
    return 0;
  VGPU_ASSERT(CI->getValue().getActiveBits() <= 64, "integer wider than 64 bits");
  Ok = true;
  return CI->getZExtValue();
}

// The scalar a constant-space pointer argument points to, when it is one of
// 16 to 32 bits.
Type *constPointee(const Argument &A) {
  auto *PT = dyn_cast<PointerType>(A.getType());
  if (!PT || PT->getAddressSpace() != 2)
    return nullptr;
  Type *T = VGPUTargetMachine::getPointeeType(&A);
  if (!T || !(T->isIntegerTy() || T->isFloatingPointTy()))
    return nullptr;
  unsigned Bits = T->getPrimitiveSizeInBits();
  return Bits >= 16 && Bits <= 32 ? T : nullptr;
}

// A 64-bit integer fills two components, so <2 x i64> gives 4, the same as <4 x i32>.
uint32_t components(Type *T) {
  if (auto *VT = dyn_cast<FixedVectorType>(T))
    return VT->getNumElements() * (VT->getElementType()->isIntegerTy(64) ? 2 : 1);
  return T->isIntegerTy(64) || T->isDoubleTy() ? 2 : 1;
}

} // namespace

uint32_t VGPUTargetMachine::computeConstantBudget(const Module &M) const {
  const VGPUSubtarget &ST = Subtarget;
  // A negative feature value counts as 0. A value of 8192 gives a base of 2048, which the next
  // line caps at 1024.
  uint32_t Base = uint32_t(std::max(vgpu_mi::chipFeatureValue(ST, 13), 0)) / 4;
  uint32_t Budget = std::min<uint32_t>(Base, 1024);
  unsigned Gen = ST.getTripleGeneration();
  if (Gen == 4 || Gen == 5) {
    bool Writes = false;
    for (const Function &F : M)
      if (vgpu::isKernel(F))
        for (const Argument &A : F.args())
          Writes |= vgpu::hasWriteOnlyAttr(A) || vgpu::hasReadWriteAttr(A);
    // Taken once, however many arguments are written. The subtraction is unsigned, so a budget
    // below 256 must become 0 instead of wrapping to a huge number.
    if (Writes)
      Budget = Budget >= 256 ? Budget - 256 : 0;
  }
  if (Gen < 6 || Gen == 0xFF)
    return Budget;
  bool LocalMem = false, ConstLoads = false, OtherCalls = false, Queue = false;
  for (const Function &F : M) {
    if (!vgpu::isKernel(F))
      continue;
    Queue |= getFunctionAttr(&F, 10) != 0;
    for (const Instruction &I : instructions(F)) {
      auto *Call = dyn_cast<CallBase>(&I);
      if (!Call)
        continue;
      // Callee is null for an indirect call, which then counts as OtherCalls unless it is inline
      // assembly.
      const Function *Callee = Call->getCalledFunction();
      StringRef Name = Callee ? Callee->getName() : "";
      if (Name == "llvm.vgpu.internal.alloc.lm" || Name.starts_with("llvm.vgpu.splock") ||
          Name.starts_with("llvm.vgpu.sp.lock"))
        LocalMem = true;
      else if (Name == "llvm.vgpu.ldck" || Name == "llvm.vgpu.noptr.ldck")
        ConstLoads = true;
      else if (!Call->isInlineAsm() && !(Callee && Callee->isIntrinsic()) &&
               !Name.starts_with("llvm."))
        OtherCalls = true;
    }
  }
  // Decided before the 2048 case, so a module with such local memory can never reach the larger
  // budget.
  if (LocalMem)
    return std::min<uint32_t>(Base, 512);
  // The budget rises to 2048 only if this test and all those below pass; the first failure falls
  // back to Budget.
  if (!VGPU::isLang7Kind7(M) || !vgpu_mi::chipFeatureFlag(ST, 57) || !ConstLoads || Queue || OtherCalls)
    return Budget;
  // Helpers and declarations count here too, not just kernels.
  for (const Function &F : M)
    for (const Argument &A : F.args())
      if (auto *PT = dyn_cast<PointerType>(A.getType()))
        if (PT->getAddressSpace() == 3 || PT->getAddressSpace() == 4)
          return Budget;
  StringMap<uint64_t> Totals;
  uint64_t Largest = 0;
  for (const GlobalVariable &G : M.globals()) {
    if (G.getAddressSpace() != 3)
      continue;
    // The name up to the first dot must be a function of the module, and sizes are summed under
    // it: foo.buf is charged to foo. A global with no such owner ends the attempt.
    size_t Dot = G.getName().find('.');
    if (Dot == StringRef::npos || !M.getFunction(G.getName().substr(0, Dot)))
      return Budget;
    uint64_t Size = getPointeeStoreSize(&G);
    // An unknown size is charged as 16 bytes, and known ones round up to 16. Globals of 20 and 4
    // bytes in one function add 32 + 16 = 48.
    if (!Size)
      Size = 16;
    uint64_t &T = Totals[G.getName().substr(0, Dot)];
    T += alignTo(Size, 16);
    Largest = std::max(Largest, T);
  }
  // The largest single function decides, not the sum over functions. A total equal to the limit
  // does not pass.
  if (Largest < uint64_t(std::max(vgpu_mi::chipFeatureValue(ST, 14), 0)))
    return 2048;
  return Budget;
}

// The list alternates argument index and size: {0, 256, 2, 64} gives 64 for argument 2 and -1 for
// argument 1. The first entry naming F settles the answer, even when its list lacks the index.
int32_t VGPUTargetMachine::getMaxConstantSize(const Function &F, unsigned ArgIndex) {
  const NamedMDNode *N = F.getParent()->getNamedMetadata("max_constant_size");
  if (!N)
    return -1;
  for (const MDNode *Node : N->operands()) {
    if (Node->getNumOperands() < 2)
      continue;
    auto *FV = dyn_cast_or_null<ValueAsMetadata>(Node->getOperand(0).get());
    if (!FV || FV->getValue() != &F)
      continue;
    const auto *List = dyn_cast_or_null<MDNode>(Node->getOperand(1).get());
    if (!List)
      return -1;
    for (unsigned I = 0; I + 1 < List->getNumOperands(); I += 2) {
      bool Ok1, Ok2;
      uint64_t Idx = intOperand(List->getOperand(I), Ok1);
      uint64_t Size = intOperand(List->getOperand(I + 1), Ok2);
      if (Ok1 && Ok2 && Idx == ArgIndex)
        return int32_t(Size);
    }
    return -1;
  }
  return -1;
}

uint32_t VGPUTargetMachine::getArgComponentCount(const Argument &A) const {
  // Such a pointee has at most 32 bits, so the pointer counts as one component.
  if (Type *T = constPointee(A))
    return components(T);
  if (vgpu::hasPipeAttr(A))
    return 4;
  return components(A.getType());
}

// Every kernel starts again at ImageEnd, so ArgEnd and BufferTotal are maxima over the kernels,
// not sums. The result is the number of components left over.
uint32_t VGPUTargetMachine::layoutKernelArguments(
    const Module &M, uint32_t &Start, uint32_t &ImageEnd, uint32_t &ArgEnd,
    SmallVectorImpl<std::array<uint32_t, 5>> *Records, bool IncludeBuffers) {
  const VGPUSubtarget &ST = Subtarget;
  bool Gen4 = ST.getVGPUTriple().getChipID() >= 0x4000000;
  // Both in components: A is the unit buffer sizes round up to, S the alignment of each argument's
  // start.
  uint32_t A = Gen4 ? 16 : 32;
  uint32_t S = !Gen4 ? 2 : VGPU::isLang7Kind14(M) ? 4 : ST.is64Bit() ? 2 : 1;
  uint32_t B = computeConstantBudget(M);
  Start = 80;
  bool KernelLang = VGPU::isLang7Kind7(M) || VGPU::isLang7Kind14(M);
  uint32_t Used = 0;
  // Globals without uses take no space. Three used ones at 4 components each put ImageEnd at 92.
  for (const GlobalVariable &G : M.globals())
    if (!G.use_empty() &&
        (G.getAddressSpace() == 2 || (KernelLang && G.getAddressSpace() == 1)))
      ++Used;
  uint32_t Area = Used * (Gen4 ? 4 : 2);
  // B > 80 is tested first, since B - 80 would wrap otherwise.
  VGPU_ASSERT(B > 80 && B - 80 > Area, "kernel images do not fit the constant budget");
  ImageEnd = 80 + Area;
  uint32_t End = 0, BufferTotal = 0, ArgNo = 0, KernelNo = 0;
  bool Buffers = false;
  for (const Function &F : M) {
    if (F.isDeclaration() || !vgpu::isKernel(F) ||
        F.getLinkage() == GlobalValue::PrivateLinkage)
      continue;
    uint32_t Pos = ImageEnd, KernelBuffers = 0;
    for (const Argument &Arg : F.args()) {
      uint32_t C = getArgComponentCount(Arg);
      int32_t Size = constPointee(Arg) ? getMaxConstantSize(F, Arg.getArgNo()) : -1;
      if (Size >= 1) {
        // Bytes become components, rounded up: 10 bytes give 3. The record keeps the 3, while the
        // kernel's sum takes it rounded to A.
        uint32_t Comps = (uint32_t(Size) + 3) / 4;
        KernelBuffers += alignTo(Comps, A);
        Buffers = true;
        if (IncludeBuffers) {
          // ArgNo runs on across kernels, and lowering looks records up by such a running number.
          // The third word stays 0 here; lowering treats a nonzero one as promoted. The last word
          // packs both numbers: argument 5 in kernel 2 gives 0x50002.
          std::array<uint32_t, 5> R = {ArgNo, Comps, 0, 0, (KernelNo & 0xFFFF) | (ArgNo << 16)};
          if (Records)
            Records->push_back(R);
          else
            IdRecords[ArgNo] = R;
        }
      }
      // End is taken before the rounding, so padding after the last argument is not charged. With
      // S of 2 and ImageEnd 80, an i32 lies at 80 and an i64 at 82, giving End 84.
      End = std::max(End, Pos + C - 1 + 1);
      Pos = alignTo(Pos + C, S);
      ++ArgNo;
    }
    BufferTotal = std::max(BufferTotal, KernelBuffers);
    ++KernelNo;
  }
  if (!End)
    End = ImageEnd;
  ArgEnd = End;
  if (!IncludeBuffers || !Buffers)
    return B - ArgEnd;
  return B - BufferTotal - alignTo(ArgEnd, A);
}

// Declared types come first, then parameter attributes, and last the first load or store found
// through the pointer. If such accesses differ in type, the order of the use list picks the
// answer.
Type *VGPUTargetMachine::getPointeeType(const Value *V) {
  if (!V || !V->getType()->isPointerTy())
    return nullptr;
  if (auto *G = dyn_cast<GlobalValue>(V))
    return G->getValueType();
  if (auto *AI = dyn_cast<AllocaInst>(V))
    return AI->getAllocatedType();
  if (auto *GEP = dyn_cast<GEPOperator>(V))
    return GEP->getResultElementType();
  if (auto *A = dyn_cast<Argument>(V)) {
    if (Type *T = A->getParamByValType())
      return T;
    if (Type *T = A->getParamByRefType())
      return T;
  }
  for (const User *U : V->users()) {
    if (auto *L = dyn_cast<LoadInst>(U))
      if (L->getPointerOperand() == V)
        return L->getType();
    // V must be the address here; a store of V itself says nothing about what V points to.
    if (auto *S = dyn_cast<StoreInst>(U))
      if (S->getPointerOperand() == V)
        return S->getValueOperand()->getType();
  }
  return nullptr;
}

// Returns 0 when no type can be inferred, which computeConstantBudget replaces with 16. Rounding
// to the ABI alignment adds tail padding: 12 bytes aligned to 16 count as 16.
uint64_t VGPUTargetMachine::getPointeeStoreSize(const Value *V) const {
  Type *P = getPointeeType(V);
  if (!P)
    return 0;
  if (P->isFloatingPointTy() || P->isVectorTy() || P->isArrayTy() || P->isStructTy())
    return alignTo(DL.getTypeStoreSize(P).getFixedValue(), DL.getABITypeAlign(P));
  if (P->isIntegerTy())
    return P->getIntegerBitWidth() / 8;
  if (P->isPointerTy())
    return DL.getPointerSize(P->getPointerAddressSpace());
  return 0;
}

namespace {

// Follows only the first member of a structure, so { [4 x <2 x i16>], double } gives i16.
Type *firstScalar(Type *T) {
  for (;;) {
    if (auto *ST = dyn_cast<StructType>(T)) {
      VGPU_ASSERT(ST->getNumElements() != 0, "element size of an empty structure");
      T = ST->getElementType(0);
    } else if (auto *AT = dyn_cast<ArrayType>(T)) {
      T = AT->getElementType();
    } else if (auto *VT = dyn_cast<VectorType>(T)) {
      T = VT->getElementType();
    } else {
      return T;
    }
  }
}

} // namespace

uint64_t VGPUTargetMachine::getElementStoreSize(Type *T, const DataLayout &Layout) {
  Type *S = firstScalar(T);
  if (S->isPointerTy())
    return Layout.getPointerSize(S->getPointerAddressSpace());
  return alignTo(Layout.getTypeStoreSize(S).getFixedValue(), Layout.getABITypeAlign(S));
}

// Bits are not rounded to storage: i1 gives 1 bit here, but a whole byte in getElementStoreSize.
uint64_t VGPUTargetMachine::getElementBits(Type *T, const DataLayout &Layout) {
  Type *S = firstScalar(T);
  if (S->isPointerTy())
    return uint64_t(Layout.getPointerSize(S->getPointerAddressSpace())) * 8;
  return Layout.getTypeSizeInBits(S).getFixedValue();
}

// Structures are not unwrapped. They map to MVT::Other and, like odd widths such as i17, come back
// as the invalid MVT().
MVT VGPUTargetMachine::getScalarSimpleVT(Type *T) {
  while (isa<ArrayType>(T) || isa<VectorType>(T))
    T = isa<ArrayType>(T) ? T->getArrayElementType() : cast<VectorType>(T)->getElementType();
  // An opaque pointer has no element type to give.
  if (T->isPointerTy())
    return MVT();
  EVT VT = EVT::getEVT(T, /*HandleUnknown=*/true);
  return VT.isSimple() && VT != MVT::Other ? VT.getSimpleVT() : MVT();
}

MVT VGPUTargetMachine::getValueSimpleVT(const Value *V) {
  Type *T = V->getType();
  if (T->isPointerTy()) {
    T = getPointeeType(V);
    if (!T)
      return MVT();
  }
  return getScalarSimpleVT(T);
}

// Pairs with getComponentVT: v2i64 is 4 components of i32, while f64 stays one component of f64 in
// both.
uint32_t VGPUTargetMachine::getTypeComponentCount(MVT VT) {
  if (VT.isVector())
    return VT.getVectorNumElements() * (VT.getVectorElementType() == MVT::i64 ? 2 : 1);
  return VT == MVT::i64 ? 2 : 1;
}

MVT VGPUTargetMachine::getComponentVT(MVT VT) {
  MVT E = VT.isVector() ? VT.getVectorElementType() : VT;
  if (E == MVT::i64)
    return MVT::i32;
  if (E == MVT::i1)
    return MVT::i8;
  return E;
}
