//===- VGPUChipIDUtils.cpp - Chip names, identifiers and capabilities ----===//
//
// Conversions between chip identifiers and the chip and family names used in
// target triples, and the capability word of each chip. The model list comes
// from VGPUChipModels.def.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUChipIDUtils.h"

#include <cstring>

namespace vgpu {
namespace {

// Model code: the generation in its high byte and the model letter (a = 1)
// in its low byte, so that codes are distinct across generations too.
constexpr uint32_t baseID(unsigned Generation, const char *Name) {
  // The letter is the name's fourth character: generation 4 with 'e' gives 0x04040500. The low
  // byte stays 0 to take the revision.
  return (Generation << 24) | (Generation << 16) |
         (uint32_t(Name[3] - 'a' + 1) << 8);
}

// The model list is expanded twice: here into one revision array per model, then into the rows of
// Models, which point at these arrays. The elements are single bytes, so sizeof gives their
// number.
#define VGPU_CHIP_MODEL(Enum, Name, Generation, ...)                           \
  const uint8_t Enum##Revisions[] = {__VA_ARGS__};
#include "llvm/VGPU/VGPUChipModels.def"

const ChipModelInfo Models[] = {
#define VGPU_CHIP_MODEL(Enum, Name, Generation, ...)                           \
  {ChipModel::Enum, Name,                                                      \
   Generation,      baseID(Generation, Name),                                  \
   Enum##Revisions, unsigned(sizeof(Enum##Revisions))},
#include "llvm/VGPU/VGPUChipModels.def"
};
constexpr unsigned NumModels = sizeof(Models) / sizeof(Models[0]);

// The last path component has no dot, so the assertion text shows this string whole and not just
// its end.
constexpr const char *ChipIDUtilsFile =
    "llvm/include/llvm/VGPU/VGPUChipIDUtils";

bool startsWith(const char *S, const char *Prefix) {
  return std::strncmp(S, Prefix, std::strlen(Prefix)) == 0;
}

bool isDigit(char C) { return C >= '0' && C <= '9'; }

// A chip name "<model>[<c><digits>][_64]" or "<model>." after its model
// prefix matched.
uint64_t parseChipName(const ChipModelInfo &M, const char *Name, bool &Is64) {
  size_t Len = std::strlen(Name);
  Is64 = false;
  if (Len == 4)
    return InvalidChipID;
  if (Len == 5 || Name[4] == '.')
    return M.BaseID;
  // The number starts at the sixth character. Only after a 'v' does it count from 1: for a model
  // mk4e, "mk4ev2" is revision 1, while another letter in that place would make it revision 2.
  const char *P = Name + 5;
  uint64_t Number = 0;
  bool AnyDigit = false;
  for (; isDigit(*P); ++P) {
    AnyDigit = true;
    if (Number < 1000000) // large enough to stay over the limit
      Number = Number * 10 + unsigned(*P - '0');
  }
  uint64_t Revision = Number;
  if (Name[4] == 'v') {
    // "v" numbers revisions from 1; "v0" and a bare "v" name no chip.
    if (!AnyDigit || Number == 0)
      return InvalidChipID;
    Revision = Number - 1;
  }
  if (Revision >= 256)
    LLVMAssert("chip revision must be below 256", ChipIDUtilsFile, 340);
  // Only three characters are compared, so a full target triple, where "-mobile-win32" follows, is
  // accepted as well.
  Is64 = std::strncmp(P, "_64", 3) == 0;
  return M.BaseID | Revision;
}

} // namespace

const ChipModelInfo *getChipModels(unsigned &Count) {
  Count = NumModels;
  return Models;
}

// Uses the enumerator's value as an index, so the enumerators must stay in the order of the rows
// in Models, and M must be one of the listed models.
const ChipModelInfo &getChipModelInfo(ChipModel M) {
  return Models[unsigned(M)];
}

// Ignores the revision byte, so an unlisted revision of a known model still finds its row. Callers
// must handle null for an unknown model.
const ChipModelInfo *findChipModel(uint32_t ChipID) {
  for (const ChipModelInfo &M : Models)
    if ((ChipID & 0xFFFFFF00u) == M.BaseID)
      return &M;
  return nullptr;
}

// Stored revisions count from 0 and printed ones from 1, so revision 2 is written as "v3", which
// parseChipName turns back into 2. An unknown model still gives a name, starting with "unknown".
std::string getChipName(uint32_t ChipID, bool Is64) {
  const ChipModelInfo *M = findChipModel(ChipID);
  std::string Name = M ? M->Name : "unknown";
  Name += 'v';
  Name += std::to_string(getChipRevision(ChipID) + 1);
  if (Is64)
    Name += "_64";
  return Name;
}

std::string getChipTargetTriple(uint32_t ChipID, bool Is64) {
  return getChipName(ChipID, Is64) + "-mobile-win32";
}

// Tries one fixed name, then the models, then the three-letter families. Models must come first,
// since "mk4k" also starts with the family name "mk4". *Is64, when given, is cleared up front so
// that every early return leaves it defined.
uint64_t getChipIDFromName(const char *Name, bool *Is64) {
  bool Wide = false;
  uint64_t ID = InvalidChipID;
  if (Is64)
    *Is64 = false;
  if (!Name)
    return ID;
  if (std::strstr(Name, "vgpu"))
    LLVMAssert("a chip name, not an architecture name, is expected",
               ChipIDUtilsFile, 247);
  if (std::strlen(Name) < 3)
    return ID;
  if (std::strcmp(Name, "pelix") == 0)
    return makeChipID(ChipModel::Mk1g, 0);

  for (const ChipModelInfo &M : Models) {
    if (!startsWith(Name, M.Name))
      continue;
    ID = parseChipName(M, Name, Wide);
    if (Is64)
      *Is64 = Wide;
    // A matching model settles the answer even when the rest of the name does not parse. A bare
    // four-letter "mk4k" is therefore invalid and does not fall through to family mk4.
    return ID;
  }

  struct Family {
    const char *Name;
    ChipModel Model;
    unsigned Revision;
  };
  // A family stands for one chosen chip, its revision counted from 0: "mk2" becomes Mk2e revision
  // 2, which getChipName writes with "v3".
  static const Family Families[] = {
      {"mk1", ChipModel::Mk1b, 16},
      {"mk2", ChipModel::Mk2e, 2},
      {"mk3", ChipModel::Mk3l, 1},
      {"mk4", ChipModel::Mk4k, 1},
  };
  for (const Family &F : Families) {
    // Only the prefix counts, so a name with a model letter that is not listed, but a known
    // family, also gets the family's chip.
    if (!startsWith(Name, F.Name))
      continue;
    if (Is64)
      *Is64 = std::strncmp(Name + 3, "_64", 3) == 0;
    return makeChipID(F.Model, F.Revision);
  }
  if (startsWith(Name, "mk5") || startsWith(Name, "mk6") ||
      startsWith(Name, "mk7"))
    LLVMAssert("unsupported GPU family name", ChipIDUtilsFile, 287);
  return ID;
}

// The name is first resolved to an identifier, so different chips of generations 4 to 6 reduce to
// one family name. In generation 7 only revision 0 of Mk5b and of Mk5a has a name.
void getChipFamilyName(std::string &Result, const char *Name) {
  bool Is64 = false;
  uint64_t ID = getChipIDFromName(Name, &Is64);
  // Cleared only after the lookup, so Name may point into Result's own text.
  Result.clear();
  switch (getChipGeneration(ID)) {
  case 3:
    Result = "pelix";
    break;
  case 4:
    Result = "mk2";
    break;
  case 5:
    Result = "mk3";
    break;
  case 6:
    Result = "mk4";
    break;
  case 7:
    if (ID == makeChipID(ChipModel::Mk5b, 0))
      Result = "mk6";
    else if (ID == makeChipID(ChipModel::Mk5a, 0))
      Result = "mk7";
    break;
  default:
    break;
  }
  if (Is64)
    Result += "_64";
}

// Bits are only added to *Word, never removed, so it must start at 0 to describe this chip alone.
void addChipCapabilityBits(uint64_t *Word, uint32_t ChipID) {
  if (!Word)
    return;
  const ChipModelInfo *Info = findChipModel(ChipID);
  // The placeholder lets an unknown model still receive its generation's general bits.
  ChipModel M = Info ? Info->Model : ChipModel(0xFF);
  unsigned Rev = getChipRevision(ChipID);
  uint32_t Low = 0, High = 0;
  auto Is = [M](std::initializer_list<ChipModel> Ms) {
    for (ChipModel X : Ms)
      if (X == M)
        return true;
    return false;
  };
  using CM = ChipModel;
  switch (getChipGeneration(ChipID)) {
  case 3:
    Low = Is({CM::Mk1a, CM::Mk1g}) ? 0x3B : Is({CM::Mk1b}) ? 0x1B : 0x11;
    break;
  case 4:
    Low = Is({CM::Mk2a, CM::Mk2b, CM::Mk2c, CM::Mk2d, CM::Mk2f, CM::Mk2g})
              ? 0x3C0
              : 0x380;
    break;
  case 5:
    if (Is({CM::Mk3f, CM::Mk3g, CM::Mk3i, CM::Mk3j, CM::Mk3n}))
      Low = 0xFC000;
    else if (M == CM::Mk3l && Rev == 0)
      Low = 0xEFC00;
    else
      Low = 0xEC000;
    break;
  case 6:
    // Common bits first; the model branches only add to them. Mk4k revision 1 goes from 0x33000000
    // to 0x3B000000, then 0xFF000000 and finally 0xFF800000, with 0x11 in the high word.
    Low = 0x33000000;
    if ((M == CM::Mk4e && Rev == 0) || (M == CM::Mk4k && Rev <= 1) ||
        (M == CM::Mk4l && Rev == 0) || (M == CM::Mk4o && Rev == 0))
      Low |= 0x08000000;
    if (Is({CM::Mk4a, CM::Mk4c})) {
      Low |= 0x80000000;
      High |= 0x11;
    } else if (Is({CM::Mk4b, CM::Mk4d})) {
      Low |= 0x80000000;
      High |= 0x01;
    } else if (M == CM::Mk4e) {
      Low |= 0x80000000;
      High |= 0x01;
      if (Rev == 0)
        Low |= 0x00800000;
      else if (Rev == 1)
        Low |= 0x04800000;
    } else if (Is({CM::Mk4f, CM::Mk4g, CM::Mk4h, CM::Mk4i})) {
      Low |= 0x84800000;
      High |= 0x01;
    } else if (M == CM::Mk4j) {
      High |= 0x08;
    } else if (M == CM::Mk4k) {
      Low |= 0xC4000000;
      High |= 0x11;
      if (Rev == 0)
        Low |= 0x00F00000;
      else if (Rev == 1)
        Low |= 0x00800000;
    } else if (Is({CM::Mk4l, CM::Mk4o})) {
      Low |= 0x80000000;
      High |= 0x01;
      if (Rev == 0) {
        Low |= 0xC4000000;
        High |= 0x11;
      }
    } else if (M == CM::Mk4m) {
      if (Rev == 0)
        High |= 0x2E;
      else if (Rev == 1)
        High |= 0x0C;
    }
    break;
  case 7:
    if (M == CM::Mk5a)
      Low = 0x02000000;
    break;
  default:
    break;
  }
  *Word |= uint64_t(High) << 32 | Low;
}

// No chip identifiers are on the list yet.
static const uint32_t ExponentPrescaleVec3Chips[1] = {0};
// Kept apart from the array size, because C++ has no empty arrays: with 0 here the filler element
// is never compared and the query below is false even for identifier 0.
static const unsigned NumExponentPrescaleVec3Chips = 0;

bool usesExponentPrescaleForVec3(uint32_t ChipIdentifier) {
  for (unsigned I = 0; I < NumExponentPrescaleVec3Chips; ++I)
    if (ExponentPrescaleVec3Chips[I] == ChipIdentifier)
      return true;
  return false;
}

} // namespace vgpu
