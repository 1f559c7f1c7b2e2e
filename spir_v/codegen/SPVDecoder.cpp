//===- SPVDecoder.cpp - SPIR-V module decoding and dispatch ---------------===//
#include "spir_v/codegen/SPVDecoder.h"

#include "spir_v/codegen/SPVGrammar.h"
#include "spir_v/codegen/SPVModuleChecker.h"

#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <spirv/unified1/spirv.hpp11>

#include <string>

namespace {

// A fault of the front end itself, not of the module it was given.
void reportInternalError(SPVCodegen &Codegen, const std::string &Message) {
  // The count goes up even when there is no infoSink, so a caller that compares errorsReported
  // still sees the failure.
  ++Codegen.errorsReported;
  if (Codegen.infoSink)
    Codegen.infoSink->append(
        ("Internal compiler error: " + Message + "\n").c_str());
}

} // namespace

// Reads the fields only when at least one word follows the 20-byte header. Otherwise magic,
// version and idBound keep their zeros, and validate refuses the module by its size before it
// looks at them. The pointer is kept, the words are not copied.
SPVModuleHeader::SPVModuleHeader(const uint32_t *Words, uint32_t ByteSize)
    : words(Words), byteSize(ByteSize) {
  if (ByteSize > 20 && Words) {
    magic = Words[0];
    version = Words[1];
    idBound = Words[3];
  }
}

// Stops at the first check that fails, after reporting one line. The size test has to come first:
// it proves that words[4], read further down, lies inside the module.
int SPVModuleHeader::validate(SPVCodegen &Codegen) {
  headerChecked = true;
  // A module is whole words: a torn last word is a corrupt binary.
  if (byteSize <= 20 || byteSize % 4 || !words) {
    Codegen.reportError("Invalid SPIR-V module: size");
    return 0;
  }
  if (magic != Magic) {
    Codegen.reportError("Invalid SPIR-V module: magic number");
    return 0;
  }
  // Versions 1.0 to 1.6: 0x00MMmm00.
  if ((version & 0xFF0000FFu) != 0 || version < 0x00010000u ||
      version > 0x00010600u) {
    Codegen.reportError("Invalid SPIR-V module: version");
    return 0;
  }
  // The bound stays below SPIR-V's universal limit, so the id maps never
  // meet their reserved keys.
  if (idBound == 0 || idBound > SPVModuleChecker::MaxIdBound) {
    Codegen.reportError("Invalid SPIR-V module: ID bound");
    return 0;
  }
  if (words[4] != 0) {
    Codegen.reportError("Invalid SPIR-V module: schema");
    return 0;
  }
  return 1;
}

// Hands the module and the entry point name to the code generator before the header is checked.
// Codegen must not be null, and because the pointers are kept, Words has to outlive the decoder.
SPVDecoder::SPVDecoder(SPVCodegen *Codegen, const uint32_t *Words,
                       uint32_t ByteSize, const char *EntryPointName)
    : codegen(Codegen),
      header(std::make_unique<SPVModuleHeader>(Words, ByteSize)) {
  codegen->moduleWords = Words;
  codegen->moduleByteSize = ByteSize;
  codegen->entryPointName = EntryPointName;
}

SPVDecoder::~SPVDecoder() = default;

// Wraps decodeModule so that a failure leaves at least one line in the report. The error count
// taken at the start shows at the end whether a handler has already explained the failure; if none
// has, a general line is added.
int SPVDecoder::decode() {
  uint32_t Reported = codegen->errorsReported;
  int R;
  try {
    R = decodeModule();
  } catch (const vgpu::FatalError &E) {
    // The request's recovery point ends the request; the log names where.
    const uint32_t *W = header->words;
    // The bound test on this position keeps the opcode lookup inside the module; a position at or
    // past its end is reported as the module as a whole.
    uint32_t At = codegen->currentWord;
    std::string Line =
        std::string(At < header->byteSize / 4
                        ? spvgrammar::getOpcodeName(W[At] & 0xFFFF)
                        : "the module") +
        " at word " + std::to_string(At) + ": internal check failed";
    if (!E.message().empty())
      Line += " (" + E.message() + ")";
    reportInternalError(*codegen, Line);
    // Rethrown once logged, so the caller still has to handle the error and gets no return code on
    // this path.
    throw;
  }
  if (!R && codegen->errorsReported == Reported)
    reportInternalError(*codegen, "the module could not be translated");
  return R;
}

// beginModule has to run before the ranges are chosen, because sectionEnd and functionStarts of
// the layout it is given steer all the decoding below.
int SPVDecoder::decodeModule() {
  if (!header->headerChecked && !header->validate(*codegen))
    return 0;
  codegen->idBound = header->idBound;
  reachableFunctions.clear();
  if (!codegen->beginModule(layout))
    return 0;
  // A deferred compile returns success before decodeRange has run at all, so a caller has to look
  // at these flags to tell it from a finished one.
  if (codegen->deferForSpecConstArray || codegen->deferForSubpassInput)
    return 1;
  codegen->setIdBound(header->idBound);
  uint32_t Total = header->byteSize / 4;
  // A sectionEnd of ~0u means that no end was recorded; the module-level range then runs to the
  // end of the module.
  uint32_t SectionEnd = layout.sectionEnd == ~0u ? Total : layout.sectionEnd;
  // Word 5 is the first instruction, right after the five header words.
  if (!decodeRange(5, SectionEnd))
    return 0;
  if (!codegen->markReachableFunctions(reachableFunctions)) {
    codegen->reportError("no entry point matches");
    return 0;
  }
  // A reachable function with no recorded start fails without a line of its own, and decode adds
  // the general one. Total can serve as the end because decodeRange returns at the function's
  // OpFunctionEnd.
  for (uint32_t Id : reachableFunctions) {
    auto It = layout.functionStarts.find(Id);
    if (It == layout.functionStarts.end() || !decodeRange(It->second, Total))
      return 0;
  }
  auto Entry = layout.functionStarts.find(codegen->entryFunctionId);
  if (Entry == layout.functionStarts.end()) {
    codegen->reportError("no entry point matches");
    return 0;
  }
  if (!decodeRange(Entry->second, Total))
    return 0;
  return codegen->endModule();
}

// Splits an instruction's first word into a word count (high half) and an opcode (low half).
// 0x00040015 is opcode 21 with 4 words, so the next instruction starts at P + 4. Returns 1 at End
// or after an accepted OpFunctionEnd.
int SPVDecoder::decodeRange(uint32_t First, uint32_t End) {
  const uint32_t *Words = header->words;
  SPVCodegen &C = *codegen;
  for (uint32_t P = First; P < End;) {
    uint32_t W = Words[P];
    uint32_t Count = W >> 16, Opcode = W & 0xFFFF;
    // A count of zero would leave P in place and the loop would never end.
    if (Count == 0) {
      C.reportError("Invalid SPIR-V module: numWords in instruction is 0");
      return 0;
    }
    uint64_t Next = uint64_t(P) + Count;
    if (Next > End) {
      C.reportError("Invalid SPIR-V module: ends prematurely");
      return 0;
    }
    // Stored before the dispatch, because decode names the failing instruction from it when a
    // handler throws.
    C.currentWord = P;
    const uint32_t *Ops = Words + P + 1;
    uint32_t Reported = C.errorsReported;
    // Every refusal leaves its line, also where a check returned without one.
    auto refused = [&]() {
      if (C.errorsReported == Reported)
        C.reportError(std::string(spvgrammar::getOpcodeName(Opcode)) +
                      " at word " + std::to_string(P) +
                      " could not be translated");
      return 0;
    };
    int R = 1;
    switch (spvgrammar::getOpcodeGroup(Opcode)) {
    case 0: R = C.translateMisc(Ops, Opcode, Count); break;
    case 1: R = C.translateDebug(Ops, Opcode, Count); break;
    case 2: R = C.translateDecoration(Ops, Opcode, Count); break;
    case 3: R = C.translateExtension(Ops, Opcode, Count); break;
    // OpExecutionModeId shares this group but is refused by name before the mode handler sees it.
    case 4:
      R = Opcode == uint32_t(spv::Op::OpExecutionModeId)
              ? C.reportUnsupported(Opcode)
              : C.translateModeSetting(Ops, Opcode, Count);
      break;
    case 5: R = C.translateType(Ops, Opcode, Count); break;
    case 6: R = C.translateConstant(Ops, Opcode, Count); break;
    case 7: R = C.translateMemoryInstruction(Ops, Opcode, Count); break;
    // Checked here and not after the switch, because OpFunctionEnd may end the range with success
    // only once its handler has accepted it.
    case 8:
      if (!C.translateFunctionInstruction(Ops, Opcode, Count) ||
          C.typedCopyBudgetReported)
        return refused();
      if (Opcode == uint32_t(spv::Op::OpFunctionEnd))
        return 1;
      break;
    case 9: R = C.translateImageInstruction(Ops, Opcode, Count); break;
    case 10: R = C.translateConversionInstruction(Ops, Opcode, Count); break;
    case 11: R = C.translateCompositeInstruction(Ops, Opcode, Count); break;
    case 12: R = C.translateArithmeticInstruction(Ops, Opcode, Count); break;
    case 13: R = C.translateBitInstruction(Ops, Opcode, Count); break;
    case 14: R = C.translateRelationalInstruction(Ops, Opcode, Count); break;
    case 15: R = C.translateDerivativeInstruction(Ops, Opcode, Count); break;
    case 16: R = C.translateControlFlowInstruction(Ops, Opcode, Count); break;
    case 17: R = C.translateAtomicInstruction(Ops, Opcode, Count); break;
    case 18: R = C.translatePrimitiveInstruction(Ops, Opcode, Count); break;
    case 19: R = C.translateBarrierInstruction(Ops, Opcode, Count); break;
    case 20: R = C.translateGroupInstruction(Ops, Opcode, Count); break;
    case 21: R = C.translateDeviceEnqueueInstruction(Ops, Opcode, Count); break;
    case 22: R = C.translatePipeInstruction(Ops, Opcode, Count); break;
    case 23: R = C.translateGroupNonUniform(Ops, Opcode, Count); break;
    case spvgrammar::VendorGroup:
      R = C.translateVendorInstruction(Ops, Opcode, Count);
      break;
    default:
      // Known opcodes outside both ranges are refused by name; the checker
      // has refused unknown ones.
      R = C.reportUnsupported(Opcode);
      break;
    }
    // A copy past the budget has stopped translating values.
    if (!R || C.typedCopyBudgetReported)
      return refused();
    P = uint32_t(Next);
  }
  return 1;
}
