//===- LLVMIRGenImages.cpp - Storage-image access ---------------------------===//
//
// Image loads, stores, atomics and size queries become GPU image intrinsic
// calls named after their element and coordinate types, with a constant
// pair {dimension class, access flags}. Formats the hardware cannot access
// directly on some families travel as one 32-bit word and are converted in
// code. Every unit an access touches is marked in the meta-information.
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

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <cstdarg>
#include <cstdio>

using namespace llvm;
using namespace vglc::texture;
namespace VI = vgpu::Intrinsic;

namespace {
// Slot number packBlockCoords hands to getCachedIntrinsic to fetch its two-operand i32 minimum.
constexpr unsigned SlotUMin16 = 38;
// Index into dxMetaInfo. emitGfxImageAccess sets bit 27 of this word for both block-match kinds.
constexpr unsigned BlockMatchMetaWord = 25;

// Two layout bits that decide which unit table an image occupies and which binding flag its access
// carries. They are kept apart because bit 9 overrides bit 8, while the size query also needs bit
// 8 on its own.
struct ImageBinding {
  bool bit8 = false;
  bool bit9 = false;
  // True only for bit 8 without bit 9. With both set the image counts as a bit-9 binding, so
  // callers should use this instead of testing bit8 when they choose a unit table.
  bool byBit8() const { return bit8 && !bit9; }
};

// A null symbol yields both bits false, so bit8 or bit9 being true also proves that the symbol
// exists.
ImageBinding bindingOf(const Symbol *Sym) {
  ImageBinding B;
  if (Sym) {
    B.bit8 = Sym->type.layoutWord & (1u << 8);
    B.bit9 = Sym->type.layoutWord & (1u << 9);
  }
  return B;
}

// The descriptor-set nibble the image intrinsics carry, signed.
int32_t descriptorField(const Symbol *Sym) {
  if (!Sym)
    return 0;
  // Bits 16 to 19 hold the field as a four-bit two's complement number.
  int32_t F = int32_t((Sym->componentWord >> 16) & 0xF);
  // Sign extension by hand: 7 stays 7, 8 becomes -8 and 15 becomes -1. Call sites therefore build
  // the operand with ConstantInt::getSigned.
  return F >= 8 ? F - 16 : F;
}

// The format sits in bits 16 to 23 of the basic word. An image without a symbol reports 0.
uint32_t imageFormatOf(const Symbol *Sym) {
  return Sym ? (Sym->type.basicWord >> 16) & 0xFF : 0;
}

// The signed and unsigned code ranges are adjacent and disjoint. A code outside both is handled as
// a float image, so an integer image type added elsewhere must fall into one of them.
bool isSignedImage(uint32_t Code) { return Code >= 171 && Code <= 181; }
bool isUnsignedImage(uint32_t Code) { return Code >= 182 && Code <= 192; }
// On the converted path these formats keep their four native lanes and only gain an access flag.
// No packing or unpacking follows.
bool isFourChannel32(uint32_t F) {
  return F == FormatRGBA32F || F == FormatRGBA32I || F == FormatRGBA32UI;
}
// On the converted path these formats are loaded as two 32-bit words holding two channels each,
// and their stores are rejected.
bool isFourChannel16(uint32_t F) {
  return F == FormatRGBA16F || F == FormatRGBA16I || F == FormatRGBA16UI;
}
// Used on the effective format, so a texel that travels as one R32UI word passes this test
// whatever the declared format was.
bool isSingleChannel32(uint32_t F) {
  return F == FormatR32F || F == FormatR32I || F == FormatR32UI;
}
// Spells the element part of an intrinsic name. Any type other than float, half or i16 comes out
// as "i32", so callers must pass a scalar that is one of these four.
const char *typeText(Type *T) {
  if (T->isFloatTy())
    return "f32";
  if (T->isHalfTy())
    return "f16";
  return T->isIntegerTy(16) ? "i16" : "i32";
}
} // namespace

// Formats in two passes, first measuring and then writing, so intrinsic names have no fixed length
// limit. An empty result or a formatting error gives an empty string.
std::string LLVMIRGen::formatName(const char *Format, ...) {
  va_list Args;
  va_start(Args, Format);
  va_list Copy;
  // vsnprintf consumes the list it is given, so the measuring pass works on a copy and leaves Args
  // intact for the second pass.
  va_copy(Copy, Args);
  int N = std::vsnprintf(nullptr, 0, Format, Copy);
  va_end(Copy);
  std::string Out;
  if (N > 0) {
    // vsnprintf also writes a terminating zero. The string grows by one byte to take it and is cut
    // back afterwards, since a stray zero would become part of the function name.
    Out.resize(size_t(N) + 1);
    std::vsnprintf(&Out[0], Out.size(), Format, Args);
    Out.resize(size_t(N));
  }
  va_end(Args);
  return Out;
}

// Looks the image's type code up in ImageDimensions and returns the first row that lists it. The
// outputs are written only on a match, and a code without a row is treated as unreachable.
void LLVMIRGen::getImageDimension(IROperand *Image, uint32_t &Dimension,
                                  uint32_t &SizeComponents) {
  // A missing image or symbol becomes code 0. The loop skips zero entries, so code 0 can never
  // match the unused cells of a row and ends in the unreachable case.
  uint32_t Code = Image && Image->symbol ? Image->symbol->type.typeCode : 0;
  for (const ImageDimensionRow &Row : ImageDimensions)
    for (uint16_t C : Row.codes)
      if (C && C == Code) {
        Dimension = Row.dimension;
        SizeComponents = Row.sizeComponents;
        return;
      }
  VGPU_UNREACHABLE("image type outside the dimension table");
}

// Unit 37, for example, sets bit 5 of word 18 (17 + 37 / 32). Units from 64 up are ignored,
// because the index would otherwise run past the two words.
void LLVMIRGen::markUavUnitUsed(uint32_t Unit) {
  // Words 17 and 18 hold the 64 storage units.
  if (Unit < 64)
    dxMetaInfo[17 + Unit / 32] |= 1u << (Unit % 32);
}

// Form for images without a sample index. The null sample reaches the intrinsic as an undefined
// i32.
IROperand *LLVMIRGen::emitImageLoadStore(unsigned OperatorCode,
                                         IROperand *Image,
                                         IROperand *Coordinates,
                                         IROperand *Data, bool IsLoad,
                                         Symbol *Sym) {
  return emitImageLoadStore(OperatorCode, Image, Coordinates, nullptr, Data,
                            IsLoad, Sym);
}

// Chooses the access class, element type and flags from the symbol's type, format and binding,
// then emits a load or a store. A load returns a four-component operand and a store returns null.
// The order matters: the converted path settles the effective format first, and both the element
// type and the flags are derived from it.
IROperand *LLVMIRGen::emitImageLoadStore(unsigned OperatorCode,
                                         IROperand *Image,
                                         IROperand *Coordinates,
                                         IROperand *Sample, IROperand *Data,
                                         bool IsLoad, Symbol *Sym) {
  if (!Image || !Coordinates)
    VGPU_UNREACHABLE("");
  // An explicit symbol takes precedence over the image's own. Type code, format, binding and
  // descriptor field all come from the one chosen here, while the address still comes from Image.
  if (!Sym)
    Sym = Image->symbol;
  if (!Sym)
    VGPU_UNREACHABLE("image access without its symbol");
  unsigned Family = unsigned(context->getFamily());
  bool Api1 = compiler->options().apiType() == 1;

  // 1. Classes.
  uint32_t Code = Sym->type.typeCode;
  bool SignedImg = isSignedImage(Code), UnsignedImg = isUnsignedImage(Code);
  // The two precision scales run in opposite directions. Operand mode 3 selects 16-bit elements,
  // whereas symbol precision 3 selects 32-bit ones. A store follows its data and a load, which has
  // none, follows the symbol.
  bool High = Data ? Data->getPrecisionMode() != 3
                   : Sym->type.getPrecision() == 3;
  uint32_t Format = imageFormatOf(Sym);

  // 3. The converted path.
  bool Converted =
      Api1 && ((Family == 1 && Format != FormatR32F && Format != FormatR32I) ||
               (Family == 2 && Format == FormatRGBA8Snorm));
  uint32_t Access = UnsignedImg ? AccessUnsigned
                    : SignedImg ? AccessSigned
                                : AccessFloat;
  // The format the intrinsic works with. Format itself stays unchanged, because the pack and
  // unpack steps still need the declared one.
  uint32_t Effective = Format;
  bool AsWord = false, Unpack16 = false;
  if (Converted) {
    if (isFourChannel32(Format)) {
      Access |= AccessConverted32x4;
    } else if (isFourChannel16(Format)) {
      Access |= AccessConverted16x4;
      // Only loads have a two-word form. A store would need two packed words, and
      // convertPackedImageTexel rejects it as well.
      if (!IsLoad)
        VGPU_UNREACHABLE("store of a 16-bit four-channel converted format");
      Unpack16 = true;
    } else {
      // Any other converted format is treated as one R32UI word: a store packs its texel before
      // the call and a load unpacks it after.
      AsWord = true;
      Effective = FormatR32UI;
    }
  }
  // Packed words are raw bits, so they are forced to unsigned 32-bit integers even when the image
  // type is float or the data is 16 bits wide. A half element would lose the upper half of the
  // word.
  bool ElemInt = SignedImg || UnsignedImg || AsWord || Unpack16;
  bool ElemUnsigned = UnsignedImg || AsWord || Unpack16;
  bool Elem32 = High || AsWord || Unpack16;
  // The class in the low three bits is replaced, not combined. A float image read as a word must
  // reach the intrinsic as unsigned.
  if (AsWord || Unpack16)
    Access = (Access & ~7u) | AccessUnsigned;

  // 4. Units.
  ImageBinding B = bindingOf(Sym);
  // A negative explicit binding means that none was given, and no unit is marked then.
  if (Sym->explicitBinding >= 0) {
    // Only a bit-8 image outside API type 1 occupies an image unit. Every other explicit binding
    // counts as a storage unit.
    if (B.byBit8() && !Api1)
      markImageUnitUsed(uint32_t(Sym->explicitBinding));
    else
      markUavUnitUsed(uint32_t(Sym->explicitBinding));
  }
  if (B.byBit8() && !Api1)
    Access |= AccessBit8Binding;
  // The test uses the effective format: an RGBA8 store converted to one R32UI word does not get
  // this flag for its format, while an unconverted RGBA8 store under API type 1 does.
  if (B.bit9 || (!IsLoad && Api1 && !isSingleChannel32(Effective)))
    Access |= AccessBit9Binding;
  // Needs both layout bits clear. Loads qualify on every family, stores only on families up to 2.
  if (isSingleChannel32(Effective) && !B.bit8 && !B.bit9 &&
      (IsLoad || Family <= 2))
    Access |= AccessSingleChannel32;
  // The dimension comes from the operator code here. Atomics, size queries and block matches take
  // it from the image type through getImageDimension instead.
  uint32_t Dimension = getImageOperatorDimension(OperatorCode, B.byBit8());

  // 5. Coordinates.
  SmallVector<Value *, 4> Cs;
  readComponents(Coordinates, Cs);
  // One-dimensional coordinates get a zero second component, so the intrinsic is never asked for a
  // one-lane vector. The padding comes before the width conversion so that both lanes end up with
  // the same type.
  if (Cs.size() == 1)
    Cs.push_back(Constant::getNullValue(Cs[0]->getType()));
  // The coordinate width follows the coordinates' own precision and is independent of the element
  // width. It also becomes part of the intrinsic name.
  bool Coord16 = Coordinates->getPrecisionMode() == 3;
  Type *CoordTy = Coord16 ? i16Ty : i32Ty;
  for (Value *&V : Cs)
    V = convertWidth(V, CoordTy);
  Value *CoordVector = buildValueVector(Cs);

  // 6. The call.
  Type *Elem = ElemInt ? (Elem32 ? (Type *)i32Ty : i16Ty)
                       : (Elem32 ? floatTy : halfTy);
  // The intrinsics exchange four lanes whatever the format. Stores fill the missing ones and
  // packed loads ignore the extra ones.
  Type *TexelTy = FixedVectorType::get(Elem, 4);
  Value *Address = getResourceVariable(Image);
  if (!Address || !Address->getType()->isPointerTy())
    VGPU_UNREACHABLE("");
  uint32_t Pair[2] = {Dimension, Access};
  Value *PairValue = ConstantDataVector::get(*llvmContext, Pair);
  Value *Field = ConstantInt::getSigned(i32Ty, descriptorField(Sym));
  const char *CoordText = Coord16 ? "i16" : "i32";
  unsigned N = unsigned(Cs.size());
  // The sample operand is part of the signature even for images without samples, so it is filled
  // with undef.
  Value *SampleValue = UndefValue::get(i32Ty);
  if (Sample) {
    SmallVector<Value *, 4> S;
    readComponents(Sample, S);
    if (S.empty())
      VGPU_UNREACHABLE("image sample without a value");
    // Only the first component of the sample operand is used.
    SampleValue = convertWidth(S[0], i32Ty);
  }

  if (!IsLoad) {
    if (!Data)
      VGPU_UNREACHABLE("image store without a value");
    IROperand *Texel = Data;
    // Packing uses the declared format, as Effective is already R32UI here.
    if (AsWord)
      Texel = convertPackedImageTexel(Data, Format, false);
    SmallVector<Value *, 4> T;
    readComponents(Texel, T);
    Value *Lanes[4];
    for (unsigned I = 0; I < 4; ++I) {
      // Lanes the texel lacks become zero. A packed texel has its word in lane 0 and zeros in
      // lanes 1 to 3.
      Value *V = I < T.size() ? T[I] : Constant::getNullValue(Elem);
      // Width first, then kind: once the sizes agree, a remaining mismatch is integer against
      // float, which a bit cast resolves without changing the bits.
      V = convertWidth(V, Elem);
      if (V->getType() != Elem)
        V = createCast(Instruction::BitCast, V, Elem);
      Lanes[I] = V;
    }
    Value *TexelVector = buildValueVector(Lanes);
    // The name encodes lane count, coordinate type and element type. Two i32 coordinates and a
    // float texel give "llvm.vgpu.image.store.p0i32.v2i32.v4f32".
    std::string Name = formatName("llvm.vgpu.image.store.p0i32.v%d%s.v4%s", N,
                                  CoordText, typeText(Elem));
    Function *F = module->getFunction(Name);
    // The declaration is created once per module and found by name afterwards. The name and the
    // argument list must change together, or a later call would meet a declaration with another
    // signature.
    if (!F) {
      F = Function::Create(
          FunctionType::get(voidTy,
                            {Address->getType(), CoordVector->getType(), i32Ty,
                             TexelTy, v2i32Ty, i32Ty, i32Ty},
                            false),
          GlobalValue::ExternalLinkage, Name, module);
      vgpu::attachIntrinsicAttributes(*F);
    }
    createCallInst(F,
                   {Address, CoordVector, SampleValue, TexelVector,
                    PairValue, Field, zeroI32},
                   "", SafeMathNone);
    return nullptr;
  }

  // Element type first and coordinates last, the reverse of the store name:
  // "llvm.vgpu.image.load.v4f32.p0i32.v2i32".
  std::string Name = formatName("llvm.vgpu.image.load.v4%s.p0i32.v%d%s",
                                typeText(Elem), N, CoordText);
  Function *F = module->getFunction(Name);
  if (!F) {
    F = Function::Create(
        FunctionType::get(TexelTy,
                          {Address->getType(), CoordVector->getType(), i32Ty,
                           v2i32Ty, i32Ty, i32Ty},
                          false),
        GlobalValue::ExternalLinkage, Name, module);
    vgpu::attachIntrinsicAttributes(*F);
  }
  // The arguments match the store's without the texel vector. The last zero is a constant operand
  // in both.
  CallInst *Call = createCallInst(
      F, {Address, CoordVector, SampleValue, PairValue, Field, zeroI32},
      "", SafeMathNone);

  // 7. The texel.
  auto Info = makeInfo();
  for (unsigned I = 0; I < 4; ++I)
    Info->setComponent(I, createExtractElement(Call, I, 0));
  Info->componentCount = 4;
  // These flags describe the raw lanes. For a packed load that is unsigned 32-bit, which the
  // conversion below replaces with the flags of the unpacked value.
  IROperand *Result = createOperandWithFlags(std::move(Info), !Elem32,
                                             ElemInt,
                                             ElemUnsigned);
  if (AsWord || Unpack16)
    Result = convertPackedImageTexel(Result, Format, true);
  return Result;
}

// Translates between a texel and its packed words. Stores go from components to one word and loads
// from one or two words to components. Each format needs matching cases in both switches, or a
// value written through one would be read back through another conversion.
IROperand *LLVMIRGen::convertPackedImageTexel(IROperand *Texel,
                                              unsigned Format, bool IsLoad) {
  if (!Texel)
    VGPU_UNREACHABLE("");
  if (!IsLoad) {
    switch (Format) {
    case FormatRGBA16F:
    case FormatRGBA16I:
    case FormatRGBA16UI:
      VGPU_UNREACHABLE("store of a 16-bit four-channel converted format");
    case FormatRGBA8Snorm:
      return emitPackBuiltin(Texel, 126);
    case FormatRGBA8I:
      return packIntegerTexel(Texel, 130);
    case FormatRGBA8UI:
      return packIntegerTexel(Texel, 131);
    default:
      // Formats without a case of their own share code 128 for packing and its counterpart 129 in
      // the load switch.
      return emitPackBuiltin(Texel, 128);
    }
  }
  SmallVector<Value *, 4> Words;
  readComponents(Texel, Words);
  // One word as a 32-bit integer operand.
  auto WordOperand = [&](unsigned I) {
    Value *W = Words[I];
    // The words may arrive as another type, so they are brought to 32 bits and then reinterpreted
    // as integers, because the unpack step works on bits.
    if (!W->getType()->isIntegerTy(32))
      W = createCast(Instruction::BitCast, convertWidth(W, i32Ty), i32Ty);
    auto Info = makeInfo();
    Info->setComponent(0, W);
    Info->componentCount = 1;
    return createOperandWithFlags(std::move(Info), false, false, true);
  };
  // Each word yields two channels: word 0 gives components 0 and 1, word 1 gives components 2 and
  // 3. Both words go through the same unpack, so the flags of the first half hold for the whole
  // result.
  auto TwoWords = [&](auto Unpack) {
    IROperand *Low = Unpack(WordOperand(0));
    IROperand *HighHalf = Unpack(WordOperand(1));
    SmallVector<Value *, 4> L, H;
    readComponents(Low, L);
    readComponents(HighHalf, H);
    auto Info = makeInfo();
    Info->setComponent(0, L[0]);
    Info->setComponent(1, L[1]);
    Info->setComponent(2, H[0]);
    Info->setComponent(3, H[1]);
    Info->componentCount = 4;
    return createOperandWithFlags(std::move(Info), Low->getPrecisionMode() == 3,
                                  Low->isSigned(),
                                  Low->flags & OperandUnsigned);
  };
  switch (Format) {
  case FormatRGBA16F:
    return TwoWords([&](IROperand *W) { return emitUnpackBuiltin(W, 125); });
  case FormatRGBA16I:
    return TwoWords([&](IROperand *W) { return unpackIntegerTexel(W, 136); });
  case FormatRGBA16UI:
    return TwoWords([&](IROperand *W) { return unpackIntegerTexel(W, 137); });
  case FormatRGBA8Snorm:
    return emitUnpackBuiltin(WordOperand(0), 127);
  case FormatRGBA8I:
    return unpackIntegerTexel(WordOperand(0), 134);
  case FormatRGBA8UI:
    return unpackIntegerTexel(WordOperand(0), 135);
  default:
    return emitUnpackBuiltin(WordOperand(0), 129);
  }
}

// Emits one atomic call for operator codes 521 to 528 and returns the call's scalar result in the
// type of the data operand. Data and Compare may be null.
IROperand *LLVMIRGen::emitImageAtomic(unsigned OperatorCode,
                                      const ImageAccess &Access,
                                      IROperand *Data, IROperand *Compare) {
  if (OperatorCode < 521 || OperatorCode > 528 || !Access.image ||
      !Access.coordinates)
    VGPU_UNREACHABLE("");
  Symbol *Sym = Access.symbol ? Access.symbol : Access.image->symbol;
  uint32_t Dimension = 0, Count = 0;
  // The dimension is looked up through the image's own symbol. Access.image therefore needs one
  // even when Access.symbol is given.
  getImageDimension(Access.image, Dimension, Count);
  uint32_t Code = Sym ? Sym->type.typeCode : 0;
  uint32_t Kind = isUnsignedImage(Code) ? AccessUnsigned
                  : isSignedImage(Code) ? AccessSigned
                                        : AccessFloat;
  SmallVector<Value *, 4> Cs;
  readComponents(Access.coordinates, Cs);
  if (Cs.size() == 1)
    Cs.push_back(Constant::getNullValue(Cs[0]->getType()));
  // Atomic coordinates are brought to 32 bits whatever their precision, so the name carries no
  // coordinate type.
  for (Value *&V : Cs)
    V = convertWidth(V, i32Ty);
  Value *CoordVector = buildValueVector(Cs);
  // Takes the first component of an operand, or the default when the operand is absent. The
  // intrinsic has fixed data and compare slots, so operations that use fewer operands still fill
  // both.
  auto Scalar = [&](IROperand *Op, Value *Default) -> Value * {
    if (!Op)
      return Default;
    SmallVector<Value *, 4> V;
    readComponents(Op, V);
    return convertWidth(V[0], i32Ty);
  };
  Value *DataValue = Scalar(Data, zeroI32);
  Value *CompareValue =
      Scalar(Compare, Constant::getNullValue(DataValue->getType()));
  // Data and compare share one type in the signature. The default already matches, so only a
  // compare operand that was passed in can need this cast.
  if (CompareValue->getType() != DataValue->getType())
    CompareValue = createCast(Instruction::BitCast, CompareValue,
                              DataValue->getType());
  Value *Address = getResourceVariable(Access.image);
  if (!Address || !Address->getType()->isPointerTy())
    VGPU_UNREACHABLE("");
  // The suffix names the data type, while the return type stays i32 in every variant.
  std::string Name =
      formatName("llvm.vgpu.image.atomics.i32.%s", typeText(DataValue->getType()));
  Function *F = module->getFunction(Name);
  if (!F) {
    F = Function::Create(
        FunctionType::get(i32Ty,
                          {Address->getType(), CoordVector->getType(),
                           DataValue->getType(), DataValue->getType(), v2i32Ty,
                           i32Ty, i32Ty, i32Ty},
                          false),
        GlobalValue::ExternalLinkage, Name, module);
    vgpu::attachIntrinsicAttributes(*F);
  }
  // The second element is the plain class here, without the binding and format flags that loads
  // and stores add.
  uint32_t Pair[2] = {Dimension, Kind};
  Value *R = createCallInst(
      F,
      {Address, CoordVector, DataValue, CompareValue,
       ConstantDataVector::get(*llvmContext, Pair),
       getI32Constant(OperatorCode - 520),
       ConstantInt::getSigned(i32Ty, descriptorField(Sym)), zeroI32},
      "", SafeMathNone);
  // The call returns i32, so for float data the bits are reinterpreted to give the caller a value
  // of the type it passed in.
  if (R->getType() != DataValue->getType())
    R = createCast(Instruction::BitCast, R, DataValue->getType());
  auto Info = makeInfo();
  Info->setComponent(0, R);
  Info->componentCount = 1;
  return createOperandWithFlags(std::move(Info), false, Kind != AccessFloat,
                                Kind == AccessUnsigned);
}

// Asks for the image's extent and returns it as signed 32-bit components, as many as the dimension
// table gives for the type.
IROperand *LLVMIRGen::emitImageSizeQuery(IROperand *Image) {
  uint32_t Dimension = 0, Count = 0;
  getImageDimension(Image, Dimension, Count);
  Symbol *Sym = Image->symbol;
  ImageBinding B = bindingOf(Sym);
  uint32_t Access = 0;
  // Unlike the load and store path, this flag depends on bit 8 alone, whether or not bit 9 is set.
  // Sym needs no null check inside, since bindingOf reports bit 8 only for an existing symbol.
  if (B.bit8) {
    Access |= AccessBit8Binding;
    if (!B.bit9 && Sym->explicitBinding >= 0)
      markImageUnitUsed(uint32_t(Sym->explicitBinding));
  }
  if (B.bit9)
    Access |= AccessBit9Binding;
  Value *Address = getResourceVariable(Image);
  if (!Address || !Address->getType()->isPointerTy())
    VGPU_UNREACHABLE("");
  // A single size is returned as a plain i32, not as a one-lane vector, which is why the result is
  // unpacked in two ways below.
  Type *ResultTy = Count == 1 ? (Type *)i32Ty : FixedVectorType::get(i32Ty, Count);
  // Without a recorded storage type the pointer overload falls back to i32.
  Type *Pointee = Image->info->storageType ? Image->info->storageType : i32Ty;
  Function *Query = VI::getDeclaration(
      *module, VI::vgpu_image_query,
      {ResultTy, VI::OverloadType::pointerTo(
                     Pointee, Address->getType()->getPointerAddressSpace())});
  uint32_t Pair[2] = {Dimension, Access};
  Value *R = createCallInst(
      Query,
      {Address, ConstantDataVector::get(*llvmContext, Pair),
       getI32Constant(B.byBit8() ? 8 : 4),
       ConstantInt::getSigned(i32Ty, descriptorField(Sym)), zeroI32},
      "", SafeMathNone);
  auto Info = makeInfo();
  if (Count == 1) {
    Info->setComponent(0, R);
  } else {
    for (unsigned I = 0; I < Count; ++I)
      Info->setComponent(I, createExtractElement(R, I, 0));
    if (Dimension == 14) {
      // Cube arrays count faces: six per layer.
      Value *Faces = createCast(Instruction::Trunc,
                                Info->getComponent(Count - 1), i16Ty);
      // 24 faces give 4 layers. The division runs at 16 bits with sign, so the face count has to
      // stay at or below 32767 to survive the truncation.
      Value *Layers = createBinaryOp(Instruction::SDiv, Faces,
                                     ConstantInt::get(i16Ty, 6));
      // Replaces the face count in the last component. Width and height stay as the query returned
      // them.
      Info->setComponent(Count - 1,
                         createCast(Instruction::SExt, Layers, i32Ty));
    }
  }
  Info->componentCount = int32_t(Count);
  return createOperandWithFlags(std::move(Info), false, true, false);
}

// Packs two coordinate pairs into a v2i32, A in lane 0 and B in lane 1, each as x + (y << 16). The
// pair (20, 3) becomes 20 + 196608 = 196628.
Value *LLVMIRGen::packBlockCoords(IROperand *A, IROperand *B) {
  if (!A || !B)
    VGPU_UNREACHABLE("");
  Function *UMin = getCachedIntrinsic(SlotUMin16, false, i32Ty, {i32Ty, i32Ty});
  // The largest 14-bit value. Clamping keeps x out of the upper half of the word and y << 16 below
  // 2^30; 20000 becomes 16383.
  Value *Limit = getI32Constant(16383);
  Value *Packed = UndefValue::get(v2i32Ty);
  unsigned Lane = 0;
  for (IROperand *Op : {A, B}) {
    SmallVector<Value *, 4> C;
    readComponents(Op, C);
    // Both x and y are read, so a scalar operand is rejected. Components past the second are
    // ignored.
    if (C.size() < 2)
      VGPU_UNREACHABLE("");
    Value *X = createCallInst(UMin, {convertWidth(C[0], i32Ty), Limit}, "",
                              SafeMathNone);
    Value *Y = createCallInst(UMin, {convertWidth(C[1], i32Ty), Limit}, "",
                              SafeMathNone);
    // The clamped x never reaches bit 16, so the addition cannot carry into y.
    Value *Word = createBinaryOp(Instruction::Add, X,
                                 createBinaryOp(Instruction::Shl, Y, i32_16));
    Packed = createInsertElementAt(Packed, Word, Lane++);
  }
  return Packed;
}

// Packs both operands with packBlockCoords and returns the two result lanes as a signed
// two-component integer.
IROperand *LLVMIRGen::emitCalcBlockInfo(IROperand *A, IROperand *B) {
  Value *Packed = packBlockCoords(A, B);
  Function *F = VI::getDeclaration(*module, VI::vgpu_calculateBlockInfo);
  Value *R = createCallInst(F, {Packed}, "", SafeMathNone);
  auto Info = makeInfo();
  Info->setComponent(0, createExtractElement(R, 0, 0));
  Info->setComponent(1, createExtractElement(R, 1, 0));
  Info->componentCount = 2;
  return createOperandWithFlags(std::move(Info), false, true, false);
}

// Emits one block-match call on a target and a reference image. The last constant selects the
// kind: operator 540 passes 2 and 541 passes 3. The result has four half or float lanes as Half
// asks.
IROperand *LLVMIRGen::emitGfxImageAccess(IROperand *Target,
                                         IROperand *TargetCoords,
                                         IROperand *Reference,
                                         IROperand *ReferenceCoords,
                                         IROperand *BlockSize,
                                         unsigned OperatorCode, bool Half) {
  if (OperatorCode != 540 && OperatorCode != 541)
    VGPU_UNREACHABLE("block match of an unknown kind");
  if (!Target || !TargetCoords || !Reference)
    VGPU_UNREACHABLE("");
  // 1. Handles.
  Value *TargetVar = getResourceVariable(Target);
  Value *ReferenceVar = getResourceVariable(Reference);
  if (!TargetVar || !ReferenceVar)
    VGPU_UNREACHABLE("");
  // The updater gets the current block before any address or handle is emitted, so that it does
  // not keep a block from earlier work.
  moduleUpdater.insertBlock = insertBlock;
  // The target's address is emitted once and shared by both of its handles, which differ only in
  // the last argument.
  Value *TargetAddress = emitResourceAddress(Target->info.get());
  Value *Target2 = emitResourceHandle(TargetVar, TargetAddress, 2);
  Value *Target1 = emitResourceHandle(TargetVar, TargetAddress, 1);
  Value *Reference2 = emitResourceHandle(
      ReferenceVar, emitResourceAddress(Reference->info.get()), 2);
  for (IROperand *Op : {Target, Reference})
    if (Op->symbol)
      Op->symbol->flags |= 1u << 29;
  // 2. Target coordinates.
  SmallVector<Value *, 4> TC;
  readComponents(TargetCoords, TC);
  for (Value *&V : TC)
    V = convertWidth(V, i32Ty);
  Value *TargetVector = buildValueVector(TC);
  // 3. The reference value.
  Value *RefValue;
  // With both operands present they are clamped and packed into two words. With only one, its
  // components are passed on unpacked and unclamped, so the argument's type depends on which
  // operands the caller supplies.
  if (ReferenceCoords && BlockSize) {
    RefValue = packBlockCoords(ReferenceCoords, BlockSize);
  } else {
    IROperand *Single = ReferenceCoords ? ReferenceCoords : BlockSize;
    if (!Single)
      VGPU_UNREACHABLE("");
    SmallVector<Value *, 4> C;
    readComponents(Single, C);
    // Narrower components are widened with zeros, so they are read as unsigned. They must be
    // integers of less than 32 bits.
    for (Value *&V : C)
      if (V->getType() != i32Ty)
        V = createCast(Instruction::ZExt, V, i32Ty);
    RefValue = buildValueVector(C);
  }
  // 4. The call.
  uint32_t Dimension = 0, Count = 0;
  getImageDimension(Target, Dimension, Count);
  Type *ResultTy = FixedVectorType::get(Half ? halfTy : floatTy, 4);
  // The overload list holds the types of the actual arguments, so the declaration follows the
  // handle types and both the packed and the unpacked reference value.
  Function *F = VI::getDeclaration(
      *module, VI::vgpu_gfx_img,
      {ResultTy, Target2->getType(), TargetVector->getType(),
       Target1->getType(), Reference2->getType(), RefValue->getType()});
  uint32_t Pair[2] = {Dimension, AccessFloat};
  Value *R =
      createCallInst(F,
                     {Target2, TargetVector, Target1,
                      ConstantDataVector::get(*llvmContext, Pair), Reference2,
                      RefValue, getI32Constant(OperatorCode == 540 ? 2 : 3)},
                     "", SafeMathNone);
  // 5. The result.
  dxMetaInfo[BlockMatchMetaWord] |= 1u << 27;
  auto Info = makeInfo();
  for (unsigned I = 0; I < 4; ++I)
    Info->setComponent(I, createExtractElement(R, I, 0));
  Info->componentCount = 4;
  return createOperandWithFlags(std::move(Info), Half, false, false);
}
