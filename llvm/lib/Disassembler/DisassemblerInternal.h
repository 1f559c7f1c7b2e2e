//===- DisassemblerInternal.h - Field helpers of the printers ---*- C++ -*-===//
#ifndef VGLC_LIB_DISASSEMBLER_DISASSEMBLERINTERNAL_H
#define VGLC_LIB_DISASSEMBLER_DISASSEMBLERINTERNAL_H

#include <cstdint>
#include <string>

namespace vcc {
namespace disasm {

inline uint32_t field(uint32_t W, unsigned Lo, unsigned N) {
  return (W >> Lo) & ((N >= 32) ? ~0u : ((1u << N) - 1));
}
inline bool bit(uint32_t W, unsigned B) { return (W >> B) & 1; }
inline bool isMk1(uint32_t Gen) { return Gen <= 1; }
inline bool isMk3(uint32_t Gen) { return Gen == 2 || Gen == 3; }
inline bool inRange(uint32_t V, uint32_t Lo, uint32_t Hi) {
  return V >= Lo && V <= Hi;
}
inline std::string dec(int32_t V);
std::string udec(uint32_t V);
// "%f" of a value, in the C locale.
std::string fixed6(double V);
// A register source with its component: in the Mk3 forms "sr"/"hsr" for
// 48-55 and "(last)" for number bit 8 (the low 8 bits remain).
std::string printRegisterSource(bool Mk3, bool Full, uint32_t Num,
                                uint32_t Comp);

} // namespace disasm
} // namespace vcc

#include "llvm/lib/Disassembler/Disassembler.h"

inline std::string vcc::disasm::dec(int32_t V) { return formatText("%d", V); }

#endif // VGLC_LIB_DISASSEMBLER_DISASSEMBLERINTERNAL_H
