//===- AllocationOrder.h - Plain and round-robin allocation orders -*- C++ -*-===//
//
// The registers an allocator tries for one virtual register: its hint, then
// the registers of its class. The round-robin order offers the registers of
// no extra cost first and moves each register that was just assigned to the
// end of that list, so that consecutive registers of a class spread out;
// callee-saved registers come last until one has been assigned.
//
//===----------------------------------------------------------------------===//

#ifndef VGLC_CODEGEN_ALLOCATIONORDER_H
#define VGLC_CODEGEN_ALLOCATIONORDER_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/Register.h"

#include <list>
#include <map>

namespace llvm {

class RegisterClassInfo;
class VirtRegMap;

class AllocationOrder {
protected:
  SmallVector<unsigned, 32> Order;
  const unsigned *Begin = nullptr;
  const unsigned *End = nullptr;
  const unsigned *Pos = nullptr;
  const RegisterClassInfo &RegClassInfo;
  unsigned Hint = 0;
  bool OwnedBegin = false;

public:
  AllocationOrder(unsigned VirtReg, const VirtRegMap &VRM,
                  const RegisterClassInfo &RegClassInfo);
  virtual ~AllocationOrder() = default;

  // The hint first, then the order without the hint; 0 at the end (and on
  // every call after it) until rewound.
  virtual unsigned next();
  virtual void rewind() { Pos = nullptr; }

  bool isHint(unsigned PhysReg) const { return PhysReg == Hint; }
  unsigned getHint() const { return Hint; }
  bool ownsOrder() const { return OwnedBegin; }
  ArrayRef<unsigned> getOrder() const { return ArrayRef<unsigned>(Begin, End); }
};

class RoundRobinAllocationOrder : public AllocationOrder {
public:
  using CostMap = std::map<unsigned, std::list<unsigned>>;
  // Per class: the registers of no extra cost (front first) and the
  // callee-saved ones not yet assigned. One set per compiling thread.
  static thread_local CostMap LowCostRegs;
  static thread_local CostMap HighCostRegs;

  RoundRobinAllocationOrder(unsigned VirtReg, const VirtRegMap &VRM,
                            const RegisterClassInfo &RegClassInfo);

  unsigned next() override;
  void rewind() override { Cur = Rewound.end(); }

  // Moves PhysReg to the end of the class's low-cost list.
  static void rotateCostRegs(unsigned ClassID, unsigned PhysReg);
  static void clearCostRegs();

private:
  std::list<unsigned> Rewound; // never filled: its end marks a rewound walk
  std::list<unsigned>::iterator Cur;
  unsigned ClassID = 0;
};

} // namespace llvm

#endif
