//===- MetadataBlockReaderTest.cpp - Checked reads of metadata blocks ----===//
#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"

#include "MetadataBlockBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vcc;
using vglc_test::MetadataBlockArray;
using vglc_test::MetadataBlockBuilder;

namespace {

uint32_t validate(const std::vector<uint8_t> &Block,
                  const MetadataDescriptor *Layout, std::string *Message) {
  // A copy of exactly the block's size, so that a read past its end is a
  // sanitizer report rather than a read of the vector's spare capacity.
  std::unique_ptr<uint8_t[]> Copy(new uint8_t[Block.size() ? Block.size() : 1]);
  if (!Block.empty())
    std::memcpy(Copy.get(), Block.data(), Block.size());
  return validateMetadataBlock(MetadataBlockView(Copy.get(), Block.size()),
                               Layout, Message);
}

void setWord(std::vector<uint8_t> &Block, uint32_t At, uint32_t V) {
  vglc_test::setBlockWord(Block, At, V);
}

uint32_t getWord(const std::vector<uint8_t> &Block, uint32_t At) {
  return vglc_test::blockWord(Block, At);
}

TEST(MetadataBlockReader, BuilderBlocksOfEveryLayoutValidate) {
  for (unsigned I = 0; I != numMetadataDescriptorLists(); ++I) {
    const NamedMetadataDescriptor &N = metadataDescriptorLists()[I];
    SCOPED_TRACE(N.Name);
    std::string Message = "unset";
    for (unsigned Elements : {0u, 1u, 3u}) {
      std::vector<uint8_t> Block =
          vglc_test::buildSampleMetadataBlock(N.List, Elements);
      EXPECT_EQ(validate(Block, N.List, &Message), MetadataOk) << Message;
      EXPECT_EQ(Message, "");
    }
    // The static image alone: every offset 0, every count 0.
    std::vector<uint8_t> Zero(metadataStaticSize(N.List), 0);
    EXPECT_EQ(validate(Zero, N.List, &Message), MetadataOk) << Message;
  }
}

TEST(MetadataBlockReader, BuilderLaysOutLikeTheFill) {
  const MetadataDescriptor *Layout = VCC_METADATA_DESCRIPTOR_MK1_VS_SHADER;
  MetadataBlockBuilder B(Layout);
  EXPECT_EQ(B.staticSize(), 261u);
  ORVANE_SHADER_BEHAVIOR Behavior{};
  Behavior.numFlowInst = 7;
  B.set("shaderBehavior", Behavior);
  EXPECT_EQ(B.recordOffset("vs.vsInputs"), 204u);
  EXPECT_EQ(B.recordOffset("vs.clipCullInfo_Mk1"), 252u);
  EXPECT_EQ(B.recordOffset("vsdsgs"), MetadataBlockBuilder::NoRecord);
  std::vector<MK1_CLIPPLANE_INFO> Planes = {{1, 16}, {2, 32}};
  MK1_CLIPPLANES Clip{2, B.appendRecords(Planes)};
  EXPECT_EQ(Clip.clipPlanes, 261u); // dynamic offset 0, right behind
  B.set("vs.clipCullInfo_Mk1", Clip);
  const char Name[] = "abc";
  EXPECT_EQ(B.append(Name, 3), 261u + 16u);
  EXPECT_EQ(B.append(Name, 1), 261u + 24u); // dynamic offset 24, not 19
  std::vector<uint8_t> Block = B.finish();
  ASSERT_EQ(Block.size(), 286u);
  ALLOCATION A;
  ASSERT_TRUE(readMetadataRecord(MetadataBlockView(Block.data(), Block.size()),
                                 0, A));
  EXPECT_EQ(A.metadataSize, 286u);
  EXPECT_EQ(A.metadataStaticSize, 261u);
  EXPECT_EQ(A.metadataDynamicSize, 25u);
  EXPECT_EQ(A.metadataPaddingSize, 3u + 5u);
  EXPECT_EQ(getWord(Block, 140 + 32), 7u);
  EXPECT_EQ(validate(Block, Layout, nullptr), MetadataOk);

  // A program element is placed when a path first goes through it.
  MetadataBlockBuilder P(VCC_METADATA_DESCRIPTOR_ORVANE_PROGRAM);
  uint32_t Fs = P.recordOffset("fs.shaderBehavior");
  EXPECT_EQ(Fs, 80u + 108u);
  EXPECT_EQ(P.word(28), 80u);
  EXPECT_EQ(P.word(48), 0u);
  std::vector<uint8_t> Program = P.finish();
  EXPECT_EQ(Program.size(), 80u + 372u);
  EXPECT_EQ(validate(Program, VCC_METADATA_DESCRIPTOR_ORVANE_PROGRAM, nullptr),
            MetadataOk);
}


// Every offset member of every layout's sample block, corrupted each way,
// is refused with its path.
TEST(MetadataBlockReader, CorruptOffsetsAndCountsAreRefused) {
  unsigned Checked = 0;
  for (unsigned I = 0; I != numMetadataDescriptorLists(); ++I) {
    const NamedMetadataDescriptor &N = metadataDescriptorLists()[I];
    std::vector<uint8_t> Good = vglc_test::buildSampleMetadataBlock(N.List, 2);
    for (const MetadataBlockArray &A :
         vglc_test::listMetadataBlockArrays(Good, N.List)) {
      for (const vglc_test::MetadataBlockCorruption &C :
           vglc_test::metadataBlockCorruptions()) {
        std::vector<uint8_t> Bad = Good;
        if (!C.Apply(Bad, A))
          continue;
        std::string Message;
        EXPECT_EQ(validate(Bad, N.List, &Message), MetadataFailure)
            << N.Name << " " << A.Path << ": " << C.Name;
        // A count may be shared by several arrays of the record (the
        // streams of a geometry shader): the first of them is named.
        std::string Expected = A.Path;
        if (std::strncmp(C.Name, "count", 5) == 0)
          Expected = A.Path.substr(0, A.Path.rfind('.') + 1);
        EXPECT_NE(Message.find(Expected), std::string::npos)
            << N.Name << " " << C.Name << ": " << Message;
        ++Checked;
      }
    }
  }
  EXPECT_GT(Checked, 1000u);
}

TEST(MetadataBlockReader, EveryTruncationIsRefused) {
  for (unsigned I = 0; I != numMetadataDescriptorLists(); ++I) {
    const NamedMetadataDescriptor &N = metadataDescriptorLists()[I];
    std::vector<uint8_t> Good = vglc_test::buildSampleMetadataBlock(N.List, 1);
    // Lists of empty parts hold no record: an empty block is theirs.
    if (validate({}, N.List, nullptr) == MetadataOk)
      continue;
    for (size_t Size = 0; Size < Good.size(); ++Size) {
      std::vector<uint8_t> Cut(Good.begin(), Good.begin() + Size);
      std::string Message;
      ASSERT_EQ(validate(Cut, N.List, &Message), MetadataFailure)
          << N.Name << " cut to " << Size;
      ASSERT_FALSE(Message.empty());
    }
  }
}

TEST(MetadataBlockReader, AliasedArraysMayNotAddUpPastTheBlock) {
  // Both masks of a texture usage record name the same 4096 bytes: each
  // fits, together they claim more than the block holds.
  const MetadataDescriptor *Layout = VCC_METADATA_DESCRIPTOR_ORVANE_SHADER_TEXTURE_USAGE;
  MetadataBlockBuilder B(Layout);
  std::vector<uint32_t> Words(1024, 0x55);
  uint32_t At = B.append(Words.data(), Words.size() * 4);
  ORVANE_SHADER_TEXTURE_USAGE U{{1024, At}, {1024, At}};
  B.set("", U);
  std::string Message;
  EXPECT_EQ(validate(B.finish(), Layout, &Message), MetadataFailure);
  EXPECT_NE(Message.find("textureUsedInTexelFetchMask.words: arrays add up"),
            std::string::npos)
      << Message;
  U.textureUsedInTexelFetchMask.numWords = 0;
  B.set("", U);
  EXPECT_EQ(validate(B.finish(), Layout, &Message), MetadataOk) << Message;
}

TEST(MetadataBlockReader, DeclaredRecordSizeRules) {
  // A caller whose ORVANE_SO_DATA has only the three leading words knows no
  // arrays: whatever lies behind them is not checked.
  const MetadataDescriptor Short[] = {
      MetadataDescriptor::record(12, 1, 50), MetadataDescriptor::end()};
  std::vector<uint8_t> Block(20, 0);
  setWord(Block, 4, 5);            // numElements
  setWord(Block, 12, 0xFFFFFFF0u); // elements, outside the 12 bytes
  std::string Message;
  EXPECT_EQ(validate(Block, Short, &Message), MetadataOk) << Message;
  const MetadataDescriptor Full[] = {
      MetadataDescriptor::record(20, 1, 50), MetadataDescriptor::end()};
  EXPECT_EQ(validate(Block, Full, &Message), MetadataFailure);
  EXPECT_NE(Message.find("elements:"), std::string::npos) << Message;
  // A longer, newer record must still lie inside the block.
  const MetadataDescriptor Long[] = {
      MetadataDescriptor::record(24, 2, 50), MetadataDescriptor::end()};
  setWord(Block, 4, 0);
  EXPECT_EQ(validate(Block, Long, &Message), MetadataFailure);
  EXPECT_NE(Message.find("ORVANE_SO_DATA of 24 bytes"), std::string::npos)
      << Message;
}

TEST(MetadataBlockReader, MalformedDescriptorsAreRefused) {
  std::vector<uint8_t> Block(64, 0);
  std::string Message;
  const MetadataDescriptor UnknownKind[] = {MetadataDescriptor(7, 4),
                                            MetadataDescriptor::end()};
  EXPECT_EQ(validate(Block, UnknownKind, &Message), MetadataFailure);
  EXPECT_NE(Message.find("unexpected descriptor type 7"), std::string::npos);
  const MetadataDescriptor CountedInLayout[] = {
      MetadataDescriptor::array(8, VCC_METADATA_DESCRIPTOR_ORVANE_SO_BUFFER,
                                "buffers", 0, 0, 4, 32),
      MetadataDescriptor::end()};
  EXPECT_EQ(validate(Block, CountedInLayout, &Message), MetadataFailure);
  const MetadataDescriptor UnknownRecord[] = {
      MetadataDescriptor::record(4, 0, 96), MetadataDescriptor::end()};
  EXPECT_EQ(validate(Block, UnknownRecord, &Message), MetadataFailure);
  EXPECT_NE(Message.find("unrecognized structure id 96"), std::string::npos);
  EXPECT_EQ(validate(Block, nullptr, &Message), MetadataFailure);
}

TEST(MetadataBlockReader, TypedReadsStayInsideTheView) {
  const uint8_t Bytes[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 'o', 'k', 0, 'x'};
  MetadataBlockView View(Bytes, sizeof(Bytes));
  uint32_t W;
  EXPECT_TRUE(readMetadataWord(View, 12, W));
  EXPECT_FALSE(readMetadataWord(View, 13, W));
  EXPECT_FALSE(readMetadataWord(View, ~0ull, W));
  EXPECT_EQ(W, 0u);

  // Declared smaller than compiled: the tail is zero.
  ORVANE_SO_DATA So;
  EXPECT_TRUE(readMetadataRecord(View, 0, 8, So));
  EXPECT_EQ(So.rasterizedStream, 1u);
  EXPECT_EQ(So.numElements, 2u);
  EXPECT_EQ(So.numBuffers, 0u);
  // Declared larger than compiled: only the compiled size is copied.
  MK2_MERGED_SHADER_INPUTS M;
  EXPECT_TRUE(readMetadataRecord(View, 4, 4096, M));
  EXPECT_EQ(M.primitiveIDRegID, 0x78006b6fu);
  // Past the end: refused and zero.
  EXPECT_FALSE(readMetadataRecord(View, 8, So));
  EXPECT_EQ(So.rasterizedStream, 0u);

  ORVANE_SO_BUFFER B;
  EXPECT_TRUE(readMetadataElement(View, 4, 1, 0, 8, B));
  EXPECT_EQ(B.vertexStride, 2u);
  EXPECT_FALSE(readMetadataElement(View, 4, 1, 1, 8, B));  // index >= count
  EXPECT_FALSE(readMetadataElement(View, 4, 9, 1, 8, B));  // past the end
  EXPECT_FALSE(readMetadataElement(View, 0, 1, 0, 8, B));  // null

  EXPECT_STREQ(metadataText(View, 12), "ok");
  EXPECT_EQ(metadataText(View, 15), nullptr); // no NUL before the end
  EXPECT_EQ(metadataText(View, 16), nullptr);
  EXPECT_EQ(metadataText(View, 0), nullptr);
  EXPECT_NE(metadataBytes(View, 12, 4), nullptr);
  EXPECT_EQ(metadataBytes(View, 12, 5), nullptr);
}

} // namespace
