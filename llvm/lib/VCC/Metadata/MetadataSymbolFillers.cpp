//===- MetadataSymbolFillers.cpp - Generic input and output symbols -------===//
//
// The symbols one stage hands the next: converted from the object's symbol
// tables, split into vec4 pieces, merged by (stream, virtual register),
// checked and written as ORVANE_GENERIC_SYMBOL elements.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include <cstring>
#include <map>
#include <set>

namespace vcc {

namespace {

constexpr uint32_t SymbolEntryWords = 42;
constexpr uint32_t NoRegister = 0xFFFFFFFFu;

// A symbol table entry in host words.
struct SymbolWords {
  uint32_t W[SymbolEntryWords];
  explicit SymbolWords(const uint8_t *Entry) {
    for (uint32_t I = 0; I != SymbolEntryWords; ++I)
      W[I] = readObjectWord(Entry + 4 * I);
  }
};

uint32_t popCount(uint32_t V) { return uint32_t(__builtin_popcount(V)); }

bool isFragment(MetadataContext &Ctx) {
  const ShaderObjectHeader *H = Ctx.getObjectHeader();
  return H && H->shaderType == 1;
}

uint32_t vpcIndex(MetadataContext &Ctx, const uint32_t *W) {
  uint32_t V = symbolVpcIndex(Ctx, W);
  uint32_t Mask = W[34];
  if (Mask && !(Mask & 1))
    V -= uint32_t(__builtin_ctz(Mask));
  return V;
}

bool selected(MetadataContext &Ctx, const uint32_t *W, bool IsInput) {
  const ShaderObjectHeader *H = Ctx.getObjectHeader();
  if (H->applicationType == 6) {
    uint32_t Code = W[33];
    if (IsInput)
      return Code == 0 || (Code == 140 && H->shaderType == 1);
    if (Code != 0 && !((Code == 153 || Code == 154) && H->generationCode >= 2))
      return false;
    return !(W[20] == 0x3FFFF && W[21] == 0);
  }
  return !isSymbolSkipped(W, IsInput, H->generationCode == 0);
}

} // namespace

void appendSymbolPieces(const uint32_t *W, MetadataSymbol S,
                        llvm::SmallVectorImpl<MetadataSymbol> &List) {
  uint32_t Scalars = W[32];
  if (Scalars > 4)
    S.streamIndex = 0;
  List.push_back(S);
  for (uint32_t K = 1; Scalars > 4 * K; ++K) {
    uint32_t Left = Scalars - 4 * K;
    S.numRegs = std::min<uint32_t>(Left, 4);
    S.compMask &= (1u << S.numRegs) - 1;
    if (Left < 4)
      S.numUsedRegs = popCount(S.compMask);
    S.physicalRegisterIndex += 4;
    S.virtualRegisterIndex += 1;
    S.vpcIndex += 4;
    List.push_back(S);
  }
}

uint32_t convertSymbol(MetadataContext &Ctx, const uint8_t *Entry,
                       bool IsInput, const uint32_t *Stream,
                       llvm::SmallVectorImpl<MetadataSymbol> &List) {
  SymbolWords E(Entry);
  const uint32_t *W = E.W;
  if (!IsInput && Stream && W[25] != *Stream)
    return 0;
  if (!selected(Ctx, W, IsInput))
    return 0;
  MetadataSymbol S;
  S.compMask = W[34];
  S.numUsedRegs = popCount(S.compMask);
  S.numRegs = symbolRegisterCount(W);
  S.physicalRegisterIndex = symbolRegisterId(W, true);
  S.physicalRegisterPrecision = W[22] == 1;
  S.interplMode = W[30] >= 2 && W[30] <= 7 ? 0 : 1;
  S.virtualRegisterIndex = W[20] & 0xFFFFF;
  S.streamIndex = W[25];
  uint32_t Stage = Ctx.getObjectHeader()->shaderType;
  bool WithVpc = IsInput ? W[22] == 7
                         : (Stage == 0 || Stage == 3 || Stage == 5 ||
                            W[22] == 7);
  S.vpcIndex = WithVpc ? vpcIndex(Ctx, W) : 0;
  appendSymbolPieces(W, S, List);
  return 1;
}

uint32_t normalizeSymbols(MetadataContext &Ctx,
                          llvm::SmallVectorImpl<MetadataSymbol> &List,
                          bool IsOutput) {
  const bool Strict = Ctx.strictValidation;
  const bool FragmentInputs = !IsOutput && isFragment(Ctx);
  std::map<std::pair<uint32_t, uint32_t>, MetadataSymbol> Merged;
  for (const MetadataSymbol &S : List) {
    auto Ins = Merged.insert({{S.streamIndex, S.virtualRegisterIndex}, S});
    if (Ins.second)
      continue;
    MetadataSymbol &K = Ins.first->second;
    bool Compatible = K.interplMode == S.interplMode &&
                      K.physicalRegisterIndex == S.physicalRegisterIndex &&
                      K.physicalRegisterPrecision == S.physicalRegisterPrecision;
    if (Compatible && (K.compMask & S.compMask)) {
      bool SameVpc = K.vpcIndex == S.vpcIndex;
      if (SameVpc && (K.compMask & S.compMask) == S.compMask &&
          S.numRegs <= K.numRegs && S.numUsedRegs <= K.numUsedRegs)
        continue;
      if (SameVpc && (K.compMask & S.compMask) == K.compMask &&
          S.numRegs >= K.numRegs && S.numUsedRegs >= K.numUsedRegs) {
        K.numRegs = S.numRegs;
        K.numUsedRegs = S.numUsedRegs;
        K.compMask = S.compMask;
        continue;
      }
      Compatible = false;
    }
    if (!Compatible && Strict) {
      Ctx.report("Expected symbols with same virtual register index to be "
                 "compatible, error in compiler-generated metadata.\n");
      return MetadataInvalidInput;
    }
    if (FragmentInputs && Strict && K.vpcIndex != S.vpcIndex) {
      Ctx.report("Symbols with same virtual register index have different vpc "
                 "indices, error in compiler-generated metadata.\n");
      return MetadataInvalidInput;
    }
    K.numRegs = std::max(K.numRegs, S.numRegs);
    if (K.numRegs < K.numUsedRegs + S.numUsedRegs && Strict) {
      Ctx.report("Number of used regs exceeds the number of regs, error in "
                 "compiler-generated metadata.\n");
      return MetadataInvalidInput;
    }
    K.numUsedRegs += S.numUsedRegs;
    K.compMask |= S.compMask;
  }
  List.clear();
  for (const auto &P : Merged) {
    if (FragmentInputs && Strict && !List.empty() &&
        P.second.vpcIndex <= List.back().vpcIndex) {
      Ctx.report("VPC Indices should be increasing for each PS input, error "
                 "in compiler-generated metadata.\n");
      return MetadataInvalidInput;
    }
    List.push_back(P.second);
  }

  if (Strict) {
    const uint8_t *Info;
    uint32_t Status = readSingleElement(Ctx, SECT_SHADER_INFO, 5 * 4, Info);
    if (Status & 1)
      return Status;
    std::set<std::pair<uint32_t, uint64_t>> Used;
    for (const MetadataSymbol &S : List) {
      if (S.physicalRegisterIndex == NoRegister)
        continue;
      uint64_t Index = S.physicalRegisterIndex;
      if (Index >= 192)
        Index -= 192;
      uint64_t Limit =
          4ull * readObjectWord(Info + (S.physicalRegisterPrecision ? 16 : 12));
      if (Index >= Limit || Index + S.numRegs > Limit) {
        Ctx.report("Invalid register found in input symbol, error in "
                   "compiler-generated metadata.\n");
        return MetadataInvalidInput;
      }
      if (IsOutput)
        continue;
      for (uint32_t C = 0; C < S.numRegs && C < 32; ++C) {
        if (!((S.compMask >> C) & 1))
          continue;
        if (!Used.insert({S.physicalRegisterPrecision,
                          uint64_t(S.physicalRegisterIndex) + C})
                 .second) {
          Ctx.report("Collision found in input symbol data, error in "
                     "compiler-generated metadata.\n");
          return MetadataInvalidInput;
        }
      }
    }
  }

  if (IsOutput && !isFragment(Ctx)) {
    for (MetadataSymbol &S : List) {
      for (uint32_t C = 0; C < S.numRegs && C < 32; ++C)
        if (!((S.compMask >> C) & 1)) {
          S.compMask |= 1u << C;
          ++S.numUsedRegs;
        }
      if (S.numRegs < S.numUsedRegs && Strict) {
        Ctx.report("Number of used regs exceeds the number of regs after "
                   "filling in holes, error in compiler-generated metadata.\n");
        return MetadataInvalidInput;
      }
    }
  }
  return 0;
}

namespace {

uint32_t writeSymbols(MetadataContext &Ctx, const MetadataDescriptor &Entry,
                      uint8_t *Record,
                      llvm::ArrayRef<MetadataSymbol> List,
                      MetadataFixupList &Local) {
  uint32_t Declared = findElementRecordSize(
      Ctx, Entry, uint32_t(MetadataRecordId::ORVANE_GENERIC_SYMBOL));
  if (!Declared)
    return MetadataInvalidInput;
  llvm::SmallVector<uint8_t, 36 * 16> Own;
  for (const MetadataSymbol &S : List) {
    const uint32_t W[9] = {S.numRegs,
                           S.numUsedRegs,
                           S.compMask,
                           S.physicalRegisterIndex,
                           S.physicalRegisterPrecision,
                           S.interplMode,
                           S.virtualRegisterIndex,
                           S.streamIndex,
                           S.vpcIndex};
    uint8_t B[36];
    for (unsigned I = 0; I != 9; ++I)
      writeObjectWord(B + 4 * I, W[I]);
    Own.append(B, B + 36);
  }
  writeObjectWord(Record, uint32_t(List.size()));
  return writeElementArray(Ctx, Own.data(), 36, uint32_t(List.size()),
                           Declared, Record + 4, Local);
}

// The entries of symbol section Type, converted; BadEntry for an entry
// without an address.
uint32_t collectSymbols(MetadataContext &Ctx, const uint8_t *Data,
                        const ShaderObjectSectionEntry &Table, bool IsInput,
                        const uint32_t *Stream, uint32_t BadEntry,
                        llvm::SmallVectorImpl<MetadataSymbol> &List) {
  for (uint32_t I = 0; I != Table.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Data, Table, I);
    if (!E || Table.elementSize < 4 * SymbolEntryWords)
      return BadEntry;
    convertSymbol(Ctx, E, IsInput, Stream, List);
  }
  return 0;
}

} // namespace

uint32_t fillOutputSymbols(MetadataContext &Ctx,
                           const MetadataDescriptor &Entry, uint8_t *Record,
                           uint32_t Group, MetadataFixupList &Local) {
  uint32_t StreamValue = Group & 3;
  const uint32_t *Stream = (Group & 0x8000000) ? &StreamValue : nullptr;
  const uint8_t *Data;
  ShaderObjectSectionEntry Table;
  uint32_t Status = Ctx.findSection(SECT_OUTPUT_SYM_TAB, &Data, &Table);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 8);
  llvm::SmallVector<MetadataSymbol, 16> List;
  Status |= collectSymbols(Ctx, Data, Table, false, Stream, 33, List);
  if (Status & 1)
    return Status;
  Status |= normalizeSymbols(Ctx, List, true);
  if (Status & 1)
    return Status;
  return Status | writeSymbols(Ctx, Entry, Record, List, Local);
}

uint32_t fillInputSymbols(MetadataContext &Ctx, const MetadataDescriptor &Entry,
                          uint8_t *Record, uint32_t, MetadataFixupList &Local) {
  const uint8_t *Data;
  ShaderObjectSectionEntry Table;
  uint32_t Status = Ctx.findSection(SECT_INPUT_SYM_TAB, &Data, &Table);
  if (Status & 1)
    return Status;
  std::memset(Record, 0, 8);
  llvm::SmallVector<MetadataSymbol, 16> List;
  bool Read = true;
  if (isFragment(Ctx)) {
    const uint8_t *PsInfo;
    Status |= readSingleElement(Ctx, SECT_PS_INFO, 4, PsInfo);
    if (Status & 1)
      return Status;
    Read = readObjectWord(PsInfo) & 1;
  }
  if (Read)
    Status |= collectSymbols(Ctx, Data, Table, true, nullptr,
                             MetadataInvalidInput, List);
  if (Status & 1)
    return Status;
  Status |= normalizeSymbols(Ctx, List, false);
  if (Status & 1)
    return Status;
  return Status | writeSymbols(Ctx, Entry, Record, List, Local);
}

} // namespace vcc
