//===- VGPUIntrinsicLowering.h - The intrinsic dispatch table ---*- C++ -*-===//
//
// The rows of VGPUIntrinsicLowering.def as data: what the dispatcher does
// with a call of each intrinsic it knows.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_INTRINSICLOWERING_H
#define VGPU_INTRINSICLOWERING_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/InstrTypes.h"

#include <cstdint>

namespace llvm {
namespace VGPU {

enum class LoweringExtra : uint8_t {
  None,
  FlagA,
  FlagAB,
  Id,
  IdFlagA,
  Const,
  FlagASigned,
  Name,
  SelectorOnly
};
enum class LoweringResult : uint8_t { Routine, True, NonZero, Fatal };
enum class LoweringAttr : uint8_t { NoAttr, Attr1, Attr15, Attr22Local };

struct LoweringRow {
  const char *Name;
  const char *Routine;
  LoweringExtra Extra;
  int64_t Const;
  const char *VarName;
  LoweringResult Result;
  LoweringAttr Attr;
};

ArrayRef<LoweringRow> getIntrinsicLoweringRows();
// The intrinsic identifier a row keys on; 0 for a name no intrinsic has.
unsigned getLoweringRowID(const LoweringRow &Row);
// The row of an intrinsic identifier (ours or LLVM's), null for none.
const LoweringRow *findIntrinsicLowering(unsigned ID);
// Whether the selector has the row's routine.
bool hasLoweringRoutine(const LoweringRow &Row);

// The elements of a memory copy or fill: Count elements of type Element
// read (copies) and of type Store written. A length below one element
// gives a count of 0.
struct MemoryTransferPlan {
  Type *Element = nullptr;
  Type *Store = nullptr;
  uint64_t Count = 0;
};
// The plan of a call of "llvm.memcpy", "llvm.memmove" or "llvm.memset";
// a length that is not a constant is fatal.
MemoryTransferPlan planMemoryTransfer(const CallBase &CI, const DataLayout &DL);

} // namespace VGPU
} // namespace llvm

#endif // VGPU_INTRINSICLOWERING_H
