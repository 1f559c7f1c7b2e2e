//===- LLVMIRGenTextures.cpp - Texture lookups and size queries -----------===//
//
// A lookup becomes one sampler intrinsic call: the coordinates, reference,
// layer and packed gradients travel as one parameter vector, the level,
// bias or offsets as one integer value, the lookup's kind as the mode word.
// Resources reach the intrinsics as a pair of handles made by location
// queries on the resource variable, answered at link time.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/TextureTables.h"

#include "intrinsics/IntrinsicCache.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/MapVector.h"
#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/IR/Operator.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
using namespace vglc::texture;
namespace VI = vgpu::Intrinsic;

namespace {
// Each value is the 16-bit entry of a pair, and getCachedIntrinsic reaches the 32-bit entry
// itself. Callers pass these values unchanged; adding the one beforehand would select a different
// intrinsic.
enum CacheSlot : unsigned {
  SlotAbsNeg16 = 0,
  SlotLog2_16 = 8,
  SlotMad16 = 18,
  SlotRcp16 = 50,
  SlotFCreateMap8_16 = 102,
  SlotFCreateMap10_16 = 100,
  SlotICreateMap2_16 = 123,
  SlotFCreateMap5_16 = 151,
};
constexpr unsigned StageVertex = 0;
constexpr unsigned StageFragment = 4;
} // namespace

// Half has to match the types in R and Args, since the slot is chosen from it alone and nothing
// here compares the two. A cache result that is not a function fails the cast.
Function *LLVMIRGen::getCachedIntrinsic(unsigned Slot16, bool Half, Type *R,
                                        ArrayRef<Type *> Args) {
  return cast<Function>(intrinsicCache->getWithArgs(
      R, Args.data(), unsigned(Args.size()), Slot16 + (Half ? 0 : 1)));
}

// ---- Shared helpers ----

void LLVMIRGen::readComponents(IROperand *Op, SmallVectorImpl<Value *> &Out) {
  // Appends the operand's scalar components to Out without clearing it, so callers that want just
  // these components pass an empty vector.
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  // The value record's own count takes precedence over the operand's. If both are zero but a first
  // component exists, the operand is read as a scalar.
  unsigned N = V->componentCount > 0 ? unsigned(V->componentCount)
                                     : Op->getComponentCount();
  if (N == 0 && V->getComponent(0))
    N = 1;
  for (unsigned I = 0; I < N; ++I) {
    Value *C = V->getComponent(I);
    // A missing component below the count is an error, so callers can use the entries without null
    // checks.
    if (!C)
      VGPU_UNREACHABLE("");
    Out.push_back(C);
  }
}

// Changes the width of a value but not its kind: ScalarTy supplies a bit count only. An i16
// converted to floatTy becomes i32, and an i32 asked for as float comes back unchanged. Integers
// widen as signed values.
Value *LLVMIRGen::convertWidth(Value *V, Type *ScalarTy) {
  Type *From = V->getType();
  unsigned Bits = ScalarTy->getScalarSizeInBits();
  if (From->getScalarSizeInBits() == Bits)
    return V;
  Type *To;
  Instruction::CastOps Op;
  if (From->isIntOrIntVectorTy()) {
    To = IntegerType::get(*llvmContext, Bits);
    Op = Bits > From->getScalarSizeInBits() ? Instruction::SExt
                                            : Instruction::Trunc;
  } else {
    To = Bits == 16 ? halfTy : floatTy;
    Op = Bits > From->getScalarSizeInBits() ? Instruction::FPExt
                                            : Instruction::FPTrunc;
  }
  // A vector keeps its element count; without this the cast would pair a vector with a scalar
  // type.
  if (auto *VT = dyn_cast<FixedVectorType>(From))
    To = FixedVectorType::get(To, VT->getNumElements());
  // Constants are folded so that no instruction is inserted for them. If folding gives nothing,
  // the ordinary cast follows.
  if (auto *C = dyn_cast<Constant>(V))
    if (Constant *Folded = ConstantFoldCastOperand(Op, C, To, getDataLayout()))
      return Folded;
  return createCast(Op, V, To);
}

// If auxValue is set it is the resource variable and value is an element within it; otherwise
// value is the variable. Null comes back for an operand without a record, and callers test for it.
Value *LLVMIRGen::getResourceVariable(const IROperand *Op) {
  if (!Op || !Op->info)
    return nullptr;
  return Op->info->auxValue ? Op->info->auxValue : Op->info->value;
}

// Gives the address that handle queries take. A whole variable or an opaque parameter goes through
// emitPointerToAddress; an element of a global handle array becomes an i32 element index, computed
// from its pointer arithmetic.
Value *LLVMIRGen::emitResourceAddress(const IRValueInfo *Info) {
  if (!Info)
    VGPU_UNREACHABLE("");
  Value *Resource = Info->auxValue ? Info->auxValue : Info->value;
  Value *Element = Info->auxValue ? Info->value : nullptr;
  // The updater inserts at its own block, which has to follow the generator's current one before
  // anything is emitted through it.
  moduleUpdater.insertBlock = insertBlock;
  auto *GEP = dyn_cast_or_null<GEPOperator>(Element);
  auto *G = dyn_cast_or_null<GlobalVariable>(Resource);
  // An opaque parameter: the caller's element pointer counts elements.
  if (isa_and_nonnull<Argument>(Element) && isa<Argument>(Resource))
    return moduleUpdater.emitPointerToAddress(Element, nullptr);
  if (!GEP || !G)
    return moduleUpdater.emitPointerToAddress(Resource, nullptr);
  // An element of an array of handles: its storage is an element pointer
  // off the null pointer, and the queries take the element's index.
  Type *T = G->getValueType();
  while (auto *AT = dyn_cast<ArrayType>(T))
    T = AT->getElementType();
  const DataLayout &DL = getDataLayout();
  uint64_t Size = DL.getTypeAllocSize(T);
  APInt Constant(64, 0);
  // Maps each run-time index to its byte scale. The map keeps insertion order, so the instructions
  // come out in the same order on every run.
  MapVector<Value *, APInt> Variable;
  Value *Base = GEP;
  // Walks the chain of element pointers down to its base, summing constant bytes and scales over
  // all steps.
  while (auto *Step = dyn_cast<GEPOperator>(Base)) {
    if (!Step->collectOffset(DL, 64, Variable, Constant))
      VGPU_UNREACHABLE("handle array element of another shape");
    Base = Step->getPointerOperand();
  }
  // The chain has to start at the null pointer and land on an element boundary. Size is tested
  // before the modulo, which would otherwise divide by zero.
  if (!isa<ConstantPointerNull>(Base) || !Size || Constant.isNegative() ||
      Constant.getZExtValue() % Size)
    VGPU_UNREACHABLE("handle array element off an element");
  Value *Index = getI32Constant(Constant.getZExtValue() / Size);
  for (auto &[V, Scale] : Variable) {
    if (Scale.isNegative() || Scale.getZExtValue() % Size)
      VGPU_UNREACHABLE("handle array index off an element");
    Value *Term = V;
    // Narrower indices are sign-extended, as element pointers treat their indices as signed; wider
    // ones are cut to 32 bits.
    if (Term->getType() != i32Ty)
      Term = createCast(Term->getType()->getScalarSizeInBits() > 32
                            ? Instruction::Trunc
                            : Instruction::SExt,
                        Term, i32Ty);
    // The byte scale becomes an element scale. With 8-byte handles in a [2][3] array the outer
    // index has scale 24 and is multiplied by 3, the inner one has scale 8 and needs no
    // multiplication.
    if (uint64_t Step = Scale.getZExtValue() / Size; Step != 1)
      Term = createBinaryOp(Instruction::Mul, Term, getI32Constant(Step));
    auto *C = dyn_cast<ConstantInt>(Index);
    // A constant part of zero is replaced by the first term, which saves an addition.
    Index = C && C->isZero() ? Term
                             : createBinaryOp(Instruction::Add, Term, Index);
  }
  return Index;
}

// Prepares a resource element to be passed to a function. An element of a global handle array
// becomes a pointer whose distance from null is the element index, the form emitResourceAddress
// expects of an opaque parameter; other values pass through.
Value *LLVMIRGen::emitResourceElementArgument(const IRValueInfo *Info) {
  if (!Info)
    VGPU_UNREACHABLE("");
  if (!isa_and_nonnull<GEPOperator>(Info->value) ||
      !isa_and_nonnull<GlobalVariable>(Info->auxValue))
    return Info->value;
  Value *Index = emitResourceAddress(Info);
  Value *Null = ConstantPointerNull::get(PointerType::get(*llvmContext, 0));
  // Stepping in i8 makes one byte stand for one element, so index 5 is null plus 5 whatever the
  // handle's size. A constant index gives a constant expression and needs no instruction.
  if (auto *C = dyn_cast<Constant>(Index))
    return ConstantExpr::getGetElementPtr(i8Ty, cast<Constant>(Null), C);
  auto *GEP = GetElementPtrInst::Create(i8Ty, Null, {Index});
  insertInstruction(GEP, nullptr, SafeMathNone);
  return GEP;
}

// Queries one handle of a resource. Slot says which: in this code 1 is the sampler, 2 or 4 the
// texture, 5 and 6 the two extra descriptors. A null address stands for the whole variable, so
// array elements have to bring their own.
Value *LLVMIRGen::emitResourceHandle(Value *Resource, Value *Address,
                                     unsigned Slot) {
  moduleUpdater.insertBlock = insertBlock;
  if (!Address)
    Address = moduleUpdater.emitPointerToAddress(Resource, nullptr);
  return moduleUpdater.emitHandleCast(Resource, Address, 4, Slot, nullptr);
}

// ---- Shapes and handles ----

LLVMIRGen::SamplerShape
LLVMIRGen::getOperandSamplerShape(const IROperand *Sampler) {
  SamplerShape S;
  // An operand without a symbol is looked up as type code 0.
  uint32_t TypeCode = Sampler && Sampler->symbol ? Sampler->symbol->type.typeCode : 0;
  S.kind = getSamplerShape(TypeCode, S.array, S.coordinates, S.signedInteger,
                           S.sizeComponents);
  return S;
}

// Adds one half to the layer in place, so 2.7 becomes 3.2 and dropping the fraction then gives the
// nearest layer. Integer coordinates, family 0 and vectors without a layer stay as they are.
// Disable has no effect on family 1.
void LLVMIRGen::roundArrayLayer(SmallVectorImpl<Value *> &Cs,
                                const SamplerShape &Shape, bool Disable) {
  unsigned Family = unsigned(context->getFamily());
  if (!Shape.array || Cs.size() <= Shape.coordinates ||
      !Cs[0]->getType()->isFloatingPointTy() || Family == 0 ||
      (Family != 1 && Disable))
    return;
  // The layer follows the coordinates directly, at index 2 for a 2D array. This has to run before
  // a reference is swapped in front of it.
  Value *&Layer = Cs[Shape.coordinates];
  Layer = createBinaryOp(Instruction::FAdd, Layer,
                         getFPConstant(Layer->getType(), 0.5));
}

Value *LLVMIRGen::buildValueVector(ArrayRef<Value *> Values) {
  auto Info = makeInfo();
  for (unsigned I = 0; I < Values.size(); ++I)
    Info->setComponent(I, Values[I]);
  return buildVector(*Info, unsigned(Values.size()));
}

// Searches the table and stops at the first row that lists the type code. An unknown code returns
// 0 and leaves the output arguments as the caller set them.
uint32_t LLVMIRGen::getSamplerShape(uint32_t TypeCode, bool &IsArray,
                                    uint32_t &CoordinateCount,
                                    bool &IsSignedInteger,
                                    uint32_t &SizeComponents) {
  for (const SamplerShapeRow &Row : SamplerShapes)
    for (unsigned I = 0; I < Row.codeCount; ++I)
      if (Row.codes[I] == TypeCode) {
        IsArray = Row.array;
        CoordinateCount = Row.coordinates;
        IsSignedInteger = Row.signedInteger;
        SizeComponents = Row.sizeComponents;
        return Row.kind;
      }
  return 0;
}

// Emits the texture and sampler handles of an operand and returns them joined in one two-element
// vector. The single handles and, on request, the texture's address also go out through the
// reference and pointer arguments.
Value *LLVMIRGen::emitBindlessHandles(IROperand *Sampler,
                                      Value *&SamplerHandle,
                                      Value *&TextureHandle,
                                      Value **AddressOut,
                                      bool WideTextureSlot) {
  Value *Resource = getResourceVariable(Sampler);
  if (!Resource || !Resource->getType()->isPointerTy())
    VGPU_UNREACHABLE("");
  moduleUpdater.insertBlock = insertBlock;
  Value *Address = emitResourceAddress(Sampler->info.get());
  if (AddressOut)
    *AddressOut = Address;
  // A sampler kept apart from its texture sits in extraInfo and needs its own address; reusing the
  // texture's would pick the wrong array element. A combined one shares resource and address.
  Value *Separate = nullptr;
  if (Sampler->extraInfo)
    Separate = Sampler->extraInfo->auxValue ? Sampler->extraInfo->auxValue
                                            : Sampler->extraInfo->value;
  if (Separate)
    SamplerHandle = emitResourceHandle(
        Separate, emitResourceAddress(Sampler->extraInfo.get()), 1);
  else
    SamplerHandle = emitResourceHandle(Resource, Address, 1);
  TextureHandle =
      emitResourceHandle(Resource, Address, WideTextureSlot ? 4 : 2);
  Type *H = samplerHandleType;
  // Handles are 16 or 32 bits wide, so the vector builder has to be the variant for that width.
  // The texture comes first in the pair.
  Function *Map2 = getCachedIntrinsic(SlotICreateMap2_16, H == i16Ty,
                                      FixedVectorType::get(H, 2), {H, H});
  return createCallInst(Map2, {TextureHandle, SamplerHandle}, "",
                        SafeMathNone);
}

bool LLVMIRGen::gatherCorrectionActive() const {
  return (generationFlags & GenGatherDescriptors) &&
         !compiler->options().disableGatherPatching();
}

// Appends exactly two 16-bit arguments, matching the last two parameters of the sampler call.
void LLVMIRGen::appendSubsampledDescriptors(Value *Resource,
                                            SmallVectorImpl<Value *> &Args,
                                            Value *Address) {
  if (!Resource)
    VGPU_UNREACHABLE("");
  vglc::ShaderOptions Options = compiler->options();
  // ASTC patching needs both its generation flag and its option; gather correction brings its own
  // pair of conditions. Either is enough to request the real descriptors.
  bool Patched = ((generationFlags & GenAstcDescriptors) &&
                  Options.enableASTCPatching()) ||
                 gatherCorrectionActive();
  // Zeros stand in for the descriptors so that the argument count stays the same.
  if (!Patched) {
    Args.push_back(zeroI16);
    Args.push_back(zeroI16);
    return;
  }
  for (unsigned Slot : {5u, 6u}) {
    Value *H = emitResourceHandle(Resource, Address, Slot);
    // The intrinsics take 16-bit descriptors.
    if (H->getType() != i16Ty)
      H = createCast(Instruction::Trunc, H, i16Ty);
    Args.push_back(H);
  }
}

// ---- Lookups ----

Value *LLVMIRGen::emitCompareSelectMinMax(unsigned Code, Value *A, Value *B) {
  // Code 93 gives the smaller value and 94 the larger, both from one less-than test. Integers
  // compare as signed.
  if (!A || !B || (Code != 93 && Code != 94))
    VGPU_UNREACHABLE("");
  bool Float = A->getType()->isFPOrFPVectorTy();
  // The float test is ordered, so a NaN on either side makes it false: 93 then returns B and 94
  // returns A. With A = NaN and B = 2, the minimum is 2 and the maximum is NaN.
  Value *Less = createCompare(Float ? Instruction::FCmp : Instruction::ICmp,
                              Float ? CmpInst::FCMP_OLT : CmpInst::ICMP_SLT,
                              A, B);
  return Code == 93 ? createSelect(Less, A, B) : createSelect(Less, B, A);
}

// Computes a cube lookup's level from its gradients: choose the face, project the coordinate and
// both gradients onto it, scale the change to texels and take the logarithm of the larger one. All
// values must share C's type, and Width is an integer.
Value *LLVMIRGen::emitCubeGradientLod(ArrayRef<Value *> C,
                                      ArrayRef<Value *> GX,
                                      ArrayRef<Value *> GY, Value *Width) {
  if (C.size() < 3 || GX.size() < 3 || GY.size() < 3 || !Width)
    VGPU_UNREACHABLE("");
  Type *T = C[0]->getType();
  bool Half = T->isHalfTy();
  Function *AbsNeg = getCachedIntrinsic(SlotAbsNeg16, Half, T, {T, i32Ty});
  Function *Mad = getCachedIntrinsic(SlotMad16, Half, T, {T, T, T});
  // The second argument of this intrinsic selects the operation: 0 for the absolute value, 1 for
  // negation.
  auto Abs = [&](Value *V) -> Value * {
    return createCallInst(AbsNeg, {V, zeroI32}, "", SafeMathNone);
  };
  auto Neg = [&](Value *V) -> Value * {
    return createCallInst(AbsNeg, {V, oneI32}, "", SafeMathNone);
  };
  auto Ogt = [&](Value *A, Value *B) {
    return createCompare(Instruction::FCmp, CmpInst::FCMP_OGT, A, B);
  };
  Value *Zero = getFPConstant(T, 0.0);
  Value *True = ConstantInt::getTrue(*llvmContext);
  Value *AX = Abs(C[0]), *AY = Abs(C[1]), *AZ = Abs(C[2]);
  // Z unless x or y is strictly larger than z; then Y unless x > y.
  Value *XgtZ = Ogt(AX, AZ), *YgtZ = Ogt(AY, AZ), *XgtY = Ogt(AX, AY);
  // Because the comparisons are strict, ties go to Z first and then to Y: (1, 1, 1) takes the Z
  // face and (2, 2, 1) the Y face. X is what remains when neither flag is set.
  Value *IsZ = createBinaryOp(Instruction::Xor,
                              createBinaryOp(Instruction::Or, XgtZ, YgtZ),
                              True);
  Value *IsY = createBinaryOp(Instruction::And,
                              createBinaryOp(Instruction::Xor, XgtY, True),
                              YgtZ);
  auto Negative = [&](Value *V) {
    return createCompare(Instruction::FCmp, CmpInst::FCMP_OLT, V, Zero);
  };
  // Signs come from the coordinate, also for the gradients. A gradient has to go through the same
  // face mapping as its coordinate, whatever its own sign.
  Value *NegX = Negative(C[0]), *NegY = Negative(C[1]), *NegZ = Negative(C[2]);

  // (s, t, m) of the selected face, the signs taken from the coordinates.
  auto Face = [&](ArrayRef<Value *> V, Value *Out[3]) {
    // For (0.5, 0.25, -2) the Z face is chosen with a negative z, so s = -0.5, t = -0.25 and m =
    // 2.
    Value *NX = Neg(V[0]), *NY = Neg(V[1]), *NZ = Neg(V[2]);
    Value *SX = createSelect(NegX, V[2], NZ);
    Value *MX = createSelect(NegX, NX, V[0]);
    Value *TY = createSelect(NegY, NZ, V[2]);
    Value *MY = createSelect(NegY, NY, V[1]);
    Value *SZ = createSelect(NegZ, NX, V[0]);
    Value *MZ = createSelect(NegZ, NZ, V[2]);
    Out[0] = createSelect(IsZ, SZ, createSelect(IsY, V[0], SX));
    Out[1] = createSelect(IsY, TY, NY);
    Out[2] = createSelect(IsZ, MZ, createSelect(IsY, MY, MX));
  };
  Value *F[3], *DX[3], *DY[3];
  Face(C, F);
  Face(GX, DX);
  Face(GY, DY);

  // Dividing by m projects onto the face. F[2] is the magnitude of the major axis and hence not
  // negative.
  Value *R = createBinaryOp(Instruction::FDiv, getFPConstant(T, 1.0), F[2]);
  Value *S = createBinaryOp(Instruction::FMul, F[0], R);
  Value *Tt = createBinaryOp(Instruction::FMul, F[1], R);
  Value *W = createCast(Instruction::SIToFP, Width, T);
  // Face coordinates run from -1 to 1, so half the width turns them into texels. A width of 256
  // with m = 2 gives a factor of 64.
  Value *K = createBinaryOp(
      Instruction::FMul,
      createBinaryOp(Instruction::FMul, W, getFPConstant(T, 0.5)), R);
  Value *NegS = Neg(S), *NegT = Neg(Tt);
  // The change of s / m is (ds - (s / m) dm) / m, and the division by m is already part of K. The
  // length stays squared, which avoids a square root.
  auto Length = [&](Value *D[3]) -> Value * {
    // (ds - s' dm) k and (dt - t' dm) k, squared and summed.
    Value *DS = createCallInst(Mad, {NegS, D[2], D[0]}, "", SafeMathNone);
    Value *DT = createCallInst(Mad, {NegT, D[2], D[1]}, "", SafeMathNone);
    DS = createBinaryOp(Instruction::FMul, DS, K);
    DT = createBinaryOp(Instruction::FMul, DT, K);
    Value *Sq = createBinaryOp(Instruction::FMul, DS, DS);
    return createCallInst(Mad, {DT, DT, Sq}, "", SafeMathNone);
  };
  Value *LX = Length(DX), *LY = Length(DY);
  Value *Max = emitCompareSelectMinMax(94, LX, LY);
  Function *Log2 = getCachedIntrinsic(SlotLog2_16, Half, T, {T});
  Value *L = createCallInst(Log2, {Max}, "", SafeMathNone);
  // Halving the logarithm makes up for the squared length: a change of 4 texels gives 16, log2 of
  // that is 4, and the level is 2.
  return createBinaryOp(Instruction::FMul, getFPConstant(T, 0.5), L);
}

// Builds the sampler call in numbered steps that rewrite the coordinates, the mode word and the
// sample mode in place. Their order matters: the divisor is saved before the coordinates are cut,
// and the reference is appended before it is swapped with the layer.
IROperand *LLVMIRGen::emitTextureSample(IROperand *Sampler,
                                        IROperand *Coordinates,
                                        IROperand *LevelOrBias,
                                        IROperand *Offset,
                                        IROperand *GradientX,
                                        IROperand *GradientY,
                                        bool CubeArrayShadow, uint32_t Flags,
                                        bool DisableArrayRounding,
                                        IROperand *DepthReference) {
  if (!Sampler || !Coordinates)
    VGPU_UNREACHABLE("");
  shaderFlags |= ShaderFlagImageInfo;
  unsigned Family = unsigned(context->getFamily());
  vglc::ShaderOptions Options = compiler->options();
  bool Depth = Flags & FlagDepthCompare;
  bool Gradients = Flags & FlagGradients;

  // 1. Coordinates.
  SmallVector<Value *, 16> Cs;
  readComponents(Coordinates, Cs);
  // The target type gives only the width here, so half coordinates become float and i16 ones
  // become i32.
  if ((Flags & FlagWidenCoordinates) && !(Flags & FlagProjective) &&
      Cs[0]->getType()->getScalarSizeInBits() == 16)
    for (Value *&V : Cs)
      V = convertWidth(V, i32Ty);
  Type *ET = Cs[0]->getType();
  bool IntCoords = ET->isIntegerTy();
  Type *IntET = ET->getScalarSizeInBits() == 16 ? i16Ty : i32Ty;

  // 2. Shape and mode word.
  SamplerShape Shape = getOperandSamplerShape(Sampler);
  uint32_t TypeCode = Sampler->symbol ? Sampler->symbol->type.typeCode : 0;
  uint32_t Kind = Shape.kind, CoordCount = Shape.coordinates;
  bool IsArray = Shape.array, Signed = Shape.signedInteger;
  uint32_t ModeWord = Kind | (IsArray ? uint32_t(ModeWordArray) : 0u) |
                      (Signed ? uint32_t(ModeWordSignedSampler) : 0u) |
                      (Depth ? uint32_t(ModeWordDepthCompare) : 0u) |
                      ((Flags & FlagModeWord40000) ? uint32_t(ModeWordFlag20000) : 0u);

  // 3. Layer rounding.
  roundArrayLayer(Cs, Shape, DisableArrayRounding);

  // 4. The projective divisor; SPIR-V brings the reference separately.
  Value *Q = Cs.back();
  // Outside SPIR-V the divisor is the last component. SPIR-V input has it right after the
  // coordinates, so it is read before the vector is cut to coordinates plus layer, three
  // components for a 2D array.
  if (compiler->isSpirvInput()) {
    if ((Flags & FlagProjective) && Cs.size() > CoordCount)
      Q = Cs[CoordCount];
    unsigned Keep = std::min<unsigned>(CoordCount + (IsArray ? 1 : 0), 16);
    if (Cs.size() > Keep)
      Cs.resize(Keep);
    // The reference goes last, which is where the following steps look for it. It takes the
    // coordinates' width because the vector has a single element type.
    if (DepthReference) {
      SmallVector<Value *, 4> Ref;
      readComponents(DepthReference, Ref);
      Cs.push_back(convertWidth(Ref[0], ET));
    }
  }

  // 5. Projective form.
  if (Flags & FlagProjective) {
    // Family 0 passes the divisor on and sets a mode bit for it. A four-component 2D coordinate
    // (s, t, r, q) is first reduced to (s, t, q).
    if (Family == 0 && !Depth && !Gradients) {
      ModeWord |= ModeWordProjective;
      if (Cs.size() == 4 && Kind == Kind2D) {
        Cs[2] = Q;
        Cs.resize(3);
      }
    } else {
      // Otherwise the coordinates are multiplied by the reciprocal of the divisor. The vector is
      // cut first, so a plain 2D (2, 4, 0, 2) becomes (1, 2). With a depth comparison one more
      // component, the reference, is kept and scaled too.
      Function *Rcp = getCachedIntrinsic(SlotRcp16, ET->isHalfTy(), ET, {ET});
      Value *R = createCallInst(Rcp, {Q}, "", SafeMathNone);
      bool Plain2D = Cs.size() == 4 && (TypeCode == CodeSampler2D ||
                                        TypeCode == CodeISampler2D ||
                                        TypeCode == CodeUSampler2D);
      unsigned N = (Plain2D ? 2 : CoordCount) + (Depth ? 1 : 0);
      Cs.resize(std::min<unsigned>(N, Cs.size()));
      for (Value *&V : Cs)
        V = createBinaryOp(Instruction::FMul, V, R);
    }
  }

  Type *ResultElem = (Flags & (FlagResultInteger | FlagResultUnsigned))
                         ? ((Flags & FlagResult16) ? (Type *)i16Ty : i32Ty)
                         : ((Flags & FlagResult16) ? halfTy : floatTy);
  // A depth comparison returns a scalar: the call still yields four elements, but just the first
  // is read.
  unsigned ResultCount = Depth ? 1 : 4;
  auto MakeResult = [&](Value *const *Components) {
    auto Info = makeInfo();
    for (unsigned I = 0; I < ResultCount; ++I)
      Info->setComponent(I, Components[I]);
    Info->componentCount = int32_t(ResultCount);
    return createOperandWithFlags(std::move(Info), Flags & FlagResult16,
                                  Flags & FlagResultInteger,
                                  Flags & FlagResultUnsigned);
  };

  // 6. Array lookups with a reference.
  Value *Parameters = nullptr;
  if (Depth && IsArray) {
    if (CubeArrayShadow) {
      // Every family gets the five-component lookup; a lowering that cannot
      // take it reports so itself.
      IROperand *RefOp = DepthReference ? DepthReference : LevelOrBias;
      // The reference may arrive in the level operand. The coordinates have to hold x, y, z and
      // the layer.
      if (!RefOp || Cs.size() < 4)
        VGPU_UNREACHABLE("cube-array shadow lookup without a reference");
      SmallVector<Value *, 4> Ref;
      readComponents(RefOp, Ref);
      Value *Reference = convertWidth(Ref[0], ET);
      Function *Map5 = getCachedIntrinsic(SlotFCreateMap5_16, ET->isHalfTy(),
                                          FixedVectorType::get(ET, 5),
                                          {ET, ET, ET, ET, ET});
      // The reference goes in front of the layer, the same order the swap below produces.
      Parameters = createCallInst(
          Map5, {Cs[0], Cs[1], Cs[2], Reference, Cs[3]}, "", SafeMathNone);
    } else if (Cs.size() >= 2) {
      // Turns (s, t, layer, reference) into (s, t, reference, layer).
      std::swap(Cs[Cs.size() - 1], Cs[Cs.size() - 2]);
    }
  }

  // 7. Gradients.
  uint32_t SampleMode = ModeImplicitLod;
  Value *CubeLevel = nullptr;
  if (Gradients) {
    if (!GradientX || !GradientY)
      VGPU_UNREACHABLE("gradient lookup without both gradients");
    SmallVector<Value *, 4> GX, GY;
    readComponents(GradientX, GX);
    readComponents(GradientY, GY);
    // The packing intrinsic takes a single element type, so gradients follow the coordinates'
    // width.
    for (Value *&V : GX)
      V = convertWidth(V, ET);
    for (Value *&V : GY)
      V = convertWidth(V, ET);
    if (stage == StageVertex && (generationFlags & GenCubeGradientLevel) &&
        Kind == KindCube) {
      // The level is computed here and the lookup becomes one at an explicit level. Parameters
      // stays null on this path, so step 12 still builds the vector from the coordinates.
      IROperand *Size = emitTextureSizeQuery(Sampler, nullptr, 0);
      SmallVector<Value *, 4> Dims;
      readComponents(Size, Dims);
      CubeLevel = emitCubeGradientLod(Cs, GX, GY, Dims[0]);
      SampleMode = ModeExplicitLod;
    } else {
      // Coordinates are padded to four places and the two gradients follow. A 2D lookup packs 4 +
      // 2 + 2 = 8 values, one with three-component gradients 4 + 3 + 3 = 10. A one-component
      // gradient gets an undefined partner, so 1D also reaches 8.
      SmallVector<Value *, 10> Packed(Cs.begin(), Cs.end());
      if (CoordCount == 1)
        Packed.insert(Packed.begin() + 1,
                      (Options.enableFilterCubicPatching() && !IntCoords)
                          ? getFPConstant(ET, 0.5)
                          : UndefValue::get(ET));
      while (Packed.size() < 4)
        Packed.push_back(UndefValue::get(ET));
      for (ArrayRef<Value *> G : {ArrayRef<Value *>(GX), ArrayRef<Value *>(GY)}) {
        Packed.append(G.begin(), G.end());
        if (G.size() == 1)
          Packed.push_back(UndefValue::get(ET));
      }
      if (Packed.size() != 8 && Packed.size() != 10)
        VGPU_UNREACHABLE("packed gradients of an unexpected size");
      unsigned Slot =
          Packed.size() == 8 ? SlotFCreateMap8_16 : SlotFCreateMap10_16;
      SmallVector<Type *, 10> Tys(Packed.size(), ET);
      Function *Map = getCachedIntrinsic(
          Slot, ET->isHalfTy(), FixedVectorType::get(ET, Packed.size()), Tys);
      Parameters = createCallInst(Map, Packed, "", SafeMathNone);
      SampleMode = ModeGradients;
    }
  }

  // 8. Offsets.
  SmallVector<Value *, 4> LevelParts;
  bool LevelIsOffsets = false;
  if (Offset) {
    SmallVector<Value *, 4> Off;
    readComponents(Offset, Off);
    // Offsets to integer coordinates are simply added, up to the shorter of the two vectors, and
    // take no room in the level argument.
    if (IntCoords) {
      for (unsigned I = 0; I < Off.size() && I < Cs.size(); ++I)
        Cs[I] = createBinaryOp(Instruction::Add, Cs[I],
                               convertWidth(Off[I], ET));
    } else {
      Type *OffTy = Off[0]->getType();
      // The level argument becomes a four-element vector: offsets first, padded to at least two,
      // then the level or bias, then undefined values. A 2D lookup with a level gives (x, y,
      // level, undefined).
      LevelParts.assign(Off.begin(), Off.end());
      while (LevelParts.size() < 2)
        LevelParts.push_back(UndefValue::get(OffTy));
      if (LevelOrBias) {
        SmallVector<Value *, 4> L;
        readComponents(LevelOrBias, L);
        Value *V = convertWidth(L[0], OffTy);
        // The vector has one integer element type, so a float level is stored by its bits: 1.0
        // goes in as 0x3F800000.
        if (V->getType()->isFloatingPointTy())
          V = createCast(Instruction::BitCast, V, OffTy);
        LevelParts.push_back(V);
      }
      while (LevelParts.size() < 4)
        LevelParts.push_back(UndefValue::get(OffTy));
      LevelIsOffsets = true;
      ModeWord |= ModeWordOffsets;
    }
  }

  // 9. The level value.
  Value *Level = nullptr;
  // A cube-array shadow lookup is left out because its level operand may hold the reference, which
  // step 6 has already used.
  if ((LevelIsOffsets || LevelOrBias) && !CubeArrayShadow) {
    if (!LevelIsOffsets)
      readComponents(LevelOrBias, LevelParts);
    for (Value *&V : LevelParts)
      V = convertWidth(V, ET);
    // An explicit level wins. In the fragment stage, or with gradients, a present operand is a
    // bias, and offsets without one leave the mode as it was. Other stages read the operand as an
    // explicit level.
    if (Flags & FlagExplicitLod)
      SampleMode = ModeExplicitLod;
    else if (stage == StageFragment || Gradients)
      SampleMode = LevelOrBias ? uint32_t(ModeBias) : SampleMode;
    else
      SampleMode = ModeExplicitLod;
    Level = buildValueVector(LevelParts);
  } else if (!Gradients && stage != StageFragment) {
    // Implicit derivatives are a fragment-stage matter, so other stages sample at level 0. Zero
    // has the same bits as integer and as float.
    Level = ConstantInt::get(IntET, 0);
    SampleMode = ModeExplicitLod;
  } else {
    Level = UndefValue::get(IntET);
  }
  if (CubeLevel)
    Level = CubeLevel;

  // 10. Family-0 fetches at a level shift their coordinates.
  if (Family == 0 && IntCoords && (Flags & FlagExplicitLod) &&
      Level->getType()->isIntegerTy())
    for (unsigned I = 0; I < CoordCount && I < Cs.size(); ++I)
      Cs[I] = createBinaryOp(Instruction::Shl, Cs[I], convertWidth(Level, ET));

  // 11. Framebuffer fetch: the sample number is a coordinate.
  if (Flags & FlagSampleFetch) {
    // The sample number goes after x, y and a possible layer, with zeros filling any gap: (x, y)
    // with sample 3 becomes (x, y, 3). It is taken from the level, which is then left undefined.
    unsigned At = IsArray ? 3 : 2;
    while (Cs.size() < At)
      Cs.push_back(Constant::getNullValue(ET));
    Value *SampleNumber = convertWidth(Level, ET);
    if (Cs.size() == At)
      Cs.push_back(SampleNumber);
    else
      Cs[At] = SampleNumber;
    Level = UndefValue::get(IntET);
    SampleMode = ModeSampleFetch;
  }

  // 12. The parameter vector.
  if (!Parameters) {
    // A 1D lookup gets a second coordinate. With gradients this has already happened during
    // packing.
    if (CoordCount == 1 && !Gradients)
      Cs.insert(Cs.begin() + 1,
                (Options.enableFilterCubicPatching() && !IntCoords)
                    ? getFPConstant(ET, 0.5)
                    : Constant::getNullValue(ET));
    Parameters = buildValueVector(Cs);
  }

  // 13. Widths.
  if (Level->getType()->isFPOrFPVectorTy()) {
    // The intrinsic takes the level as an integer, so its bits are reinterpreted; a numeric
    // conversion would change what they mean.
    Type *IntTy = IntegerType::get(*llvmContext,
                                   Level->getType()->getScalarSizeInBits());
    if (auto *VT = dyn_cast<FixedVectorType>(Level->getType()))
      IntTy = FixedVectorType::get(IntTy, VT->getNumElements());
    Level = createCast(Instruction::BitCast, Level, IntTy);
  }
  // Parameters and level have to agree in width, so the narrower one is widened. A half parameter
  // vector becomes float here, since convertWidth keeps the kind.
  unsigned ParamBits = Parameters->getType()->getScalarSizeInBits();
  unsigned LevelBits = Level->getType()->getScalarSizeInBits();
  if (ParamBits == 16 && LevelBits == 32)
    Parameters = convertWidth(Parameters, i32Ty);
  else if (ParamBits == 32 && LevelBits == 16)
    Level = convertWidth(Level, i32Ty);

  // 14-16. The call.
  Type *ResultTy = FixedVectorType::get(ResultElem, 4);
  // Integer coordinates decide first, whatever the sample mode. Packed gradients then have one
  // intrinsic for the fragment stage and another for the remaining stages.
  unsigned Id = IntCoords ? VI::vgpu_isampler
                : SampleMode == ModeGradients
                    ? (stage == StageFragment ? VI::vgpu_mk2samplergq
                                              : VI::vgpu_samplergp)
                    : VI::vgpu_fsampler;
  Value *TextureHandle = nullptr, *SamplerHandle = nullptr, *Address = nullptr;
  // The address is kept so that the descriptor queries below reuse it instead of computing an
  // array index again.
  Value *Handles = emitBindlessHandles(Sampler, SamplerHandle, TextureHandle,
                                       &Address, false);
  Function *Callee = VI::getDeclaration(
      *module, Id,
      {ResultTy, Handles->getType(), Parameters->getType(), Level->getType()});
  uint32_t Mode[4] = {ModeWord, 0, 0, 0};
  SmallVector<Value *, 7> Args = {getI32Constant(SampleMode), Handles,
                                  Parameters, Level,
                                  ConstantDataVector::get(*llvmContext, Mode)};
  appendSubsampledDescriptors(getResourceVariable(Sampler), Args, Address);
  CallInst *Call = createCallInst(Callee, Args, "", SafeMathNone);

  // 17. The result.
  Value *Components[4];
  for (unsigned I = 0; I < ResultCount; ++I)
    Components[I] = createExtractElement(Call, I, 0);
  return MakeResult(Components);
}

// ---- Queries ----

Function *LLVMIRGen::getNamedQueryFunction(StringRef Stem, Type *Result,
                                           ArrayRef<Type *> Params) {
  // The name carries the handle width, and a function of that name already in the module is
  // returned without comparing its signature. Callers therefore have to use the same types for the
  // same stem.
  std::string Name = (Stem + (samplerHandleType == i16Ty ? ".i16" : ".i32")).str();
  if (Function *F = module->getFunction(Name))
    return F;
  Function *F = Function::Create(FunctionType::get(Result, Params, false),
                                 GlobalValue::ExternalLinkage, Name, module);
  vgpu::attachIntrinsicAttributes(*F);
  return F;
}

// Returns the size as integers, width first and the layer count last. Buffers take a separate
// query with a single result and ignore the level.
IROperand *LLVMIRGen::emitTextureSizeQuery(IROperand *Sampler, IROperand *Level,
                                           uint32_t Flags) {
  Value *Resource = getResourceVariable(Sampler);
  if (!Resource)
    VGPU_UNREACHABLE("");
  shaderFlags |= ShaderFlagImageInfo;
  bool Sixteen = Flags & FlagResult16;
  Type *H = samplerHandleType;
  Value *Handle =
      emitResourceHandle(Resource, emitResourceAddress(Sampler->info.get()), 2);
  auto Info = makeInfo();

  if (Flags & FlagBufferQuery) {
    Function *Getbuf =
        getNamedQueryFunction("llvm.vgpu.getbuf", i32Ty, {H, v4i32Ty});
    Value *R = createCallInst(Getbuf, {Handle, Constant::getNullValue(v4i32Ty)},
                              "", SafeMathNone);
    if (Sixteen)
      R = createCast(Instruction::Trunc, R, i16Ty);
    Info->setComponent(0, R);
    Info->componentCount = 1;
    return createOperandWithFlags(std::move(Info), Sixteen, true, false);
  }

  SamplerShape Shape = getOperandSamplerShape(Sampler);
  bool IsArray = Shape.array;
  uint32_t Kind = Shape.kind, SizeComponents = Shape.sizeComponents;
  // Without a level operand the query receives an undefined level.
  Value *LevelValue = UndefValue::get(i32Ty);
  if (Level) {
    SmallVector<Value *, 4> L;
    readComponents(Level, L);
    LevelValue = L[0];
    if (LevelValue->getType()->isIntegerTy(16))
      LevelValue = convertWidth(LevelValue, i32Ty);
  }
  Function *Getsize = getNamedQueryFunction(
      "llvm.vgpu.getsize", FixedVectorType::get(i16Ty, 4), {i32Ty, H, v4i32Ty});
  uint32_t Mode[4] = {Kind | (IsArray ? uint32_t(ModeWordArray) : 0u), 0, 0, 0};
  Value *R = createCallInst(
      Getsize,
      {LevelValue, Handle, ConstantDataVector::get(*llvmContext, Mode)}, "",
      SafeMathNone);
  // For arrays SizeComponents includes the layer count, which is read separately: 3 means two
  // extents plus the layers.
  unsigned N = IsArray ? SizeComponents - 1 : SizeComponents;
  unsigned Count = 0;
  for (unsigned I = 0; I < N; ++I) {
    Value *C = createExtractElement(R, I, 0);
    // Sizes come back as 16-bit values and are widened without sign, so 40000 stays 40000.
    if (!Sixteen)
      C = createCast(Instruction::ZExt, C, i32Ty);
    Info->setComponent(Count++, C);
  }
  if (IsArray) {
    // The layer count sits in element 3 however many extents precede it. Family 0 needs one added,
    // so an answer of 5 becomes 6; this happens before widening so that both result widths get it.
    Value *Layers = createExtractElement(R, 3, 0);
    if (context->getFamily() == 0)
      Layers = createBinaryOp(Instruction::Add, Layers, oneI16);
    if (!Sixteen)
      Layers = createCast(Instruction::ZExt, Layers, i32Ty);
    Info->setComponent(Count++, Layers);
  }
  Info->componentCount = int32_t(Count);
  if (Count > 1)
    Info->cachedVector = buildVector(*Info, Count);
  // The 16-bit record also keeps the query's own <4 x i16>.
  if (Sixteen)
    Info->auxValue = R;
  return createOperandWithFlags(std::move(Info), Sixteen, true, false);
}

// Asks which level a lookup at these coordinates would use and returns two numbers, both scaled
// from fixed point.
IROperand *LLVMIRGen::emitTextureQueryLod(IROperand *Sampler,
                                          IROperand *Coordinates,
                                          uint32_t Flags) {
  if (!Sampler || !Coordinates)
    VGPU_UNREACHABLE("");
  SamplerShape Shape = getOperandSamplerShape(Sampler);
  SmallVector<Value *, 4> Cs;
  readComponents(Coordinates, Cs);
  // The query needs at least two coordinates, so a 1D one is padded with zero.
  if (Cs.size() == 1)
    Cs.push_back(Constant::getNullValue(Cs[0]->getType()));
  Value *CoordVector = buildValueVector(Cs);
  Value *TextureHandle = nullptr, *SamplerHandle = nullptr;
  Value *Handles = emitBindlessHandles(Sampler, SamplerHandle, TextureHandle,
                                       nullptr, false);
  Function *GetLod = VI::getDeclaration(
      *module, VI::vgpu_getlod, {Handles->getType(), CoordVector->getType()});
  uint32_t Mode[4] = {Shape.kind | (Shape.array ? uint32_t(ModeWordArray) : 0u),
                      0, 0, 0};
  Value *R = createCallInst(
      GetLod,
      {Handles, CoordVector, ConstantDataVector::get(*llvmContext, Mode)}, "",
      SafeMathNone);
  // The hardware answers with eight fractional bits.
  bool Sixteen = Flags & FlagResult16;
  auto Info = makeInfo();
  for (unsigned I = 0; I < 2; ++I) {
    // Multiplying by 1/256 removes the fixed-point scale: 640 becomes 2.5. The conversion is
    // signed, so -128 becomes -0.5.
    Value *F = createCast(Instruction::SIToFP, createExtractElement(R, I, 0),
                          floatTy);
    F = createBinaryOp(Instruction::FMul, F,
                       getFPConstant(floatTy, 0.00390625));
    if (Sixteen)
      F = createCast(Instruction::FPTrunc, F, halfTy);
    Info->setComponent(I, F);
  }
  Info->componentCount = 2;
  return createOperandWithFlags(std::move(Info), Sixteen, false, false);
}
