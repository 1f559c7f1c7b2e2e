//===- SPVCodegenImages.cpp - Image and sampler instructions ---------------===//
//
// Combined image-samplers, sampling, fetching, gathering, queries and
// storage-image reads and writes become calls of the IR generator's texture
// and image emitters; the access flag word carries what each one does.
// Image operands whose skipping would change the result are refused by name.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"

#include "spir_v/codegen/SPVGrammar.h"

#include "gl_core/Include/es_sl_Types.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <spirv/unified1/spirv.hpp11>

using namespace llvm;

namespace {
// The spirv.hpp11 enums are scoped and do not convert to integers, so comparisons with the raw
// opcode word go through this cast.
constexpr uint32_t op(spv::Op O) { return uint32_t(O); }

// Image-operand mask bits.
constexpr uint32_t ImBias = 0x1, ImLod = 0x2, ImGrad = 0x4,
                   ImConstOffset = 0x8, ImOffset = 0x10, ImConstOffsets = 0x20,
                   ImSample = 0x40;

// Symbol flag: the image is read by a gather.
constexpr uint32_t SymbolGatherUse = 0x20000;

// Operator codes of the image load built-ins; a store is 11 more.
unsigned imageLoadCode(const ImageDescription &I) {
  // A dimension without a case, such as subpass data, yields 0, which callers can read as "no
  // operator code".
  switch (I.dim) {
  case Dim1D: return I.arrayed ? 499 : 498;
  case Dim2D:
    if (I.multisampled)
      return I.arrayed ? 504 : 503;
    return I.arrayed ? 502 : 501;
  case Dim3D: return 506;
  case DimCube: return I.arrayed ? 508 : 507;
  case DimRect: return 505;
  case DimBuffer: return 500;
  default: return 0;
  }
}
} // namespace

// The zero of an image without an operator code must stay zero, so 11 is added to a real code
// only. A 2D array loads with 502 and stores with 513.
unsigned spvImageOperatorCode(const ImageDescription &Image, bool Load) {
  unsigned Code = imageLoadCode(Image);
  return Code && !Load ? Code + 11 : Code;
}

// Bit must hold a single mask bit, because it is looked up as one enumerant; a bit the grammar
// does not name is reported as Unknown. The return value is the translators' failure code, so a
// caller can report and leave in one return statement.
int SPVCodegen::refuseImageOperand(uint32_t Opcode, uint32_t Bit) {
  const spvgrammar::SPVEnumerantDesc *E =
      spvgrammar::findEnumerant(spvgrammar::SPVKindImageOperands, Bit);
  reportError(std::string("Image operand ") + (E ? E->name : "Unknown") +
              " of " + spvgrammar::getOpcodeName(Opcode) + " not supported");
  return 0;
}

// Meant for modules that break a SPIR-V rule, as opposed to valid input that is not supported. It
// returns 0 like refuseImageOperand, and the message carries the current word index so the
// instruction can be found in the binary.
int SPVCodegen::refuseInvalidModule(uint32_t Opcode, const std::string &Why) {
  reportError("Invalid SPIR-V module: " + Why + " (" +
              spvgrammar::getOpcodeName(Opcode) + " at word " +
              std::to_string(currentWord) + ")");
  return 0;
}

// One result answers two questions: 0 means the id is not an integer scalar or vector, anything
// else is the component count. An ivec3 has its component type in operands[0] and 3 in
// operands[1], giving 3; a float vector gives 0, and so does an id at or past idBound, which is
// never looked up.
unsigned SPVCodegen::integerComponents(uint32_t Id) {
  const TypeRecord *T = Id < idBound ? idTypes.lookup(Id) : nullptr;
  unsigned N = 1;
  if (T && T->kind == TypeVector) {
    N = T->operands[1];
    T = typeManager->getRecord(T->operands[0]);
  }
  return T && T->kind == TypeInteger ? N : 0;
}

namespace {
// Coordinate components of an image's dimensions (a cube's direction).
unsigned dimCoordinates(const ImageDescription &I) {
  // Indexed by the dimension's value, so the entries must stay in the order of the SPIR-V Dim
  // enumerants: 1D, 2D, 3D, Cube, Rect, Buffer, SubpassData. Larger values fall back to one
  // component.
  static const unsigned Components[] = {1, 2, 3, 3, 2, 1, 2};
  return I.dim < 7 ? Components[I.dim] : 1;
}

// Integer components that address a texel: the dimensions and the layer;
// a cube's face and layer in one component.
unsigned texelCoordinates(const ImageDescription &I) {
  // A 2D array takes 2 + 1 = 3 components. A cube takes 3 whether it is arrayed or not, since the
  // layer shares a component with the face.
  return I.dim == DimCube ? 3 : dimCoordinates(I) + (I.arrayed ? 1 : 0);
}

// Components of a size query's result.
unsigned sizeComponents(const ImageDescription &I) {
  // A cube's faces have a width and a height, so its size has two components where its direction
  // has three. A cube array therefore gives 3, the last being the layer count.
  unsigned N = I.dim == DimCube ? 2 : dimCoordinates(I);
  return N + (I.arrayed ? 1 : 0);
}
} // namespace

// A pointer to one texel of a storage image, read by the atomics.
int SPVCodegen::translateImageTexelPointer(const uint32_t *Ops) {
  constexpr uint32_t Opcode = op(spv::Op::OpImageTexelPointer);
  constexpr uint32_t StorageImage = 11;
  uint32_t TypeId, Id;
  const TypeRecord *R;
  // Reading the result moves Ops past the type and id words, so from here Ops[0] is the image
  // pointer, Ops[1] the coordinate and Ops[2] the sample.
  readResultWithType(Ops, TypeId, Id, R);
  if (!R || R->kind != TypePointer || R->operands[1] != StorageImage)
    return refuseInvalidModule(Opcode,
                               "the result is no pointer of class Image");
  const TypeRecord *Texel = typeManager->getRecord(R->operands[0]);
  if (!Texel || (Texel->kind != TypeInteger && Texel->kind != TypeFloat &&
                 Texel->kind != TypeVoid))
    return refuseInvalidModule(Opcode, "the result does not point to a scalar");
  // The operand is the pointer to the image variable, not a loaded image, so the image type lies
  // one step behind the pointer type.
  const TypeRecord *P = idTypes.lookup(Ops[0]);
  const TypeRecord *ImageType =
      P && P->kind == TypePointer ? typeManager->getRecord(P->operands[0])
                                  : nullptr;
  if (!ImageType || ImageType->kind != TypeImage)
    return refuseInvalidModule(Opcode, "the image is no pointer to an image");
  ImageDescription Desc;
  typeManager->getImageInfo(*ImageType, Desc);
  unsigned Needed = texelCoordinates(Desc);
  unsigned Given = integerComponents(Ops[1]);
  if (!Given)
    return refuseInvalidModule(Opcode, "the coordinate is no integer");
  // The count must match exactly here, whereas image reads and writes also accept a coordinate
  // with more components than needed.
  if (Given != Needed)
    return refuseInvalidModule(
        Opcode, "the coordinate has " + std::to_string(Given) +
                    " components, the image takes " + std::to_string(Needed));
  if (integerComponents(Ops[2]) != 1)
    return refuseInvalidModule(Opcode, "the sample is no integer scalar");
  // A single-sampled image has just sample 0, so the sample must be a constant that can be read
  // now. For a multisampled image any integer scalar passes, constant or not.
  if (!Desc.multisampled) {
    uint32_t Sample;
    if (!readConstantWord(Ops[2], "sample", Sample))
      return 0;
    if (Sample != 0)
      return refuseInvalidModule(
          Opcode, "the sample of a single-sampled image is not 0");
  }
  // No IR is emitted for the pointer. The three ids are kept under the result id, so whoever
  // consumes it has to resolve the image, coordinate and sample itself.
  imageTexelPointers[Id] = {Ops[0], Ops[1], Ops[2]};
  return 1;
}

// Chooses the translator and, for the shared sample and query path, the access bits that tell it
// what to do. The bits combine: 0x8 adds a depth reference, 0x10 a projective coordinate and 0x200
// a gather, so a depth gather is 0x208 and a projective depth sample 0x18. Count is the
// instruction's full word count, including the opcode word.
int SPVCodegen::translateImageInstruction(const uint32_t *Ops,
                                          uint32_t Opcode, uint32_t Count) {
  using O = spv::Op;
  switch (O(Opcode)) {
  case O::OpSampledImage:
    return translateSampledImage(Ops);
  case O::OpImageSampleImplicitLod:
  case O::OpImageSampleExplicitLod:
    return translateImageSampleOrQuery(Ops, Opcode, Count, 0);
  case O::OpImageSampleDrefImplicitLod:
  case O::OpImageSampleDrefExplicitLod:
    return translateImageSampleOrQuery(Ops, Opcode, Count, 0x8);
  case O::OpImageSampleProjImplicitLod:
  case O::OpImageSampleProjExplicitLod:
    return translateImageSampleOrQuery(Ops, Opcode, Count, 0x10);
  case O::OpImageSampleProjDrefImplicitLod:
  case O::OpImageSampleProjDrefExplicitLod:
    return translateImageSampleOrQuery(Ops, Opcode, Count, 0x18);
  case O::OpImageFetch:
    return translateImageSampleOrQuery(Ops, Opcode, Count, 0x1);
  case O::OpImageGather:
    return translateImageSampleOrQuery(Ops, Opcode, Count, 0x200);
  case O::OpImageDrefGather:
    return translateImageSampleOrQuery(Ops, Opcode, Count, 0x208);
  case O::OpImageRead:
  case O::OpImageWrite:
    return translateImageReadWrite(Ops, Opcode, Count);
  case O::OpImage:
    return translateImage(Ops);
  case O::OpImageQuerySizeLod:
  case O::OpImageQuerySize:
    return translateImageSampleOrQuery(Ops, Opcode, Count, 0x100);
  case O::OpImageQueryLod:
    return translateImageSampleOrQuery(Ops, Opcode, Count, 0x10000);
  case O::OpImageQueryLevels:
    return translateImageSampleOrQuery(Ops, Opcode, Count, 0x8000);
  case O::OpImageQuerySamples:
    return translateImageSampleOrQuery(Ops, Opcode, Count, 0x4000);
  default:
    // Format and order queries and the sparse instructions.
    return reportUnsupported(Opcode);
  }
}

// The operand of an image id: its variable's own operand, else its value.
IROperand *SPVCodegen::getImageOperand(uint32_t Id) {
  // An image held by a variable must be used through the symbol's operand, because the emitters
  // work from the symbol and the use is recorded in its flags. Ids without such an operand, for
  // example results of OpSampledImage, are resolved as ordinary values.
  auto S = symbols.find(Id);
  if (S != symbols.end() && S->second && S->second->operand) {
    S->second->flags |= 0x01004000u;
    return S->second->operand;
  }
  return getValue(Id);
}

// Combining emits no instruction. The new operand carries the image's info and symbol, with the
// sampler's info attached as extraInfo, and later sampling sees it as one image operand.
int SPVCodegen::translateSampledImage(const uint32_t *Ops) {
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  const TypeRecord *RT = typeManager->getRecord(TypeId);
  if (!RT || RT->kind != TypeSampledImage)
    return refuseInvalidModule(op(spv::Op::OpSampledImage),
                               "the result is no sampled image type");
  const TypeRecord *ST = typeManager->getRecord(idTypeIds.lookup(Ops[1]));
  // Types are compared by id, not by structure, so the image must have been declared with the very
  // type that the sampled image type names.
  if (idTypeIds.lookup(Ops[0]) != RT->operands[0])
    return refuseInvalidModule(op(spv::Op::OpSampledImage),
                               "the image is not of the result's image type");
  if (!ST || ST->kind != TypeSampler)
    return refuseInvalidModule(op(spv::Op::OpSampledImage),
                               "the sampler is no sampler");
  uint32_t Flags = getResultFlags(TypeId, Id);
  IROperand *Image = getImageOperand(Ops[0]);
  // The sampler is not looked up once the image has failed, which leaves a single null check for
  // both.
  IROperand *Sampler = Image ? getImageOperand(Ops[1]) : nullptr;
  if (!Image || !Sampler)
    return 0;
  auto Info = Image->info ? irGen->makeInfo(*Image->info)
                          : irGen->makeInfo();
  IROperand *Op = irGen->createOperand(std::move(Info), Flags, Image->symbol);
  if (Sampler->info)
    Op->extraInfo = irGen->makeInfo(*Sampler->info);
  values[Id] = Op;
  // The operand has room for one symbol and that is the image's, so the sampler's symbol is
  // remembered separately under the result id.
  sampledImageSamplers[Id] = Sampler->symbol;
  return 1;
}

// The reverse of translateSampledImage: it makes an operand for the image half that keeps the
// source's info and symbol, so queries and fetches on the result still find the variable.
int SPVCodegen::translateImage(const uint32_t *Ops) {
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  bool Sampled;
  if (!imageTypeOf(Ops[0], Sampled))
    return 0;
  if (!Sampled)
    return refuseInvalidModule(op(spv::Op::OpImage),
                               "the operand is no sampled image");
  const TypeRecord *ST = typeManager->getRecord(idTypeIds.lookup(Ops[0]));
  if (!ST || ST->kind != TypeSampledImage || ST->operands[0] != TypeId)
    return refuseInvalidModule(
        op(spv::Op::OpImage),
        "the result is not the sampled image's image type");
  IROperand *Source = getImageOperand(Ops[0]);
  if (!Source)
    return 0;
  uint32_t Flags = 0;
  if (typeManager->getRecord(TypeId))
    typeManager->getScalarKindFlags(TypeId, Flags);
  auto Info = Source->info ? irGen->makeInfo(*Source->info)
                           : irGen->makeInfo();
  IROperand *Op = irGen->createOperand(std::move(Info), Flags, Source->symbol);
  // Precision follows the source operand and not the result type, so the mask bits are cleared
  // before the source's are merged in.
  Op->flags = (Op->flags & ~uint32_t(OperandPrecisionMask)) |
              (Source->flags & OperandPrecisionMask);
  values[Id] = Op;
  return 1;
}

// The image type behind an image or sampled-image id; Sampled tells which.
const TypeRecord *SPVCodegen::imageTypeOf(uint32_t Id, bool &Sampled) {
  Sampled = false;
  const TypeRecord *R = idTypes.lookup(Id);
  // An id with no entry in idTypes may still be a variable. Its declared type is then used, with
  // the pointer removed if there is one.
  if (!R) {
    auto S = symbols.find(Id);
    if (S != symbols.end()) {
      auto T = idTypeIds.find(Id);
      const TypeRecord *P =
          T == idTypeIds.end() ? nullptr : typeManager->getRecord(T->second);
      R = P && P->kind == TypePointer ? typeManager->getRecord(P->operands[0])
                                      : P;
    }
  }
  // Arrays of images are peeled down to their element, however deeply they nest, before the
  // sampled-image wrapper is checked. Sampled becomes true just when that wrapper was found.
  while (R && R->kind == TypeArray)
    R = typeManager->getRecord(R->operands[0]);
  if (R && R->kind == TypeSampledImage) {
    Sampled = true;
    R = typeManager->getRecord(R->operands[0]);
  }
  if (!R || R->kind != TypeImage) {
    // The opcode sits in the low 16 bits of an instruction's first word, so the message can name
    // the instruction without the caller passing it in.
    reportError("Invalid SPIR-V module: ID " + std::to_string(Id) +
                " is not an image (" +
                spvgrammar::getOpcodeName(moduleWords[currentWord] & 0xFFFF) +
                " at word " + std::to_string(currentWord) + ")");
    return nullptr;
  }
  return R;
}

// Handles the whole family in stages: common checks and flags first, then the size, level-count
// and sample-count queries, which take no coordinate, then the level-of-detail query, and last the
// sampling, fetching and gathering that read image operands. Each query stage returns, so a new
// access kind must be placed before the first step that does not apply to it.
int SPVCodegen::translateImageSampleOrQuery(const uint32_t *Ops,
                                            uint32_t Opcode, uint32_t Count,
                                            uint32_t F) {
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  uint32_t R = getResultFlags(TypeId, Id);
  uint32_t ImageId = Ops[0];
  bool Sampled;
  const TypeRecord *ImageType = imageTypeOf(ImageId, Sampled);
  if (!ImageType)
    return 0;
  ImageDescription Desc;
  typeManager->getImageInfo(*ImageType, Desc);
  // Three words are taken off for the opcode, result type and result id. An instruction of 5 words
  // leaves 2 operands, the image and the coordinate.
  if (!checkImageOperandTypes(Opcode, TypeId, Ops, Count - 3, F, Desc))
    return 0;
  // Rectangle textures have no sampler shape (GLSL ES declares none).
  if (Desc.dim == DimRect && Desc.sampled != 2) {
    reportError(std::string("Image dimensionality Rect of ") +
                spvgrammar::getOpcodeName(Opcode) + " not supported");
    return 0;
  }
  uint32_t Flags = F;
  if (R & CreatorSigned)
    Flags |= 0x40;
  else if (R & CreatorUnsigned)
    Flags |= 0x80;
  if (Desc.dim == DimBuffer)
    Flags |= 0x1000;
  IROperand *Image = getImageOperand(ImageId);
  if (!Image)
    return 0;
  Symbol *Sym = Image->symbol;
  // The steps below read the symbol's type code and set flags on it, so an image value that cannot
  // be traced to a variable stops here.
  if (!Sym) {
    reportError(std::string("the image of ") + spvgrammar::getOpcodeName(Opcode) +
                " is not a variable");
    return 0;
  }
  if (Image->getPrecisionMode() == 3)
    Flags |= 0x20;
  // Sampling and gathering filter texels: no multisampled image.
  if (!(F & (0x1 | 0x100 | 0x4000 | 0x8000 | 0x10000)) && Desc.multisampled)
    return refuseInvalidModule(Opcode, "a multisampled image is sampled");

  if (F & 0x100) {
    // A level-less size query is of an image that has no levels.
    if (Opcode == op(spv::Op::OpImageQuerySize) && Desc.dim <= DimCube &&
        !Desc.multisampled && Desc.sampled == 1)
      return refuseInvalidModule(
          Opcode, "the image has levels: its size takes a level");
    unsigned Components = sizeComponents(Desc);
    // The result type has to match the image exactly: a 2D array needs a 3-component integer, a
    // buffer image a scalar.
    if (integerComponents(Id) != Components)
      return refuseInvalidModule(Opcode, "the result is no " +
                                             std::to_string(Components) +
                                             "-component integer");
    // Level stays null for OpImageQuerySize, which has no level operand; for the Lod form a level
    // that cannot be resolved ends the translation.
    IROperand *Level = nullptr;
    if (Opcode == op(spv::Op::OpImageQuerySizeLod) &&
        !(Level = getValue(Ops[1])))
      return 0;
    uint32_t Code = Sym->type.typeCode;
    IROperand *Result;
    // A combined image-sampler always takes the texture query. A separate image is told apart by
    // the type code of its symbol, with codes 58 to 103 treated as textures and the rest as
    // storage images.
    if (Sampled || (Code >= 58 && Code <= 103))
      Result = irGen->emitTextureSizeQuery(Image, Level, Flags);
    else
      Result = irGen->emitImageSizeQuery(Image);
    if (!Result)
      return 0;
    values[Id] = Result;
    return 1;
  }
  if (F & (0x8000 | 0x4000)) {
    IROperand *Result =
        irGen->emitImageInfoQuery(Image, Flags, (F & 0x4000) != 0);
    if (!Result)
      return 0;
    values[Id] = Result;
    return 1;
  }
  IROperand *Coordinate = getValue(Ops[1]);
  if (!Coordinate)
    return 0;
  // The image's dimensions and layer (a level query takes no layer).
  unsigned Needed = dimCoordinates(Desc);
  if (Desc.arrayed && !(F & 0x10000))
    ++Needed;
  // Extra components are accepted because a projective coordinate carries its divisor after the
  // others. A component count of 0 is taken as a scalar.
  if (std::max(1u, Coordinate->getComponentCount()) < Needed) {
    reportError(std::string("the coordinate of ") +
                spvgrammar::getOpcodeName(Opcode) + " has " +
                std::to_string(Coordinate->getComponentCount()) +
                " components, the image takes " + std::to_string(Needed));
    return 0;
  }
  if (F & 0x10000) {
    IROperand *Result =
        irGen->emitTextureQueryLod(Image, Coordinate, Flags | 0x400);
    if (!Result)
      return 0;
    values[Id] = Result;
    return 1;
  }

  // Operand words 0 and 1 were the image and coordinate. Gathers and depth comparisons have one
  // more fixed operand before the mask, either the gathered component or the depth reference; a
  // depth gather has the reference alone, so one word is taken even when both bits are set.
  uint32_t Next = 2;
  IROperand *Third = nullptr;
  if (F & (0x200 | 0x8)) {
    Third = getValue(Ops[Next++]);
    if (!Third)
      return 0;
  }
  IROperand *Level = nullptr, *Offset = nullptr, *GradX = nullptr,
            *GradY = nullptr;
  // The operand words after the result type and id.
  uint32_t Words = Count - 3;
  // The mask word is optional. A sample with an explicit level has 7 words in all, so Words is 4:
  // image, coordinate, mask at index 2 and the level at index 3.
  if (Next < Words) {
    uint32_t Mask = Ops[Next++];
    // Takes the next operand in order and fails if the instruction has run out of words, so a mask
    // that promises more than is there does not read into the next instruction.
    auto take = [&](IROperand *&Out) {
      if (Next >= Words)
        return false;
      Out = getValue(Ops[Next++]);
      return Out != nullptr;
    };
    // Operands that carry words and change the result if skipped.
    uint32_t Known = ImBias | ImLod | ImGrad | ImConstOffset | ImOffset |
                     ImConstOffsets | ImSample;
    // Refusal comes before any operand is taken, since an unknown bit could carry words and shift
    // those after it. The five tolerated bits carry none. The loop ends when the shift pushes the
    // bit out and leaves zero.
    for (uint32_t Bit = 1; Bit; Bit <<= 1)
      if ((Mask & Bit) && !(Known & Bit) &&
          Bit != uint32_t(spv::ImageOperandsMask::NonPrivateTexel) &&
          Bit != uint32_t(spv::ImageOperandsMask::VolatileTexel) &&
          Bit != uint32_t(spv::ImageOperandsMask::SignExtend) &&
          Bit != uint32_t(spv::ImageOperandsMask::ZeroExtend) &&
          Bit != uint32_t(spv::ImageOperandsMask::Nontemporal))
        return refuseImageOperand(Opcode, Bit);
    // SPIR-V lays the operands out in ascending order of their mask bits, so these tests must keep
    // that order. Bias and level share one variable, and flag 0x1 marks it as an explicit level.
    if (Mask & ImBias) {
      if (!take(Level))
        return 0;
    } else if (Mask & ImLod) {
      if (!take(Level))
        return 0;
      Flags |= 0x1;
    }
    if (Mask & ImGrad) {
      if (!take(GradX) || !take(GradY))
        return 0;
      Flags |= 0x4;
    }
    if (Mask & (ImConstOffset | ImOffset)) {
      if (!take(Offset))
        return 0;
      Flags |= 0x2;
    }
    // The constant offsets arrive as a single array id and reuse Offset. The flag 0x2002 is the
    // plain offset bit 0x2 plus 0x2000, which marks the array.
    if (Mask & ImConstOffsets) {
      if (!take(Offset))
        return 0;
      Flags |= 0x2002;
    }
    // The sample index also travels in Level, with 0x800 to tell it from a mipmap level.
    if (Mask & ImSample) {
      if (!take(Level))
        return 0;
      Flags |= 0x800;
    }
  }
  Flags |= 0x400;
  vglc::ShaderOptions Options = irGen->compiler
                                    ? irGen->compiler->options()
                                    : vglc::ShaderOptions(nullptr);
  bool OptionBit = Options.disableArrayRounding();
  IROperand *Result;
  if (F & 0x200) {
    Sym->flags |= SymbolGatherUse;
    Result = irGen->emitTextureGather(Image, Coordinate, Third, Offset, Flags,
                                      OptionBit);
  } else {
    Result = irGen->emitTextureSample(
        Image, Coordinate, Level, Offset, GradX, GradY,
        Sym->type.typeCode == 103, Flags, OptionBit,
        (F & 0x8) ? Third : nullptr);
  }
  if (!Result)
    return 0;
  values[Id] = Result;
  return 1;
}

// Reads have a result and writes do not, so Cursor is set to the image word in both cases and
// later indices count from it. For a 5-word read the operand count is 5 - 1 - 2 = 2; for a 4-word
// write it is 4 - 1 - 0 = 3, the third being the texel.
int SPVCodegen::translateImageReadWrite(const uint32_t *Ops, uint32_t Opcode,
                                        uint32_t Count) {
  bool Load = Opcode == op(spv::Op::OpImageRead);
  uint32_t TypeId = 0, Id = 0;
  const uint32_t *Cursor = Ops;
  if (Load)
    readResult(Cursor, TypeId, Id);
  uint32_t ImageId = Cursor[0];
  bool Sampled;
  const TypeRecord *ImageType = imageTypeOf(ImageId, Sampled);
  if (!ImageType)
    return 0;
  ImageDescription Desc;
  typeManager->getImageInfo(*ImageType, Desc);
  if (Desc.dim > DimSubpassData) {
    reportError("image dimensionality " + std::to_string(Desc.dim) +
                " not supported");
    return 0;
  }
  if (!checkStorageImageOperandTypes(Opcode, TypeId, Cursor,
                                     Count - 1 - uint32_t(Cursor - Ops), Desc))
    return 0;
  unsigned Needed = texelCoordinates(Desc);
  unsigned Given = integerComponents(Cursor[1]);
  if (!Given)
    return refuseInvalidModule(Opcode, "the coordinate is no integer");
  if (Given < Needed)
    return refuseInvalidModule(
        Opcode, "the coordinate has " + std::to_string(Given) +
                    " components, the image takes " + std::to_string(Needed));
  if (!Load) {
    // The texel's components are of the image's sampled kind.
    const TypeRecord *T = idTypes.lookup(Cursor[2]);
    // Just the component kind is compared, so an ivec4 texel fits an image of integer type while a
    // float vector does not.
    if (T && T->kind == TypeVector)
      T = typeManager->getRecord(T->operands[0]);
    const TypeRecord *S = typeManager->getRecord(Desc.sampledTypeId);
    if (!T || !S || T->kind != S->kind ||
        (T->kind != TypeInteger && T->kind != TypeFloat))
      return refuseInvalidModule(
          Opcode, "the texel is not of the image's sampled type");
  }
  IROperand *Image = getImageOperand(ImageId);
  IROperand *Coordinate = Image ? getValue(Cursor[1]) : nullptr;
  if (!Coordinate)
    return 0;
  IROperand *Texel = nullptr;
  uint32_t Next = 2;
  if (!Load) {
    Texel = getValue(Cursor[Next++]);
    if (!Texel)
      return 0;
  }
  uint32_t Words = Count - 1 - uint32_t(Cursor - Ops);
  IROperand *Offset = nullptr, *Sample = nullptr;
  if (Next < Words) {
    uint32_t Mask = Cursor[Next++];
    uint32_t Ignored = uint32_t(spv::ImageOperandsMask::NonPrivateTexel) |
                       uint32_t(spv::ImageOperandsMask::VolatileTexel) |
                       uint32_t(spv::ImageOperandsMask::SignExtend) |
                       uint32_t(spv::ImageOperandsMask::ZeroExtend) |
                       uint32_t(spv::ImageOperandsMask::Nontemporal);
    // Of the operands that carry words, an offset and a sample are accepted. The ignored bits
    // carry no words, so skipping them leaves Next correct.
    for (uint32_t Bit = 1; Bit; Bit <<= 1)
      if ((Mask & Bit) && !(Bit & (ImConstOffset | ImOffset | ImSample)) &&
          !(Bit & Ignored))
        return refuseImageOperand(Opcode, Bit);
    auto take = [&](IROperand *&Out) {
      if (Next >= Words)
        return false;
      Out = getValue(Cursor[Next++]);
      return Out != nullptr;
    };
    if ((Mask & (ImConstOffset | ImOffset)) && !take(Offset))
      return 0;
    if ((Mask & ImSample) && !take(Sample))
      return 0;
  }

  // Subpass data leaves before the storage-image steps: the read takes its position from the
  // fragment coordinate, so Coordinate is not passed on.
  if (Desc.dim == DimSubpassData) {
    if (!Load)
      return reportUnsupported(Opcode);
    return translateSubpassRead(Id, TypeId, ImageId, Image, Sample);
  }

  // The format goes into the top byte of the symbol's layout word and the low 24 bits are kept.
  // With format 5, 0x00ABCDEF becomes 0x05ABCDEF. This is done before the load or store is
  // emitted.
  if (Image->symbol) {
    uint32_t Format = uint32_t(mapImageFormat(Desc.format));
    Image->symbol->type.layoutWord =
        (Image->symbol->type.layoutWord & 0x00FFFFFFu) | (Format & 0xFF) << 24;
  }

  if (Offset) {
    // The offset moves the leading coordinate components, as many as it has.
    IRValueInfoPtr C, D;
    irGen->getOperandValue(Coordinate, C);
    irGen->getOperandValue(Offset, D);
    // A 16-bit offset is widened first; the loop below then converts any component whose type
    // still differs from the coordinate's, because an IR add needs equal types on both sides.
    if (Offset->getPrecisionMode() == 3) {
      IRValueInfoPtr Wide;
      irGen->convertPrecision(*D, Wide, true, false, 0);
      D = std::move(Wide);
    }
    unsigned NC = std::max(1u, Coordinate->getComponentCount());
    unsigned NO = std::max(1u, Offset->getComponentCount());
    if (NO > NC)
      return refuseImageOperand(Opcode, ImOffset);
    SmallVector<Value *, 4> Sum;
    for (unsigned I = 0; I < NC; ++I) {
      Value *X = C->getComponent(I);
      if (!X)
        return refuseImageOperand(Opcode, ImOffset);
      // For a 2D array with a two-component offset, x and y are moved and the layer is passed
      // through unchanged.
      if (I < NO) {
        Value *Y = D->getComponent(I);
        if (!Y)
          return refuseImageOperand(Opcode, ImOffset);
        if (Y->getType() != X->getType())
          Y = irGen->createConversion(Y, X->getType(), true, true);
        X = irGen->createBinaryOp(Instruction::Add, X, Y);
      }
      Sum.push_back(X);
    }
    // The sums form a new operand, which loses the old flags, so signedness and 16-bit precision
    // are stated again.
    auto Info = irGen->makeComponentInfo(Sum.data(), unsigned(Sum.size()));
    Coordinate = irGen->createOperand(
        std::move(Info), CreatorSigned | (Coordinate->getPrecisionMode() == 3
                                              ? uint32_t(CreatorSixteenBit)
                                              : 0u));
  }

  // The texel is brought to four components for the store. Four-component texels pass through as
  // they are.
  if (!Load) {
    unsigned N = std::max(1u, Texel->getComponentCount());
    if (N == 2 || N == 3) {
      // Missing components repeat the last one through the swizzle, so xy is read as xyyy and xyz
      // as xyzz. The change is made on a copy because the original operand may be used by other
      // instructions.
      IROperand *Copy = irGen->createOperandCopy(*Texel);
      for (unsigned I = N; I < 4; ++I)
        Copy->swizzle[I] = Copy->swizzle[N - 1];
      Copy->flags &= ~uint32_t(OperandBypassRecords);
      Texel = Copy;
    } else if (N == 1) {
      IRValueInfoPtr Wide;
      // A scalar has no swizzle to extend, so its value is converted into all four components, and
      // the new operand gets its sign and precision from the scalar's flags.
      IROperand *Parts[4] = {Texel, Texel, Texel, Texel};
      irGen->convertImageTexel(Wide, Parts, 4, Texel->flags);
      IROperand *Op = irGen->createOperand(
          std::move(Wide),
          (Texel->flags & OperandSigned ? uint32_t(CreatorSigned) : 0u) |
              (Texel->flags & OperandUnsigned ? uint32_t(CreatorUnsigned)
                                              : 0u) |
              (Texel->getPrecisionMode() == 3 ? uint32_t(CreatorSixteenBit)
                                              : 0u));
      Texel = Op;
    }
  }
  unsigned Code = spvImageOperatorCode(Desc, Load);
  IROperand *Result = irGen->emitImageLoadStore(Code, Image, Coordinate, Sample,
                                                Texel, Load, nullptr);
  // A write has no result id, so a returned operand is required and recorded just for a read.
  if (Load) {
    if (!Result)
      return 0;
    values[Id] = Result;
  }
  return 1;
}

// Reads an input attachment at the current fragment. The main decision is the sample: an explicit
// one is used as given, a direct read passes none, and otherwise the shader's sample id is loaded
// and used.
int SPVCodegen::translateSubpassRead(uint32_t Id, uint32_t TypeId,
                                     uint32_t ImageId, IROperand *Image,
                                     IROperand *Sample) {
  uint32_t R = getResultFlags(TypeId, Id);
  uint32_t P = ((R & CreatorSixteenBit) || Image->getPrecisionMode() == 3)
                   ? 0x20
                   : 0;
  // Multiplying by 32 moves the two Creator sign bits up five places, so P depends on where those
  // bits sit in their enum.
  P += (R & (CreatorSigned | CreatorUnsigned)) * 32;

  Symbol *Position = irGen->fragCoordSymbol;
  if (!Position)
    Position = irGen->getFragCoordSymbol(symbolManager.get());
  if (!Position || !Position->operand)
    return reportUnsupported(op(spv::Op::OpImageRead));

  if (!Sample) {
    bool Direct = false;
    // The index decorates the variable the image was loaded from.
    const SPVDecorationRecord *D = getDecorations(ImageId);
    // ImageId may be a loaded value with no decoration of its own. The variable is then found by
    // searching the symbols for the one the image operand points to.
    if ((!D || D->inputAttachmentIndex == SPVUnset) && Image->symbol)
      for (const auto &[VarId, S] : symbols)
        if (S == Image->symbol) {
          D = getDecorations(VarId);
          break;
        }
    if (D && inputAttachmentInfo && D->inputAttachmentIndex != SPVUnset) {
      // Word 0 of the table is the number of attachments, followed by two words for each, the
      // first being the mode. Attachment 2 has its mode at word 1 + 2 * 2 = 5. An index past the
      // count leaves Direct false.
      const uint32_t *Table = static_cast<const uint32_t *>(inputAttachmentInfo);
      uint32_t Count = Table[0];
      uint32_t Index = D->inputAttachmentIndex;
      if (Index < Count) {
        uint32_t Mode = Table[1 + 2 * Index];
        // Mode 0 reads directly when the framebuffer is fetched without
        // per-sample shading on a chip that defers subpass inputs.
        vglc::ShaderOptions Options = irGen->compiler
                                          ? irGen->compiler->options()
                                          : vglc::ShaderOptions(nullptr);
        bool Single = true;
        bool Sampled;
        if (const TypeRecord *T = imageTypeOf(ImageId, Sampled)) {
          ImageDescription Desc;
          typeManager->getImageInfo(*T, Desc);
          Single = !Desc.multisampled;
        }
        // Mode 1 is direct whatever the options say. Mode 0 needs every listed condition to hold,
        // and any other mode falls through to the sample id.
        Direct = Mode == 1 ||
                 (Mode == 0 && Single && Options.fetchFrameBufferViaSP() &&
                  !Options.enableSampleShading() &&
                  (irGen->generationFlags & (1u << 21)));
      }
    }
    if (!Direct) {
      Symbol *SampleId = irGen->getSampleIDSymbol(symbolManager.get());
      if (!SampleId || !SampleId->operand || !SampleId->operand->info ||
          !SampleId->operand->info->value)
        return 0;
      IRValueInfo &SI = *SampleId->operand->info;
      // The sample id symbol holds an address, so it is loaded here, as a 32-bit integer when no
      // storage type is recorded.
      Value *L = irGen->createLoad(SI.storageType ? SI.storageType : irGen->i32Ty,
                                   SI.value);
      auto Info = irGen->makeComponentInfo(&L, 1);
      Sample = irGen->createOperand(std::move(Info), CreatorSigned);
    }
  }

  IROperand *BinCoord = nullptr, *BinScale = nullptr;
  vglc::DeviceInfo *Ctx = irGen->context;
  if (Ctx && Ctx->getFamily() >= 2) {
    vgpu::VGPUTargetFeatures &F = Ctx->getTargetFeatures();
    // The feature table is checked for presence before a flag is read from it. Without the flag
    // both operands stay null and the emitter gets no bin coordinate or scale.
    if (F.hasTable() && F.hasFlag0(vgpu::needRelativeFragcoordForFBFetch)) {
      auto constant = [&](uint32_t Index, int Size) {
        TSlType T(EbtInt, EvqUniform);
        T.setSize(Size);
        T.setPrecision(3);
        SymbolType ST;
        irGen->makeSymbolType(ST, T);
        Symbol *Sym = irGen->getNamedConstantSymbol(Index, ST);
        // A symbol that already has a value is reused, so repeated subpass reads share one
        // variable for each constant; otherwise a zero vector variable is created for it.
        if (Sym->operand && Sym->operand->info && Sym->operand->info->value)
          return Sym->operand;
        return irGen->createZeroVectorVariable(Sym, unsigned(Size), true,
                                               false);
      };
      BinCoord = constant(46, 4);
      BinScale = constant(47, 2);
    }
  }
  // The load is sized by the result type: a vector gives its own count, any other known type 1,
  // and a type without a record keeps 4.
  unsigned Components = 4;
  if (const TypeRecord *RT = typeManager->getRecord(TypeId))
    Components = RT->kind == TypeVector ? RT->operands[1] : 1;
  IROperand *Result = irGen->emitSubpassLoad(Image, Position->operand, BinCoord,
                                             BinScale, Sample, P, Components);
  if (!Result)
    return 0;
  values[Id] = Result;
  return 1;
}
