//===- SPVOperandFlags.h - Operand flag tests of the SPIR-V handlers ------===//
//
// The precision field of an operand read as a conversion target, and the
// constant mark: operands with it take the precision of their
// surroundings.
//
//===----------------------------------------------------------------------===//
#ifndef SPIR_V_CODEGEN_SPVOPERANDFLAGS_H
#define SPIR_V_CODEGEN_SPVOPERANDFLAGS_H

#include "gl_core/irgen/IROperand.h"

namespace spvflags {

constexpr uint32_t ConstantMark = OperandRelaxed;

// 0 full, -1 medium (field 3), -2 low (field 2).
inline int precisionOf(const IROperand *Op) {
  switch (Op->flags & OperandPrecisionMask) {
  case 3: return -1;
  case 2: return -2;
  default: return 0;
  }
}

inline bool marked(const IROperand *Op) { return Op->flags & ConstantMark; }

} // namespace spvflags

#endif
