//===- MetadataDumpTest.cpp - Record printers and the print dispatcher ---===//
#include "MetadataToolTestSupport.h"

#include "GoldenCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>

using namespace vcc;
using namespace vglc_test;

namespace {

// The exact text of the printers is checked, from single enumeration codes through whole records
// to descriptor walks, blob dumps and the golden files. Most tests build a block, pass it to
// dumpBlock and look for lines made by fieldLine, which holds the rule that a label is padded to
// 52 characters. Messages travel another way: through the context current on the thread to its
// callback, where receive collects them. Status 0 means that the walk met no error;
// MetadataFailure means that some part couldn't be printed, though other entries may still appear.
#define D(Name) VCC_METADATA_DESCRIPTOR_##Name

// The printers share one signature, so a table can hold them as function pointers. str() also
// brings in output the stream still holds.
std::string enumText(llvm::raw_ostream &(*Printer)(llvm::raw_ostream &,
                                                   uint32_t),
                     uint32_t Code) {
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  Printer(OS, Code);
  return OS.str();
}

TEST(MetadataDump, EnumerationPrinters) {
  // A named code prints as the number with the name in parentheses, any other as the bare number.
  // The codes sit at the ends of the ranges: 36 is Patch32 and 37 has no name. The printers differ
  // on ~0u: it is Unknown for printPartitionType, but a bare number for printDomainType, whose
  // Unknown is 3.
  struct Case {
    llvm::raw_ostream &(*Printer)(llvm::raw_ostream &, uint32_t);
    uint32_t Code;
    const char *Text;
  } Cases[] = {
      {printInputPrimitive, 5, "5 (Patch1)"},
      {printInputPrimitive, 6, "6 (Patch2)"},
      {printInputPrimitive, 36, "36 (Patch32)"},
      {printInputPrimitive, 37, "37"},
      {printInputPrimitive, ~0u, "4294967295 (Unknown)"},
      {printInputPrimitive, 4, "4 (TriAdj)"},
      {printOrientationType, 0, "0 (CCW)"},
      {printOrientationType, 1, "1 (CW)"},
      {printOrientationType, 2, "2"},
      {printDomainType, 3, "3 (Unknown)"},
      {printDomainType, ~0u, "4294967295"},
      {printOutPrimType, 2, "2 (TriangleCW)"},
      {printPartitionType, ~0u, "4294967295 (Unknown)"},
      {printOutputPrimitive, 2, "2 (TriStrip)"},
      {printInterplMode, 3, "3 (One)"},
      {printFragCoordSamplePosition, 0, "0 (Center (.5,.5))"},
      {printInitialIJCoordinate, 5, "5 (ijNonPerspSample)"},
      {printInitialIJCoordinate, 6, "6"},
      {printConservativeZMode, 3, "3"},
      {printShaderType, 4, "4 (FS)"},
      {printShaderType, 6, "6"},
      {printRenderTargetFormat, 5, "5 (Uint16)"},
      {printRenderTargetFormat, 6, "6"},
      {printBindlessResourceType, 16, "16 (MultiViewCB)"},
      {printBindlessResourceType, 7, "7 (Sampler+Texture)"},
      {printBindlessSlotType, 9, "9 (SharedConstant)"},
      {printBindlessSlotType, 10, "10"},
      {printYuvCSCStandard, 2, "2 (ITU_601_FULL_RANGE)"},
      {printYuvCSCStandard, 4, "4"},
      {printInitialTextureLoadOpcode, 6, "6 (PI2Color)"},
      {printInitialTextureLoadOpcode, 7, "7"},
      {printInitialTextureLoadOpcode, ~0u, "4294967295 (Unknown)"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(enumText(C.Printer, C.Code), C.Text) << C.Code;
}

// Every record printed from its record list: the header names it and its
// version, every member (but the flag word) has one field line, and every
// field and element label is 52 characters wide.
TEST(MetadataDump, EveryRecordPrintsEveryMemberUnderLabelsOf52) {
  // The groups are the indent, the name, an optional one-digit index, the padding and the value.
  // Headers and the later lines of a text that runs over several lines don't match and are
  // skipped.
  std::regex Label("^( +)([A-Za-z_][A-Za-z0-9_]*)(\\[[0-9]\\])?:( +)(.*)$");
  for (uint32_t Id = 0; Id != NumMetadataRecords; ++Id) {
    const MetadataRecordInfo *Info = metadataRecord(Id);
    const MetadataDescriptor *List = metadataRecordDescriptor(Id);
    uint32_t Status = 1;
    std::string Text =
        dumpBlock(buildSampleMetadataBlock(List, 2), List, &Status);
    EXPECT_EQ(Status, 0u) << Info->Name;
    // rfind with position 0 can match only at the start, so this tests that the text begins with
    // the header.
    EXPECT_EQ(Text.rfind("[" + std::string(Info->Name) + "] (Ver 1." +
                             std::to_string(Info->MinorVersion) + ")\n",
                         0),
              0u)
        << Text;
    // A multiset keeps repeats, so a member printed twice fails the count of 1 below; a set would
    // hide it.
    std::multiset<std::string> Fields;
    for (const std::string &L : lines(Text)) {
      std::smatch M;
      if (!std::regex_match(L, M, Label))
        continue;
      // A text that begins with a newline leaves its line empty.
      if (M[5].length()) {
        // The indent isn't part of the width. For "numWords:" the sum is 8 for the name, 1 for the
        // colon and 43 spaces, which makes 52.
        EXPECT_EQ(M[2].length() + M[3].length() + 1 + M[4].length(), 52u)
            << Info->Name << ": '" << L << "'";
      }
      // Field lines of the record itself stand at 4 spaces.
      if (M[1].length() == 4 && !M[3].matched)
        Fields.insert(M[2]);
    }
    const MetadataMember *Members = metadataMembers() + Info->FirstMember;
    for (unsigned I = 0; I != Info->NumMembers; ++I) {
      // The flag word has no line of its own; its named bits are printed as separate fields.
      if (Members[I].Kind != MetadataMemberKind::Flags) {
        EXPECT_EQ(Fields.count(Members[I].Name), 1u)
            << Info->Name << "." << Members[I].Name << "\n"
            << Text;
      }
    }
  }
}

std::string fieldLine(unsigned Indent, const std::string &Name,
                      const std::string &Value) {
  // The colon counts as part of the label, which must not be longer than 52 characters, since the
  // padding is an unsigned subtraction. For "word" the label is 5 long and 47 spaces follow. The
  // indent comes on top of the 52.
  std::string Label = Name + ":";
  return std::string(Indent, ' ') + Label +
         std::string(52 - Label.size(), ' ') + Value + "\n";
}

TEST(MetadataDump, FlagFieldsPrintTheirOwnBits) {
  ORVANE_SHADER_BEHAVIOR Behavior{};
  // Bit 12 is fetchFrameBuffer. It alone may print 1, while a neighbour such as usesBlockMatchInst
  // must stay 0.
  Behavior.flags = 1u << 12;
  std::string Text = dumpBlock(recordBlock(D(ORVANE_SHADER_BEHAVIOR), Behavior),
                               D(ORVANE_SHADER_BEHAVIOR));
  EXPECT_NE(Text.find(fieldLine(4, "usesBlockMatchInst", "0")),
            std::string::npos);
  EXPECT_NE(Text.find(fieldLine(4, "fetchFrameBuffer", "1")), std::string::npos);
  // The header and 23 more lines; a field that is dropped or added changes this number.
  EXPECT_EQ(std::count(Text.begin(), Text.end(), '\n'), 24);

  // Each flag word is chosen so that a wrong shift or mask shows. 0xFE5 sets bits 0, 2 and 5 for
  // three of the single flags and bits 6 to 11 for numUsedTextures, which reads 63. 0xFFC00000
  // sets only bits above that field, so it must read 0. 0x24 sets bits 2 and 5, the lowest bits of
  // the two swizzles, and each reads 1.
  struct Case {
    const MetadataDescriptor *List;
    // FlagOffset is the place of the flag word inside the record: 24 and 16 for two of the
    // records, 0 for the others.
    uint32_t FlagOffset, Flags;
    std::vector<std::pair<const char *, const char *>> Fields;
  } Cases[] = {
      {D(ORVANE_INITIAL_TEXTURE_LOAD), 24, 0x24,
       {{"isHalfPrecision", "0"}, {"constMulTexEnable", "0"},
        {"TexSwizzleX", "1"}, {"TexSwizzleY", "1"}, {"isBindlessLoad", "0"}}},
      {D(ORVANE_BINDLESS_USAGE_INFO), 0, 0xFE5,
       {{"useBindlessTexture", "1"}, {"useBindlessSampler", "0"},
        {"useBindlessCBuffer", "1"}, {"useBindlessUAV", "0"},
        {"readBindlessNonBufferUAV", "0"}, {"writeBindlessNonBufferUAV", "1"},
        {"numUsedTextures", "63"}}},
      {D(ORVANE_BINDLESS_USAGE_INFO), 0, 0xFFC00000u, {{"numUsedTextures", "0"}}},
      {D(ORVANE_HW_SPECIFIC), 0, 0x2C,
       {{"disableInstancePacking", "0"}, {"enableSharedConstant", "0"},
        {"constantRAMMode", "3"}, {"hasEarlyPreamble", "1"}}},
      {D(ORVANE_CS_INPUTS_V2), 0, 9,
       {{"needsLocalId", "1"}, {"needsWGID", "0"}, {"needsWGSize", "0"},
        {"needsWGOffset", "1"}}},
      {D(ORVANE_PS_GENERATED_INPUTS), 0, 0x30,
       {{"fragCoordEnableMask", "3"}, {"needsFragCoord", "0"}}},
      {D(ORVANE_GATHER_SWIZZLE_PATCHING_READRGB10A2_EXTRACT), 16, 5,
       {{"isLeftShift", "1"}, {"isRightShift", "0"}, {"isReversed", "1"}}},
  };
  for (const Case &C : Cases) {
    MetadataBlockBuilder B(C.List);
    // An empty path names the root record. The word is written straight into the block, so one
    // loop serves records of different types.
    B.writeWord(B.recordOffset("") + C.FlagOffset, C.Flags);
    std::string Text = dumpBlock(B.finish(), C.List);
    for (auto &F : C.Fields)
      EXPECT_NE(Text.find(fieldLine(4, F.first, F.second)), std::string::npos)
          << F.first << "\n"
          << Text;
  }
}

TEST(MetadataDump, ValueForms) {
  // Precision names, hexadecimal words, handles and null texts.
  ORVANE_GENERIC_SYMBOL Symbol{};
  // The mask is an embedded record, so its word is printed two spaces deeper, at 6, and in
  // hexadecimal even when it is 0.
  Symbol.compMask.word = 0;
  Symbol.interplMode = 1;
  // 0 and 1 have names, 2 has none and must print as the bare number. The value also serves as the
  // index into Expected.
  for (uint32_t Precision : {0u, 1u, 2u}) {
    Symbol.physicalRegisterPrecision = Precision;
    std::string Text = dumpBlock(recordBlock(D(ORVANE_GENERIC_SYMBOL), Symbol),
                                 D(ORVANE_GENERIC_SYMBOL));
    const char *Expected[] = {"0 (Full)", "1 (Half)", "2"};
    EXPECT_NE(Text.find(fieldLine(4, "physicalRegisterPrecision",
                                  Expected[Precision])),
              std::string::npos)
        << Text;
    EXPECT_NE(Text.find(fieldLine(6, "word", "0x0")), std::string::npos);
    EXPECT_NE(Text.find(fieldLine(4, "interplMode", "1 (Flat)")),
              std::string::npos);
  }
  // The handle is 0 and must print as 0x0, not as a null marker. The type is ~0u and must print as
  // an unsigned decimal.
  ORVANE_DEVICE_TYPED_ALLOCATION Allocation{7, 0, ~0u};
  std::string Text =
      dumpBlock(recordBlock(D(ORVANE_DEVICE_TYPED_ALLOCATION), Allocation),
                D(ORVANE_DEVICE_TYPED_ALLOCATION));
  EXPECT_NE(Text.find(fieldLine(4, "allocationHandle", "0x0")),
            std::string::npos);
  EXPECT_NE(Text.find(fieldLine(4, "allocationType", "4294967295")),
            std::string::npos);
  // Both text offsets are 0, so the name prints as (null) and no text is read.
  VERSIONED_STRUCTURE_INFO Info{3, 1, 0, 0, 0};
  Text = dumpBlock(recordBlock(D(VERSIONED_STRUCTURE_INFO), Info),
                   D(VERSIONED_STRUCTURE_INFO));
  EXPECT_NE(Text.find(fieldLine(4, "metadataName", "(null)")),
            std::string::npos);
}

TEST(MetadataDump, ScalarArraysAndTexts) {
  // 12 words: indices 10 and 11 push their values one column right.
  MetadataBlockBuilder B(D(BITMASK));
  std::vector<uint32_t> Words(12, 0xAB);
  // The count is in words but append takes bytes: 12 words are 48 bytes.
  BITMASK Mask{12, B.append(Words.data(), 48)};
  B.set("", Mask);
  std::string Text = dumpBlock(B.finish(), D(BITMASK));
  // The array's own line gives the element type and count and ends in a space, even though the
  // elements follow on lines of their own.
  EXPECT_NE(Text.find(fieldLine(4, "words", "unsigned int[12] ")),
            std::string::npos);
  // "words[9]:" is 9 characters and 43 spaces bring it to 52. "words[10]:" gets the same 43 spaces
  // and so comes to 53.
  EXPECT_NE(Text.find("      words[9]:" + std::string(43, ' ') + "0xab\n"),
            std::string::npos);
  EXPECT_NE(Text.find("      words[10]:" + std::string(43, ' ') + "0xab\n"),
            std::string::npos);

  // With a count of 0 the array's line is still printed, and nothing follows it.
  BITMASK Empty{0, 0};
  EXPECT_EQ(dumpBlock(recordBlock(D(BITMASK), Empty), D(BITMASK)),
            "[BITMASK] (Ver 1.0)\n" + fieldLine(4, "numWords", "0") +
                fieldLine(4, "words", "unsigned int[0] "));

  // A STRING prints exactly its length's bytes, NUL and newline included.
  MetadataBlockBuilder S(D(STRING));
  // Eight bytes are stored but the length is 5, so "def" must not appear. The size is passed by
  // hand because the literal has a NUL inside, where strlen would stop.
  STRING Str{5, S.append("a\0b\ncdef", 8)};
  S.set("", Str);
  Text = dumpBlock(S.finish(), D(STRING));
  // The expected value is built with its size, 8 for "char[5] " and 5 for the bytes; without it
  // the string would end at the NUL.
  EXPECT_EQ(Text, "[STRING] (Ver 1.0)\n" + fieldLine(4, "length", "5") +
                      fieldLine(4, "string", std::string("char[5] a\0b\nc", 13)));
  STRING None{0, 0};
  EXPECT_EQ(dumpBlock(recordBlock(D(STRING), None), D(STRING)),
            "[STRING] (Ver 1.0)\n" + fieldLine(4, "length", "0") +
                fieldLine(4, "string", "char[0] "));

  // Raw bytes, one to a line: a byte 10 ends its line early.
  MetadataBlockBuilder Code(D(ORVANE_SHADER_BINARY));
  ORVANE_SHADER_BINARY Binary{3, Code.append("x\ny", 3)};
  Code.set("", Binary);
  Text = dumpBlock(Code.finish(), D(ORVANE_SHADER_BINARY));
  // "hwShaderPointer[1]:" is 19 characters, so 33 spaces follow. The newline byte is printed as
  // the value and then comes the newline of the line itself, which leaves an empty line before
  // element 2.
  EXPECT_NE(Text.find("      hwShaderPointer[1]:" + std::string(33, ' ') +
                      "\n\n      hwShaderPointer[2]:"),
            std::string::npos)
      << Text;
}

TEST(MetadataDump, ObjectDataIsOneHexBlock) {
  // Four words go on a row, each as 8 hexadecimal digits. The 0x stands only on the first row, at
  // 56 spaces; later rows start at 58 so that the digits line up. A row is begun after each fourth
  // word, so exactly four words leave a last row of 58 spaces, and no words at all give just 0x.
  struct Case {
    std::vector<uint32_t> Words;
    std::string Block;
  } Cases[] = {
      {{1, 2, 3, 4, 0xABCD},
       std::string(56, ' ') + "0x00000001000000020000000300000004\n" +
           std::string(58, ' ') + "0000abcd\n"},
      {{1, 2, 3, 4},
       std::string(56, ' ') + "0x00000001000000020000000300000004\n" +
           std::string(58, ' ') + "\n"},
      {{}, std::string(56, ' ') + "0x\n"},
  };
  for (const Case &C : Cases) {
    MetadataBlockBuilder B(D(ORVANE_OBJ_DATA));
    // Without words the offset stays 0, a null pointer, and nothing is appended.
    ORVANE_OBJ_DATA Data{uint32_t(C.Words.size()),
                         C.Words.empty() ? 0 : B.append(C.Words.data(), 4 * C.Words.size())};
    B.set("", Data);
    std::string Text = dumpBlock(B.finish(), D(ORVANE_OBJ_DATA));
    std::string Head =
        "[ORVANE_OBJ_DATA] (Ver 1.0)\n" +
        fieldLine(4, "objSize", std::to_string(C.Words.size())) +
        fieldLine(4, "objData",
                  "unsigned int[" + std::to_string(C.Words.size()) + "] ");
    EXPECT_EQ(Text, Head + C.Block);
  }
}

TEST(MetadataDump, ReservedSlotNamesNeedApplicationType6) {
  MetadataBlockBuilder B(D(ORVANE_BOOLEAN_CF_MASK_INFO));
  // The second value is sourceSlot. 14 to 16 are the slots with names, and 13 and 17 stand just
  // outside on either side.
  std::vector<ORVANE_BOOLEAN_CONSTANT_EXPRESSION> Exprs = {
      {0, 13, 0, 0, 0}, {0, 14, 0, 0, 0}, {0, 15, 0, 0, 0},
      {0, 16, 0, 0, 0}, {0, 17, 0, 0, 0}};
  ORVANE_BOOLEAN_CF_MASK_INFO Mask{5, B.appendRecords(Exprs)};
  B.set("", Mask);
  std::vector<uint8_t> Block = B.finish();
  MetadataToolContext Type6;
  Type6.ApplicationType6 = true;
  std::string Named = dumpBlock(Block, D(ORVANE_BOOLEAN_CF_MASK_INFO), nullptr, &Type6);
  for (const char *Line :
       {"sourceSlot:                                         13\n",
        "sourceSlot:                                         14 (VTARN_NAMED_CONSTANT_UBO_INDEX)\n",
        "sourceSlot:                                         15 (VTARN_DEFAULT_UBO_INDEX)\n",
        "sourceSlot:                                         16 (VTARN_DCB_UBO_INDEX)\n",
        "sourceSlot:                                         17\n"})
    EXPECT_NE(Named.find(Line), std::string::npos) << Line << Named;
  MetadataToolContext Other;
  // The names must be missing both without a context and with one whose ApplicationType6 was not
  // set.
  const MetadataToolContext *Plains[] = {nullptr, &Other};
  for (const MetadataToolContext *Context : Plains) {
    std::string Plain = dumpBlock(Block, D(ORVANE_BOOLEAN_CF_MASK_INFO), nullptr, Context);
    EXPECT_EQ(Plain.find("VTARN"), std::string::npos);
  }

  // The cache entries of a hardware shader get the names; records the
  // dispatcher hands no context (the stage's other records) never do.
  std::vector<uint8_t> Shader = buildSampleMetadataBlock(D(ORVANE_HWSHADER_FS), 1);
  uint32_t Cache = findRecordInBlock(Shader, D(ORVANE_HWSHADER_FS), "constantBufferCache");
  // Word 4 of the cache holds the offset of its entries, so this sets word 8 of the first entry to
  // slot 16. Its name can appear only if the dispatcher passes the context on to the cache
  // printer.
  setWord(Shader, getWord(Shader, Cache + 4) + 8, 16);
  std::string Text = dumpBlock(Shader, D(ORVANE_HWSHADER_FS), nullptr, &Type6);
  EXPECT_NE(Text.find("16 (VTARN_DCB_UBO_INDEX)\n"), std::string::npos);
}

TEST(MetadataDump, StereoPositionsCountedByTheirOwnCount) {
  MetadataBlockBuilder B(D(ORVANE_STEREO_RENDERING_INFO));
  std::vector<ORVANE_GENERIC_SYMBOL> Symbols(1);
  ORVANE_STEREO_RENDERING_INFO Stereo{};
  // Two views but one symbol: a printer that took numViews as the count would go on to
  // positionSymbols[1], past the end of the array.
  Stereo.numViews = 2;
  Stereo.positionSymbols = B.appendRecords(Symbols);
  Stereo.numPositionOutputs = 1;
  B.set("", Stereo);
  std::string Text = dumpBlock(B.finish(), D(ORVANE_STEREO_RENDERING_INFO));
  EXPECT_NE(Text.find("[ORVANE_GENERIC_SYMBOL][1] \n"), std::string::npos);
  EXPECT_EQ(Text.find("positionSymbols[1]"), std::string::npos);
  EXPECT_NE(Text.find("positionSymbols[0]:"), std::string::npos);
}

// Descriptor lists of the dispatcher's edge cases, over one block: an
// ORVANE_RESUMECOUNTER_INFO record at 0, a pointer word at 4, a second
// record at 8.
TEST(MetadataDump, DispatcherWalk) {
  const MetadataDescriptor *Counter = D(ORVANE_RESUMECOUNTER_INFO);
  const MetadataDescriptor Id96[] = {MetadataDescriptor::record(4, 0, 96),
                                     MetadataDescriptor::end()};
  // Text is the whole expected output, so it also shows what is printed after an error. In most
  // failing cases the next entry still appears. Id 96 adds no newline, so "c:" follows it on the
  // same line. The record at 9 needs 4 bytes and would end at 13 in a block of 12, so it is left
  // out.
  struct Case {
    const char *Name;
    std::vector<MetadataDescriptor> List;
    std::string Text;
    uint32_t Status;
  } Cases[] = {
      {"end only", {MetadataDescriptor::end()}, "", 0},
      {"null pointer, then a member",
       {MetadataDescriptor::array(4, Counter, "p", 4, 0, 0, 0),
        MetadataDescriptor::embed(4, Counter, "c", 0), MetadataDescriptor::end()},
       "p: NULL\nc: [ORVANE_RESUMECOUNTER_INFO] (Ver 1.0)\n" +
           fieldLine(4, "maxRCLevel", "7"),
       0},
      {"unnamed and empty names",
       {MetadataDescriptor::embed(4, Counter, nullptr, 0),
        MetadataDescriptor::embed(4, Counter, "", 8), MetadataDescriptor::end()},
       "[unnamed]: [ORVANE_RESUMECOUNTER_INFO] (Ver 1.0)\n" +
           fieldLine(4, "maxRCLevel", "7") +
           "[ORVANE_RESUMECOUNTER_INFO] (Ver 1.0)\n" +
           fieldLine(4, "maxRCLevel", "9"),
       0},
      {"id 96 ends its list without a newline",
       {MetadataDescriptor::embed(4, Id96, "x", 0),
        MetadataDescriptor::embed(4, Counter, "c", 8), MetadataDescriptor::end()},
       "Unrecognized structure id 96c: [ORVANE_RESUMECOUNTER_INFO] (Ver 1.0)\n" +
           fieldLine(4, "maxRCLevel", "9"),
       MetadataFailure},
      {"entries after a record are never visited",
       {MetadataDescriptor::record(4, 0, 55),
        MetadataDescriptor::embed(4, Counter, "c", 8), MetadataDescriptor::end()},
       "[ORVANE_RESUMECOUNTER_INFO] (Ver 1.0)\n" + fieldLine(4, "maxRCLevel", "7"),
       0},
      {"a record one byte short of the block ends the list",
       {MetadataDescriptor::embed(3, Counter, "c", 9),
        MetadataDescriptor::embed(4, Counter, "d", 0), MetadataDescriptor::end()},
       "d: [ORVANE_RESUMECOUNTER_INFO] (Ver 1.0)\n" + fieldLine(4, "maxRCLevel", "7"),
       MetadataFailure},
      {"an unknown kind, then the next entry",
       {MetadataDescriptor(4, 4), MetadataDescriptor::embed(4, Counter, "c", 0),
        MetadataDescriptor::end()},
       "Unexpected descriptor type\nc: [ORVANE_RESUMECOUNTER_INFO] (Ver 1.0)\n" +
           fieldLine(4, "maxRCLevel", "7"),
       MetadataFailure},
  };
  std::vector<uint8_t> Block(12, 0);
  // The records hold 7 at 0 and 9 at 8, so the number in an expected line tells which one was
  // printed. Word 4 stays 0 and serves as the null pointer.
  setWord(Block, 0, 7);
  setWord(Block, 8, 9);
  for (const Case &C : Cases) {
    uint32_t Status = 1;
    EXPECT_EQ(dumpBlock(Block, C.List.data(), &Status), C.Text) << C.Name;
    EXPECT_EQ(Status, C.Status) << C.Name;
  }

  // A pointer to the blob's own start is skipped.
  const MetadataDescriptor Inner[] = {
      MetadataDescriptor::array(4, Counter, "self", 0, 0, 0, 0),
      MetadataDescriptor::end()};
  // Inner is embedded at 4 and its pointer stands at its offset 0, so the word read is word 4 of
  // the block.
  const MetadataDescriptor Self[] = {
      MetadataDescriptor::embed(4, Inner, "e", 4),
      MetadataDescriptor::embed(4, Counter, "c", 8), MetadataDescriptor::end()};
  std::vector<uint8_t> Pointing = Block;
  // The word holds its own offset, 4, which is where the embedded blob starts. Such a pointer
  // gives no line at all, not even NULL, but the status must report it.
  setWord(Pointing, 4, 4);
  uint32_t Status = 0;
  EXPECT_EQ(dumpBlock(Pointing, Self, &Status),
            "c: [ORVANE_RESUMECOUNTER_INFO] (Ver 1.0)\n" +
                fieldLine(4, "maxRCLevel", "9"));
  EXPECT_EQ(Status, MetadataFailure);

  // A cyclic list ends at the nesting cap.
  static MetadataDescriptor Cycle[2] = {MetadataDescriptor::end(),
                                        MetadataDescriptor::end()};
  // Assigned only after the declaration, because the entry needs the address of its own array. The
  // child is the same list at the same offset, so each level meets the same entry again and only
  // the depth limit can end the walk.
  Cycle[0] = MetadataDescriptor::embed(1, Cycle, "loop", 0);
  std::string Text = dumpBlock(Block, Cycle, &Status);
  EXPECT_EQ(Status, MetadataFailure);
  EXPECT_NE(Text.find("Unexpected descriptor type"), std::string::npos);
}

// The pinned lines of the program layout.
TEST(MetadataDump, ProgramPaths) {
  std::vector<uint8_t> Program = buildSampleMetadataBlock(D(ORVANE_PROGRAM), 1);
  // Word 36 is the pointer to the geometry stage; 0 makes the stage absent.
  setWord(Program, 36, 0); // gs
  uint32_t Status = 1;
  std::string Text = dumpBlock(Program, D(ORVANE_PROGRAM), &Status);
  EXPECT_EQ(Status, 0u);
  // A leading newline ties a pinned line to the start of a line, so a longer path that ends in the
  // same words doesn't count as a match.
  for (const char *Pinned :
       {"\ngs: NULL\n", "\nfs.shaderBehavior: [ORVANE_SHADER_BEHAVIOR] (Ver 1.11)\n",
        "\ntf: [ORVANE_SO_DATA] (Ver 1.1)\n", "metadataAllocation: [ALLOCATION]",
        "\nshaderAllocations: [ORVANE_SHADER_DEVICE_TYPED_ALLOCATIONS]",
        "\nvs.shaderInputs: [ORVANE_INPUT_SYMBOLS]",
        "\nprogramInfoLog: [ORVANE_INFO_LOG] (Ver 1.0)\n"})
    EXPECT_NE(Text.find(Pinned), std::string::npos) << Pinned;
  // An absent stage prints its NULL line only; any "gs." would mean that its members were walked.
  EXPECT_EQ(Text.find("gs."), std::string::npos);
}

// Every corruption of every offset member, and every truncation, is
// printed without a read outside the block and reported with 5.
TEST(MetadataDump, CorruptBlocksGiveFiveWithoutReadingOutside) {
  unsigned Checked = forEachCorruptBlock(
      [](const NamedMetadataDescriptor &N, const MetadataBlockArray &A,
         const MetadataBlockCorruption &C, const std::vector<uint8_t> &,
         const std::vector<uint8_t> &Bad) {
        uint32_t Status = 0;
        dumpBlock(Bad, N.List, &Status);
        // There is no exception for statistics here, unlike in the comparison: they are printed,
        // so damage to them must be reported too.
        EXPECT_EQ(Status, MetadataFailure)
            << N.Name << " " << A.Path << ": " << C.Name;
      });
  EXPECT_GT(Checked, 1000u);
  for (const MetadataDescriptor *List :
       {D(ORVANE_HWSHADER_FS), D(ORVANE_BINDLESS_METADATA), D(MK1_VS_SHADER),
        D(ORVANE_STEREO_RENDERING_INFO), D(VERSIONED_STRUCTURE_INFO)}) {
    std::vector<uint8_t> Good = buildSampleMetadataBlock(List, 1);
    // The block is cut at each length from 0 to one byte short of the whole, so each boundary
    // between and inside the records is met once.
    for (size_t Size = 0; Size < Good.size(); ++Size) {
      uint32_t Status = 0;
      // The shortened bytes are copied to a vector of their own, so that the block really ends at
      // the cut and no good bytes follow within it.
      dumpBlock(std::vector<uint8_t>(Good.begin(), Good.begin() + Size), List,
                &Status);
      ASSERT_EQ(Status, MetadataFailure) << "cut to " << Size;
    }
  }
}

// Current holds, for each text, the context that was current while the callback ran.
struct Received {
  std::vector<std::string> Texts;
  std::vector<const MetadataToolContext *> Current;
};

// Handle must be the address of a Received. The text is copied, so it may go away after the call.
void receive(void *Handle, const char *Text) {
  auto *R = static_cast<Received *>(Handle);
  R->Texts.push_back(Text);
  R->Current.push_back(currentMetadataToolContext());
}

TEST(MetadataDump, ToolMessagesGoToTheThreadsContext) {
  // No context is current on this thread yet, so the message is dropped without an error.
  logToolMessage("dropped\n");
  Received R;
  MetadataToolContext Context;
  Context.CallbackHandle = &R;
  Context.DebugStringCallback = receive;
  // It has no callback. While it is current, messages are lost and are not passed on to the outer
  // context.
  MetadataToolContext Silent;
  {
    MetadataToolContextScope Scope(&Context);
    logToolMessage("one\n");
    // The current context belongs to the thread that set it: a new thread starts with none, so its
    // message must not reach R. The join keeps its checks inside this test.
    std::thread([] {
      EXPECT_EQ(currentMetadataToolContext(), nullptr);
      logToolMessage("other thread\n");
    }).join();
    {
      MetadataToolContextScope Inner(&Silent);
      logToolMessage("no callback\n");
    }
    // The inner scope has ended and put back the outer context, so this text arrives. It also
    // arrives as written, without an added newline.
    logToolMessage("two");
  }
  EXPECT_EQ(currentMetadataToolContext(), nullptr);
  logToolMessage("dropped\n");
  EXPECT_EQ(R.Texts, (std::vector<std::string>{"one\n", "two"}));
}

TEST(MetadataDump, BlobDump) {
  Received R;
  MetadataToolContext Context;
  Context.CallbackHandle = &R;
  // No callback: nothing, 0.
  EXPECT_EQ(dumpMetadataBlob(Context), 0u);
  Context.DebugStringCallback = receive;
  // With a callback but no descriptor list there is nothing to walk, so the call fails and says so
  // in one message.
  EXPECT_EQ(dumpMetadataBlob(Context), MetadataFailure);
  ASSERT_EQ(R.Texts.size(), 1u);
  EXPECT_EQ(R.Texts[0], "No metadata descriptor specified\n");

  std::vector<uint8_t> Good = buildSampleMetadataBlock(D(ORVANE_HWSHADER_VS), 1);
  ExactBlock Block(Good);
  Context.MetadataDescriptorList = D(ORVANE_HWSHADER_VS);
  Context.MetadataBlob = Block.view();
  // Removes the message of the failed call, so that the counts below cover the next dump only.
  R.Texts.clear();
  R.Current.clear();
  EXPECT_EQ(dumpMetadataBlob(Context), 0u);
  // The whole dump arrives in one callback call, not line by line.
  ASSERT_EQ(R.Texts.size(), 1u);
  EXPECT_EQ(R.Texts[0], dumpBlock(Good, D(ORVANE_HWSHADER_VS)));
  // The dump makes its context current while the callback runs and, as the next check shows, takes
  // it away again before it returns.
  EXPECT_EQ(R.Current[0], &Context);
  EXPECT_EQ(currentMetadataToolContext(), nullptr);

  // 40 bytes are fewer than the layout needs, so the dump must report failure.
  std::vector<uint8_t> Cut(Good.begin(), Good.begin() + 40);
  ExactBlock Short(Cut);
  Context.MetadataBlob = Short.view();
  EXPECT_EQ(dumpMetadataBlob(Context), MetadataFailure);
}

// Every field and element line of every golden dump keeps the 52-character
// label (an element index of two digits widens it by one).
TEST(MetadataDump, GoldenLabelsAre52Wide) {
  // Unlike the expression in the record test, this one takes an index of any number of digits and
  // captures the digits alone in group 4.
  std::regex Label("^( +)([A-Za-z_][A-Za-z0-9_]*)(\\[([0-9]+)\\])?:( +)(.*)$");
  unsigned Checked = 0;
  for (const MetadataGoldenCase &C : metadataGoldenCases()) {
    std::string Path = std::string(VGLC_SOURCE_DIR) + "/tests/llvm/lib/VCC/MetadataTool/" +
                       C.Layout + "." + C.Case + ".txt";
    // Binary mode keeps the bytes as stored, since the dumps may hold raw characters and line ends
    // count.
    std::ifstream In(Path, std::ios::binary);
    ASSERT_TRUE(In) << Path;
    std::string Line;
    while (std::getline(In, Line)) {
      std::smatch M;
      // Lines that are not labels, and labels with no value after the padding, are not measured.
      if (!std::regex_match(Line, M, Label) || M[6].length() == 0)
        continue;
      size_t Width = M[2].length() + M[3].length() + 1 + M[5].length();
      // The padding is that of a one-digit index, so each further digit adds a column: [9] gives
      // 52 and [10] gives 51 + 2, which is 53.
      size_t Expected = M[4].matched && M[4].length() > 1 ? 51 + M[4].length() : 52;
      EXPECT_EQ(Width, Expected) << Path << ": '" << Line << "'";
      ++Checked;
    }
  }
  // Guards against an expression or a set of files that matches almost nothing, with which the
  // loop would pass without testing.
  EXPECT_GT(Checked, 3000u);
}

// The goldens reach every record.
TEST(MetadataDump, GoldensReachEveryRecord) {
  std::set<uint32_t> Reached;
  // A std::function, because the lambda has to call itself by name.
  std::function<void(uint32_t)> Record = [&](uint32_t Id) {
    // The id is entered before its children are visited, so a record shared by several parents is
    // walked once and a cycle would end.
    if (!Reached.insert(Id).second)
      return;
    const MetadataRecordInfo *Info = metadataRecord(Id);
    const MetadataMember *M = metadataMembers() + Info->FirstMember;
    for (unsigned I = 0; I != Info->NumMembers; ++I)
      if (M[I].Kind == MetadataMemberKind::Embed ||
          M[I].Kind == MetadataMemberKind::Records)
        Record(uint32_t(M[I].Child));
  };
  // Follows a layout as the dispatcher does: a Struct entry names a record and ends its list,
  // while other entries lead to a child list. Records below that level are found through the
  // member table by Record.
  std::function<void(const MetadataDescriptor *)> Walk =
      [&](const MetadataDescriptor *L) {
        for (; L->kind != MetadataDescriptorKind::End; ++L) {
          if (L->kind == MetadataDescriptorKind::Struct)
            return Record(L->structureId());
          Walk(L->child);
        }
      };
  for (const MetadataGoldenCase &C : metadataGoldenCases())
    Walk(findMetadataLayout(C.Layout));
  // The set holds distinct ids, so equal sizes mean that no record is left without a golden. A new
  // record needs a golden layout that contains it.
  EXPECT_EQ(Reached.size(), NumMetadataRecords);
}

} // namespace
