//===- VGPUHazardTestSupport.h - MIR of physical registers ------*- C++ -*-===//
//
// Machine functions after allocation (physical registers only, no liveness
// tracked) through the pre-emit and hazard passes, and their instructions
// as text lines.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_VGPUHAZARDTESTSUPPORT_H
#define VGLC_TESTS_VGPUHAZARDTESTSUPPORT_H

#include "VGPUMIRTestSupport.h"

#include "VGPUHazardModel.h"

#include <sstream>
#include <string>
#include <vector>

namespace vglc_test {

// One function "main" (or Name) of language Lang and kind Kind; Body holds
// "bb.N:" lines and instruction lines. Extra goes after the function
// definition (more functions, named metadata).
inline std::string physMir(const std::string &Body,
                           const std::string &Triple = "mk4kv1-unknown-unknown",
                           unsigned Lang = 0, unsigned Kind = 1,
                           const std::string &Name = "main",
                           const std::string &Extra = "") {
  std::ostringstream S;
  S << "--- |\n  target triple = \"" << Triple << "\"\n"
    << "  @__vorx_gShaderLang = constant <4 x i32> <i32 " << Lang << ", i32 "
    << Kind << ", i32 0, i32 0>\n"
    << "  define void @" << Name << "() {\n    ret void\n  }\n" << Extra
    << "...\n---\nname: " << Name << "\ntracksRegLiveness: false\nbody: |\n";
  std::istringstream In(Body.rfind("bb.", 0) == 0 ? Body : "bb.0:\n" + Body);
  std::string Line;
  while (std::getline(In, Line))
    S << (Line.rfind("bb.", 0) == 0 ? "  " : "    ") << Line << "\n";
  S << "...\n";
  return S.str();
}

struct HazardFixture : MIRFixture {
  bool load(const std::string &Body,
            const std::string &Triple = "mk4kv1-unknown-unknown", unsigned Lang = 0,
            unsigned Kind = 1, const std::string &Name = "main",
            const std::string &Extra = "") {
    FnName = Name;
    return read(physMir(Body, Triple, Lang, Kind, Name, Extra));
  }
  llvm::MachineFunction &fn() {
    return *MMI->getMachineFunction(*M->getFunction(FnName));
  }
  // The instructions, one trimmed line each, blocks as "bb.N:".
  std::vector<std::string> lines() {
    std::string S;
    llvm::raw_string_ostream OS(S);
    llvm::printMIR(OS, fn());
    std::vector<std::string> Out;
    std::istringstream In(S.substr(S.find("body:")));
    std::string L;
    std::getline(In, L);
    while (std::getline(In, L)) {
      size_t A = L.find_first_not_of(' ');
      if (A == std::string::npos || L.compare(A, 3, "...") == 0)
        continue;
      std::string T = L.substr(A);
      if (T.rfind("successors:", 0) == 0 || T.rfind("liveins:", 0) == 0)
        continue;
      if (T.back() == ':' && T.rfind("bb.", 0) == 0)
        T = T.substr(0, T.find_first_of(" :")) + ":";
      Out.push_back(T);
    }
    return Out;
  }
  std::string text() {
    std::string S;
    for (const std::string &L : lines())
      S += L + "\n";
    return S;
  }
  std::vector<std::string> hazards() { return llvm::VGPUHazard::findHazards(fn()); }
  std::string FnName = "main";
};

} // namespace vglc_test

#endif // VGLC_TESTS_VGPUHAZARDTESTSUPPORT_H
