//===- GoldenCases.h - The metadata blocks of the vglc-meta goldens -*- C++ -*-===//
//
// Each golden is a block of one layout made by the test block builder:
// LAYOUT.CASE.bin beside its dump LAYOUT.CASE.txt and, for a case that
// changes the layout's "sample" block, LAYOUT.CASE.diff (the diff of the
// sample against it).
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_TOOLS_METADATA_GOLDENCASES_H
#define VGLC_TESTS_TOOLS_METADATA_GOLDENCASES_H

#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vglc_test {

struct MetadataGoldenCase {
  const char *Layout;
  const char *Case;
  // Diffed against LAYOUT.sample.
  bool Diff;
  std::vector<uint8_t> (*Build)(const vcc::MetadataDescriptor *Layout);
};

const std::vector<MetadataGoldenCase> &metadataGoldenCases();
const MetadataGoldenCase *findMetadataGoldenCase(const std::string &Layout,
                                                 const std::string &Case);

// The offset of the record at a member path in a block ("fs.shaderBehavior";
// stage pointers are followed), or ~0u.
uint32_t findRecordInBlock(const std::vector<uint8_t> &Block,
                           const vcc::MetadataDescriptor *Layout,
                           const std::string &Path);

} // namespace vglc_test

#endif // VGLC_TESTS_TOOLS_METADATA_GOLDENCASES_H
