//===- vgpu-exec.cpp - A program's objects against its IR ----------------===//
//
// vgpu-exec [--seed S] [--sets N] [--route glsl|spirv|both] FILE...
//
// Links the program (stage from each file's extension, as vglcc), runs N
// input sets (default 8) on the IR side and on the machine side and prints
// one line: "agree: ..." (exit 0), "differ: ..." or an error (exit 1); a
// usage error exits 2.
//
//===----------------------------------------------------------------------===//
#include "ProgramRun.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char *Usage = "usage: vgpu-exec [--seed S] [--sets N] [--route "
                    "glsl|spirv|both] FILE...\n";

// Returns 2 so that main can report and leave in one step with "return usage(...)". The text goes
// to stderr, while --help prints the same usage to stdout and exits 0.
int usage(const std::string &Message) {
  std::fprintf(stderr, "vgpu-exec: %s\n%s", Message.c_str(), Usage);
  return 2;
}

// Parses a whole decimal string no larger than Max. Out is written only on success; empty text and
// trailing characters fail, as in "12x", where End stops at the 'x'.
bool number(const char *Text, uint64_t Max, uint64_t &Out) {
  if (!Text || !*Text)
    return false;
  char *End = nullptr;
  // strtoull sets errno on overflow but never clears it, so a stale error would reject a good
  // number.
  errno = 0;
  unsigned long long V = std::strtoull(Text, &End, 10);
  // strtoull turns "-1" into the largest value instead of failing, and that would pass the limit
  // used for --seed, so the sign is tested here.
  if (errno || *End || Text[0] == '-' || V > Max)
    return false;
  Out = V;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  vglc_exec::RunOptions O;
  std::vector<std::string> Files;
  for (int I = 1; I < argc; ++I) {
    std::string A = argv[I];
    if (A == "--help" || A == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (A == "--seed" || A == "--sets" || A == "--route") {
      if (I + 1 >= argc)
        return usage(A + " needs a value");
      const char *V = argv[++I];
      uint64_t N = 0;
      if (A == "--seed") {
        if (!number(V, ~uint64_t(0), N))
          return usage("--seed takes a number, not '" + std::string(V) + "'");
        O.Seed = N;
      } else if (A == "--sets") {
        // number() has only an upper bound, here 65536, so zero is refused separately. The
        // narrowing to unsigned below then loses nothing.
        if (!number(V, 1u << 16, N) || N == 0)
          return usage("--sets takes a number from 1 to 65536, not '" +
                       std::string(V) + "'");
        O.Sets = unsigned(N);
      } else if (!std::strcmp(V, "glsl")) {
        O.R = vglc_exec::Route::Glsl;
      } else if (!std::strcmp(V, "spirv")) {
        O.R = vglc_exec::Route::Spirv;
      } else if (!std::strcmp(V, "both")) {
        O.R = vglc_exec::Route::Both;
      } else {
        return usage("--route takes glsl, spirv or both, not '" +
                     std::string(V) + "'");
      }
      continue;
    }
    // A lone "-" is not taken as an option and goes on to the stage check.
    if (A.size() > 1 && A[0] == '-')
      return usage("unknown option '" + A + "'");
    if (vglc_exec::stageOfFile(A) < 0)
      return usage("no stage for '" + A + "': use a stage extension");
    std::error_code EC;
    // Paths are made absolute before enterScratchDirectory is called, so they do not depend on the
    // current directory later. If that fails, the argument is kept as given.
    std::filesystem::path P = std::filesystem::absolute(A, EC);
    Files.push_back(EC ? A : P.string());
  }
  if (Files.empty())
    return usage("no program files given");
  if (!vglc_exec::enterScratchDirectory()) {
    std::fprintf(stderr, "vgpu-exec: cannot make a working directory\n");
    return 1;
  }
  vglc_exec::Verdict V = vglc_exec::runProgram(Files, O);
  std::printf("%s\n", V.Line.c_str());
  std::fflush(stdout);
  // Every outcome other than Agree exits 1, so a script must read the printed line to tell them
  // apart.
  return V.O == vglc_exec::Outcome::Agree ? 0 : 1;
}
