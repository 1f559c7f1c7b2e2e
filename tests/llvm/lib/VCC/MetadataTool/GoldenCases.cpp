//===- GoldenCases.cpp - The metadata blocks of the vglc-meta goldens ----===//
#include "GoldenCases.h"

#include "MetadataBlockBuilder.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/MetadataTool/MetadataForms.h"

#include <cstring>

using namespace vcc;

namespace vglc_test {
namespace {

// At is a byte offset from the start of the block. References between records are stored as such
// offsets too, so a word read here often serves as the At of the next read, with 0 for an absent
// record.
uint32_t getWord(const std::vector<uint8_t> &B, uint32_t At) {
  return blockWord(B, At);
}

void setWord(std::vector<uint8_t> &B, uint32_t At, uint32_t W) {
  setBlockWord(B, At, W);
}

std::vector<uint8_t> sample(const MetadataDescriptor *Layout) {
  // Two elements per array, which the edits to element 1 in changedFragment depend on.
  return buildSampleMetadataBlock(Layout, 2);
}

// The program's blocks hold one element per array: its five stages are
// large enough.
std::vector<uint8_t> program(const MetadataDescriptor *Layout) {
  return buildSampleMetadataBlock(Layout, 1);
}

// Gives every enumeration member of every record a code, most of them named,
// and every array of render-target formats codes 0 to 6.
class EnumNamer {
public:
  // Keeps a reference and edits the caller's block in place.
  explicit EnumNamer(std::vector<uint8_t> &B) : B(B) {}

  // Walks a layout list for the record at At. Embedded children lie inside the parent at a fixed
  // offset; others are reached through an offset word and skipped when it is 0. The Struct entry
  // describes the record at At itself and ends the walk.
  void list(const MetadataDescriptor *L, uint32_t At) {
    for (; L->kind != MetadataDescriptorKind::End; ++L) {
      if (L->kind == MetadataDescriptorKind::Struct) {
        record(L->structureId(), At);
        return;
      }
      if (L->kind == MetadataDescriptorKind::Embed)
        list(L->child, At + L->offset);
      else if (uint32_t Target = getWord(B, At + L->offset))
        list(L->child, Target);
    }
  }

private:
  // Visits the members of one record, descending into embedded records and arrays of records, and
  // overwrites only enumeration and precision words. Counts and offsets stay untouched, so the
  // block keeps its shape.
  void record(uint32_t Id, uint32_t At) {
    const MetadataRecordInfo *Info = metadataRecord(Id);
    const MetadataMember *M = metadata_tool::recordMembers(*Info);
    for (unsigned I = 0; I != Info->NumMembers; ++I) {
      metadata_tool::MemberForm F = metadata_tool::memberForm(M[I]);
      if (M[I].Kind == MetadataMemberKind::Embed) {
        record(uint32_t(M[I].Child), At + M[I].Offset);
      } else if (M[I].Kind == MetadataMemberKind::Records) {
        uint32_t Count = getWord(B, At + M[I].CountOffset);
        uint32_t Target = getWord(B, At + M[I].Offset);
        // Elements lie back to back, elementSize() bytes apart; a count of 0 means that Target is
        // never used.
        for (uint32_t K = 0; K != Count; ++K)
          record(uint32_t(M[I].Child), Target + K * M[I].elementSize());
      } else if (M[I].Kind == MetadataMemberKind::Words &&
                 F.Form == metadata_tool::ValueForm::Enum) {
        uint32_t Count = getWord(B, At + M[I].CountOffset);
        uint32_t Target = getWord(B, At + M[I].Offset);
        // The counter is shared with the single members. If Next is 5, an array of two gets 5 and
        // 6, and the next single member takes 7 % 5 = 2.
        for (uint32_t K = 0; K != Count; ++K)
          setWord(B, Target + 4 * K, Next++ % 7);
      } else if (F.Form == metadata_tool::ValueForm::Enum ||
                 F.Form == metadata_tool::ValueForm::Precision) {
        // Every fifth code is the all-ones word.
        uint32_t Code = Next++ % 5;
        // From a fresh counter, five members get 0, 1, 2, 3 and all ones, then the cycle repeats.
        setWord(B, At + M[I].Offset, Code == 4 ? ~0u : Code);
      }
    }
  }

  std::vector<uint8_t> &B;
  // Runs on through the whole block, so a code depends on the order of the walk: one more
  // enumeration member early on shifts the codes after it.
  uint32_t Next = 0;
};

std::vector<uint8_t> named(const MetadataDescriptor *Layout) {
  std::vector<uint8_t> B = sample(Layout);
  EnumNamer(B).list(Layout, 0);
  return B;
}

// A program whose geometry stages are absent.
std::vector<uint8_t> withoutGeometry(const MetadataDescriptor *Layout) {
  std::vector<uint8_t> B = program(Layout);
  // Clearing the offset words is enough to make the stages absent. Their bytes stay in the block,
  // which keeps its size.
  setWord(B, 36, 0); // gs
  setWord(B, 56, 0); // gsBinning
  return B;
}

// A program whose fragment behaviour, transform feedback and info log
// differ from the sample's.
std::vector<uint8_t> changedProgram(const MetadataDescriptor *Layout) {
  std::vector<uint8_t> B = program(Layout);
  uint32_t Behavior = findRecordInBlock(B, Layout, "fs.shaderBehavior");
  // Flipping the bit guarantees a difference from the sample whichever value it held.
  setWord(B, Behavior + 4, getWord(B, Behavior + 4) ^ 0x80); // usesCBs
  setWord(B, Behavior + 24, 7);                              // numEFUInst
  uint32_t Feedback = findRecordInBlock(B, Layout, "tf");
  setWord(B, Feedback, 3); // rasterizedStream
  uint32_t Log = findRecordInBlock(B, Layout, "programInfoLog");
  // The word at 4 is the offset of the log's text. Only the first character changes, so the length
  // stays right.
  B[getWord(B, Log + 4)] = 'Z';
  return B;
}

// A fragment shader whose symbols, cache entries and loads differ in
// elements and whose arrays differ in length.
std::vector<uint8_t> changedFragment(const MetadataDescriptor *Layout) {
  std::vector<uint8_t> B = sample(Layout);
  uint32_t Inputs = findRecordInBlock(B, Layout, "shaderInputs");
  // The word at 4 is the offset of the symbol array, and 36 bytes is one symbol, so this is the
  // second one.
  uint32_t Symbol1 = getWord(B, Inputs + 4) + 36;
  setWord(B, Symbol1 + 8, 0xF);  // compMask of symbol 1
  setWord(B, Symbol1 + 32, 99);  // vpcIndex of symbol 1
  uint32_t Texture = findRecordInBlock(B, Layout, "initialTexture");
  // Goes through the offset word at 12 to the loads, then 36 bytes on to load 1 and 16 bytes into
  // it.
  setWord(B, getWord(B, Texture + 12) + 36 + 16, 15); // destMask of load 1
  setWord(B, Texture + 16, 4);                        // constSlotID
  uint32_t Formats = findRecordInBlock(B, Layout, "fsRenderTargetFormats");
  // Lowers the count only; the array's bytes remain where they were.
  setWord(B, Formats, 1); // one format fewer
  uint32_t Usage = findRecordInBlock(B, Layout, "textureUsage");
  setWord(B, getWord(B, Usage + 12) + 4, 0xABC); // texel-fetch word 1
  return B;
}

// An info log as the compiler context fills it, written into a caller's
// buffer (the fill writes a log only for a compiler context, whose client
// allocator is then not asked).
std::vector<uint8_t> filledInfoLog(const char *Text,
                                   const MetadataDescriptor *Layout) {
  std::vector<uint8_t> Buffer(4096, 0);
  MetadataClientAllocator Client{nullptr, [](void *, uint32_t) -> void * {
                                   return nullptr;
                                 }};
  MetadataContext Context;
  Context.setClientAllocator(&Client);
  Context.setInfoLog(Text);
  Context.setCallerBuffer(Buffer.data(), uint32_t(Buffer.size()));
  // The block lands in Buffer, so no result pointer is requested. Any nonzero status gives an
  // empty vector instead of a block.
  if (Context.fill(Layout, nullptr) != 0)
    return {};
  // Trims the 4096 bytes to the size the fill used, so the unused tail doesn't become part of the
  // block.
  Buffer.resize(Context.totalSize());
  return Buffer;
}

std::vector<uint8_t> infoLog(const MetadataDescriptor *Layout) {
  return filledInfoLog("ERROR: 0:5: 'undeclared' : undeclared identifier\n"
                       "ERROR: 1 compilation errors.  No code generated.\n",
                       Layout);
}

std::vector<uint8_t> otherInfoLog(const MetadataDescriptor *Layout) {
  return filledInfoLog("WARNING: 0:3: 'x' : unused\n", Layout);
}

} // namespace

const std::vector<MetadataGoldenCase> &metadataGoldenCases() {
  // The table stores builder functions, so no block is made until a case is run. Being static, it
  // is built once, and the pointers returned by findMetadataGoldenCase stay valid.
  static const std::vector<MetadataGoldenCase> Cases = {
      {"MK1_VS_SHADER", "sample", false, sample},
      {"MK2_VS_SHADER", "sample", false, sample},
      {"MK4_PS_SHADER", "sample", false, sample},
      {"MK4_CS_SHADER", "sample", false, sample},
      {"ORVANE_HWSHADER_VS", "sample", false, sample},
      {"ORVANE_HWSHADER_TCS", "sample", false, sample},
      {"ORVANE_HWSHADER_TES", "sample", false, sample},
      {"ORVANE_HWSHADER_GS", "sample", false, sample},
      {"ORVANE_HWSHADER_FS", "sample", false, sample},
      {"ORVANE_HWSHADER_FS", "named", true, named},
      {"ORVANE_HWSHADER_FS", "changed", true, changedFragment},
      {"ORVANE_HWSHADER_CS", "sample", false, sample},
      {"ORVANE_PROGRAM", "sample", false, program},
      {"ORVANE_PROGRAM", "nogs", true, withoutGeometry},
      {"ORVANE_PROGRAM", "changed", true, changedProgram},
      {"PATCHEDHWSHADER", "sample", false, sample},
      {"ORVANE_BINDLESS_METADATA", "sample", false, named},
      {"ORVANE_INPUT_TARGET_METADATA", "sample", false, sample},
      {"VERSIONED_STRUCTURE_INFO_TABLE", "sample", false, sample},
      {"ORVANE_SHADER_BINARY", "sample", false, sample},
      {"ORVANE_INFO_LOG", "sample", false, infoLog},
      {"ORVANE_INFO_LOG", "changed", true, otherInfoLog},
  };
  return Cases;
}

// Both names are needed, as a layout can have several cases: ORVANE_HWSHADER_FS has "sample",
// "named" and "changed". Returns null when no entry matches.
const MetadataGoldenCase *findMetadataGoldenCase(const std::string &Layout,
                                                 const std::string &Case) {
  for (const MetadataGoldenCase &C : metadataGoldenCases())
    if (Layout == C.Layout && Case == C.Case)
      return &C;
  return nullptr;
}

// Follows a dotted path from the root record and returns the byte offset of the record it names,
// or ~0u. For "fs.shaderBehavior" it matches "fs", moves to that record and searches its list for
// "shaderBehavior"; the emptied path then ends at that record's Struct entry.
uint32_t findRecordInBlock(const std::vector<uint8_t> &Block,
                           const MetadataDescriptor *Layout,
                           const std::string &Path) {
  struct Finder {
    const std::vector<uint8_t> &B;
    uint32_t find(const MetadataDescriptor *L, uint32_t At,
                  const std::string &Rest) {
      for (; L->kind != MetadataDescriptorKind::End; ++L) {
        // The end of a record's list: an empty path means that this is the record sought, while a
        // remaining path found no child to match.
        if (L->kind == MetadataDescriptorKind::Struct)
          return Rest.empty() ? At : ~0u;
        std::string Name = L->name ? L->name : "";
        uint32_t Base = L->kind == MetadataDescriptorKind::Embed
                            ? At + L->offset
                            : getWord(B, At + L->offset);
        // An unnamed entry uses up no part of the path. Its child is searched with the same path,
        // and a miss there moves on to the next entry.
        if (Name.empty()) {
          uint32_t Found = find(L->child, Base, Rest);
          if (Found != ~0u)
            return Found;
          continue;
        }
        // A name must match up to a dot or the end of the path, so an entry "fs" doesn't take
        // "fsRenderTargetFormats".
        if (Rest.compare(0, Name.size(), Name) != 0 ||
            (Rest.size() > Name.size() && Rest[Name.size()] != '.'))
          continue;
        // An absent record ends the search; going on would read the start of the block as if it
        // were that record.
        if (!Base)
          return ~0u;
        // The first entry whose name matches decides the result, and its siblings aren't tried
        // after a miss. The + 1 drops the dot.
        return find(L->child, Base,
                    Rest.size() > Name.size() ? Rest.substr(Name.size() + 1)
                                              : "");
      }
      return ~0u;
    }
  } F{Block};
  return F.find(Layout, 0, Path);
}

} // namespace vglc_test
