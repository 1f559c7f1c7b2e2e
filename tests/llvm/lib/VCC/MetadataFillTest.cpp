//===- MetadataFillTest.cpp - The metadata fill and the version check ----===//
#include "llvm/lib/VCC/Metadata/MetadataContext.h"

#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"
#include "llvm/VGPU/ClientHandles.h"
#include "vglc/vglc.h"

#include "MetadataBlockBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vcc;

namespace {

using D = MetadataDescriptor;

std::string Messages;
void collect(uint32_t Handle, const char *Text) {
  EXPECT_EQ(Handle, 77u);
  Messages += Text;
}

uint32_t word(const void *Block, uint32_t Offset) {
  uint32_t W;
  std::memcpy(&W, static_cast<const uint8_t *>(Block) + Offset, 4);
  return W;
}

// A context that reports into Messages and fills with the test's fillers
// where they are set.
struct Fill {
  MetadataContext Ctx;
  MetadataRecordFiller Table[NumMetadataRecords] = {};
  Fill() {
    Messages.clear();
    Ctx.setReporter(77, collect);
    Ctx.setFillers(Table);
  }
};

// A 44-byte ORVANE_SHADER_BEHAVIOR with every word set and a size fix-up
// for the word at 8.
uint32_t fillBehaviorPattern(MetadataContext &, const D &, uint8_t *Record,
                             uint32_t, MetadataFixupList &Local) {
  for (uint32_t I = 0; I != 11; ++I) {
    uint32_t V = 0x100 + I;
    std::memcpy(Record + 4 * I, &V, 4);
  }
  Local.push_back({Record + 8, MetadataFixupType::StaticSize, 0});
  return 0;
}

// An ORVANE_SHADER_BINARY with 8 bytes of code.
uint32_t fillBinary(MetadataContext &Ctx, const D &, uint8_t *Record, uint32_t,
                    MetadataFixupList &Local) {
  uint32_t Size = 8;
  std::memcpy(Record, &Size, 4);
  void *Block;
  uint32_t S = Ctx.allocateDynamicArray(1, 8, Record + 4, &Block, Local);
  if (Block)
    std::memcpy(Block, "codecode", 8);
  return S;
}

uint32_t fillBadFixup(MetadataContext &, const D &, uint8_t *Record, uint32_t,
                      MetadataFixupList &Local) {
  Local.push_back({Record + 0, MetadataFixupType(7), 0});
  Local.push_back({Record + 4, MetadataFixupType::StaticSize, 0});
  return 0;
}

unsigned Calls;
uint32_t countCalls(MetadataContext &, const D &, uint8_t *, uint32_t,
                    MetadataFixupList &) {
  ++Calls;
  return 0;
}

TEST(MetadataFill, NullAndEmptyLists) {
  Fill F;
  void *Out = reinterpret_cast<void *>(8);
  EXPECT_EQ(F.Ctx.fill(nullptr, &Out), 0u);
  EXPECT_EQ(Out, nullptr);

  const D Empty[] = {D::end()};
  uint8_t Buffer[4];
  F.Ctx.setCallerBuffer(Buffer, 0);
  EXPECT_EQ(F.Ctx.fill(Empty, &Out), 0u);
  EXPECT_EQ(Out, Buffer);
  EXPECT_EQ(F.Ctx.totalSize(), 0u);
  F.Ctx.setCallerBuffer(nullptr, 0);
  EXPECT_EQ(F.Ctx.fill(Empty, &Out), MetadataNoMemory);
  EXPECT_EQ(Out, nullptr);
}

TEST(MetadataFill, OutputMemory) {
  // ALLOCATION (20 bytes) and the 8 code bytes behind it: padding 4, the
  // code at block offset 20.
  const D Layout[] = {
      D::embed(20, VCC_METADATA_DESCRIPTOR_ALLOCATION, "metadataAllocation",
               0),
      D::end()};
  const D Code[] = {D::record(20, 0, 5), D::end()};
  {
    Fill F;
    F.Table[5] = fillBinary;
    void *Out;
    EXPECT_EQ(F.Ctx.fill(Code, &Out), 0u);
    EXPECT_EQ(F.Ctx.totalSize(), 28u);
    EXPECT_EQ(F.Ctx.paddingSize(), 4u);
    EXPECT_EQ(word(Out, 0), 8u);
    EXPECT_EQ(word(Out, 4), 20u);
    EXPECT_EQ(word(Out, 8), 0u); // the declared tail is zero
    EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(Out) + 20, "codecode", 8), 0);
  }
  {
    // A caller buffer one byte short is left as it was.
    Fill F;
    F.Table[5] = fillBinary;
    std::vector<uint8_t> Buffer(27, 0xAA);
    F.Ctx.setCallerBuffer(Buffer.data(), 27);
    void *Out;
    EXPECT_EQ(F.Ctx.fill(Code, &Out), MetadataNoMemory);
    EXPECT_EQ(Out, nullptr);
    EXPECT_EQ(Messages, "Provided metadata buffer was too small, unable to "
                        "write metadata.\n");
    EXPECT_EQ(Buffer, std::vector<uint8_t>(27, 0xAA));
  }
  {
    // Through a caller buffer the handle is 0 and the sizes are true.
    Fill F;
    std::vector<uint8_t> Buffer(20, 0xAA);
    F.Ctx.setCallerBuffer(Buffer.data(), 20);
    void *Out;
    EXPECT_EQ(F.Ctx.fill(Layout, &Out), 0u);
    ALLOCATION A;
    std::memcpy(&A, Buffer.data(), sizeof(A));
    EXPECT_EQ(A.metadataHandle, 0u);
    EXPECT_EQ(A.metadataSize, 20u);
    EXPECT_EQ(A.metadataStaticSize, 20u);
    EXPECT_EQ(A.metadataDynamicSize, 0u);
    EXPECT_EQ(A.metadataPaddingSize, 4u);
  }
  {
    // Through the client interface the handle leads back to the block.
    Fill F;
    static std::vector<uint8_t> ClientBlock;
    MetadataClientAllocator Alloc{nullptr, [](void *, uint32_t Size) {
                                    ClientBlock.assign(Size, 0);
                                    return static_cast<void *>(
                                        ClientBlock.data());
                                  }};
    F.Ctx.setClientAllocator(&Alloc);
    void *Out;
    EXPECT_EQ(F.Ctx.fill(Layout, &Out), 0u);
    EXPECT_EQ(Out, ClientBlock.data());
    uint32_t Handle = word(Out, 0);
    EXPECT_NE(Handle, 0u);
    EXPECT_EQ(vgpu::resolveClientBlock(Handle), Out);
    vgpu::releaseClientBlock(Handle);
  }
  {
    // Pool output: its handle is the context's to take back.
    unsigned Before = vgpu::liveClientBlocks();
    {
      Fill F;
      void *Out;
      EXPECT_EQ(F.Ctx.fill(Layout, &Out), 0u);
      EXPECT_EQ(vgpu::resolveClientBlock(word(Out, 0)), Out);
      EXPECT_EQ(vgpu::liveClientBlocks(), Before + 1);
    }
    EXPECT_EQ(vgpu::liveClientBlocks(), Before);
  }
  {
    // A pipeline interface without an allocate callback wins over a client.
    Fill F;
    MetadataPipelineInterface Pipe{5, nullptr, nullptr, nullptr};
    MetadataClientAllocator Alloc{nullptr, [](void *, uint32_t) {
                                    return static_cast<void *>(nullptr);
                                  }};
    F.Ctx.setPipelineInterface(&Pipe);
    F.Ctx.setClientAllocator(&Alloc);
    void *Out;
    EXPECT_EQ(F.Ctx.fill(Layout, &Out), MetadataNoMemory);
    EXPECT_EQ(Messages,
              "Unable to allocate metadata, no callback available.\n");
  }
  {
    // The pipeline's callback gives the memory and the handle word.
    Fill F;
    static uint8_t PipeBlock[20];
    MetadataPipelineInterface Pipe{
        5, nullptr,
        [](uint32_t Handle, uint32_t Size, uint32_t Kind, uint32_t Hint,
           uint32_t *AllocationHandle) -> void * {
          EXPECT_EQ(Handle, 5u);
          EXPECT_EQ(Size, 20u);
          EXPECT_EQ(Kind, 2u);
          EXPECT_EQ(Hint, 0u);
          *AllocationHandle = 0x1234;
          return PipeBlock;
        },
        nullptr};
    F.Ctx.setPipelineInterface(&Pipe);
    void *Out;
    EXPECT_EQ(F.Ctx.fill(Layout, &Out), 0u);
    EXPECT_EQ(word(PipeBlock, 0), 0x1234u);
  }
}

TEST(MetadataFill, RecordTemplate) {
  struct Case {
    const char *Name;
    D Entry;
    uint32_t Status;
    const char *Message;
    std::vector<uint32_t> Words; // the block's words
  } Cases[] = {
      {"8 of 44 bytes", D::record(8, 11, 12), 0, "", {0x100, 0x101}},
      {"52 of 44 bytes",
       D::record(52, 11, 12),
       0,
       "",
       {0x100, 0x101, 52, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109,
        0x10a, 0, 0}},
      {"another minor version", D::record(12, 3, 12), 0, "",
       {0x100, 0x101, 12}},
      {"major 2",
       D(D::record(12, 0, 12)),
       MetadataInvalidInput,
       "Major version mismatch, unable to fill out metadata.\n",
       {0, 0, 0}},
      {"structure id 96", D::record(4, 0, 96), MetadataInvalidInput,
       "Unrecognized structure ID, unable to fill out metadata.\n", {0}},
  };
  Cases[3].Entry.majorVersion = 2;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Fill F;
    F.Table[12] = fillBehaviorPattern;
    const D Layout[] = {C.Entry, D::end()};
    void *Out;
    EXPECT_EQ(F.Ctx.fill(Layout, &Out), C.Status);
    EXPECT_EQ(Messages, C.Message);
    ASSERT_NE(Out, nullptr);
    ASSERT_EQ(F.Ctx.totalSize(), C.Words.size() * 4);
    for (size_t I = 0; I != C.Words.size(); ++I)
      EXPECT_EQ(word(Out, uint32_t(4 * I)), C.Words[I]) << I;
  }
}

TEST(MetadataFill, WalkRules) {
  {
    // A record list followed by its member entries fills the record once.
    Fill F;
    F.Table[50] = countCalls;
    Calls = 0;
    const D Layout[] = {
        D::embed(20, VCC_METADATA_DESCRIPTOR_ORVANE_SO_DATA, "tf", 0),
        D::embed(20, VCC_METADATA_DESCRIPTOR_ORVANE_SO_DATA, "tf2", 20),
        D::end()};
    EXPECT_EQ(F.Ctx.fill(Layout, nullptr), 0u);
    EXPECT_EQ(Calls, 2u);
  }
  {
    // A counted array in a layout is refused; an absent output is a null
    // pointer; output 0 is the object itself.
    Fill F;
    const D Layout[] = {
        D::array(8, VCC_METADATA_DESCRIPTOR_ORVANE_SO_BUFFER, "buffers", 0, 0,
                 4, 32),
        D::array(24, VCC_METADATA_DESCRIPTOR_ORVANE_SO_DATA, "tf", 4, 21, 0,
                 0),
        D::array(8, VCC_METADATA_DESCRIPTOR_BITMASK, "mask", 8, 0, 0, 0),
        D::end()};
    void *Out;
    EXPECT_EQ(F.Ctx.fill(Layout, &Out), MetadataInvalidInput);
    EXPECT_EQ(Messages,
              "Unexpected descriptor type, unable to fill out metadata.\n");
    EXPECT_EQ(word(Out, 4), 0u);
    EXPECT_EQ(word(Out, 8), 12u); // dynamic offset 0, right behind the image
    EXPECT_EQ(F.Ctx.totalSize(), 20u);
  }
  {
    // Records built only by their container's filler.
    Fill F;
    const D Layout[] = {D::record(16, 0, 75), D::end()};
    EXPECT_EQ(F.Ctx.fill(Layout, nullptr), MetadataInvalidInput);
    EXPECT_EQ(Messages, "No group example passed in, wrong function called?\n");
  }
  // Every record has its filler in this build.
  for (uint32_t Id = 0; Id != NumMetadataRecords; ++Id)
    EXPECT_NE(MetadataContext::builtinFiller(Id), nullptr)
        << MetadataRecordNames[Id];
  {
    // Element records met on their own are zero.
    MetadataContext Ctx;
    const D Layout[] = {D::record(8, 0, 2), D::end()};
    void *Out;
    EXPECT_EQ(Ctx.fill(Layout, &Out), 0u);
    EXPECT_EQ(word(Out, 0) | word(Out, 4), 0u);
  }
}

TEST(MetadataFill, FixupOfAnUnknownType) {
  Fill F;
  F.Table[45] = fillBadFixup;
  const D Layout[] = {D::record(8, 0, 45), D::end()};
  void *Out;
  EXPECT_EQ(F.Ctx.fill(Layout, &Out), MetadataInvalidInput);
  EXPECT_EQ(Messages, "Unexpected Fixup type, unable to fill out metadata.\n");
  EXPECT_EQ(word(Out, 4), 8u); // the next fix-up still applied
}

TEST(MetadataFill, VersionHeaders) {
  {
    // Group 12: ORVANE_SHADER_BEHAVIOR's row with texts in the block.
    MetadataContext Ctx;
    const D Layout[] = {
        D::embed(20, VCC_METADATA_DESCRIPTOR_VERSIONED_STRUCTURE_INFO, "h", 0,
                 12),
        D::end()};
    void *Out;
    ASSERT_EQ(Ctx.fill(Layout, &Out), 0u);
    MetadataBlockView View(Out, Ctx.totalSize());
    VERSIONED_STRUCTURE_INFO V;
    ASSERT_TRUE(readMetadataRecord(View, 0, V));
    EXPECT_EQ(V.id, 12u);
    EXPECT_EQ(V.majorVer, 1u);
    EXPECT_EQ(V.minorVer, 11u);
    EXPECT_STREQ(metadataText(View, V.metadataName), "ORVANE_SHADER_BEHAVIOR");
    EXPECT_STREQ(metadataText(View, V.metadataDesc),
                 metadataVersionTable()[12].metadataDesc);
    EXPECT_EQ(validateMetadataBlock(View, Layout), MetadataOk);
  }
  {
    // A declared record without the text fields gets no texts; group 96
    // gives zeros.
    MetadataContext Ctx;
    const D Short[] = {D::record(12, 0, 0), D::end()};
    const D Layout[] = {D::embed(12, Short, "h", 0, 3),
                        D::embed(20, VCC_METADATA_DESCRIPTOR_VERSIONED_STRUCTURE_INFO,
                                 "g", 12, 96),
                        D::end()};
    void *Out;
    EXPECT_EQ(Ctx.fill(Layout, &Out), 0u);
    EXPECT_EQ(Ctx.totalSize(), 32u);
    EXPECT_EQ(word(Out, 0), 3u);
    for (uint32_t At = 12; At != 32; At += 4)
      EXPECT_EQ(word(Out, At), 0u);
  }
}

TEST(MetadataFill, VersionInfoTableIsTheBuilderBlock) {
  MetadataContext Ctx;
  const D *Layout = VCC_METADATA_DESCRIPTOR_VERSIONED_STRUCTURE_INFO_TABLE;
  void *Out;
  ASSERT_EQ(Ctx.fill(Layout, &Out), 0u);
  std::vector<uint8_t> Block(static_cast<uint8_t *>(Out),
                             static_cast<uint8_t *>(Out) + Ctx.totalSize());
  for (uint32_t Id = 0; Id != NumMetadataRecords; ++Id)
    EXPECT_EQ(word(Out, 20 * Id), Id);
  std::string Message;
  EXPECT_EQ(validateMetadataBlock(MetadataBlockView(Block.data(), Block.size()),
                                  Layout, &Message),
            MetadataOk)
      << Message;
  EXPECT_EQ(Block, vglc_test::buildSampleMetadataBlock(Layout));
}

TEST(MetadataFill, ObjectData) {
  struct Case {
    uint32_t Size;
    uint32_t Status;
    const char *Message;
  } Cases[] = {
      {10, MetadataInvalidInput,
       "Object file has illegal size, expected 4-byte aligned\n"},
      {12, 0, ""},
      {0, 0, ""},
  };
  const uint8_t Object[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const D Layout[] = {D::record(8, 0, 78), D::end()};
  for (const Case &C : Cases) {
    Fill F;
    F.Ctx.setObject(Object, C.Size);
    void *Out;
    EXPECT_EQ(F.Ctx.fill(Layout, &Out), C.Status) << C.Size;
    EXPECT_EQ(Messages, C.Message);
    if (C.Size == 12) {
      EXPECT_EQ(word(Out, 0), 3u);
      EXPECT_EQ(word(Out, 4), 8u);
      EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(Out) + 8, Object, 12), 0);
    }
  }
  Fill F;
  EXPECT_EQ(F.Ctx.fill(Layout, nullptr), MetadataInvalidInput);
  EXPECT_EQ(Messages, "Unable to read object file, compilation failed?\n");
}

TEST(MetadataFill, InfoLog) {
  const D *Layout = VCC_METADATA_DESCRIPTOR_ORVANE_INFO_LOG;
  MetadataClientAllocator Alloc{nullptr, [](void *, uint32_t Size) {
                                  return std::calloc(1, Size);
                                }};
  {
    MetadataContext Ctx;
    Ctx.setClientAllocator(&Alloc);
    Ctx.setInfoLog("ERROR: 0:1: 'x' : undeclared identifier\n");
    void *Out;
    ASSERT_EQ(Ctx.fill(Layout, &Out), 0u);
    auto *Log = static_cast<VCC_METADATA_ORVANE_INFO_LOG *>(Out);
    EXPECT_EQ(Log->length, 40u);
    EXPECT_STREQ(VGLCInfoLogText(Log),
                 "ERROR: 0:1: 'x' : undeclared identifier\n");
    EXPECT_EQ(Ctx.totalSize(), 8u + 41u); // the NUL behind the text
    EXPECT_EQ(validateMetadataBlock(MetadataBlockView(Out, Ctx.totalSize()),
                                    Layout),
              MetadataOk);
    std::free(Out);
  }
  // No record: the pipeline switches it off; no client and no program data.
  const uint32_t Description[8] = {0, 0, 0, 0, 0, 0, 1, 0};
  MetadataPipelineInterface Pipe{0, nullptr, nullptr, Description};
  for (int Way = 0; Way != 2; ++Way) {
    MetadataContext Ctx;
    Ctx.setInfoLog("text");
    uint8_t Buffer[8];
    if (Way == 0) {
      Ctx.setClientAllocator(&Alloc);
      Ctx.setPipelineInterface(&Pipe);
      Ctx.setCallerBuffer(Buffer, 8);
    }
    void *Out;
    ASSERT_EQ(Ctx.fill(Layout, &Out), 0u) << Way;
    EXPECT_EQ(Ctx.totalSize(), 8u);
    EXPECT_EQ(word(Out, 0) | word(Out, 4), 0u);
  }
}

TEST(MetadataFill, MalformedCallerTreesWriteNothing) {
  static D Cycle[2] = {D::end(), D::end()};
  Cycle[0] = D::embed(4, Cycle, "self", 0);
  const D SmallPart[] = {
      D::embed(8, VCC_METADATA_DESCRIPTOR_ORVANE_SO_DATA, "tf", 0), D::end()};
  const D Wide[] = {D::embed(0x20, VCC_METADATA_DESCRIPTOR_ORVANE_SO_DATA,
                             "tf", 0xFFFFFFF0u),
                    D::end()};
  const D SmallElement[] = {
      D::array(16, VCC_METADATA_DESCRIPTOR_ORVANE_PROGRAM_FS, "fs", 0, 0, 0, 0),
      D::end()};
  const D *Trees[] = {Cycle, SmallPart, Wide, SmallElement};
  for (const D *Tree : Trees) {
    Fill F;
    std::vector<uint8_t> Buffer(4096, 0xAA);
    F.Ctx.setCallerBuffer(Buffer.data(), uint32_t(Buffer.size()));
    void *Out = reinterpret_cast<void *>(8);
    EXPECT_EQ(F.Ctx.fill(Tree, &Out), MetadataInvalidInput);
    EXPECT_EQ(Out, nullptr);
    EXPECT_EQ(Messages,
              "Unexpected descriptor type, unable to fill out metadata.\n");
    EXPECT_EQ(Buffer, std::vector<uint8_t>(4096, 0xAA));
  }
}

TEST(MetadataFill, SymbolQueries) {
  uint32_t E[42] = {};
  E[26] = 1;
  E[27] = 2;
  E[28] = E[29] = 4; // components x and y used
  E[23] = 3;
  E[34] = 0b0100;
  EXPECT_EQ(symbolRegisterCount(E), 2u + 2u);
  EXPECT_EQ(symbolRegisterId(E, false), 13u);
  EXPECT_EQ(symbolRegisterId(E, true), 11u);
  E[28] = 4;
  E[26] = E[27] = 4;
  E[34] = 0;
  EXPECT_EQ(symbolRegisterCount(E), 1u);
  E[22] = 7;
  EXPECT_EQ(symbolRegisterId(E, false), 0xFFFFFFFFu);

  struct Case {
    uint32_t RegisterType, Semantic;
    bool IsInput, Gen0;
    uint32_t Skipped;
  } Cases[] = {
      {2, 0, false, false, 1},   {0, 9, false, false, 1},
      {1, 206, false, false, 1}, {0, 0, true, true, 0},
      {0, 140, true, false, 1},  {7, 140, true, false, 0},
      {0, 140, false, false, 0}, {0, 152, false, true, 1},
      {0, 152, true, false, 1},  {0, 152, false, false, 0},
      {7, 150, true, false, 0},
  };
  for (const Case &C : Cases) {
    E[22] = C.RegisterType;
    E[33] = C.Semantic;
    EXPECT_EQ(isSymbolSkipped(E, C.IsInput, C.Gen0), C.Skipped)
        << C.RegisterType << " " << C.Semantic;
  }
  EXPECT_EQ(baryIndexToSemantic(0), 9u);
  EXPECT_EQ(baryIndexToSemantic(5), 14u);
  EXPECT_EQ(baryIndexToSemantic(6), 0u);
}

TEST(MetadataVerify, VersionsAgainstTheTable) {
  MetadataContext Reporter;
  Reporter.setReporter(77, collect);
  // Our own tables all agree with the version table.
  for (unsigned I = 0; I != numMetadataDescriptorLists(); ++I) {
    Messages.clear();
    EXPECT_EQ(verifyMetadata(&Reporter, metadataDescriptorLists()[I].List), 0u)
        << metadataDescriptorLists()[I].Name;
    EXPECT_EQ(Messages, "");
  }
  D MinorBehavior = D::record(44, 9, 12);
  D MinorStats = D::record(8, 1, 46);
  D MajorAllocation = D::record(20, 0, 1);
  MajorAllocation.majorVersion = 2;
  struct Case {
    const char *Name;
    std::vector<D> List;
    uint32_t Status;
    const char *Message;
  } Cases[] = {
      {"minor differences go on",
       {MinorBehavior, MinorStats, D::end()},
       128,
       "Minor version mismatch for structure ORVANE_SHADER_BEHAVIOR, 9 != "
       "11.\nMinor version mismatch for structure SHADER_STATS, 1 != 0.\n"},
      {"a major difference stops",
       {MajorAllocation, MinorBehavior, D::end()},
       129,
       "Major version mismatch for structure ALLOCATION, 2 != 1, structure "
       "verification failed.\n"},
      {"unknown structure id",
       {D::record(4, 0, 200), D::end()},
       133,
       "Unrecognized structure id 200, structure verification failed.\n"},
      {"other kinds are skipped", {D(7, 4), D::end()}, 0, ""},
  };
  for (const Case &C : Cases) {
    Messages.clear();
    EXPECT_EQ(verifyMetadata(&Reporter, C.List.data()), C.Status) << C.Name;
    EXPECT_EQ(Messages, C.Message) << C.Name;
    Messages.clear();
    EXPECT_EQ(verifyMetadata(nullptr, C.List.data()), C.Status) << C.Name;
    EXPECT_EQ(Messages, "");
  }
  // Nested lists: through parts and pointers, counted arrays included.
  const D Inner[] = {MinorBehavior, D::end()};
  const D Outer[] = {
      D::array(44, Inner, "p", 0, 0, 0, 0),
      D::embed(44, Inner, "e", 4),
      D::end()};
  Messages.clear();
  EXPECT_EQ(verifyMetadata(&Reporter, Outer), 128u);
  EXPECT_EQ(Messages.size(), 2 * std::strlen("Minor version mismatch for "
                                             "structure ORVANE_SHADER_BEHAVIOR"
                                             ", 9 != 11.\n"));
  // A cyclic caller tree ends.
  static D Cycle[2] = {D::end(), D::end()};
  Cycle[0] = D::embed(4, Cycle, "self", 0);
  EXPECT_EQ(verifyMetadata(nullptr, Cycle), MetadataInvalidInput);
}

} // namespace
