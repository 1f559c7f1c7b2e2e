//===- InterfaceSweep.h - Corpus shaders through the interface --*- C++ -*-===//
//
// The jobs of a corpus sweep (the pass shaders of a conformance file, the
// three.js stages), the compile request every sweep makes for one, and a
// pool of threads, each with its own client and context, that checks every
// job once.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_INTERFACESWEEP_H
#define VGLC_TESTS_INTERFACESWEEP_H

#include "ConformanceCases.h"
#include "ParallelContexts.h"
#include "TestClient.h"

#include "vglc/vglc.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vglc_test {

struct SweepJob {
  std::string Id;
  uint32_t Stage;
  std::string Text;
};

// The distinct pass shaders of one conformance file, ids prefixed; empty
// without the conformance data.
inline std::vector<SweepJob> conformancePassJobs(const char *File,
                                                 const std::string &Prefix) {
  std::vector<SweepJob> Jobs;
  std::string Dir = conformanceDir();
  if (Dir.empty())
    return Jobs;
  for (const ConformanceShader &S :
       distinctShaders(loadConformanceCases(Dir + "/" + File), {"pass"},
                       ShaderIdentity::StageAndText))
    Jobs.push_back({Prefix + S.id, interfaceStage(S.stage), S.text});
  return Jobs;
}

// The three.js stages as "three/<file>"; empty without the corpus.
inline std::vector<SweepJob> threeStageJobs() {
  std::vector<SweepJob> Jobs;
  for (const ApplicationShader &S : threeShaders())
    Jobs.push_back({"three/" + S.name, S.stage, readTextFile(S.path)});
  return Jobs;
}

// The request of a sweep: a strict GLSL ES compile of the job's text.
inline unsigned compileSweepJob(void *Ctx, const SweepJob &J,
                                VGLC_COMPILETOIR_RESULT &Result) {
  constexpr uint32_t DisableImplicitConv = 1u << 13;
  VGLC_SRCSHADER Request{};
  Request.stage = J.Stage;
  Request.options.allVGLCOptions[0] = DisableImplicitConv;
  Request.source = J.Text.c_str();
  Request.sourceSize = uint32_t(J.Text.size() + 1);
  return VGLCCompileToIRShader(Ctx, &Request, &Result);
}

// Check(Client, Ctx, I) for every job I on up to MaxThreads threads; the
// results by job.
inline std::vector<std::string>
runSweepJobs(size_t Count,
             const std::function<std::string(TestClient &, void *, size_t)> &Check,
             unsigned MaxThreads = 8) {
  std::vector<std::string> Problems(Count);
  runOnContexts(
      Count,
      [&](TestClient &Client, void *Ctx, size_t I) {
        Problems[I] = Check(Client, Ctx, I);
      },
      MaxThreads);
  return Problems;
}

// The three.js entries ("three/...") of a known list of stage ids and
// reasons, one tab-separated entry a line.
inline std::map<std::string, std::string>
threeKnownStages(const std::string &ListPath) {
  std::map<std::string, std::string> Known;
  for (const auto &[Key, Reason] : loadReasonList(ListPath, '\t'))
    if (Key.rfind("three/", 0) == 0)
      Known[Key] = Reason;
  return Known;
}

// "  ID: PROBLEM" lines of the jobs that have a problem.
inline std::string sweepFailures(const std::vector<SweepJob> &Jobs,
                                 const std::vector<std::string> &Problems) {
  std::string Failures;
  for (size_t I = 0; I != Jobs.size() && I != Problems.size(); ++I)
    if (!Problems[I].empty())
      Failures += "  " + Jobs[I].Id + ": " + Problems[I] + "\n";
  return Failures;
}

} // namespace vglc_test

#endif // VGLC_TESTS_INTERFACESWEEP_H
