//===- MetadataToolTestSupport.h - Helpers of the metadata tool tests -*- C++ -*-===//
#ifndef VGLC_TESTS_TOOLS_METADATA_METADATATOOLTESTSUPPORT_H
#define VGLC_TESTS_TOOLS_METADATA_METADATATOOLTESTSUPPORT_H

#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

#include "MetadataBlockBuilder.h"

#include "llvm/Support/raw_ostream.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vglc_test {

// A block in memory of exactly its size, so that a read past its end is a
// sanitizer report rather than a read of a vector's spare capacity.
class ExactBlock {
public:
  explicit ExactBlock(const std::vector<uint8_t> &Bytes)
      : Data(new uint8_t[Bytes.empty() ? 1 : Bytes.size()]), Size(Bytes.size()) {
    if (!Bytes.empty())
      std::memcpy(Data.get(), Bytes.data(), Bytes.size());
  }
  vcc::MetadataBlockView view() const {
    return vcc::MetadataBlockView(Data.get(), Size);
  }

private:
  std::unique_ptr<uint8_t[]> Data;
  size_t Size;
};

inline std::string dumpBlock(const std::vector<uint8_t> &Bytes,
                             const vcc::MetadataDescriptor *Layout,
                             uint32_t *Status = nullptr,
                             const vcc::MetadataToolContext *Context = nullptr) {
  ExactBlock Block(Bytes);
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  uint32_t S = vcc::dumpMetadata(OS, Context, Layout, Block.view());
  OS.flush();
  if (Status)
    *Status = S;
  return Text;
}

inline std::string compareBlocks(const std::vector<uint8_t> &A,
                                 const std::vector<uint8_t> &B,
                                 const vcc::MetadataDescriptor *Layout,
                                 uint32_t *Status = nullptr,
                                 const vcc::MetadataToolContext *Context = nullptr) {
  ExactBlock BlockA(A), BlockB(B);
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  uint32_t S =
      vcc::compareMetadata(OS, Context, BlockA.view(), BlockB.view(), Layout);
  OS.flush();
  if (Status)
    *Status = S;
  return Text;
}

inline void setWord(std::vector<uint8_t> &Block, uint32_t At, uint32_t V) {
  setBlockWord(Block, At, V);
}

inline uint32_t getWord(const std::vector<uint8_t> &Block, uint32_t At) {
  return blockWord(Block, At);
}

// A record-list block holding one record.
template <typename Record>
std::vector<uint8_t> recordBlock(const vcc::MetadataDescriptor *List,
                                 const Record &R) {
  MetadataBlockBuilder B(List);
  B.set("", R);
  return B.finish();
}

// Calls Check(list, member, corruption, corrupt block) for every corruption
// of every offset member of every list's sample block; returns how many.
template <typename CheckFn> unsigned forEachCorruptBlock(CheckFn Check) {
  unsigned Count = 0;
  for (unsigned I = 0; I != vcc::numMetadataDescriptorLists(); ++I) {
    const vcc::NamedMetadataDescriptor &N = vcc::metadataDescriptorLists()[I];
    std::vector<uint8_t> Good = buildSampleMetadataBlock(N.List, 2);
    for (const MetadataBlockArray &A : listMetadataBlockArrays(Good, N.List))
      for (const MetadataBlockCorruption &C : metadataBlockCorruptions()) {
        std::vector<uint8_t> Bad = Good;
        if (!C.Apply(Bad, A))
          continue;
        Check(N, A, C, Good, Bad);
        ++Count;
      }
  }
  return Count;
}

inline std::vector<std::string> lines(const std::string &Text) {
  std::vector<std::string> Out;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos)
      End = Text.size();
    Out.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Out;
}

} // namespace vglc_test

#endif // VGLC_TESTS_TOOLS_METADATA_METADATATOOLTESTSUPPORT_H
