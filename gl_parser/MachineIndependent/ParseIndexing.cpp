//===- ParseIndexing.cpp - Index expressions ------------------------------===//
//
// The grammar's action for "base[index]". Constant indexes of constant values
// fold; constant indexes are range-checked; non-constant indexing that the
// language forbids is reported. Unsized arrays learn their implicit size from
// the constant indexes used so far: every index expression of such an array
// keeps its type on a chain behind the variable's type, so a larger index
// later raises the size in all of them. The indexes of clip and cull
// distances, gl_FragData and fragment inout arrays are recorded for the end of
// the compile.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "llvm/ADT/bit.h"

#include <cstdint>
#include <cstdio>

namespace {

bool isClipDistance(uint32_t Q) {
  return Q == EvqReserved67 || Q == EvqClipDistance;
}
bool isCullDistance(uint32_t Q) {
  return Q == EvqReserved68 || Q == EvqCullDistance;
}
bool isFragData(uint32_t Q) {
  return Q == EvqFragData || Q == EvqSecondaryFragDataEXT;
}

// The integer value of a value. A float or bool index has already been
// reported as not an integer; its value, not its bits, stands for the index
// so that the range checks name what the shader wrote.
int integerValue(const ConstantUnion &V) {
  switch (V.getType()) {
  case ConstantUnion::Float: {
    float F = V.getFConst();
    if (F != F)
      return 0;
    if (F >= 2147483648.0f)
      return INT32_MAX;
    if (F <= -2147483648.0f)
      return INT32_MIN;
    return static_cast<int>(F);
  }
  case ConstantUnion::Bool:
    return V.getBConst() ? 1 : 0;
  default:
    return V.getIConst();
  }
}

// The integer value of a const-qualified index, when it is a constant node.
bool constantIndex(TAstTypedNode *Index, int &K) {
  if (Index->getQualifier() != EvqConst)
    return false;
  TAstConstantNode *C = Index->getAsConstant();
  if (!C || !C->getUnionArrayPointer())
    return false;
  K = integerValue(C->getUnionArrayPointer()[0]);
  return true;
}

// Masks for bits 0..N-1 of a 32-bit word, without shifting by 32 or more.
uint32_t lowBits(int N) {
  if (N <= 0)
    return 0;
  return N >= 32 ? ~0u : (1u << N) - 1;
}

// An error at "[" whose reason names the offending index.
void errorWithIndex(TParseContext &Context, TSourceLoc Location,
                    const char *Format, int K) {
  char Reason[96];
  snprintf(Reason, sizeof(Reason), Format, K);
  Context.error(Location, Reason, "[", "%s", "");
}

uint32_t gpuShader5Row() {
  for (unsigned I = 0; I < kExtensionCount; ++I)
    if (llvm::StringRef(extensionTable[I].name) == "GL_EXT_gpu_shader5")
      return I;
  VGPU_ASSERT(false, "GL_EXT_gpu_shader5 missing from the extension table");
  return 0;
}

// The result type of indexing Base once.
TSlType indexResultType(const TAstTypedNode &Base) {
  const TSlType &BT = Base.getType();
  bool Const = BT.getQualifier() == EvqConst;
  if (BT.isArray()) {
    TSlType T;
    TSlType::copyElementType(T, BT);
    uint32_t Q = EvqTemporary;
    if (Const)
      Q = EvqConst;
    else if (BT.getBasicType() == EbtUniformBlock)
      Q = EvqUniformBlock;
    else if (BT.getQualifier() == EvqShaderStorageObject ||
             BT.getBasicType() == EbtBufferBlock)
      Q = EvqShaderStorageObject;
    T.setQualifier(Q);
    return T;
  }
  if (BT.isMatrix()) {
    TSlType T(BT.getBasicType(), Const ? EvqConst : EvqTemporary,
              BT.getMatrixRows());
    if (!Const) {
      T.setPrecision(BT.getPrecision());
      T.setMemoryBits(BT.getMemoryBits());
    }
    return T;
  }
  TSlType T(BT.getBasicType(), Const ? EvqConst : EvqTemporary);
  if (!Const) {
    // The element keeps the vector's precision so that its use is computed
    // at the same precision.
    T.setPrecision(BT.getPrecision());
    T.setMemoryBits(BT.getMemoryBits());
  }
  return T;
}

} // namespace

TAstTypedNode *TParseContext::handleIndexExpression(TAstTypedNode *Base,
                                                    TAstTypedNode *Index,
                                                    TSourceLoc Location) {
  if (!Base)
    return nullptr;

  auto Fallback = [&]() -> TAstTypedNode * {
    ConstantUnion *Zero = newConstantArray(1);
    Zero->setFConst(0.0f);
    return astBuilder->buildConstant(Zero, TSlType(EbtFloat, EvqConst),
                                     Location);
  };

  if (!Base->isArray() && !Base->isMatrix() && !Base->isVector()) {
    error(Location, " left of '[' is not of type array, matrix, or vector ",
          "expression", "%s", "");
    return Base;
  }
  if (!Index)
    return Fallback();

  const TSlType &BaseType = Base->getType();
  uint32_t BaseQ = BaseType.getQualifier();
  bool BufferVariable = Base->getStorageClass() == EscBufferBlockMember;

  int K = 0;
  bool ConstIndex = constantIndex(Index, K);
  if (ConstIndex) {
    if (K < 0 && BufferVariable)
      errorWithIndex(*this, Location, "array index out of range '%d'", K);
    if (K == 0 && isFragData(BaseQ))
      fragDataIndexedWithZero = 1;
  } else if (isFragData(BaseQ)) {
    fragDataIndexedDynamically = 1;
  }

  TAstTypedNode *Result = nullptr;
  TSlType *ChainHead = nullptr;
  bool RaiseChain = false;

  if (ConstIndex && BaseQ == EvqConst && Base->getAsConstant()) {
    if (Base->isArray()) {
      Result = selectConstantElement(K, Base, Location);
    } else if (Base->isVector()) {
      TComponentSelection Selection{{K, 0, 0, 0}, 1};
      Result = selectConstantComponents(Selection, Base, Location);
    } else {
      Result = selectConstantColumn(K, Base, Location);
    }
    if (!Result)
      return Fallback();
  } else if (!ConstIndex) {
    bool Distance = false;
    if (isClipDistance(BaseQ)) {
      clipCull.clipUsed = 1;
      clipCull.dynamicIndex = 1;
      Distance = true;
    } else if (isCullDistance(BaseQ)) {
      clipCull.cullUsed = 1;
      clipCull.dynamicIndex = 1;
      Distance = true;
    }
    bool Attribute = false;
    if (!Distance) {
      if (Base->isArray() && BaseType.isUnsizedArray() && !BufferVariable)
        error(Location,
              "array must be redeclared with a size before being indexed "
              "with a variable",
              "[", "%s", "");
      if (Base->isArray() && BaseQ == EvqAttribute) {
        error(Location,
              "indexing into an attribute array using a non-constant "
              "expression is not permitted",
              "[", "%s", "");
        Attribute = true;
      }
    }
    if (!Attribute) {
      // Arrays of samplers and of uniform blocks take a non-constant index
      // from ESSL 3.20 on, or with GL_EXT_gpu_shader5.
      bool Sampler = BaseType.isSampler();
      if (Base->isArray() && version >= 300 &&
          (Sampler || BaseType.getBasicType() == EbtUniformBlock)) {
        uint32_t Row = gpuShader5Row();
        uint32_t First = Row < 32 ? 1u << Row : 0;
        uint32_t Second = Row < 32 ? 0 : 1u << (Row - 32);
        if (requireExtension(Location, First, Second,
                             getBasicTypeName(BaseType.getBasicType())))
          error(Location,
                Sampler ? "indexing into a sampler array using a non-constant "
                          "expression is not permitted"
                        : "indexing into a uniform block array using a "
                          "non-constant expression is not permitted",
                "[", "%s", "");
      }
      if (Base->isArray() && BaseQ == EvqShaderStorageObject)
        error(Location,
              "indexing into an SSBO array using a non-constant expression "
              "is not permitted",
              "[", "%s", "");
    }
    Result = astBuilder->buildIndex(EOpIndexIndirect, Base, Index, Location);
  } else {
    if (!Base->isArray()) {
      if (K >= Base->getSize() || K < 0) {
        errorWithIndex(*this, Location, "field selection out of range '%d'", K);
        return Fallback();
      }
    } else if (BaseType.getArraySize() > 0) {
      // The array size is the outermost dimension, of an array of arrays
      // too.
      if (K < 0 || K >= BaseType.getArraySize())
        errorWithIndex(*this, Location, "array index out of range '%d'", K);
    } else {
      if (isClipDistance(BaseQ) || isCullDistance(BaseQ)) {
        bool Clip = isClipDistance(BaseQ);
        uint32_t &Mask = Clip ? clipCull.clipMask : clipCull.cullMask;
        int32_t &Highest =
            Clip ? clipCull.clipHighestIndex : clipCull.cullHighestIndex;
        if (K >= 0 && K < 32)
          Mask |= 1u << K;
        if (K > Highest)
          Highest = K;
        (Clip ? clipCull.clipUsed : clipCull.cullUsed) = 1;
      }
      TAstSymbolNode *Symbol = Base->getAsSymbol();
      if (Symbol && !BufferVariable) {
        TSlSymbol *Found = symbolTable->find(Symbol->getName());
        if (Found && Found->isVariable()) {
          ChainHead = &static_cast<TSlVariable *>(Found)->getType();
          RaiseChain = K >= 0 && static_cast<uint32_t>(K) >=
                                     BaseType.getImplicitArraySize();
        } else {
          error(Location, " undeclared identifier", Symbol->getName(), "%s",
                "");
        }
      }
    }
    Result = astBuilder->buildIndex(EOpIndexDirect, Base, Index, Location);
  }

  if (!Result)
    return Fallback();
  if (Result != Base && !Result->getAsConstant())
    recordFragmentInoutIndex(Result);

  bool Folded = Result->getAsConstant() != nullptr;
  TSlType Type = indexResultType(*Base);
  if (Folded)
    Type.setQualifier(EvqConst);
  Result->setType(Type);
  if (!Folded)
    Result->setStorageClass(Base->getStorageClass());

  if (ChainHead) {
    TSlType &NodeType = Result->getType();
    NodeType.setImplicitArraySize(ChainHead->getImplicitArraySize());
    NodeType.setImplicitSizeLink(ChainHead->getImplicitSizeLink());
    ChainHead->setImplicitSizeLink(&NodeType);
    if (RaiseChain)
      ChainHead->raiseImplicitArraySize(static_cast<uint32_t>(K) + 1);
  }
  return Result;
}

void TParseContext::recordFragmentInoutIndex(TAstTypedNode *IndexNode) {
  TAstBinaryNode *Binary = IndexNode ? IndexNode->getAsBinary() : nullptr;
  if (!Binary || !Binary->getLeft())
    return;
  TAstSymbolNode *Symbol = Binary->getLeft()->getAsSymbol();
  if (Symbol && Symbol->isFragInOut())
    inoutIndexNodes.push_back(IndexNode);
}

void TParseContext::collectFragmentInoutReads(TSlVariable *Variable,
                                              uint32_t &ElementMask,
                                              uint32_t &ElementCount) {
  ElementMask = 0;
  ElementCount = 0;
  int N = Variable->getType().getArraySize();
  for (TAstTypedNode *Node : inoutIndexNodes) {
    TAstBinaryNode *Binary = Node->getAsBinary();
    if (!Binary || !Binary->getLeft())
      continue;
    TAstSymbolNode *Symbol = Binary->getLeft()->getAsSymbol();
    if (!Symbol || Symbol->getName() != Variable->getPlainName() ||
        Symbol->isWritten())
      continue;
    int K;
    TAstTypedNode *Index =
        Binary->getRight() ? Binary->getRight()->getAsTyped() : nullptr;
    if (!Index || !constantIndex(Index, K)) {
      ElementMask = lowBits(N);
      ElementCount = N > 0 ? static_cast<uint32_t>(N) : 0;
      return;
    }
    if (K >= 0 && K < 32)
      ElementMask |= 1u << K;
  }
  ElementCount = llvm::popcount(ElementMask & lowBits(N));
}
