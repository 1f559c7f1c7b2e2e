//===- ReplayMain.cpp - Runs a fuzz target over saved inputs -------------===//
//
// The main program of a fuzz target in a build without libFuzzer: every
// file named on the command line, and every file inside a directory named
// there, goes through the target once. Options (arguments that start with
// '-') are accepted and ignored, so the programs take libFuzzer's command
// lines. An input that cannot be read is an error.
//
//===----------------------------------------------------------------------===//
#include "FuzzTargets.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  return vglc_fuzz::VGLC_FUZZ_TARGET(Data, Size);
}

namespace {

const char *ProgramName = "replay";

// Runs one input file through the target; false (with the path and the
// reason on stderr) when it cannot be read.
bool runFile(const std::string &Path) {
  errno = 0;
  std::FILE *F = std::fopen(Path.c_str(), "rb");
  if (!F) {
    std::fprintf(stderr, "%s: cannot read '%s': %s\n", ProgramName,
                 Path.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<char> Bytes;
  char Buffer[65536];
  size_t N;
  while ((N = std::fread(Buffer, 1, sizeof(Buffer), F)) > 0)
    Bytes.insert(Bytes.end(), Buffer, Buffer + N);
  int ReadError = std::ferror(F) ? errno : 0;
  std::fclose(F);
  if (ReadError) {
    std::fprintf(stderr, "%s: cannot read '%s': %s\n", ProgramName,
                 Path.c_str(), std::strerror(ReadError));
    return false;
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(Bytes.data()),
                         Bytes.size());
  return true;
}

} // namespace

// Exit code 0 when every input ran, 1 when one could not be read (or a
// directory could not be listed); the inputs that can be read run anyway.
int main(int Argc, char **Argv) {
  if (Argc > 0)
    ProgramName = Argv[0];
  size_t Count = 0;
  bool Failed = false;
  for (int I = 1; I < Argc; ++I) {
    std::string Arg = Argv[I];
    if (!Arg.empty() && Arg[0] == '-')
      continue;
    std::error_code EC;
    if (std::filesystem::is_directory(Arg, EC)) {
      std::filesystem::recursive_directory_iterator It(Arg, EC), End;
      for (; !EC && It != End; It.increment(EC))
        if (It->is_regular_file()) {
          if (runFile(It->path().string()))
            ++Count;
          else
            Failed = true;
        }
      if (EC) {
        std::fprintf(stderr, "%s: cannot list '%s': %s\n", ProgramName,
                     Arg.c_str(), EC.message().c_str());
        Failed = true;
      }
    } else if (runFile(Arg)) {
      ++Count;
    } else {
      Failed = true;
    }
  }
  std::printf("%zu inputs ran\n", Count);
  return Failed ? 1 : 0;
}
