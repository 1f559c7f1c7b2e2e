//===- vglcc.cpp - Command-line client of the vglc compiler --------------===//
//
// Drives libvglc.so through its exported interface only, the way a graphics
// driver does.
//
//===----------------------------------------------------------------------===//
#include "vglc/vglc.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *Usage =
    "usage: vglcc [options]\n"
    "\n"
    "options:\n"
    "  --version   print the compiler version and the result of the version check\n"
    "  --help      print this text\n";

int printVersion() {
  unsigned Major = 0, Minor = 0;
  VGLCGetCompilerVersion(Major, Minor);
  unsigned Check = VGLCCompilerVersionCheck(Major, Minor);
  std::printf("vglc compiler version %u.%u\n", Major, Minor);
  std::printf("version check %u.%u: %u (%s)\n", Major, Minor, Check,
              Check == 0 ? "compatible" : "incompatible");
  return Check == 0 ? 0 : 1;
}

int usageError(const std::string &Message) {
  std::fprintf(stderr, "vglcc: %s\n%s", Message.c_str(), Usage);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2)
    return usageError("no command given");
  std::string Arg = argv[1];
  if (Arg == "--help" || Arg == "-h") {
    if (argc > 2)
      return usageError("unexpected argument '" + std::string(argv[2]) + "'");
    std::fputs(Usage, stdout);
    return 0;
  }
  if (Arg == "--version") {
    if (argc > 2)
      return usageError("unexpected argument '" + std::string(argv[2]) + "'");
    return printVersion();
  }
  if (!Arg.empty() && Arg[0] == '-')
    return usageError("unknown option '" + Arg + "'");
  return usageError("unknown command '" + Arg + "'");
}
