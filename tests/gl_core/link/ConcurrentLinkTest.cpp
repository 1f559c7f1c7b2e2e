//===- ConcurrentLinkTest.cpp - Programs linked on many threads at once ---===//
//
// A driver compiles and links on worker threads, each with its own context.
// Sixteen threads compile and link the three.js programs at the same time;
// every program must give the program binary it gives on one quiet thread,
// and under TSan the run must leave no report. A context that served every
// other program first (its kept target machines and pipelines) must give
// the same binaries too.
//
//===----------------------------------------------------------------------===//
#include "InProcessPrograms.h"
#include "LinkFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Linked {
  unsigned Code = ~0u;
  std::string Binary;
};

// Compiles and links P on S's context with a program binary requested.
Linked linkOn(vglc_test::LinkSession &S, const vglc_test::Program &P) {
  Linked Out;
  for (const auto &[Stage, Text] : P.Stages)
    if (!S.add(Stage, Text))
      return Out;
  S.Inspect = [&](const VGLC_LINKPROGRAM_RESULT &R) {
    if (R.programBinary)
      Out.Binary.assign(static_cast<const char *>(R.programBinary),
                        R.programBinarySize);
  };
  VGLC_LINKPROGRAM_DATA Data{};
  Data.flags = VGLC_LINK_PROGRAM_BINARY;
  Out.Code = S.link(Data).Code;
  return Out;
}

Linked link(const vglc_test::Program &P) {
  vglc_test::LinkSession S;
  return linkOn(S, P);
}

// Each program linked alone on a fresh context, once per process.
const std::vector<Linked> &linkedAlone(const std::vector<vglc_test::Program> &Programs) {
  static const std::vector<Linked> Alone = [&] {
    std::vector<Linked> Out;
    for (const vglc_test::Program &P : Programs)
      Out.push_back(link(P));
    return Out;
  }();
  return Alone;
}

} // namespace

TEST(ConcurrentLink, SixteenThreadsCompileAndLinkTheThreePrograms) {
  std::vector<vglc_test::Program> Programs = vglc_test::threePrograms();
  if (Programs.empty())
    GTEST_SKIP() << "no three.js corpus under ../shared/bench/three";
  const std::vector<Linked> &Expected = linkedAlone(Programs);
  size_t WithBinary = 0;
  for (const Linked &L : Expected)
    WithBinary += L.Code == 0 && !L.Binary.empty();
  EXPECT_EQ(WithBinary, Programs.size());

  constexpr unsigned Threads = 16;
  std::vector<std::string> Mismatches(Programs.size());
  std::vector<std::thread> Pool;
  for (unsigned T = 0; T < Threads; ++T)
    Pool.emplace_back([&, T] {
      // Each thread takes every sixteenth program, from its own start, on
      // contexts of its own.
      for (size_t I = T; I < Programs.size(); I += Threads) {
        Linked L = link(Programs[I]);
        if (L.Code != Expected[I].Code || L.Binary != Expected[I].Binary)
          Mismatches[I] = Programs[I].Id + ": code " + std::to_string(L.Code) +
                          ", " + std::to_string(L.Binary.size()) +
                          " bytes of binary, alone " +
                          std::to_string(Expected[I].Code) + ", " +
                          std::to_string(Expected[I].Binary.size());
      }
    });
  for (std::thread &Th : Pool)
    Th.join();
  for (const std::string &M : Mismatches)
    EXPECT_TRUE(M.empty()) << M;
}

TEST(ConcurrentLink, OneContextLinksEachProgramAsAFreshContextDoes) {
  std::vector<vglc_test::Program> Programs = vglc_test::threePrograms();
  if (Programs.empty())
    GTEST_SKIP() << "no three.js corpus under ../shared/bench/three";
  const std::vector<Linked> &Expected = linkedAlone(Programs);
  // Last to first, so that every program but the last meets the state of
  // programs its own fresh context never saw.
  vglc_test::LinkSession Shared;
  for (size_t I = Programs.size(); I-- > 0;) {
    Shared.clearStages();
    Linked L = linkOn(Shared, Programs[I]);
    EXPECT_EQ(L.Code, Expected[I].Code) << Programs[I].Id;
    EXPECT_TRUE(L.Binary == Expected[I].Binary)
        << Programs[I].Id << ": " << L.Binary.size()
        << " bytes of binary after the others, alone "
        << Expected[I].Binary.size();
  }
}
