//===- MetaDataFree.cpp - Release functions of the result records --------===//
//
// The driver returns result memory through these functions. Each takes a
// release record with the parts to release (flag bits) and the driver's free
// callback, and clears the pointer and size words it releases, so a second
// call releases nothing twice. Blocks named by 32-bit metadata words are
// client handles and are taken back from the handle table.
//
//===----------------------------------------------------------------------===//
#include "gl_core/MetaDataFree.h"
#include "gl_core/Context.h"
#include "gl_core/LivePointerSet.h"
#include "llvm/VGPU/ClientHandles.h"
#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <cstring>
#include <initializer_list>
#include <string>

using namespace vglc;

namespace {

// True when at least one of the bits in Bit is set in the release record's flags.
bool has(const VGLC_METADATA_FREE *R, uint32_t Bit) {
  return (R->flags & Bit) != 0;
}
// This is exact equality, so a partial mask never counts as a full release and leaves the outer
// record alive for a later call.
bool all(const VGLC_METADATA_FREE *R) { return R->flags == VGLC_FREE_ALL; }

// A free callback that throws has still been handed the block: the word
// that named it is cleared all the same, so nothing is released twice.
void release(const VGLC_METADATA_FREE *R, uint32_t Kind, void *Block) {
  try {
    R->free(R->handle, Kind, Block);
  } catch (const vgpu::FatalError &) {
    // A FatalError passes through to the caller. Anything else the callback throws ends here, so
    // the remaining blocks of the same call still get released.
    throw;
  } catch (...) {
  }
}

template <typename T> T *mut(const T *P) { return const_cast<T *>(P); }

// One set for the whole process, holding the addresses of the shader records and info logs that
// may still be released.
LivePointerSet &handedOut() {
  static LivePointerSet *S = new LivePointerSet; // outlives static destructors
  return *S;
}

// A release of a record the compiler does not hold as handed out: nothing
// is touched; the refusal goes to the thread's client when it has one.
bool refuseUnknownRecord(const char *Function, const void *Record) {
  // The lookup goes by address alone and runs before the caller reads any field, because a record
  // already released may no longer be readable.
  if (isHandedOutRecord(Record))
    return false;
  vgpu::printToClient((std::string(Function) +
                       ": refused a record that is not live (released "
                       "already, or not made by the compiler); nothing "
                       "released\n")
                          .c_str());
  return true;
}

// Offset counts bytes although Root points to 32-bit words: 424 reads word 106. Hence the cast to
// char before adding.
uint32_t readWord(const uint32_t *Root, uint32_t Offset) {
  uint32_t W;
  std::memcpy(&W, reinterpret_cast<const char *>(Root) + Offset, sizeof(W));
  return W;
}
void writeWord(uint32_t *Root, uint32_t Offset, uint32_t W) {
  std::memcpy(reinterpret_cast<char *>(Root) + Offset, &W, sizeof(W));
}

// The device memory that the program metadata's fill took for the program
// object (its shaderAllocations list, taken with the block's kind). Every
// read stays inside the block's own total size.
void releaseProgramAllocations(const VGLC_METADATA_FREE *R, void *Block) {
  const auto *B = static_cast<const uint8_t *>(Block);
  // Bounds-checked read of one word. At is 64 bits wide, so a large offset or count taken from the
  // block cannot wrap round and pass the check.
  auto Word = [&](uint64_t At, uint64_t Total, uint32_t &V) {
    if (At + 4 > Total)
      return false;
    std::memcpy(&V, B + At, 4);
    return true;
  };
  uint32_t Total = 0, Count = 0, Offset = 0;
  // The block's size sits at byte 4, so that first read uses a provisional limit of 8. The later
  // reads are held to the size it returned.
  if (!Word(4, 8, Total) || !Word(20, Total, Count) ||
      !Word(24, Total, Offset) || Count == 0 || Offset == 0)
    return;
  // ORVANE_DEVICE_TYPED_ALLOCATION elements: size, handle, type.
  for (uint64_t I = 0; I < Count; ++I) {
    uint32_t Size, Handle;
    // Elements are 12 bytes apart. With Offset 40 and I = 2, the size is at byte 64 and the handle
    // at 68, so Total must be at least 72. The first element that does not fit ends the walk.
    uint64_t At = uint64_t(Offset) + 12 * I;
    if (!Word(At, Total, Size) || !Word(At + 4, Total, Handle))
      return;
    if (Size != 0 && Handle != 0)
      release(R, VGLC_MEM_PROGRAM_BINARY, vgpu::releaseClientBlock(Handle));
  }
}

void releaseHandles(const VGLC_METADATA_FREE *R,
                    VCC_METADATA_ORVANE_NAMED_SHADER_HANDLES &H) {
  VCC_METADATA_ORVANE_DEVICE_ALLOCATION *Pairs[3] = {&H.dcb, &H.icb,
                                                      &H.hwShader};
  // Runs parallel to Pairs: each block must go back with the memory kind at its own index, so
  // reorder both arrays together.
  const uint32_t Kinds[3] = {VGLC_MEM_SHADER_HANDLE_3, VGLC_MEM_SHADER_HANDLE_2,
                             VGLC_MEM_SHADER_HANDLE_1};
  for (int I = 0; I < 3; ++I) {
    // A size of zero marks an empty pair, whatever its handle holds. Clearing the size below is
    // what makes a repeated call skip it.
    if (Pairs[I]->allocationSize == 0)
      continue;
    release(R, Kinds[I], vgpu::releaseClientBlock(Pairs[I]->allocationHandle));
    Pairs[I]->allocationSize = 0;
    Pairs[I]->allocationHandle = 0;
  }
}

} // namespace

void vglc::takeBackTreeHandle(const void *Tree) {
  if (!Tree)
    return;
  uint32_t Handle;
  std::memcpy(&Handle, Tree, sizeof(Handle));
  // The tree's first word is trusted as its handle only if it resolves back to this very tree;
  // otherwise another block's entry could be dropped. Only the table entry goes here, and the
  // caller still hands the memory to the free callback.
  if (Handle && vgpu::resolveClientBlock(Handle) == Tree)
    vgpu::releaseClientBlock(Handle);
}

void vglc::noteHandedOutRecord(const void *Record) {
  if (Record)
    handedOut().insert(Record);
}

bool vglc::isHandedOutRecord(const void *Record) {
  return handedOut().contains(Record);
}

// True only if the record was still in the set. Callers release the record on that result, so one
// registration leads to at most one release.
bool vglc::takeBackRecord(const void *Record) {
  return handedOut().erase(Record);
}

void *vglc::allocateResultRecord(const Context &Ctx, uint32_t Size) {
  void *Record = clientAllocate(Ctx, VGLC_MEM_RECORD, Size, 1);
  noteHandedOutRecord(Record);
  return Record;
}

// Gives byte offsets into the metadata root of two words that hold client handles; 0 means no such
// block. Layouts overlap: byte 428 is the second block for selector 3 but the first for selector
// 0.
RootOwnedBlocks vglc::getRootOwnedBlocks(uint32_t Selector) {
  switch (Selector) {
  case 3:
    return {424, 428};
  case 0:
    return {428, 432};
  case 2:
    return {436, 440};
  default:
    return {0, 0};
  }
}

// Data is const only in the signature: its counts and pointers are cleared in place, so it must
// not be an object defined const.
VGLC_API void freeVGLCGLSLSymbolData(const VGLC_METADATA_FREE *R,
                                     const VGLC_GLSL_SYMBOLDATA &Data) {
  if (!R || !has(R, VGLC_FREE_SYMBOL_DATA))
    return;
  VGLC_GLSL_SYMBOLDATA &D = *mut(&Data);
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    VGLC_GLSL_SYMBOL *Arr = D.symbols[K];
    if (D.allocated[K] != 0 && Arr) {
      // The walk covers the allocated count, not the active one, so every allocated slot must hold
      // either null or a client block in each of its six pointers.
      for (uint32_t I = 0; I < D.allocated[K]; ++I) {
        VGLC_GLSL_SYMBOL &S = Arr[I];
        void *Owned[6] = {S.name,      S.ioBlockName, S.structName,
                          S.blockMember, S.description, S.arraySizes};
        // The order of Owned decides the memory kind: index 1 (ioBlockName) goes back as a string,
        // index 4 (description) as an auxiliary record.
        for (int W = 0; W < 6; ++W)
          if (Owned[W])
            release(R, W < 3 ? SymbolStringKind : SymbolAuxRecordKind,
                    Owned[W]);
        S.name = S.ioBlockName = S.structName = nullptr;
        S.blockMember = S.description = nullptr;
        S.arraySizes = nullptr;
      }
    }
    if (Arr)
      release(R, SymbolArrayKind, Arr);
    D.allocated[K] = 0;
    D.active[K] = 0;
    D.symbols[K] = nullptr;
  }
}

VGLC_API void
freeVGLCHwShaderHandles(const VGLC_METADATA_FREE *R,
                        const VCC_METADATA_ORVANE_NAMED_SHADER_HANDLES *H) {
  if (!R || !H || !has(R, VGLC_FREE_HW_HANDLES))
    return;
  releaseHandles(R, *mut(H));
}

VGLC_API void freeVGLCMetaDataHwShader(const VGLC_METADATA_FREE *R,
                                       const VGLC_METADATA_HWSHADER *Shader) {
  if (!R || !Shader ||
      refuseUnknownRecord("freeVGLCMetaDataHwShader", Shader))
    return;
  VGLC_METADATA_HWSHADER &S = *mut(Shader);
  if (has(R, VGLC_FREE_SYMBOL_DATA))
    freeVGLCGLSLSymbolData(R, S.symbols);
  // The handles live inside the metadata block, so they must be released before it. They are
  // worked on in a local copy, and copying that back is what clears them in the block.
  if (has(R, VGLC_FREE_HW_HANDLES) && S.metadata) {
    VCC_METADATA_ORVANE_NAMED_SHADER_HANDLES H;
    char *At = reinterpret_cast<char *>(S.metadata) + VGLC_HWROOT_SHADER_HANDLES;
    std::memcpy(&H, At, sizeof(H));
    releaseHandles(R, H);
    std::memcpy(At, &H, sizeof(H));
  }
  if (has(R, VGLC_FREE_HW_RECORD) && S.metadata) {
    // The selector is read from the metadata root itself, so the blocks it owns have to be found
    // and released while the root still exists.
    RootOwnedBlocks Blocks =
        getRootOwnedBlocks(readWord(S.metadata, VGLC_HWROOT_LAYOUT_SELECTOR));
    for (uint32_t Off : {Blocks.First, Blocks.Second}) {
      if (!Off)
        continue;
      if (uint32_t Handle = readWord(S.metadata, Off)) {
        release(R, VGLC_MEM_RECORD, vgpu::releaseClientBlock(Handle));
        writeWord(S.metadata, Off, 0);
      }
    }
    // The handle is stored in the tree's first word, so it is taken back before the memory goes to
    // the callback.
    takeBackTreeHandle(S.metadata);
    release(R, VGLC_MEM_RECORD, S.metadata);
    S.metadata = nullptr;
  }
  // The flag test comes first so that a partial release leaves the record registered. With the
  // operands swapped, a later call to release the rest would be refused.
  if (all(R) && takeBackRecord(Shader))
    release(R, VGLC_MEM_RECORD, mut(Shader));
}

VGLC_API void
freeVGLCMetaDataPatchedHwShader(const VGLC_METADATA_FREE *R,
                                const VCC_METADATA_PATCHEDHWSHADER *Shader) {
  if (!R || !Shader ||
      refuseUnknownRecord("freeVGLCMetaDataPatchedHwShader", Shader))
    return;
  VCC_METADATA_PATCHEDHWSHADER &S = *mut(Shader);
  if (has(R, VGLC_FREE_HW_HANDLES) && S.patchedCodeSize != 0) {
    release(R, VGLC_MEM_SHADER_HANDLE_1,
            vgpu::releaseClientBlock(S.patchedCodeHandle));
    S.patchedCodeSize = 0;
    S.patchedCodeHandle = 0;
  }
  // Unlike the other shader records, this one goes on its own flag, without a full release. It
  // names the patched code's handle, so that is dealt with first.
  if (has(R, VGLC_FREE_HW_RECORD) && takeBackRecord(Shader))
    release(R, VGLC_MEM_RECORD, mut(Shader));
}

VGLC_API void freeVGLCMetaDataIRShader(const VGLC_METADATA_FREE *R,
                                       const VGLC_METADATA_IRSHADER *Shader) {
  if (!R || !Shader ||
      refuseUnknownRecord("freeVGLCMetaDataIRShader", Shader))
    return;
  VGLC_METADATA_IRSHADER &S = *mut(Shader);
  if (has(R, VGLC_FREE_SYMBOL_DATA))
    freeVGLCGLSLSymbolData(R, S.symbols);
  if (!has(R, VGLC_FREE_IR_BINARY))
    return;
  release(R, VGLC_MEM_IR_BINARY, S.binary);
  S.binary = nullptr;
  S.binarySize = 0;
  if (S.entryPoint) {
    release(R, VGLC_MEM_RECORD, S.entryPoint);
    S.entryPoint = nullptr;
  }
  // Reached only when the binary was released too; a call for symbol data alone has returned above
  // and keeps the record live.
  if (all(R) && takeBackRecord(Shader))
    release(R, VGLC_MEM_RECORD, mut(Shader));
}

VGLC_API void freeVGLCLinkResult(const VGLC_METADATA_FREE *R,
                                 VGLC_LINKPROGRAM_RESULT &Result) {
  if (!R)
    return;
  if (Result.infoLog && has(R, VGLC_FREE_INFO_LOG)) {
    // The log is released only if it is still registered, but the result's pointer is cleared
    // either way.
    if (!refuseUnknownRecord("freeVGLCLinkResult", Result.infoLog) &&
        takeBackRecord(Result.infoLog))
      release(R, VGLC_MEM_RECORD, Result.infoLog);
    Result.infoLog = nullptr;
  }
  // The info log can be released on its own; everything below needs the full mask.
  if (!all(R))
    return;
  // Taken by reference, so that setting Shader to null clears the slot in Result. Under the full
  // mask the call below releases the record itself as well as its parts.
  for (VGLC_METADATA_HWSHADER *&Shader : Result.hwShaders) {
    if (!Shader)
      continue;
    freeVGLCMetaDataHwShader(R, Shader);
    Shader = nullptr;
  }
  release(R, VGLC_MEM_PROGRAM_BINARY, Result.programBinary);
  release(R, DriverDataKind, Result.driverData);
  Result.programBinary = nullptr;
  Result.programBinarySize = 0;
  Result.driverData = nullptr;
  Result.driverDataSize = 0;
  if (Result.programMetadata) {
    // The allocation list is stored in the metadata block, so its device memory is returned first,
    // then the tree's handle, and the block last.
    releaseProgramAllocations(R, Result.programMetadata);
    takeBackTreeHandle(Result.programMetadata);
    release(R, VGLC_MEM_PROGRAM_BINARY, Result.programMetadata);
    Result.programMetadata = nullptr;
  }
}

VGLC_API void freeVGLCMetaDataInfoLog(const VGLC_METADATA_FREE *R,
                                      const VCC_METADATA_ORVANE_INFO_LOG *Log) {
  if (!R || !Log || !has(R, VGLC_FREE_INFO_LOG))
    return;
  // Log is passed by value, so the caller's pointer stays set. A second call with it is refused,
  // because the first took the address out of the set.
  if (refuseUnknownRecord("freeVGLCMetaDataInfoLog", Log) ||
      !takeBackRecord(Log))
    return;
  release(R, VGLC_MEM_RECORD, mut(Log));
}
