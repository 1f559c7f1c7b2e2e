//===- TypeSpec.cpp - Types from declaration specifiers -------------------===//
//
// The conversion of the grammar's declaration record into a GLSL type.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/TypeSpec.h"

// Builds a type by starting from the default TSlType and copying the declaration record over it
// field by field, with no checks of its own. A field added to TTypeSpec has no effect on types
// until it is copied here.
TSlType::TSlType(const TTypeSpec &Spec) : TSlType() {
  setBasicTypeBits(Spec.basicType);
  setQualifier(Spec.qualifier);
  setAuxBits(Spec.itemKind);
  setSizeBits(Spec.size);
  Rows = Spec.matrixRows;
  setMatrixBit(Spec.matrix);
  setArrayBit(Spec.array);
  ArraySz = Spec.arraySize;
  ArrayDims = Spec.arraySizes;
  if (Spec.structType) {
    // The field list is shared with the structure's type, while the name is copied into a new pool
    // string.
    Fields = Spec.structType->getStruct();
    if (TString *Name = Spec.structType->getTypeName())
      setPoolName(TypeName, Name->data(), Name->size());
  }
  LayoutSelector = Spec.layoutSelector;
  BlockPacking = Spec.blockPacking;
  MatrixLayout = Spec.matrixLayout;
  BaseAlignment = Spec.baseAlignment;
  ImageFormat = Spec.imageFormat;
  MemoryBits = Spec.memoryQualifiers;
  // FlagBytes layout: 0 invariant, 1 precise, 2 to 4 interpolation, 5 to 10 auxiliary. Readers of
  // the array depend on these positions.
  FlagBytes[0] = Spec.invariant;
  FlagBytes[1] = Spec.precise;
  for (int I = 0; I < 3; ++I)
    FlagBytes[2 + I] = Spec.interpolation[I];
  for (int I = 0; I < 6; ++I)
    FlagBytes[5 + I] = Spec.auxiliary[I];
  Prec = Spec.precision;
  DeclPrec = Spec.declaredPrecision;
  Location = Spec.location;
  Component = Spec.component;
  Binding = Spec.binding;
  Offset = Spec.offset;
  Index = Spec.index;
  LayoutValue = Spec.layoutValue;
  ExplicitOffsets = Spec.explicitOffsets;
  Set = Spec.set;
  InputAttachmentIndex = Spec.inputAttachmentIndex;
  ConstantId = Spec.constantId;
  ViewCount = Spec.viewCount;
  Byte15 = Spec.subsampled;
}
