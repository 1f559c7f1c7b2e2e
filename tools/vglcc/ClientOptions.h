//===- ClientOptions.h - Options a driver sets, by name ---------*- C++ -*-===//
//
// What a driver can turn on for a compile and link, named as the compiler
// names it: the bits and fields of the shader options' option words
// (gl_core/ShaderOptions.def: "enablePreamble", "constantRAMMode=2"), the two
// code-generation options the debug-control word of the control record sets
// ("validateObject", "skipCodeGen"), and the chip of the client interface
// with its family.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TOOLS_CLIENTOPTIONS_H
#define VGLC_TOOLS_CLIENTOPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace vglc_tools {

struct ClientSettings {
  // Set and cleared bits of allVGLCOptions, applied over the client's own.
  uint32_t SetBits[3] = {0, 0, 0};
  uint32_t ClearBits[3] = {0, 0, 0};
  // VGLC_DEBUG_* bits of the control record (none: no record).
  uint32_t DebugControl = 0;

  // The option words after the settings.
  void apply(uint32_t (&Words)[3]) const {
    for (int I = 0; I < 3; ++I)
      Words[I] = (Words[I] & ~ClearBits[I]) | SetBits[I];
  }
};

// Applies one "NAME" or "NAME=VALUE" to S. A flag takes no value or one of
// 0, 1, false, true; a field needs a number that fits its width. False with
// the reason in Error for an unknown name or a bad value.
bool applyClientOption(const std::string &Spec, ClientSettings &S,
                       std::string &Error);
// Every name applyClientOption knows, option words first.
std::vector<std::string> clientOptionNames();

// A chip of the device profile: the identifier a client interface carries
// and the family code that goes with it.
struct DeviceChip {
  uint32_t ChipId = 0;
  int32_t Family = 0;
};
// The typical device's chip: an Mk3 part (family code 2).
DeviceChip defaultDeviceChip();
// Parses a chip identifier (decimal, or hexadecimal with 0x); its family
// code is its generation less 3 (Mk1 0 to Mk5 4). False with the reason in
// Error for text that is no number or an identifier of no GPU generation.
bool parseDeviceChip(const std::string &Text, DeviceChip &Chip,
                     std::string &Error);

} // namespace vglc_tools

#endif // VGLC_TOOLS_CLIENTOPTIONS_H
