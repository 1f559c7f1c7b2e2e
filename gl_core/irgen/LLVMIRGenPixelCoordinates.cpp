//===- LLVMIRGenPixelCoordinates.cpp - Framebuffer pixels and fragment inputs -===//
//
// Framebuffer reads (the advanced-blend destination, framebuffer fetch,
// subpass inputs) are texel fetches at the fragment's integer pixel. The
// hardware position is fixed point, sixteenths of a pixel in the bits of a
// float; chips whose framebuffer lives in per-bin tile memory address it
// relative to the bin. Also here: the gl_FragCoord and gl_PointCoord
// transforms over their driver-filled named constants.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/NamedConstants.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/TextureTables.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "intrinsics/IntrinsicCache.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
using namespace vglc::texture;
namespace VI = vgpu::Intrinsic;

namespace {
// Positions in the intrinsic cache. Each one is passed to getUniform together with an operand
// count, 2 for Umul24Slot and 3 for the other two, so a slot and the count at its call must be
// changed together.
constexpr unsigned ImadI32Slot = 41;
constexpr unsigned Umul24Slot = 109;
constexpr unsigned MadF32Slot = 19;
// Must stay equal to the addition code in the switch of emitBinaryArithmetic, which receives it
// for the point coordinate.
constexpr uint32_t AddCode = 29;

// These numbers identify the constants that the driver fills, so they cannot be renumbered on this
// side alone.
enum : uint32_t {
  NcFragCoordRotMat2 = 0,
  NcFragCoordBottomLeft = 1,
  NcPointCoordCenter = 5,
  NcFragCoordWPatching = 32,
  NcPointCoordRotMat2 = 55,
  NcFragCoordFovScale = 61,
  NcFragCoordFovOffset = 62,
  NcSubpassFovScale = 64,
  NcSubpassFovOffset = 65,
};

// A highp uniform float type (Code) of a named constant, N elements when
// N is not 0.
SymbolType uniformFloatType(uint16_t Code, uint32_t N = 0) {
  // The dimensions come from the pool and are not freed here. Dims stays null for N equal to 0,
  // which also makes the type a plain value and not an array.
  TArraySizes *Dims = nullptr;
  if (N) {
    Dims = newPoolObject<TArraySizes>();
    Dims->assign(1, N);
  }
  return SymbolType(Code, 3, Dims != nullptr, 6, N ? N : 1, 0, 0, nullptr, Dims,
                    1, 0, 0, 0, 0, 4, 0, 3);
}

// A missing request, missing options and a view count of 0 all give 1, so that arrays sized by the
// result are never empty.
uint32_t requestViewCount(const vglc::ShaderRequest *C) {
  uint32_t N = C && C->getOptions() ? C->options().numViews() : 0;
  return N ? N : 1;
}
} // namespace

bool LLVMIRGen::isBinRelativeChip() const {
  // Without a context, for families 0 and 1, or without a feature table, the answer is false.
  // hasTable is asked first so that the flag is read only from a table that exists.
  if (!context || context->getFamily() <= 1)
    return false;
  const vgpu::VGPUTargetFeatures &TF = context->getTargetFeatures();
  return TF.hasTable() && TF.hasFlag0(vgpu::needRelativeFragcoordForFBFetch);
}

// Returns at most two signed i32 coordinates. FixedPoint says that the input floats carry integer
// bits in sixteenths of a pixel; otherwise they are ordinary floats in pixels. Helper and Scale
// may be null, in which case the position stays absolute.
IROperand *LLVMIRGen::emitPixelCoordinates(IROperand *Coordinate,
                                           IROperand *Helper, IROperand *Scale,
                                           IROperand *Offset, bool FixedPoint) {
  VGPU_ASSERT(Coordinate, "pixel coordinates of no coordinate");
  IRValueInfoPtr C;
  getOperandValue(Coordinate, C);
  unsigned N = std::min(C->getComponentCount(), 2u);
  // The entries stay null without an Offset, and the loop then emits no addition.
  Value *Off[2] = {};
  if (Offset) {
    IRValueInfoPtr O;
    getOperandValue(Offset, O);
    for (unsigned K = 0; K < 2; ++K)
      Off[K] = convertWidth(O->getComponent(K), i32Ty);
  }
  auto Result = makeInfo();
  for (unsigned K = 0; K < N; ++K) {
    Value *V = C->getComponent(K);
    if (FixedPoint) {
      // The bits are reinterpreted, not converted, and then scaled by 1/16. Integer bits of 168
      // become 168.0, then 10.5, and the conversion below yields pixel 10.
      V = createCast(Instruction::BitCast, V, i32Ty);
      V = createCast(Instruction::SIToFP, V, floatTy);
      V = createBinaryOp(Instruction::FMul, V, getFPConstant(floatTy, 0.0625));
    }
    // This conversion drops the fraction, rounding toward zero. The offset is added afterwards, in
    // whole pixels.
    V = createCast(Instruction::FPToSI, V, i32Ty);
    if (Off[K])
      V = createBinaryOp(Instruction::Add, V, Off[K]);
    Result->setComponent(K, V);
  }
  // Both operands are needed for the bin arithmetic, so a chip that wants relative positions still
  // gets absolute ones if either is null.
  if (isBinRelativeChip() && Helper && Scale) {
    IRValueInfoPtr H, S;
    getOperandValue(Helper, H);
    getOperandValue(Scale, S);
    Function *Umul24 =
        cast<Function>(intrinsicCache->getUniform(i32Ty, i32Ty, Umul24Slot, 2));
    Function *Imad =
        cast<Function>(intrinsicCache->getUniform(i32Ty, i32Ty, ImadI32Slot, 3));
    for (unsigned K = 0; K < N; ++K) {
      // Computes ((V * H[2+K]) >> S[K]) * H[K] + V. The shifted product acts as the bin index, and
      // the multiply-add moves the pixel by that many steps. For V = 100, a factor of 1, a shift
      // of 5 and H[K] = -32, the index is 3 and the result is 3 * -32 + 100 = 4.
      Value *V = Result->getComponent(K);
      Value *M = createCallInst(Umul24, {V, H->getComponent(2 + K)}, "",
                                SafeMathNone);
      Value *Shifted =
          createBinaryOp(Instruction::LShr, M, S->getComponent(K));
      Result->setComponent(
          K, createCallInst(Imad, {Shifted, H->getComponent(K), V}, "",
                            SafeMathNone));
    }
  }
  Result->componentCount = int32_t(N);
  tagCombineGroup(*Result);
  return createOperand(std::move(Result), CreatorSigned);
}

// Reads the framebuffer texel under the fragment. The coordinates always come from the fixed-point
// position without an offset, and the flags for the fetch are derived from Type alone.
IROperand *LLVMIRGen::emitFramebufferFetch(IROperand *Texture,
                                           IROperand *FragCoord,
                                           IROperand *Helper, IROperand *Scale,
                                           IROperand *SampleNumber,
                                           const TSlType &Type) {
  uint32_t TypeFlags = 0;
  getTypeOperandFlags(Type, TypeFlags);
  IROperand *Coords =
      emitPixelCoordinates(FragCoord, Helper, Scale, nullptr, true);
  uint32_t Flags = FlagSampleFetch;
  if (TypeFlags & CreatorSixteenBit)
    Flags |= FlagResult16;
  // Qualifier 65 selects an integer fetch even when the type carries no sign flag.
  if ((TypeFlags & (CreatorSigned | CreatorUnsigned)) ||
      Type.getQualifier() == 65)
    Flags |= FlagResultInteger;
  if (TypeFlags & CreatorUnsigned)
    Flags |= FlagResultUnsigned;
  bool NoRounding = compiler && compiler->options().disableArrayRounding();
  return emitTextureSample(Texture, Coords, sampleNumberOrZero(SampleNumber),
                           nullptr, nullptr, nullptr, false, Flags, NoRounding,
                           nullptr);
}

// Gives the fetches a sample operand in every case: the caller's own, or a signed constant 0.
IROperand *LLVMIRGen::sampleNumberOrZero(IROperand *SampleNumber) {
  if (SampleNumber)
    return SampleNumber;
  auto Info = makeInfo();
  Info->setComponent(0, zeroI32);
  Info->componentCount = 1;
  return createOperand(std::move(Info), CreatorSigned);
}

// Declares only the constants that the requested steps need and leaves the other operands null for
// transformFragCoord. Rotation supplies a matrix with an offset, foveation a scale array with an
// offset array.
void LLVMIRGen::emitFragCoord(IROperand *FragCoord, bool Rotate, bool Foveate) {
  IROperand *Matrix = nullptr, *Offset = nullptr;
  IROperand *ScaleArray = nullptr, *OffsetArray = nullptr, *WFactor = nullptr;
  auto *Vec2 = FixedVectorType::get(floatTy, 2);
  if (Rotate) {
    Matrix = createMat2Variable(
        getNamedConstantSymbol(NcFragCoordRotMat2, uniformFloatType(StcMat2)),
        true);
    Offset = createNamedConstantVariable(NcFragCoordBottomLeft,
                                         uniformFloatType(StcVec2), Vec2,
                                         ConstantAggregateZero::get(Vec2));
  }
  if (Foveate) {
    // Both arrays have one vec2 per view. The symbol type and the LLVM type are built from the
    // same N and must agree.
    uint32_t N = requestViewCount(compiler);
    auto *ArrayTy = ArrayType::get(Vec2, N);
    ScaleArray = createNamedConstantVariable(
        NcFragCoordFovScale, uniformFloatType(StcVec2, N), ArrayTy,
        ConstantAggregateZero::get(ArrayTy));
    OffsetArray = createNamedConstantVariable(
        NcFragCoordFovOffset, uniformFloatType(StcVec2, N), ArrayTy,
        ConstantAggregateZero::get(ArrayTy));
  }
  // The W factor depends on the chip family and not on Rotate or Foveate, so family 0 gets it on
  // every call.
  if (context && context->getFamily() == 0)
    WFactor = createNamedConstantVariable(getNamedConstantSymbol(
        NcFragCoordWPatching, uniformFloatType(StcScalar)));
  transformFragCoord(FragCoord, Matrix, Offset, ScaleArray, OffsetArray,
                     WFactor);
}

// Replaces PointCoord by matrix * PointCoord + centre. The operand is overwritten, so a second
// call would rotate the rotated value again.
void LLVMIRGen::emitPointCoordRotation(IROperand *PointCoord) {
  VGPU_ASSERT(PointCoord, "point coordinate rotation of no operand");
  auto *Vec2 = FixedVectorType::get(floatTy, 2);
  IROperand *Matrix = createMat2Variable(
      getNamedConstantSymbol(NcPointCoordRotMat2, uniformFloatType(StcMat2)),
      false);
  IROperand *Centre = createNamedConstantVariable(
      NcPointCoordCenter, uniformFloatType(StcVec2), Vec2,
      ConstantAggregateZero::get(Vec2));
  IROperand *Rotated = emitMatrixTimesVector(Matrix, PointCoord);
  emitAssign(PointCoord, emitBinaryArithmetic(Rotated, Centre, AddCode, false));
}

// Works in stages: the pixel position, an optional foveation scale and offset, then either the
// bindless load or a fetch through the sampler, with the view as layer when there are several.
// Components is used only by the bindless path.
IROperand *LLVMIRGen::emitSubpassLoad(IROperand *Sampler, IROperand *FragCoord,
                                      IROperand *Helper, IROperand *Scale,
                                      IROperand *SampleNumber, uint32_t Flags,
                                      unsigned Components) {
  VGPU_ASSERT(Sampler && FragCoord, "subpass load without its operands");
  IROperand *Coords =
      emitPixelCoordinates(FragCoord, Helper, Scale, nullptr, true);
  // With no request, options built from null stand in, so the queries below need no separate
  // check.
  vglc::ShaderOptions Options = compiler ? compiler->options()
                                         : vglc::ShaderOptions(nullptr);
  uint32_t Views = Options.numViews();
  // The view count is also the array length, so a count of 0 skips the patching.
  if (Options.enableFSFovPatching() && Views) {
    auto *Vec2 = FixedVectorType::get(floatTy, 2);
    auto *ArrayTy = ArrayType::get(Vec2, Views);
    IROperand *ScaleArray = createNamedConstantVariable(
        NcSubpassFovScale, uniformFloatType(StcVec2, Views), ArrayTy,
        ConstantAggregateZero::get(ArrayTy));
    IROperand *OffsetArray = createNamedConstantVariable(
        NcSubpassFovOffset, uniformFloatType(StcVec2, Views), ArrayTy,
        ConstantAggregateZero::get(ArrayTy));
    // Takes the address of the first vec2 of an array and loads it; the same pair then serves both
    // coordinates.
    auto Element0 = [&](IROperand *A) {
      Value *P = createElementPointerAt(ArrayTy, A->info->value, 0);
      return createLoad(Vec2, P);
    };
    Value *S = Element0(ScaleArray), *O = Element0(OffsetArray);
    Function *Mad =
        cast<Function>(intrinsicCache->getUniform(floatTy, floatTy, MadF32Slot, 3));
    auto Scaled = makeInfo();
    for (unsigned K = 0; K < 2; ++K) {
      // The whole pixel goes to float, through a multiply-add and back to i32 with the fraction
      // dropped. Pixel 100 with scale 0.5 and offset 3 gives 53.
      Value *X = createCast(Instruction::SIToFP, Coords->info->getComponent(K),
                            floatTy);
      Scaled->setComponent(
          K, createCallInst(Mad,
                            {X, createExtractElement(S, K, 0),
                             createExtractElement(O, K, 0)},
                            "", SafeMathNone));
    }
    Scaled->componentCount = 2;
    tagCombineGroup(*Scaled);
    auto Ints = makeInfo();
    for (unsigned K = 0; K < 2; ++K)
      Ints->setComponent(K, createCast(Instruction::FPToSI,
                                       Scaled->getComponent(K), i32Ty));
    Ints->componentCount = 2;
    Coords = createOperand(std::move(Ints), CreatorSigned);
  }
  // Only a sampler symbol without an explicit binding, in a module whose sampler handles are i32,
  // takes the bindless path.
  if (samplerHandleType == i32Ty && Sampler->symbol &&
      Sampler->symbol->explicitBinding < 0)
    return emitBindlessSubpassLoad(Sampler, Coords, Flags, Components);
  if (Views >= 2) {
    Symbol *View = getViewIDSymbol(symbolManager);
    IRValueInfoPtr V;
    getOperandValue(View->operand, V);
    // Works on a copy, so the two-component coordinates remain as they were. The view ID becomes
    // component 2, the array layer.
    auto Layered = makeInfo(*Coords->info);
    Layered->setComponent(2, convertWidth(V->getComponent(0), i32Ty));
    Layered->componentCount = 3;
    // The copied vector and combine group describe two components. Both must be cleared, or later
    // code could take them for the three-component value.
    Layered->cachedVector = nullptr;
    Layered->combineGroup = nullptr;
    Coords = createOperand(std::move(Layered), CreatorSigned);
  }
  bool NoRounding = Options.disableArrayRounding();
  // The fetch flag is added here, so callers pass only the flags that describe the result.
  return emitTextureSample(Sampler, Coords, sampleNumberOrZero(SampleNumber),
                           nullptr, nullptr, nullptr, false,
                           Flags | FlagSampleFetch, NoRounding, nullptr);
}

// Builds the image load directly from the texture handle, without emitTextureSample. The load
// always returns four components, and the requested number is extracted afterwards.
IROperand *LLVMIRGen::emitBindlessSubpassLoad(IROperand *Sampler,
                                              IROperand *Coordinates,
                                              uint32_t Flags,
                                              unsigned Components) {
  Value *SamplerHandle = nullptr, *TextureHandle = nullptr;
  emitBindlessHandles(Sampler, SamplerHandle, TextureHandle, nullptr, false);
  // Either flag selects the integer load; the sixteen-bit flag then picks the width of its
  // elements.
  bool Integer = Flags & (FlagResultInteger | FlagResultUnsigned);
  bool Sixteen = Flags & FlagResult16;
  Type *Scalar = Integer ? (Sixteen ? static_cast<Type *>(i16Ty) : i32Ty)
                         : (Sixteen ? halfTy : floatTy);
  auto *ResultTy = FixedVectorType::get(Scalar, 4);
  IRValueInfoPtr C;
  getOperandValue(Coordinates, C);
  Value *X = convertWidth(C->getComponent(0), i32Ty);
  // Missing coordinates become 0, so a position with two components reads layer 0.
  Value *Y = C->getComponentCount() > 1 ? convertWidth(C->getComponent(1), i32Ty)
                                        : static_cast<Value *>(zeroI32);
  Value *Layer = C->getComponentCount() > 2
                     ? convertWidth(C->getComponent(2), i32Ty)
                     : static_cast<Value *>(zeroI32);
  Value *Handle = createCast(Instruction::IntToPtr,
                             convertWidth(TextureHandle, i32Ty),
                             PointerType::get(*llvmContext, 0));
  unsigned Id = Integer ? VI::vgpu_ldiba : VI::vgpu_fldiba;
  Function *Load = VI::getDeclaration(*module, Id, {ResultTy, i32Ty});
  SmallVector<Value *, 9> Args = {Handle, X, Y, Layer};
  // The declaration decides how many operands the load has; those after the layer are filled with
  // i32 zeros.
  while (Args.size() < Load->getFunctionType()->getNumParams())
    Args.push_back(zeroI32);
  Value *Texel = createCallInst(Load, Args, "", SafeMathNone);
  auto Out = makeInfo();
  // A count of 0 asks for all four components, and larger requests are cut to 4.
  unsigned N = Components ? std::min(Components, 4u) : 4u;
  if (N < 4) {
    for (unsigned K = 0; K < N; ++K)
      Out->setComponent(K, createExtractElement(Texel, K, 0));
  } else {
    for (unsigned K = 0; K < 4; ++K)
      Out->setComponent(K, createExtractElement(Texel, K, 0));
    // The loaded vector is kept only when all four components are wanted; for fewer, its width
    // would not match the component count.
    Out->cachedVector = Texel;
  }
  Out->componentCount = int32_t(N);
  return createOperandWithFlags(std::move(Out), Sixteen,
                                Flags & FlagResultInteger,
                                Flags & FlagResultUnsigned);
}
