//===- LLVMIRGenVkPointer.cpp - Buffer pointers, driver constants ----------===//
//
// A SPIR-V buffer pointer travels as a "$VkPointer" value (ssbo offset,
// binding set, bindless offset, byte offset, base address) and is read and
// written through the global-memory intrinsics. Also here: the two
// driver-filled constant globals of the draw parameters and the
// framebuffer clock.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;
namespace VI = vgpu::Intrinsic;

// The struct is looked up once per generator and cached in vkPointerType. Field order is a
// contract with the methods below, which address fields by number: 0 ssbo offset, 1 binding set, 2
// bindless offset, 3 byte offset, 4 base address.
StructType *LLVMIRGen::getVkPointerType() {
  if (vkPointerType)
    return vkPointerType;
  // Named types belong to the LLVM context, which outlives this module:
  // reuse the one an earlier shader made.
  Type *Fields[] = {i32Ty, i32Ty, i32Ty, i32Ty,
                    PointerType::get(*llvmContext, 0)};
  StructType *T = StructType::getTypeByName(*llvmContext, "$VkPointer");
  // A type found by name is reused only when its body matches exactly. Otherwise a new one is
  // created, and LLVM adds a suffix if the name is already taken, so compare types by pointer
  // rather than by name.
  if (!T || T->isOpaque() || T->elements() != ArrayRef<Type *>(Fields))
    T = StructType::create(*llvmContext, Fields, "$VkPointer");
  return vkPointerType = T;
}

// Builds the struct from a raw pointer with one getter call per field. Ids must stay in field
// order, because the loop index selects both the intrinsic and the field it fills.
Value *LLVMIRGen::createVkPointer(Value *BufferPointer) {
  const unsigned Ids[5] = {VI::vgpu_vkptr_get_ssbo_offset,
                           VI::vgpu_vkptr_get_binding_set,
                           VI::vgpu_vkptr_get_bindless_offset,
                           VI::vgpu_vkptr_get_offset,
                           VI::vgpu_vkptr_get_base_address};
  auto *PtrTy = cast<PointerType>(BufferPointer->getType());
  Value *V = UndefValue::get(getVkPointerType());
  for (unsigned I = 0; I != 5; ++I) {
    // The overload carries the operand's own address space, so the declaration's parameter type
    // matches BufferPointer.
    Function *F = VI::getDeclaration(
        *module, Ids[I],
        {vgpu::Intrinsic::OverloadType::pointerTo(i8Ty, PtrTy->getAddressSpace())});
    Value *Field = createCallInst(F, {BufferPointer}, "", SafeMathNone);
    V = createInsertValue(V, Field, {I});
  }
  return V;
}

// Moves a pointer by a constant distance and leaves the other three fields alone. Field 0 counts
// 32-bit words and field 3 counts bytes, so both must move together: Bytes = 16 adds 4 to field 0
// and 16 to field 3. Pointer itself is unchanged; the result is a new value.
Value *LLVMIRGen::advanceVkPointer(Value *Pointer, uint32_t Bytes) {
  Value *Ssbo = createExtractValue(Pointer, {0});
  Value *Offset = createExtractValue(Pointer, {3});
  Ssbo = createBinaryOp(Instruction::Add, Ssbo, getI32Constant(Bytes >> 2));
  Offset = createBinaryOp(Instruction::Add, Offset, getI32Constant(Bytes));
  Value *V = createInsertValue(Pointer, Ssbo, {0});
  return createInsertValue(V, Offset, {3});
}

// Decides between the two intrinsic families for both loads and stores. 64-bit code takes the
// address form at once; 32-bit code needs a GPU target with chip ID 0x5000000 or above and bit 4
// of the first option word. Null options give false.
bool LLVMIRGen::usesAddressForm() const {
  if (is64Bit)
    return true;
  const vgpu::VGPUTriple &Triple = vgpu::getTargetTriple(*llvmContext);
  if (Triple.isGPUTarget() && Triple.getChipID() >= 0x5000000) {
    const VGLC_SHADER_OPTIONS *O = compiler->getOptions();
    return O && (O->allVGLCOptions[0] & (1u << 4));
  }
  return false;
}

// ResultTy picks the float or integer intrinsic, and vectors follow their element type. Anything
// else, such as a pointer or struct, fails the assertion.
Value *LLVMIRGen::emitPointerLoad(Value *Pointer, Type *ResultTy) {
  bool Float = ResultTy->isFPOrFPVectorTy();
  VGPU_ASSERT(Float || ResultTy->isIntOrIntVectorTy(),
              "pointer load of a value that is neither integer nor float");
  bool Address = usesAddressForm();
  unsigned Id = Address ? (Float ? VI::vgpu_fldgba : VI::vgpu_ldgba)
                        : (Float ? VI::vgpu_fldgb : VI::vgpu_ldgb);
  // Operand order is fixed by the intrinsic: base address, ssbo offset, bindless offset, then the
  // constants one and zero. The byte offset comes sixth, in the address form only.
  SmallVector<Value *, 8> Args = {
      createExtractValue(Pointer, {4}), createExtractValue(Pointer, {0}),
      createExtractValue(Pointer, {2}), oneI32, zeroI32};
  if (Address)
    Args.push_back(createExtractValue(Pointer, {3}));
  SmallVector<Type *, 8> Params;
  for (Value *A : Args)
    Params.push_back(A->getType());
  // The declared parameter list is longer in the address form; take the
  // instance's own type and fill the remaining operands with zeros.
  Function *F = VI::getDeclaration(*module, Id, {ResultTy, i32Ty});
  FunctionType *FT = F->getFunctionType();
  while (Args.size() < FT->getNumParams())
    Args.push_back(Constant::getNullValue(FT->getParamType(Args.size())));
  return createCallInst(F, Args, "", SafeMathNone);
}

// Unlike the load, one intrinsic serves integers and floats, with the overload taken from the
// stored value's type. The value sits second, right after the base address.
CallInst *LLVMIRGen::emitPointerStore(Value *Pointer, Value *V) {
  bool Address = usesAddressForm();
  unsigned Id = Address ? VI::vgpu_stgba : VI::vgpu_stgb;
  Function *F = VI::getDeclaration(*module, Id, {V->getType(), i32Ty});
  SmallVector<Value *, 8> Args = {
      createExtractValue(Pointer, {4}), V, createExtractValue(Pointer, {0}),
      createExtractValue(Pointer, {2}), oneI32};
  if (Address)
    Args.push_back(createExtractValue(Pointer, {3}));
  FunctionType *FT = F->getFunctionType();
  while (Args.size() < FT->getNumParams())
    Args.push_back(Constant::getNullValue(FT->getParamType(Args.size())));
  // After the padding loop there are at least as many operands as parameters, so this can only
  // drop surplus trailing ones.
  Args.resize(FT->getNumParams());
  return createCallInst(F, Args, "", SafeMathNone);
}

// Takes a raw pointer, not the five-field struct. The intrinsic keeps the address space, and the
// separate cast then moves the result to address space 3.
Value *LLVMIRGen::castVkPointerToWorkgroup(Value *Pointer) {
  auto *PtrTy = cast<PointerType>(Pointer->getType());
  unsigned AS = PtrTy->getAddressSpace();
  Function *F = VI::getDeclaration(
      *module, VI::vgpu_vkptr_cast_to_workgroup,
      {vgpu::Intrinsic::OverloadType::pointerTo(i8Ty, AS),
       vgpu::Intrinsic::OverloadType::pointerTo(i8Ty, AS)});
  Value *Cast = createCallInst(F, {Pointer}, "", SafeMathNone);
  return createCast(Instruction::AddrSpaceCast, Cast,
                    PointerType::get(*llvmContext, 3));
}

namespace {
// Finds the global by name or creates it as an external constant without an initializer. An
// existing one returns early, so it neither uses another slot nor registers its symbol twice.
GlobalVariable *driverConstant(LLVMIRGen &G, StringRef Name, Type *Ty,
                               uint32_t Components, uint32_t TypeWord) {
  if (GlobalVariable *Existing = G.module->getGlobalVariable(Name, true))
    return Existing;
  auto *GV = new GlobalVariable(*G.module, Ty, true,
                                GlobalValue::ExternalLinkage, nullptr, Name);
  unsigned Family = unsigned(G.context->getFamily());
  const VGLC_SHADER_OPTIONS *O = G.compiler->getOptions();
  bool First = Family >= 3 ||
               (Family == 2 && O && (O->allVGLCOptions[0] & (1u << 11)));
  // A reference, so the increment below reaches the generator's own counter and the next constant
  // gets the following slot.
  uint32_t &Counter = First ? G.slotCounterA : G.slotCounterB;
  // Slots are four apart and masked to 20 bits, which keeps bit 20 free for the flag added below.
  // A counter of 2 gives 8, registered as 0x100008.
  uint64_t Location = uint64_t(Counter * 4) & 0xFFFFF;
  ++Counter;
  G.addSymbolInfo(GV, Location | 0x100000, TypeWord, Components, 1, 0, 0);
  return GV;
}
} // namespace

// The first call claims a slot, so the order of first requests for these globals affects their
// locations.
GlobalVariable *LLVMIRGen::getDrawParametersGlobal() {
  if (!drawParameters)
    drawParameters = driverConstant(*this, "$drawParameters", v4i32Ty, 4,
                                    0xD417);
  return drawParameters;
}

// nativeIntegers selects the element type and the type word together; the two choices must agree.
GlobalVariable *LLVMIRGen::getFramebufferTimeGlobal() {
  if (!framebufferTime)
    framebufferTime = driverConstant(
        *this, "$constRam_framebufferTime",
        nativeIntegers ? v2i32Ty : FixedVectorType::get(floatTy, 2), 2,
        nativeIntegers ? 0xCD516 : 0xCD522);
  return framebufferTime;
}

// The alloca goes into the entry block, so a slot requested inside a loop does not grow the stack
// on each iteration. The whole struct counts as one component.
IROperand *LLVMIRGen::createVkPointerSlot(StringRef Name) {
  StructType *T = getVkPointerType();
  AllocaInst *Slot = createAlloca(T, Name);
  insertIntoEntryBlock(Slot);
  auto Info = makeInfo();
  Info->value = Slot;
  Info->storageType = T;
  Info->componentCount = 1;
  return createOperand(std::move(Info), 0);
}

// Reads the struct field by field and reassembles it, so Address must point to memory laid out as
// getVkPointerType describes.
Value *LLVMIRGen::loadVkPointer(Value *Address) {
  VGPU_ASSERT(Address && Address->getType()->isPointerTy(),
              "a buffer pointer is read through an address");
  StructType *T = getVkPointerType();
  Value *V = UndefValue::get(T);
  for (unsigned I = 0; I != T->getNumElements(); ++I) {
    Value *Field = createElementPointerAt(T, Address, I);
    V = createInsertValue(V, createLoad(T->getElementType(I), Field), {I});
  }
  return V;
}
