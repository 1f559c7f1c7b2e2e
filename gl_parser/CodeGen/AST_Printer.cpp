//===- AST_Printer.cpp - Syntax-tree blob writer and reader --------------===//
//
// The writer collects every symbol that a type or a call of the tree refers
// to, then writes the header, the referenced symbols, the declared symbols
// and the tree. Images are composed field by field in little-endian order;
// the reader checks that every offset it meets is the position where the
// record must begin and that nothing reaches past the end of the blob.
//
// Symbol fields of types may name a symbol whose record comes later in the
// blob (symbols refer to each other through their types); the writer patches
// those fields once every record is written and the reader links them once
// every record is read.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/AST_Printer.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/TreeDump.h"

#include "llvm/ADT/SmallVector.h"

#include <algorithm>
#include <cstring>

namespace {

// Class words of the records; an image never holds a host address.
constexpr uint32_t ClassType = 0x45505954;     // "TYPE"
// put32 stores the low byte first, so 0x49524156 lies in the blob as 56 41 52 49 and reads as
// "VARI" in a byte dump. readSymbolRecord picks the variable or the function reader by this word
// alone.
constexpr uint32_t ClassVariable = 0x49524156; // "VARI"
constexpr uint32_t ClassFunction = 0x434E5546; // "FUNC"
constexpr uint32_t ClassNode = 0x00444F4E;     // "NOD" and the node kind

// The image sizes and offsets below are part of the blob format, shared by writer and reader. An
// embedded type image fills 164 bytes, so the record's own fields go on right after it: at 24 +
// 164 = 188 in a variable, 40 + 164 = 204 in a function and 20 + 164 = 184 in a typed node.
constexpr uint32_t TypeImageSize = 164;
constexpr uint32_t VariableImageSize = 208;
constexpr uint32_t FunctionImageSize = 240;
constexpr uint32_t VariableTypeAt = 24;
constexpr uint32_t FunctionTypeAt = 40;
constexpr uint32_t NodeTypeAt = 20;
constexpr uint32_t ConstantUnionBytes = 8;
static_assert(sizeof(ConstantUnion) == ConstantUnionBytes,
              "constant values are 8-byte entries");
// Both writeHeader and readShader apply this mask, so any other bit of the flags word comes back
// as zero.
constexpr uint32_t KeptFlagMask = 0x40000;

// Image offsets of the type's fields.
enum TypeField : uint32_t {
  // One packed word, taken apart in restoreTypeImage: basic type in bits 0 to 8, qualifier in 9 to
  // 17, size in 18 to 25, auxiliary bits in 26 to 30 and the matrix flag in bit 31.
  TfShape = 4,
  TfArrayWord = 8,
  TfArraySize = 12,
  TfRows = 16,
  // This and the other fields that stand for pointers hold blob offsets. fillTypeImage does not
  // store them; writeTypeParts patches in the ones that exist, and 0 means that the part is
  // absent, which works because offset 0 belongs to the header.
  TfFields = 20,
  TfArrayDims = 24,
  TfStructSize = 28,
  TfImplicitSize = 32,
  TfImplicitLink = 36,
  TfFieldName = 40,
  TfMangled = 44,
  TfTypeName = 48,
  TfThirdName = 52,
  // Twelve single bytes, 56 to 67, so the next field starts at 68.
  TfFlagBytes = 56,
  TfExplicitOffsets = 68,
  TfByte13 = 69,
  TfPrecision = 70,
  TfDeclPrecision = 72,
  TfLayoutSelector = 76,
  TfBlockPacking = 80,
  TfMatrixLayout = 84,
  TfLocation = 88, // then component, binding, offset, set, index
  TfLayoutValue = 112,
  TfByte14 = 116,
  TfInputAttachment = 120,
  TfImageFormat = 124,
  TfMemoryBits = 128,
  TfConstantId = 132,
  TfViewCount = 136,
  TfByte15 = 140,
  TfAlignment = 144,
  TfOwningBlock = 148,
  TfMemberIndex = 152,
  TfSymbol2 = 156,
  TfWordList = 160,
};

// Composing the word from bytes gives the same value on any host and needs no alignment. The
// second point matters because names are written without padding, so a record may start at any
// offset.
uint32_t get32(const uint8_t *P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 |
         uint32_t(P[3]) << 24;
}
void put32(uint8_t *P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
  P[2] = uint8_t(V >> 16);
  P[3] = uint8_t(V >> 24);
}
uint16_t get16(const uint8_t *P) { return uint16_t(P[0] | P[1] << 8); }
void put16(uint8_t *P, uint16_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}

// A 12-byte string object: always written in the long form (odd first
// byte, length in the second word); the short form is read as well.
void putNameObject(uint8_t *P, size_t Length) {
  // Only the first byte and the length word are stored, so the other bytes of the object must
  // already be zero. The characters are not in the object; they follow the image in the blob.
  P[0] = 1;
  put32(P + 4, uint32_t(Length));
}
uint32_t getNameObjectLength(const uint8_t *P) {
  // An odd first byte means the long form. In the short form the byte holds twice the length, so
  // 10 stands for five characters.
  return (P[0] & 1) ? get32(P + 4) : P[0] / 2;
}

// A vector image: begin and end as offsets from 0, so that the element
// count is their difference divided by the element size.
void putVectorImage(uint8_t *P, uint32_t Count, uint32_t ElementSize) {
  // The third word repeats the end, as for a vector with no spare capacity. Three parameters of 12
  // bytes give 0, 36, 36, and the reader gets its count back as (36 - 0) / 12 = 3.
  put32(P, 0);
  put32(P + 4, Count * ElementSize);
  put32(P + 8, Count * ElementSize);
}

bool isAggregateBasic(uint32_t B) {
  return B == EbtStruct || B == EbtUniformBlock || B == EbtBufferBlock;
}

// The number of constant-union entries that a value of the type holds.
uint64_t getBlobComponentCount(const TSlType &T) {
  // The writer sizes its constant entries with this count and the reader checks against it, so
  // both must compute it alike. A matrix of size 4 with 3 rows in an array of 2 gives 4 * 3 * 2 =
  // 24 entries. Negative sizes count as 0, and so does a structure type without a field list.
  uint64_t C;
  if (isAggregateBasic(T.getBasicType()))
    C = T.getStruct() ? T.getStructSize() : 0;
  else
    C = uint64_t(std::max(0, T.getSize())) *
        (T.isMatrix() ? uint64_t(std::max(0, T.getMatrixRows())) : 1);
  if (T.isArray()) {
    const TArraySizes *Dims = T.getArraySizes();
    uint64_t Length;
    if (Dims && Dims->size() != 1) {
      // The product is capped at UINT32_MAX after each dimension, so the next 64-bit
      // multiplication by a 32-bit dimension cannot overflow. A dimension of 0 makes the product
      // 0, and the implicit array size then decides the length.
      uint64_t Product = 1;
      for (uint32_t D : *Dims)
        Product = std::min<uint64_t>(Product * D, UINT32_MAX);
      Length = std::max<uint64_t>(Product, T.getImplicitArraySize());
    } else {
      Length = std::max<uint64_t>(uint32_t(std::max(0, T.getArraySize())),
                                  T.getImplicitArraySize());
    }
    C *= Length;
  }
  return C;
}

// Stores the plain fields only and leaves the pointer fields and the gaps between fields as they
// are. The caller must therefore pass a zeroed image, or stale bytes would be read back as
// offsets.
void fillTypeImage(uint8_t *P, const TSlType &T) {
  put32(P, ClassType);
  put32(P + TfShape, T.getShapeWord());
  put32(P + TfArrayWord, T.getArrayWord());
  put32(P + TfArraySize, uint32_t(T.getArraySize()));
  put32(P + TfRows, uint32_t(T.getMatrixRows()));
  put32(P + TfStructSize, T.getCachedStructSize());
  put32(P + TfImplicitSize, T.getImplicitArraySize());
  for (unsigned I = 0; I < 12; ++I)
    P[TfFlagBytes + I] = T.getFlagByte(I);
  P[TfExplicitOffsets] = T.getByte12();
  P[TfByte13] = T.getByte13();
  put16(P + TfPrecision, uint16_t(T.getPrecision()));
  put16(P + TfDeclPrecision, uint16_t(T.getSecondPrecision()));
  put32(P + TfLayoutSelector, T.getAuxWord3());
  put32(P + TfBlockPacking, T.getBlockPacking());
  put32(P + TfMatrixLayout, T.getMatrixLayout());
  const int32_t Layout[6] = {T.getAuxWord4(), T.getAuxWord5(), T.getAuxWord6(),
                             T.getAuxWord7(), T.getAuxWord8(), T.getAuxWord9()};
  for (unsigned I = 0; I < 6; ++I)
    put32(P + TfLocation + 4 * I, uint32_t(Layout[I]));
  put32(P + TfLayoutValue, uint32_t(T.getLayoutValue()));
  P[TfByte14] = T.getByte14();
  put32(P + TfInputAttachment, uint32_t(T.getAuxWord11()));
  put32(P + TfImageFormat, T.getAuxWord12());
  put32(P + TfMemoryBits, T.getMemoryBits());
  put32(P + TfConstantId, uint32_t(T.getAuxWord13()));
  put32(P + TfViewCount, uint32_t(T.getViewCount()));
  P[TfByte15] = T.getByte15();
  put32(P + TfAlignment, T.getStructAlignment());
  put32(P + TfMemberIndex, uint32_t(T.getMemberIndex()));
}

// Restores the plain fields of a type image; the pointer fields follow with
// the type's parts. The struct-size cache is recomputed on demand.
void restoreTypeImage(TSlType &T, const uint8_t *P) {
  // Undoes the packing of the shape word. The size goes through int8_t so that its sign survives:
  // a stored 0xff comes back as -1, not 255.
  uint32_t Shape = get32(P + TfShape);
  T.setBasicType(Shape & 0x1ff);
  T.setQualifier((Shape >> 9) & 0x1ff);
  T.setSize(int8_t((Shape >> 18) & 0xff));
  T.setAuxBits((Shape >> 26) & 0x1f);
  T.setMatrix(Shape >> 31);
  T.setArrayWord(get32(P + TfArrayWord));
  T.setArraySize(int32_t(get32(P + TfArraySize)));
  // Component counts multiply the rows by the int8 size: rows in the same
  // range cannot overflow them (a matrix has 2 to 4).
  int32_t Rows = int32_t(get32(P + TfRows));
  VGPU_ASSERT(Rows >= INT8_MIN && Rows <= INT8_MAX,
              "syntax-tree blob type shape out of range");
  T.setMatrixRows(Rows);
  T.setImplicitArraySize(get32(P + TfImplicitSize));
  // Each pointer starts as null because readTypeParts sets only those whose image offset is not 0.
  // The symbol pointers stay null even longer, until resolveSymbolFields runs.
  T.setStruct(nullptr);
  T.setArraySizes(nullptr);
  T.setImplicitSizeLink(nullptr);
  T.setNameAPtr(nullptr);
  T.setNameBPtr(nullptr);
  T.setNameCPtr(nullptr);
  T.setMangledNameCache(nullptr);
  T.setBlockSymbol(nullptr);
  T.setSymbol2(nullptr);
  T.setWordList(nullptr);
  for (unsigned I = 0; I < 12; ++I)
    T.setFlagByte(I, P[TfFlagBytes + I]);
  T.setByte12(P[TfExplicitOffsets]);
  T.setByte13(P[TfByte13]);
  T.setPrecision(get16(P + TfPrecision));
  T.setSecondPrecision(get16(P + TfDeclPrecision));
  T.setAuxWord3(get32(P + TfLayoutSelector));
  T.setBlockPacking(get32(P + TfBlockPacking));
  T.setMatrixLayout(get32(P + TfMatrixLayout));
  T.setAuxWord4(int32_t(get32(P + TfLocation)));
  T.setAuxWord5(int32_t(get32(P + TfLocation + 4)));
  T.setAuxWord6(int32_t(get32(P + TfLocation + 8)));
  T.setAuxWord7(int32_t(get32(P + TfLocation + 12)));
  T.setAuxWord8(int32_t(get32(P + TfLocation + 16)));
  T.setAuxWord9(int32_t(get32(P + TfLocation + 20)));
  T.setLayoutValue(int32_t(get32(P + TfLayoutValue)));
  T.setByte14(P[TfByte14]);
  T.setAuxWord11(int32_t(get32(P + TfInputAttachment)));
  T.setAuxWord12(get32(P + TfImageFormat));
  T.setMemoryBits(get32(P + TfMemoryBits));
  T.setAuxWord13(int32_t(get32(P + TfConstantId)));
  T.setViewCount(int32_t(get32(P + TfViewCount)));
  T.setByte15(P[TfByte15]);
  T.setStructAlignment(get32(P + TfAlignment));
  T.setMemberIndex(int32_t(get32(P + TfMemberIndex)));
}

// A constant-union entry: the value word, then the basic-type word.
template <class OutT> void writeConstantEntry(OutT &O, const ConstantUnion &C) {
  // readConstants depends on this order: the value at byte 0 of the entry and the type word at
  // byte 4.
  O.u32(C.getBits());
  O.u32(C.getType());
}

// The caller must have taken Count * 8 bytes from the stream beforehand, as there is no bounds
// check here.
ConstantUnion *readConstants(const uint8_t *Entries, uint32_t Count) {
  ConstantUnion *Values = newConstantArray(Count);
  for (uint32_t E = 0; E < Count; ++E)
    Values[E].set(get32(Entries + 8 * E), get32(Entries + 8 * E + 4));
  return Values;
}

// One level of the reader's recursion, for as long as it lives.
struct DepthScope {
  // A reference to the printer's own counter, so nested calls add to the same number. The
  // destructor lowers it again on every way out of the scope, an exception included.
  uint32_t &Depth;
  explicit DepthScope(uint32_t &D) : Depth(D) { ++Depth; }
  ~DepthScope() { --Depth; }
};

void *poolBytes(size_t Size) {
  // A request for 0 bytes is raised to 1, so a null result can be taken as a failure. The memory
  // belongs to the global pool and is not freed by the caller.
  void *P = GetGlobalPoolAllocator().allocate(Size ? Size : 1);
  if (!P)
    throw std::bad_alloc();
  return P;
}

} // namespace

uint32_t getBlobStageLayoutSize(uint32_t ShaderKind) {
  // The blob stores no length for the stage layout. writeHeader and readShader both derive it from
  // the shader kind here, so changing a number changes the format and makes existing blobs of that
  // kind read out of step.
  switch (ShaderKind) {
  case EskFragment:
    return 7;
  case EskGeometry:
    return 36;
  case EskTessControl:
  case EskTessEvaluation:
    return 20;
  case EskCompute:
    return 44;
  default:
    return 0;
  }
}

uint32_t TAstBlobParseInfo::getPerVertexArraySize(uint32_t Which) const {
  // Indexed by the geometry input primitive less one: primitive 3 selects entry 2 and gives 4
  // vertices. A primitive outside 1 to 5 gives 0, as does any combination of selector and shader
  // kind not handled below.
  static const uint32_t PrimitiveVertices[5] = {1, 2, 4, 3, 6};
  if (Which == 20) {
    if (ShaderKind == EskGeometry)
      return GeometryInputPrimitive >= 1 && GeometryInputPrimitive <= 5
                 ? PrimitiveVertices[GeometryInputPrimitive - 1]
                 : 0;
    if (ShaderKind == EskTessControl || ShaderKind == EskTessEvaluation)
      return MaxPatchVertices;
  }
  if (Which == 21 && ShaderKind == EskTessControl)
    return TessOutputVertices;
  return 0;
}

//===----------------------------------------------------------------------===//
// Output and input streams
//===----------------------------------------------------------------------===//

// The writer's stream; without a buffer it only counts.
class AST_Printer::Out {
public:
  // The stream does not own the buffer. With a null buffer the capacity is ignored and the
  // position still advances, which lets computeSize run the very code that later writes the blob.
  Out(uint8_t *Buffer, uint32_t Capacity) : Buf(Buffer), Cap(Capacity) {}
  bool counting() const { return !Buf; }
  uint32_t pos() const { return uint32_t(Pos); }
  void bytes(const void *Src, size_t N) {
    room(N);
    if (Buf && N)
      std::memcpy(Buf + Pos, Src, N);
    Pos += N;
  }
  // The next N bytes, for the caller to fill in place; null while counting.
  uint8_t *claim(size_t N) {
    // The returned bytes are not cleared, and pool memory may hold anything, so the caller has to
    // store all N of them.
    room(N);
    uint8_t *P = Buf ? Buf + Pos : nullptr;
    Pos += N;
    return P;
  }
  void u8(uint8_t V) { bytes(&V, 1); }
  void u32(uint32_t V) {
    uint8_t B[4];
    put32(B, V);
    bytes(B, 4);
  }
  // The stored length leaves out the closing zero byte: a name of five characters takes 4 + 5 + 1
  // = 10 bytes.
  void string(const char *Text, size_t Length) {
    u32(uint32_t(Length));
    bytes(Text, Length);
    u8(0);
  }
  void wordList(const TVector<uint32_t> &L) {
    u32(uint32_t(L.size()));
    for (uint32_t W : L)
      u32(W);
  }
  // Overwrites a word that has been written before and does not move the position. In a counting
  // pass it does nothing, so callers need not tell the two passes apart.
  void patch(uint32_t At, uint32_t V) {
    if (!Buf)
      return;
    VGPU_ASSERT(uint64_t(At) + 4 <= Pos, "syntax-tree blob patch out of range");
    put32(Buf + At, V);
  }

private:
  // A counting pass is held to 32 bits because every offset in the blob is a 32-bit word. Pos
  // itself has 64 bits, so the sum is compared before it could wrap.
  void room(size_t N) {
    VGPU_ASSERT(Pos + N <= (Buf ? uint64_t(Cap) : uint64_t(UINT32_MAX)),
                "syntax-tree blob larger than its computed size");
  }
  uint8_t *Buf;
  uint32_t Cap;
  uint64_t Pos = 0;
};

// The reader's stream: every read is held against the blob size.
class AST_Printer::In {
public:
  In(const uint8_t *Data, uint32_t Size) : Data(Data), Size(Size) {}
  uint32_t pos() const { return Pos; }
  // Pos never exceeds Size, so the subtraction cannot wrap. N has 64 bits so that callers can pass
  // a count from the blob times its element size, such as uint64_t(Count) * 8, without losing the
  // high part.
  const uint8_t *take(uint64_t N) {
    VGPU_ASSERT(N <= uint64_t(Size) - Pos,
                "syntax-tree blob ends inside a record");
    const uint8_t *P = Data + Pos;
    Pos += uint32_t(N);
    return P;
  }
  const uint8_t *peek(uint64_t N) const {
    VGPU_ASSERT(N <= uint64_t(Size) - Pos,
                "syntax-tree blob ends inside a record");
    return Data + Pos;
  }
  uint32_t u32() { return get32(take(4)); }
  // Records are read strictly front to back, so an offset serves as a check and not as a jump. A
  // new record has to begin exactly where the previous one ended.
  void expectAt(uint32_t Offset) const {
    VGPU_ASSERT(Offset == Pos, "syntax-tree blob offset out of step");
  }
  // Characters copied into the pool with a terminating NUL.
  const char *chars(uint32_t Length) {
    const uint8_t *P = take(Length);
    char *Copy = static_cast<char *>(poolBytes(size_t(Length) + 1));
    std::memcpy(Copy, P, Length);
    Copy[Length] = 0;
    return Copy;
  }
  // A length-prefixed string with its zero byte.
  TString *string() {
    // The length is compared together with its closing byte in 64 bits, so a length of 0xffffffff
    // does not wrap to 0 when 1 is added.
    uint32_t Length = u32();
    VGPU_ASSERT(uint64_t(Length) + 1 <= uint64_t(Size) - Pos,
                "syntax-tree blob ends inside a string");
    const char *Text = reinterpret_cast<const char *>(take(Length));
    VGPU_ASSERT(*take(1) == 0, "syntax-tree blob string without its end");
    return NewPoolTString(Text, Length);
  }
  TVector<uint32_t> *wordList() {
    uint32_t Count = u32();
    // The words are taken before any memory is reserved, so a count larger than the rest of the
    // blob is met by the bounds check first.
    const uint8_t *P = take(uint64_t(Count) * 4);
    auto *L = newPoolObject<TVector<uint32_t>>();
    L->reserve(Count);
    for (uint32_t I = 0; I < Count; ++I)
      L->push_back(get32(P + 4 * I));
    return L;
  }

private:
  const uint8_t *Data;
  uint32_t Size;
  uint32_t Pos = 0;
};

//===----------------------------------------------------------------------===//
// Construction
//===----------------------------------------------------------------------===//

AST_Printer::AST_Printer(TInfoSinkPair *Sinks, const char *ShaderName,
                         const TAstBlobParseInfo *Parse)
    : Sinks(Sinks), ShaderName(ShaderName ? ShaderName : ""), Parse(Parse) {}

AST_Printer::~AST_Printer() = default;

//===----------------------------------------------------------------------===//
// Writer
//===----------------------------------------------------------------------===//

TSlSymbol *AST_Printer::findCalledFunction(const TAstAggregateNode &N) const {
  // Without a symbol table, without a name, or when the name belongs to something other than a
  // function, the call refers to no symbol and the collection adds none for it.
  if (!Parse->SymbolTable || N.getName().empty())
    return nullptr;
  TSlSymbol *S = Parse->SymbolTable->find(N.getName());
  return S && S->isFunction() ? S : nullptr;
}

// First half of the writer's work: finds the symbols reachable through a type's fields,
// implicit-size link and two symbol fields. These need records of their own, because writeAll
// fails on a symbol field that has no record to point to.
void AST_Printer::collectType(const TSlType *T) {
  // A type that refers to nothing has nothing to collect, and needs no
  // entry to be passed over when it is met again.
  if (!T || (!T->getStruct() && !T->getImplicitSizeLink() &&
             !T->getBlockSymbol() && !T->getSymbol2()))
    return;
  // During collection the map serves as the set of types already met, and the 0 is a mere
  // placeholder. The entry is made before descending, which ends the recursion when a block's type
  // leads to a symbol whose type leads back to it.
  if (!TypeOffsets.try_emplace(T, 0).second)
    return;
  if (const TTypeList *Fields = T->getStruct())
    for (const TTypeLine &F : *Fields)
      collectType(F.type);
  collectType(T->getImplicitSizeLink());
  if (T->getBlockSymbol())
    collectSymbol(T->getBlockSymbol());
  if (T->getSymbol2())
    collectSymbol(T->getSymbol2());
}

// Collects what the symbol's types refer to but not the symbol itself. collectReferences uses it
// directly for declared symbols, which writeAll places in their own list unless something else
// refers to them.
void AST_Printer::collectSymbolTypes(const TSlSymbol *S) {
  if (S->isVariable()) {
    collectType(&static_cast<const TSlVariable *>(S)->getType());
  } else if (S->isFunction()) {
    auto *F = static_cast<const TSlFunction *>(S);
    collectType(&F->getReturnType());
    for (const TSlParameter &P : F->getParameters())
      collectType(P.type);
  }
}

void AST_Printer::collectSymbol(TSlSymbol *S) {
  // The map rejects duplicates while the vector keeps the order of first encounter. Writing in map
  // order instead could make the bytes depend on where the symbols lie in memory.
  if (SymbolOffsets.try_emplace(S, 0).second) {
    CollectedSymbols.push_back(S);
    collectSymbolTypes(S);
  }
}

void AST_Printer::collectNode(TAstNode *Root) {
  // Pre-order without recursion: the tree may be as deep as the front end
  // allows. Children go on the stack last first.
  std::vector<TAstNode *> Stack{Root};
  // Inserted in reverse, so the first child listed is popped first. For a loop that visits the
  // condition, then the terminal, then the body. Null children may be pushed; they are dropped
  // when popped.
  auto push = [&Stack](std::initializer_list<TAstNode *> Children) {
    Stack.insert(Stack.end(), std::rbegin(Children), std::rend(Children));
  };
  while (!Stack.empty()) {
    TAstNode *N = Stack.back();
    Stack.pop_back();
    if (!N)
      continue;
    if (TAstTypedNode *T = N->getAsTyped())
      collectType(&T->getType());
    switch (N->getKind()) {
    case EnkLoop: {
      auto *L = static_cast<TAstLoopNode *>(N);
      push({L->condition, L->terminal, L->body});
      break;
    }
    case EnkBranch:
      push({static_cast<TAstBranchNode *>(N)->expression});
      break;
    case EnkBinary: {
      auto *B = static_cast<TAstBinaryNode *>(N);
      push({B->getLeft(), B->getRight()});
      break;
    }
    case EnkUnary:
      push({static_cast<TAstUnaryNode *>(N)->getOperand()});
      break;
    case EnkAggregate: {
      auto *A = static_cast<TAstAggregateNode *>(N);
      // Of all node kinds, only a call names a symbol by itself. The others reach symbols through
      // their types, collected above.
      if (A->getOp() == EOpFunctionCall)
        if (TSlSymbol *F = findCalledFunction(*A))
          collectSymbol(F);
      Stack.insert(Stack.end(), A->getSequence().rbegin(),
                   A->getSequence().rend());
      break;
    }
    case EnkSelection: {
      auto *S = static_cast<TAstSelectionNode *>(N);
      push({S->getCondition(), S->getTrueBlock(), S->getFalseBlock()});
      break;
    }
    case EnkSymbol:
    case EnkConstant:
      break;
    default:
      VGPU_UNREACHABLE("syntax-tree node of an unknown kind");
    }
  }
}

void AST_Printer::collectReferences(TAstNode *Root) {
  TypeOffsets.clear();
  SymbolOffsets.clear();
  CollectedSymbols.clear();
  PendingWrites.clear();
  collectNode(Root);
  for (TSlSymbol *S : Parse->DeclaredSymbols)
    if (S)
      collectSymbolTypes(S);
  // The writer enters each type again where it is first written.
  TypeOffsets.clear();
}

// The header carries no offsets, so readShader has to take the same fields in the same order and
// widths. A field added here needs its counterpart there.
void AST_Printer::writeHeader(Out &O) {
  const TAstBlobParseInfo &P = *Parse;
  O.u32(P.ShaderKind);
  O.u32(P.Version);
  O.u32(BaseWord);
  for (uint32_t W : P.Options.words)
    O.u32(W);
  O.bytes(P.Options.flags, sizeof(P.Options.flags));
  // Two zero bytes follow the option flags; readShader skips them with take(2).
  O.u8(0);
  O.u8(0);
  // The settings record keeps its class word to itself.
  O.u32(0);
  // The record is 32 bytes long: the class word has just been written as 0 and the other 28 bytes
  // are copied from offset 4. Without a record zeros take their place, so the header keeps its
  // length.
  if (SettingsRecord) {
    O.bytes(SettingsRecord + 4, 28);
  } else {
    const uint8_t Zero[28] = {};
    O.bytes(Zero, sizeof(Zero));
  }
  for (uint32_t W : P.CodegenWords)
    O.u32(W);
  O.u32(P.Flags & KeptFlagMask);
  O.u32(P.getPerVertexArraySize(20));
  O.u32(P.getPerVertexArraySize(21));
  uint32_t N = getBlobStageLayoutSize(P.ShaderKind);
  // Missing layout bytes are written as zero and surplus ones are left out, so the length always
  // matches what the reader derives from the shader kind.
  for (uint32_t I = 0; I < N; ++I)
    O.u8(I < P.StageLayout.size() ? P.StageLayout[I] : 0);
  O.u32(uint32_t(P.LinkErrors.size()));
  for (uint32_t E : P.LinkErrors)
    O.u32(E);
  O.u32(uint32_t(ShaderName.size()));
  // An empty name is its zero length alone, without a closing byte. readShader relies on this and
  // takes no further byte when the length is 0.
  if (!ShaderName.empty()) {
    O.bytes(ShaderName.data(), ShaderName.size());
    O.u8(0);
  }
}

void AST_Printer::writeSymbolField(Out &O, uint32_t FieldAt,
                                   const TSlSymbol *S) {
  if (!S)
    return;
  // An offset of 0 means that the symbol has been collected but not yet written. Such a field goes
  // on the pending list, which writeAll works off after the tree, when all records have their
  // place.
  auto It = SymbolOffsets.find(S);
  if (It != SymbolOffsets.end() && It->second)
    O.patch(FieldAt, It->second);
  else
    PendingWrites.push_back({FieldAt, S});
}

uint32_t AST_Printer::writeTypeReference(Out &O, const TSlType *T) {
  if (!T)
    return 0;
  // Types are shared by address: the first reference writes the record and later ones return its
  // offset and add nothing to the blob. The reader follows suit, as it reads a record only at an
  // offset it has not met before.
  auto It = TypeOffsets.find(T);
  if (It != TypeOffsets.end())
    return It->second;
  uint32_t At = O.pos();
  // Entered before the parts are written, so a type met again inside its own parts resolves to
  // this record and does not recurse without end.
  TypeOffsets[T] = At;
  uint8_t Image[TypeImageSize];
  // A counting pass takes only the image's size.
  if (!O.counting()) {
    std::memset(Image, 0, sizeof(Image));
    fillTypeImage(Image, *T);
  }
  O.bytes(Image, sizeof(Image));
  writeTypeParts(O, At, *T);
  return At;
}

// Appends the variable-length parts and patches their offsets into the image at ImageAt, which
// must already be written. The order is fixed: fields, implicit-size link, the four names, word
// list, array dimensions. readTypeParts expects each part at its current position and would fail
// on any other order.
void AST_Printer::writeTypeParts(Out &O, uint32_t ImageAt, const TSlType &T) {
  if (const TTypeList *Fields = T.getStruct()) {
    O.patch(ImageAt + TfFields, O.pos());
    O.u32(uint32_t(Fields->size()));
    // The whole table comes first, with zero offsets, because the field types behind it vary in
    // length. Entries are 8 bytes, an offset and a packed source line, so the type offset of the
    // third field is patched at Entries + 16.
    uint32_t Entries = O.pos();
    for (const TTypeLine &F : *Fields) {
      O.u32(0);
      O.u32(packSourceLoc16(F.line));
    }
    for (size_t I = 0; I < Fields->size(); ++I)
      O.patch(Entries + 8 * uint32_t(I),
              writeTypeReference(O, (*Fields)[I].type));
  }
  if (const TSlType *Link = T.getImplicitSizeLink())
    O.patch(ImageAt + TfImplicitLink, writeTypeReference(O, Link));
  const std::pair<uint32_t, const TString *> Names[4] = {
      {TfFieldName, T.getNameBPtr()},
      {TfMangled, T.getMangledNameCache()},
      {TfTypeName, T.getNameAPtr()},
      {TfThirdName, T.getNameCPtr()}};
  for (const auto &[Field, Name] : Names) {
    if (!Name)
      continue;
    O.patch(ImageAt + Field, O.pos());
    O.string(Name->data(), Name->size());
  }
  if (const TVector<uint32_t> *Words = T.getWordList()) {
    O.patch(ImageAt + TfWordList, O.pos());
    O.wordList(*Words);
  }
  if (const TArraySizes *Dims = T.getArraySizes()) {
    O.patch(ImageAt + TfArrayDims, O.pos());
    O.wordList(*Dims);
  }
  // The symbol fields add no bytes here. They are patched at once if the symbol already has a
  // record, otherwise at the end of writeAll.
  writeSymbolField(O, ImageAt + TfOwningBlock, T.getBlockSymbol());
  writeSymbolField(O, ImageAt + TfSymbol2, T.getSymbol2());
}

void AST_Printer::writeVariable(Out &O, const TSlVariable &V) {
  uint32_t At = O.pos();
  // Registered before the type's parts are written, so that a symbol field in the variable's own
  // type that names this variable is patched straight away.
  SymbolOffsets[&V] = At;
  uint8_t Image[VariableImageSize] = {};
  put32(Image, ClassVariable);
  llvm::StringRef Name = V.getPlainName();
  put32(Image + 8, uint32_t(Name.size()));
  put32(Image + 12, V.getUniqueId());
  // The 64-bit extension mask is split into two words, the low one first, and readVariable joins
  // them again.
  put32(Image + 16, uint32_t(V.getRequiredExtensions()));
  put32(Image + 20, uint32_t(V.getRequiredExtensions() >> 32));
  fillTypeImage(Image + VariableTypeAt, V.getType());
  Image[188] = V.isUserType();
  Image[189] = V.isFragInOut();
  Image[190] = V.isSharedBuiltIn();
  Image[191] = V.isFunctionNameMarker();
  // Tells the reader whether to attach values at all, since the entry count alone cannot
  // distinguish a variable without values from one whose type has no components.
  Image[192] = V.getConstPointer() != nullptr;
  put32(Image + 200, V.getCodegenSlot());
  put32(Image + 204, V.getVariableKind());
  O.bytes(Image, sizeof(Image));
  O.string(Name.data(), Name.size());
  writeTypeParts(O, At + VariableTypeAt, V.getType());
  // Only a variable with values carries entries, one per component; the
  // record of any other variable keeps its size whatever its array length.
  const ConstantUnion *Values = V.getConstPointer();
  uint64_t C = Values ? getBlobComponentCount(V.getType()) : 0;
  // Checked before the count is narrowed to 32 bits, and such that the byte length of the entries,
  // count times 8, fits in 32 bits too.
  VGPU_ASSERT(C <= UINT32_MAX / ConstantUnionBytes,
              "variable too large for a syntax-tree blob");
  O.u32(uint32_t(C));
  for (uint64_t I = 0; I < C; ++I)
    writeConstantEntry(O, Values[I]);
}

void AST_Printer::writeFunction(Out &O, const TSlFunction &F) {
  uint32_t At = O.pos();
  SymbolOffsets[&F] = At;
  const TVector<TSlParameter> &Params = F.getParameters();
  uint32_t P = uint32_t(Params.size());
  uint8_t Image[FunctionImageSize] = {};
  put32(Image, ClassFunction);
  llvm::StringRef Name = F.getPlainName();
  put32(Image + 8, uint32_t(Name.size()));
  put32(Image + 12, F.getUniqueId());
  put32(Image + 16, uint32_t(F.getRequiredExtensions()));
  put32(Image + 20, uint32_t(F.getRequiredExtensions() >> 32));
  // The image has no separate parameter count. readFunction recovers it from this vector as the
  // byte length divided by 12.
  putVectorImage(Image + 24, P, 12);
  fillTypeImage(Image + FunctionTypeAt, F.getReturnType());
  putNameObject(Image + 204, F.getMangledName().size());
  put32(Image + 220, uint32_t(F.getBuiltInOp()));
  Image[224] = F.getAuxByte();
  Image[225] = F.isDefined();
  put32(Image + 228, uint32_t(F.getConstantOffsetParam()));
  put32(Image + 232, F.getNonConstantOffsetFlag());
  O.bytes(Image, sizeof(Image));
  O.string(Name.data(), Name.size());
  O.string(F.getMangledName().data(), F.getMangledName().size());
  writeTypeParts(O, At + FunctionTypeAt, F.getReturnType());
  // Each parameter has 12 bytes here: name offset, name length, type offset. The two offsets are
  // zero until the second loop places the names and types behind the table.
  uint32_t Table = O.pos();
  for (uint32_t I = 0; I < P; ++I) {
    O.u32(0);
    O.u32(Params[I].nameLength);
    O.u32(0);
  }
  for (uint32_t I = 0; I < P; ++I) {
    O.patch(Table + 12 * I, O.pos());
    O.bytes(Params[I].name, Params[I].nameLength);
    O.u8(0);
    // A parameter type that was written earlier yields its old offset and no new bytes, so the
    // next parameter's name follows directly. readFunction copes because it looks up known offsets
    // before reading.
    O.patch(Table + 12 * I + 8, writeTypeReference(O, Params[I].type));
  }
}

// The image size of each node kind (0 for an unknown kind).
static uint32_t nodeImageSize(uint32_t Kind) {
  // These sizes must agree with the table in readNode. A mismatch would shift every later record
  // away from its recorded offset.
  switch (Kind) {
  case EnkLoop:
    return 32;
  case EnkBranch:
    return 24;
  case EnkSymbol:
    return 208;
  case EnkConstant:
    return 188;
  case EnkBinary:
  case EnkUnary:
    return 196;
  case EnkAggregate:
    return 260;
  case EnkSelection:
    return 200;
  default:
    return 0;
  }
}

void AST_Printer::writeNodeRecord(Out &O, TAstNode *N,
                                  std::vector<PendingChild> &Children) {
  ++NodeCount;
  uint32_t At = O.pos();
  // The image is filled where it lies in the blob. A counting pass only
  // takes its size; its stores go to a scratch image nobody reads.
  uint32_t ImageSize = nodeImageSize(N->getKind());
  if (!ImageSize)
    VGPU_UNREACHABLE("syntax-tree node of an unknown kind");
  // As large as the largest image, the 260 bytes of an aggregate. A bigger node image needs a
  // bigger scratch array, because the switch below stores into it during a counting pass.
  uint8_t Scratch[260];
  uint8_t *Image = O.claim(ImageSize);
  if (!Image) {
    Image = Scratch;
  } else {
    // Clearing comes first because fillTypeImage and putNameObject skip bytes, and because a child
    // field left at 0 tells the reader that there is no child.
    std::memset(Image, 0, ImageSize);
    put32(Image, ClassNode | N->getKind());
    put32(Image + 4, packSourceLoc16(N->getLine()));
    put32(Image + 8, N->getKind());
    put32(Image + 12, N->getPatcherFlag());
    if (TAstTypedNode *Typed = N->getAsTyped()) {
      put32(Image + 16, Typed->getStorageClass());
      fillTypeImage(Image + NodeTypeAt, Typed->getType());
    }
  }
  // Children in writing order with the image field that links each.
  auto writeChildren = [&](std::initializer_list<PendingChild> List) {
    // At is the start of this record, so the sum is the field's absolute position in the blob.
    // Null children are left out and their field stays 0.
    for (PendingChild C : List)
      if (C.Child)
        Children.push_back({At + C.Field, C.Child});
  };

  switch (N->getKind()) {
  case EnkLoop: {
    TAstLoopNode *L = static_cast<TAstLoopNode *>(N);
    Image[28] = L->testFirst;
    // The body is listed last although its field at 16 comes first. Only the order of the list
    // decides the order of the records, and readNode reads condition, terminal and body in this
    // sequence.
    writeChildren({{20, L->condition}, {24, L->terminal}, {16, L->body}});
    return;
  }
  case EnkBranch: {
    TAstBranchNode *B = static_cast<TAstBranchNode *>(N);
    put32(Image + 16, uint32_t(B->flowOp));
    writeChildren({{20, B->expression}});
    return;
  }
  case EnkSymbol: {
    TAstSymbolNode *S = static_cast<TAstSymbolNode *>(N);
    put32(Image + 184, S->getId());
    Image[188] = S->isFragInOut();
    Image[189] = S->getSecondFlag();
    Image[190] = S->isWritten();
    llvm::StringRef Name = S->getName();
    // A symbol's name follows its image without a closing byte; its length is known only from the
    // name object in the image.
    putNameObject(Image + 192, Name.size());
    O.bytes(Name.data(), Name.size());
    writeTypeParts(O, At + NodeTypeAt, S->getType());
    return;
  }
  case EnkConstant: {
    TAstConstantNode *C = static_cast<TAstConstantNode *>(N);
    writeTypeParts(O, At + NodeTypeAt, C->getType());
    uint64_t Count = getBlobComponentCount(C->getType());
    const ConstantUnion *Values = C->getUnionArrayPointer();
    if (Count && Values) {
      VGPU_ASSERT(Count <= UINT32_MAX / ConstantUnionBytes,
                  "constant too large for a syntax-tree blob");
      O.patch(At + 184, O.pos());
      // This prefix counts bytes, not entries: three components give 24.
      O.u32(uint32_t(Count * ConstantUnionBytes));
      for (uint64_t I = 0; I < Count; ++I)
        writeConstantEntry(O, Values[I]);
    }
    return;
  }
  case EnkBinary: {
    TAstBinaryNode *B = static_cast<TAstBinaryNode *>(N);
    put32(Image + 184, uint32_t(B->getOp()));
    writeTypeParts(O, At + NodeTypeAt, B->getType());
    writeChildren({{188, B->getLeft()}, {192, B->getRight()}});
    return;
  }
  case EnkUnary: {
    TAstUnaryNode *U = static_cast<TAstUnaryNode *>(N);
    put32(Image + 184, uint32_t(U->getOp()));
    Image[192] = U->getFlag();
    writeTypeParts(O, At + NodeTypeAt, U->getType());
    writeChildren({{188, U->getOperand()}});
    return;
  }
  case EnkAggregate: {
    TAstAggregateNode *A = static_cast<TAstAggregateNode *>(N);
    const TAstAggregateNode::TNodeList &Seq = A->getSequence();
    const TAstAggregateNode::TWordList &First = A->getQualifierList();
    const TAstAggregateNode::TWordList &Second = A->getThirdList();
    llvm::StringRef Name = A->getName();
    put32(Image + 184, uint32_t(A->getOp()));
    putVectorImage(Image + 188, uint32_t(Seq.size()), 4);
    putVectorImage(Image + 204, uint32_t(First.size()), 4);
    putVectorImage(Image + 220, uint32_t(Second.size()), 4);
    putNameObject(Image + 236, Name.size());
    Image[252] = A->getFirstFlag();
    Image[253] = A->getSecondFlag();
    // An aggregate is followed by its type's parts, the name if there is one, the two word lists
    // and then the child table. The list lengths are found only in the vector images, so readNode
    // must consume these in the same order.
    writeTypeParts(O, At + NodeTypeAt, A->getType());
    if (!Name.empty()) {
      O.bytes(Name.data(), Name.size());
      O.u8(0);
    }
    for (uint32_t W : First)
      O.u32(W);
    for (uint32_t W : Second)
      O.u32(W);
    // One word per child, null children included, so that positions in the sequence survive. The
    // word of a null child remains 0; that of child 2 lies at Table + 8 and is patched when
    // writeNode places the child.
    uint32_t Table = O.pos();
    for (size_t I = 0; I < Seq.size(); ++I)
      O.u32(0);
    for (size_t I = 0; I < Seq.size(); ++I)
      if (Seq[I])
        Children.push_back({Table + 4 * uint32_t(I), Seq[I]});
    return;
  }
  case EnkSelection: {
    TAstSelectionNode *S = static_cast<TAstSelectionNode *>(N);
    Image[196] = S->isSwitch();
    writeTypeParts(O, At + NodeTypeAt, S->getType());
    writeChildren({{184, S->getCondition()},
                {188, S->getTrueBlock()},
                {192, S->getFalseBlock()}});
    return;
  }
  default:
    VGPU_UNREACHABLE("syntax-tree node of an unknown kind");
  }
}

void AST_Printer::writeNode(Out &O, TAstNode *Root) {
  // Pre-order without recursion: each node's record, then its children's
  // subtrees in order, each linked from its field once it is placed.
  std::vector<PendingChild> Stack{{0, Root}};
  std::vector<PendingChild> Children;
  while (!Stack.empty()) {
    PendingChild P = Stack.back();
    Stack.pop_back();
    // Field 0 marks the root, which no other record links to. A real field can't be at 0, since
    // the header lies there.
    if (P.Field)
      O.patch(P.Field, O.pos());
    Children.clear();
    writeNodeRecord(O, P.Child, Children);
    // Pushed in reverse so that the first child is on top and its whole subtree is written before
    // the second child. readNode recurses in that order and checks each child's offset against its
    // position.
    Stack.insert(Stack.end(), Children.rbegin(), Children.rend());
  }
}

void AST_Printer::writeAll(Out &O, TAstNode *Root) {
  VGPU_ASSERT(Parse, "syntax-tree blob written without a parse context");
  VGPU_ASSERT(Root, "syntax-tree blob written without a tree");
  // True when computeSize has just collected this tree. The collected symbols are then reused and
  // only the offsets are reset, so the writing pass repeats the counting pass step by step and
  // arrives at the same size.
  if (CollectedRoot == Root) {
    // A symbol whose offset is 0 counts as not written yet.
    TypeOffsets.clear();
    for (auto &Entry : SymbolOffsets)
      Entry.second = 0;
    PendingWrites.clear();
  } else {
    collectReferences(Root);
  }
  // The collection is good for one reuse only. A later write of the same root collects again, as
  // the tree may have been changed in between.
  CollectedRoot = nullptr;
  NodeCount = 0;
  writeHeader(O);

  // In the order the tree first refers to them: the same shader gives the
  // same bytes wherever its symbols lie in memory.
  O.u32(uint32_t(CollectedSymbols.size()));
  for (const TSlSymbol *S : CollectedSymbols) {
    if (SymbolOffsets[S])
      continue;
    if (S->isFunction())
      writeFunction(O, *static_cast<const TSlFunction *>(S));
    else
      writeVariable(O, *static_cast<const TSlVariable *>(S));
  }

  // Each declared symbol: the offset of its record, which follows directly
  // when the symbol has none yet.
  O.u32(uint32_t(Parse->DeclaredSymbols.size()));
  for (TSlSymbol *S : Parse->DeclaredSymbols) {
    VGPU_ASSERT(S, "declared-symbol list with an empty entry");
    auto It = SymbolOffsets.find(S);
    if (It != SymbolOffsets.end() && It->second) {
      O.u32(It->second);
      continue;
    }
    // The record begins right after this word: a word at 1000 holds 1004. readShader compares the
    // value with its position after the word and so knows whether a record follows or an earlier
    // one is meant.
    O.u32(O.pos() + 4);
    if (S->isFunction())
      writeFunction(O, *static_cast<const TSlFunction *>(S));
    else
      writeVariable(O, *static_cast<const TSlVariable *>(S));
  }

  writeNode(O, Root);
  // By now every record has its offset. A symbol still without one was not reached by the
  // collection, so collectType must cover any symbol field that writeTypeParts writes.
  for (const PendingField &P : PendingWrites) {
    auto It = SymbolOffsets.find(P.Symbol);
    uint32_t Offset = It == SymbolOffsets.end() ? 0 : It->second;
    VGPU_ASSERT(Offset, "syntax-tree blob names a symbol without a record");
    O.patch(P.At, Offset);
  }
  PendingWrites.clear();
}

uint32_t AST_Printer::computeSize(TAstNode *Root) {
  Out Counter(nullptr, 0);
  writeAll(Counter, Root);
  // Set after the call because writeAll clears it. It allows the next writeAll on this root to
  // skip the collection.
  CollectedRoot = Root;
  // Adds four bytes and rounds up to a multiple of 8: a position of 1001 gives (1001 + 11) & ~7 =
  // 1008. At least four bytes thus remain behind the content, and write fills them with zeros.
  uint64_t Size = (uint64_t(Counter.pos()) + 4 + 7) & ~uint64_t(7);
  VGPU_ASSERT(Size <= UINT32_MAX, "syntax-tree blob too large");
  Capacity = uint32_t(Size);
  return Capacity;
}

uint8_t *AST_Printer::write(TAstNode *Root, uint8_t *Buffer) {
  VGPU_ASSERT(Parse, "syntax-tree blob written without a parse context");
  // A capacity from an earlier computeSize call is kept, so call computeSize again before writing
  // another or a changed tree. A caller that passes its own buffer must make it at least that
  // large, as the tail is cleared up to the capacity.
  if (!Capacity)
    computeSize(Root);
  if (!Buffer) {
    Buffer =
        static_cast<uint8_t *>(GetGlobalPoolAllocator().allocate(Capacity));
    VGPU_ASSERT(Buffer, "no pool memory for the syntax-tree blob");
  }
  // The writer fills every byte up to its position; only the room after it
  // needs clearing.
  Out O(Buffer, Capacity);
  writeAll(O, Root);
  // Counts the content only, without the zeroed room up to the capacity.
  WrittenSize = O.pos();
  std::memset(Buffer + WrittenSize, 0, Capacity - WrittenSize);
  Written = true;
  return Buffer;
}

//===----------------------------------------------------------------------===//
// Reader
//===----------------------------------------------------------------------===//

TSlType *AST_Printer::readTypeReference(In &I, uint32_t Offset) {
  if (!Offset)
    return nullptr;
  // An offset met before returns the same object, which restores the sharing the writer had. This
  // covers types still being read as well, since they are registered before their parts.
  auto It = TypesAt.find(Offset);
  if (It != TypesAt.end())
    return It->second;
  // Each type a type refers to (field, implicit-size link) is a level of
  // recursion too, held to the tree's limit.
  DepthScope Scope(TypeReadDepth);
  VGPU_ASSERT(TypeReadDepth <= MaxTreeDepth,
              "syntax-tree blob types nested too deep");
  // A type seen for the first time must lie at the current position, because the writer places the
  // record at its first reference.
  I.expectAt(Offset);
  const uint8_t *Image = I.take(TypeImageSize);
  VGPU_ASSERT(get32(Image) == ClassType,
              "syntax-tree blob type record expected");
  auto *T = new TSlType();
  TypesAt[Offset] = T;
  restoreTypeImage(*T, Image);
  // Holds the types whose parts are not complete yet. A field that resolves to one of them would
  // make a structure contain itself, which readTypeParts refuses.
  TypesBeingRead.insert(T);
  readTypeParts(I, Image, *T);
  TypesBeingRead.erase(T);
  return T;
}

// Reads the parts in the order writeTypeParts wrote them and skips those with offset 0. The
// pending list stores the address of T, so T must stay where it is until resolveSymbolFields, or
// its entries must be redirected as readNode does.
void AST_Printer::readTypeParts(In &I, const uint8_t *Image, TSlType &T) {
  if (uint32_t At = get32(Image + TfFields)) {
    I.expectAt(At);
    uint32_t Count = I.u32();
    // The entire table is taken before the first field type, since the type records start behind
    // it.
    const uint8_t *Entries = I.take(uint64_t(Count) * 8);
    auto *Fields = newPoolObject<TTypeList>();
    Fields->reserve(Count);
    for (uint32_t F = 0; F < Count; ++F) {
      uint32_t TypeAt = get32(Entries + 8 * F);
      TSourceLoc Line = unpackSourceLoc16(get32(Entries + 8 * F + 4));
      TSlType *FieldType = readTypeReference(I, TypeAt);
      // Every field has a type, and no structure contains itself: the
      // sizes and names of a structure are taken through its fields.
      VGPU_ASSERT(FieldType && !TypesBeingRead.count(FieldType),
                  "syntax-tree blob structure field out of shape");
      Fields->push_back({FieldType, Line});
    }
    T.setStruct(Fields);
  }
  if (uint32_t At = get32(Image + TfImplicitLink))
    T.setImplicitSizeLink(readTypeReference(I, At));
  if (uint32_t At = get32(Image + TfFieldName)) {
    I.expectAt(At);
    T.setNameBPtr(I.string());
  }
  if (uint32_t At = get32(Image + TfMangled)) {
    I.expectAt(At);
    T.setMangledNameCache(I.string());
  }
  if (uint32_t At = get32(Image + TfTypeName)) {
    I.expectAt(At);
    T.setNameAPtr(I.string());
  }
  if (uint32_t At = get32(Image + TfThirdName)) {
    I.expectAt(At);
    T.setNameCPtr(I.string());
  }
  if (uint32_t At = get32(Image + TfWordList)) {
    I.expectAt(At);
    T.setWordList(I.wordList());
  }
  if (uint32_t At = get32(Image + TfArrayDims)) {
    I.expectAt(At);
    T.setArraySizes(I.wordList());
  }
  // The symbol may not have been read yet, so only its offset is noted. The flag tells
  // resolveSymbolFields which of the two symbol pointers to set.
  if (uint32_t At = get32(Image + TfOwningBlock))
    PendingReads.push_back({&T, false, At});
  if (uint32_t At = get32(Image + TfSymbol2))
    PendingReads.push_back({&T, true, At});
}

TSlVariable *AST_Printer::readVariable(In &I) {
  uint32_t At = I.pos();
  const uint8_t *Image = I.take(VariableImageSize);
  TString *Name = I.string();
  const char *Text = Name->empty() ? nullptr : Name->c_str();
  auto *V = new TSlVariable(llvm::StringRef(Text, Text ? Name->size() : 0),
                            TSlType(), Image[188] != 0);
  // Keyed by the start of the record, the same number the writer put into symbol fields and into
  // the list of declared symbols.
  SymbolsAt[At] = V;
  V->setUniqueId(get32(Image + 12));
  V->setRequiredExtensions(uint64_t(get32(Image + 20)) << 32 |
                           get32(Image + 16));
  // Restored inside the variable and not in a temporary, so the pending links that readTypeParts
  // records point to the lasting type.
  restoreTypeImage(V->getType(), Image + VariableTypeAt);
  V->setFragInOut(Image[189]);
  V->setSharedBuiltIn(Image[190]);
  V->setFunctionNameMarker(Image[191]);
  V->setCodegenSlot(get32(Image + 200));
  V->setVariableKind(get32(Image + 204));
  readTypeParts(I, Image + VariableTypeAt, V->getType());
  // No variable class of this build keeps a second type; a record that
  // carries one still has it read past.
  readTypeReference(I, get32(Image + 196));
  uint32_t Count = I.u32();
  // The entries are taken even when byte 192 says there are no values, which keeps the stream at
  // the start of the next record.
  const uint8_t *Entries = I.take(uint64_t(Count) * ConstantUnionBytes);
  if (Image[192]) {
    // As for a constant node: a value for every component of the type.
    VGPU_ASSERT(Count == getBlobComponentCount(V->getType()) &&
                    Count == V->getType().getTotalComponentCount(),
                "syntax-tree blob variable values out of step with its type");
    V->setConstPointer(readConstants(Entries, Count));
  }
  return V;
}

TSlFunction *AST_Printer::readFunction(In &I) {
  uint32_t At = I.pos();
  const uint8_t *Image = I.take(FunctionImageSize);
  uint32_t Begin = get32(Image + 24), End = get32(Image + 28);
  // The division below gives the parameter count, so the span has to be a whole number of 12-byte
  // entries: 0 and 36 mean three parameters, while 0 and 40 are refused.
  VGPU_ASSERT(End >= Begin && (End - Begin) % 12 == 0,
              "syntax-tree blob parameter list out of shape");
  uint32_t P = (End - Begin) / 12;
  TString *Name = I.string();
  TString *Mangled = I.string();
  auto *F = new TSlFunction(llvm::StringRef(Name->c_str(), Name->size()),
                            TSlType(), int32_t(get32(Image + 220)));
  SymbolsAt[At] = F;
  F->setUniqueId(get32(Image + 12));
  F->setRequiredExtensions(uint64_t(get32(Image + 20)) << 32 |
                           get32(Image + 16));
  F->setAuxByte(Image[224]);
  F->setDefined(Image[225]);
  F->setConstantOffsetParam(int32_t(get32(Image + 228)));
  F->setNonConstantOffsetFlag(get32(Image + 232));
  restoreTypeImage(F->getReturnType(), Image + FunctionTypeAt);
  readTypeParts(I, Image + FunctionTypeAt, F->getReturnType());
  // As in the writer, the table comes first and then each parameter's name and type in turn.
  const uint8_t *Table = I.take(uint64_t(P) * 12);
  for (uint32_t K = 0; K < P; ++K) {
    I.expectAt(get32(Table + 12 * K));
    uint32_t Length = get32(Table + 12 * K + 4);
    const char *ParamName = I.chars(Length);
    VGPU_ASSERT(*I.take(1) == 0, "syntax-tree blob parameter name without end");
    TSlType *Type = readTypeReference(I, get32(Table + 12 * K + 8));
    VGPU_ASSERT(Type, "syntax-tree blob parameter without a type");
    F->addParameter({ParamName, Length, Type});
  }
  // Compared only after the last parameter has been added. The table later finds functions by
  // name, so the name stored in the blob and the one the rebuilt function reports must agree.
  VGPU_ASSERT(F->getMangledName() == *Mangled,
              "syntax-tree blob function name out of step with its types");
  return F;
}

TSlSymbol *AST_Printer::readSymbolRecord(In &I) {
  // Only looks at the class word, because the chosen reader takes the whole image, this word
  // included.
  uint32_t Class = get32(I.peek(4));
  if (Class == ClassVariable)
    return readVariable(I);
  if (Class == ClassFunction)
    return readFunction(I);
  VGPU_UNREACHABLE("syntax-tree blob symbol record of an unknown class");
}

TAstNode *AST_Printer::readNode(In &I) {
  // Indexed by node kind, with entry 0 as a filler because the kinds start at 1. It must match
  // nodeImageSize in the writer.
  static const uint32_t ImageSizes[9] = {0,   32,  24,  208, 188,
                                         196, 196, 260, 200};
  // Each level of the blob's tree is a level of recursion here.
  DepthScope Scope(ReadDepth);
  VGPU_ASSERT(ReadDepth <= MaxTreeDepth, "syntax-tree blob nested too deep");
  // The kind is the third word of the image, so 12 bytes must be in reach before the full size is
  // known. It is checked before it serves as an index below.
  uint32_t Kind = get32(I.peek(12) + 8);
  VGPU_ASSERT(Kind >= EnkLoop && Kind <= EnkSelection,
              "syntax-tree node of an unknown kind");
  const uint8_t *Image = I.take(ImageSizes[Kind]);
  auto Child = [&](uint32_t Offset) -> TAstNode * {
    if (!Offset)
      return nullptr;
    I.expectAt(Offset);
    return readNode(I);
  };
  // The node's type is read into a scratch type first; its symbol links
  // move to the node's own type once the node exists.
  TSlType Type;
  // Kept as an index, because the list may grow and move its storage while the type is read.
  size_t PendingBefore = PendingReads.size();
  auto readType = [&] {
    restoreTypeImage(Type, Image + NodeTypeAt);
    readTypeParts(I, Image + NodeTypeAt, Type);
  };
  auto finishTyped = [&](TAstTypedNode *N) {
    N->setStorageClass(get32(Image + 16));
    // Redirects the entries that point to the scratch type, which ends with this call. Entries of
    // nested types have other addresses and are left alone, as are those of children, which have
    // been moved to their own nodes already. It can therefore run before or after the children are
    // read.
    for (size_t P = PendingBefore; P < PendingReads.size(); ++P)
      if (PendingReads[P].Type == &Type)
        PendingReads[P].Type = &N->getType();
  };

  TAstNode *N = nullptr;
  switch (Kind) {
  case EnkLoop: {
    // The children are read into locals one by one because each read advances the stream, and C++
    // does not fix the order in which constructor arguments are evaluated.
    TAstNode *Cond = Child(get32(Image + 20));
    TAstNode *Terminal = Child(get32(Image + 24));
    TAstNode *Body = Child(get32(Image + 16));
    N = new TAstLoopNode(Body, Cond, Terminal, Image[28] != 0);
    N->getAsLoop()->testFirst = Image[28];
    break;
  }
  case EnkBranch:
    N = new TAstBranchNode(int32_t(get32(Image + 16)),
                           Child(get32(Image + 20)));
    break;
  case EnkSymbol: {
    uint32_t Length = getNameObjectLength(Image + 192);
    const char *Name = I.chars(Length);
    readType();
    auto *S = new TAstSymbolNode(get32(Image + 184),
                                 llvm::StringRef(Name, Length), Type);
    S->setFragInOut(Image[188]);
    S->setSecondFlag(Image[189]);
    S->setWritten(Image[190]);
    finishTyped(S);
    N = S;
    break;
  }
  case EnkConstant: {
    readType();
    ConstantUnion *Values = nullptr;
    // Whoever reads the node takes as many values as its type has
    // components.
    uint64_t Components = getBlobComponentCount(Type);
    // Two independent counts have to agree: the 64-bit one of this file, which caps its array
    // product, and the type's own, which later users of the node go by.
    VGPU_ASSERT(Components == Type.getTotalComponentCount(),
                "syntax-tree blob constant type out of range");
    if (uint32_t At = get32(Image + 184)) {
      I.expectAt(At);
      uint32_t Bytes = I.u32();
      VGPU_ASSERT(Bytes % ConstantUnionBytes == 0 &&
                      Bytes / ConstantUnionBytes == Components,
                  "syntax-tree blob constant out of step with its type");
      Values = readConstants(I.take(Bytes), Bytes / ConstantUnionBytes);
    } else {
      VGPU_ASSERT(Components == 0, "syntax-tree blob constant without values");
    }
    auto *C = new TAstConstantNode(Values, Type);
    finishTyped(C);
    N = C;
    break;
  }
  case EnkBinary: {
    readType();
    auto *B = new TAstBinaryNode(int32_t(get32(Image + 184)), Type);
    finishTyped(B);
    B->setLeft(Child(get32(Image + 188)));
    B->setRight(Child(get32(Image + 192)));
    N = B;
    break;
  }
  case EnkUnary: {
    readType();
    auto *U = new TAstUnaryNode(int32_t(get32(Image + 184)), Type);
    finishTyped(U);
    U->setFlag(Image[192]);
    U->setOperand(Child(get32(Image + 188)));
    N = U;
    break;
  }
  case EnkAggregate: {
    auto Count = [&](uint32_t At) {
      // Recovers an element count from a vector image with 4-byte elements: 0 and 12 give 3.
      uint32_t Begin = get32(Image + At), End = get32(Image + At + 4);
      VGPU_ASSERT(End >= Begin && (End - Begin) % 4 == 0,
                  "syntax-tree blob list out of shape");
      return (End - Begin) / 4;
    };
    uint32_t Children = Count(188), First = Count(204), Second = Count(220);
    uint32_t NameLength = getNameObjectLength(Image + 236);
    readType();
    auto *A = new TAstAggregateNode(int32_t(get32(Image + 184)));
    A->setType(Type);
    finishTyped(A);
    if (NameLength) {
      const char *Name = I.chars(NameLength);
      VGPU_ASSERT(*I.take(1) == 0, "syntax-tree blob name without its end");
      A->setName(llvm::StringRef(Name, NameLength));
    }
    const uint8_t *Words = I.take(uint64_t(First) * 4);
    for (uint32_t W = 0; W < First; ++W)
      A->getQualifierList().push_back(get32(Words + 4 * W));
    Words = I.take(uint64_t(Second) * 4);
    for (uint32_t W = 0; W < Second; ++W)
      A->getThirdList().push_back(get32(Words + 4 * W));
    const uint8_t *Table = I.take(uint64_t(Children) * 4);
    A->getSequence().reserve(Children);
    for (uint32_t C = 0; C < Children; ++C)
      A->getSequence().push_back(Child(get32(Table + 4 * C)));
    if (Image[252])
      A->setFirstFlag();
    if (Image[253])
      A->setSecondFlag();
    N = A;
    break;
  }
  case EnkSelection: {
    readType();
    TAstNode *Cond = Child(get32(Image + 184));
    TAstNode *True = Child(get32(Image + 188));
    TAstNode *False = Child(get32(Image + 192));
    auto *S = new TAstSelectionNode(Cond, True, False, Type, Image[196] != 0);
    finishTyped(S);
    N = S;
    break;
  }
  }
  // The source line and the patcher flag are common to all node kinds, so they are set once here.
  N->setLine(unpackSourceLoc16(get32(Image + 4)));
  N->setPatcherFlag(get32(Image + 12));
  return N;
}

void AST_Printer::resolveSymbolFields() {
  for (const PendingLink &P : PendingReads) {
    auto It = SymbolsAt.find(P.Offset);
    // An offset without a record leaves the link null. A block symbol must in addition be a
    // variable; if the offset names a function, that link becomes null too.
    TSlSymbol *S = It == SymbolsAt.end() ? nullptr : It->second;
    if (P.Second)
      P.Type->setSymbol2(S);
    else
      P.Type->setBlockSymbol(
          S && S->isVariable() ? static_cast<TSlVariable *>(S) : nullptr);
  }
  PendingReads.clear();
}

std::unique_ptr<TAstBlobShader> AST_Printer::readShader(const void *Blob,
                                                        uint32_t Size) {
  // Null input and input below the minimum size are reported by a null result. Later mismatches
  // meet the assertions of the stream and of the record readers instead.
  if (!Blob || Size < MinimumBlobSize)
    return nullptr;
  // These maps are keyed by blob offset, so entries of a blob read earlier would be mistaken for
  // records of this one.
  TypesAt.clear();
  SymbolsAt.clear();
  PendingReads.clear();
  Capacity = Size;
  In I(static_cast<const uint8_t *>(Blob), Size);
  auto Shader = std::make_unique<TAstBlobShader>();
  TAstBlobShader &S = *Shader;

  S.ShaderKind = I.u32();
  S.Version = I.u32();
  // A shader kind of 6 or more is given the fragment stage, so shaderKindToStage is called only
  // with 0 to 5.
  S.Stage = S.ShaderKind < 6 ? shaderKindToStage(S.ShaderKind) : EssFragment;
  S.BaseWord = I.u32();
  for (uint32_t &W : S.Options.words)
    W = I.u32();
  std::memcpy(S.Options.flags, I.take(sizeof(S.Options.flags)),
              sizeof(S.Options.flags));
  I.take(2);
  I.take(4); // the settings record's class word stays the reader's own
  std::memcpy(S.Settings + 4, I.take(28), 28);
  for (uint32_t &W : S.CodegenWords)
    W = I.u32();
  S.Flags = I.u32() & KeptFlagMask;
  S.InputArraySize = I.u32();
  S.OutputArraySize = I.u32();
  uint32_t LayoutSize = getBlobStageLayoutSize(S.ShaderKind);
  const uint8_t *Layout = I.take(LayoutSize);
  S.StageLayout.assign(Layout, Layout + LayoutSize);
  uint32_t Errors = I.u32();
  const uint8_t *ErrorWords = I.take(uint64_t(Errors) * 4);
  for (uint32_t E = 0; E < Errors; ++E)
    S.LinkErrors.push_back(get32(ErrorWords + 4 * E));
  if (uint32_t NameLength = I.u32()) {
    const uint8_t *Name = I.take(uint64_t(NameLength) + 1);
    VGPU_ASSERT(Name[NameLength] == 0, "syntax-tree blob name without its end");
    S.Name.assign(reinterpret_cast<const char *>(Name), NameLength);
  }

  S.SymbolTable = std::make_unique<TSlSymbolTable>();
  TSlSymbolTable &Table = *S.SymbolTable;
  Table.setVersion(S.Version);
  Table.push();
  uint32_t Referenced = I.u32();
  for (uint32_t R = 0; R < Referenced; ++R) {
    TSlSymbol *Sym = readSymbolRecord(I);
    // The id stored in the record gives way to the next one of this table. A symbol whose record
    // first appears in the declared list below keeps its stored id.
    Sym->setUniqueId(Table.nextUniqueId());
    Table.insert(Sym);
  }
  declarePerVertexBuiltIns(Table, S.ShaderKind, int(S.InputArraySize),
                           int(S.OutputArraySize), S.ShaderKind == EskVertex,
                           false, false, 0, 0, true);

  uint32_t Declared = I.u32();
  for (uint32_t D = 0; D < Declared; ++D) {
    uint32_t At = I.u32();
    // Equality means that the record follows here. Any other value must be the start of a record
    // already read, and that same symbol object is then listed again.
    if (At == I.pos()) {
      S.DeclaredSymbols.push_back(readSymbolRecord(I));
      continue;
    }
    auto It = SymbolsAt.find(At);
    VGPU_ASSERT(It != SymbolsAt.end(),
                "syntax-tree blob declared symbol without a record");
    S.DeclaredSymbols.push_back(It->second);
  }

  S.Root = readNode(I);
  // The tree's types can name symbols too, so the links wait until the last node is read. The dump
  // comes afterwards and sees the types with their symbols attached.
  resolveSymbolFields();
  if (Sinks)
    dumpTreeToSinks(*Sinks, S.Root);
  return Shader;
}
