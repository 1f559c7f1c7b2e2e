//===- InterfaceComparison.cpp - Counterparts, comparisons, link errors ---===//
//
// Read-only routines over the symbol records of two stages: they find a
// record's counterpart, compare two records and answer with an interface
// error code, and check whole lists for name clashes. Only the reporter
// writes text.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/LinkUtils.h"

#include "gl_core/Utils.h"
#include "gl_core/link/InterfacePairs.h"
#include "gl_core/link/LinkDumps.h"
#include "gl_core/link/LinkRequest.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Module.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace vglc;

namespace {

// Finds the counterpart of a record in another stage, compares the two and turns the resulting
// code into text. The comparisons hold no state and return the code of the first rule that fails,
// so the order of their tests decides which error a user sees. Zero means success, and callers
// rely on it by testing the code as a condition. The last routines check whole symbol lists for
// names used in conflicting ways and resolve names with an index, answering with a bool.
const char *const InterfaceErrorMessages[] = {
    " SUCCESS.",
    " location or component exceeds max allowed.",
    " location or component conflict with others.",
    " cannot find a suitable location/component.",
    " not declared in input from next stage.",
    " not declared in output from previous stage.",
    " name mismatch with other stage.",
    " location or component mismatch with other stage.",
    " precision mismatch with other stage.",
    " interpolation mismatch with other stage.",
    " type mismatch with other stage.",
    " matrix layout mismatch with other stage.",
    " block layout mismatch with other stage.",
    " image layout mismatch with other stage.",
    " binding mismatch with other stage.",
    " offset mismatch with other stage.",
    " invariance mismatch with other stage.",
    " built-in variables invariance mismatch.",
    " VID mask mismatch with other stage. N/A.",
};

const char *requireName(const VGLC_GLSL_SYMBOL &R) {
  VGPU_ASSERT(R.name, "symbol record without a name");
  return R.name;
}

// Two null names count as equal, and a null name differs from any text, including the empty one.
bool sameText(const char *A, const char *B) {
  if (!A || !B)
    return A == B;
  return std::strcmp(A, B) == 0;
}

// The kinds whose records can be matched by binding. For all others findCounterpart falls back to
// names even when asked to use bindings.
bool isBindingKind(uint32_t Kind) {
  switch (Kind) {
  case KindUniformBlock:
  case KindSampler:
  case KindImage:
  case KindAtomicCounter:
  case KindBufferBlock:
  case KindUniformBlockArray:
  case KindBufferBlockArray:
    return true;
  default:
    return false;
  }
}

bool isControlStage(uint32_t Stage) { return Stage == VGLC_STAGE_TESS_CONTROL; }
// The inputs of these stages carry an extra outer array dimension, one element per vertex. The
// comparisons use this to decide whether array shapes of the two sides can be compared directly.
bool isArrayedInputStage(uint32_t Stage) {
  return Stage == VGLC_STAGE_TESS_CONTROL || Stage == VGLC_STAGE_TESS_EVAL ||
         Stage == VGLC_STAGE_GEOMETRY;
}

// Answers -1 without a descriptor, so a record that has one normally differs from a record that
// has none.
int32_t descriptorWord2(const VGLC_GLSL_SYMBOL &R) {
  const VGLC_GLSL_BLOCK_MEMBER *D = getTypeDescriptor(R);
  return D ? D->secondValue : -1;
}
uint32_t descriptorWord7(const VGLC_GLSL_SYMBOL &R) {
  const VGLC_GLSL_BLOCK_MEMBER *D = getTypeDescriptor(R);
  return D ? D->layoutKind : 0;
}

// The instance-name test shared by the record comparisons.
bool instanceNamesDiffer(const VGLC_GLSL_SYMBOL &A, const VGLC_GLSL_SYMBOL &B) {
  return !sameText(A.structName, B.structName);
}

} // namespace

const char *vglc::getSymbolTypeName(uint32_t Kind) {
  return Kind < VGLC_NUM_SYMBOL_KINDS ? symbolTypeStr[Kind] : "Unknown";
}

// The code is the index into the table, so entries must stay in the order of the error codes. Code
// 6, for example, gives the name mismatch text. A code past the end gives an empty string instead
// of reading outside the table.
const char *vglc::getInterfaceErrorMessage(unsigned Code) {
  return Code < std::size(InterfaceErrorMessages) ? InterfaceErrorMessages[Code]
                                                  : "";
}

void vglc::reportInterfaceError(TInfoSink *Sink, unsigned Code,
                                llvm::StringRef Direction, llvm::StringRef Name,
                                llvm::function_ref<void(const char *)> Print) {
  // The table texts begin with a space and end without a newline, so the parts join to a line such
  // as "Error: uniform color precision mismatch with other stage." plus the newline added here.
  std::string Line = "Error: ";
  Line += Direction.str();
  Line += " ";
  Line += Name.str();
  Line += getInterfaceErrorMessage(Code);
  Line += "\n";
  // The sink and the callback are independent, and either may be absent.
  if (Sink)
    Sink->appendString(Line);
  if (Print)
    Print(Line.c_str());
}

namespace {
std::string declaredAs(const VGLC_GLSL_SYMBOL &R, uint32_t Stage,
                       const char *Role) {
  std::string Text = std::string(getStageName(Stage)) + " " + Role + ": " +
                     getGLDataTypeName(getBasicTypeCode(R));
  // The array length and the location appear only when the record has them, so the text shows what
  // was actually declared.
  if (R.flags & QualArrayBit)
    Text += "[" + std::to_string(R.arraySize) + "]";
  uint32_t Precision = getPrecisionBits(R);
  Text += " ";
  // Precision values of 3 and above share the fourth string, which keeps the index inside the
  // table.
  Text += symbolPrecisonStr[Precision < 3 ? Precision : 3];
  if (getLocation(R) != NoLocation)
    Text += " at location " + std::to_string(getLocation(R));
  return Text;
}
} // namespace

std::string vglc::describeInterfacePair(llvm::StringRef Direction,
                                        const VGLC_GLSL_SYMBOL &First,
                                        uint32_t FirstStage,
                                        const VGLC_GLSL_SYMBOL &Second,
                                        uint32_t SecondStage) {
  // Only "output" gives the two sides the roles output and input. Any other direction names both
  // simply as shader.
  bool Varying = Direction == "output";
  return " (" + declaredAs(First, FirstStage, Varying ? "output" : "shader") +
         ", " + declaredAs(Second, SecondStage, Varying ? "input" : "shader") +
         ")";
}

// Works like reportInterfaceError but adds how each stage declared the name, so the user can see
// both sides of the mismatch in one line.
void vglc::reportInterfacePairError(TInfoSink *Sink, const LinkRequest *Req,
                                    unsigned Code, llvm::StringRef Direction,
                                    llvm::StringRef Name,
                                    const VGLC_GLSL_SYMBOL &First,
                                    uint32_t FirstStage,
                                    const VGLC_GLSL_SYMBOL &Second,
                                    uint32_t SecondStage) {
  std::string Line =
      "Error: " + Direction.str() + " " + Name.str() +
      getInterfaceErrorMessage(Code) +
      describeInterfacePair(Direction, First, FirstStage, Second, SecondStage) +
      "\n";
  if (Sink)
    Sink->appendString(Line);
  if (Req)
    Req->print(Line.c_str());
}

// Returns the first match, so with duplicate names the lowest index wins. With ByQualifiedName,
// records without a block name are skipped; otherwise a missing name is an assertion failure.
const VGLC_GLSL_SYMBOL *vglc::findSymbolByName(llvm::StringRef Name,
                                               const VGLC_GLSL_SYMBOL *Records,
                                               uint32_t Count, int32_t *Index,
                                               bool ByQualifiedName) {
  if (Index)
    *Index = -1;
  for (uint32_t I = 0; I < Count; ++I) {
    const VGLC_GLSL_SYMBOL &R = Records[I];
    const char *Text = ByQualifiedName ? R.ioBlockName : requireName(R);
    if (Text && Name == Text) {
      if (Index)
        *Index = int32_t(I);
      return &R;
    }
  }
  return nullptr;
}

const VGLC_GLSL_SYMBOL *
vglc::findCounterpart(const VGLC_GLSL_SYMBOL &X, uint32_t Kind,
                      const VGLC_GLSL_SYMBOL *Candidates, uint32_t Count,
                      bool ByBinding, int32_t *Index, bool ByLocation,
                      bool IgnoreBlocks) {
  // Reset up front, so every path that returns null leaves -1 behind.
  if (Index)
    *Index = -1;
  // A hit on location and start component wins at once, without looking at names or block array
  // indices. Without a hit the search goes on with the other rules.
  if (ByLocation && getLocation(X) != NoLocation && Count != 0) {
    for (uint32_t I = 0; I < Count; ++I) {
      const VGLC_GLSL_SYMBOL &C = Candidates[I];
      if (getLocation(C) == getLocation(X) &&
          getStartComponent(C) == getStartComponent(X)) {
        if (Index)
          *Index = int32_t(I);
        return &C;
      }
    }
  }
  int32_t Found = -1;
  if (ByBinding && isBindingKind(Kind)) {
    // A record without a binding cannot be found by binding, and it does not fall back to its
    // name.
    if (X.binding == -1)
      return nullptr;
    for (uint32_t I = 0; I < Count && Found < 0; ++I) {
      const VGLC_GLSL_SYMBOL &C = Candidates[I];
      // Members of blocks in reserved slots are passed over, so their binding values cannot be
      // mistaken for a user binding.
      if (C.blockMember && isSkippedBlockSlot(C.kindWord))
        continue;
      // The descriptor set has to match too, since the same binding number can occur in several
      // sets.
      if (C.binding == X.binding &&
          getDescriptorSetBits(C) == getDescriptorSetBits(X))
        Found = int32_t(I);
    }
  } else if (!(X.flags & QualBlockMemberBit) || IgnoreBlocks) {
    // The first candidate of that name is taken. The block array test below can still reject it,
    // and no further candidate is tried then.
    const char *Name = requireName(X);
    for (uint32_t I = 0; I < Count && Found < 0; ++I)
      if (std::strcmp(requireName(Candidates[I]), Name) == 0)
        Found = int32_t(I);
  } else {
    for (uint32_t I = 0; I < Count && Found < 0; ++I)
      if (X.ioBlockName && sameText(Candidates[I].ioBlockName, X.ioBlockName))
        Found = int32_t(I);
    // The same block name is not enough: the record must also have the same index inside the
    // block.
    if (Found >= 0 && getBlockIndex(Candidates[Found]) != getBlockIndex(X))
      return nullptr;
  }
  if (Found < 0)
    return nullptr;
  const VGLC_GLSL_SYMBOL &C = Candidates[Found];
  // Members of block arrays match only members of the same array element, so an element 0 record
  // never pairs with one of element 1, nor with a record outside a block array.
  bool XArr = X.flags & QualBlockArrayMemberBit;
  bool CArr = C.flags & QualBlockArrayMemberBit;
  if (XArr != CArr || (XArr && getBlockArrayIndex(X) != getBlockArrayIndex(C)))
    return nullptr;
  if (Index)
    *Index = Found;
  return &C;
}

// The seven codes listed are exempt. Any other code, even an unknown one, has its precision
// compared.
bool vglc::isPrecisionCheckedType(const VGLC_GLSL_SYMBOL &R) {
  switch (getBasicTypeCode(R)) {
  case 2:
  case 12:
  case 13:
  case 14:
  case 74:
  case 94:
  case 95:
    return false;
  default:
    return true;
  }
}

// Looks at the slot of the enclosing block, not of the record. Without a descriptor or a parent
// the answer is false.
bool vglc::hasBlockSlot15(const VGLC_GLSL_SYMBOL &R) {
  const VGLC_GLSL_BLOCK_MEMBER *D = getTypeDescriptor(R);
  return D && D->parent && D->parent->kindWord == DefaultBlockSlot;
}

// Optional stages may be skipped, so a vertex shader can feed the fragment shader directly.
// Tessellation control feeds only tessellation evaluation, and fragment and compute shaders are
// never producers.
bool vglc::isValidStagePair(uint32_t Producer, uint32_t Consumer) {
  switch (Producer) {
  case VGLC_STAGE_VERTEX:
    return Consumer == VGLC_STAGE_TESS_CONTROL ||
           Consumer == VGLC_STAGE_TESS_EVAL || Consumer == VGLC_STAGE_GEOMETRY ||
           Consumer == VGLC_STAGE_FRAGMENT;
  case VGLC_STAGE_TESS_CONTROL:
    return Consumer == VGLC_STAGE_TESS_EVAL;
  case VGLC_STAGE_TESS_EVAL:
    return Consumer == VGLC_STAGE_GEOMETRY || Consumer == VGLC_STAGE_FRAGMENT;
  case VGLC_STAGE_GEOMETRY:
    return Consumer == VGLC_STAGE_FRAGMENT;
  default:
    return false;
  }
}

// Compares two uniforms or two block members. Callers choose through the flags whether precision,
// block layout and names count; instance names are compared in every case.
unsigned vglc::compareUniformRecords(const VGLC_GLSL_SYMBOL &A,
                                     const VGLC_GLSL_SYMBOL &B,
                                     uint32_t Version, bool Precision,
                                     bool CompareBlockLayout,
                                     bool CompareNames) {
  if (getBasicTypeCode(A) != getBasicTypeCode(B))
    return LinkTypeMismatch;
  // Booleans carry no precision in any version; their records hold the
  // stage's default, which may differ between stages.
  (void)Version;
  if (getPrecisionBits(A) != getPrecisionBits(B) && Precision &&
      isPrecisionCheckedType(A))
    return LinkPrecisionMismatch;
  if (descriptorWord2(A) != descriptorWord2(B))
    return LinkTypeMismatch;
  // Being an array must agree first, and lengths are compared only for arrays. A plain value and
  // an array of length 1 are therefore different types.
  bool ArrA = A.flags & QualArrayBit, ArrB = B.flags & QualArrayBit;
  if (ArrA != ArrB || (ArrA && A.declaredLength != B.declaredLength))
    return LinkTypeMismatch;
  if (getMatrixLayoutBits(A) != getMatrixLayoutBits(B))
    return LinkMatrixLayoutMismatch;
  if (CompareBlockLayout && descriptorWord7(A) != descriptorWord7(B))
    return LinkBlockLayoutMismatch;
  if (CompareNames && !sameText(A.name, B.name))
    return LinkNameMismatch;
  if (instanceNamesDiffer(A, B))
    return LinkNameMismatch;
  return LinkSuccess;
}

// Decides by the descriptor's link when there is one: through parent for blocks, through second
// for uniforms. Other kinds have no members and answer false.
bool vglc::memberBelongsTo(const VGLC_GLSL_SYMBOL &Member,
                           const VGLC_GLSL_SYMBOL &Block, uint32_t Kind) {
  const VGLC_GLSL_BLOCK_MEMBER *D = getTypeDescriptor(Member);
  const VGLC_GLSL_SYMBOL *Link = nullptr;
  if (D) {
    if (Kind == KindUniformBlock || Kind == KindBufferBlock)
      Link = D->parent;
    else if (Kind == KindUniform)
      Link = D->second;
    else
      return false;
  } else if (Kind != KindUniformBlock && Kind != KindBufferBlock &&
             Kind != KindUniform) {
    return false;
  }
  if (Link)
    return Link == &Block || sameText(Link->name, Block.name);
  // Members of a structure uniform are exported without the link to their
  // uniform: they are named after it ("s.a", "s[1].a").
  if (!Member.name || !Block.name || Kind != KindUniform)
    return false;
  size_t N = std::strlen(Block.name);
  // The character after the prefix must be a dot or a bracket. For the block name "s" this accepts
  // "s.a" and "s[1].a" but not "st.a", where it is a letter.
  return std::strncmp(Member.name, Block.name, N) == 0 &&
         (Member.name[N] == '.' || Member.name[N] == '[');
}

// Expects the members of a block to be adjacent in their list and in the same order on both sides,
// because it walks the two runs in step instead of searching by name.
unsigned vglc::compareBlockMembers(const VGLC_GLSL_SYMBOL &BlockA,
                                   const VGLC_GLSL_SYMBOL &BlockB,
                                   uint32_t Kind, uint32_t CountA,
                                   const VGLC_GLSL_SYMBOL *MembersA,
                                   uint32_t CountB,
                                   const VGLC_GLSL_SYMBOL *MembersB,
                                   uint32_t Version, bool Precision) {
  uint32_t Code = getBasicTypeCode(BlockA);
  // For these two block codes precision is ignored in all members, whatever the caller asked for.
  if (Code == 74 || Code == 94)
    Precision = false;
  // Only the high half of the element count is compared here.
  if (CountA == 0 || (BlockA.elementCount >> 16) != (BlockB.elementCount >> 16))
    return LinkTypeMismatch;
  uint32_t I = 0, J = 0;
  // The two runs may start at different positions, as other blocks can come before them in either
  // list.
  while (I < CountA && !memberBelongsTo(MembersA[I], BlockA, Kind))
    ++I;
  while (J < CountB && !memberBelongsTo(MembersB[J], BlockB, Kind))
    ++J;
  if (I == CountA || J == CountB)
    return LinkTypeMismatch;
  for (; I < CountA && J < CountB; ++I, ++J) {
    bool InA = memberBelongsTo(MembersA[I], BlockA, Kind);
    bool InB = memberBelongsTo(MembersB[J], BlockB, Kind);
    // Both runs end at the same step, so all their members have been compared.
    if (!InA && !InB)
      return LinkSuccess;
    // One block has a member where the other has none. If A has three members and B two, followed
    // by a record of another block, the third step finds InA true and InB false.
    if (InA != InB)
      return LinkTypeMismatch;
    // Block layouts are carried by the members: a std140 block does not
    // link with a shared one.
    if (unsigned C = compareUniformRecords(MembersA[I], MembersB[J], Version,
                                           Precision, true, true))
      return C;
  }
  return LinkSuccess;
}

// Strict asks for equality in locations, masks and instance names. Without it a missing location
// is accepted, and the consumer may use less than the producer offers.
unsigned vglc::compareInterfaceRecords(const VGLC_GLSL_SYMBOL &O,
                                       const VGLC_GLSL_SYMBOL &I,
                                       uint32_t Kind, uint32_t ProducerStage,
                                       uint32_t ConsumerStage,
                                       uint32_t Version, bool VersionIs2,
                                       bool Interpolation, bool Strict) {
  if (getBasicTypeCode(O) != getBasicTypeCode(I))
    return LinkTypeMismatch;
  // A varying inside a block does not link with a loose one of the same name.
  if ((O.flags ^ I.flags) & QualBlockMemberBit)
    return LinkTypeMismatch;
  bool OBlock = O.flags & QualBlockMemberBit;
  bool PrecisionDiffers = getPrecisionBits(O) != getPrecisionBits(I);
  // Version 0 requires the invariant qualifier to agree, while other versions compare the three
  // low flag bits for interpolation, if asked to.
  if (Version != 0) {
    if (((O.flags ^ I.flags) & 7) && Interpolation)
      return LinkInterpolationMismatch;
    // From version 2 on, types without precision are exempt. The test further down covers versions
    // 0 and 1 and makes no such exception.
    if (Version >= 2 && OBlock && VersionIs2 && Strict && PrecisionDiffers &&
        isPrecisionCheckedType(O))
      return LinkPrecisionMismatch;
  } else if ((O.flags ^ I.flags) & QualInvariantBit) {
    return LinkInvarianceMismatch;
  }
  if (PrecisionDiffers && OBlock && VersionIs2 && Strict &&
      (Version == 0 || Version == 1))
    return LinkPrecisionMismatch;
  // Array shapes are compared only when both sides are arrayed per vertex or neither is. Vertex to
  // fragment gives false and false, and is compared. Vertex to geometry gives false and true, and
  // is skipped, because the input has an extra dimension.
  if (Kind == KindOutput &&
      isControlStage(ProducerStage) == isArrayedInputStage(ConsumerStage)) {
    if ((O.flags ^ I.flags) & QualArrayBit)
      return LinkTypeMismatch;
    // Between the tessellation stages only the array property is compared, not the size of the
    // outer dimension.
    if (!isControlStage(ProducerStage) && O.arraySize != I.arraySize)
      return LinkTypeMismatch;
  }
  uint32_t LO = getLocation(O), LI = getLocation(I);
  // With location 3 on one side and none on the other, the strict comparison fails and the loose
  // one passes. Two different declared locations fail in both.
  if (LO != LI &&
      (Strict || (LO != NoLocation && LI != NoLocation)))
    return LinkLocationMismatch;
  uint32_t CO = getStartComponent(O), CI = getStartComponent(I);
  // Components matter only when both sides declare one and the input is in use.
  if (CO != NoComponent && CI != NoComponent && CO != CI &&
      (I.flags & QualActiveBit))
    return LinkLocationMismatch;
  if (getFurtherTypeBits(O) != getFurtherTypeBits(I) ||
      getMatrixLayoutBits(O) != getMatrixLayoutBits(I))
    return LinkMatrixLayoutMismatch;
  if (Kind == KindImage && O.kindWord != I.kindWord)
    return LinkImageLayoutMismatch;
  if (Kind == KindAtomicCounter &&
      (O.binding != I.binding || O.kindWord != I.kindWord))
    return LinkBindingMismatch;
  if (Strict) {
    if (O.kindWord != I.kindWord)
      return LinkVIDMaskMismatch;
    if (!O.structName || !I.structName ? O.structName != I.structName
                                       : !sameText(O.structName, I.structName))
      return LinkNameMismatch;
    return LinkSuccess;
  }
  // The consumer's bits must be a subset of the producer's. A producer mask of 7 satisfies a
  // consumer mask of 3, but a consumer mask of 8 leaves bit 3 over and fails.
  if (I.kindWord & ~O.kindWord)
    return LinkVIDMaskMismatch;
  return LinkSuccess;
}

// Compares a resource declared in two stages, where neither side is the producer. A location or
// binding on one side only is accepted, and the linker later copies it to the other.
unsigned vglc::compareResourceRecords(const VGLC_GLSL_SYMBOL &A,
                                      const VGLC_GLSL_SYMBOL &B,
                                      uint32_t Kind, uint32_t Version,
                                      bool Precision) {
  if (getBasicTypeCode(A) != getBasicTypeCode(B))
    return LinkTypeMismatch;
  // Versions 0 and 1 compare the precision of all types, while later versions leave out those that
  // carry none.
  if (getPrecisionBits(A) != getPrecisionBits(B) && Precision &&
      (Version < 2 || isPrecisionCheckedType(A)))
    return LinkPrecisionMismatch;
  if (getLocation(A) != NoLocation && getLocation(B) != NoLocation &&
      getLocation(A) != getLocation(B))
    return LinkLocationMismatch;
  if (getFurtherTypeBits(A) != getFurtherTypeBits(B) ||
      getMatrixLayoutBits(A) != getMatrixLayoutBits(B))
    return LinkMatrixLayoutMismatch;
  if (Kind == KindImage && A.kindWord != B.kindWord)
    return LinkImageLayoutMismatch;
  if (A.binding != -1 && B.binding != -1 && A.binding != B.binding)
    return LinkBindingMismatch;
  if (Kind == KindAtomicCounter && A.kindWord != B.kindWord)
    return LinkOffsetMismatch;
  return LinkSuccess;
}

// Compares the built-in block members of two stages as whole sets. Loose built-ins are filtered
// out first and have no influence on the result.
unsigned vglc::compareBuiltInBlocks(const VGLC_GLSL_SYMBOL *Outputs,
                                    uint32_t OutputCount,
                                    const VGLC_GLSL_SYMBOL *Inputs,
                                    uint32_t InputCount,
                                    uint32_t ProducerStage,
                                    uint32_t ConsumerStage, uint32_t, bool,
                                    bool) {
  std::vector<const VGLC_GLSL_SYMBOL *> Out, In;
  for (uint32_t I = 0; I < OutputCount; ++I)
    if (Outputs[I].flags & QualBlockMemberBit)
      Out.push_back(&Outputs[I]);
  for (uint32_t I = 0; I < InputCount; ++I)
    if (Inputs[I].flags & QualBlockMemberBit)
      In.push_back(&Inputs[I]);
  // A consumer that declares no block members accepts any producer, but one that declares some
  // needs the same number on the other side.
  if (In.empty())
    return LinkSuccess;
  if (In.size() != Out.size())
    return LinkTypeMismatch;
  auto ById = [](const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B) {
    return getBuiltInId(*A) < getBuiltInId(*B);
  };
  // Sorting both lists by id pairs the members independently of their order of declaration. The
  // index K then names the same built-in on each side if the sets agree.
  std::stable_sort(Out.begin(), Out.end(), ById);
  std::stable_sort(In.begin(), In.end(), ById);
  bool Arrayed =
      isControlStage(ProducerStage) == isArrayedInputStage(ConsumerStage);
  for (size_t K = 0; K < In.size(); ++K) {
    const VGLC_GLSL_SYMBOL &O = *Out[K], &I = *In[K];
    if (getBasicTypeCode(O) != getBasicTypeCode(I))
      return LinkTypeMismatch;
    if ((O.typeWord & 0xFF) == 2 && O.arraySizes && I.arraySizes) {
      unsigned Which = (ProducerStage == VGLC_STAGE_VERTEX ||
                        ProducerStage == VGLC_STAGE_TESS_EVAL)
                           ? 0
                           : 1;
      if (O.arraySizes[1] != I.arraySizes[Which])
        return LinkTypeMismatch;
    }
    // The array bit is left out when just one side has the per-vertex dimension, as it would
    // differ for correct declarations too.
    uint32_t Bits = Arrayed ? (QualArrayBit | QualBlockMemberBit)
                            : QualBlockMemberBit;
    if ((O.flags ^ I.flags) & Bits)
      return LinkTypeMismatch;
    if (Arrayed && !isControlStage(ProducerStage) &&
        O.arraySize != I.arraySize)
      return LinkTypeMismatch;
  }
  return LinkSuccess;
}

// The requirement runs one way: an invariant input needs its invariant counterpart in the
// producer, whereas invariance in the producer alone is accepted. The mere presence of the named
// metadata is the mark.
unsigned vglc::checkBuiltInInvariance(const llvm::Module &Producer,
                                      const llvm::Module &Consumer) {
  auto Has = [](const llvm::Module &M, const char *Name) {
    return M.getNamedMetadata(Name) != nullptr;
  };
  if ((Has(Consumer, "vgpu.invariant.pointcoord") &&
       !Has(Producer, "vgpu.invariant.pointsize")) ||
      (Has(Consumer, "vgpu.invariant.fragcoord") &&
       !Has(Producer, "vgpu.invariant.position")))
    return LinkBuiltInInvarianceMismatch;
  return LinkSuccess;
}

namespace {

constexpr uint32_t CrossKinds[] = {KindUniformBlock, KindUniform, KindSampler,
                                   KindImage,        KindAtomicCounter,
                                   KindBufferBlock};
constexpr uint32_t UnscopedKinds[] = {KindUniform, KindUniformSubElement,
                                      KindBufferSubElement};

const char *parentName(const VGLC_GLSL_SYMBOL &R) {
  const VGLC_GLSL_BLOCK_MEMBER *D = getTypeDescriptor(R);
  VGPU_ASSERT(D && D->parent, "unscoped block member without its block");
  return D->parent->name;
}

} // namespace

// Finds names that are one kind of resource in A and another kind in B. As every kind of A meets
// every other kind of B, one call covers the pair in both directions. Equal names of the same kind
// are left to the record comparisons.
bool vglc::checkCrossKindNames(const VGLC_GLSL_SYMBOLDATA &A,
                               const VGLC_GLSL_SYMBOLDATA &B) {
  for (uint32_t KA : CrossKinds) {
    if (!A.symbols[KA])
      continue;
    for (uint32_t I = 0; I < A.active[KA]; ++I) {
      const char *Name = A.symbols[KA][I].name;
      if (!Name)
        continue;
      for (uint32_t KB : CrossKinds) {
        if (KB == KA || !B.symbols[KB])
          continue;
        for (uint32_t J = 0; J < B.active[KB]; ++J)
          if (std::strcmp(requireName(B.symbols[KB][J]), Name) == 0)
            return false;
      }
    }
  }
  return true;
}

// Starts from the marked records of A, so the order of the arguments matters: a name marked only
// in B is not examined in this call.
bool vglc::checkUnscopedNames(const VGLC_GLSL_SYMBOLDATA &A,
                              const VGLC_GLSL_SYMBOLDATA &B) {
  for (uint32_t KA : UnscopedKinds) {
    if (!A.symbols[KA])
      continue;
    for (uint32_t I = 0; I < A.active[KA]; ++I) {
      const VGLC_GLSL_SYMBOL &R = A.symbols[KA][I];
      if (!(R.linkWord & LinkUnscopedBit) || !R.name)
        continue;
      for (uint32_t KB : UnscopedKinds) {
        if (!B.symbols[KB])
          continue;
        for (uint32_t J = 0; J < B.active[KB]; ++J) {
          const VGLC_GLSL_SYMBOL &S = B.symbols[KB][J];
          if (!S.name || std::strcmp(S.name, R.name) != 0)
            continue;
          // The same unscoped name in two kinds is a clash, for example a default uniform in one
          // stage and a block member in the other.
          if (KB != KA)
            return false;
          // Within one kind the name may repeat only if both records are unscoped members of
          // blocks with the same name.
          if (!(S.linkWord & LinkUnscopedBit) ||
              !sameText(parentName(R), parentName(S)))
            return false;
        }
      }
    }
  }
  return true;
}

// Appends matches to Out without clearing it. An exact match ends the search, while members of a
// block array are gathered over the whole list.
bool vglc::findRecordsByIndexedName(llvm::StringRef Name,
                                    const VGLC_GLSL_SYMBOL *Records,
                                    uint32_t Count,
                                    std::vector<const VGLC_GLSL_SYMBOL *> &Out,
                                    int32_t &Index, bool ByNameOnly) {
  std::string Base = Name.str();
  size_t Open = Name.find('[');
  if (Name.empty() || Open == llvm::StringRef::npos) {
    Index = -1;
  } else {
    size_t Close = Name.find(']');
    VGPU_ASSERT(Close != llvm::StringRef::npos, "indexed name without ']'");
    std::string Cut = Name.str();
    // A bracket in the middle is cut out, so "b[1].m[2]" becomes "b.m[2]". With the bracket at the
    // end, as in "a[2]", the name stays whole.
    if (Close + 1 != Name.size())
      Cut = (Name.substr(0, Open) + Name.substr(Close + 1)).str();
    size_t Last = Cut.rfind('[');
    if (Last != std::string::npos) {
      // The slice leaves out both brackets: "a[2]" gives the digits "2", so Index becomes 2 and
      // Base becomes "a".
      llvm::StringRef Digits =
          llvm::StringRef(Cut).slice(Last + 1, Cut.size() - 1);
      int32_t Value;
      if (!Digits.getAsInteger(10, Value))
        Index = Value;
      Base = Cut.substr(0, Last);
    }
  }
  bool Any = false;
  for (uint32_t I = 0; I < Count; ++I) {
    const VGLC_GLSL_SYMBOL &R = Records[I];
    const char *Text = (!ByNameOnly && (R.flags & QualBlockMemberBit) &&
                        R.ioBlockName)
                           ? R.ioBlockName
                           : R.name;
    if (!Text)
      continue;
    // Compares the full name before any index was removed, so a record exported as "a[2]" is found
    // directly.
    if (Name == Text) {
      Out.push_back(&R);
      return true;
    }
    if (R.flags & QualBlockArrayMemberBit) {
      llvm::StringRef T(Text);
      size_t Dot = T.rfind('.');
      // Everything before the last dot must equal Base, which collects all direct members of the
      // block, such as "b.x" and "b.y" for the base "b".
      if (Dot != llvm::StringRef::npos && T.substr(0, Dot) == Base) {
        Out.push_back(&R);
        Any = true;
      }
    }
  }
  return Any;
}
