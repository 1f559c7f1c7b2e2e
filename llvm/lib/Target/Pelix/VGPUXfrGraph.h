//===- VGPUXfrGraph.h - Ordering of parallel register transfers -*- C++ -*-===//
//
// A parallel copy (every destination receives the value its source held
// before any transfer) as a graph of pending transfers, turned into single
// moves in an order that reads each register before it is overwritten. A
// cycle is broken through HW_TREG32 (full precision) or HW_TREG16.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_XFRGRAPH_H
#define VGPU_XFRGRAPH_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Allocator.h"

#include <cstdint>

namespace llvm {

class VGPURegisterInfo;

struct XfrNode {
  uint8_t Kind = 0; // 0: a register
  uint32_t Value = 0;
  uint32_t Readers = 0;
};

// Destination := source.
struct XfrEdge {
  XfrNode *Src = nullptr;
  XfrNode *Dst = nullptr;
  XfrEdge *Prev = nullptr;
  XfrEdge *Next = nullptr;
};

class VGPUXfrGraph {
public:
  VGPUXfrGraph(const VGPURegisterInfo *RI, BumpPtrAllocator &Alloc)
      : Alloc(&Alloc) {}

  XfrNode *getNode(uint8_t Kind, uint32_t Value);
  void addEdge(XfrNode *Src, XfrNode *Dst);
  void removeEdge(XfrEdge *E);
  // Appends the transfers in a safe order; UsedTemp is 1 when a cycle went
  // through the temporary. The graph has no pending edge afterwards.
  void sequentialize(SmallVectorImpl<XfrEdge *> &Out, uint8_t &UsedTemp);

  unsigned getNumEdges() const { return NumEdges; }

private:
  void emitReadyEdges(SmallVectorImpl<XfrEdge *> &Out);
  static uint64_t key(uint8_t Kind, uint32_t Value) {
    return uint64_t(Value) | (uint64_t(Kind != 0) << 32);
  }

  XfrEdge *Edges = nullptr;
  uint32_t NumEdges = 0;
  DenseMap<uint64_t, XfrNode *> Nodes;
  BumpPtrAllocator *Alloc;
};

} // namespace llvm

#endif // VGPU_XFRGRAPH_H
