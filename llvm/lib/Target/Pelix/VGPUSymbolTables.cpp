//===- VGPUSymbolTables.cpp - Symbol and constant tables of the object ----===//
//
// The object writer's walk over the target machine's global records: each
// record is routed by its symbol kind to the input, output, resource or
// extra symbol table, the constant table, the constant-buffer descriptors
// or the OpenCL constant data, and afterwards the constants are sorted, the
// shared-constant descriptors added, the pass-through outputs resolved and
// the variable-length constant data packed.
//
// A value record carries the words the tables read as follows: location
// word LocIndex, second location word LocFlags, symbol kind Kind, type
// descriptor SymbolWord, register HWReg when the selector placed the value
// (else the register the allocation marked in FirstMark; for interpolated
// inputs FirstMark is their varying location), scalar count
// ComponentCount, and Flags bit 0 when the value lives in memory. HWReg -1
// is "no register". The allocation hands its registers back as marks: the
// rewriter marks an input at its entry definition and an output at the
// store that ends the shader (in a pixel stage the interpolation marks its
// inputs with their varying location instead). HWReg 0 with no mark is a
// value no register was handed back for (an input nothing reads); it is
// left out of the tables unless its entry names no register (a pixel
// stage's kind-9 inputs).
//
//===----------------------------------------------------------------------===//

#include "VGPUTargetObjGen.h"

#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/bit.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace llvm;
using namespace vcc;

// Turns the target machine's global records into the bytes of the object's symbol, constant and
// descriptor sections. createSymbolTables first copies the records into plain words and counts
// upper bounds, then routes each record by kind into local lists, and only after the walk sorts,
// patches and serializes those lists into SectionData and Sections. Initializers are flattened to
// 32-bit words by InitializerReader, which also lists the relocations the named constants need.
// createDefaultConstBufSection reads the finished constant table back and appends one descriptor,
// so it has to run after createSymbolTables.
#define SYM_ASSERT(Cond)                                                       \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert("", "VGPUSymbolTables.cpp", __LINE__);                      \
  } while (false)

namespace {

constexpr uint32_t NoRegister = ~0u;

// One global record as the words the tables read.
struct RecordWords {
  uint32_t Loc = 0, Loc2 = 0;
  const Value *V = nullptr;
  uint32_t Kind = 0, Type = 0;
  uint32_t Reg = NoRegister;
  // Filled just for kinds 3 and 9 of a pixel stage, where the record's mark is a location and not
  // a register.
  uint32_t Varying = 0;
  uint32_t Scalars = 0;
  bool InMemory = false;
};

// The range is tested on the 64-bit value before it is narrowed, since a larger number could
// otherwise wrap into a valid register. Zero and the -1 of an unplaced value both fail.
bool isRegisterNumber(int64_t R) {
  if (R <= 0 || R > 0xFFFFFFFFll)
    return false;
  uint32_t U = uint32_t(R);
  return VGPURegisterInfo::isFullSlot(U) || VGPURegisterInfo::isHalfSlot(U) ||
         U < VGPURegisterInfo::NumArchRegs;
}

} // namespace

// The selector's own placement wins over the allocation's mark. A negative HWReg also rules out
// the mark, and an interpolated input ignores it because there the mark holds a varying location
// that could look like a register number.
uint32_t llvm::globalRecordRegister(const VGPUValueRecord &R,
                                    bool VaryingMarks) {
  bool Interpolated = VaryingMarks && (R.Kind == 3 || R.Kind == 9);
  if (R.HWReg > 0 && isRegisterNumber(R.HWReg))
    return uint32_t(R.HWReg);
  if (R.HWReg >= 0 && !Interpolated && isRegisterNumber(R.FirstMark))
    return R.FirstMark;
  return NoRegister;
}

namespace {

RecordWords recordWords(const VGPUValueRecord &R, bool PixelStage) {
  RecordWords W;
  W.Loc = R.LocIndex;
  W.Loc2 = R.LocFlags;
  W.V = R.V;
  W.Kind = R.Kind;
  W.Type = R.SymbolWord;
  W.Scalars = R.ComponentCount;
  W.InMemory = R.Flags & 1;
  W.Reg = globalRecordRegister(R, PixelStage);
  // Callers pass PixelStage as false for colour outputs, so their mark is read as a register above
  // and not as a location here.
  if (PixelStage && (R.Kind == 3 || R.Kind == 9))
    W.Varying = R.FirstMark;
  return W;
}

// The 168-byte symbol entry as 42 words.
struct SymbolEntry {
  uint32_t W[42] = {};
};
// Word positions within an entry. Words 0 to 19 hold the name, the four channels take 26 to 29,
// and word 31 and those after SymFlags stay zero.
enum : unsigned {
  SymVirtualRegister = 20,
  SymLocationBits,
  SymRegisterKind,
  SymVec4Register,
  SymDataType,
  SymArrayCount,
  SymChannel,
  SymInterpolation = 30,
  SymScalarCount = 32,
  SymSemantic,
  SymComponentMask,
  SymFlags,
};

// The 40-byte constant entry.
struct ConstEntry {
  // These are eight of the ten words of an entry; the last two are added as zeros when the table
  // is written.
  uint32_t Value[4] = {};
  uint32_t RegIdx = 0, DataFormatType = 0, RegPrecision = 0, ConstFlags = 0;
};

// A name is stored whole up to 77 characters; longer ones keep 76.
void putSymbolName(SymbolEntry &E, StringRef Name) {
  // 77 characters leave three zero bytes of the 80 and 76 leave four, so the stored name is always
  // terminated.
  size_t N = Name.size() >= 78 ? 76 : Name.size();
  uint8_t Bytes[80] = {};
  std::memcpy(Bytes, Name.data(), N);
  for (unsigned I = 0; I != 20; ++I)
    E.W[I] = readObjectWord(Bytes + 4 * I);
}

// Peels arrays and vectors in whatever nesting: [4 x <2 x float>] yields float. A struct is
// returned as it is.
Type *leafType(Type *T) {
  while (true) {
    if (auto *A = dyn_cast<ArrayType>(T))
      T = A->getElementType();
    else if (auto *V = dyn_cast<VectorType>(T))
      T = V->getElementType();
    else
      return T;
  }
}

uint32_t dataTypeOf(const GlobalVariable &G) {
  return getObjectDataTypeCode(leafType(G.getValueType()));
}

// Collects the first operand of each node with pointer casts stripped, so a lookup must use the
// stripped value too. Missing metadata gives an empty set.
SmallPtrSet<const Value *, 8> listedValues(const Module &M, StringRef Name) {
  SmallPtrSet<const Value *, 8> S;
  if (const NamedMDNode *N = M.getNamedMetadata(Name))
    for (const MDNode *Op : N->operands())
      if (Op && Op->getNumOperands())
        if (auto *C = dyn_cast_or_null<ConstantAsMetadata>(Op->getOperand(0)))
          S.insert(C->getValue()->stripPointerCasts());
  return S;
}

// A null node, a missing operand and an operand that is no integer all read as 0, so the caller
// cannot tell them from a stored zero.
uint64_t mdInt(const MDNode *N, unsigned I) {
  if (!N || I >= N->getNumOperands())
    return 0;
  if (auto *CI = mdconst::dyn_extract_or_null<ConstantInt>(N->getOperand(I)))
    return CI->getZExtValue();
  return 0;
}

// Walks an initializer into 32-bit words: integers and floats by value,
// zero initializers as zeros, aggregates at their layout offsets; a global
// plus a constant offset stores the offset and is listed as a relocation.
class InitializerReader {
public:
  struct Relocation {
    const GlobalValue *Target;
    uint32_t Offset;   // the stored offset
    uint32_t Position; // byte position in the data
  };

  // The buffer is rounded up to whole words and starts as zeros; read relies on this and skips
  // whatever needs no bytes, such as null pointers, undef and struct padding.
  InitializerReader(const DataLayout &DL, uint32_t Bytes)
      : DL(DL), Data((Bytes + 3) & ~3u, 0) {}

  // Recurses through aggregates with At as the byte position. Elements that start behind the
  // buffer are dropped, so a caller that asks for fewer words than the initializer holds gets its
  // leading part.
  void read(const Constant *C, uint64_t At) {
    if (!C || At >= Data.size())
      return;
    Type *T = C->getType();
    if (isa<ConstantAggregateZero>(C) || isa<ConstantPointerNull>(C) ||
        isa<UndefValue>(C))
      return;
    if (auto *CI = dyn_cast<ConstantInt>(C)) {
      put(At, CI->getValue().getZExtValue(), DL.getTypeStoreSize(T));
      return;
    }
    if (auto *CF = dyn_cast<ConstantFP>(C)) {
      put(At, CF->getValueAPF().bitcastToAPInt().getZExtValue(),
          DL.getTypeStoreSize(T));
      return;
    }
    if (auto *CDS = dyn_cast<ConstantDataSequential>(C)) {
      // Elements are spaced by allocation size, which includes tail padding, while each scalar
      // writes just its store size.
      uint64_t Step = DL.getTypeAllocSize(CDS->getElementType());
      for (unsigned I = 0; I != CDS->getNumElements(); ++I)
        read(CDS->getElementAsConstant(I), At + I * Step);
      return;
    }
    if (auto *S = dyn_cast<ConstantStruct>(C)) {
      const StructLayout *L = DL.getStructLayout(S->getType());
      for (unsigned I = 0; I != S->getNumOperands(); ++I)
        read(S->getOperand(I), At + L->getElementOffset(I));
      return;
    }
    if (isa<ConstantArray>(C) || isa<ConstantVector>(C)) {
      Type *E = isa<ArrayType>(T) ? T->getArrayElementType()
                                  : cast<VectorType>(T)->getElementType();
      uint64_t Step = DL.getTypeAllocSize(E);
      for (unsigned I = 0; I != C->getNumOperands(); ++I)
        read(cast<Constant>(C->getOperand(I)), At + I * Step);
      return;
    }
    if (T->isPointerTy()) {
      APInt Off(DL.getIndexTypeSizeInBits(T), 0);
      // For an address 8 bytes into global g, the base is g and the data holds 8, with g, the
      // offset and the position listed as a relocation. A base that is no global leaves zeros and
      // lists nothing.
      const Value *Base =
          C->stripAndAccumulateConstantOffsets(DL, Off, /*AllowNonInbounds=*/true);
      if (auto *G = dyn_cast<GlobalValue>(Base)) {
        uint64_t O = Off.getZExtValue();
        put(At, O, DL.getTypeStoreSize(T));
        Relocations.push_back({G, uint32_t(O), uint32_t(At)});
      }
    }
  }

  uint32_t words() const { return uint32_t(Data.size() / 4); }
  uint32_t word(uint32_t I) const {
    return I < words() ? readObjectWord(Data.data() + 4 * I) : 0;
  }

  std::vector<Relocation> Relocations;

private:
  // Stores the low byte first and stops at the end of the buffer: 0x1234 in two bytes becomes
  // 0x34, 0x12.
  void put(uint64_t At, uint64_t V, uint64_t Size) {
    for (uint64_t I = 0; I != Size && At + I < Data.size(); ++I)
      Data[At + I] = uint8_t(V >> (8 * I));
  }
  const DataLayout &DL;
  std::vector<uint8_t> Data;
};

// The initializer of a global as N 32-bit words.
std::vector<uint32_t> initializerWords(const Module &M, const Value *V,
                                       uint32_t N) {
  // A value that is no global, or a global without initializer, yields N zeros. Relocations the
  // reader finds are dropped here; namedRecord runs its own reader to keep them.
  std::vector<uint32_t> W(N, 0);
  auto *G = dyn_cast_or_null<GlobalVariable>(V);
  if (!G || !G->hasInitializer())
    return W;
  InitializerReader R(M.getDataLayout(), 4 * N);
  R.read(G->getInitializer(), 0);
  for (uint32_t I = 0; I != N; ++I)
    W[I] = R.word(I);
  return W;
}

// Lanes by value-type code (13-37) for OpenCL and for the others.
unsigned clLanes(unsigned Code) {
  static const uint8_t L[] = {2, 4, 8, 16, 1, 2, 4, 8, 16, 2, 4, 8, 16,
                              1, 1, 1, 1, 2, 4, 8, 16, 2, 4, 8, 16};
  // Codes outside the table count as one lane, and no table entry is zero, so the caller may
  // divide by the result.
  return Code >= 13 && Code <= 37 ? L[Code - 13] : 1;
}
unsigned otherLanes(unsigned Code) {
  static const unsigned Lanes[] = {4, 8, 16};
  // Each starting code opens a run of three: code 24 is 23 + 1 and gives 8 lanes. A result of 0
  // tells the caller to count in groups of four scalars instead.
  for (unsigned First : {14u, 19u, 23u, 31u, 35u})
    if (Code >= First && Code < First + 3)
      return Lanes[Code - First];
  return 0;
}

void putEntry(std::vector<uint8_t> &Data, uint32_t Index, const uint32_t *W,
              unsigned Words) {
  // The section must already have its full size; entries are written in place and the vector does
  // not grow here.
  SYM_ASSERT(4 * (size_t(Index) + 1) * Words <= Data.size());
  for (unsigned I = 0; I != Words; ++I)
    writeObjectWord(Data.data() + 4 * (size_t(Index) * Words + I), W[I]);
}

} // namespace

// Expects register allocation to be finished, since registers and marks are read from the records
// once at the start. The lists stay local until the walk ends because pass-through outputs,
// relocations and the constant order depend on records that may come later.
void VGPUEncoderBase::createSymbolTables(Module &M) {
  const DataLayout &DL = M.getDataLayout();
  // Set-up.
  bool VNGC = false;
  // When the flag is set, pass-through outputs stay in the output table as well as being collected
  // for the kind-19 outputs.
  if (auto *C = mdconst::extract_or_null<ConstantInt>(M.getModuleFlag("is_vngc")))
    VNGC = !C->isZero();
  SmallPtrSet<const Value *, 8> Unsigned =
      listedValues(M, vgpu::contract::SymbolsUnsigned);
  NamedMDNode *SCS = M.getNamedMetadata(vgpu::contract::CbScs);

  // A pixel stage's kind-3 records are its varyings, but for the colour
  // outputs the stage lists among its outputs: those keep the register
  // the allocation gave them and go to the output table.
  SmallPtrSet<const Value *, 8> Outputs =
      listedValues(M, vgpu::contract::SymbolsOutput);
  auto isColourOutput = [&](const VGPUValueRecord &R) {
    return ShaderType == 1 && R.Kind == 3 && R.V &&
           Outputs.count(R.V->stripPointerCasts());
  };
  std::vector<RecordWords> Records;
  std::vector<bool> ColourOutput;
  // Upper bounds on symbol or constant entries and on descriptors; the asserts further down
  // compare the finished lists with them.
  uint32_t N = 0, Descriptors = 0;
  std::vector<bool> Unallocated;
  for (auto It = TM.globalRecordsBegin(); It != TM.globalRecordsEnd(); ++It) {
    // Pushed before the record is converted, because the conversion reads this last element to
    // decide how to treat the mark.
    ColourOutput.push_back(isColourOutput(*It));
    Records.push_back(
        recordWords(*It, ShaderType == 1 && !ColourOutput.back()));
    bool NeedsNoRegister = ShaderType == 1 && It->Kind == 9;
    Unallocated.push_back(It->HWReg == 0 && Records.back().Reg == NoRegister &&
                          !NeedsNoRegister);
    // A kind-0 record may expand into one constant per scalar, while one without scalars can still
    // produce a single entry.
    N += It->Kind == 0 ? std::max(It->ComponentCount, 1u) : 1;
    Descriptors += It->Kind == 17;
  }
  // The last operand is left out, matching the loop that later builds these descriptors.
  if (SCS && SCS->getNumOperands() > 1)
    Descriptors += SCS->getNumOperands() - 1;

  std::vector<SymbolEntry> Tables[4]; // inputs, outputs, resources, extra
  std::vector<ConstEntry> Consts;
  std::vector<std::array<uint32_t, 12>> CBs;
  std::vector<uint8_t> CBCache;
  std::vector<std::vector<uint8_t>> Init15, Init16;
  struct RegRecord {
    uint32_t Reg;
    std::vector<uint32_t> Data;
    uint32_t Align;
  };
  std::vector<RegRecord> RegRecords;
  struct NamedRecord {
    const GlobalVariable *G;
    uint32_t Reg, SizeWords;
    std::vector<uint32_t> Data;
    std::vector<InitializerReader::Relocation> Relocs;
  };
  std::vector<NamedRecord> Named;
  // Maps a global to its position in Named. Relocations store that position, which is resolved
  // after the walk, so a target may be recorded later than its user.
  DenseMap<const Value *, uint32_t> NamedIndex;
  std::vector<SymbolEntry> PassThrough;
  // Holds positions in the output table and not pointers, as the table may move while it grows.
  std::vector<uint32_t> Kind19;

  auto noteRegs = [&](const TargetRegisterClass *RC, uint32_t Field) {
    if (!RC || !VGPURegisterInfo::isGPRClass(RC))
      return;
    if (VGPURegisterInfo::isHalfPrecisionRC(RC)) {
      // Half registers from 192 up are not noted as used; full ones are passed on with their
      // class.
      if (Field < 192)
        markHalfRegUsed(Field);
    } else {
      markFullRegUsed(Field, RC);
    }
  };

  auto namedRecord = [&](const GlobalVariable &G, uint32_t HW) {
    Type *T = G.getValueType();
    uint64_t Size = alignTo(DL.getTypeAllocSize(T), DL.getABITypeAlign(T));
    // Bytes are rounded up to words: [3 x i16] takes 6 bytes and becomes 2 words. A pointer of 64
    // bits is fixed at 2.
    uint32_t Words = T->isPointerTy() && DL.getPointerSizeInBits(
                                             G.getAddressSpace()) == 64
                         ? 2
                         : uint32_t((Size + 3) / 4);
    NamedRecord R{&G, HW, Words, {}, {}};
    InitializerReader Reader(DL, 4 * Words);
    if (G.hasInitializer())
      Reader.read(G.getInitializer(), 0);
    for (uint32_t I = 0; I != Words; ++I)
      R.Data.push_back(Reader.word(I));
    R.Relocs = Reader.Relocations;
    // Taken before the push, so the size equals the index the new record is about to get.
    NamedIndex[&G] = uint32_t(Named.size());
    Named.push_back(std::move(R));
  };

  // n constant entries of the record's initializer from register HW.
  auto constRun = [&](const RecordWords &R, uint32_t HW, uint32_t DataType,
                      bool Half, uint32_t Flags) {
    uint32_t Count = R.Scalars;
    if (Consts.size() + Count > N) {
      if (TM.getObjGenState().MessageSink)
        TM.getObjGenState().MessageSink("Too many const registers\n");
      SYM_ASSERT(false);
    }
    // One call with the highest register covers the run: HW = 5 and three scalars make entries for
    // 5, 6 and 7 and mark 7. An empty run marks nothing, which also avoids HW - 1 at zero.
    if (Count)
      markConstUsed(HW + Count - 1);
    std::vector<uint32_t> W(Count, 0);
    auto *G = dyn_cast_or_null<GlobalVariable>(R.V);
    if ((DataType >= 1 && DataType <= 7) || (G && G->hasInitializer()))
      W = initializerWords(M, R.V, Count);
    for (uint32_t I = 0; I != Count; ++I) {
      ConstEntry E;
      // Each entry carries one scalar in its first value word; the other three stay zero.
      E.Value[0] = W[I];
      E.RegIdx = HW + I;
      E.DataFormatType = DataType;
      E.RegPrecision = Half ? 0 : 1;
      E.ConstFlags = Flags;
      Consts.push_back(E);
    }
  };

  // The index also selects the record's flags in Unallocated and ColourOutput, so these vectors
  // must keep the order of the records.
  for (size_t Index = 0; Index != Records.size(); ++Index) {
    const RecordWords &R = Records[Index];
    // 1. Skip. A record that needs a register but got none back (none
    // placed, none marked) is left out rather than written as register 0.
    if (!R.V || Unallocated[Index])
      continue;
    auto *GV = dyn_cast<GlobalVariable>(R.V);
    if (ShaderType == 7 && GV) {
      // The kind is looked up by global and not taken from this record, so a kind-21 global is
      // left out even when it is met under another kind.
      VGPUValueRecord Own;
      if (TM.lookupGlobalRecord(GV, Own) && Own.Kind == 21)
        continue;
    }
    // 2. Re-encoding.
    uint32_t VirtualRegister = R.Loc, LocationBits = R.Loc2;
    static const uint32_t ReEncoded[] = {2, 3, 4, 5, 8, 13, 19, 20};
    if (HasStageMeta && is_contained(ReEncoded, R.Kind)) {
      // The low two bits of the location move to bits 26 and 27 of the second word, and the rest
      // of its 20-bit field shifts down by two. Location 13 gives component 1 and virtual register
      // 3; the bits above the field stay in place.
      LocationBits = (R.Loc2 & ~(3u << 26)) | (R.Loc & 3) << 26;
      VirtualRegister = ((R.Loc >> 2) & 0x3FFFF) + (R.Loc & ~0xFFFFFu);
    }
    // 4. Data type.
    uint32_t DataType = 0;
    if (GV) {
      DataType = dataTypeOf(*GV);
      // Codes 5 and 4, the 32-bit and 16-bit integers, become 3 and 2 for globals listed as
      // unsigned; other codes have no second form here.
      if (Unsigned.count(GV))
        DataType = DataType == 5 ? 3 : DataType == 4 ? 2 : DataType;
    }
    // 5. Register and its kind.
    uint32_t HW = 0, RegisterKind = 0;
    bool Half = false;
    const TargetRegisterClass *RC = nullptr;
    if (R.Reg != NoRegister) {
      int Num = VGPURegisterInfo::getHWRegNum(R.Reg);
      HW = Num < 0 ? 0 : uint32_t(Num);
      RC = VGPURegisterInfo::getPhysRegClass(R.Reg);
      if (RC == &VGPU::HalfCCRegClass)
        RegisterKind = 3, Half = true;
      else if (RC == &VGPU::FullCCRegClass)
        RegisterKind = 2;
      else if (VGPURegisterInfo::isHalfPrecisionRC(RC) &&
               VGPURegisterInfo::isGPRClass(RC))
        RegisterKind = 1, Half = true;
      else if (RC == &VGPU::SamplerRCRegClass)
        RegisterKind = 4;
      else if (RC == &VGPU::UAVRCRegClass || RC == &VGPU::ImageReadRCRegClass ||
               RC == &VGPU::ImageWriteRCRegClass)
        RegisterKind = 5;
    }
    // In the type descriptor bits 0 to 7 are the value-type code, 8 to 15 the semantic, 16 and 17
    // the stream and 18 to 21 the component mask; 0x3C9800 has semantic 152 and mask 15.
    uint32_t Semantic = (R.Type >> 8) & 0xFF;
    uint32_t Mask = (R.Type >> 18) & 0xF;
    // 6. Position of a kind-15 vertex stage of language 1.
    if (Semantic == 152 && VGPU::isKind15(M) &&
        VGPU::getShaderLanguage(M) == 1 && Mask)
      HW += unsigned(countr_zero(Mask));
    // 7. PS varying location.
    uint32_t Varying = R.Varying;
    // With stage metadata the location words replace the mark: bit 28 of the second word selects
    // its bits 12 to 19, else the low 20 bits of the first are used.
    if (HasStageMeta && ShaderType == 1)
      Varying = (R.Loc2 >> 28) & 1 ? (R.Loc2 >> 12) & 0xFF : R.Loc & 0xFFFFF;
    // 8. Channels, array count, vec4 register, interpolation.
    unsigned Code = R.Type & 0xFF;
    uint32_t ArrayCount = 0;
    // An array count of 0 means no array. Here 8 scalars of a 4-lane type give 2, while 4 scalars
    // give 4 / 4 = 1, which is written as 0.
    if (ApplicationType == 2) {
      unsigned Lanes = clLanes(Code);
      ArrayCount = R.Scalars / Lanes == 1 ? 0 : R.Scalars / Lanes;
    } else if (unsigned Lanes = otherLanes(Code)) {
      ArrayCount = R.Scalars > Lanes ? R.Scalars / Lanes : 0;
    } else {
      ArrayCount = R.Scalars > 4 ? R.Scalars / 4 : 0;
    }
    // Application type 2 keeps the scalar register number; the others store the index of the group
    // of four that holds it.
    uint32_t Vec4 = ApplicationType == 2 ? HW : HW / 4;
    uint32_t Interp = ShaderType == 1 ? (R.Loc2 >> 21) & 0xF : 0;
    // 4 marks an unused channel. For HW = 4 and three scalars the channels are 0, 1, 2 and 4.
    uint32_t Channel[4] = {4, 4, 4, 4};
    for (uint32_t I = 0; I < std::min(R.Scalars, 4u); ++I)
      Channel[I] = (HW + I) % 4;
    static const uint32_t Noted[] = {2, 3, 4, 5, 13, 20};
    if (is_contained(Noted, R.Kind) && R.Reg != NoRegister && R.Scalars) {
      // Up to four scalars occupy distinct channels, so n of them reach at least channel n - 1 and
      // the noted register does not fall short of the last one. HW = 4 with three scalars notes
      // register 6.
      uint32_t Highest = 0;
      for (uint32_t I = 0; I != 4; ++I)
        if (Channel[I] != 4)
          Highest = std::max(Highest, Channel[I]);
      noteRegs(RC, HW + Highest);
    }

    SymbolEntry E;
    putSymbolName(E, R.V->getName());
    // Captures by reference and writes the common words. Each case calls it first and then
    // overrides single words, so the order matters; interpolation and flags stay zero unless a
    // case sets them.
    auto fill = [&]() {
      E.W[SymVirtualRegister] = VirtualRegister;
      E.W[SymLocationBits] = LocationBits;
      E.W[SymRegisterKind] = RegisterKind;
      E.W[SymVec4Register] = Vec4;
      E.W[SymDataType] = DataType;
      E.W[SymArrayCount] = ArrayCount;
      for (unsigned I = 0; I != 4; ++I)
        E.W[SymChannel + I] = Channel[I];
      E.W[SymScalarCount] = R.Scalars;
      E.W[SymSemantic] = Semantic;
      E.W[SymComponentMask] = Mask;
    };
    // In shader type 3 the array-count word carries the stream number instead, so a value of array
    // type is not allowed there.
    auto streamOf = [&]() {
      SYM_ASSERT(!GV || !GV->getValueType()->isArrayTy());
      return (R.Type >> 16) & 3;
    };

    switch (R.Kind) {
    case 0:
    case 18: {
      uint32_t Flags = R.Kind == 18 ? 3 : 0;
      // Outside application type 2, a type without a code is written with code 1, the one for
      // float.
      uint32_t DFT = DataType == 0 && ApplicationType != 2 ? 1 : DataType;
      // Four routes follow: one entry per scalar for values in registers, one entry of four words
      // for the remaining cases outside application type 2 memory, and for that memory either a
      // named record or a constant-register record, depending on address space and constness.
      if ((ApplicationType == 2 || HasStageMeta) && !R.InMemory) {
        constRun(R, HW, DFT, Half, Flags);
      } else if (!(R.InMemory && ApplicationType == 2)) {
        if (Consts.size() + 1 > N) {
          if (TM.getObjGenState().MessageSink)
            TM.getObjGenState().MessageSink("Too many const registers\n");
          SYM_ASSERT(false);
        }
        ConstEntry C;
        std::vector<uint32_t> W = initializerWords(M, R.V, 4);
        std::copy(W.begin(), W.end(), C.Value);
        C.RegIdx = HW;
        C.DataFormatType = DFT;
        C.RegPrecision = Half ? 0 : 1;
        C.ConstFlags = Flags;
        Consts.push_back(C);
        markConstUsed(HW);
      } else if (GV && GV->getAddressSpace() == 1 && !GV->isConstant()) {
        namedRecord(*GV, HW);
      } else if (GV && GV->hasInitializer()) {
        Type *T = GV->getValueType();
        uint64_t Size = alignTo(DL.getTypeAllocSize(T), DL.getABITypeAlign(T));
        uint32_t Words = uint32_t((Size + 3) / 4);
        Type *Leaf = leafType(T);
        // Alignment is counted in words, so a leaf aligned to 8 bytes gives 2. It is at least 1
        // because it later serves as a divisor.
        uint32_t Align = std::max<uint32_t>(
            1, uint32_t(DL.getABITypeAlign(Leaf).value() / 4));
        RegRecords.push_back({HW, initializerWords(M, GV, Words), Align});
      }
      break;
    }
    case 1:
    case 11:
    case 15:
    case 16: {
      fill();
      if (R.Kind == 15 || R.Kind == 16) {
        E.W[SymRegisterKind] = 5;
        E.W[SymDataType] = 9;
      }
      if (R.Kind == 1) {
        // The first unused channel equals the number of channels per element. With HW = 8 and 8
        // scalars in groups of four, the end is 0 + 4 * 2 + 4 * 2 = 16, so constant 15 is marked.
        uint32_t U = 4;
        for (uint32_t I = 0; I != 4; ++I)
          if (Channel[I] == 4) {
            U = I;
            break;
          }
        uint32_t C = ArrayCount ? ArrayCount : 1;
        uint64_t Highest = uint64_t(Channel[0] == 4 ? 0 : Channel[0]) + U * C +
                           4 * uint64_t(Vec4);
        if (Highest)
          markConstUsed(uint32_t(Highest - 1));
      }
      if (HasStageMeta) {
        // These overrides follow fill: just the low 20 bits of the register remain. Kinds 15 and
        // 16 store the plain register number with no channels.
        E.W[SymVirtualRegister] &= 0xFFFFF;
        E.W[SymLocationBits] = 0;
        if (R.Kind == 15 || R.Kind == 16) {
          E.W[SymVec4Register] = HW;
          for (unsigned I = 0; I != 4; ++I)
            E.W[SymChannel + I] = 4;
          if (GV && GV->hasInitializer()) {
            // One block of six words is added per symbol that has an initializer, so these lists
            // can be shorter than the resource table.
            std::vector<uint32_t> W = initializerWords(M, GV, 6);
            std::vector<uint8_t> B(24, 0);
            for (unsigned I = 0; I != 6; ++I)
              writeObjectWord(B.data() + 4 * I, W[I]);
            (R.Kind == 15 ? Init15 : Init16).push_back(std::move(B));
          }
        }
      }
      Tables[2].push_back(E);
      break;
    }
    case 2:
    case 12:
      if (ShaderType == 0) {
        fill();
        Tables[0].push_back(E);
      }
      break;
    case 3:
    case 9:
      // The name test comes before the stage tests, so such a value goes to the extra table in
      // every stage.
      if (R.V->getName().starts_with("__vorx_BARY_Coordinate")) {
        fill();
        if (HasStageMeta) {
          // The two words are shifted left by two as one 64-bit number, so the top two bits of the
          // register word carry over: 0xC0000001 leaves 4 there and puts 3 in the low bits of the
          // location word.
          E.W[SymLocationBits] = (LocationBits << 2) | (VirtualRegister >> 30);
          E.W[SymVirtualRegister] = VirtualRegister << 2;
        }
        Tables[3].push_back(E);
      } else if (ShaderType == 0 || ShaderType == 3 ||
                 (ShaderType == 5 && VGPU::isKind15(M)) ||
                 ColourOutput[Index]) {
        fill();
        Tables[1].push_back(E);
      } else if (ShaderType == 1) {
        fill();
        E.W[SymInterpolation] = Interp;
        // Kind 9 is told apart by register kind 7. A kind-3 input stores its varying location
        // where other symbols store their vec4 register.
        if (R.Kind != 3)
          E.W[SymRegisterKind] = 7;
        else
          E.W[SymVec4Register] = Varying;
        Tables[0].push_back(E);
      }
      break;
    case 4:
      fill();
      E.W[SymInterpolation] = Interp;
      E.W[SymFlags] = 1;
      if (ShaderType == 3)
        E.W[SymArrayCount] = streamOf();
      Tables[0].push_back(E);
      break;
    case 5:
    case 20: {
      fill();
      E.W[SymFlags] = 1;
      if (ShaderType == 3)
        E.W[SymArrayCount] = streamOf();
      // A pass-through output is kept aside because kind-19 outputs take their registers from it
      // after the walk; without the module flag it does not appear in the output table itself.
      bool Pass = ApplicationType == 4 && Semantic == 0;
      if (Pass)
        PassThrough.push_back(E);
      if (!Pass || VNGC)
        Tables[1].push_back(E);
      break;
    }
    case 19:
      fill();
      if (ShaderType == 3)
        E.W[SymArrayCount] = streamOf();
      // Recorded before the push, when the table size is the position this entry will take.
      if (HasStageMeta)
        Kind19.push_back(uint32_t(Tables[1].size()));
      Tables[1].push_back(E);
      break;
    case 13:
      fill();
      E.W[SymInterpolation] = Interp;
      Tables[3].push_back(E);
      break;
    case 17: {
      uint32_t Slot = ApplicationType == 1 ? (R.Loc >> 20) & 0xFF
                                           : R.Loc & 0xFFFFF;
      // A buffer in memory still marks its constant register as used but gets no descriptor.
      if (R.InMemory) {
        markConstUsed(HW);
        break;
      }
      std::array<uint32_t, 12> D{};
      const Constant *Init =
          GV && GV->hasInitializer() ? GV->getInitializer() : nullptr;
      if (Init && isa<ConstantAggregateZero>(Init)) {
        if (auto *AT = dyn_cast<ArrayType>(GV->getValueType()))
          D[6] = uint32_t(AT->getNumElements());
      } else if (ApplicationType == 1) {
        if (Slot >= 29) {
          std::vector<uint32_t> W = initializerWords(M, GV, 2);
          D[4] = W[0];
          D[6] = W[1];
        }
      } else if (Init) {
        // A descriptor of float loads holds its numbers as float values.
        auto floatWord = [](const APFloat &F) -> uint32_t {
          double V = F.convertToDouble();
          // NaN fails both comparisons, so it becomes 0 like negative and too large values, and
          // the conversion stays in range.
          return V >= 0 && V <= 4294967295.0 ? uint32_t(V) : 0;
        };
        auto number = [&](const Constant *C, uint32_t &Out) {
          if (auto *CI = dyn_cast<ConstantInt>(C)) {
            Out = uint32_t(CI->getZExtValue());
            return true;
          }
          if (auto *CF = dyn_cast<ConstantFP>(C)) {
            Out = floatWord(CF->getValueAPF());
            return true;
          }
          return false;
        };
        // K advances only when an operand is a number, so other operands are skipped without
        // leaving a gap in the descriptor.
        unsigned K = 0;
        for (unsigned I = 0; I != Init->getNumOperands() && K != 12; ++I)
          K += number(cast<Constant>(Init->getOperand(I)), D[K]);
        // Packed elements are read in place, not made into constants.
        if (auto *CDS = dyn_cast<ConstantDataSequential>(Init)) {
          bool Int = CDS->getElementType()->isIntegerTy();
          for (unsigned I = 0; I != CDS->getNumElements() && I != 12; ++I)
            D[I] = Int ? uint32_t(CDS->getElementAsInteger(I))
                       : floatWord(CDS->getElementAsAPFloat(I));
        }
      }
      // Written after the initializer, so these words override what it put there; its values last
      // in words 4, 6 and 8 to 11, and in word 3 unless the application type is 1.
      D[0] = HW;
      D[1] = 1;
      D[2] = RegisterKind;
      D[5] = 1;
      if (ApplicationType == 1)
        D[3] = Slot;
      D[7] = 0;
      markConstUsed(HW);
      if (ApplicationType == 4 && Slot == 15) {
        // There is room for one cache record; a later one replaces it.
        CBCache.assign(48, 0);
        for (unsigned I = 0; I != 12; ++I)
          writeObjectWord(CBCache.data() + 4 * I, D[I]);
        CBs.push_back({}); // the index advances; the entry stays zero
      } else {
        CBs.push_back(D);
      }
      break;
    }
    case 21:
      if (!GV)
        break;
      // Mapped values become constant registers, writable globals of address space 1 become named
      // records, and the rest of kind 21 is left out.
      if (TM.isMappedValue(GV))
        constRun(R, HW, DataType, Half, 0);
      else if (GV->getAddressSpace() == 1 && !GV->isConstant())
        namedRecord(*GV, HW);
      break;
    default:
      break;
    }
  }

  // After the walk. 1. Constants by register index; equal keys keep their
  // order.
  std::stable_sort(Consts.begin(), Consts.end(),
                   [](const ConstEntry &A, const ConstEntry &B) {
                     // createDefaultConstBufSection takes the register range from the first and
                     // last entry and depends on this order.
                     return A.RegIdx < B.RegIdx;
                   });
  // 2. Shared-constant descriptors: every operand but the last.
  if (SCS && SCS->getNumOperands() > 1) {
    SYM_ASSERT(M.getNamedMetadata("vgpu_binning"));
    for (unsigned I = 0; I + 1 < SCS->getNumOperands(); ++I) {
      const MDNode *Op = SCS->getOperand(I);
      uint32_t A = uint32_t(mdInt(Op, 0)), B = uint32_t(mdInt(Op, 1)),
               C = uint32_t(mdInt(Op, 2)), D = uint32_t(mdInt(Op, 3));
      // Operands 16, 2, 3 and 5 give start 16, slot word 2, 3 * 16 = 48 and 5 * 4 = 20 scalars,
      // and mark constant 35. The test below keeps an empty range at 0 from wrapping.
      CBs.push_back({A, 1, 2, B, C * 16, 1, D * 4, 0, 0, 0, 0, 0});
      if (A + 4 * D)
        markConstUsed(A + 4 * D - 1);
    }
  }
  // 3. Pass-through outputs: kind-19 outputs take the registers of the
  // pass-through output whose component they name.
  if (N && HasStageMeta && !PassThrough.empty()) {
    // Keyed by 4 * virtual register + component, with the scalar register as value: virtual
    // register 3 placed in vec4 register 2 maps key 13 to register 9.
    DenseMap<uint32_t, std::pair<uint32_t, uint32_t>> Map; // reg, kind
    for (const SymbolEntry &P : PassThrough) {
      for (unsigned C = 0; C != 4; ++C)
        if (P.W[SymChannel + C] != 4)
          Map[4 * P.W[SymVirtualRegister] + C] = {
              4 * P.W[SymVec4Register] + P.W[SymChannel + C],
              P.W[SymRegisterKind]};
    }
    for (uint32_t Index : Kind19) {
      SymbolEntry &O = Tables[1][Index];
      // Cleared before the lookups, so an output with an empty mask or no match ends with no
      // channels.
      for (unsigned I = 0; I != 4; ++I)
        O.W[SymChannel + I] = 4;
      uint32_t Mask = O.W[SymComponentMask];
      if (!Mask)
        continue;
      // Mask 0b0110 starts at component 1 and spans 2. If that component maps to register 9, the
      // output gets vec4 register 2 and channels 1 and 2.
      unsigned C = countr_zero(Mask), K = popcount(Mask & 0xFF);
      auto It = Map.find(4 * O.W[SymVirtualRegister] + C);
      if (It == Map.end())
        continue;
      O.W[SymVec4Register] = It->second.first / 4;
      O.W[SymRegisterKind] = It->second.second;
      for (unsigned I = 0; I != std::min(K, 4u); ++I)
        O.W[SymChannel + I] = (It->second.first + I) % 4;
    }
  }
  // 5. Constant-register records aligned to their element type.
  std::vector<uint32_t> RegData;
  for (RegRecord &R : RegRecords) {
    // Register 5 with alignment 4 misses by 3: the record moves to register 8 and three zero words
    // are appended to its data. Each record is then written as register, word count and data.
    uint32_t Miss = R.Reg % R.Align ? R.Align - R.Reg % R.Align : 0;
    R.Reg += Miss;
    R.Data.insert(R.Data.end(), Miss, 0);
    RegData.push_back(R.Reg);
    RegData.push_back(uint32_t(R.Data.size()));
    RegData.insert(RegData.end(), R.Data.begin(), R.Data.end());
  }

  // 6. Table entries.
  auto symbols = [&](uint32_t Type, const std::vector<SymbolEntry> &T) {
    SYM_ASSERT(T.size() <= N);
    // Assigning replaces earlier section contents, and an empty list still sets count and size to
    // zero.
    std::vector<uint8_t> &D = SectionData[Type];
    D.assign(168 * T.size(), 0);
    for (uint32_t I = 0; I != T.size(); ++I)
      putEntry(D, I, T[I].W, 42);
    Sections[Type].count = uint32_t(T.size());
    Sections[Type].size = uint32_t(D.size());
  };
  symbols(SECT_INPUT_SYM_TAB, Tables[0]);
  symbols(SECT_OUTPUT_SYM_TAB, Tables[1]);
  symbols(SECT_RESOURCE_SYM_TAB, Tables[2]);
  symbols(SECT_EXTRA_SYM_TAB, Tables[3]);
  {
    std::vector<uint8_t> &D = SectionData[SECT_CONST_TAB];
    D.assign(40 * Consts.size(), 0);
    for (uint32_t I = 0; I != Consts.size(); ++I) {
      const ConstEntry &C = Consts[I];
      uint32_t W[10] = {C.Value[0],     C.Value[1],       C.Value[2],
                        C.Value[3],     C.RegIdx,         C.DataFormatType,
                        C.RegPrecision, C.ConstFlags,     0,
                        0};
      putEntry(D, I, W, 10);
    }
    Sections[SECT_CONST_TAB].count = uint32_t(Consts.size());
    Sections[SECT_CONST_TAB].size = uint32_t(D.size());
  }
  {
    // Each kind-17 record adds at most one entry and each shared operand exactly one, which is
    // what the bound counted.
    SYM_ASSERT(CBs.size() <= Descriptors);
    std::vector<uint8_t> &D = SectionData[SECT_CONST_BUF_TAB];
    D.assign(48 * CBs.size(), 0);
    for (uint32_t I = 0; I != CBs.size(); ++I)
      putEntry(D, I, CBs[I].data(), 12);
    Sections[SECT_CONST_BUF_TAB].count = uint32_t(CBs.size());
    Sections[SECT_CONST_BUF_TAB].size = uint32_t(D.size());
  }
  // A cache record that was written is copied as its own section.
  if (!CBCache.empty()) {
    SectionData[SECT_CB_CACHE] = CBCache;
    Sections[SECT_CB_CACHE].count = 1;
    Sections[SECT_CB_CACHE].size = 48;
  }
  if (!RegRecords.empty()) {
    std::vector<uint8_t> &D = SectionData[SECT_CONST_REG_MAP];
    D.assign(4 * RegData.size(), 0);
    for (uint32_t I = 0; I != RegData.size(); ++I)
      writeObjectWord(D.data() + 4 * I, RegData[I]);
    // Count is the number of records and not of words; a reader steps from one to the next by the
    // word count stored in each.
    Sections[SECT_CONST_REG_MAP].count = uint32_t(RegRecords.size());
    Sections[SECT_CONST_REG_MAP].size = uint32_t(D.size());
  }
  if (HasStageMeta) {
    for (auto [Type, List] : {std::pair{uint32_t(SECT_KIND15_INIT_TAB), &Init15},
                              std::pair{uint32_t(SECT_KIND16_INIT_TAB), &Init16}}) {
      std::vector<uint8_t> &D = SectionData[Type];
      D.clear();
      for (const std::vector<uint8_t> &B : *List)
        D.insert(D.end(), B.begin(), B.end());
      Sections[Type].count = uint32_t(List->size());
      Sections[Type].size = uint32_t(D.size());
    }
  }
  // 7. Named constants: name, data and relocations behind a 100-byte head.
  if (!Named.empty()) {
    std::vector<uint8_t> &D = SectionData[SECT_CONST_NAME_TAB];
    D.clear();
    for (const NamedRecord &R : Named) {
      StringRef Name = R.G->getName();
      // The name is copied to byte 96, four before the end of the head, and padded to whole words.
      // A name of 5 characters puts the data at 108 and leaves at least four zero bytes behind it.
      uint32_t DataOffset = 100 + ((uint32_t(Name.size()) + 3) & ~3u);
      uint32_t RelocOffset = DataOffset + 4 * uint32_t(R.Data.size());
      uint32_t Size = RelocOffset + 20 * uint32_t(R.Relocs.size());
      size_t At = D.size();
      D.resize(At + Size, 0);
      // Taken after the resize, which may move the buffer; each record needs a fresh pointer.
      uint8_t *P = D.data() + At;
      uint32_t Head[8] = {Size,
                          R.Reg,
                          R.SizeWords,
                          uint32_t(Name.size()),
                          uint32_t(R.Data.size()),
                          DataOffset,
                          uint32_t(R.Relocs.size()),
                          RelocOffset};
      for (unsigned I = 0; I != 8; ++I)
        writeObjectWord(P + 4 * I, Head[I]);
      std::memcpy(P + 96, Name.data(), Name.size());
      for (uint32_t I = 0; I != R.Data.size(); ++I)
        writeObjectWord(P + DataOffset + 4 * I, R.Data[I]);
      for (uint32_t I = 0; I != R.Relocs.size(); ++I) {
        auto It = NamedIndex.find(R.Relocs[I].Target);
        // A relocation can only name a global that has a named record of its own, because the
        // entry stores that record's index.
        SYM_ASSERT(It != NamedIndex.end());
        uint8_t *Q = P + RelocOffset + 20 * I;
        // Three of the five words of a relocation entry are used; the others keep the zeros from
        // the resize.
        writeObjectWord(Q, It->second);
        writeObjectWord(Q + 4, R.Relocs[I].Offset);
        writeObjectWord(Q + 8, R.Relocs[I].Position);
      }
    }
    Sections[SECT_CONST_NAME_TAB].count = uint32_t(Named.size());
    Sections[SECT_CONST_NAME_TAB].size = uint32_t(D.size());
  }
}

// Builds a flat image of the constant registers from the constant table and adds a descriptor for
// it. Each call appends another descriptor, so it should run once per object. An empty or short
// table leaves all sections as they are.
void VGPUEncoderBase::createDefaultConstBufSection() {
  const ShaderObjectSectionEntry &CT = Sections[SECT_CONST_TAB];
  const std::vector<uint8_t> &C = SectionData[SECT_CONST_TAB];
  if (!CT.count || C.size() < 40 * size_t(CT.count))
    return;
  // The entries are sorted: the first and last hold the range.
  uint32_t First = readObjectWord(C.data() + 16);
  uint32_t Last = readObjectWord(C.data() + 40 * (CT.count - 1) + 16);
  // The range is widened to multiples of 16: registers 18 to 35 give base 16 and span 32, covering
  // 16 to 47.
  uint32_t Base = First & ~15u;
  uint32_t Span = ((Last - Base) & ~15u) + 16;
  std::vector<uint8_t> &D = SectionData[SECT_DEF_CONST_BUF_TAB];
  D.assign(4 * size_t(Span), 0);
  for (uint32_t I = 0; I != CT.count; ++I) {
    uint32_t Offset = readObjectWord(C.data() + 40 * I + 16) - Base;
    // Copies just the first value word of each entry. Registers without an entry stay zero, and of
    // entries with the same register the later one stays.
    writeObjectWord(D.data() + 4 * Offset, readObjectWord(C.data() + 40 * I));
  }
  // The count is in groups of four registers while the size is in bytes.
  Sections[SECT_DEF_CONST_BUF_TAB].count = Span / 4;
  Sections[SECT_DEF_CONST_BUF_TAB].size = 4 * Span;
  // Its descriptor follows the others.
  uint32_t Words[12] = {Base, 0, 0, ApplicationType == 4 ? 18u : 16u, 0, 0, Span};
  std::vector<uint8_t> &T = SectionData[SECT_CONST_BUF_TAB];
  size_t At = T.size();
  // The resize keeps the descriptors already there, and the section's count and size are raised by
  // one entry rather than set anew.
  T.resize(At + 48, 0);
  for (unsigned I = 0; I != 12; ++I)
    writeObjectWord(T.data() + At + 4 * I, Words[I]);
  Sections[SECT_CONST_BUF_TAB].count += 1;
  Sections[SECT_CONST_BUF_TAB].size += 48;
}

// Unwraps vectors but not arrays, so callers with an array type must reduce it first, as
// dataTypeOf does. Types without a code, such as pointers, structs, 64-bit integers and doubles,
// return 0.
uint32_t llvm::getObjectDataTypeCode(Type *T) {
  while (auto *V = dyn_cast<VectorType>(T))
    T = V->getElementType();
  if (T->isIntegerTy(1) || T->isIntegerTy(8))
    return 6;
  if (T->isIntegerTy(16))
    return 4;
  if (T->isIntegerTy(32))
    return 5;
  if (T->isFloatTy())
    return 1;
  return 0;
}
