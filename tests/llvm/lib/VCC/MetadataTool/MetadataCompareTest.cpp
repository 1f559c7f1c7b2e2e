//===- MetadataCompareTest.cpp - Record comparers and the compare dispatcher ===//
#include "MetadataToolTestSupport.h"

#include "GoldenCases.h"

#include <gtest/gtest.h>

using namespace vcc;
using namespace vglc_test;

namespace {

// Blocks are built in memory, changed in one or a few words and compared, and the exact text and
// status are checked. compareRecords calls the comparer of one structure id on the records at
// offset 0, while compareBlocks walks a descriptor list and so also covers member paths, null
// pointers and failure messages. The hand-written cases run through checkPairs or a local table;
// the member-table and corruption tests generate theirs. Equal input gives empty text and status
// 0, a difference gives MetadataDifference, and a layout or block that can't be walked gives
// MetadataFailure.
#define D(Name) VCC_METADATA_DESCRIPTOR_##Name

// Both records are taken at offset 0, so the record under test must be the first thing in each
// block. The comparer is picked by Id alone, so Id has to be that of the layout the blocks were
// built with. The difference flags go to Status and the text is returned.
std::string compareRecords(uint32_t Id, const std::vector<uint8_t> &A,
                           const std::vector<uint8_t> &B, uint32_t *Status,
                           const char *Prefix = "") {
  ExactBlock BlockA(A), BlockB(B);
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  *Status = compareMetadataRecord(OS, Id, {BlockA.view(), 0},
                                  {BlockB.view(), 0}, Prefix);
  // Read through str() rather than from Text, so that output still held by the stream is included.
  return OS.str();
}

// Changes the first plain value of the record at At (recursing into
// embedded records); returns false when it has none.
bool changeFirstValue(std::vector<uint8_t> &B, MetadataRecordId Id,
                      uint32_t At) {
  // A record owns a contiguous run of NumMembers entries in the shared member table, starting at
  // FirstMember.
  const MetadataRecordInfo *Info = metadataRecord(Id);
  const MetadataMember *M = metadataMembers() + Info->FirstMember;
  for (unsigned I = 0; I != Info->NumMembers; ++I) {
    switch (M[I].Kind) {
    case MetadataMemberKind::Word:
      // Adding 1 gives a different value for any word, even ~0u, which wraps to 0.
      setWord(B, At + M[I].Offset, getWord(B, At + M[I].Offset) + 1);
      return true;
    case MetadataMemberKind::Bits:
      // Toggling the one bit leaves the neighbouring fields of the word as they were; adding 1 <<
      // Bit could carry into the next field and make a second difference line.
      setWord(B, At + M[I].Offset, getWord(B, At + M[I].Offset) ^ (1u << M[I].Bit));
      return true;
    case MetadataMemberKind::Embed:
      // An embedded record lies inside its parent, so its base is the parent's base plus the
      // member offset. If it has no plain value, the loop goes on with the parent's next member.
      if (changeFirstValue(B, M[I].Child, At + M[I].Offset))
        return true;
      break;
    // Handles are passed over because the comparers ignore them, and offset members because a
    // changed offset would damage the block instead of changing a value.
    default:
      break;
    }
  }
  return false;
}

// The difference lines of Text: those that begin with a record path (a text
// in a line may run over several lines).
std::vector<std::string> diffLines(const std::string &Text) {
  // This relies on an empty prefix: with a prefix such as "p." a difference line begins with p and
  // would be dropped here.
  std::vector<std::string> Out;
  for (const std::string &L : lines(Text))
    if (!L.empty() && L[0] == '[')
      Out.push_back(L);
  return Out;
}

// Per structure id: a record compared with itself is silent; one changed
// member, driven by the member table, gives exactly one line that names it
// and the difference flag (none for a handle, none at all for
// SHADER_STATS).
TEST(MetadataCompare, EveryRecordReportsEachChangedMemberOnce) {
  // Counts the members whose change was reported; silent members don't add to it.
  unsigned Changed = 0;
  for (uint32_t Id = 0; Id != NumMetadataRecords; ++Id) {
    const MetadataRecordInfo *Info = metadataRecord(Id);
    const MetadataDescriptor *List = metadataRecordDescriptor(Id);
    std::vector<uint8_t> A = buildSampleMetadataBlock(List, 2);
    // Starts at a nonzero value, so the check for 0 below passes only if the comparer really wrote
    // the status.
    uint32_t Status = 1;
    EXPECT_EQ(compareRecords(Id, A, A, &Status), "") << Info->Name;
    EXPECT_EQ(Status, 0u) << Info->Name;
    EXPECT_EQ(compareBlocks(A, A, List, &Status), "") << Info->Name;
    EXPECT_EQ(Status, 0u) << Info->Name;

    const MetadataMember *M = metadataMembers() + Info->FirstMember;
    for (unsigned I = 0; I != Info->NumMembers; ++I) {
      // The flag word as a whole has no line of its own; a change in it shows only through its
      // named bits, which have their own entries of kind Bits.
      if (M[I].Kind == MetadataMemberKind::Flags)
        continue;
      // A fresh copy for each member keeps the changes apart. With one shared block the earlier
      // changes would add their lines and the count of one would fail.
      std::vector<uint8_t> B = A;
      uint32_t Field = M[I].Offset;
      switch (M[I].Kind) {
      case MetadataMemberKind::Word:
      case MetadataMemberKind::Handle:
        // A handle is changed just like a word, which makes the empty text expected for it below a
        // real test that it is skipped.
        setWord(B, Field, getWord(B, Field) + 1);
        break;
      case MetadataMemberKind::Bits:
        setWord(B, Field, getWord(B, Field) ^ (1u << M[I].Bit));
        break;
      case MetadataMemberKind::Embed:
        ASSERT_TRUE(changeFirstValue(B, M[I].Child, Field)) << M[I].Name;
        break;
      case MetadataMemberKind::Records:
        // The field holds the offset of the first element, so the change is made in element 0 of
        // the array and not in the offset itself.
        ASSERT_TRUE(changeFirstValue(B, M[I].Child, getWord(B, Field)));
        break;
      default: // words, bytes and texts: their first byte
        // Flipping the lowest bit of the first byte always gives another value, and the array
        // keeps its count, so the element itself has to be reported.
        B[getWord(B, Field)] ^= 1;
        break;
      }
      std::string Text = compareRecords(Id, A, B, &Status);
      std::vector<std::string> Lines = diffLines(Text);
      // Decides which outcome is expected: no text and status 0, or one line and the difference
      // flag. SHADER_STATS is silent for each of its members, whatever their kind.
      bool Silent = M[I].Kind == MetadataMemberKind::Handle ||
                    Id == uint32_t(MetadataRecordId::SHADER_STATS);
      if (Silent) {
        EXPECT_EQ(Text, "") << Info->Name << "." << M[I].Name;
        EXPECT_EQ(Status, 0u);
        continue;
      }
      ASSERT_EQ(Lines.size(), 1u) << Info->Name << "." << M[I].Name << "\n" << Text;
      // find() returning 0 means that the line starts with the outer record and member. This also
      // fits nested changes, whose lines go on after the member with an index or the inner
      // record's name.
      EXPECT_EQ(Lines[0].find("[" + std::string(Info->Name) + "]." + M[I].Name),
                0u)
          << Lines[0];
      EXPECT_EQ(Status, MetadataDifference) << Info->Name << "." << M[I].Name;
      // The same through the dispatcher, on the record list.
      EXPECT_EQ(compareBlocks(A, B, List, &Status), Text);
      EXPECT_EQ(Status, MetadataDifference);
      ++Changed;
    }
  }
  // Guards against a table walk that passes because it visited nothing, for example with empty
  // member runs.
  EXPECT_GT(Changed, 400u);
}

// One comparison and its full expected outcome. Lines is matched as a whole, so the order of the
// lines and the last newline count too. Id must belong to the layout that A and B were built with.
struct Pair {
  const char *Name;
  uint32_t Id;
  std::vector<uint8_t> A, B;
  std::string Lines;
  uint32_t Status;
};

// Status is preset to 1 so that an expected 0 can't be met by a value the comparer never wrote.
// The case name is printed on failure, since the loop hides which pair was running.
void checkPairs(const std::vector<Pair> &Pairs) {
  for (const Pair &P : Pairs) {
    uint32_t Status = 1;
    EXPECT_EQ(compareRecords(P.Id, P.A, P.B, &Status), P.Lines) << P.Name;
    EXPECT_EQ(Status, P.Status) << P.Name;
  }
}

TEST(MetadataCompare, ScalarMembersAndTexts) {
  // A null argument leaves offset 0, which is a null text, while "" is appended and gets a real
  // offset. The two must stay distinct: null against empty is reported as "(null) != " with
  // nothing after it.
  auto Info = [](const char *Name, const char *Desc) {
    MetadataBlockBuilder B(D(VERSIONED_STRUCTURE_INFO));
    VERSIONED_STRUCTURE_INFO V{1, 1, 0, Name ? B.appendText(Name) : 0,
                               Desc ? B.appendText(Desc) : 0};
    B.set("", V);
    return B.finish();
  };
  ORVANE_DS_INPUTS DsA{}, DsB{}, DsC{};
  // Bit 5 of these flags belongs to no named field, so DsA against DsB must be silent. Bit 1, set
  // in DsC, is needsDomainV.
  DsB.flags = 1u << 5;
  DsC.flags = 1u << 1;
  DsC.relPatchIDRegID = 4;
  // The two differ only in the first member, 1 against 9, which is a handle and must not be
  // reported.
  ALLOCATION AllocA{1, 2, 3, 4, 5}, AllocB{9, 2, 3, 4, 5};
  SMALL_BITMASK MaskA{1}, MaskB{0xFF};
  ORVANE_INITIAL_TEXTURE_LOAD LoadA{}, LoadB{};
  // ~0u is a named code of this enumeration and prints as 4294967295 (Unknown).
  LoadA.opcode = ~0u;
  LoadB.opcode = 2;
  LoadA.flags = 5u << 2; // TexSwizzleX 5
  // The flag words are 0x14 and 0xC, but the comparer prints the field shifted down to its own
  // value, so the line reads 5 != 3.
  LoadB.flags = 3u << 2;
  // numUsedTextures takes the 16 bits from bit 6 to bit 21: 65535 << 6 is 0x3FFFC0 and must print
  // as 65535. Bit 22 in UsageC is the first one above the field, so a mask that is too wide would
  // report it.
  ORVANE_BINDLESS_USAGE_INFO UsageA{65535u << 6}, UsageB{0}, UsageC{1u << 22};
  ORVANE_GENERIC_SYMBOL SymA{}, SymB{};
  SymA.physicalRegisterPrecision = 1;
  SymB.physicalRegisterPrecision = 0;
  SymA.interplMode = 0;
  SymB.interplMode = 1;
  checkPairs({
      {"null texts are equal", 0, Info(nullptr, nullptr), Info(nullptr, nullptr), "", 0},
      {"null against empty", 0, Info(nullptr, "d"), Info("", "d"),
       "[VERSIONED_STRUCTURE_INFO].metadataName: (null) != \n", MetadataDifference},
      {"a name and a longer one", 0, Info("ABC", "d"), Info("ABCD", "d"),
       "[VERSIONED_STRUCTURE_INFO].metadataName: ABC != ABCD\n", MetadataDifference},
      {"unnamed bits", 32, recordBlock(D(ORVANE_DS_INPUTS), DsA),
       recordBlock(D(ORVANE_DS_INPUTS), DsB), "", 0},
      {"two members in order", 32, recordBlock(D(ORVANE_DS_INPUTS), DsA),
       recordBlock(D(ORVANE_DS_INPUTS), DsC),
       "[ORVANE_DS_INPUTS].needsDomainV: 0 != 1\n"
       "[ORVANE_DS_INPUTS].relPatchIDRegID: 0 != 4\n",
       MetadataDifference},
      {"handles are not compared", 1, recordBlock(D(ALLOCATION), AllocA),
       recordBlock(D(ALLOCATION), AllocB), "", 0},
      {"hexadecimal", 3, recordBlock(D(SMALL_BITMASK), MaskA),
       recordBlock(D(SMALL_BITMASK), MaskB),
       "[SMALL_BITMASK].word: 0x1 != 0xff\n", MetadataDifference},
      {"enumerations and swizzles", 53,
       recordBlock(D(ORVANE_INITIAL_TEXTURE_LOAD), LoadA),
       recordBlock(D(ORVANE_INITIAL_TEXTURE_LOAD), LoadB),
       "[ORVANE_INITIAL_TEXTURE_LOAD].opcode: 4294967295 (Unknown) != 2 (Gather4R)\n"
       "[ORVANE_INITIAL_TEXTURE_LOAD].TexSwizzleX: 5 != 3\n",
       MetadataDifference},
      {"a 16-bit field", 92, recordBlock(D(ORVANE_BINDLESS_USAGE_INFO), UsageA),
       recordBlock(D(ORVANE_BINDLESS_USAGE_INFO), UsageB),
       "[ORVANE_BINDLESS_USAGE_INFO].numUsedTextures: 65535 != 0\n",
       MetadataDifference},
      {"bits of no field", 92, recordBlock(D(ORVANE_BINDLESS_USAGE_INFO), UsageB),
       recordBlock(D(ORVANE_BINDLESS_USAGE_INFO), UsageC), "", 0},
      {"precision and interpolation names", 16,
       recordBlock(D(ORVANE_GENERIC_SYMBOL), SymA),
       recordBlock(D(ORVANE_GENERIC_SYMBOL), SymB),
       "[ORVANE_GENERIC_SYMBOL].physicalRegisterPrecision: 1 (Half) != 0 (Full)\n"
       "[ORVANE_GENERIC_SYMBOL].interplMode: 0 (Linear) != 1 (Flat)\n",
       MetadataDifference},
  });
}

TEST(MetadataCompare, ArraysAndChildren) {
  // Cache lists of 2 and 3 entries whose neededRegisters differ too.
  auto Cache = [](uint32_t Entries, uint32_t Needed) {
    MetadataBlockBuilder B(D(ORVANE_CBCACHE));
    std::vector<ORVANE_CBCACHE_ENTRY> E(Entries);
    // The entries are zero-filled, so only the count and Needed can differ. Cache(2, 1) against
    // Cache(3, 2) must therefore give two lines, which shows that a count mismatch doesn't end the
    // comparison of the record.
    ORVANE_CBCACHE C{Entries, B.appendRecords(E), {0}, Needed};
    B.set("", C);
    return B.finish();
  };
  auto ClipCull = [](std::vector<uint32_t> Regs, std::vector<uint32_t> Masks) {
    MetadataBlockBuilder B(D(MK2_CLIPCULL_INFO));
    std::vector<uint32_t> Zero(Regs.size(), 0);
    MK2_CLIPCULL_INFO C{};
    // One count serves all four arrays, so Masks must have as many elements as Regs. Different
    // counts give a single numRegs line and no element lines.
    C.numRegs = uint32_t(Regs.size());
    C.regIDs = B.append(Regs.data(), 4 * Regs.size());
    C.virtualRegAndComps = B.append(Zero.data(), 4 * Zero.size());
    C.compMasks = B.append(Masks.data(), 4 * Masks.size());
    C.vpcIndexes = B.append(Zero.data(), 4 * Zero.size());
    B.set("", C);
    return B.finish();
  };
  auto Obj = [](std::vector<uint32_t> Words) {
    MetadataBlockBuilder B(D(ORVANE_OBJ_DATA));
    ORVANE_OBJ_DATA O{uint32_t(Words.size()), B.append(Words.data(), 4 * Words.size())};
    B.set("", O);
    return B.finish();
  };
  auto Str = [](const char *Text) {
    MetadataBlockBuilder B(D(STRING));
    // The length excludes the terminating NUL, which isn't appended either, so only the length
    // tells where the string ends.
    STRING S{uint32_t(std::strlen(Text)), B.append(Text, std::strlen(Text))};
    B.set("", S);
    return B.finish();
  };
  auto Allocations = [](uint32_t Third) {
    MetadataBlockBuilder B(D(ORVANE_SHADER_DEVICE_ALLOCATIONS));
    std::vector<ORVANE_DEVICE_ALLOCATION> E = {{1, 5}, {1, 6}, {Third, 7}};
    // The count of 3 must match the list above. Only element 2 depends on Third, so the expected
    // path has to carry index 2.
    ORVANE_SHADER_DEVICE_ALLOCATIONS S{3, B.appendRecords(E)};
    B.set("", S);
    return B.finish();
  };
  auto Stereo = [](uint32_t Views, uint32_t Positions) {
    MetadataBlockBuilder B(D(ORVANE_STEREO_RENDERING_INFO));
    std::vector<ORVANE_GENERIC_SYMBOL> P(Positions);
    ORVANE_STEREO_RENDERING_INFO S{};
    S.numViews = Views;
    S.positionSymbols = B.appendRecords(P);
    // This count, not numViews, says how many positionSymbols there are. It follows the array in
    // the record, so the comparer has to look ahead to it before it touches the elements.
    S.numPositionOutputs = Positions;
    B.set("", S);
    return B.finish();
  };
  auto Texture = [](uint32_t Loads, uint32_t Mask1, uint32_t Slot, uint32_t Flags) {
    MetadataBlockBuilder B(D(ORVANE_INITIAL_TEXTURE_DATA));
    std::vector<ORVANE_INITIAL_TEXTURE_LOAD> L(Loads);
    // A second load exists only from Loads 2 on; for a single load Mask1 is ignored.
    if (Loads > 1)
      L[1].destMask = Mask1;
    ORVANE_INITIAL_TEXTURE_DATA T{};
    T.flags = Flags;
    T.numLoads = Loads;
    T.loads = B.appendRecords(L);
    T.constSlotID = Slot;
    B.set("", T);
    return B.finish();
  };
  // Elements are compared only when the counts agree. Texture(2, 15, 1, 0) against Texture(3, 7,
  // 2, 0) reports numLoads and the later constSlotID, but not that loads[1].destMask is 15 against
  // 7. Texture(3, ...) on both sides does report that mask, and before constSlotID.
  checkPairs({
      {"counts differ, later members compared", 14, Cache(2, 1), Cache(3, 2),
       "[ORVANE_CBCACHE].numConstantBufferCacheEntries: 2 != 3\n"
       "[ORVANE_CBCACHE].neededRegisters: 1 != 2\n",
       MetadataDifference},
      {"parallel arrays in member order", 23, ClipCull({1, 2}, {3, 4}),
       ClipCull({1, 9}, {8, 4}),
       "[MK2_CLIPCULL_INFO].regIDs[1]: 2 != 9\n"
       "[MK2_CLIPCULL_INFO].compMasks[0]: 3 != 8\n",
       MetadataDifference},
      {"one count for four arrays", 23, ClipCull({1}, {3}), ClipCull({2, 2}, {3, 3}),
       "[MK2_CLIPCULL_INFO].numRegs: 1 != 2\n", MetadataDifference},
      {"object words in decimal", 78, Obj({1, 2, 3, 4}), Obj({1, 20, 3, 40}),
       "[ORVANE_OBJ_DATA].objData[1]: 2 != 20\n"
       "[ORVANE_OBJ_DATA].objData[3]: 4 != 40\n",
       MetadataDifference},
      {"object sizes", 78, Obj({1, 2, 3, 4}), Obj({1, 2, 3, 4, 5}),
       "[ORVANE_OBJ_DATA].objSize: 4 != 5\n", MetadataDifference},
      {"string bytes", 44, Str("abcd"), Str("xbyd"),
       "[STRING].string[0]: a != x\n[STRING].string[2]: c != y\n",
       MetadataDifference},
      {"string lengths", 44, Str(""), Str("abcd"), "[STRING].length: 0 != 4\n",
       MetadataDifference},
      {"empty strings", 44, Str(""), Str(""), "", 0},
      {"an element of a child array", 6, Allocations(1), Allocations(2),
       "[ORVANE_SHADER_DEVICE_ALLOCATIONS].deviceAllocations[2]"
       "[ORVANE_DEVICE_ALLOCATION].allocationSize: 1 != 2\n",
       MetadataDifference},
      {"the count after its array", 84, Stereo(2, 1), Stereo(3, 2),
       "[ORVANE_STEREO_RENDERING_INFO].numViews: 2 != 3\n"
       "[ORVANE_STEREO_RENDERING_INFO].numPositionOutputs: 1 != 2\n",
       MetadataDifference},
      {"a load, then a later member", 54, Texture(3, 15, 1, 0), Texture(3, 7, 2, 0),
       "[ORVANE_INITIAL_TEXTURE_DATA].loads[1][ORVANE_INITIAL_TEXTURE_LOAD]"
       ".destMask: 15 != 7\n"
       "[ORVANE_INITIAL_TEXTURE_DATA].constSlotID: 1 != 2\n",
       MetadataDifference},
      {"load counts", 54, Texture(2, 15, 1, 0), Texture(3, 7, 2, 0),
       "[ORVANE_INITIAL_TEXTURE_DATA].numLoads: 2 != 3\n"
       "[ORVANE_INITIAL_TEXTURE_DATA].constSlotID: 1 != 2\n",
       MetadataDifference},
      {"unnamed flag bits", 54, Texture(1, 0, 1, 0), Texture(1, 0, 1, 0xFFFFFFE0u),
       "", 0},
  });

  // A difference deep in a bindless tree names all four records.
  std::vector<uint8_t> A = buildSampleMetadataBlock(D(ORVANE_BINDLESS_DATA), 2);
  std::vector<uint8_t> B = A;
  // The offsets are followed by hand. Word 4 of the root holds the offset of bindlessTypes, and an
  // element is 28 bytes long, so adding 28 reaches element 1.
  uint32_t Type1 = getWord(B, 4) + 28;
  uint32_t Group0 = getWord(B, Type1 + 20);
  // Group 0 stands at the start of its array, and a mapping range is 12 bytes long, so adding 12
  // reaches mappings[1]. Its numEntries is the word at 8.
  uint32_t Range1 = getWord(B, Group0 + 12) + 12;
  setWord(B, Range1 + 8, 77);
  uint32_t Status = 0;
  // The prefix "p." is put in front of the line as given; the comparer adds no separator of its
  // own.
  EXPECT_EQ(compareRecords(77, A, B, &Status, "p."),
            "p.[ORVANE_BINDLESS_DATA].bindlessTypes[1][ORVANE_BINDLESS_MAPPING_DATA]"
            ".emulatedGroups[0][ORVANE_BINDLESS_GROUP_EMULATION_DATA].mappings[1]"
            "[ORVANE_BINDLESS_EMULATION_MAPPING_RANGE].numEntries: " +
                std::to_string(getWord(A, Range1 + 8)) + " != 77\n");
  EXPECT_EQ(Status, MetadataDifference);
}

TEST(MetadataCompare, NamedComparersTakeThePrefix) {
  std::vector<uint8_t> A = buildSampleMetadataBlock(D(ORVANE_INITIAL_TEXTURE_DATA), 2);
  std::vector<uint8_t> B = A;
  // Word 16 is constSlotID. The sample must hold something other than 1 there, or there would be
  // no line to check.
  setWord(B, 16, 1);
  ExactBlock BlockA(A), BlockB(B);
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  // The Twine refers to temporaries that live until the end of this full expression, which covers
  // the call. It must not be stored in a variable first.
  EXPECT_EQ(compareInitialTextureData(OS, {BlockA.view(), 0}, {BlockB.view(), 0},
                                      llvm::Twine("fs") + "->"),
            MetadataDifference);
  // Both sides are the same view, so the comparer must return 0 and add nothing; the check of OS
  // below would show any extra text.
  EXPECT_EQ(compareMk4PsInputs(OS, {BlockA.view(), 0}, {BlockA.view(), 0}, ""), 0u);
  EXPECT_EQ(OS.str(), "fs->[ORVANE_INITIAL_TEXTURE_DATA].constSlotID: " +
                          std::to_string(getWord(A, 16)) + " != 1\n");
}

struct Received {
  std::vector<std::string> Texts;
};

// Handle must be the address of a Received, as set in CallbackHandle. The text is copied, so it
// need not outlive the call.
void receive(void *Handle, const char *Text) {
  static_cast<Received *>(Handle)->Texts.push_back(Text);
}

// The dispatcher's own cases over a 16-byte block: an
// ORVANE_RESUMECOUNTER_INFO at 0, a pointer at 4, a record at 12.
TEST(MetadataCompare, DispatcherWalk) {
  const MetadataDescriptor *Counter = D(ORVANE_RESUMECOUNTER_INFO);
  // A and B differ in word 0, which the case with this list covers, yet the record of id 46 must
  // give no text and status 0.
  const MetadataDescriptor Stats[] = {MetadataDescriptor::record(8, 0, 46),
                                      MetadataDescriptor::end()};
  // The dispatcher knows no record with id 96, so it must report it and set MetadataFailure.
  const MetadataDescriptor Id96[] = {MetadataDescriptor::record(4, 0, 96),
                                     MetadataDescriptor::end()};
  std::vector<uint8_t> A(16, 0), B(16, 0);
  // The record at 12 holds 1 in A and 2 in B, the one at 0 holds 5 and 6. The numbers in an
  // expected line thus show which record was read. Word 4 stays 0, a null pointer.
  setWord(A, 12, 1);
  setWord(B, 12, 2);
  setWord(A, 0, 5);
  setWord(B, 0, 6);
  std::vector<uint8_t> WithPointer = A;
  // Offset 12 makes the pointer non-null and leads to the record holding 1 here and 2 in
  // OtherPointer.
  setWord(WithPointer, 4, 12);
  std::vector<uint8_t> OtherPointer = B;
  setWord(OtherPointer, 4, 12);
  // List is passed on as a bare pointer without a length, so it must carry its own end entry. A
  // null Message means that no message may arrive. A member without a name shows its offset, as in
  // ".*(12).", while an empty name adds nothing to the path.
  struct Case {
    const char *Name;
    std::vector<MetadataDescriptor> List;
    std::vector<uint8_t> A, B;
    std::string Lines;
    uint32_t Status;
    const char *Message;
  } Cases[] = {
      {"identical", {MetadataDescriptor::embed(4, Counter, "c", 0), MetadataDescriptor::end()},
       A, A, "", 0, nullptr},
      {"unnamed member",
       {MetadataDescriptor::embed(4, Counter, nullptr, 12), MetadataDescriptor::end()},
       A, B, ".*(12).[ORVANE_RESUMECOUNTER_INFO].maxRCLevel: 1 != 2\n",
       MetadataDifference, nullptr},
      {"empty name",
       {MetadataDescriptor::embed(4, Counter, "", 12), MetadataDescriptor::end()},
       A, B, "[ORVANE_RESUMECOUNTER_INFO].maxRCLevel: 1 != 2\n", MetadataDifference,
       nullptr},
      {"both pointers null",
       {MetadataDescriptor::array(4, Counter, "p", 4, 0, 0, 0), MetadataDescriptor::end()},
       A, B, "", 0, nullptr},
      {"one pointer null",
       {MetadataDescriptor::array(4, Counter, "p", 4, 0, 0, 0), MetadataDescriptor::end()},
       A, OtherPointer, "p: NULL != non-NULL\n", MetadataDifference, nullptr},
      {"both pointers set",
       {MetadataDescriptor::array(4, Counter, "p", 4, 0, 0, 0), MetadataDescriptor::end()},
       WithPointer, OtherPointer, "p->[ORVANE_RESUMECOUNTER_INFO].maxRCLevel: 1 != 2\n",
       MetadataDifference, nullptr},
      {"statistics are not compared",
       {MetadataDescriptor::embed(8, Stats, "s", 0), MetadataDescriptor::end()}, A, B,
       "", 0, nullptr},
      {"entries after a record",
       {MetadataDescriptor::record(4, 0, 55), MetadataDescriptor::embed(4, Counter, "c", 12),
        MetadataDescriptor::end()},
       A, A, "", 0, nullptr},
      {"id 96",
       {MetadataDescriptor::embed(4, Counter, "c", 0), MetadataDescriptor::embed(4, Id96, "x", 12),
        MetadataDescriptor::end()},
       A, B, "c.[ORVANE_RESUMECOUNTER_INFO].maxRCLevel: 5 != 6\n",
       MetadataDifference | MetadataFailure,
       "Unrecognized structure ID, unable to fill out metadata.\n"},
      {"a counted array in a layout",
       {MetadataDescriptor::array(4, Counter, "p", 4, 0, 0, 32), MetadataDescriptor::embed(4, Counter, "c", 12),
        MetadataDescriptor::end()},
       A, B, "", MetadataFailure,
       "Unexpected descriptor type, unable to fill out metadata.\n"},
      {"an unknown kind",
       {MetadataDescriptor(4, 4), MetadataDescriptor::end()}, A, B, "", MetadataFailure,
       "Unexpected descriptor type, unable to fill out metadata.\n"},
  };
  for (const Case &C : Cases) {
    // Made anew for each case, so messages of an earlier case can't satisfy or spoil this one.
    Received R;
    MetadataToolContext Context;
    Context.CallbackHandle = &R;
    Context.DebugStringCallback = receive;
    uint32_t Status = 1;
    EXPECT_EQ(compareBlocks(C.A, C.B, C.List.data(), &Status, &Context), C.Lines)
        << C.Name;
    // The status is a set of flags. In the id 96 case member c differs and x can't be handled, so
    // both flags are expected, and the failure doesn't suppress the line for c.
    EXPECT_EQ(Status, C.Status) << C.Name;
    EXPECT_EQ(R.Texts, C.Message ? std::vector<std::string>{C.Message}
                                 : std::vector<std::string>{})
        << C.Name;
    // Without a context the status is the same.
    compareBlocks(C.A, C.B, C.List.data(), &Status);
    EXPECT_EQ(Status, C.Status) << C.Name;
  }
}

TEST(MetadataCompare, ProgramPaths) {
  const MetadataDescriptor *Program = D(ORVANE_PROGRAM);
  std::vector<uint8_t> A = buildSampleMetadataBlock(Program, 1);
  std::vector<uint8_t> B = A;
  setWord(B, 36, 0); // no geometry stage
  // The path leads through the fs stage pointer. B is a copy of A with the same arrangement, so
  // the offset found here also serves to read A's old value below.
  uint32_t Behavior = findRecordInBlock(B, Program, "fs.shaderBehavior");
  setWord(B, Behavior + 40, 1);
  uint32_t Log = findRecordInBlock(B, Program, "programInfoLog");
  // The first word of the log is the length of its embedded string, so this changes 1 to 0.
  setWord(B, Log, 0);
  uint32_t Status = 0;
  // The lines follow the layout's order, not the order of the edits above. A member reached
  // through a pointer is joined with "->", an embedded one with ".". The missing stage gives one
  // line and none for its contents.
  EXPECT_EQ(compareBlocks(A, B, Program, &Status),
            "fs->shaderBehavior.[ORVANE_SHADER_BEHAVIOR].numScalarALUInst: " +
                std::to_string(getWord(A, Behavior + 40)) +
                " != 1\n"
                "gs: non-NULL != NULL\n"
                "programInfoLog.[ORVANE_INFO_LOG].logString[STRING].length: 1 != 0\n");
  EXPECT_EQ(Status, MetadataDifference);
}

// A corrupt block compared with itself reads nothing outside it and fails
// with 5, never with a difference; against the good block it never crashes.
// Statistics are never compared, so a corrupt statistics text is not read.
TEST(MetadataCompare, CorruptBlocksGiveFiveWithoutReadingOutside) {
  unsigned Checked = forEachCorruptBlock(
      [](const NamedMetadataDescriptor &N, const MetadataBlockArray &A,
         const MetadataBlockCorruption &C, const std::vector<uint8_t> &Good,
         const std::vector<uint8_t> &Bad) {
        uint32_t Status = 0;
        // With the same bytes on both sides no difference can arise, so the status shows the
        // failure flag alone.
        compareBlocks(Bad, Bad, N.List, &Status);
        bool Stats = A.Path.find("csvStats") != std::string::npos;
        EXPECT_EQ(Status, Stats ? 0u : uint32_t(MetadataFailure))
            << N.Name << " " << A.Path << ": " << C.Name;
        // Only the return from this call matters. Its status isn't checked, since the damaged word
        // may also count as a difference.
        compareBlocks(Good, Bad, N.List, &Status);
      });
  // Fails if the generator produced too few cases for the checks above to mean anything.
  EXPECT_GT(Checked, 1000u);
}

} // namespace
