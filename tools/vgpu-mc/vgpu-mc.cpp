//===- vgpu-mc.cpp - GPU assembler ----------------------------------------===//
//
// Reads GPU assembly and writes it back as printed assembly, or as an ELF
// object with -filetype=obj. Errors are reported as file:line:col. The input
// "-" is stdin and the output "-" stdout. --disassemble FILE.o prints the
// listing of a GPU object's shader code at its header's generation code,
// --stats FILE.o its statistics report;
// --listing reads such listings back (--encode: as instruction words of the
// chip that --chip names); given several, it reads each in turn, its lines
// after a line "==> FILE <==", and "==> FILE: refused <==" after those of a
// file it refuses (its errors name the file).
//
//===----------------------------------------------------------------------===//

#include "ListingRoute.h"

#include "AsmParser/VGPUAsmParser.h"
#include "MCTargetDesc/VGPUMCTargetDesc.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"
#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCInstPrinter.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCObjectFileInfo.h"
#include "llvm/MC/MCObjectWriter.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCStreamer.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/ToolOutputFile.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/TargetParser/Triple.h"

#include <vector>

using namespace llvm;

// Command-line options choose one of four modes, and main tests them in a fixed order:
// disassembly, statistics, listing, then plain assembly. The first two read a GPU object through a
// helper that returns the exit code. Listing fills one request and passes it to runListingRoute
// once per input. Plain assembly parses the whole input into a recording streamer and then prints
// the recorded instructions. Outside listing mode the output file is opened only once the input
// has been accepted, and it stays on disk only if keep() is reached.
static cl::OptionCategory MCCat("vgpu-mc options");
static cl::list<std::string> InputFiles(cl::Positional,
                                       cl::desc("<input .s> (--listing: one or more)"),
                                       cl::cat(MCCat));
static cl::opt<std::string> OutputFile("o", cl::desc("Output file"),
                                       cl::init("-"), cl::cat(MCCat));
static cl::opt<std::string> FileType("filetype", cl::desc("asm or obj"),
                                     cl::init("asm"), cl::cat(MCCat));
static cl::opt<std::string> TripleName("triple", cl::desc("Target triple"),
                                       cl::init("mk4kv1-unknown-linux"),
                                       cl::cat(MCCat));
static cl::opt<std::string> CPU("mcpu", cl::desc("Chip"), cl::init("mk4"),
                                cl::cat(MCCat));
static cl::opt<bool> Disassemble(
    "disassemble",
    cl::desc("List the shader code of the GPU object given as input"),
    cl::cat(MCCat));
static cl::opt<bool> Listing(
    "listing", cl::desc("Read disassembler lines (bare or with the listing "
                        "prefix) instead of assembly"),
    cl::cat(MCCat));
static cl::opt<bool> Encode(
    "encode", cl::desc("Write one hi_lo instruction word per instruction"),
    cl::cat(MCCat));
// Kept as text so that an empty value can mean "not given"; main converts it and checks its range.
static cl::opt<std::string> Chip(
    "chip", cl::desc("Chip identifier of the words (a GPU object's chipId)"),
    cl::cat(MCCat));
static cl::opt<std::string> SpellingPairs(
    "spelling-pairs",
    cl::desc("The pairs of disassembler and assembler spellings"),
    cl::init(VGPU_MC_SPELLING_PAIRS), cl::cat(MCCat));

// The listing of an object's SECT_SHADER_CODE at its generation code.
static int disassembleObject(StringRef Path) {
  // Object bytes are binary and are read by explicit size, so neither text conversion nor a
  // terminating zero is wanted.
  auto Buf = MemoryBuffer::getFileOrSTDIN(Path, /*IsText=*/false,
                                          /*RequiresNullTerminator=*/false);
  if (!Buf) {
    errs() << "vgpu-mc: cannot read '" << Path
           << "': " << Buf.getError().message() << "\n";
    return 1;
  }
  const auto *Data =
      reinterpret_cast<const uint8_t *>((*Buf)->getBufferStart());
  vcc::ShaderObjectReader R(Data, (*Buf)->getBufferSize());
  vcc::ShaderObjectSectionEntry Code;
  if (!R.hasHeader()) {
    errs() << "vgpu-mc: '" << Path << "' is not a GPU object\n";
    return 1;
  }
  if (!R.findSection(vcc::SECT_SHADER_CODE, Code)) {
    errs() << "vgpu-mc: '" << Path << "' has no readable shader code section\n";
    return 1;
  }
  // The words are copied out: the section need not be 4-byte aligned.
  std::vector<uint32_t> Words(2 * size_t(Code.count));
  // Each element holds two 32-bit words, the second at byte offset 4. Element 2, for example,
  // fills Words[4] and Words[5].
  for (uint32_t I = 0; I != Code.count; ++I) {
    const uint8_t *E = R.element(Code, I);
    Words[2 * I] = vcc::readObjectWord(E);
    Words[2 * I + 1] = vcc::readObjectWord(E + 4);
  }
  std::error_code EC;
  // Opened after the object has been checked, so a rejected input leaves an existing output file
  // untouched. ToolOutputFile deletes its file on destruction unless keep() was called.
  ToolOutputFile Out(OutputFile, EC, sys::fs::OF_Text);
  if (EC) {
    errs() << "vgpu-mc: " << EC.message() << "\n";
    return 1;
  }
  // The length is passed in bytes, not words: 3 elements make 6 words and a length of 24.
  vcc::printShaderListingToStream(Out.os(), Words.data(),
                                  uint32_t(8 * size_t(Code.count)),
                                  R.header().generationCode);
  Out.keep();
  return 0;
}

// The statistics report of an object, read through the metadata context.
static void reportToStderr(uint32_t, const char *Text) { errs() << Text; }

static int objectStats(StringRef Path) {
  auto Buf = MemoryBuffer::getFileOrSTDIN(Path, /*IsText=*/false,
                                          /*RequiresNullTerminator=*/false);
  if (!Buf) {
    errs() << "vgpu-mc: cannot read '" << Path
           << "': " << Buf.getError().message() << "\n";
    return 1;
  }
  // setObject is given a 32-bit size. Without this check the cast below would turn a file of
  // 4294967296 bytes into one of size 0.
  if ((*Buf)->getBufferSize() > 0xFFFFFFFFull) {
    errs() << "vgpu-mc: '" << Path << "' is too large for a GPU object\n";
    return 1;
  }
  vcc::MetadataContext Ctx;
  // The reporter is installed before the object is handed over, so it is already in place for
  // whatever the later calls report. Buf lives until the function returns, so the bytes stay valid
  // while Ctx and S are in use.
  Ctx.setReporter(0, reportToStderr);
  Ctx.setObject(reinterpret_cast<const uint8_t *>((*Buf)->getBufferStart()),
                uint32_t((*Buf)->getBufferSize()));
  vcc::StaticOBJStats S;
  // Only the lowest bit of the result counts as failure here; other bits do not stop the report.
  if (vcc::computeShaderStats(Ctx, S) & 1) {
    errs() << "vgpu-mc: '" << Path << "' has no readable statistics\n";
    return 1;
  }
  std::error_code EC;
  ToolOutputFile Out(OutputFile, EC, sys::fs::OF_Text);
  if (EC) {
    errs() << "vgpu-mc: " << EC.message() << "\n";
    return 1;
  }
  vcc::printShaderStats(S, &Out.os());
  Out.keep();
  return 0;
}

// The MC code emitter writes no instruction words (eight zero bytes each):
// an ELF object would hold zeros where the instructions belong. The words
// come from the machine encoder, through --listing --encode.
static bool objectOutputRefused() {
  errs() << "vgpu-mc: -filetype=obj is not available: the code emitter of "
            "ELF objects writes no instruction words, so the object would "
            "hold no instructions (--listing --encode writes the words)\n";
  // The result is true in every case, which lets the condition in main print the message and leave
  // in one step.
  return true;
}

int main(int argc, char **argv) {
  // --stats is taken here: LLVM's own statistics option has that name.
  bool Stats = false;
  // Holds the same pointers as argv, minus the statistics flag. Index 0 is exempt from the test
  // because the option parser expects the program name in the first place.
  std::vector<char *> Args;
  for (int I = 0; I != argc; ++I) {
    StringRef A(argv[I]);
    if (I && (A == "--stats" || A == "-stats"))
      Stats = true;
    else
      Args.push_back(argv[I]);
  }
  // Must come before parsing, since --help and --version are answered inside
  // ParseCommandLineOptions, which then exits.
  cl::HideUnrelatedOptions(MCCat);
  cl::AddExtraVersionPrinter(
      [](raw_ostream &OS) { OS << "vglc version " VGLC_VERSION_STRING "\n"; });
  cl::ParseCommandLineOptions(
      int(Args.size()), Args.data(),
      "GPU assembler\n\n  --stats FILE.o prints the statistics of a GPU object\n");
  if (FileType != "asm" && FileType != "obj") {
    errs() << "vgpu-mc: -filetype must be asm or obj\n";
    return 1;
  }
  // From here on the list is never empty, so front() below is valid.
  if (InputFiles.empty())
    InputFiles.push_back("-");
  if (InputFiles.size() > 1 && !Listing) {
    errs() << "vgpu-mc: several inputs go with --listing\n";
    return 1;
  }
  const std::string InputFile = InputFiles.front();
  if (Disassemble)
    return disassembleObject(InputFile);
  if (Stats)
    return objectStats(InputFile);
  if (Listing) {
    initializeVGPUTarget();
    // The values follow the field order of VGPUListingRequest, so a field added before Out shifts
    // them. Out is a reference and has to be bound here; NameFile keeps its default.
    VGPUListingRequest Req{InputFile, SpellingPairs, TripleName, CPU, Encode,
                           false, 0, outs()};
    if (!Chip.empty()) {
      unsigned long long V;
      // getAsInteger returns true on failure, and V is compared only after a successful parse.
      // Radix 0 takes the base from the prefix: "0x1F" gives 31 and "31" gives the same.
      // 0x100000000 is refused rather than cut to 0.
      if (StringRef(Chip).getAsInteger(0, V) || V > 0xFFFFFFFFull) {
        errs() << "vgpu-mc: --chip needs a chip identifier, not '" << Chip
               << "'\n";
        return 1;
      }
      // A separate flag is needed because 0 is accepted as an identifier and so cannot stand for
      // "no chip given".
      Req.HaveChip = true;
      Req.ChipID = uint32_t(V);
    }
    if (InputFiles.size() == 1)
      return runListingRoute(Req);
    // A refused file does not end the loop; the remaining files are still read, and the exit code
    // is 1 if at least one was refused.
    int Rc = 0;
    for (const std::string &F : InputFiles) {
      // The same request serves all inputs, with only the file name changing between rounds. The
      // separator lines go to the stream that Req.Out refers to, which keeps them in order with
      // the listing.
      Req.InputFile = F;
      Req.NameFile = true;
      outs() << "==> " << F << " <==\n";
      if (runListingRoute(Req) != 0) {
        outs() << "==> " << F << ": refused <==\n";
        Rc = 1;
      }
    }
    return Rc;
  }
  if (Encode || !Chip.empty()) {
    errs() << "vgpu-mc: --encode and --chip go with --listing\n";
    return 1;
  }
  // Tested before the input is read or the output opened, so a refusal creates no file.
  if (FileType == "obj" && objectOutputRefused())
    return 1;
  // Registration has to precede the lookup, which can find only registered targets.
  initializeVGPUTarget();
  std::string Err;
  const Target *T = lookupVGPUTarget(TripleName, Err);
  if (!T) {
    errs() << "vgpu-mc: " << Err << "\n";
    return 1;
  }
  auto Buf = MemoryBuffer::getFileOrSTDIN(InputFile);
  if (!Buf) {
    errs() << "vgpu-mc: cannot read '" << InputFile
           << "': " << Buf.getError().message() << "\n";
    return 1;
  }
  SourceMgr SM;
  // The source manager takes ownership of the buffer, so Buf must not be used afterwards. The
  // empty location marks it as the main input, not an included one.
  SM.AddNewSourceBuffer(std::move(*Buf), SMLoc());
  Triple TT(TripleName);
  std::unique_ptr<MCRegisterInfo> MRI(T->createMCRegInfo(TripleName));
  std::unique_ptr<MCAsmInfo> MAI(
      T->createMCAsmInfo(*MRI, TripleName, MCTargetOptions()));
  std::unique_ptr<MCInstrInfo> MII(T->createMCInstrInfo());
  std::unique_ptr<MCSubtargetInfo> STI(
      T->createMCSubtargetInfo(TripleName, CPU, ""));
  // The context keeps raw pointers to these objects. They are declared earlier and are therefore
  // destroyed after it.
  MCContext Ctx(TT, MAI.get(), MRI.get(), STI.get(), &SM);
  // The object file info needs the context to be built, and the context needs the info in turn, so
  // the link back is set in a second step.
  std::unique_ptr<MCObjectFileInfo> MOFI(
      T->createMCObjectFileInfo(Ctx, /*PIC=*/false));
  Ctx.setObjectFileInfo(MOFI.get());

  // Parsing runs to its end before output is opened, so input with errors produces no partial
  // file.
  VGPURecordingStreamer Rec(Ctx);
  if (runVGPUAssembler(SM, Ctx, Rec, *MAI, *STI, *MII, *T))
    return 1;

  std::error_code EC;
  ToolOutputFile Out(OutputFile, EC,
                     FileType == "obj" ? sys::fs::OF_None : sys::fs::OF_Text);
  if (EC) {
    errs() << "vgpu-mc: " << EC.message() << "\n";
    return 1;
  }
  if (FileType == "asm") {
    std::unique_ptr<MCInstPrinter> IP(
        T->createMCInstPrinter(TT, 0, *MAI, *MII, *MRI));
    // Instructions come out in recorded order, one per line; the newline is added here because
    // printInst does not end the line.
    for (const MCInst &I : Rec.Insts) {
      IP->printInst(&I, 0, "", *STI, Out.os());
      Out.os() << "\n";
    }
  } else {
    std::unique_ptr<MCAsmBackend> MAB(
        T->createMCAsmBackend(*STI, *MRI, MCTargetOptions()));
    std::unique_ptr<MCObjectWriter> OW = MAB->createObjectWriter(Out.os());
    std::unique_ptr<MCStreamer> S(T->createMCObjectStreamer(
        TT, Ctx, std::move(MAB), std::move(OW),
        std::unique_ptr<MCCodeEmitter>(T->createMCCodeEmitter(*MII, Ctx)),
        *STI));
    S->initSections(false, *STI);
    S->switchSection(MOFI->getTextSection());
    for (const MCInst &I : Rec.Insts)
      S->emitInstruction(I, *STI);
    S->finish();
  }
  // Without this call the destructor would remove the finished file.
  Out.keep();
  return 0;
}
