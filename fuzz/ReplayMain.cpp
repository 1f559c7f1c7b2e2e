//===- ReplayMain.cpp - Runs a fuzz target over saved inputs -------------===//
//
// The main program of a fuzz target in a build without libFuzzer: every
// file named on the command line, and every file inside a directory named
// there, goes through the target once. Options (arguments that start with
// '-') are accepted and ignored, so the programs take libFuzzer's command
// lines.
//
//===----------------------------------------------------------------------===//
#include "FuzzTargets.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  return vglc_fuzz::VGLC_FUZZ_TARGET(Data, Size);
}

namespace {

void runFile(const std::filesystem::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::vector<char> Bytes((std::istreambuf_iterator<char>(In)),
                          std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(Bytes.data()),
                         Bytes.size());
}

} // namespace

int main(int Argc, char **Argv) {
  size_t Count = 0;
  for (int I = 1; I < Argc; ++I) {
    std::string Arg = Argv[I];
    if (!Arg.empty() && Arg[0] == '-')
      continue;
    std::error_code EC;
    if (std::filesystem::is_directory(Arg, EC)) {
      for (const auto &E :
           std::filesystem::recursive_directory_iterator(Arg, EC))
        if (E.is_regular_file()) {
          runFile(E.path());
          ++Count;
        }
    } else {
      runFile(Arg);
      ++Count;
    }
  }
  std::printf("%zu inputs ran\n", Count);
  return 0;
}
