//===- SampleLinkResults.h - Link results built for tests -------*- C++ -*-===//
//
// Until the backend writes objects, link results come from here: per stage a
// small GPU object, a hardware-shader record whose metadata tree is laid out
// by MetadataBlockBuilder (with its transform-feedback lists), and GLSL
// symbol data with strings, array-size lists, block-member and description
// records; for the program the driver data, a program object and the log.
// The program-binary tests and the fuzz seeds write them.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_COMMON_SAMPLELINKRESULTS_H
#define VGLC_TESTS_COMMON_SAMPLELINKRESULTS_H

#include "gl_core/ProgramBinary.h"
#include "vglc/vglc.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vglc_test {

struct SampleShaderShape {
  uint32_t Stage = VGLC_STAGE_FRAGMENT;
  bool Binning = false;      // flag bit 0 of the root record
  uint32_t RecordsPerKind = 1; // for the kinds in KindMask
  uint32_t KindMask = 0x7FFFF;
  uint32_t TfOutputs = 0, TfBuffers = 0;
  uint32_t ObjectBytes = 64; // code bytes of the object
};

struct SampleProgramShape {
  std::vector<SampleShaderShape> Shaders;
  uint32_t DriverDataBytes = 0;
  bool WithProgramObject = false;
  std::string InfoLog;
  vglc::ProgramBinaryFlags Flags;
};

// The blocks of one shader; the record points into them.
struct SampleShader {
  std::vector<uint8_t> Object;
  std::vector<uint8_t> Tree;
  std::deque<std::vector<VGLC_GLSL_SYMBOL>> Arrays;
  std::deque<std::string> Strings;
  std::deque<std::vector<uint32_t>> Lists;
  std::deque<VGLC_GLSL_BLOCK_MEMBER> Members;
  std::deque<VGLC_GLSL_SYMBOL_DESCRIPTION> Descriptions;
  std::vector<uint32_t> TfOutputs, TfBuffers;
  uint32_t TfHandles[2] = {};
  VGLC_METADATA_HWSHADER Record{};
};

struct SampleLinkResult {
  SampleLinkResult() = default;
  SampleLinkResult(const SampleLinkResult &) = delete;
  ~SampleLinkResult();
  std::deque<SampleShader> Shaders;
  VGLC_LINKPROGRAM_RESULT Result{};
  std::vector<vglc::BinaryPiece> Pieces;
  std::vector<uint8_t> DriverData, ProgramObject;
  VGLC_LINKPROGRAM_DATA Request{};
  vglc::BinaryPiece ProgramObjectPiece;
  std::string InfoLog;
  vglc::ProgramBinaryFlags Flags;
};

std::unique_ptr<SampleLinkResult> buildSampleLinkResult(const SampleProgramShape &Shape);

// The shapes the tests and the fuzz seeds write: compute alone, vertex and
// fragment, a binning variant, the five graphics stages, with and without
// symbols, feedback, driver data, program object and log.
std::vector<SampleProgramShape> sampleProgramShapes();

// Writes Sample's program binary through writeProgramBinary with the
// context's client; empty when the writer refuses.
std::vector<uint8_t> writeSampleProgramBinary(void *Context,
                                              SampleLinkResult &Sample);

// The first field in which two symbol data differ, or empty when every
// active record, string, list, member and description record agrees.
std::string describeSymbolDataDifference(const VGLC_GLSL_SYMBOLDATA &A,
                                         const VGLC_GLSL_SYMBOLDATA &B);

} // namespace vglc_test

#endif // VGLC_TESTS_COMMON_SAMPLELINKRESULTS_H
