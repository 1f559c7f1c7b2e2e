//===- VGPUXfrGraph.cpp - Ordering of parallel register transfers ---------===//

#include "VGPUXfrGraph.h"

#include "VGPURegisterInfo.h"
#include "VGPUTargetDesc.h"

#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

// Turns a parallel register copy into an ordered list of single moves. Edges join nodes from
// getNode in one doubly linked pending list, and a node's Readers counts the pending edges that
// still read it. sequentialize drains the list through emitReadyEdges, which takes an edge once
// nothing reads its destination, and breaks the remaining cycles with a temporary. Nodes and edges
// live in the caller's bump allocator, so an edge taken off the list stays valid in Out.
static constexpr unsigned MaxPasses = 1000;

XfrNode *VGPUXfrGraph::getNode(uint8_t Kind, uint32_t Value) {
  // The key folds all nonzero kinds into bit 32: kinds 1 and 2 with value 5 share key 0x100000005,
  // and the node keeps the Kind of the latest call.
  XfrNode *&N = Nodes[key(Kind, Value)];
  if (!N)
    N = new (Alloc->Allocate<XfrNode>()) XfrNode();
  N->Kind = Kind;
  N->Value = Value;
  return N;
}

void VGPUXfrGraph::addEdge(XfrNode *Src, XfrNode *Dst) {
  // Without readers no pending edge starts at Src, so there can be no duplicate to look for.
  if (Src->Readers)
    for (XfrEdge *E = Edges; E; E = E->Next)
      if (E->Src == Src && E->Dst == Dst)
        return;
  XfrEdge *E = new (Alloc->Allocate<XfrEdge>()) XfrEdge();
  E->Src = Src;
  E->Dst = Dst;
  E->Next = Edges;
  if (Edges)
    Edges->Prev = E;
  Edges = E;
  ++NumEdges;
  ++Src->Readers;
}

void VGPUXfrGraph::removeEdge(XfrEdge *E) {
  auto It = Nodes.find(key(E->Src->Kind, E->Src->Value));
  XfrNode *N = It == Nodes.end() ? E->Src : It->second;
  VGPU_ASSERT(N->Readers != 0, "VGPUXfrGraph: reader count below zero");
  VGPU_ASSERT(NumEdges != 0, "VGPUXfrGraph: edge count below zero");
  --N->Readers;
  if (E->Prev)
    E->Prev->Next = E->Next;
  else
    Edges = E->Next;
  if (E->Next)
    E->Next->Prev = E->Prev;
  E->Prev = E->Next = nullptr;
  --NumEdges;
}

void VGPUXfrGraph::emitReadyEdges(SmallVectorImpl<XfrEdge *> &Out) {
  for (unsigned Pass = 1;; ++Pass) {
    VGPU_ASSERT(Pass < MaxPasses, "VGPUXfrGraph: no progress after 1000 passes");
    if (!Edges)
      return;
    bool Removed = false;
    for (XfrEdge *E = Edges; E;) {
      // removeEdge clears E->Next, so the successor is saved first.
      XfrEdge *Next = E->Next;
      VGPU_ASSERT(E->Dst->Kind == 0 || E->Src->Kind == 0 ||
                      E->Src->Value == E->Dst->Value,
                  "VGPUXfrGraph: a transfer between two different values");
      // For b := a and c := b, b still has a reader, so c := b goes out first and frees b.
      if (E->Dst->Readers == 0) {
        removeEdge(E);
        Out.push_back(E);
        Removed = true;
      }
      E = Next;
    }
    if (!Removed)
      return;
  }
}

void VGPUXfrGraph::sequentialize(SmallVectorImpl<XfrEdge *> &Out,
                                 uint8_t &UsedTemp) {
  UsedTemp = 0;
  emitReadyEdges(Out);
  if (!Edges)
    return;
  for (XfrEdge *E = Edges; E; E = E->Next)
    VGPU_ASSERT(E->Dst->Kind == 0 ||
                    (E->Src->Kind != 0 && E->Src->Value == E->Dst->Value),
                "VGPUXfrGraph: a pending transfer into a value");
  while (Edges) {
    XfrEdge *E = Edges;
    XfrNode *S = E->Src, *D = E->Dst;
    if ((S->Kind && D->Kind && S->Value == D->Value) ||
        (!S->Kind && !D->Kind && S->Value == D->Value)) {
      // A self-transfer moves nothing and never reaches Out.
      removeEdge(E);
      continue;
    }
    VGPU_ASSERT(!S->Kind && !D->Kind,
                "VGPUXfrGraph: a transfer between a register and a value");
    // On a cycle: park the source in the temporary.
    const TargetRegisterClass *RC = VGPURegisterInfo::getPhysRegClass(D->Value);
    uint32_t Temp = RC && VGPURegisterInfo::isFullPrecisionRC(RC)
                        ? unsigned(VGPU::HW_TREG32)
                        : unsigned(VGPU::HW_TREG16);
    UsedTemp = 1;
    XfrNode *T = getNode(0, Temp);
    // For the swap a := b, b := a this yields temp := b, b := a and then the closing a := temp.
    E->Dst = T;
    emitReadyEdges(Out);
    XfrEdge *Close = new (Alloc->Allocate<XfrEdge>()) XfrEdge();
    // Fresh nodes leave the shared node of Temp at zero readers, so a later cycle can write it at
    // once.
    Close->Src = new (Alloc->Allocate<XfrNode>()) XfrNode();
    Close->Src->Value = Temp;
    Close->Dst = new (Alloc->Allocate<XfrNode>()) XfrNode();
    Close->Dst->Value = D->Value;
    Out.push_back(Close);
  }
}
