//===- BenchReport.h - The registered benchmarks, reported to a descriptor -*- C++ -*-===//
#ifndef VGLC_BENCH_BENCHREPORT_H
#define VGLC_BENCH_BENCHREPORT_H

#include <benchmark/benchmark.h>

#include <ext/stdio_filebuf.h>
#include <unistd.h>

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

} // namespace vglc_bench

#endif // VGLC_BENCH_BENCHREPORT_H
