//===- VGPUFenceTables.h - Fences by memory order and scope -----*- C++ -*-===//
//
// The fence and data-cache instructions that order global memory around
// atomics, ordered loads and stores and the work-item fence: one list per
// place, each entry an ordering code (LLVM's: 4 acquire, 5 release, 6
// acquire-release, 7 sequentially consistent), a scope code (2, 3, 4) and
// the instruction; entries marked Mk4 apply from the Mk4 generation on.
// The lowerings and the tests read the same lists.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_FENCETABLES_H
#define VGPU_FENCETABLES_H

#include "VGPUInstrInfo.h"

#include "llvm/ADT/ArrayRef.h"

namespace llvm {
namespace VGPU {

struct FenceEntry {
  unsigned Order;
  unsigned Scope;
  bool Mk4;
  unsigned Opcode;
};

// Before and after an ordered store, before and after an ordered load.
constexpr FenceEntry PreStoreFences[] = {
    {5, 2, false, FENCEggpu}, {7, 2, false, FENCEggpu},
    {5, 3, true, FENCEggpu},  {7, 3, true, FENCEggpu},
    {5, 4, false, DCCLNshr},  {7, 4, false, DCCLNshr}};
constexpr FenceEntry PostStoreFences[] = {{7, 2, false, FENCEgwgpu},
                                          {7, 4, false, DCCLNshr}};
constexpr FenceEntry PreLoadFences[] = {{7, 2, false, FENCEggpu},
                                        {7, 4, false, DCFLUshr}};
constexpr FenceEntry PostLoadFences[] = {
    {7, 2, false, FENCEggpu}, {7, 3, true, FENCEgrgpu},
    {7, 4, false, DCFLUshr},  {4, 2, false, FENCEgrgpu},
    {4, 3, true, FENCEgrgpu}, {4, 4, false, DCINVshr}};

// "llvm.vgpu.pre.atomic.rmw.sync" and "llvm.vgpu.post.atomic.rmw.sync".
constexpr FenceEntry PreRMWSyncs[] = {
    {5, 2, false, FENCEggpu}, {5, 4, false, DCCLNshr},
    {6, 2, false, FENCEggpu}, {6, 4, false, DCFLUshr},
    {7, 2, false, FENCEggpu}, {7, 4, false, DCFLUshr}};
constexpr FenceEntry PostRMWSyncs[] = {
    {4, 2, false, FENCEgrgpu}, {4, 4, false, DCINVshr},
    {6, 2, false, FENCEggpu},  {6, 4, false, DCINVshr},
    {7, 2, false, FENCEggpu},  {7, 4, false, DCINVshr}};

// "llvm.vgpu.atomic.work.item.fence" on global memory.
constexpr FenceEntry WorkItemFences[] = {
    {4, 2, false, FENCEgrgpu}, {4, 4, false, DCINVshr},
    {5, 2, false, FENCEggpu},  {5, 4, false, DCCLNshr},
    {6, 2, false, FENCEggpu},  {6, 4, false, DCFLUshr},
    {7, 2, false, DCFLUshr},   {7, 4, false, DCFLUshr}};

// The instruction of Order and Scope in a list, 0 for none.
inline unsigned lookupFence(ArrayRef<FenceEntry> List, unsigned Order,
                            unsigned Scope, bool Mk4OrLater) {
  for (const FenceEntry &E : List)
    if (E.Order == Order && E.Scope == Scope && (!E.Mk4 || Mk4OrLater))
      return E.Opcode;
  return 0;
}

} // namespace VGPU
} // namespace llvm

#endif // VGPU_FENCETABLES_H
