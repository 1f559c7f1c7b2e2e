//===- VgpuMcOutput.h - One input's part of vgpu-mc's listing output ------===//
#ifndef VGLC_TESTS_COMMON_VGPUMCOUTPUT_H
#define VGLC_TESTS_COMMON_VGPUMCOUTPUT_H

#include <string>

namespace vglc_test {

// The lines vgpu-mc --listing printed for input Path of several (after
// "==> Path <=="), and whether "==> Path: refused <==" follows them; false
// when the output has no part for Path (the process ended before it).
inline bool vgpuMcSection(const std::string &Out, const std::string &Path,
                          std::string &Lines, bool &Refused) {
  std::string Head = "==> " + Path + " <==\n";
  size_t At = Out.find(Head);
  if (At == std::string::npos)
    return false;
  At += Head.size();
  size_t End = Out.find("==> ", At);
  Lines = Out.substr(At, End == std::string::npos ? std::string::npos : End - At);
  std::string Mark = "==> " + Path + ": refused <==";
  Refused = End != std::string::npos && Out.compare(End, Mark.size(), Mark) == 0;
  return true;
}

} // namespace vglc_test

#endif
