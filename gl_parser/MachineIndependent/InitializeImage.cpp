//===- InitializeImage.cpp - Image, atomic and subpass built-ins ----------===//
//
// The image functions and the memory atomics, declared lazily per image type
// or data type; the atomic-counter functions, declared eagerly; and the
// subpassLoad overloads of Vulkan fragment shaders.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/BuiltInDeclarers.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

namespace {

// Bit 14 of the mask given to setRequiredExtensions. Of the declarers here, only the image atomics
// set a requirement; load, store and size leave it untouched.
constexpr uint64_t ExtShaderImageAtomic = uint64_t(1) << 14;

struct NamedOp {
  const char *name;
  int32_t op;
};

// declareMemoryAtomics recognises the compare-and-swap row by its operator 539, not by name or
// position, so renumbering that row means changing the test there too.
const NamedOp MemoryAtomics[8] = {
    {"atomicAdd", 532},      {"atomicMin", 533},     {"atomicMax", 534},
    {"atomicAnd", 535},      {"atomicOr", 536},      {"atomicXor", 537},
    {"atomicExchange", 538}, {"atomicCompSwap", 539}};

// Operators 527 and 528 are tested by number in declareImageAtomics, to keep the exchange for
// float images and to add the compare parameter. The codes here and those tests have to change
// together.
const NamedOp ImageAtomics[8] = {
    {"imageAtomicAdd", 521},      {"imageAtomicMin", 522},
    {"imageAtomicMax", 523},      {"imageAtomicAnd", 524},
    {"imageAtomicOr", 525},       {"imageAtomicXor", 526},
    {"imageAtomicExchange", 527}, {"imageAtomicCompSwap", 528}};

// One image shape with its float, int and uint image types.
struct ImageInstance {
  // Held in the order float, int, uint. The loops below index this array and PrefixData with the
  // same K, so a swapped pair would give an image type the wrong data type.
  uint32_t types[3];
  // Components of the int coordinate P, counting the layer: a 2D array takes 3, two for the texel
  // and one for the layer.
  int p;
  // Adds an int "sample" parameter straight after P in load, store and atomics.
  bool sample;
  // One load and one store operator serve all three types of the row: imageLoad on EbtImage2D,
  // EbtIImage2D and EbtUImage2D has operator 501 each time. The image type has to be read from the
  // first argument.
  int32_t load;
  int32_t store;
  // Components of the int result of imageSize. It can differ from p: a cube image is addressed
  // with 3 coordinates but reports only 2 sizes.
  int sizeResult;
};

// Eleven shapes of three types each, so one pass over the table yields 33 overloads of imageLoad,
// imageStore or imageSize. In each row the store operator is the load operator plus 11, as in 501
// and 512.
const ImageInstance Images[] = {
    {{EbtImage2D, EbtIImage2D, EbtUImage2D}, 2, false, 501, 512, 2},
    {{EbtImage3D, EbtIImage3D, EbtUImage3D}, 3, false, 506, 517, 3},
    {{EbtImageCube, EbtIImageCube, EbtUImageCube}, 3, false, 507, 518, 2},
    {{EbtImage2DArray, EbtIImage2DArray, EbtUImage2DArray},
     3,
     false,
     502,
     513,
     3},
    {{EbtImageCubeArray, EbtIImageCubeArray, EbtUImageCubeArray},
     3,
     false,
     508,
     519,
     3},
    {{EbtImage2DMS, EbtIImage2DMS, EbtUImage2DMS}, 2, true, 503, 514, 2},
    {{EbtImage2DMSArray, EbtIImage2DMSArray, EbtUImage2DMSArray},
     3,
     true,
     504,
     515,
     3},
    {{EbtImage1D, EbtIImage1D, EbtUImage1D}, 1, false, 498, 509, 1},
    {{EbtImage1DArray, EbtIImage1DArray, EbtUImage1DArray},
     2,
     false,
     499,
     510,
     2},
    {{EbtImageBuffer, EbtIImageBuffer, EbtUImageBuffer}, 1, false, 500, 511, 1},
    {{EbtImage2DRect, EbtIImage2DRect, EbtUImage2DRect}, 2, false, 505, 516, 2},
};

constexpr uint32_t PrefixData[3] = {EbtFloat, EbtInt, EbtUint};

// Makes a new type object on each call, so parameters never share one. declareMemoryAtomics relies
// on this when it changes the precision of parameter types in place.
TSlType *paramType(uint32_t Basic, int Size, uint32_t Qualifier = EvqIn) {
  return new TSlType(Basic, Qualifier, Size);
}

// Length is the character count of Name, written by hand at each call ("compare" is 7). Nothing
// checks it, so renaming a parameter means recounting; makeBuiltInFunction uses strlen instead.
void addParam(TSlFunction *F, const char *Name, uint32_t Length, TSlType *T) {
  F->addParameter({Name, Length, T});
}

} // namespace

//===----------------------------------------------------------------------===//
// Per-instance declarers
//===----------------------------------------------------------------------===//

void declareImageLoad(uint32_t Image, uint32_t Result, int32_t Op,
                      int ResultSize, int CoordSize, bool Sample,
                      TSlSymbolTableLevel &Level) {
  auto *F =
      new TSlFunction("imageLoad", TSlType(Result, EvqTemporary, ResultSize));
  addParam(F, "image", 5, paramType(Image, 1));
  addParam(F, "P", 1, paramType(EbtInt, CoordSize));
  if (Sample)
    addParam(F, "sample", 6, paramType(EbtInt, 1));
  // Operator and parameters are complete before the insert, so the level receives a finished
  // signature.
  F->setBuiltInOp(Op);
  Level.insert(F);
}

void declareImageStore(uint32_t Image, uint32_t Data, int32_t Op, int CoordSize,
                       int DataSize, bool Sample, TSlSymbolTableLevel &Level) {
  auto *F = new TSlFunction("imageStore", TSlType(EbtVoid, EvqTemporary, 1));
  addParam(F, "image", 5, paramType(Image, 1));
  addParam(F, "P", 1, paramType(EbtInt, CoordSize));
  if (Sample)
    addParam(F, "sample", 6, paramType(EbtInt, 1));
  // The data goes last, after the optional sample, giving imageStore(image, P, sample, data) for
  // multisample images and three parameters for the others.
  addParam(F, "data", 4, paramType(Data, DataSize));
  F->setBuiltInOp(Op);
  Level.insert(F);
}

void declareImageSize(uint32_t Image, int ResultSize,
                      TSlSymbolTableLevel &Level) {
  auto *F =
      new TSlFunction("imageSize", TSlType(EbtInt, EvqTemporary, ResultSize));
  addParam(F, "image", 5, paramType(Image, 1));
  // Unlike load and store, the size query has a single operator, 520, for all image types.
  F->setBuiltInOp(520);
  Level.insert(F);
}

void declareImageAtomics(uint32_t Image, uint32_t Data, int CoordSize,
                         bool Sample, TSlSymbolTableLevel &Level) {
  // Yields one function for a float image and eight for an int or uint image, hence 17 for each
  // row of Images.
  for (const NamedOp &E : ImageAtomics) {
    bool Exchange = E.op == 527, CompSwap = E.op == 528;
    // Float images get only the exchange.
    if (Data == EbtFloat && !Exchange)
      continue;
    auto *F = new TSlFunction(E.name, TSlType(Data, EvqTemporary, 1));
    addParam(F, "image", 5, paramType(Image, 1));
    addParam(F, "P", 1, paramType(EbtInt, CoordSize));
    if (Sample)
      addParam(F, "sample", 6, paramType(EbtInt, 1));
    // The comparison value comes before the new value: imageAtomicCompSwap(image, P, compare,
    // data), with sample after P where the image has one.
    if (CompSwap)
      addParam(F, "compare", 7, paramType(Data, 1));
    addParam(F, "data", 4, paramType(Data, 1));
    F->setRequiredExtensions(ExtShaderImageAtomic);
    F->setBuiltInOp(E.op);
    Level.insert(F);
  }
}

void declareMemoryAtomics(uint32_t Data, TSlSymbolTableLevel &Level) {
  for (const NamedOp &E : MemoryAtomics) {
    auto *F = new TSlFunction(E.name, TSlType(Data, EvqTemporary, 1));
    // Qualified inout because the operation both reads and writes the memory operand; the other
    // operands keep the default in qualifier.
    addParam(F, "mem", 3, paramType(Data, 1, EvqInOut));
    if (E.op == 539)
      addParam(F, "compare", 7, paramType(Data, 1));
    addParam(F, "data", 4, paramType(Data, 1));
    // Only the precision in use; the declared precision stays none.
    F->getReturnType().setPrecision(EbpHigh);
    // Must run after the last addParam, or a parameter added later would miss the precision. The
    // const reference covers only the TSlParameter; the type behind its pointer can still be
    // changed.
    for (const TSlParameter &P : F->getParameters())
      P.type->setPrecision(EbpHigh);
    F->setBuiltInOp(E.op);
    Level.insert(F);
  }
}

//===----------------------------------------------------------------------===//
// What the lazy declaration runs
//===----------------------------------------------------------------------===//

void declareMemoryAtomics(TSlSymbolTable &Table, uint32_t Kind) {
  // Kind is used unchanged as the basic type of the result, mem, compare and data. The call
  // resolves to the overload above because its first argument is an integer and not a table.
  declareMemoryAtomics(Kind, *Table.getBuiltInLevel());
}

void declareImageSize(TSlSymbolTable &Table) {
  for (const ImageInstance &R : Images)
    for (uint32_t T : R.types)
      declareImageSize(T, R.sizeResult, *Table.getBuiltInLevel());
}

// Loads return four components whatever the image shape, so the literal 4 is the result size and
// only the coordinate size comes from the row.
void declareImageLoad(TSlSymbolTable &Table) {
  for (const ImageInstance &R : Images)
    for (unsigned K = 0; K < 3; ++K)
      declareImageLoad(R.types[K], PrefixData[K], R.load, 4, R.p, R.sample,
                       *Table.getBuiltInLevel());
}

void declareImageStore(TSlSymbolTable &Table) {
  for (const ImageInstance &R : Images)
    for (unsigned K = 0; K < 3; ++K)
      declareImageStore(R.types[K], PrefixData[K], R.store, R.p, 4, R.sample,
                        *Table.getBuiltInLevel());
}

void declareImageAtomics(TSlSymbolTable &Table) {
  for (const ImageInstance &R : Images)
    for (unsigned K = 0; K < 3; ++K)
      declareImageAtomics(R.types[K], PrefixData[K], R.p, R.sample,
                          *Table.getBuiltInLevel());
}

//===----------------------------------------------------------------------===//
// Atomic counters and subpassLoad
//===----------------------------------------------------------------------===//

void InitializeAtomicCounters(TSlSymbolTable &Table) {
  // These take the eager path: insertEagerBuiltIn gives each a unique id and puts it in the
  // innermost level, whereas the lazy declarers above use the built-in level and set no id.
  const NamedOp Counters[] = {{"atomicCounterIncrement", 529},
                              {"atomicCounterDecrement", 530},
                              {"atomicCounter", 531}};
  for (const NamedOp &C : Counters)
    insertEagerBuiltIn(Table, makeBuiltInFunction(C.name, EbtUint, 1, C.op,
                                                  {{"c", EbtAtomicUint, 1}}));
}

// The caller picks the operator, the types and the form; one call adds exactly one overload, with
// a four-component result.
void declareSubpassLoad(uint32_t InputType, uint32_t ResultType, int32_t Op,
                        bool WithCoordinate, bool Multisample,
                        TSlSymbolTableLevel &Level) {
  auto *F =
      new TSlFunction("subpassLoad", TSlType(ResultType, EvqTemporary, 4), 0);
  if (Multisample) {
    addParam(F, "subpassMS", 9, paramType(InputType, 1));
    addParam(F, "sample", 6, paramType(EbtInt, 1));
  } else {
    addParam(F, "subpass", 7, paramType(InputType, 1));
  }
  // The coordinate follows the sample when both are present: subpassLoad(subpassMS, sample,
  // coord).
  if (WithCoordinate)
    addParam(F, "coord", 5, paramType(EbtInt, 2));
  F->setBuiltInOp(Op);
  Level.insert(F);
}
