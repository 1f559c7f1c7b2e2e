//===- LinkObjectsBench.cpp - three.js programs linked to GPU objects -----===//
//
// Per three.js program: the time of compiling its two stages and of linking
// them into GPU objects (the link's share is the machine road), and per
// hardware shader of the result the object's bytes, its instructions and
// its full and half registers (words 3 and 4 of its shader information).
// Programs whose link stops are counted and named once.
//
//===----------------------------------------------------------------------===//
#include "BenchClient.h"
#include "BenchLink.h"
#include "ConformanceCases.h"
#include "ProgramObjects.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vglc_bench::Measured;
using vglc_bench::linkOnce;
using Client = vglc_bench::BenchClient;

uint32_t word(const std::string &B, uint64_t At) {
  if (At + 4 > B.size())
    return 0;
  uint32_t W;
  std::memcpy(&W, B.data() + At, 4);
  return W;
}

// Section Type's entry of an object: offset and element count, or false.
bool section(const std::string &O, uint32_t Type, uint32_t &Offset,
             uint32_t &Count) {
  uint32_t Table = word(O, 20), N = word(O, 24);
  for (uint32_t I = 0; I != N && Table + 20ull * (I + 1) <= O.size(); ++I)
    if (word(O, Table + 20 * I) == Type) {
      Offset = word(O, Table + 20 * I + 4);
      Count = word(O, Table + 20 * I + 12);
      return true;
    }
  return false;
}

void linkProgram(benchmark::State &State, std::string Vert, std::string Frag) {
  Client C;
  Measured Last;
  double Compile = 0, Link = 0;
  for (auto _ : State) {
    Last = linkOnce(C, Vert, Frag);
    Compile += Last.CompileMs;
    Link += Last.LinkMs;
  }
  double N = double(State.iterations());
  State.counters["compile_ms"] = Compile / N;
  State.counters["link_ms"] = Link / N;
  State.counters["linked"] = Last.Code == 0;
  std::vector<vglc_tools::ProgramObject> Objects;
  std::string Error;
  if (Last.Code != 0 || !vglc_tools::listProgramObjects(
                            Last.Binary.data(), uint32_t(Last.Binary.size()),
                            Objects, Error)) {
    State.SetLabel(Last.Stop.empty() ? Error : Last.Stop);
    return;
  }
  for (const vglc_tools::ProgramObject &O : Objects) {
    std::string Stage = O.Name.substr(O.Name.find('-') + 1);
    Stage = Stage.substr(0, Stage.size() - 2);
    uint32_t CodeAt = 0, Instructions = 0, InfoAt = 0, InfoCount = 0;
    section(O.Bytes, 10, CodeAt, Instructions);
    section(O.Bytes, 1, InfoAt, InfoCount);
    State.counters[Stage + "_bytes"] = double(O.Bytes.size());
    State.counters[Stage + "_instructions"] = double(Instructions);
    State.counters[Stage + "_full_regs"] =
        InfoCount ? double(word(O.Bytes, InfoAt + 12)) : 0;
    State.counters[Stage + "_half_regs"] =
        InfoCount ? double(word(O.Bytes, InfoAt + 16)) : 0;
  }
}

} // namespace

int main(int argc, char **argv) {
  std::vector<vglc_test::ApplicationShader> All = vglc_test::threeShaders();
  for (size_t I = 0; I + 1 < All.size(); I += 2) {
    if (All[I].stage != 0 || All[I + 1].stage != 4)
      continue;
    std::string Name = All[I].name.substr(0, All[I].name.rfind('.'));
    benchmark::RegisterBenchmark(("link_objects/" + Name).c_str(), linkProgram,
                                 vglc_test::readTextFile(All[I].path),
                                 vglc_test::readTextFile(All[I + 1].path))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
