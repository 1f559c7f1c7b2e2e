//===- Instrumentation.cpp - The instrumentation trace --------------------===//
//
// Every operation tests activeProfiles before it builds any text, so a
// context without active profiles pays one test per record. A callback
// that reports failure ends the record: the second entry point has no
// recovery point for an assertion, so its text goes to the client and the
// rest of the record is dropped.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "Instrumentation.h"

#include "CompileRequest.h"
#include "../OptionProcessor/OptionProcessor.h"
#include "VCCContext.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Support/Format.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef VCC_BUILD_VERSION
#define VCC_BUILD_VERSION ""
#endif

namespace vcc {

namespace {

constexpr uint32_t StopDeliveries = 16;

// False when the callback failed (the record ends).
bool handleStatus(InstrumentationSettings *S, VCCContext *Ctx,
                  uint32_t Status) {
  if (Status & 1) {
    std::string Text = vgpu::buildAssertionText(
        "InstrumentationCallback reported a failure",
        "llvm/lib/VCC/Instrumentation", 71);
    forwardDebugString(Ctx, (Text + "\n").c_str());
    return false;
  }
  if (Status & StopDeliveries) {
    S->activeProfiles = 0;
    for (unsigned I = 0; I < 32; ++I) {
      S->masks[I] &= ~3u;
      if (S->masks[I])
        S->activeProfiles |= 1u << I;
    }
  }
  return true;
}

std::string hexId(uint64_t Id) {
  std::string S;
  llvm::raw_string_ostream(S) << llvm::format_hex_no_prefix(Id, 1);
  return S;
}

void sendText(InstrumentationSettings *S, uint32_t Profiles, uint32_t Code,
              VCCContext *Ctx, const std::string &Text) {
  sendInstrumentation(S, Profiles, Code, Ctx, Text.c_str(), Text.size(),
                      false);
}

uint64_t makeContextId() {
  using namespace std::chrono;
  // 2000-01-01 00:00:00 UTC.
  constexpr int64_t Epoch2000 = 946684800;
  auto Now = duration_cast<microseconds>(system_clock::now().time_since_epoch())
                 .count() -
             Epoch2000 * 1000000;
  uint32_t High = uint32_t(uint64_t(Now));
  uint32_t A = uint32_t(std::rand()), B = uint32_t(std::rand()),
           C = uint32_t(std::rand());
  uint32_t Low = ((A & 1023u) << 22) | ((B & 2047u) << 11) | (C & 2047u);
  return (uint64_t(High) << 32) | Low;
}

} // namespace

void formatWords(const void *Words, size_t Size, llvm::raw_ostream &OS,
                 const char *Separator, const char *LineBreak) {
  if (Size == 0) {
    OS << "0";
    return;
  }
  const auto *B = static_cast<const uint8_t *>(Words);
  size_t Whole = Size / 4;
  for (size_t I = 0; I < Whole; ++I) {
    if (I && I % 8 == 0)
      OS << LineBreak;
    uint32_t W = uint32_t(B[4 * I]) | uint32_t(B[4 * I + 1]) << 8 |
                 uint32_t(B[4 * I + 2]) << 16 | uint32_t(B[4 * I + 3]) << 24;
    OS << "0x" << llvm::format_hex_no_prefix(W, 1) << Separator;
  }
  if (size_t Rest = Size % 4) {
    uint32_t W = 0;
    for (size_t I = 0; I < Rest; ++I)
      W |= uint32_t(B[4 * Whole + I]) << (8 * I);
    OS << "0x" << llvm::format_hex_no_prefix(W, 1) << " ";
  }
}

void formatWordsToString(const void *Words, size_t Size,
                         llvm::SmallVectorImpl<char> &Buffer,
                         const char *Separator, const char *LineBreak) {
  Buffer.clear();
  llvm::raw_svector_ostream OS(Buffer);
  formatWords(Words, Size, OS, Separator, LineBreak);
}

void sendInstrumentation(InstrumentationSettings *S, uint32_t Profiles,
                         uint32_t Code, VCCContext *Ctx, const void *Payload,
                         size_t Size, bool Binary) {
  if (!S || !Ctx || Size == 0 || !(Profiles & S->activeProfiles))
    return;
  uint32_t F = 0;
  for (unsigned I = 0; I < 32; ++I)
    if (Profiles & (1u << I))
      F |= S->masks[I];
  VCCInstrumentationCallback Callback = Ctx->InstrumentationCallback;
  if ((F & 1) && Callback && !((F & 2) && !Binary)) {
    if (!handleStatus(S, Ctx,
                      Callback(Ctx->CallbackHandle, Ctx->ContextId, Code,
                               Binary ? 0 : 1, Payload, uint32_t(Size))))
      return;
  }
  llvm::SmallString<512> Hex;
  const char *Text = nullptr;
  size_t Length = 0;
  bool WellFormed = false;
  if (!Binary) {
    Text = static_cast<const char *>(Payload);
    Length = Size;
    WellFormed = Text[Size] == '\0';
  } else if (F & 6) {
    formatWordsToString(Payload, Size, Hex, " ", "\n");
    Length = Hex.size();
    Text = Hex.c_str();
    WellFormed = true;
  }
  if (!Text)
    return;
  if ((F & 2) && Callback) {
    if (!handleStatus(S, Ctx,
                      Callback(Ctx->CallbackHandle, Ctx->ContextId, Code, 1,
                               Text, uint32_t(Length))))
      return;
  }
  if ((F & 4) && Ctx->DebugStringCallback)
    Ctx->DebugStringCallback(
        Ctx->CallbackHandle,
        WellFormed ? Text
                   : "ERROR: Improperly formatted data not sent to "
                     "DebugString callback\n");
}

namespace {
void sendContextOptions(VCCContext *Ctx, const TagValueList *Inputs) {
  InstrumentationSettings *S = &Ctx->Instrumentation;
  if (!(S->activeProfiles & ProfileAll))
    return;
  sendText(S, ProfileAll, RecordOpen, Ctx, "<ContextOptions>\n");
  dumpContextOptions(S, ProfileAll, Ctx, Inputs);
  sendText(S, ProfileAll, RecordClose, Ctx, "</ContextOptions>\n");
}
} // namespace

void traceCreateContext(uint32_t, VCCContext *Ctx, const TagValueList *Inputs) {
  if (!Ctx)
    return;
  Ctx->ContextId = makeContextId();
  InstrumentationSettings *S = &Ctx->Instrumentation;
  if (S->activeProfiles & ProfileSkeleton)
    sendText(S, ProfileSkeleton, RecordOpen, Ctx,
             "<CreateContext id=\"" + hexId(Ctx->ContextId) + "\"/>\n");
  sendText(S, ProfileSkeleton, RecordBuildInfo, Ctx,
           std::string("<CompilerVersion>") + VCC_BUILD_VERSION +
               "</CompilerVersion>\n");
  for (const char *E : {"CompilerBuildWdkVersion", "CompilerBuildLocation",
                        "CompilerBuildChangelist",
                        "CompilerBuildPerforceLocation"})
    sendText(S, ProfileSkeleton, RecordBuildInfo, Ctx,
             std::string("<") + E + "></" + E + ">\n");
  sendContextOptions(Ctx, Inputs);
}

void traceDestroyContext(uint32_t, VCCContext *Ctx, const TagValueList *Inputs) {
  if (!Ctx)
    return;
  InstrumentationSettings *S = &Ctx->Instrumentation;
  if (S->activeProfiles & ProfileSkeleton)
    sendText(S, ProfileSkeleton, RecordOpen, Ctx,
             "<DestroyContext id=\"" + hexId(Ctx->ContextId) + "\"/>\n");
  sendContextOptions(Ctx, Inputs);
}

void traceEnterContext(uint32_t Status, VCCContext *Ctx) {
  if (!Ctx)
    return;
  InstrumentationSettings *S = &Ctx->Instrumentation;
  if (Status & 1)
    sendText(S, ProfileFailure, RecordFailure, Ctx,
             "Enter context failed (id=" + hexId(Ctx->ContextId) + ")\n");
  else if (S->activeProfiles & ProfileSkeleton)
    sendText(S, ProfileSkeleton, RecordOpen, Ctx,
             "<Context id=\"" + hexId(Ctx->ContextId) + "\">\n");
}

void traceLeaveContext(uint32_t Status, VCCContext *Ctx) {
  if (!Ctx)
    return;
  InstrumentationSettings *S = &Ctx->Instrumentation;
  if (Status & 1)
    sendText(S, ProfileFailure, RecordFailure, Ctx,
             "Leave context failed (id=" + hexId(Ctx->ContextId) + ")\n");
  else if (S->activeProfiles & ProfileSkeleton)
    sendText(S, ProfileSkeleton, RecordClose, Ctx,
             "</Context id=\"" + hexId(Ctx->ContextId) + "\">\n");
}

namespace {

constexpr uint32_t profile(unsigned K) { return 1u << K; }

// The "CompilerOptions" block around the option dump.
void sendOptionsBlock(CompileRequest *R, uint32_t Profiles,
                      const TagValueList *Options) {
  R->OptionsWritten = true;
  sendText(&R->Instrumentation, Profiles, RecordOpen, R->Context,
           "<CompilerOptions>\n");
  dumpCompileOptions(&R->Instrumentation, Profiles, R->Context, Options);
  sendText(&R->Instrumentation, Profiles, RecordClose, R->Context,
           "</CompilerOptions>\n");
}

} // namespace

void traceCompileStart(uint32_t, CompileRequest *R,
                       const TagValueList *Options) {
  if (!R->Context)
    return;
  uint32_t N = R->Context->CompileCounter;
  InstrumentationSettings *S = &R->Instrumentation;
  constexpr uint32_t Element = ProfileSkeleton | profile(1);
  if (S->activeProfiles & Element) {
    R->CompileOpened = true;
    sendText(S, Element, RecordOpen, R->Context,
             "<Compile id=\"" + std::to_string(N) + "\">\n");
  }
  if (S->activeProfiles & profile(3))
    sendOptionsBlock(R, profile(3), Options);
}

void traceCompileEnd(uint32_t Status, CompileRequest *R,
                     const TagValueList *Options) {
  VCCContext *Ctx = R->Context;
  if (!Ctx)
    return;
  uint32_t N = Ctx->CompileCounter;
  Ctx->CompileCounter = N + 1;
  InstrumentationSettings *S = &R->Instrumentation;
  bool Failed = Status & 1;
  uint32_t E = ProfileSkeleton | profile(1) | (Failed ? profile(2) : 0);
  uint32_t D = profile(3) | (Failed ? profile(2) : 0);
  std::string Id = std::to_string(N);
  if (Failed)
    sendText(S, E, RecordFailure, Ctx,
             "Compilation failed to complete (id=" + Id + ")\n");
  if (!R->CompileOpened && (S->activeProfiles & E))
    sendText(S, E, RecordOpen, Ctx, "<Compile id=\"" + Id + "\">\n");
  if (S->activeProfiles & D) {
    if (!R->OptionsWritten)
      sendOptionsBlock(R, D, Options);
    for (unsigned I = 0; I != ObjectSlotCount; ++I) {
      const ObjectSlot &Slot = R->Slots[I];
      if (!Slot.Size)
        continue;
      sendText(S, D, RecordOpen, Ctx,
               std::string("<FinalOBJ name=") + getSlotName(I) + ">\n");
      sendInstrumentation(S, D, RecordObject, Ctx, Slot.Object, Slot.Size,
                          true);
      sendText(S, D, RecordClose, Ctx, "\n</FinalOBJ>\n");
    }
    if (VCCOutputRecord *PB = R->programBinaryResult())
      if (PB->size && PB->data) {
        sendText(S, D, RecordOpen, Ctx, "<ProgramBinaryResult>\n");
        sendInstrumentation(S, D, RecordProgramBinary, Ctx, PB->data, PB->size,
                            true);
        sendText(S, D, RecordClose, Ctx, "\n</ProgramBinaryResult>\n");
      }
  }
  if (S->activeProfiles & profile(1))
    for (unsigned I = 0; I != ObjectSlotCount; ++I) {
      const ObjectSlot &Slot = R->Slots[I];
      if (!Slot.Size)
        continue;
      // No error callback: a slot whose statistics fail gets no element.
      MetadataContext M;
      M.setObject(static_cast<const uint8_t *>(Slot.Object), Slot.Size);
      StaticOBJStats Stats;
      if (computeShaderStats(M, Stats) != 0)
        continue;
      sendText(S, profile(1), RecordOpen, Ctx,
               std::string("<OBJStats name=") + getSlotName(I) + ">\n");
      std::string Text;
      llvm::raw_string_ostream OS(Text);
      printShaderStats(Stats, &OS);
      OS.flush();
      sendText(S, profile(1), RecordObject, Ctx, Text);
      sendText(S, profile(1), RecordClose, Ctx, "\n</OBJStats>\n");
    }
  if (S->activeProfiles & E)
    sendText(S, E, RecordOpen, Ctx, "</Compile id=\"" + Id + "\">\n");
}

} // namespace vcc
