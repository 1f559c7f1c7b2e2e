//===- MachineSide.cpp - The link's objects run on their inputs ----------===//
#include "MachineSide.h"

namespace vglc_exec {

MachineStatus runMachineShader(const MachineShader &, const ExecEnvironment &,
                               unsigned, MachineRun &, std::string &Error) {
  Error = "no interpreter of hardware shaders in this build";
  return MachineStatus::NotAvailable;
}

} // namespace vglc_exec
