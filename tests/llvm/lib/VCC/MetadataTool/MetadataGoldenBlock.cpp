//===- MetadataGoldenBlock.cpp - Writes the block of a vglc-meta golden --===//
//
//   vglc-meta-golden-block LAYOUT CASE OUT [corrupt]
//
// With "corrupt", the first offset member of the block points past its end.
//
//===----------------------------------------------------------------------===//
#include "GoldenCases.h"

#include "MetadataBlockBuilder.h"

#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

#include <cstdio>
#include <cstring>

int main(int Argc, char **Argv) {
  if (Argc != 4 && !(Argc == 5 && std::strcmp(Argv[4], "corrupt") == 0)) {
    std::fprintf(stderr, "usage: vglc-meta-golden-block LAYOUT CASE OUT\n");
    return 2;
  }
  const vglc_test::MetadataGoldenCase *C =
      vglc_test::findMetadataGoldenCase(Argv[1], Argv[2]);
  const vcc::MetadataDescriptor *Layout = vcc::findMetadataLayout(Argv[1]);
  if (!C || !Layout) {
    std::fprintf(stderr, "no golden case %s.%s\n", Argv[1], Argv[2]);
    return 2;
  }
  std::vector<uint8_t> Block = C->Build(Layout);
  if (Argc == 5) {
    std::vector<vglc_test::MetadataBlockArray> Arrays =
        vglc_test::listMetadataBlockArrays(Block, Layout);
    if (Arrays.empty() ||
        !vglc_test::metadataBlockCorruptions()[0].Apply(Block, Arrays[0])) {
      std::fprintf(stderr, "%s.%s has no offset to corrupt\n", Argv[1], Argv[2]);
      return 2;
    }
  }
  std::FILE *F = std::fopen(Argv[3], "wb");
  if (!F || std::fwrite(Block.data(), 1, Block.size(), F) != Block.size() ||
      std::fclose(F) != 0) {
    std::fprintf(stderr, "cannot write %s\n", Argv[3]);
    return 2;
  }
  return 0;
}
