//===- LLVMIRGenVariables.cpp - Variables, IR types, interface records ----===//
//
// The IR type and operand flags of front-end types, the storage of every
// variable (stack slot, incoming argument or module global), aggregate
// copies, and the records other stages read: symbol nodes, constant-buffer
// locations, constructed samplers and dynamic buffer indexes.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/SymbolManager.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace {

bool isOpaqueLike(uint32_t Basic) { return Basic >= 5 && Basic <= 88; }
bool isImage(uint32_t Basic) { return Basic >= 89 && Basic <= 121; }
constexpr uint32_t BasicAtomicCounter = 122;
constexpr uint32_t BasicInt = 2, BasicBool = 3, BasicUint = 4;

bool isOpaqueTypeCode(uint32_t Code) {
  return (Code >= StcSampler1D && Code <= StcSamplerLast) ||
         (Code >= StcSeparateSampler && Code <= 152);
}

// Qualifiers whose globals stay out of the named address spaces.
bool keepsDeclaration(uint32_t Qualifier, unsigned Stage) {
  switch (Qualifier) {
  case 43: // gl_TessCoord
  case 75: // gl_FramebufferClockVORX
  case 76: // gl_ViewID_OVR
  case 77:
  case 101: // gl_PrimitiveID output of a geometry shader
    return true;
  case 69: // primitive identifier input
    return Stage != 4;
  default:
    return false;
  }
}

} // namespace

// The 16-bit decision and the integer bits shared by both front ends' types.
static uint32_t operandFlagsFor(uint32_t Basic, uint32_t Precision,
                                uint32_t Qualifier, bool HandlesAre16,
                                bool NativeIntegers) {
  uint32_t Sixteen = 0;
  if (isOpaqueLike(Basic) && HandlesAre16)
    Sixteen = 1;
  else if (Precision != 3 && Qualifier != 6 && Qualifier != 9 &&
           Qualifier != 10)
    Sixteen = 1;
  uint32_t Flags = Sixteen;
  if (isImage(Basic) || (NativeIntegers && (Basic == BasicInt ||
                                            Basic == BasicBool)))
    Flags = Sixteen + 2;
  else if (isOpaqueLike(Basic))
    Flags = Sixteen | 2;
  if (Basic == BasicAtomicCounter || (NativeIntegers && Basic == BasicUint))
    Flags += 4;
  return Flags;
}

void LLVMIRGen::getTypeOperandFlags(const TSlType &GT,
                                    uint32_t &Flags) const {
  Flags = operandFlagsFor(GT.getBasicType(), GT.getPrecision(),
                          GT.getQualifier(), samplerHandleType == i16Ty,
                          nativeIntegers);
}

void LLVMIRGen::getSymbolTypeOperandFlags(const SymbolType &ST,
                                          uint32_t &Flags) const {
  Flags = operandFlagsFor(ST.getBasicType(), ST.getPrecision(),
                          ST.qualifier, samplerHandleType == i16Ty,
                          nativeIntegers);
}

void LLVMIRGen::classifyBasicType(uint32_t BasicType, bool &IntegerLike,
                                  bool &Unsigned) const {
  uint32_t Flags = operandFlagsFor(BasicType, 3, 0, false, nativeIntegers);
  IntegerLike = Flags & 6;
  Unsigned = Flags & 4;
}

// The scalar of a translated type.
static Type *scalarFor(const LLVMIRGen &G, uint32_t Flags, bool Force32) {
  bool Sixteen = (Flags & 1) && !Force32;
  return G.getScalarType(Sixteen, Flags & 6);
}

static Type *wrapInDimensions(Type *Ty, const TArraySizes *Dims) {
  if (!Dims)
    return Ty;
  for (size_t I = Dims->size(); I-- > 0;)
    Ty = ArrayType::get(Ty, (*Dims)[I]);
  return Ty;
}

StructType *LLVMIRGen::convertStructType(TTypeList *Members, bool Force32) {
  SmallVector<Type *, 16> Elements;
  if (Members)
    for (const TTypeLine &Line : *Members) {
      const TSlType &M = *Line.type;
      if (M.isArray())
        Elements.push_back(getGLSLLLVMType(M.getArraySizes(), M, Force32));
      else
        Elements.push_back(getGLSLLLVMType(nullptr, M, Force32));
    }
  return StructType::get(*llvmContext, Elements);
}

Type *LLVMIRGen::getGLSLMatrixLLVMType(const TSlType &GT,
                                       bool Force32) const {
  uint32_t Flags;
  getTypeOperandFlags(GT, Flags);
  Type *Scalar = scalarFor(*this, Flags, Force32);
  return ArrayType::get(FixedVectorType::get(Scalar, GT.getMatrixRows()),
                        GT.getSize());
}

Type *LLVMIRGen::getMatrixLLVMType(const SymbolType &ST,
                                   bool Force32) const {
  uint32_t Flags;
  getSymbolTypeOperandFlags(ST, Flags);
  Type *Scalar = scalarFor(*this, Flags, Force32);
  return ArrayType::get(FixedVectorType::get(Scalar, ST.getMatrixRows()),
                        ST.getMatrixColumns());
}

Type *LLVMIRGen::getGLSLLLVMType(TArraySizes *Dims, const TSlType &GT,
                                 bool Force32) {
  Type *Element;
  if (isOpaqueLike(GT.getBasicType())) {
    Element = i32Ty;
  } else if (GT.getStruct()) {
    Element = convertStructType(GT.getStruct(), Force32);
  } else if (GT.isMatrix()) {
    Element = getGLSLMatrixLLVMType(GT, Force32);
  } else {
    uint32_t Flags;
    getTypeOperandFlags(GT, Flags);
    Element = scalarFor(*this, Flags, Force32);
    if (GT.isVector())
      Element = FixedVectorType::get(Element, GT.getSize());
  }
  if (GT.isArray() && !Dims) {
    // A member array without its own list: one dimension of its size.
    TArraySizes *List = newPoolObject<TArraySizes>();
    List->push_back(uint32_t(GT.getArraySize()));
    Dims = List;
  }
  return GT.isArray() ? wrapInDimensions(Element, Dims) : Element;
}

Type *LLVMIRGen::getSymbolLLVMType(TTypeList *Members, const SymbolType &ST,
                                   bool Force32) {
  Type *Element;
  TTypeList *Fields = Members ? Members : ST.fields;
  if (Fields || ST.typeCode == StcStruct || (ST.typeCode == StcUniformBlock || ST.typeCode == StcBufferBlock)) {
    Element = convertStructType(Fields, Force32);
  } else if (ST.isMatrix()) {
    Element = getMatrixLLVMType(ST, Force32);
  } else if (isOpaqueTypeCode(ST.typeCode)) {
    Element = i32Ty;
  } else {
    uint32_t Flags;
    getSymbolTypeOperandFlags(ST, Flags);
    Element = scalarFor(*this, Flags, Force32);
    if (ST.isVector())
      Element = FixedVectorType::get(Element, ST.getVectorSize());
  }
  return wrapInDimensions(Element, ST.arraySizes);
}

IntegerType *LLVMIRGen::getAddressIntType(unsigned AddrSpace) const {
  return IntegerType::get(*llvmContext,
                          getDataLayout().getPointerSizeInBits(AddrSpace));
}

static Type *promoteTo32(LLVMIRGen &G, Type *Ty) {
  if (Ty->isHalfTy())
    return G.floatTy;
  if (Ty->isIntegerTy(16))
    return G.i32Ty;
  return Ty;
}

void LLVMIRGen::createVariable(IRValueInfoPtr &Out,
                               StringRef Name, Type *ElementTy, Symbol *Sym,
                               Type *ExplicitTy, bool Force32, Constant *Init) {
  Out = makeInfo();
  if (!Sym)
    VGPU_UNREACHABLE("");
  const SymbolType &ST = Sym->type;
  uint32_t Kind = Sym->getKind();
  bool Matrix = ST.isMatrix();
  if (Matrix) {
    Out->vectorSize = ST.getMatrixRows();
    Out->arraySize = ST.getMatrixColumns();
  }
  Out->componentCount = 1;

  // A block, or a symbol marked as an array, takes the type with its
  // dimensions.
  bool Wrapped = Sym->isBlock() || (Sym->flags & Symbol::FlagArray);
  if (Kind == contract::KindFunctionLocal) {
    Type *Ty;
    if (Wrapped)
      Ty = getSymbolLLVMType(nullptr, ST, false);
    else if (ST.typeCode == StcStruct)
      Ty = convertStructType(ST.fields, false);
    else if (Matrix)
      Ty = ArrayType::get(FixedVectorType::get(ElementTy, ST.getMatrixRows()),
                          ST.getMatrixColumns());
    else if (ST.isVector())
      Ty = FixedVectorType::get(ElementTy, ST.getVectorSize());
    else
      Ty = ElementTy;

    bool Opaque = isOpaqueTypeCode(ST.typeCode);
    bool ByRef = Sym->word1 & Symbol::Word1ByReference;
    bool Param = Sym->word1 & Symbol::Word1Parameter;
    // An array parameter arrives as a pointer to the caller's copy as well.
    if (ByRef || (Param && (Wrapped || ST.typeCode == StcStruct || Matrix ||
                            Opaque))) {
      auto *Arg = dyn_cast_or_null<Argument>(currentArgument);
      if (!currentArgument || (Arg && Arg->hasStructRetAttr()))
        VGPU_UNREACHABLE("");
      Out->value = currentArgument;
      Out->storageType = Ty;
      if (Opaque)
        Out->auxValue = nextArgument;
      return;
    }
    AllocaInst *Slot = createAlloca(Ty, Name);
    insertIntoEntryBlock(Slot);
    if (Sym->isPrecise())
      setPrecise(Slot, true);
    if (!Ty->isArrayTy() || Matrix)
      zeroInitializeVariable(Ty, Slot);
    Out->value = Slot;
    Out->storageType = Ty;
    return;
  }

  GlobalVariable *GV = module->getNamedGlobal(Name);
  if (!GV) {
    Type *Ty = ExplicitTy;
    if (!Ty) {
      Type *Element = ElementTy;
      bool Promote = Force32 || Kind == contract::KindConstant ||
                     Kind == contract::KindBuffer ||
                     Kind == contract::KindShared;
      if (Promote) {
        Element = promoteTo32(*this, Element);
        Force32 = true;
      }
      if (ST.typeCode == StcScalar && ST.getBasicType() == BasicType64BitScalar)
        Element = i64Ty;
      if (Wrapped)
        Ty = getSymbolLLVMType(nullptr, ST, Force32);
      else if (ST.fields)
        Ty = convertStructType(ST.fields, Force32);
      else if (Matrix)
        Ty = getMatrixLLVMType(ST, Force32);
      else if (ST.isVector())
        Ty = FixedVectorType::get(Element, ST.getVectorSize());
      else
        Ty = Element;
    }
    GV = moduleUpdater.getOrCreateNamedGlobal(
        Name, !ST.isVector(), Ty, Kind, Init,
        keepsDeclaration(ST.qualifier, stage));
    if (!GV)
      VGPU_UNREACHABLE("");
    // The link sizes and places the workgroup-shared variables by this list.
    if (Kind == contract::KindShared)
      module->getOrInsertNamedMetadata(contract::SymbolsShared)
          ->addOperand(MDNode::get(*llvmContext, {ValueAsMetadata::get(GV)}));
  }
  Type *ValueTy = GV->getValueType();
  Out->storageType = ValueTy;
  if (isOpaqueTypeCode(ST.typeCode)) {
    Out->value = ConstantPointerNull::get(PointerType::get(*llvmContext, 0));
    Out->auxValue = GV;
  } else if (contract::isNamedAddrSpace(GV->getAddressSpace())) {
    Out->value = ConstantPointerNull::get(
        PointerType::get(*llvmContext, GV->getAddressSpace()));
  } else {
    Out->value = GV;
  }
  // A named constant is read through its constant-buffer record.
  if (Sym->constantIndex >= 0 && contract::isNamedAddrSpace(GV->getAddressSpace()))
    addSymbolCbLocation(Sym);
}

Type *LLVMIRGen::getAggregateCopyType(Type *PointeeTy, unsigned Count) const {
  if (!PointeeTy)
    VGPU_UNREACHABLE("");
  return Count > 1 ? ArrayType::get(PointeeTy, Count) : PointeeTy;
}

// Whether two aggregate types have the same elements down to their leaves
// (the leaves themselves may differ in width).
static bool sameShape(Type *A, Type *B) {
  if (auto *SA = dyn_cast<StructType>(A)) {
    auto *SB = dyn_cast<StructType>(B);
    if (!SB || SA->getNumElements() != SB->getNumElements())
      return false;
    for (unsigned I = 0; I < SA->getNumElements(); ++I)
      if (!sameShape(SA->getElementType(I), SB->getElementType(I)))
        return false;
    return true;
  }
  if (auto *AA = dyn_cast<ArrayType>(A)) {
    auto *AB = dyn_cast<ArrayType>(B);
    return AB && AA->getNumElements() == AB->getNumElements() &&
           sameShape(AA->getElementType(), AB->getElementType());
  }
  if (auto *VA = dyn_cast<FixedVectorType>(A)) {
    auto *VB = dyn_cast<FixedVectorType>(B);
    return VB && VA->getNumElements() == VB->getNumElements();
  }
  return !isa<StructType>(B) && !isa<ArrayType>(B) && !isa<VectorType>(B);
}

// Leaf by leaf, each leaf read as SourceTy lays it out and converted to the
// leaf of DestTy (a mediump copy of a 32-bit uniform array); a SourceTy of
// another shape than DestTy is read as DestTy.
// An array larger than this is zeroed with one memset and copied with one
// memcpy of the whole array (the pipeline expands them into loops): one
// store per element would grow with the array, not with the shader, and so
// would SROA's splitting of an aggregate store.
constexpr uint64_t MaxElementwiseBytes = 4096;

static uint64_t largeArrayBytes(LLVMIRGen &G, Type *Ty) {
  if (!isa<ArrayType>(Ty) || !G.module)
    return 0;
  uint64_t Bytes =
      G.module->getDataLayout().getTypeAllocSize(Ty).getFixedValue();
  return Bytes > MaxElementwiseBytes ? Bytes : 0;
}

static void copyLeaves(LLVMIRGen &G, Value *Source, Type *SourceTy,
                       Value *Dest, Type *DestTy, bool Precise,
                       bool Invariant) {
  if (!SourceTy || !sameShape(SourceTy, DestTy))
    SourceTy = DestTy;
  if (auto *ST = dyn_cast<StructType>(DestTy)) {
    for (unsigned I = 0; I < ST->getNumElements(); ++I) {
      Value *From = G.createElementPointerAt(SourceTy, Source, I);
      Value *To = G.createElementPointerAt(DestTy, Dest, I);
      copyLeaves(G, From, cast<StructType>(SourceTy)->getElementType(I), To,
                 ST->getElementType(I), Precise, Invariant);
    }
    return;
  }
  if (uint64_t Bytes = largeArrayBytes(G, DestTy);
      Bytes && SourceTy == DestTy) {
    IRBuilder<> B(G.insertBlock);
    Align A = G.getPrefAlign(DestTy);
    B.CreateMemCpy(Dest, A, Source, A, B.getInt64(Bytes));
    return;
  }
  if (auto *AT = dyn_cast<ArrayType>(DestTy)) {
    for (uint64_t I = 0; I < AT->getNumElements(); ++I) {
      Value *From = G.createElementPointerAt(SourceTy, Source, unsigned(I));
      Value *To = G.createElementPointerAt(DestTy, Dest, unsigned(I));
      copyLeaves(G, From, cast<ArrayType>(SourceTy)->getElementType(), To,
                 AT->getElementType(), Precise, Invariant);
    }
    return;
  }
  auto *Load =
      new LoadInst(SourceTy, Source, "", false, G.getABIAlign(SourceTy));
  G.insertInstruction(Load, nullptr, SafeMathNone);
  Value *Leaf = Load;
  if (SourceTy != DestTy)
    Leaf = G.createConversion(Leaf, DestTy, true, true);
  StoreInst *Store = G.createStore(Leaf, Dest);
  G.setPreciseInvariant(Store, Precise, Invariant);
}

void LLVMIRGen::copyAggregate(Value *Source, Value *Dest, Type *Ty,
                              bool Precise, bool Invariant) {
  copyLeaves(*this, Source, Ty, Dest, Ty, Precise, Invariant);
}

Value *LLVMIRGen::createLocalVariable(Value *Existing, Type *Ty, Value *Source,
                                      Type *SourceTy, unsigned Count,
                                      bool Precise, bool Invariant) {
  if (!Source || !Source->getType()->isPointerTy())
    VGPU_UNREACHABLE("");
  Type *CopyTy = Ty ? Ty : getAggregateCopyType(SourceTy, Count);
  Value *Dest = Existing;
  if (!Dest) {
    AllocaInst *Slot = createAlloca(CopyTy);
    insertIntoEntryBlock(Slot);
    setPreciseInvariant(Slot, Precise, Invariant);
    Dest = Slot;
  }
  copyLeaves(*this, Source, SourceTy, Dest, CopyTy, Precise, Invariant);
  return Dest;
}

// Stores zero into every scalar leaf below Address.
static void zeroLeaves(LLVMIRGen &G, Type *Ty, Value *Address,
                       Instruction *InsertBefore) {
  if (uint64_t Bytes = largeArrayBytes(G, Ty)) {
    IRBuilder<> B(Ty->getContext());
    if (InsertBefore)
      B.SetInsertPoint(InsertBefore);
    else
      B.SetInsertPoint(G.insertBlock);
    B.CreateMemSet(Address, B.getInt8(0), B.getInt64(Bytes),
                   G.getPrefAlign(Ty));
    return;
  }
  if (isa<StructType>(Ty) || isa<ArrayType>(Ty)) {
    unsigned N = isa<StructType>(Ty)
                     ? cast<StructType>(Ty)->getNumElements()
                     : unsigned(cast<ArrayType>(Ty)->getNumElements());
    for (unsigned I = 0; I < N; ++I) {
      Value *Elem = G.createElementPointerAt(Ty, Address, I, InsertBefore);
      Type *ElemTy = isa<StructType>(Ty) ? cast<StructType>(Ty)->getElementType(I)
                                         : cast<ArrayType>(Ty)->getElementType();
      zeroLeaves(G, ElemTy, Elem, InsertBefore);
    }
    return;
  }
  G.createStore(G.getNullConstant(Ty), Address, InsertBefore);
}

void LLVMIRGen::zeroInitializeVariable(Type *Ty, Value *Address,
                                       Instruction *InsertBefore) {
  if (!Ty || !Address || !Address->getType()->isPointerTy())
    VGPU_UNREACHABLE("");
  if (auto *Slot = dyn_cast<AllocaInst>(Address))
    if (Slot->getAllocatedType() != Ty)
      VGPU_UNREACHABLE("");
  if (!InsertBefore) {
    if (!currentFunction || currentFunction->empty())
      VGPU_UNREACHABLE("");
    BasicBlock &Entry = currentFunction->getEntryBlock();
    // At the end of the entry block, before its terminator when it has one.
    if (Instruction *Term = Entry.getTerminator()) {
      InsertBefore = Term;
    } else {
      BasicBlock *Saved = insertBlock;
      insertBlock = &Entry;
      zeroLeaves(*this, Ty, Address, nullptr);
      insertBlock = Saved;
      return;
    }
  }
  zeroLeaves(*this, Ty, Address, InsertBefore);
}

Value *LLVMIRGen::createFloatInputVariable(StringRef Name) {
  if (!symbolManager)
    VGPU_UNREACHABLE("");
  SymbolType Float(StcScalar, 3, false, 0, 1, 0, 0, nullptr, nullptr,
                   /*float*/ 1, 0, 0, 0, 0, 4, 0, 0);
  Symbol *Sym = symbolManager->createSymbol(Float, 8);
  IRValueInfoPtr Info;
  createVariable(Info, Name, floatTy, Sym, nullptr, false, nullptr);
  return Info->value;
}

void LLVMIRGen::createNamedPointerValue(IRValueInfoPtr &Out,
                                        StringRef Name, Symbol *Sym, Type *Ty) {
  if (!Sym)
    VGPU_UNREACHABLE("");
  // A block's kind is its slot: its global takes the space of its storage
  // class, as the GLSL road's storage does (uniform and buffer blocks live
  // behind the null of their own named address space).
  uint32_t Kind = Sym->storageClass ? Sym->storageClass : Sym->getKind();
  GlobalVariable *GV = module->getNamedGlobal(Name);
  if (!GV)
    GV = moduleUpdater.getOrCreateNamedGlobal(Name, true, Ty, Kind, nullptr,
                                              false);
  if (!GV)
    VGPU_UNREACHABLE("");
  GV->setAlignment(Align(4));
  Out = makeInfo();
  Out->value = ConstantPointerNull::get(
      PointerType::get(*llvmContext, GV->getAddressSpace()));
  Out->storageType = GV->getValueType();
  Out->componentCount = 1;
}

void LLVMIRGen::setPrecise(Value *I, bool Precise) {
  if (Precise)
    setPreciseInvariant(I, true, false);
}

MDNode *LLVMIRGen::addSymbolInfo(GlobalVariable *Value, uint64_t Location,
                                 uint32_t FormatWord, uint32_t Count,
                                 uint32_t Kind, uint32_t Last,
                                 uint32_t SecondLast) {
  StringRef List = vgpu::getSymbolListName(Kind);
  if (List.empty())
    VGPU_UNREACHABLE("");
  vgpu::VGPUSymbolInfo Info;
  Info.value = Value;
  Info.kind = Kind;
  Info.field2 = Count;
  Info.layout = Location;
  Info.field4 = FormatWord;
  Info.field8 = SecondLast;
  Info.field9 = Last;
  MDNode *Node = vgpu::VGPUSymbolInfo::createMDNode(*llvmContext, Info);
  module->getOrInsertNamedMetadata(List)->addOperand(Node);
  return Node;
}

MDNode *LLVMIRGen::registerInterfaceSymbol(Symbol *Sym) {
  if (!Sym)
    VGPU_UNREACHABLE("");
  GlobalVariable *GV = module->getNamedGlobal(Sym->name);
  if (!GV || !GV->getValueType())
    VGPU_UNREACHABLE("");
  Type *Ty = GV->getValueType();
  while (auto *A = dyn_cast<ArrayType>(Ty))
    Ty = A->getElementType();
  uint32_t Count = 1;
  if (auto *V = dyn_cast<FixedVectorType>(Ty)) {
    Count = V->getNumElements();
    Ty = V->getElementType();
  }
  if (!Ty)
    VGPU_UNREACHABLE("");
  bool Sixteen = Ty->isHalfTy() || Ty == i16Ty;
  bool Integer = Ty->isIntegerTy();
  uint32_t Mask = ((1u << Count) - 1) << contract::FormatMaskShift;
  uint32_t Format =
      LLVMModuleUpdater::getComponentFormat(Count, Sixteen, Integer) |
      (Sym->getInterfaceTypeCode() & 0xFF) << contract::FormatTypeCodeShift |
      Mask;
  uint32_t Qualifier = 0;
  if (Sym->isInvariant() || Sym->type.qualifier == 81)
    Qualifier = 1;
  else if (Sym->isPrecise())
    Qualifier = 2;
  return moduleUpdater.addSymbol(GV, Sym->locationWord, Sym->addressWord,
                                 Format, Count, Sym->getKind(),
                                 uint32_t(Sym->getSignedComponent()),
                                 Qualifier);
}

MDNode *LLVMIRGen::addSymbolCbLocation(Symbol *Sym, bool DynamicIndex) {
  if (!Sym)
    VGPU_UNREACHABLE("");
  GlobalVariable *GV = module->getNamedGlobal(Sym->name);
  if (!GV)
    VGPU_UNREACHABLE("");
  // One record a global: a named constant is recorded where its variable
  // is made, and again by callers that register it themselves.
  if (NamedMDNode *List = module->getNamedMetadata(contract::CbLocations))
    for (MDNode *N : List->operands())
      if (N->getNumOperands() && N->getOperand(0) &&
          isa<ValueAsMetadata>(N->getOperand(0)) &&
          cast<ValueAsMetadata>(N->getOperand(0))->getValue() == GV)
        return N;
  // A named constant is read from its block at the offset it was given.
  if (Sym->constantIndex >= 0 && !DynamicIndex)
    return moduleUpdater.addCbLocation(
        GV, contract::CbNamedConstant, uint32_t(-1), uint32_t(Sym->blockOffset),
        Sym->type.getSizeInBytes(), uint32_t(Sym->getSignedComponent()), 0, 0);
  // Only the low half of the kind word is the record code: the high half
  // (all ones until a location is set) would read as the dynamic-index bit.
  uint32_t Code = Sym->getKind();
  if (DynamicIndex)
    Code |= contract::CbDynamicIndexBit;
  // A default-block member is placed by the lowering after the link.
  uint32_t Offset = Code == contract::CbDefaultBlockMember ? uint32_t(-1) : 0;
  return moduleUpdater.addCbLocation(
      GV, Code, uint32_t(-1), Offset, Sym->type.getSizeInBytes(),
      uint32_t(Sym->getSignedComponent()), 0, 0);
}

void LLVMIRGen::emitConstructedSampler(IROperand *Dest, IROperand *Source,
                                       bool Precise, bool Invariant) {
  if (!Dest || !Dest->info || !Source || !Source->info || !Source->extraInfo)
    VGPU_UNREACHABLE("");
  const IRValueInfo &Texture = *Source->info;
  const IRValueInfo &Sampler = *Source->extraInfo;
  if (!Texture.value || !Texture.value->getType()->isPointerTy() ||
      !Texture.storageType || !Sampler.value || !Texture.auxValue ||
      !Sampler.auxValue)
    VGPU_UNREACHABLE("");
  Type *E = Texture.storageType;
  unsigned AS = Texture.value->getType()->getPointerAddressSpace();
  vgpu::Intrinsic::OverloadType Ptr =
      vgpu::Intrinsic::OverloadType::pointerTo(E, AS);
  Function *Combine = vgpu::Intrinsic::getDeclaration(
      *module, vgpu::Intrinsic::vgpu_combine_texture_sampler,
      {E, Ptr, Ptr, Ptr, Ptr});
  Type *PtrTy = PointerType::get(*llvmContext, AS);
  // Opaque pointers need no bit cast; only another space needs a cast.
  auto AsArgument = [&](Value *V) -> Value * {
    if (V->getType() == PtrTy)
      return V;
    return createCast(Instruction::AddrSpaceCast, V, PtrTy);
  };
  Value *Args[] = {AsArgument(Texture.auxValue), AsArgument(Texture.value),
                   AsArgument(Sampler.auxValue), AsArgument(Sampler.value)};
  CallInst *Handle = createCallInst(Combine, Args, "", SafeMathNone);
  // The handle lives in the destination's resource global.
  Value *Target = Dest->info->auxValue ? Dest->info->auxValue : Dest->info->value;
  if (!Target || !Target->getType()->isPointerTy())
    VGPU_UNREACHABLE("");
  StoreInst *Store = createStore(Handle, Target);
  setPreciseInvariant(Store, Precise, Invariant);
  module->getOrInsertNamedMetadata(contract::ConstructedSampler)
      ->addOperand(MDNode::get(*llvmContext, {ValueAsMetadata::get(Target)}));
}

Value *LLVMIRGen::emitDynamicBufferIndex(Value *Base, Value *Index,
                                         Type *ResultTy, unsigned Intrinsic) {
  if (!ResultTy || !ResultTy->isPointerTy() || !Base ||
      !Base->getType()->isPointerTy() || !Index ||
      !Index->getType()->isIntegerTy())
    VGPU_UNREACHABLE("");
  // The marker takes 32-bit offsets: named spaces are 32-bit in every layout.
  IntegerType *IntTy = getAddressIntType(Base->getType()->getPointerAddressSpace());
  if (IntTy != i32Ty)
    VGPU_UNREACHABLE("");
  Value *Offset = createCast(Instruction::PtrToInt, Base, i32Ty);
  Value *I = Index;
  if (Index->getType()->getIntegerBitWidth() < 32)
    I = createCast(Instruction::SExt, Index, i32Ty);
  else if (Index->getType() != i32Ty)
    I = createCast(Instruction::Trunc, Index, i32Ty);
  Function *Marker = vgpu::Intrinsic::getDeclaration(*module, Intrinsic);
  Value *Args[] = {Offset, I,
                   getI32Constant(ResultTy->getPointerAddressSpace())};
  CallInst *Call = createCallInst(Marker, Args, "", SafeMathNone);
  return createCast(Instruction::IntToPtr, Call, ResultTy);
}

Value *LLVMIRGen::emitDynamicUboIndex(Value *Base, Value *Index,
                                      Type *ResultTy) {
  return emitDynamicBufferIndex(Base, Index, ResultTy,
                                vgpu::Intrinsic::vgpu_dynamic_ubo_index);
}

Value *LLVMIRGen::emitDynamicSsboIndex(Value *Base, Value *Index,
                                       Type *ResultTy) {
  return emitDynamicBufferIndex(Base, Index, ResultTy,
                                vgpu::Intrinsic::vgpu_dynamic_ssbo_index);
}
