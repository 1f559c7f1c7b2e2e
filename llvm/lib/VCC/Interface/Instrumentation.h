//===- Instrumentation.h - The instrumentation trace -------------*- C++ -*-===//
//
// Records select profiles; the settings' output masks of those profiles say
// where a record goes: raw to InstrumentationCallback (bit 0), as text to it
// (bit 1), as text to DebugStringCallback (bit 2).
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_INTERFACE_INSTRUMENTATION_H
#define VGLC_VCC_INTERFACE_INSTRUMENTATION_H

#include "vglc/vcc.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/raw_ostream.h"

#include <cstddef>
#include <cstdint>

struct CompileRequest;

namespace vcc {

enum : uint32_t {
  RecordOpen = 1,
  RecordClose = 2,
  RecordFailure = 16,
  RecordBuildInfo = 17,
  RecordOption = 256,
  RecordObject = 1024,
  RecordProgramBinary = 1028,
};

// Profile sets of the context records.
constexpr uint32_t ProfileSkeleton = (1u << 0) | (1u << 3);
constexpr uint32_t ProfileFailure = (1u << 0) | (1u << 2) | (1u << 3);
constexpr uint32_t ProfileAll = 1u << 3;

void sendInstrumentation(InstrumentationSettings *S, uint32_t Profiles,
                         uint32_t Code, VCCContext *Ctx, const void *Payload,
                         size_t Size, bool Binary);

// The hex-word form of Size bytes at Words.
void formatWords(const void *Words, size_t Size, llvm::raw_ostream &OS,
                 const char *Separator, const char *LineBreak);
void formatWordsToString(const void *Words, size_t Size,
                         llvm::SmallVectorImpl<char> &Buffer,
                         const char *Separator, const char *LineBreak);

// Context records; a null context writes nothing.
void traceCreateContext(uint32_t Status, VCCContext *Ctx,
                        const TagValueList *Inputs);
void traceDestroyContext(uint32_t Status, VCCContext *Ctx,
                         const TagValueList *Inputs);
void traceEnterContext(uint32_t Status, VCCContext *Ctx);
void traceLeaveContext(uint32_t Status, VCCContext *Ctx);

// Compile records: the opening element and the options block after the
// options were applied; at the end what is still missing, the failure line,
// the final objects and the program binary, and the closing element. The
// end advances the context's compile counter. A request without a context
// writes nothing.
void traceCompileStart(uint32_t Status, CompileRequest *Request,
                       const TagValueList *Options);
void traceCompileEnd(uint32_t Status, CompileRequest *Request,
                     const TagValueList *Options);

} // namespace vcc

#endif // VGLC_VCC_INTERFACE_INSTRUMENTATION_H
