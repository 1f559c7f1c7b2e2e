//===- MetaDataFree.h - Memory kinds of the blocks in result records -*- C++ -*-===//
#ifndef GL_CORE_METADATAFREE_H
#define GL_CORE_METADATAFREE_H

#include "vglc/vglc.h"

namespace vglc {

// Kinds with which the symbol-data builder allocates and the release
// functions return the blocks of a VGLC_GLSL_SYMBOL.
constexpr uint32_t SymbolStringKind = VGLC_MEM_RECORD;     // words 0-2
constexpr uint32_t SymbolAuxRecordKind = VGLC_MEM_SYMBOLS; // words 3-5
constexpr uint32_t SymbolArrayKind = VGLC_MEM_SYMBOLS;
// The copy of the driver's binary data in a link result.
constexpr uint32_t DriverDataKind = VGLC_MEM_DRIVER_DATA;

// Owned blocks of a hardware shader's metadata root, by layout selector:
// the byte offsets of the two handles, or {0, 0} when the layout owns none.
struct RootOwnedBlocks {
  uint32_t First;
  uint32_t Second;
};
RootOwnedBlocks getRootOwnedBlocks(uint32_t Selector);

// Records handed to the client whole (IR-shader, hardware-shader, patched
// and info-log records) stay in a process-wide set until a release function
// returns them. A release function given a record outside the set (released
// already, or never made by the compiler) releases nothing, so a second
// release is not a use of freed memory. Every place that hands such a
// record out notes it here.
void noteHandedOutRecord(const void *Record);
bool isHandedOutRecord(const void *Record);
// Removes Record from the set; false when it was not in it.
bool takeBackRecord(const void *Record);
// Allocates a zeroed record of kind 0 through the context's client and notes
// it as handed out; null when the client's allocation fails.
void *allocateResultRecord(const class Context &Ctx, uint32_t Size);

// A metadata tree filled into client memory names itself in its first word
// (the handle of its ALLOCATION record). Takes that handle back from the
// handle table when it still names Tree; call it before Tree is released.
void takeBackTreeHandle(const void *Tree);

} // namespace vglc

#endif // GL_CORE_METADATAFREE_H
