//===- SPVCodegenInterface.cpp - Stage interface, uniforms, resources -----===//
//
// The storage-class steps of the plain variable road for Input and Output
// (user varyings, the per-vertex arrays and every built-in declared on its
// own) and for UniformConstant and AtomicCounter (default-block uniforms,
// samplers, textures, storage images, atomic counters), the interpolation
// modes and the transform-feedback capture records.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/NamedConstants.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <spirv/unified1/spirv.hpp11>

using namespace llvm;

namespace {
// Bits 14 and 24 together make 0x01004000, the mask that the load and store code ORs into a
// symbol's flags when it touches one. Variables that get it here count as used from their
// declaration on, with or without a later access.
constexpr uint32_t UsedMarks = (1u << 14) | (1u << 24);
// These are bit positions in a decoration record's flags, not in Symbol::flags. interpolationFlags
// translates between the two, so flat is bit 8 here but bit 0 on the symbol.
constexpr uint32_t DecoNoPerspective = 1u << 7, DecoFlat = 1u << 8,
                   DecoPatch = 1u << 9, DecoCentroid = 1u << 10,
                   DecoSample = 1u << 11;
} // namespace

// Without a generator or a context the answer is 0, so the "Family < 2" tests take the lower
// family's path.
uint32_t SPVCodegen::gpuFamily() const {
  return irGen && irGen->context ? uint32_t(irGen->context->getFamily()) : 0;
}

// Turns decoration bits into one mode number. Flat wins over everything, then centroid over
// sample, and the no-perspective bit picks the second number of each pair. Flags 0x480 (bits 7 and
// 10) give 5, bit 10 alone gives 3, and a null record gives 2.
uint32_t SPVCodegen::interpolationModeOf(const SPVDecorationRecord *D) {
  uint32_t F = D ? D->flags : 0;
  if (F & DecoFlat)
    return 1;
  bool NoPersp = F & DecoNoPerspective;
  if (F & DecoCentroid)
    return NoPersp ? 5 : 3;
  if (F & DecoSample)
    return NoPersp ? 7 : 6;
  return NoPersp ? 4 : 2;
}

// Adds one capture record to the module's named metadata. The metadata node and the global
// variable of the symbol's name must both exist already: getNamedMetadata does not create the
// node, and with either one absent the call returns without a record.
void SPVCodegen::appendTransformFeedback(Symbol *Sym, uint32_t Buffer,
                                         uint32_t Offset, uint32_t Stride,
                                         uint32_t Stream,
                                         const SPVXfbDefaults *Arrays) {
  Module &M = *irGen->module;
  NamedMDNode *Node = M.getNamedMetadata("tarn.transform.feedback");
  GlobalVariable *GV = M.getGlobalVariable(Sym->name, true);
  if (!Node || !GV)
    return;
  LLVMContext &C = M.getContext();
  Type *I32 = Type::getInt32Ty(C);
  auto word = [&](uint32_t V) {
    return ConstantAsMetadata::get(ConstantInt::get(I32, V));
  };
  // Both lists depend on arrayCounts, so a variable that is not arrayed gets null for the flat
  // sizes too. An empty list cannot be built as a constant, because a vector type needs at least
  // one element.
  auto vector = [&](const std::vector<uint32_t> &L) -> Metadata * {
    if (!Arrays || Arrays->arrayCounts.empty())
      return nullptr;
    return ConstantAsMetadata::get(ConstantDataVector::get(C, L));
  };
  // The tuple has seven operands in a fixed order, and absent lists stay as null entries at the
  // end. Dropping them instead would make the record's length depend on the variable.
  Metadata *Ops[] = {ValueAsMetadata::get(GV),
                     word(Buffer),
                     word(Offset),
                     word(Stride),
                     word(Stream),
                     Arrays ? vector(Arrays->arrayCounts) : nullptr,
                     Arrays ? vector(Arrays->flatSizes) : nullptr};
  Node->addOperand(MDNode::get(C, Ops));
}

// ---- Input and Output ----

bool SPVCodegen::declareStageVariable(SPVPlainVariable &V) {
  // The qualifier picks a case, and each case creates the symbol through make and then adjusts V
  // for the steps that follow. The result is false only when tessLevels has reported an error.
  const SPVDecorationRecord *D = V.decorations;
  bool Input = V.storageClass == uint32_t(spv::StorageClass::Input);
  bool Fragment = executionModel == 4;
  uint32_t Family = gpuFamily();
  SymbolManager &SM = *symbolManager;
  // Stores slot and storage in V and creates the symbol with the same slot, so the two agree. It
  // has to run before tessLevels, which writes through V.symbol.
  auto make = [&](uint32_t Slot, uint32_t Storage) {
    V.slot = Slot;
    V.symbolStorage = Storage;
    V.symbol = SM.createSymbol(V.type, Slot);
    return V.symbol;
  };
  // The record's element count: the slots the variable takes.
  auto takeSlotCount = [&](Symbol *S) {
    // Only the low 16 bits are replaced and the upper half keeps its value: a countWord of
    // 0x00050001 with three slots becomes 0x00050003.
    uint32_t Count = S->type.getSlotCount();
    S->countWord = (S->countWord & 0xFFFF0000u) | (Count & 0xFFFF);
  };
  // An undecorated variable keeps the location its symbol was created with. A location without a
  // component passes -1, since 0 would be a real component.
  auto setLocation = [&](Symbol *S) {
    if (D && D->location != SPVUnset)
      S->setLocation(int32_t(D->location),
                     D->component == SPVUnset ? -1 : int32_t(D->component));
  };
  auto tessLevels = [&]() {
    if (V.pointee->kind != TypeArray || V.pointee->operands[1] < 2) {
      reportError("a tessellation level array of fewer than two elements");
      return false;
    }
    // This is the bit that interpolationFlags sets for the patch decoration, so a tessellation
    // level array is marked per patch even when the module does not decorate it.
    V.symbol->flags |= 1u << 5;
    return true;
  };
  // A driver-filled constant of unsigned vectors (an array of Elements when
  // not 0) with a null initializer, made once.
  auto namedConstant = [&](uint32_t Index, uint16_t Code, unsigned Width,
                           uint32_t Elements) {
    // The symbol type and the LLVM type must describe the same shape. With Elements 0 there are no
    // dimensions and the constant is one vector; with Width 2 and Elements 6 it is [6 x <2 x i32>]
    // and the symbol type carries the size 6. Callers raise the type code along with Width.
    TArraySizes *Dims = nullptr;
    if (Elements) {
      Dims = newPoolObject<TArraySizes>();
      Dims->push_back(Elements);
    }
    SymbolType T(Code, 3, Elements != 0, 6, Elements ? Elements : 1, 0, 0,
                 nullptr, Dims, 4, 0, 0, 0, 0, 4, 0, 3);
    Type *Ty = FixedVectorType::get(irGen->i32Ty, Width);
    if (Elements)
      Ty = ArrayType::get(Ty, Elements);
    IROperand *Op = irGen->createNamedConstantVariable(
        Index, T, Ty, Constant::getNullValue(Ty));
    if (Op && Op->symbol) {
      irGen->registerInterfaceSymbol(Op->symbol);
      irGen->addSymbolCbLocation(Op->symbol);
    }
  };
  auto interpolationFlags = [&](Symbol *S) {
    uint32_t F = D ? D->flags : 0;
    if (F & DecoFlat)
      S->flags |= 1u << 0;
    if (F & DecoNoPerspective)
      S->flags |= 1u << 2;
    if (F & DecoCentroid)
      S->flags |= 1u << 3;
    if (F & DecoPatch)
      S->flags |= 1u << 5;
  };
  uint32_t Q = V.qualifier;

  // Each input case returns, the default included, so the switch further down sees only variables
  // that are not inputs.
  if (Input) {
    switch (Q) {
    case 16:
    case 41:
    case 42:
    case 43:
      make(0, 4);
      return true;
    case 29:
    case 30:
    case 36:
    case 37:
      make(0, 4);
      // The value is 32-bit whatever precision the variable was declared with, so the sixteen-bit
      // flag has to go as well. Wherever a case sets scalarTy, the flag follows it: set for i16,
      // cleared for i32 and float.
      V.scalarTy = irGen->i32Ty;
      V.valueFlags &= ~CreatorSixteenBit;
      V.smallType = 0;
      return true;
    case 31:
    case 32:
    case 33:
      irGen->getDrawParametersGlobal();
      make(0, 4);
      return true;
    case 38:
      make(0, 4);
      V.scalarTy = irGen->i16Ty;
      V.valueFlags |= CreatorSixteenBit;
      V.smallType = 1;
      V.frontFacing = true;
      if (Family >= 2)
        V.interpolationMode = 4;
      return true;
    case 39:
      make(0, 4);
      V.scalarTy = irGen->floatTy;
      V.valueFlags &= ~CreatorSixteenBit;
      V.smallType = 0;
      V.interpolationMode = 4;
      // Kept in two places: finishFragmentPatching looks at this class's own field first and falls
      // back to the generator's, and the pre-rotation patch uses the own field alone.
      fragCoordSymbol = V.symbol;
      irGen->fragCoordSymbol = V.symbol;
      return true;
    case 40:
      make(0, 9);
      SM.getSymbolList(CategoryBuiltInInput).push_back(V.symbol);
      V.symbol->flags |= UsedMarks;
      V.symbol->word1 |= (1u << 2) | (1u << 14);
      V.systemValue = 8;
      V.interpolationMode = 2;
      V.varying = true;
      V.reducedAllowed = false;
      return true;
    case 44:
      // Constant 38 may have been made earlier, so it is looked up first and created only when
      // absent.
      if (!irGen->findNamedConstantSymbol(38))
        namedConstant(38, StcUVec2 + 1, 3, 0);
      make(0, 7);
      return true;
    case 46:
    case 48: {
      vglc::ShaderOptions Opts(irGen->compiler->getOptions());
      if (Opts.enableDispatchBaseForWorkgroupID())
        namedConstant(54, StcUVec2 + 2, 4, 0);
      make(0, 7);
      return true;
    }
    case 47:
    case 49:
    case 51:
    case 52:
    case 53:
      make(0, Q == 49 ? 8 : 7);
      return true;
    case 50:
      make(0, Fragment ? 8 : 7);
      V.scalarTy = irGen->i16Ty;
      V.valueFlags |= CreatorSixteenBit;
      V.smallType = 1;
      irGen->subgroupInvocationSymbol = V.symbol;
      return true;
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
      make(0, 4);
      V.scalarTy = irGen->i32Ty;
      V.valueFlags &= ~CreatorSixteenBit;
      V.smallType = 1;
      // Qualifiers 54 to 58 map to entries 0 to 4, so 56 fills entry 2. A qualifier added to this
      // group needs a matching entry in the array.
      irGen->subgroupMaskSymbols[Q - 54] = V.symbol;
      return true;
    case 60:
      make(0, 4);
      V.valueFlags |= CreatorSixteenBit;
      V.smallType = 1;
      V.scalarTy = irGen->getScalarType(true, V.valueFlags & 6);
      // The first such variable becomes the generator's sample index and forces per-sample
      // shading; a later one leaves both alone. The value is marked sixteen-bit here, and
      // translateLoad sign-extends narrower integers to i32 for this qualifier.
      if (!irGen->sampleIndexSymbol) {
        irGen->sampleIndexSymbol = V.symbol;
        irGen->perSampleShadingForced = true;
      }
      return true;
    case 61:
      if (!irGen->sampleIndexSymbol)
        irGen->getSampleIDSymbol(&SM);
      make(0, 4);
      return true;
    case 62:
      make(0, 4);
      // finishFragmentPatching tests this symbol at the end of the module and requests the sample
      // id when sample shading is on.
      irGen->sampleMaskInSymbol = V.symbol;
      return true;
    case 63:
      // The symbol mainly serves as a marker: for type qualifier 63 translateLoad does not read it
      // but computes the value from the sample id and the incoming sample mask.
      make(0, 8);
      return true;
    case 67:
    case 68:
    case 70:
    case 71: {
      Symbol *S = make(0, 9);
      SM.getSymbolList(CategoryBuiltInInput).push_back(S);
      bool Flat = Q == 70 || Q == 71;
      if (Flat)
        S->flags |= 1u;
      S->word1 |= (1u << 2) | (1u << 12) | (1u << 14);
      S->flags |= UsedMarks;
      V.systemValue = Q == 67 ? 1 : Q == 68 ? 2 : Q == 70 ? 3 : 4;
      V.interpolationMode = Flat ? 1 : 2;
      return true;
    }
    case 69:
      // Outside the fragment stage this is a plain value in the unscaled slot 2. In a fragment
      // shader it is a flat varying instead, with interpolation mode 1, a system value and a place
      // on the built-in input list.
      if (!Fragment) {
        make(2, 4);
        V.unscaledSlot = true;
        V.nonFragmentPrimitiveId = true;
        return true;
      } else {
        Symbol *S = make(0, 9);
        SM.getSymbolList(CategoryBuiltInInput).push_back(S);
        S->flags |= 1u | UsedMarks;
        S->word1 |= (1u << 2) | (1u << 14);
        V.systemValue = 6;
        setLocation(S);
        V.interpolationMode = 1;
        V.varying = true;
        V.reducedAllowed = false;
        return true;
      }
    case 76:
      // The module shares one view symbol. If one exists, the id is mapped to it, V.symbol stays
      // unset and V.finished says so; otherwise the symbol made below is recorded for the next
      // request.
      if (Symbol *View = irGen->viewIDSymbol) {
        symbols[V.id] = View;
        V.finished = true;
        return true;
      }
      make(0, 4);
      V.scalarTy = irGen->i32Ty;
      V.valueFlags &= ~CreatorSixteenBit;
      V.smallType = 0;
      irGen->viewIDSymbol = V.symbol;
      return true;
    case 77: {
      vglc::ShaderOptions Opts(irGen->compiler->getOptions());
      if (Opts.enableDeviceIndexAsViewIndex() && executionModel != 5)
        irGen->getViewIDSymbol(&SM);
      make(0, 8);
      return true;
    }
    case 79: {
      vglc::ShaderOptions Opts(irGen->compiler->getOptions());
      uint32_t Views = irGen->compiler->getOptions() ? Opts.numViews() : 1;
      // At least one element is required, because namedConstant reads 0 as "not an array" and
      // would build a bare vector instead of [1 x <2 x i32>].
      if (!Views)
        Views = 1;
      namedConstant(60, StcUVec2, 2, Views);
      make(0, 4);
      return true;
    }
    case 94:
    case 95:
      make(0, 4);
      return tessLevels();
    default: {
      // User inputs and built-ins without a case of their own.
      Symbol *S = make(inputSlotCounter, V.symbolStorage);
      // The symbol took the counter's old value, so slots follow declaration order: with the
      // counter at 3 and two slots needed, this variable gets slot 3 and the next one 5. Inputs
      // with a case of their own do not move the counter.
      inputSlotCounter += V.slotCount;
      takeSlotCount(S);
      SM.getSymbolList(CategoryInput).push_back(S);
      if (Fragment) {
        S->word1 |= 1u << 2;
        V.varying = true;
        V.reducedAllowed = false;
      }
      V.interpolationMode = interpolationModeOf(D);
      interpolationFlags(S);
      setLocation(S);
      V.userInput = true;
      return true;
    }
    }
  }

  switch (Q) {
  case 17:
    make(0, 5);
    return true;
  case 81:
  case 83: {
    bool Position = Q == 81;
    Symbol *S;
    // The lower families keep an internal variable in slot 0 and create a separate output symbol,
    // remembered in positionSymbol or pointSizeSymbol. On the others the variable is itself the
    // output and carries the system value and the fixed name.
    if (Family < 2) {
      S = make(0, 5);
      SymbolType Copy = V.type;
      Symbol *Out = irGen->createStageOutputSymbol(Copy, &SM, Position);
      (Position ? positionSymbol : pointSizeSymbol) = Out;
    } else {
      S = make(outputSlotCounter, 5);
      V.systemValue = Position ? 9 : 10;
      S->flags |= (1u << 22) | UsedMarks;
      S->name2 = Position ? "gl_PerVertex.gl_Position"
                          : "gl_PerVertex.gl_PointSize";
      S->word1 |= 1u << 13;
    }
    SM.getSymbolList(CategoryBuiltInOutput).push_back(S);
    // Kept like the block road keeps it.
    if (D && (D->flags & DecoInvariant)) {
      // Invariance is noted twice, on the symbol and as a named metadata node without operands,
      // whose mere presence is the message. Get-or-insert makes a repeated declaration harmless.
      S->flags |= Symbol::FlagInvariant;
      irGen->module->getOrInsertNamedMetadata(
          Position ? "vgpu.invariant.position" : "vgpu.invariant.pointsize");
    }
    return true;
  }
  case 87:
    make(0, 5);
    return true;
  case 94:
  case 95:
    make(0, 5);
    return tessLevels();
  case 99:
  case 100: {
    Symbol *S = make(0, 3);
    V.systemValue = Q == 99 ? 3 : 4;
    S->word1 |= 1u << 12;
    if (Family >= 2)
      S->word1 |= 1u << 13;
    SM.getSymbolList(CategoryBuiltInOutput).push_back(S);
    S->flags |= UsedMarks;
    // Set by the declaration alone, whether or not a store to the variable follows.
    if (Q == 99)
      irGen->layerWritten = true;
    else
      irGen->viewportWritten = true;
    return true;
  }
  case 101: {
    Symbol *S = make(0, 3);
    V.systemValue = 6;
    SM.getSymbolList(CategoryBuiltInOutput).push_back(S);
    S->word1 |= 1u << 12;
    S->flags |= 1u | UsedMarks;
    return true;
  }
  case 102: {
    Symbol *S = make(0, 5);
    SM.getSymbolList(CategoryOutput).push_back(S);
    S->flags |= UsedMarks;
    return true;
  }
  default: {
    Symbol *S = make(outputSlotCounter, V.symbolStorage);
    outputSlotCounter += V.slotCount;
    takeSlotCount(S);
    SM.getSymbolList(CategoryOutput).push_back(S);
    S->flags |= UsedMarks;
    setLocation(S);
    interpolationFlags(S);
    if (Fragment)
      S->exportInfo.index = int8_t(D ? D->getIndex() & 0xF : 0);
    return true;
  }
  }
}

// ---- UniformConstant and AtomicCounter ----

bool SPVCodegen::declareUniformVariable(SPVPlainVariable &V) {
  // Four roads, tried in order: atomic counters by storage class, then samplers and textures, then
  // images by type code, and whatever is left becomes a member of the default uniform block. Each
  // sets the symbol, slot and storage in V and returns true.
  const SPVDecorationRecord *D = V.decorations;
  SymbolManager &SM = *symbolManager;
  uint32_t Code = V.type.typeCode;
  auto bindings = [&](Symbol *S) {
    if (!D)
      return;
    S->exportInfo.bindingSet = uint8_t(D->getDescriptorSet() & 0xF);
    if (D->binding >= 0)
      S->explicitBinding = D->binding;
  };

  if (V.storageClass == uint32_t(spv::StorageClass::AtomicCounter)) {
    Symbol *S = SM.createSymbol(V.type, atomicCounterSlot);
    V.symbol = S;
    V.slot = atomicCounterSlot;
    V.unscaledSlot = true;
    // Counters have a slot counter of their own, which advances by the variable's slots after the
    // symbol and V.slot have taken the old value.
    atomicCounterSlot += V.slotCount;
    if (D) {
      if (D->binding >= 0)
        S->explicitBinding = D->binding;
      if (D->offset != SPVUnset)
        S->exportInfo.atomicOffset = int32_t(D->offset & 0xFFFF);
    }
    uint32_t Count = S->type.getSlotCount();
    S->countWord = (S->countWord & 0xFFFF0000u) | (Count & 0xFFFF);
    SM.getSymbolList(CategoryAtomicCounter).push_back(S);
    V.symbolStorage = 11;
    return true;
  }

  bool Sampler = (Code >= StcSampler1D && Code <= StcSamplerLast) ||
                 Code == StcSeparateSampler;
  bool Texture = Code >= StcTexture1D && Code <= 152;
  bool Image = Code >= StcImage1D && Code <= StcImageLast;
  if (Sampler || Texture) {
    Symbol *S;
    if (Sampler) {
      S = SM.createSymbol(V.type, SM.slotCounters[0]);
      V.slot = irGen->allocateResourceSlots(V.slotCount, false);
      // Strips every array level to reach the element type, since an array of samplers is stored
      // like a single one. A bare sampler gets storage 27, a combined image and sampler 14.
      const TypeRecord *Element = V.pointee;
      while (Element && Element->kind == TypeArray)
        Element = typeManager->getRecord(Element->operands[0]);
      V.symbolStorage = Element && Element->kind == TypeSampler ? 27 : 14;
      S->exportInfo.samplerSlot = uint8_t(V.slot);
    } else {
      // The symbol comes first because the allocator takes it as an argument. The unit returned
      // then serves as V.slot and as the texture slot of the export record.
      S = SM.createSymbol(V.type, SM.slotCounters[1]);
      V.slot = irGen->allocateUnitsFromCounter(S, SM.slotCounters[1]);
      V.symbolStorage = 14;
      S->exportInfo.textureSlot = uint8_t(V.slot);
    }
    V.symbol = S;
    SM.getSymbolList(CategorySampler).push_back(S);
    bindings(S);
    // Index 0 is a valid input attachment, so the test is against SPVUnset and not against zero.
    if (D && D->inputAttachmentIndex != SPVUnset)
      S->word4 = int32_t(D->inputAttachmentIndex);
    uint32_t Count = S->type.getSlotCount();
    S->countWord = (S->countWord & 0xFFFF0000u) | (Count & 0xFFFF);
    return true;
  }
  if (Image) {
    const TypeRecord *Element = V.pointee;
    while (Element && Element->kind == TypeArray)
      Element = typeManager->getRecord(Element->operands[0]);
    ImageDescription Info;
    if (Element)
      typeManager->getImageInfo(*Element, Info);
    // Slot 0 is only a placeholder in the constructor call; the units come from
    // allocateSecondUnits below and are kept as both V.slot and the system value.
    Symbol *S = SM.createSymbol(V.type, 0);
    V.symbol = S;
    // The access qualifier is the image type's ninth operand.
    if (Element && Element->image && Element->image->access != ~0u) {
      // Read-only sets bit 8, write-only bit 9, and read-write neither. The decorations below only
      // add bits, so an image can end up with both.
      uint32_t Access = Element->image->access;
      if (Access == uint32_t(spv::AccessQualifier::ReadOnly))
        S->flags |= 1u << 8;
      else if (Access == uint32_t(spv::AccessQualifier::WriteOnly))
        S->flags |= 1u << 9;
    }
    // A shader's readonly and writeonly images are decorated NonWritable
    // and NonReadable.
    if (D && (D->flags & DecoNonWritable))
      S->flags |= 1u << 8;
    if (D && (D->flags & DecoNonReadable))
      S->flags |= 1u << 9;
    V.slot = irGen->allocateSecondUnits(S);
    V.systemValue = int32_t(V.slot);
    if (D && D->location != SPVUnset)
      S->setLocation(int32_t(D->location), -1);
    bindings(S);
    uint32_t Format = uint32_t(mapImageFormat(Info.format));
    // The format takes the top byte and the lower 24 bits survive: a layoutWord of 0x00001234 with
    // format 0x16 becomes 0x16001234.
    S->type.layoutWord = (S->type.layoutWord & 0x00FFFFFFu) | Format << 24;
    S->exportInfo.imageFormat = Format;
    // The format is also the type code of the image's symbol record.
    S->setInterfaceTypeCode(Format);
    S->flags |= 1u << 19;
    SM.getSymbolList(CategoryImage).push_back(S);
    V.symbolStorage = 15;
    return true;
  }

  // A member of the default uniform block.
  Symbol *S = SM.createSymbol(V.type, 15);
  V.symbol = S;
  V.slot = 15;
  // The member links to the one default block as its declaring symbol,
  // as the export reads default-block members.
  S->declaringSymbol = irGen->getOrCreateNamedSymbol("$DefaultUBO", nullptr,
                                                     15, nullptr);
  S->blockOffset = -1;
  // Component belongs to the stage interface: a uniform's location has none.
  if (D && D->location != SPVUnset)
    S->setLocation(int32_t(D->location), -1);
  uint32_t Leaves = typeManager->getFlatElementCount(V.pointeeId);
  // A uniform writes the leaf count into both halves, unlike the other roads, which replace only
  // the low one. Six leaves give 0x00060006.
  S->countWord = (Leaves & 0xFFFF) | (Leaves & 0xFFFF) << 16;
  // The member's position in the default block goes into the upper half and the lower half is
  // kept. The third member, index 2, gets 0x0002 there, and the counter then moves on.
  S->pairB[1] = int32_t((uint32_t(S->pairB[1]) & 0xFFFFu) |
                        (defaultUniformMembers & 0xFFFF) << 16);
  ++defaultUniformMembers;
  S->word1 |= 1u << 6;
  S->flags |= UsedMarks;
  SM.getSymbolList(CategoryUniform).push_back(S);
  V.symbolStorage = 1;
  return true;
}

// ---- End of module: sample shading, pre-rotation, foveation ----

void SPVCodegen::finishFragmentPatching() {
  // Runs once the variables are declared and the entry function has a body, since each step asks
  // what the shader declared or used. The three steps do not depend on each other's results.
  vglc::ShaderOptions Opts(irGen->compiler->getOptions());
  bool HasOptions = irGen->compiler->getOptions() != nullptr;
  bool SampleShading = HasOptions && Opts.enableSampleShading();
  if (irGen->sampleMaskInSymbol && SampleShading)
    irGen->getSampleIDSymbol(symbolManager.get());
  if (SampleShading) {
    Symbol *F = fragCoordSymbol ? fragCoordSymbol : irGen->fragCoordSymbol;
    if (F) {
      // Replaces the four-bit field at bits 21 to 24 in both words with 7, the number
      // interpolationModeOf gives to sample without perspective.
      F->addressWord = (F->addressWord & ~(0xFu << 21)) | 7u << 21;
      F->interpolationWord = (F->interpolationWord & ~(0xFu << 21)) | 7u << 21;
    }
  }
  if (fragCoordSymbol && fragCoordSymbol->operand && HasOptions &&
      Opts.enableVKPreRotationPatching()) {
    auto F = functions.find(entryFunctionId);
    VGPU_ASSERT(F != functions.end() && F->second && !F->second->empty(),
                "pre-rotation without an entry function");
    BasicBlock &Entry = F->second->getEntryBlock();
    // The patch goes first in the entry block, after its allocas, so every
    // read of the shader sees the rotated coordinate.
    BasicBlock::iterator At = Entry.begin();
    // The allocas have to stay in the entry block: in any other block LLVM treats them as dynamic
    // stack allocations and does not promote them to registers.
    while (At != Entry.end() && isa<AllocaInst>(*At))
      ++At;
    BasicBlock *Rest = Entry.splitBasicBlock(At, "");
    // splitBasicBlock ends Entry with a branch to Rest. It is removed so that the patch can be
    // appended at the end of Entry, and the same branch is created again afterwards.
    Entry.getTerminator()->eraseFromParent();
    BasicBlock *Saved = irGen->insertBlock;
    irGen->insertBlock = &Entry;
    irGen->resetValueRecords();
    irGen->emitFragCoord(fragCoordSymbol->operand, true, false);
    BranchInst::Create(Rest, &Entry);
    // If code was being added to Entry, the instructions after the split now live in Rest and
    // Entry is closed by its branch, so insertion must go on in Rest.
    irGen->insertBlock = Saved == &Entry ? Rest : Saved;
    irGen->resetValueRecords();
  }
  if (irGen->pointSizeUsed && HasOptions && Opts.enableFSFovPatching()) {
    // A view count of 0 is taken as 1, so the array has at least one element; two views give [2 x
    // float].
    uint32_t Views = Opts.numViews() ? Opts.numViews() : 1;
    TArraySizes *Dims = newPoolObject<TArraySizes>();
    Dims->assign(1, Views);
    SymbolType T(StcScalar, 3, true, 6, Views, 0, 0, nullptr, Dims, 1, 0, 0, 0,
                 0, 4, 0, 3);
    Type *Ty = ArrayType::get(irGen->floatTy, Views);
    irGen->createNamedConstantVariable(63, T, Ty, Constant::getNullValue(Ty));
  }
}
