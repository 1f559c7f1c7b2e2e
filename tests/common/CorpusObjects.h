//===- CorpusObjects.h - Corpus programs to checked GPU objects -*- C++ -*-===//
//
// The programs of a corpus linked through VGLCLinkProgram with their program
// binary, and the checks every object of such a link must pass: the
// writer's section table, the stage's hardware-shader metadata (accepted,
// filled again under strict validation, with the SHADER_STATS text of
// computeShaderStats), a listing of exactly its code words, and every word
// re-assembling to itself through vgpu-mc (the listings of many links go
// through one vgpu-mc process, up to 32 of one chip a run). A link may carry settings a
// driver turns on: option bits, debug-control bits, link flags, a timing
// report, and a look at the result before it is released.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_CORPUSOBJECTS_H
#define VGLC_TESTS_CORPUSOBJECTS_H

#include "ClientOptions.h"
#include "TestClient.h"
#include "vglc/vglc.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vglc_test {

struct CorpusProgram {
  std::string Id;
  // Stage code and text of every shader, in link order.
  std::vector<std::pair<uint32_t, std::string>> Shaders;
  // Files on disk (for a vglcc process), in the same order.
  std::vector<std::string> Files;
  bool Separable = false;
  // False: the program must not link (glslangValidator rejects it).
  bool ShouldLink = true;
  // The shader texts are SPIR-V modules (entry point "main").
  bool Spirv = false;
  // Why the program cannot be linked at all (e.g. glslang refuses a stage
  // of it): its problem, without a link.
  std::string Unlinkable;
};

// What a link turns on beyond the corpus default.
struct LinkSettings {
  // Option bits of the compiles and the link; debug-control bits of the
  // link's control record.
  vglc_tools::ClientSettings Options;
  // Asks for the link's pass-timing report.
  bool TimingReport = false;
  // VGLC_LINK_* bits besides the program binary (and SSO of a separable
  // program).
  uint32_t LinkFlags = 0;
  // VGLC_DUMP_* bits of the link's shaders (their dumps reach the client's
  // print callback).
  uint32_t LinkDumps = 0;
  // Called with the context and the result of a link that succeeded, before
  // the result is released.
  std::function<void(void *, const VGLC_LINKPROGRAM_RESULT &)> OnResult;
};

struct LinkedProgram {
  unsigned Code = 1;
  bool Compiled = false;
  std::string Log;
  std::string Binary;
  std::vector<uint32_t> ShaderTypes;
  std::vector<std::vector<uint8_t>> Metadata;
  std::vector<uint8_t> ProgramMetadata;
  // The pass-timing report when it was asked for ("" otherwise).
  std::string TimingReport;
};

// A copy of a metadata block (its size in word 1); empty for none.
std::vector<uint8_t> copyMetadataBlock(const void *Block);

LinkedProgram linkCorpusProgram(TestClient &Client, void *Ctx,
                                const CorpusProgram &P,
                                const LinkSettings &S = {});

struct ObjectCounts {
  size_t Words = 0, Inexpressible = 0;
};

// The code words of one object for vgpu-mc, and what it made of them.
struct ListingJob {
  std::vector<uint32_t> Words;
  uint32_t Gen = 0, Chip = 0;
  std::string Problem; // "" when every word re-assembles to itself
  ObjectCounts C;
};

// The listings of one link's objects, in order, waiting for vgpu-mc.
struct ProgramListings {
  std::vector<std::string> Names;
  std::vector<ListingJob> Jobs;
  // Once reassembled: the first object's difference ("" for none); the
  // words of the objects up to it are added to C.
  std::string problem(ObjectCounts &C) const;
};

// "" when the object Bytes and its hardware-shader metadata are what they
// must be, else the first problem; its code words go to Job for vgpu-mc.
std::string objectProblem(const std::string &Bytes,
                          const std::vector<uint8_t> &Metadata,
                          ListingJob &Job);

// "" when a link that succeeded has one object per hardware shader in its
// binary, accepted program metadata and objects that pass objectProblem;
// their listings go to Out.
std::string linkedObjectsProblem(const LinkedProgram &L, ProgramListings &Out);

// Every listing of Programs back through vgpu-mc, up to 32 of one chip a
// process, the processes on worker threads.
void reassembleListings(const std::vector<ProgramListings *> &Programs);

// The library options the corpus suites link under: the simple pipeline's
// validator after its last pass, and the backend's meaning checks
// (VGLC_MEANING_CHECKS in the environment names another set). False when
// the library lacks the option.
bool validateSimplePipeline();
bool enableMeaningChecks();

// The three.js programs of ../shared/bench/three (a vertex and a fragment
// shader each, files on disk); none without the corpus.
std::vector<CorpusProgram> threeCorpusPrograms();
// The conformance cases of File (gles2.jsonl, gles3.jsonl) that should link
// and that the compile list does not exclude; none without the corpus.
std::vector<CorpusProgram> conformanceCorpusPrograms(const char *File);

} // namespace vglc_test

#endif // VGLC_TESTS_CORPUSOBJECTS_H
