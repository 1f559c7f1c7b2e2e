//===- BenchReport.h - The registered benchmarks, reported to a descriptor -*- C++ -*-===//
#ifndef VGLC_BENCH_BENCHREPORT_H
#define VGLC_BENCH_BENCHREPORT_H

#include <benchmark/benchmark.h>

#include <ext/stdio_filebuf.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>

namespace vglc_bench {

// Runs the registered benchmarks with the console report on descriptor
// Report (taken over and closed), as a table, coloured on a terminal.
inline void runBenchmarksReportingTo(int Report) {
  __gnu_cxx::stdio_filebuf<char> ReportBuffer(Report, std::ios::out);
  std::ostream ReportStream(&ReportBuffer);
  benchmark::ConsoleReporter Console(
      isatty(Report) ? benchmark::ConsoleReporter::OO_ColorTabular
                     : benchmark::ConsoleReporter::OO_Tabular);
  Console.SetOutputStream(&ReportStream);
  Console.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&Console);
  ReportStream.flush();
  benchmark::Shutdown();
}

// The fastest of Repeats runs of Run, in microseconds.
inline double fastestMicros(int Repeats, const std::function<void()> &Run) {
  double Best = 0;
  for (int R = 0; R < Repeats; ++R) {
    auto Start = std::chrono::steady_clock::now();
    Run();
    double Us = std::chrono::duration<double, std::micro>(
                    std::chrono::steady_clock::now() - Start)
                    .count();
    if (R == 0 || Us < Best)
      Best = Us;
  }
  return Best;
}

} // namespace vglc_bench

#endif // VGLC_BENCH_BENCHREPORT_H
