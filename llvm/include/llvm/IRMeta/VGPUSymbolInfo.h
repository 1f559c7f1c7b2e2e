//===- VGPUSymbolInfo.h - Shader symbol records and nodes -------*- C++ -*-===//
//
// Every shader symbol recorded on a module (inputs, outputs, constants,
// buffers, shared variables) is one metadata node of a fixed ten-operand
// shape in one of the "vgpu.symbols.*" named lists. Writers build the node
// from a VGPUSymbolInfo and readers decode it back; the shape is fixed here.
//
//   0 global variable   1 i32 kind     2 i32 field2   3 i64 layout
//   4 i32 field4        5 i32 field5   6 <N x i32> fieldList (undef i32 when
//   empty) 7 i32 field7        8 i32 field8   9 i32 field9
//
// Older nodes of eight or nine operands read with field8 and field9 zero.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_IRMETA_VGPUSYMBOLINFO_H
#define LLVM_IRMETA_VGPUSYMBOLINFO_H

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>

namespace llvm {
class GlobalVariable;
class LLVMContext;
class MDNode;
} // namespace llvm

namespace vgpu {

struct VGPUSymbolInfo {
  llvm::GlobalVariable *value = nullptr;
  uint32_t kind = 0;
  uint32_t field2 = 0;
  // Low word: location in components (bits 0-19); high word: further layout
  // bits, the output slot in bits 12-19 among them.
  uint64_t layout = 0;
  uint32_t field4 = 0; // bits 8-15: built-in code of a built-in variable
  uint32_t field5 = 0;
  llvm::SmallVector<uint32_t, 4> fieldList;
  uint32_t field7 = 0;
  uint32_t field8 = 0;
  uint32_t field9 = 0;

  // Builds the uniqued ten-operand node of Info.
  static llvm::MDNode *createMDNode(llvm::LLVMContext &Ctx,
                                    const VGPUSymbolInfo &Info);

  bool operator==(const VGPUSymbolInfo &O) const {
    return value == O.value && kind == O.kind && field2 == O.field2 &&
           layout == O.layout && field4 == O.field4 && field5 == O.field5 &&
           fieldList == O.fieldList && field7 == O.field7 &&
           field8 == O.field8 && field9 == O.field9;
  }
  bool operator!=(const VGPUSymbolInfo &O) const { return !(*this == O); }
};

// Fills Info from Node. A null node is a fatal assertion; operands that are
// missing, null or not integer constants read as 0 (or an empty list).
void decodeSymbolInfo(const llvm::MDNode *Node, VGPUSymbolInfo &Info);

// The named list a symbol of Kind belongs to ("vgpu.symbols.input", ...), or
// an empty name for kinds that have none.
llvm::StringRef getSymbolListName(uint32_t Kind);

} // namespace vgpu

#endif // LLVM_IRMETA_VGPUSYMBOLINFO_H
