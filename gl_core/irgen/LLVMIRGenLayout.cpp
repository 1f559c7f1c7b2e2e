//===- LLVMIRGenLayout.cpp - Symbol types, member layout, slot units -------===//
//
// Front-end types become SymbolType records here; member offsets follow the
// records' block-layout rules, and the sizes of unpacked structs come from
// the generator's data layout (the target's, never the host's). The slot
// allocators keep their running counters in the symbol manager and their
// masks in the stage meta-information block.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"

#include <vector>

using namespace llvm;

namespace {
// The outermost size of an array; 1 for any other type, as for every other
// record (so that the vector-count packing sees plain members).

// Type codes of the basic types 5 to 121, by basic type minus 5.
constexpr uint16_t BasicTypeCodes[117] = {
    58,  59,  76,  60,  61,  62,  63,  64,           // 5..12 1D samplers
    65,  66,  67,  94,  77,  78,  79,  80,  97,  91, // 13..22
    81,  82,  83,  95,  84,  98,  92,                // 23..29 isampler
    85,  86,  87,  96,  88,  99,  93,                // 30..36 usampler
    100, 101, 102, 103,                              // 37..40 cube arrays
    75,  68,  69,  70,  71,  72,  73,  74,           // 41..48 external
    105, 105,                                        // 49, 50
    106, 147, 148, 149, 150, 151,                    // 51..56 1D textures
    107, 108, 109, 137, 122, 140, 134,               // 57..63
    124, 125, 126, 138, 127, 141, 135,               // 64..70
    128, 129, 130, 139, 131, 142, 136,               // 71..77
    143, 144, 145,                                   // 78..80
    118, 110, 112, 113, 114, 115, 116, 117,          // 81..88 external
    160, 161, 162, 171, 172, 173, 182, 183, 184,     // 89..97 1D, buffer
    163, 164, 165, 166, 167,                         // 98..102 image2D...
    174, 175, 176, 177, 178,                         // 103..107
    185, 186, 187, 188, 189,                         // 108..112
    168, 179, 190,                                   // 113..115 3D
    169, 170, 180, 181, 191, 192,                    // 116..121 cube
};

constexpr uint32_t BasicUniformBuffer = 124;
constexpr uint32_t BasicBuffer = 125;
constexpr uint32_t BasicUint = 4;
constexpr uint32_t BasicInt = 2;

// The range is half open: 157 is opaque and 158 is not. The lower bound follows directly on the
// matrix codes, which end at 43.
bool isOpaqueCode(uint32_t Code) { return Code >= 44 && Code < 158; }

// Alignments of 0 and 1 leave the value alone, which also avoids a division by zero. The division
// form does not need a power of two: 20 rounded to 16 gives 32, and 13 rounded to 12 gives 24.
uint32_t roundUp(uint32_t V, uint32_t A) {
  return A > 1 ? (V + A - 1) / A * A : V;
}

uint32_t outerArraySize(const TSlType &T) {
  if (!T.isArray())
    return 1;
  // The first entry of the dimension list is the outermost one. An absent or empty list falls back
  // on the size kept in the type.
  if (TArraySizes *D = T.getArraySizes(); D && !D->empty())
    return (*D)[0];
  return uint32_t(T.getArraySize());
}
} // namespace

// Fills the record from the inside out: struct members are laid out by recursion, and their counts
// and sizes are summed before the outer record is built. Shape is tested before basic type, so a
// matrix or vector never reaches the table lookup.
void LLVMIRGen::makeSymbolType(SymbolType &Out, const TSlType &T) {
  uint32_t Basic = T.getBasicType();
  uint16_t Code = 0;
  if (T.isMatrix()) {
    int Columns = T.getSize(), Rows = T.getMatrixRows();
    VGPU_ASSERT(Columns >= 2 && Columns <= 4 && Rows >= 2 && Rows <= 4,
                "matrix shape out of range");
    // Codes run by columns and then rows: 2 by 2 gives 35, 2 by 4 gives 37, and 4 by 4 gives 43.
    // The shape assertion above keeps the result inside 35 to 43.
    Code = uint16_t(33 + 3 * (Columns - 2) + Rows);
  } else if (T.getSize() > 1) {
    int Size = T.getSize();
    VGPU_ASSERT(Size >= 2 && Size <= 4, "vector size out of range");
    // Unsigned vectors take codes 10 to 12, signed ones 7 to 9, and the rest 1 to 3. Without
    // native integers an integer vector shares the codes of the last group.
    if (nativeIntegers && Basic == BasicUint)
      Code = uint16_t(Size + 8);
    else if (nativeIntegers && Basic == BasicInt)
      Code = uint16_t(Size + 5);
    else
      Code = uint16_t(Size - 1);
  } else if (T.getStruct()) {
    Code = Basic == BasicUniformBuffer ? StcUniformBlock
           : Basic == BasicBuffer      ? StcBufferBlock
                                       : StcStruct;
  } else if (Basic >= 5 && Basic <= 121) {
    // Basic type 5 reads entry 0. A scalar whose basic type lies outside 5 to 121 skips the table
    // and keeps code 0, which the packing below treats as a single lane.
    Code = BasicTypeCodes[Basic - 5];
  }

  uint32_t SlotCount = 0, VectorCount = 0, ByteSize = 0;
  TTypeList *Fields = T.getStruct();
  if (Fields) {
    // Each member's layout is made once: the offsets below read the same
    // layouts, and making them again at every level of a nest of structures
    // would cost twice the time a level.
    std::vector<SymbolType> Members;
    Members.reserve(Fields->size());
    uint32_t FreeLanes = 0;
    for (const TTypeLine &Line : *Fields) {
      Members.emplace_back();
      SymbolType &F = Members.back();
      makeSymbolType(F, *Line.type);
      if (isOpaqueCode(F.typeCode))
        continue;
      SlotCount += F.getSlotCount();
      // Estimates how many four-lane vectors the members need. Two-lane vectors leave two lanes
      // free, three-lane vectors leave one, and scalars use up free lanes. For vec3, float, vec2,
      // float the count goes 1, 1, 2, 2, with one lane left over.
      bool Packable = F.arraySize == 1 && F.typeCode < 12;
      if (Packable && (F.typeCode == 1 || F.typeCode == 7 ||
                       F.typeCode == 10)) {
        ++VectorCount;
        FreeLanes += 2;
      } else if (Packable && (F.typeCode == 2 || F.typeCode == 8 ||
                              F.typeCode == 11)) {
        ++VectorCount;
        FreeLanes += 1;
      } else if (Packable && F.typeCode == 0) {
        // Free lanes are pooled over the vectors seen so far, and scalars alone draw on them: two
        // vec2 members still count as two vectors. A scalar that finds no free lane opens a vector
        // and leaves three.
        if (FreeLanes >= 1) {
          --FreeLanes;
        } else {
          ++VectorCount;
          FreeLanes += 3;
        }
      } else {
        // Arrays, matrices, nested structs and four-lane vectors bring their own count and leave
        // the free lanes as they were.
        VectorCount += F.getVectorCount();
      }
    }
    // A packed block gets its size by asking for the offset one past the last member, which
    // includes the tail padding. The finished member layouts go along so that they are not made
    // again.
    if (T.getBlockPacking() != 0)
      ByteSize = memberOffset(T, unsigned(Fields->size()), Members.data());
    else
      ByteSize = uint32_t(getDataLayout().getTypeAllocSize(
          convertStructType(Fields, false)));
  }

  bool IsArray = T.isArray();
  TArraySizes *Dims = IsArray ? T.getArraySizes() : nullptr;
  // An empty dimension list is treated as no list, in line with the fallback in outerArraySize.
  if (Dims && Dims->empty())
    Dims = nullptr;
  Out = SymbolType(Code, T.getPrecision(), IsArray, uint16_t(T.getQualifier()),
                   outerArraySize(T), SlotCount, VectorCount, Fields, Dims,
                   Basic, T.getAuxWord3(), T.getAuxWord12(),
                   T.getBlockPacking(), T.getMatrixLayout(),
                   T.getStructAlignment(), T.getMemoryBits(),
                   T.getSecondPrecision());
  // The whole record was assigned just above, so the byte size and the two layout bits have to be
  // set after it; set earlier, they would be overwritten.
  Out.byteSize = ByteSize;
  if (T.getFlagByte1())
    Out.layoutWord |= 1u << 8;
  if (T.getFlagByte0())
    Out.layoutWord |= 1u << 9;
}

// With no list of finished layouts, each layout is made when the walk reaches its member.
uint32_t LLVMIRGen::getMemberOffset(const TSlType &T, unsigned N) {
  return memberOffset(T, N, nullptr);
}

// N may equal the number of fields, in which case the result is the size of the block. If Members
// is given, it must hold one layout per field in field order, opaque fields included.
uint32_t LLVMIRGen::memberOffset(const TSlType &T, unsigned N,
                                 const SymbolType *Members) {
  TTypeList *Fields = T.getStruct();
  VGPU_ASSERT(Fields && !Fields->empty() && N <= Fields->size(),
              "member offset of a type without that member");
  // The scratch record belongs to the caller, because the returned reference may point into it and
  // has to outlive this call.
  auto Layout = [&](unsigned I, SymbolType &Scratch) -> const SymbolType & {
    if (Members)
      return Members[I];
    makeSymbolType(Scratch, *(*Fields)[I].type);
    return Scratch;
  };
  bool Explicit = T.getByte12();
  uint32_t Offset = 0;
  for (unsigned I = 0; I != N; ++I) {
    const TSlType &M = *(*Fields)[I].type;
    SymbolType Scratch;
    const SymbolType &S = Layout(I, Scratch);
    // Opaque members take no storage and have no alignment.
    if (isOpaqueCode(S.typeCode))
      continue;
    // An explicit offset replaces the running one and does not add to it; -1 marks a member
    // without one. Explicit offsets count only if the enclosing type has its own flag set.
    if (Explicit && M.getAuxWord7() != -1)
      Offset = uint32_t(M.getAuxWord7());
    // Alignment comes before the size is added. A 4-byte member followed by a 12-byte member
    // aligned to 16 runs 0, 4, 16, 28.
    Offset = roundUp(Offset, S.getBaseAlignment());
    Offset += S.getSizeInBytes();
  }
  uint32_t Packing = T.getBlockPacking();
  // Tail padding depends on the packing: 20 bytes become 32 under std140, but 24 under std430 with
  // a struct alignment of 8. Other packings return the unpadded end.
  if (N == Fields->size()) {
    if (Packing == LayoutStd140)
      return roundUp(Offset, 16);
    if (Packing == LayoutStd430)
      return roundUp(Offset, T.getStructAlignment());
    return Offset;
  }
  const TSlType &M = *(*Fields)[N].type;
  SymbolType Scratch;
  const SymbolType &S = Layout(N, Scratch);
  if (isOpaqueCode(S.typeCode))
    return Offset;
  // An explicit offset settles the answer by itself, so the sum over the earlier members is
  // dropped here.
  if (Explicit && M.getAuxWord7() != -1)
    return roundUp(uint32_t(M.getAuxWord7()), S.getBaseAlignment());
  if (Packing == LayoutStd140 || Packing == LayoutStd430)
    Offset = roundUp(Offset, S.getBaseAlignment());
  return Offset;
}

// The size is read from a complete record made for the type, so an array of structs lays out its
// members on each call. The stride and component queries below work in the same way.
uint32_t LLVMIRGen::getTypeElementSize(const TSlType &T) {
  VGPU_ASSERT(T.isArray(), "element size of a type that is no array");
  SymbolType S;
  makeSymbolType(S, T);
  return S.getElementSize();
}

uint32_t LLVMIRGen::getTypeMatrixStride(const TSlType &T) {
  VGPU_ASSERT(T.isMatrix(), "matrix stride of a type that is no matrix");
  SymbolType S;
  makeSymbolType(S, T);
  return S.getMatrixStride();
}

uint32_t LLVMIRGen::getTypeComponentOffset(const TSlType &T, uint32_t Column,
                                           uint32_t Row) {
  VGPU_ASSERT(T.isMatrix(), "component offset of a type that is no matrix");
  SymbolType S;
  makeSymbolType(S, T);
  return S.getMatrixElementOffset(Column, Row);
}

// Unlike getMemberOffset, this answers from the data layout of the converted LLVM type and not
// from the block-layout rules, so the two can differ for the same struct.
uint64_t LLVMIRGen::getIndexedOffset(const TSlType &T, int64_t Index) {
  Type *Ty;
  uint64_t Limit;
  if (T.isArray()) {
    SymbolType S;
    makeSymbolType(S, T);
    Ty = getSymbolLLVMType(T.getStruct(), S, false);
    Limit = outerArraySize(T);
  } else {
    VGPU_ASSERT(T.getStruct(), "indexed offset of a type without elements");
    Ty = convertStructType(T.getStruct(), false);
    Limit = T.getStruct()->size();
  }
  // The sign is checked first, since a negative index would turn into a huge number in the
  // unsigned comparison. A limit of 0 admits no index.
  VGPU_ASSERT(Index >= 0 && uint64_t(Index) < Limit, "index out of range");
  // The leading zero steps through the pointer and the second index picks the element. LLVM
  // requires struct indices to be i32 constants, which is why the 64-bit index is turned into one.
  Value *Indices[] = {zeroI32, getI32Constant(uint64_t(Index))};
  return uint64_t(getDataLayout().getIndexedOffsetInType(Ty, Indices));
}

// Counts units through nested structs and arrays; a type that is neither a struct nor a sampler
// counts 0. An array of 3 structs, each with one plain sampler and one YV12 sampler, needs 3 * (1
// + 3) = 12.
uint32_t LLVMIRGen::getSamplerUnitCount(const TSlType &T) {
  uint32_t Basic = T.getBasicType();
  uint32_t Count = 0;
  if (T.getStruct()) {
    for (const TTypeLine &Line : *T.getStruct())
      Count += getSamplerUnitCount(*Line.type);
  } else if (T.isSampler()) {
    // Planar video formats take one unit per plane: two for luma with interleaved chroma, three
    // when both chroma planes are separate.
    switch (Basic) {
    case 45: // NV21
    case 46: // NV12Tiled
    case 48: // NV12
      Count = 2;
      break;
    case 47: // YV12
      Count = 3;
      break;
    default:
      Count = 1;
      break;
    }
  }
  if (T.isArray()) {
    TArraySizes *D = T.getArraySizes();
    // A list of several dimensions is multiplied out in full, so [2][3] gives a factor of 6. With
    // one dimension or no list, the size kept in the type is enough.
    if (!D || D->size() <= 1)
      Count *= uint32_t(T.getArraySize());
    else
      for (uint32_t Dim : *D)
        Count *= Dim;
  }
  return Count;
}

// The sum over the members before N is the unit at which member N starts, relative to the struct.
// N equal to the member count gives the total.
uint32_t LLVMIRGen::getStructSlotCount(const TSlType &T, unsigned N) {
  TTypeList *Fields = T.getStruct();
  VGPU_ASSERT(Fields && !Fields->empty() && N <= Fields->size(),
              "slot count beyond the member list");
  uint32_t Count = 0;
  for (unsigned I = 0; I != N; ++I)
    Count += getSamplerUnitCount(*(*Fields)[I].type);
  return Count;
}

// Word 8 takes slots below 32, the texture mask (words 9 to 12) units below
// 128, the UAV mask (words 17 and 18) units below 64.
uint32_t LLVMIRGen::allocateResourceSlots(uint32_t Count, bool Flag) {
  uint32_t &Counter = symbolManager->slotCounters[0];
  uint32_t First = Counter;
  // Positions past the end of a mask still count but are not marked. Starting at 30 with a count
  // of 4, word 8 gets bits 30 and 31; with Flag clear, word 9 gets the same two bits and word 10
  // gets bits 0 and 1. The result is 30 and the counter moves to 34.
  for (uint32_t S = First; S != First + Count; ++S) {
    if (S < 32)
      dxMetaInfo[8] |= 1u << S;
    if (!Flag && S < 128)
      dxMetaInfo[9 + S / 32] |= 1u << (S % 32);
  }
  if (!Flag)
    symbolManager->slotCounters[1] += Count;
  Counter += Count;
  return First;
}

// The caller picks the counter, which is advanced in place, while the marks go to the texture mask
// whichever counter it is. The symbol is only read, so storing the returned first unit is up to
// the caller.
uint32_t LLVMIRGen::allocateUnitsFromCounter(Symbol *Sym, uint32_t &Counter) {
  uint32_t N = Sym->type.getSlotCount();
  uint32_t First = Counter;
  for (uint32_t U = First; U != First + N; ++U)
    if (U < 128)
      dxMetaInfo[9 + U / 32] |= 1u << (U % 32);
  Counter += N;
  return First;
}

// Works as allocateUnitsFromCounter does, but with a fixed counter and the UAV mask, which ends
// after 64 units. A symbol with no slots gets the current counter value and marks nothing.
uint32_t LLVMIRGen::allocateSecondUnits(Symbol *Sym) {
  uint32_t &Counter = symbolManager->slotCounters[2];
  uint32_t N = Sym->type.getSlotCount();
  uint32_t First = Counter;
  for (uint32_t U = First; U != First + N; ++U)
    if (U < 64)
      dxMetaInfo[17 + U / 32] |= 1u << (U % 32);
  Counter += N;
  return First;
}

Symbol *LLVMIRGen::getOrCreateNamedSymbol(StringRef Name, const TSlType *T,
                                          uint32_t Code,
                                          const SymbolType *Given) {
  // A known name returns its first symbol, and the type, code and layout passed this time are
  // ignored.
  auto It = namedSymbols.find(Name);
  if (It != namedSymbols.end())
    return It->second;
  uint32_t &Running = symbolManager->spirvSymbolCode;
  if (T) {
    // The incoming code matters only without a type. A type with this flag takes the fixed code 19
    // and leaves the running counter alone.
    if (T->getByte12()) {
      Code = 19;
    } else {
      // Codes 14 to 19 are kept out of the running sequence, because 14 and 15 belong to the
      // default blocks and 19 to the flagged ones. Numbering therefore goes 12, 13, 20, 21.
      if (Running == 14)
        Running = 20;
      Code = Running;
      if (!T->isArray())
        ++Running;
    }
  } else {
    VGPU_ASSERT(Code == 14 || Code == 15, "default block of another code");
  }
  SymbolType ST;
  // A ready layout wins over one made from the type. With neither, the symbol gets the plain
  // uniform block record of a default block.
  if (Given)
    ST = *Given;
  else if (T)
    makeSymbolType(ST, *T);
  else
    ST = SymbolType(StcUniformBlock, 3, false, 10, 1, 0, 0, nullptr, nullptr,
                    BasicUniformBuffer, 0, 0, 0, 0, 4, 0, 0);
  Symbol *Sym = symbolManager->createSymbol(ST, Code);
  Sym->name = Name.str();
  // A block declares itself, whereas the member symbols made below point to their parent block.
  Sym->declaringSymbol = Sym;
  if (Code == 15 && Sym->type.qualifier == 10)
    Sym->type.arraySize = 0;
  bool IsArray = T && T->isArray();
  symbolManager
      ->getSymbolList(IsArray ? CategoryUniformBlockArray
                              : CategoryUniformBlock)
      .push_back(Sym);
  namedSymbols[Name] = Sym;
  // A default block has no type to build storage from, so an i32 global with byte alignment is
  // created under its name.
  if (!T) {
    GlobalVariable *G = moduleUpdater.getOrCreateNamedGlobal(
        Name, true, i32Ty, 0, nullptr, false);
    G->setAlignment(Align(1));
    Sym->flags |= (1u << 14) | (1u << 24);
  }
  return Sym;
}

// Draws on the same running counter as getOrCreateNamedSymbol and skips the same codes, so both
// ways of making blocks share one numbering. There is no lookup by name here: each call creates a
// new symbol and leaves namedSymbols as it was.
Symbol *LLVMIRGen::createBlockSymbolForId(StringRef Name,
                                          const TypeRecord &Record,
                                          const SymbolType &Type,
                                          bool Forced) {
  uint32_t &Running = symbolManager->spirvSymbolCode;
  bool IsArray = Record.kind == TypeArray;
  uint32_t Code;
  if (Forced) {
    Code = 19;
  } else {
    if (Running == 14)
      Running = 20;
    Code = Running;
    if (!IsArray)
      ++Running;
  }
  Symbol *Sym = symbolManager->createSymbol(Type, Code);
  Sym->name = Name.str();
  Sym->blockOffset = 0;
  Sym->declaringSymbol = Sym;
  Sym->countWord = IsArray ? Record.operands[1] : 1;
  symbolManager
      ->getSymbolList(IsArray ? CategoryUniformBlockArray
                              : CategoryUniformBlock)
      .push_back(Sym);
  return Sym;
}

namespace {
// SPIR-V nests composite types at most 255 deep: the records come from
// outside input, so a deeper nesting is fatal.
constexpr unsigned MaxRecordNesting = 255;

// Follows arrays down to their element.
uint32_t unwrapArrays(const TypeManager &TM, uint32_t Id) {
  // An id that is no array comes back unchanged, and so does one without a record, so callers have
  // to check the record themselves. The depth limit also ends a chain of arrays that refers back
  // to itself.
  const TypeRecord *R = TM.getRecord(Id);
  for (unsigned Depth = 0; R && R->kind == TypeArray; ++Depth) {
    VGPU_ASSERT(Depth < MaxRecordNesting, "array nesting too deep");
    Id = R->operands[0];
    R = TM.getRecord(Id);
  }
  return Id;
}

bool isSamplerCode(uint32_t Code) {
  return Code >= StcSampler1D && Code <= StcSamplerLast;
}

// Flattens nested structs depth first into one symbol per leaf member. The parent, instance name
// and category stay the same for the whole walk; the name prefixes and the depth change with each
// level.
struct MemberWalk {
  LLVMIRGen &G;
  Symbol *Parent;
  llvm::StringRef InstanceName;
  uint32_t Category;

  // Two names grow side by side, one from member names and one from positions. For member x, first
  // in struct s, which is second in block B, they are "B.s.x" and the parent's name followed by
  // ".$type1.$type0".
  void walk(uint32_t StructId, const std::string &Prefix,
            const std::string &TypePrefix, unsigned Depth) {
    VGPU_ASSERT(Depth < MaxRecordNesting, "struct nesting too deep");
    const TypeRecord *R = G.typeManager->getRecord(StructId);
    VGPU_ASSERT(R && R->kind == TypeStruct, "member symbols of a non-struct");
    for (uint32_t I = 0; I != R->members.size(); ++I) {
      const StructMember &M = R->members[I];
      const char *Own = G.typeManager->findMemberName(StructId, I);
      // A missing or empty name is replaced by the position, as in "$member2", so that siblings
      // without names stay distinct.
      std::string Name =
          Own && *Own ? std::string(Own) : "$member" + std::to_string(I);
      std::string Full = Prefix + "." + Name;
      std::string TypeName = TypePrefix + ".$type" + std::to_string(I);
      // Arrays are stripped only to see what lies beneath. An array of structs is walked once, so
      // its elements share one set of member symbols.
      uint32_t Inner = unwrapArrays(*G.typeManager, M.typeId);
      const TypeRecord *IR = G.typeManager->getRecord(Inner);
      if (IR && IR->kind == TypeStruct && !(IR->flags & TypeFlagWholeStruct)) {
        walk(Inner, Full, TypeName, Depth + 1);
        continue;
      }
      SymbolType ST;
      // The member's own type id is used here and not the stripped one, so an array leaf keeps its
      // array shape.
      G.typeManager->fillSymbolType(ST, M.typeId, 6, 3, 0, nullptr);
      Symbol *Sym = G.symbolManager->createSymbol(ST, Parent->getKind());
      Sym->name = Full;
      Sym->name2 = TypeName;
      // The text before the first dot is exchanged for the instance name: "B.s.x" with instance b
      // becomes "b.s.x". Without an instance name, name3 is left as it was created.
      if (!InstanceName.empty())
        Sym->name3 = InstanceName.str() + Full.substr(Full.find('.'));
      Sym->blockOffset = int32_t(M.words[0]);
      Sym->declaringSymbol = Parent;
      Sym->parentBlock = Parent;
      G.symbolManager->getSymbolList(Category).push_back(Sym);
    }
  }
};
} // namespace

// Takes one of two routes: a struct flagged as whole gets a single symbol that stands for all its
// members, while any other is flattened by MemberWalk. Arrays around the block type are stripped
// first.
void LLVMIRGen::createMemberSymbols(uint32_t TypeId, StringRef BlockName,
                                    StringRef InstanceName, Symbol *Parent,
                                    bool StorageBlock) {
  VGPU_ASSERT(Parent &&
                  (Parent->type.qualifier == 10 || Parent->type.qualifier == 14),
              "members of a symbol that is no block");
  VGPU_ASSERT(typeManager && symbolManager, "member symbols without managers");
  uint32_t StructId = unwrapArrays(*typeManager, TypeId);
  const TypeRecord *R = typeManager->getRecord(StructId);
  VGPU_ASSERT(R && R->kind == TypeStruct, "member symbols of a non-struct");

  if (R->flags & TypeFlagWholeStruct) {
    SymbolType ST;
    typeManager->fillSymbolType(ST, StructId, 6, 3, 0, nullptr);
    Symbol *Sym = symbolManager->createSymbol(ST, Parent->getKind());
    const char *Own = typeManager->findMemberName(StructId, 0);
    Sym->name = Own && *Own ? std::string(Own) : BlockName.str();
    Sym->blockOffset = 0;
    Sym->declaringSymbol = Parent;
    Sym->parentBlock = Parent;
    // Sampler members draw their units from the running unit counter; the
    // first one is kept in word4.
    uint32_t &Counter = symbolManager->slotCounters[1];
    for (const StructMember &M : R->members) {
      uint32_t Inner = unwrapArrays(*typeManager, M.typeId);
      if (!isSamplerCode(typeManager->getSymbolTypeCode(Inner)))
        continue;
      // A negative word4 means no unit has been recorded yet, so later samplers do not overwrite
      // the first. With the counter at 5 and samplers of 1 and 3 slots, word4 becomes 5 and the
      // counter ends at 9.
      if (Sym->word4 < 0)
        Sym->word4 = int32_t(Counter);
      // The count uses the unstripped type id, since the stripped one would lose the array
      // dimensions.
      Counter += typeManager->getSlotCount(M.typeId);
    }
    symbolManager
        ->getSymbolList(StorageBlock ? CategoryUniformBlockArray
                                     : CategoryUniformBlock)
        .push_back(Sym);
    return;
  }
  MemberWalk W{*this, Parent, InstanceName,
               StorageBlock ? CategoryBufferSubElement
                            : CategoryUniformSubElement};
  // The parent's name starts the positional names, so it has to be set before this call.
  W.walk(StructId, BlockName.str(), Parent->name, 0);
}
