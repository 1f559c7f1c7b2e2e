//===- LLVMArenaTest.cpp - Arenas shared with the LLVM library -----------===//
//
// Our code and libLLVM allocate from one arena in turn (the register
// allocator's split copies and the spiller's instructions both take slot
// index entries from SlotIndexes' allocator). Whatever the library hands out
// after our code started a slab must be readable from our code, also in an
// ASan tree.
//
//===----------------------------------------------------------------------===//
#include "llvm/Support/Allocator.h"
#include "llvm/Support/StringSaver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LLVMArena, LibraryPiecesAfterOurSlabAreReadable) {
  llvm::BumpPtrAllocator Arena;
  llvm::StringSaver Saver(Arena);
  std::vector<llvm::StringRef> Saved;
  // Ours starts each slab (an inline Allocate in this file); the library's
  // StringSaver::save fills the rest of it and spills into the next one.
  for (unsigned Slab = 0; Slab < 3; ++Slab) {
    auto *Mine = static_cast<char *>(Arena.Allocate(4000, llvm::Align(8)));
    Mine[0] = char(Slab);
    for (unsigned I = 0; I < 40; ++I)
      Saved.push_back(Saver.save("piece " + std::to_string(Slab * 40 + I)));
  }
  ASSERT_EQ(Saved.size(), 120u);
  for (unsigned I = 0; I < Saved.size(); ++I)
    EXPECT_EQ(std::string(Saved[I].data(), Saved[I].size()),
              "piece " + std::to_string(I));
}

} // namespace
