//===- OptionDump.cpp - Compile options in the instrumentation trace ------===//
//
// One entry per pair of an option list, by name: three text records of code
// 256 (the name and "=", the value text, "\n"), in forms the option text
// reads back for most kinds. Stage lists open and close around their
// nested list. Nested lists stop at the depth and cycle limits of the list
// processor.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "OptionProcessor.h"
#include "OptionTable.h"

#include "../Interface/Instrumentation.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>
#include <string>
#include <vector>

namespace vcc {
namespace {

// Writes option lists into the instrumentation trace as Name=Value entries, with one walker for
// compile lists and another for the lists of a context. Both entry points build a dumper that
// holds the trace settings and the stack of lists being walked, then recurse from depth 0. Values
// are formatted by their kind and go through dumpOptionEntry, which sends name, value and line end
// in that order. The value forms are tied to what the text parser reads, so a change on one side
// has to be matched on the other.
constexpr unsigned MaxDumpDepth = 32;

struct OptionDumper {
  InstrumentationSettings *S;
  uint32_t Profiles;
  VCCContext *Ctx;
  // The lists between the root and the current one, not every list seen. A list used twice side by
  // side is dumped twice; one that contains itself is not entered again.
  std::vector<const TagValueList *> Open;

  void send(uint32_t Code, llvm::StringRef Text) {
    sendInstrumentation(S, Profiles, Code, Ctx, Text.data(), Text.size(),
                        false);
  }

  void entry(llvm::StringRef Name, llvm::StringRef Value) {
    dumpOptionEntry(S, Profiles, Ctx, Name.data(), Name.size(), Value.data(),
                    Value.size(), true);
  }
  // Bytes is formatted before the call returns, so the address of a local will do.
  void wordEntry(llvm::StringRef Name, const void *Bytes, size_t Size) {
    dumpOptionEntry(S, Profiles, Ctx, Name.data(), Name.size(), Bytes, Size,
                    false);
  }

  // Lower case without prefix or padding: 16 gives "10" and 0 gives "0". Callers add the "0x".
  static std::string hex(uint64_t V) {
    std::string T;
    llvm::raw_string_ostream(T) << llvm::format_hex_no_prefix(V, 1);
    return T;
  }
  static std::string words(const void *Bytes, size_t Size) {
    llvm::SmallString<128> T;
    formatWordsToString(Bytes, Size, T, ",", "");
    return std::string(T);
  }

  // The same nine options as isRadixPrefixed of the text parser, by tag here and by name there.
  // The two lists have to change together.
  static bool radixPrefixed(uint32_t Tag) {
    switch (Tag) {
    case TagBGESize: case TagBGECount: case TagBGESamplerStride:
    case TagBGEResourceStride: case TagSOGESize: case TagSOBGESize:
    case TagSOGECount: case TagSOBGECount: case TagRasterizedStream:
      return true;
    default:
      return false;
    }
  }

  // V is the value itself or a pointer to it, depending on O.Kind. A null pointer gives "NULL" for
  // the string kinds and no entry at all for the buffer, limits and mask kinds.
  void option(const OptionInfo &O, uintptr_t V) {
    const void *P = reinterpret_cast<const void *>(V);
    uint32_t Word = uint32_t(V);
    switch (O.Kind) {
    case OptionKind::Bool:
      // Only the low byte counts, as when the field is stored: 0x100 prints "false".
      return entry(O.Name, (V & 0xFF) ? "true" : "false");
    case OptionKind::U32:
      // The parser takes the part after the colon for these options, so 16 is written as ":0x10".
      if (radixPrefixed(O.Tag))
        return entry(O.Name, ":0x" + hex(Word));
      return wordEntry(O.Name, &Word, 4);
    case OptionKind::Enum:
      // The name is for the reader of the trace; parseWordList drops it and takes the number after
      // the colon, so "D3D12:1" reads back as 1.
      if (O.Tag == TagClientID)
        return entry(O.Name, std::string(Word == 0   ? "D3D11"
                                         : Word == 1 ? "D3D12"
                                                     : "ClientIDUnknown") +
                                 ":" + std::to_string(Word));
      if (O.Tag == TagASICFamily) {
        static const char *const Families[] = {"Mk2", "Mk1", "Mk3", "Mk4",
                                               nullptr, "Mk7", "Mk6"};
        // Entry 4 has no name and 7 upwards is outside the table. Both keep their number, as in
        // "ASICFamilyUnknown:4".
        const char *N = Word < 7 ? Families[Word] : nullptr;
        return entry(O.Name, std::string(N ? N : "ASICFamilyUnknown") + ":" +
                                 std::to_string(Word));
      }
      return wordEntry(O.Name, &Word, 4);
    case OptionKind::Float: {
      // "%e" rounds, so the bit pattern follows the decimal form. 1.0 becomes
      // "1.000000e+00:0x3f800000", and the parser rebuilds the float from the part after the
      // colon.
      float F;
      std::memcpy(&F, &Word, 4);
      char Buf[64];
      std::snprintf(Buf, sizeof Buf, "%e", double(F));
      return entry(O.Name, std::string(Buf) + ":0x" + hex(Word));
    }
    case OptionKind::String:
    case OptionKind::Text: {
      if (!P)
        return entry(O.Name, "NULL");
      std::string T;
      // A blank ends an entry in option text, so "a b" is written as "a{space}b"; parseTextValue
      // turns it back.
      for (const char *C = static_cast<const char *>(P); *C; ++C)
        T += *C == ' ' ? std::string("{space}") : std::string(1, *C);
      return entry(O.Name, T);
    }
    case OptionKind::SizedBuffer: {
      if (!P)
        return;
      auto *B = static_cast<const VCCSizedBuffer *>(P);
      // The size is in bytes. With null data the text ends after the comma, and for a zero size
      // parseSizedBuffer accepts that "Size:0x0,".
      std::string T = "Size:0x" + hex(B->size) + ",";
      if (B->data)
        T += words(B->data, B->size);
      return entry(O.Name, T);
    }
    case OptionKind::StageLimits: {
      if (!P)
        return;
      static const char *const Stages[] = {"VS", "HS", "DS", "GS", "PS", "CS"};
      // P must point to six words in the order of Stages. The labels in front of the colons are
      // ignored when the text is read back.
      auto *W = static_cast<const uint32_t *>(P);
      std::string T;
      for (unsigned I = 0; I != 6; ++I)
        T += std::string(I ? "," : "") + Stages[I] + ":0x" + hex(W[I]);
      return entry(O.Name, T);
    }
    case OptionKind::MaskPair: {
      if (!P)
        return;
      auto *M = static_cast<const VCCMaskPair *>(P);
      return entry(O.Name, "ProfileMask:0x" + hex(M->profileMask) +
                               ",OutputMask:0x" + hex(M->outputMask));
    }
    case OptionKind::DX11Binary: {
      auto *W = static_cast<const uint32_t *>(P);
      if (!W || W[2] < 2)
        return;
      return entry(O.Name, "VerTok:0x" + hex(W[0]) + ",Len:0x" + hex(W[1]) +
                               "," + words(W + 2, W[1]));
    }
    default:
      // The remaining kinds print V at full pointer width, without following it.
      return wordEntry(O.Name, &V, sizeof V);
    }
  }

  void list(const TagValueList *L, unsigned Depth) {
    // Depth starts at 0, so a list at depth 32 is still dumped and one at 33 is not.
    if (!L || !L->count || !L->pairs || Depth > MaxDumpDepth)
      return;
    for (const TagValueList *Outer : Open)
      if (Outer == L)
        return;
    // Has to be matched by the pop at the end: a list left on the stack would be taken for a cycle
    // when it is met again.
    Open.push_back(L);
    for (uint32_t I = 0; I != L->count; ++I) {
      uint32_t Tag = L->pairs[I].tag;
      uintptr_t V = L->pairs[I].value;
      const void *P = reinterpret_cast<const void *>(V);
      if (Tag == TagOptionList) {
        list(static_cast<const TagValueList *>(P), Depth + 1);
      } else if (Tag == TagCompilerStageOptionList) {
        // A null stage list leaves an entry with one zero word, without opening or closing a
        // block.
        if (!P) {
          uint32_t Zero = 0;
          wordEntry("CompilerStageOptionList", &Zero, 4);
          continue;
        }
        auto *SL = static_cast<const VCCStageOptionList *>(P);
        static const char *const Stages[] = {"VertexShader", "TessControlShader",
                                             "TessEvalShader", "GeometryShader",
                                             "FragmentShader"};
        // stageOf reads the number after the colon, so "TessControlShader:1" gives stage 1. A
        // stage of 5 or more has no name here but keeps its number.
        send(RecordOpen, std::string("<CompilerStageOptionList stage=") +
                             (SL->stage < 5 ? Stages[SL->stage]
                                            : "ShaderStageUnknown") +
                             ":" + std::to_string(SL->stage) + ">\n");
        list(&SL->list, Depth + 1);
        // Sent even when the nested list was empty or not entered, so that each opened block is
        // closed.
        send(RecordClose, "</CompilerStageOptionList>\n");
      } else if (Tag == TagLLVMOptionStrings || Tag == TagVCCOptionStringList) {
        auto *SL = static_cast<const VCCStringList *>(P);
        if (!SL || !SL->strings)
          continue;
        for (uint32_t K = 0; K != SL->count; ++K)
          if (const char *Str = SL->strings[K]) {
            // These strings are options in their own syntax, so they go out without a name in
            // front.
            send(RecordOption, Str);
            send(RecordOption, "\n");
          }
      } else if (const OptionInfo *O = findOption(Tag)) {
        option(*O, V);
      } else {
        // Only the low 32 bits of the value are shown. The tag is printed as a signed number, so
        // 0xFFFFFFFF reads as -1.
        uint32_t Word = uint32_t(V);
        wordEntry("unknown_compiler_input_" + std::to_string(int32_t(Tag)),
                  &Word, 4);
      }
    }
    Open.pop_back();
  }
};

} // namespace

void dumpOptionEntry(InstrumentationSettings *S, uint32_t Profiles,
                     VCCContext *Ctx, const char *Name, size_t NameLength,
                     const void *Value, size_t ValueLength, bool ValueIsText) {
  std::string Head(Name, NameLength);
  Head += '=';
  sendInstrumentation(S, Profiles, RecordOption, Ctx, Head.data(), Head.size(),
                      false);
  if (ValueIsText) {
    std::string V(static_cast<const char *>(Value), ValueLength);
    sendInstrumentation(S, Profiles, RecordOption, Ctx, V.c_str(), V.size(),
                        false);
  } else {
    llvm::SmallString<128> T;
    formatWordsToString(Value, ValueLength, T, ",", "");
    sendInstrumentation(S, Profiles, RecordOption, Ctx, T.c_str(), T.size(),
                        false);
  }
  sendInstrumentation(S, Profiles, RecordOption, Ctx, "\n", 1, false);
}

void dumpContextOptions(InstrumentationSettings *S, uint32_t Profiles,
                        VCCContext *Ctx, const TagValueList *List) {
  // The tags of a context list have their own meaning, so they cannot go through the compile
  // option table. The walker borrows the dumper's entry forms and its Open stack, and keeps the
  // same depth and cycle rules.
  struct Walk {
    OptionDumper D;
    void list(const TagValueList *L, unsigned Depth) {
      if (!L || !L->count || !L->pairs || Depth > MaxDumpDepth)
        return;
      for (const TagValueList *Outer : D.Open)
        if (Outer == L)
          return;
      D.Open.push_back(L);
      for (uint32_t I = 0; I != L->count; ++I) {
        uint32_t Tag = L->pairs[I].tag;
        uintptr_t V = L->pairs[I].value;
        const char *Name = nullptr;
        switch (Tag) {
        // "continue" goes on with the next pair and passes over the entry after the switch. Only
        // cases that set Name may leave with "break", since that entry uses it.
        case VCC_TAG_NESTED_LIST:
          list(reinterpret_cast<const TagValueList *>(V), Depth + 1);
          continue;
        case VCC_TAG_SKIP_GARBAGE_COLLECT:
        case VCC_TAG_SHUTDOWN:
        case VCC_TAG_ENABLE_INSTRUMENTATION:
          D.entry(Tag == VCC_TAG_SHUTDOWN ? "Shutdown"
                  : Tag == VCC_TAG_SKIP_GARBAGE_COLLECT
                      ? "SkipGarbageCollect"
                      : "EnableInstrumentation",
                  (V & 0xFF) ? "true" : "false");
          continue;
        case VCC_TAG_SET_INSTRUMENTATION:
        case VCC_TAG_ADD_INSTRUMENTATION: {
          auto *M = reinterpret_cast<const VCCMaskPair *>(V);
          if (M)
            D.entry(Tag == VCC_TAG_SET_INSTRUMENTATION ? "SetInstrumentation"
                                                       : "AddInstrumentation",
                    "ProfileMask:0x" + OptionDumper::hex(M->profileMask) +
                        ",OutputMask:0x" + OptionDumper::hex(M->outputMask));
          continue;
        }
        case 257: Name = "DebugStringCallback"; break;
        case 512: Name = "GetVersionInfo"; break;
        case 768: Name = "CallbackHandle"; break;
        case 769: Name = "AllocateShaderMemoryCallback"; break;
        case 770: Name = "AllocateSystemMemoryCallback"; break;
        case 771: Name = "FreeSystemMemoryCallback"; break;
        case 772: Name = "InstrumentationCallback"; break;
        case 773: Name = "FreeShaderMemoryCallback"; break;
        default: {
          uint32_t Word = uint32_t(V);
          D.wordEntry("unknown_context_input_" + std::to_string(int32_t(Tag)),
                      &Word, 4);
          continue;
        }
        }
        // Prints the value at pointer width; a callback shows up as its address and is not called.
        D.wordEntry(Name, &V, sizeof V);
      }
      D.Open.pop_back();
    }
  } W{{S, Profiles, Ctx, {}}};
  W.list(List, 0);
}

void dumpCompileOptions(InstrumentationSettings *S, uint32_t Profiles,
                        VCCContext *Ctx, const TagValueList *List) {
  OptionDumper D{S, Profiles, Ctx, {}};
  D.list(List, 0);
}

} // namespace vcc
