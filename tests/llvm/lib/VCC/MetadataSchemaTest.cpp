//===- MetadataSchemaTest.cpp - Record schema, descriptors, versions -----===//
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

using namespace vcc;

namespace {

// Checks the static tables that describe metadata layouts by comparing them with each other and
// with literal numbers. The tests walk either the registry of named descriptor lists, each closed
// by an End entry, or the record ids below NumMetadataRecords, and require the descriptors, member
// table, version table and version text to agree. Changing a record in one table alone therefore
// fails here. The lookup below scans the registry by name and gives null for an unknown one. The
// tests share no state.
const MetadataDescriptor *list(const std::string &Name) {
  for (unsigned I = 0; I != numMetadataDescriptorLists(); ++I)
    if (Name == metadataDescriptorLists()[I].Name)
      return metadataDescriptorLists()[I].List;
  return nullptr;
}

TEST(MetadataSchema, StaticSizesOfTheLayouts) {
  // Sizes are exact, with no rounding up to a word: 261 and 197 are odd on purpose. The last entry
  // is an array in disguise, 96 version entries of 20 bytes, which gives 1920.
  const std::map<std::string, uint32_t> Sizes = {
      {"MK1_VS_SHADER", 261}, {"MK1_PS_SHADER", 304},
      {"MK2_VS_SHADER", 304}, {"MK2_GS_SHADER", 288},
      {"MK2_DS_SHADER", 320}, {"MK2_HS_SHADER", 272},
      {"MK2_PS_SHADER", 324}, {"MK2_CS_SHADER", 256},
      {"MK3_VS_SHADER", 320}, {"MK3_GS_SHADER", 304},
      {"MK3_DS_SHADER", 336}, {"MK3_HS_SHADER", 288},
      {"MK3_PS_SHADER", 360}, {"MK3_CS_SHADER", 268},
      {"MK4_VS_SHADER", 332}, {"MK4_GS_SHADER", 304},
      {"MK4_DS_SHADER", 348}, {"MK4_HS_SHADER", 288},
      {"MK4_PS_SHADER", 368}, {"MK4_CS_SHADER", 268},
      {"MK1_BINNING_VS_SHADER", 197}, {"MK2_BINNING_VS_SHADER", 197},
      {"MK2_BINNING_GS_SHADER", 165}, {"MK2_BINNING_DS_SHADER", 193},
      {"MK2_BINNING_HS_SHADER", 156}, {"MK3_BINNING_VS_SHADER", 213},
      {"MK3_BINNING_GS_SHADER", 181}, {"MK3_BINNING_DS_SHADER", 209},
      {"MK3_BINNING_HS_SHADER", 172}, {"MK4_BINNING_VS_SHADER", 213},
      {"MK4_BINNING_GS_SHADER", 181}, {"MK4_BINNING_DS_SHADER", 209},
      {"MK4_BINNING_HS_SHADER", 172},
      {"ORVANE_SHADER_COMMON", 204}, {"ORVANE_BINNING_SHADER_COMMON", 148},
      {"ORVANE_PS_COMMON", 100}, {"ORVANE_CS_COMMON_V2", 44},
      {"ORVANE_HWSHADER_COMMON", 304}, {"ORVANE_PROGRAM_SHADER_COMMON", 200},
      {"ORVANE_HWSHADER_VS", 464}, {"ORVANE_PROGRAM_VS", 348},
      {"ORVANE_HWSHADER_TCS", 376}, {"ORVANE_PROGRAM_TCS", 260},
      {"ORVANE_HWSHADER_TES", 468}, {"ORVANE_PROGRAM_TES", 356},
      {"ORVANE_HWSHADER_GS", 456}, {"ORVANE_PROGRAM_GS", 332},
      {"ORVANE_HWSHADER_FS", 476}, {"ORVANE_PROGRAM_FS", 372},
      {"ORVANE_HWSHADER_CS", 352}, {"ORVANE_HWSHADER_CS_PROGRAM", 360},
      {"ORVANE_PROGRAM", 80}, {"PATCHEDHWSHADER", 92},
      {"ORVANE_BINDLESS_METADATA", 40}, {"ORVANE_INPUT_TARGET_METADATA", 36},
      {"VERSIONED_STRUCTURE_INFO_TABLE", 1920},
  };
  for (const auto &[Name, Size] : Sizes) {
    const MetadataDescriptor *L = list(Name);
    // A misspelt or removed name stops the test here, before the null list is walked.
    ASSERT_NE(L, nullptr) << Name;
    EXPECT_EQ(metadataStaticSize(L), Size) << Name;
  }
  // An empty part as a base takes no room; as a named member one byte.
  EXPECT_EQ(metadataStaticSize(VCC_METADATA_DESCRIPTOR_MK1_VSDSGS_SPECIFIC), 1u);
  EXPECT_EQ(metadataExtent(VCC_METADATA_DESCRIPTOR_ORVANE_VSDS_SPECIFIC), 1u);
  EXPECT_EQ(metadataStaticSize(VCC_METADATA_DESCRIPTOR_MK4_VSDS_SPECIFIC), 12u);
}

TEST(MetadataSchema, EmbedSizesAreChildExtentsAndArraysTheirElements) {
  for (unsigned I = 0; I != numMetadataDescriptorLists(); ++I) {
    const NamedMetadataDescriptor &N = metadataDescriptorLists()[I];
    // Lists carry no length, so a walk like this one depends on the End entry.
    for (const MetadataDescriptor *E = N.List;
         E->kind != MetadataDescriptorKind::End; ++E) {
      if (E->kind == MetadataDescriptorKind::Embed) {
        // The extent is compared, not the static size, because a part placed as a member can take
        // more room than its own fields add up to.
        EXPECT_EQ(E->size, metadataExtent(E->child))
            << N.Name << "." << E->name;
      }
      if (E->kind == MetadataDescriptorKind::Array) {
        // A non-zero countWidth means the count is stored in the record, and the element size then
        // comes from the first entry of the child list. Without a stored count the child's static
        // size is used: the fs entry of ORVANE_PROGRAM has countWidth 0 and size 372, the static
        // size of ORVANE_PROGRAM_FS.
        EXPECT_EQ(E->size, E->countWidth ? E->child[0].size
                                         : metadataStaticSize(E->child))
            << N.Name << "." << E->name;
      }
    }
  }
}

TEST(MetadataSchema, SoDataDescriptorWordByWord) {
  const MetadataDescriptor *D = VCC_METADATA_DESCRIPTOR_ORVANE_SO_DATA;
  EXPECT_EQ(D[0].kind, MetadataDescriptorKind::Struct);
  EXPECT_EQ(D[0].size, 20u);
  EXPECT_EQ(D[0].majorVersion, 1u);
  EXPECT_EQ(D[0].minorVersion, 1u);
  // The structure id identifies the record and is separate from the id field, which is 0 in this
  // header.
  EXPECT_EQ(D[0].structureId(), 50u);
  EXPECT_EQ(D[0].id, 0u);
  struct Expected {
    uint32_t Size;
    const MetadataDescriptor *Element;
    const char *Name;
    // Counts at 4 and 8 come before the array offsets at 12 and 16, and the last offset word ends
    // at 20, the size in the header.
    uint32_t Offset, CountOffset;
  } Arrays[] = {
      {24, VCC_METADATA_DESCRIPTOR_ORVANE_SO_ELEMENT, "elements", 12, 4},
      {8, VCC_METADATA_DESCRIPTOR_ORVANE_SO_BUFFER, "buffers", 16, 8},
  };
  for (unsigned I = 0; I != 2; ++I) {
    // Entry 0 is the Struct header, so the arrays start at entry 1 and End is entry 3.
    const MetadataDescriptor &E = D[1 + I];
    EXPECT_EQ(E.kind, MetadataDescriptorKind::Array);
    EXPECT_EQ(E.size, Arrays[I].Size);
    EXPECT_EQ(E.child, Arrays[I].Element);
    EXPECT_STREQ(E.name, Arrays[I].Name);
    EXPECT_EQ(E.offset, Arrays[I].Offset);
    EXPECT_EQ(E.id, 0u);
    EXPECT_EQ(E.countOffset, Arrays[I].CountOffset);
    EXPECT_EQ(E.countWidth, 32u);
    for (uint32_t R : E.reserved)
      EXPECT_EQ(R, 0u);
  }
  EXPECT_EQ(D[3].kind, MetadataDescriptorKind::End);

  // The program's fs member: one 372-byte element at 28, output id 22.
  const MetadataDescriptor *Fs = VCC_METADATA_DESCRIPTOR_ORVANE_PROGRAM + 1;
  EXPECT_EQ(Fs->kind, MetadataDescriptorKind::Array);
  EXPECT_EQ(Fs->size, 372u);
  EXPECT_EQ(Fs->child, VCC_METADATA_DESCRIPTOR_ORVANE_PROGRAM_FS);
  EXPECT_STREQ(Fs->name, "fs");
  EXPECT_EQ(Fs->offset, 28u);
  EXPECT_EQ(Fs->id, 22u);
  EXPECT_EQ(Fs->countOffset, 0u);
  // Zero width goes with a fixed element count, so the countOffset of 0 above does not point at a
  // count.
  EXPECT_EQ(Fs->countWidth, 0u);
}

TEST(MetadataSchema, TablesHoldTheirTotals) {
  std::map<MetadataDescriptorKind, unsigned> Kinds;
  unsigned Entries = 0;
  std::set<const MetadataDescriptor *> Seen;
  for (unsigned I = 0; I != numMetadataDescriptorLists(); ++I) {
    const MetadataDescriptor *E = metadataDescriptorLists()[I].List;
    // Insertion fails if two names share one list, which would count its entries twice in the
    // totals below.
    EXPECT_TRUE(Seen.insert(E).second) << metadataDescriptorLists()[I].Name;
    for (;; ++E) {
      // Counting comes before the End check, so End entries are part of the total and their number
      // equals the number of lists.
      ++Entries;
      ++Kinds[E->kind];
      if (E->kind == MetadataDescriptorKind::End)
        break;
    }
  }
  EXPECT_EQ(numMetadataDescriptorLists(), 216u);
  // The four kinds below add up to this total, 96 + 493 + 39 + 216 = 844, so no entry has another
  // kind. Adding a list or a member means updating the total and the matching kind together.
  EXPECT_EQ(Entries, 844u);
  EXPECT_EQ(Kinds[MetadataDescriptorKind::Struct], 96u);
  EXPECT_EQ(Kinds[MetadataDescriptorKind::Embed], 493u);
  EXPECT_EQ(Kinds[MetadataDescriptorKind::Array], 39u);
  EXPECT_EQ(Kinds[MetadataDescriptorKind::End], 216u);
}

TEST(MetadataSchema, RecordListsFollowTheMemberTable) {
  for (uint32_t Id = 0; Id != NumMetadataRecords; ++Id) {
    const MetadataRecordInfo *Info = metadataRecord(Id);
    const MetadataDescriptor *D = metadataRecordDescriptor(Id);
    // The entries after the header are read next, so a list without one ends the test.
    ASSERT_EQ(D[0].kind, MetadataDescriptorKind::Struct) << Info->Name;
    EXPECT_EQ(D[0].structureId(), Id);
    EXPECT_EQ(D[0].size, Info->Size);
    // The minor version is taken from the version table here. VersionTableAndVersionInfoLayout
    // ties that table to the record info, so the three copies cannot drift apart.
    EXPECT_EQ(D[0].minorVersion, metadataVersionTable()[Id].minorVer);
    EXPECT_EQ(D[0].majorVersion, 1u);
    // One Array entry per array of records, in member order.
    const MetadataDescriptor *E = D + 1;
    for (unsigned I = 0; I != Info->NumMembers; ++I) {
      const MetadataMember &M = metadataMembers()[Info->FirstMember + I];
      if (M.Kind != MetadataMemberKind::Records)
        continue;
      // Fatal on purpose, since moving E past an End entry would read beyond the list.
      ASSERT_EQ(E->kind, MetadataDescriptorKind::Array) << Info->Name;
      EXPECT_STREQ(E->name, M.Name);
      EXPECT_EQ(E->offset, M.Offset);
      EXPECT_EQ(E->countOffset, M.CountOffset);
      // Compares addresses: the entry must point at the child record's own list, not at an equal
      // copy.
      EXPECT_EQ(E->child, metadataRecordDescriptor(uint32_t(M.Child)));
      ++E;
    }
    // An entry left over after the last member fails here.
    EXPECT_EQ(E->kind, MetadataDescriptorKind::End) << Info->Name;
  }
  // Ids run from 0 to 95, so 96 is the first one out of range.
  EXPECT_EQ(metadataRecord(96), nullptr);
  EXPECT_EQ(metadataRecordDescriptor(96), nullptr);
}

TEST(MetadataSchema, LayoutChoiceByShaderTypeAndGeneration) {
  // Generation 0 has vertex and pixel layouts only.
  for (uint32_t Type = 2; Type <= 5; ++Type)
    EXPECT_EQ(shaderLayoutFor(Type, 0), nullptr) << Type;
  // The second argument picks the generation, with 0 for MK1 up to 3 for MK4. The first is the
  // shader type: 0 vertex, 1 pixel, 2 compute, 3 geometry, 4 hull, 5 domain.
  EXPECT_EQ(shaderLayoutFor(0, 0), VCC_METADATA_DESCRIPTOR_MK1_VS_SHADER);
  EXPECT_EQ(shaderLayoutFor(1, 0), VCC_METADATA_DESCRIPTOR_MK1_PS_SHADER);
  EXPECT_EQ(shaderLayoutFor(2, 1), VCC_METADATA_DESCRIPTOR_MK2_CS_SHADER);
  EXPECT_EQ(shaderLayoutFor(4, 2), VCC_METADATA_DESCRIPTOR_MK3_HS_SHADER);
  EXPECT_EQ(shaderLayoutFor(5, 3), VCC_METADATA_DESCRIPTOR_MK4_DS_SHADER);
  EXPECT_EQ(shaderLayoutFor(3, 3), VCC_METADATA_DESCRIPTOR_MK4_GS_SHADER);
  // Each of these two calls has one argument just out of range and the other valid, so both bounds
  // are tested separately.
  EXPECT_EQ(shaderLayoutFor(6, 1), nullptr);
  EXPECT_EQ(shaderLayoutFor(0, 4), nullptr);

  // Stage numbers follow another order than the shader types above: 1 is TCS here but pixel there,
  // and compute is 5 here but 2 there. The two must not be interchanged.
  const MetadataDescriptor *Stages[] = {
      VCC_METADATA_DESCRIPTOR_ORVANE_HWSHADER_VS,
      VCC_METADATA_DESCRIPTOR_ORVANE_HWSHADER_TCS,
      VCC_METADATA_DESCRIPTOR_ORVANE_HWSHADER_TES,
      VCC_METADATA_DESCRIPTOR_ORVANE_HWSHADER_GS,
      VCC_METADATA_DESCRIPTOR_ORVANE_HWSHADER_FS,
      VCC_METADATA_DESCRIPTOR_ORVANE_HWSHADER_CS};
  for (uint32_t Stage = 0; Stage != 6; ++Stage)
    EXPECT_EQ(hwShaderStageLayout(Stage), Stages[Stage]);
  EXPECT_EQ(hwShaderStageLayout(6), nullptr);
}

TEST(MetadataSchema, VersionTableAndVersionInfoLayout) {
  const MetadataVersionEntry *Table = metadataVersionTable();
  const MetadataDescriptor *Info =
      VCC_METADATA_DESCRIPTOR_VERSIONED_STRUCTURE_INFO_TABLE;
  for (uint32_t Id = 0; Id != NumMetadataRecords; ++Id) {
    EXPECT_EQ(Table[Id].id, Id);
    EXPECT_EQ(Table[Id].majorVer, 1u);
    EXPECT_EQ(Table[Id].minorVer, metadataRecord(Id)->MinorVersion);
    EXPECT_EQ(Table[Id].metadataName, MetadataRecordNames[Id]);
    EXPECT_EQ(Info[Id].kind, MetadataDescriptorKind::Embed);
    EXPECT_EQ(Info[Id].size, 20u);
    EXPECT_EQ(Info[Id].child, VCC_METADATA_DESCRIPTOR_VERSIONED_STRUCTURE_INFO);
    // This compares pointers, not text, so both tables have to refer to the same string.
    EXPECT_EQ(Info[Id].name, Table[Id].metadataName);
    // Record 12 sits at 240 and record 95 at 1900, which ends the table at 1920.
    EXPECT_EQ(Info[Id].offset, 20 * Id);
    EXPECT_EQ(Info[Id].id, Id);
  }
  // This list has no Struct header, so a record id indexes it directly and End follows the last
  // record.
  EXPECT_EQ(Info[NumMetadataRecords].kind, MetadataDescriptorKind::End);
  EXPECT_STREQ(Table[12].metadataName, "ORVANE_SHADER_BEHAVIOR");
  EXPECT_EQ(Table[12].minorVer, 11u);
  EXPECT_EQ(Table[84].minorVer, 4u);
}

TEST(MetadataSchema, BitmaskDescriptionAsGiven) {
  // Pins the full text of one record, including the line of six spaces and the tabs that the next
  // test parses by.
  EXPECT_STREQ(metadataVersionTable()[2].metadataDesc,
               "\nDefines a dynamically sized bitfield used to identify usage "
               "masks.\nAny bits larger than the number of words are assumed "
               "to be zero.\n      \n\tVersion 1.0:\n\t\tAdded numWords\n"
               "\t\tAdded words\n");
}

// Every member has exactly one "Added" line, under its own version's heading;
// every version of the record has its heading, in order, and something under
// it.
TEST(MetadataSchema, EachMemberAddedOnceAtItsVersion) {
  for (uint32_t Id = 0; Id != NumMetadataRecords; ++Id) {
    const MetadataRecordInfo *Info = metadataRecord(Id);
    std::string Text = metadataVersionTable()[Id].metadataDesc;
    SCOPED_TRACE(Info->Name);
    ASSERT_EQ(Text.compare(0, 1, "\n"), 0);
    ASSERT_NE(Text.find("\n      \n\tVersion 1.0:\n"), std::string::npos);
    std::map<std::string, unsigned> AddedAt; // member -> version
    std::map<std::string, unsigned> Lines;
    std::set<unsigned> VersionsWithContent;
    int Version = -1;
    int ExpectedNext = 0;
    // Parsing starts at the first tab, which skips the prose. A tab inside the prose would be
    // taken for the start of a line.
    size_t Pos = Text.find("\t");
    while (Pos < Text.size()) {
      size_t End = Text.find('\n', Pos);
      // The last line needs its newline too.
      ASSERT_NE(End, std::string::npos);
      std::string Line = Text.substr(Pos, End - Pos);
      Pos = End + 1;
      if (Line.rfind("\tVersion 1.", 0) == 0) {
        // The prefix is 11 characters long, so the minor number starts at index 11, and stoi stops
        // at the colon.
        Version = std::stoi(Line.substr(11));
        EXPECT_EQ(Version, ExpectedNext) << Line;
        // Rebuilding the heading rejects anything after the number that stoi would ignore.
        EXPECT_EQ(Line, "\tVersion 1." + std::to_string(Version) + ":");
        ++ExpectedNext;
      } else if (Line.rfind("\t\tAdded ", 0) == 0) {
        // The name starts after 8 characters and ends at a colon if there is one. Without a colon
        // the count is huge and substr stops at the end of the line, so "Added words" gives
        // "words".
        std::string Name = Line.substr(8, Line.find(':') - 8);
        AddedAt[Name] = Version;
        ++Lines[Name];
        VersionsWithContent.insert(Version);
      } else {
        ASSERT_EQ(Line.rfind("\t", 0), 0u) << Line;
        // Any other indented line also counts as content, so a version that added no member passes
        // if it has a note.
        VersionsWithContent.insert(Version);
      }
    }
    // Minor version 11 needs headings 0 to 11, which leaves ExpectedNext at 12.
    EXPECT_EQ(ExpectedNext, int(Info->MinorVersion) + 1);
    EXPECT_EQ(VersionsWithContent.size(), Info->MinorVersion + 1);
    for (unsigned I = 0; I != Info->NumMembers; ++I) {
      const MetadataMember &M = metadataMembers()[Info->FirstMember + I];
      if (M.Kind == MetadataMemberKind::Flags)
        continue;
      // Looking up a missing name creates a 0, so a member without a line fails just like one with
      // two.
      EXPECT_EQ(Lines[M.Name], 1u) << M.Name;
      EXPECT_EQ(AddedAt[M.Name], unsigned(M.MinorAdded)) << M.Name;
      EXPECT_LE(M.MinorAdded, Info->MinorVersion) << M.Name;
    }
  }
}

TEST(MetadataSchema, FlagAccessorsKeepTheirBits) {
  ORVANE_BINDLESS_USAGE_INFO U{};
  U.flags = 0xFFFFFFFFu;
  U.numUsedTextures(0x12345); // 16 bits wide
  EXPECT_EQ(U.numUsedTextures(), 0x2345u);
  // The field covers bits 6 to 21. The setter drops the fifth hex digit of 0x12345, and the ones
  // in bits 0 to 5 and 22 to 31 must survive the write.
  EXPECT_EQ(U.flags, 0xFFC00000u | (0x2345u << 6) | 0x3Fu);
  ORVANE_SHADER_BEHAVIOR B{};
  B.fetchFrameBuffer(1);
  EXPECT_EQ(B.flags, 1u << 12);
  EXPECT_EQ(B.usesKillInstruction(), 0u);
  ORVANE_INITIAL_TEXTURE_LOAD L{};
  L.ConstSwizzleW(7);
  L.isBindlessLoad(1);
  // The value 7 fills bits 23 to 25, right up against the bindless bit 26, so a wrong shift or
  // width in either would show.
  EXPECT_EQ(L.flags, (7u << 23) | (1u << 26));
}

} // namespace
