//===- SPVCodegenImageOperands.cpp - Types of image instruction operands --===//
//
// The result and operand types of sampling, fetching, gathering, queries and
// storage-image reads and writes, checked before anything is emitted: the
// texel is of the image's sampled type, coordinates and levels of the kind
// the instruction reads, image operands of the image's dimensions.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"

#include "gl_core/irgen/TypeManager.h"

#include <spirv/unified1/spirv.hpp11>

#include <string>

namespace {
constexpr uint32_t op(spv::Op O) { return uint32_t(O); }

// Bits of the SPIR-V image operands mask. The arguments follow the mask word in the order of the
// bits, lowest first, and the checks below step through them in that order.
constexpr uint32_t ImBias = 0x1, ImLod = 0x2, ImGrad = 0x4,
                   ImConstOffset = 0x8, ImOffset = 0x10, ImConstOffsets = 0x20,
                   ImSample = 0x40;

// A number or a vector of numbers: its component type and count.
struct Shape {
  // Stays null for a type that is neither integer nor float, nor a vector of them; every kind test
  // then fails.
  const TypeRecord *component = nullptr;
  uint32_t componentId = 0;
  uint32_t count = 0;
  bool vector = false;

  bool is(uint32_t Kind) const { return component && component->kind == Kind; }
  bool scalarOf(uint32_t Kind) const { return is(Kind) && !vector; }
};

// Reduces a type to component and count: a vector of four floats gives float and 4, a single
// integer gives integer and 1. An unknown id gives no component, so callers need no check of their
// own.
Shape shapeOfType(const TypeManager &TM, uint32_t TypeId) {
  Shape S;
  const TypeRecord *T = TM.getRecord(TypeId);
  S.componentId = TypeId;
  S.count = 1;
  if (T && T->kind == TypeVector) {
    S.vector = true;
    S.count = T->operands[1];
    S.componentId = T->operands[0];
    T = TM.getRecord(S.componentId);
  }
  if (T && (T->kind == TypeInteger || T->kind == TypeFloat))
    S.component = T;
  return S;
}

// Components of a coordinate's plane: the dimensions without the layer.
uint32_t planeComponents(const ImageDescription &I) {
  // Indexed by the SPIR-V dimension: 2D is 1 and gives 2 components, a cube is 3 and gives 3. A
  // value beyond the table counts as one component.
  static const uint32_t Components[] = {1, 2, 3, 3, 2, 1, 2};
  return I.dim < 7 ? Components[I.dim] : 1;
}

bool isFloat32(const Shape &S) {
  return S.scalarOf(TypeFloat) && S.component->operands[1] == 32;
}
} // namespace

// Ops[0] is the image and Ops[1] the coordinate. A depth reference or gather component may follow,
// then the mask and its arguments; Words counts the entries of Ops. Returns 1 when the types fit,
// or when the operands end before a check needs them; otherwise the result of the refusal.
int SPVCodegen::checkImageOperandTypes(uint32_t Opcode, uint32_t TypeId,
                                       const uint32_t *Ops, uint32_t Words,
                                       uint32_t F,
                                       const ImageDescription &Desc) {
  auto shapeOf = [&](uint32_t Id) {
    return shapeOfType(*typeManager, idTypeIds.lookup(Id));
  };
  auto refuse = [&](const std::string &Why) {
    return refuseInvalidModule(Opcode, Why);
  };
  bool Fetch = F & 0x1, Dref = F & 0x8, Proj = F & 0x10, Gather = F & 0x200;
  bool Query = F & (0x100 | 0x4000 | 0x8000 | 0x10000);
  // Sampling, gathering and the level query read through a sampler; the
  // other instructions take the image alone.
  bool NeedsSampler = !Fetch && (!Query || (F & 0x10000));
  const TypeRecord *I = typeManager->getRecord(idTypeIds.lookup(Ops[0]));
  if (!I || I->kind != (NeedsSampler ? TypeSampledImage : TypeImage))
    return refuse(NeedsSampler ? "the image is no sampled image"
                               : "the image is no image");
  using O = spv::Op;
  O Op = O(Opcode);
  bool Implicit = Op == O::OpImageSampleImplicitLod ||
                  Op == O::OpImageSampleDrefImplicitLod ||
                  Op == O::OpImageSampleProjImplicitLod ||
                  Op == O::OpImageSampleProjDrefImplicitLod;
  // Fetches and gathers are neither implicit nor explicit, so the mask checks below refuse Bias
  // and Grad for both, and Lod for a gather.
  bool Explicit = Op == O::OpImageSampleExplicitLod ||
                  Op == O::OpImageSampleDrefExplicitLod ||
                  Op == O::OpImageSampleProjExplicitLod ||
                  Op == O::OpImageSampleProjDrefExplicitLod;
  // An implicit level comes from the derivatives of a fragment quad.
  if ((Implicit || Op == O::OpImageQueryLod) && executionModel != 4)
    return refuse("an implicit level of detail outside a fragment shader");
  // Fetches read sampled images; level queries take images with levels,
  // sample queries multisampled ones.
  if (Fetch && Desc.sampled != 1)
    return refuse("a fetch of an image that is not sampled");
  bool Levels = Op == O::OpImageQueryLevels || Op == O::OpImageQuerySizeLod;
  if (Levels && (Desc.dim > DimCube ||
                 (Op == O::OpImageQuerySizeLod && Desc.multisampled)))
    return refuse("a level query of an image without levels");
  if (Op == O::OpImageQuerySamples && !Desc.multisampled)
    return refuse("a sample query of a single-sampled image");
  Shape R = shapeOfType(*typeManager, TypeId);
  // Size queries have no coordinate, so they leave before the coordinate is read.
  if (F & 0x100) {
    if (Opcode == op(spv::Op::OpImageQuerySizeLod) &&
        (Words < 2 || !shapeOf(Ops[1]).scalarOf(TypeInteger)))
      return refuse("the level is no integer scalar");
    return 1;
  }
  if (F & (0x4000 | 0x8000))
    return R.scalarOf(TypeInteger) ? 1 : refuse("the result is no integer scalar");
  if (Words < 2)
    return 1;
  Shape Coordinate = shapeOf(Ops[1]);
  if (!Coordinate.is(Fetch ? TypeInteger : TypeFloat))
    return refuse(Fetch ? "the coordinate is no integer"
                        : "the coordinate is no float");
  // The level query takes no further operands and ends here.
  if (F & 0x10000)
    return R.vector && R.count == 2 && R.is(TypeFloat)
               ? 1
               : refuse("the result is no two-component float vector");
  // A projected 2D sample needs 2 + 0 + 1 = 3 components, an arrayed cube 3 + 1 = 4. A longer
  // coordinate is accepted.
  uint32_t Needed = planeComponents(Desc) + (Desc.arrayed ? 1 : 0) +
                    (Proj ? 1 : 0);
  if (Coordinate.count < Needed)
    return refuse("the coordinate has " + std::to_string(Coordinate.count) +
                  " components, the image takes " + std::to_string(Needed));
  // The texel: four components of the sampled type, one for a depth
  // comparison.
  const TypeRecord *SampledType = typeManager->getRecord(Desc.sampledTypeId);
  // A gather with a depth reference compares four texels and still returns four components.
  bool Single = Dref && !Gather;
  if (!R.component || R.vector == Single || (!Single && R.count != 4))
    return refuse(Single ? "the result is no number scalar"
                         : "the result is no four-component vector");
  // The types are compared by id. Where the sampled type is no number, there is nothing to compare
  // with.
  if (SampledType && R.componentId != Desc.sampledTypeId &&
      (SampledType->kind == TypeInteger || SampledType->kind == TypeFloat))
    return refuse("the result is not of the image's sampled type");
  uint32_t Next = 2;
  if (Dref || Gather) {
    if (Words <= Next)
      return 1;
    Shape Third = shapeOf(Ops[Next++]);
    // Dref is tested first, so a gather with a depth reference has its third operand checked as
    // the reference and not as a component index.
    if (Dref ? !isFloat32(Third)
             : !(Third.scalarOf(TypeInteger) &&
                 Third.component->operands[1] == 32))
      return refuse(Dref ? "the depth reference is no 32-bit float scalar"
                         : "the component is no 32-bit integer scalar");
  }
  // Without a mask word no operand is given. A fetch from a multisampled image is then still
  // refused below for its missing sample.
  uint32_t Mask = Words > Next ? Ops[Next++] : 0;
  // At most one way to the level and one offset; Bias for the implicit
  // level, Lod and Grad for the explicit one; a sample for a multisampled
  // image and only for one.
  auto several = [&](uint32_t Bits) {
    uint32_t B = Mask & Bits;
    // Clears the lowest set bit and looks for another: Bias with Lod is 3, and 3 & 2 is not zero;
    // Lod alone is 2, and 2 & 1 is zero.
    return (B & (B - 1)) != 0;
  };
  if (several(ImBias | ImLod | ImGrad))
    return refuse("more than one of Bias, Lod and Grad");
  if (several(ImConstOffset | ImOffset | ImConstOffsets))
    return refuse("more than one offset operand");
  if ((Mask & ImBias) && !Implicit)
    return refuse("Bias without an implicit level of detail");
  if ((Mask & ImGrad) && !Explicit)
    return refuse("Grad without an explicit level of detail");
  if ((Mask & ImLod) && !Explicit && !Fetch)
    return refuse("Lod without an explicit level of detail");
  if (bool(Mask & ImSample) != bool(Desc.multisampled) && Fetch)
    return refuse(Desc.multisampled ? "a multisampled image without a sample"
                                    : "a sample of a single-sampled image");
  if ((Mask & ImSample) && !Fetch)
    return refuse("a sample operand of a sampling instruction");
  if ((Mask & ImLod) && Desc.dim > DimCube)
    return refuse("a level of an image without levels");
  // Reads the next argument and moves on. When the words have run out it returns false and the
  // type check is skipped.
  auto next = [&](Shape &S) {
    if (Next >= Words)
      return false;
    S = shapeOf(Ops[Next++]);
    return true;
  };
  Shape S;
  uint32_t Plane = planeComponents(Desc);
  // The mask bit is tested before next runs, so an argument is consumed only if its bit is set.
  // Reordering these checks would pair arguments with the wrong bits.
  if ((Mask & ImBias) && next(S) && !S.scalarOf(TypeFloat))
    return refuse("the bias is no float scalar");
  if ((Mask & ImLod) && next(S) &&
      !S.scalarOf(Fetch ? TypeInteger : TypeFloat))
    return refuse(Fetch ? "the level is no integer scalar"
                        : "the level is no float scalar");
  // Grad has two arguments, one for each direction. They cover the plane without the layer: for a
  // 2D array, 2 components each, though the coordinate has 3.
  if (Mask & ImGrad)
    for (int I = 0; I < 2; ++I)
      if (next(S) && !(S.is(TypeFloat) && S.count == Plane))
        return refuse("a gradient is no float of " + std::to_string(Plane) +
                      " components");
  if ((Mask & (ImConstOffset | ImOffset)) && next(S) &&
      !(S.is(TypeInteger) && S.count == Plane))
    return refuse("the offset is no integer of " + std::to_string(Plane) +
                  " components");
  // The array of offsets is not checked here, but it has to be stepped over to reach the sample.
  if (Mask & ImConstOffsets)
    ++Next;
  if ((Mask & ImSample) && next(S) && !S.scalarOf(TypeInteger))
    return refuse("the sample is no integer scalar");
  return 1;
}

// The counterpart for storage images. A read has its texel type in the result and the mask at
// Ops[2]; a write has the texel at Ops[2] and the mask at Ops[3].
int SPVCodegen::checkStorageImageOperandTypes(uint32_t Opcode, uint32_t TypeId,
                                              const uint32_t *Ops,
                                              uint32_t Words,
                                              const ImageDescription &Desc) {
  auto refuse = [&](const std::string &Why) {
    return refuseInvalidModule(Opcode, Why);
  };
  const TypeRecord *I = typeManager->getRecord(idTypeIds.lookup(Ops[0]));
  if (!I || I->kind != TypeImage)
    return refuse("the image is no image");
  if (Desc.sampled == 1)
    return refuse("a storage access to a sampled image");
  bool Load = Opcode == op(spv::Op::OpImageRead);
  if (!Load && Words < 3)
    return 1;
  Shape T = shapeOfType(*typeManager,
                        Load ? TypeId : idTypeIds.lookup(Ops[2]));
  if (!T.component)
    return refuse(Load ? "the result is no number or vector"
                       : "the texel is no number or vector");
  const TypeRecord *SampledType = typeManager->getRecord(Desc.sampledTypeId);
  // Only the component type has to match; the number of components is left open.
  if (SampledType && T.componentId != Desc.sampledTypeId &&
      (SampledType->kind == TypeInteger || SampledType->kind == TypeFloat))
    return refuse(Load ? "the result is not of the image's sampled type"
                       : "the texel is not of the image's sampled type");
  uint32_t Next = Load ? 2 : 3;
  uint32_t Mask = Words > Next ? Ops[Next++] : 0;
  // The sample operand and a multisampled image must come together, for reads and writes alike.
  if (bool(Mask & ImSample) != bool(Desc.multisampled))
    return refuse(Desc.multisampled ? "a multisampled image without a sample"
                                    : "a sample of a single-sampled image");
  // The arguments in front of the sample are stepped over by their bits, without a look at their
  // types.
  auto skip = [&](uint32_t Bits) {
    if (Mask & Bits)
      ++Next;
  };
  skip(ImBias);
  skip(ImLod);
  // Grad is the one operand with two arguments.
  if (Mask & ImGrad)
    Next += 2;
  skip(ImConstOffset | ImOffset);
  skip(ImConstOffsets);
  // Next now points at the sample. For a read whose mask is just 0x40, the mask is at Ops[2] and
  // the sample at Ops[3].
  if ((Mask & ImSample) && Next < Words &&
      !shapeOfType(*typeManager, idTypeIds.lookup(Ops[Next])).scalarOf(
          TypeInteger))
    return refuse("the sample is no integer scalar");
  return 1;
}
