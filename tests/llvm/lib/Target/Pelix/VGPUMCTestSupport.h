//===- VGPUMCTestSupport.h - MC parts, printing and assembling in tests ---===//
#ifndef VGPU_MCTESTSUPPORT_H
#define VGPU_MCTESTSUPPORT_H

#include "AsmParser/VGPUAsmParser.h"
#include "MCTargetDesc/VGPUInstPrinter.h"
#include "MCTargetDesc/VGPUMCTargetDesc.h"

#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCObjectFileInfo.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/TargetParser/Triple.h"

#include <memory>
#include <string>
#include <vector>

namespace vgpu_test {

// Gives tests one set of VGPU machine-code descriptions, with which they print single instructions
// and assemble text into recorded instructions and errors. The descriptions are shared by all
// calls on a fixture, while assemble makes a new source manager, context and streamer each time,
// so symbols and errors do not carry over. Instructions for print can be built with makeInst, reg
// and imm.
struct MCFixture {
  const char *TripleText = "mk4kv1-unknown-linux";
  std::unique_ptr<llvm::MCRegisterInfo> MRI;
  std::unique_ptr<llvm::MCAsmInfo> MAI;
  std::unique_ptr<llvm::MCInstrInfo> MII;
  std::unique_ptr<llvm::MCSubtargetInfo> STI;
  // Declared last so that it is destroyed before the descriptions it was built from.
  std::unique_ptr<llvm::VGPUInstPrinter> Printer;

  MCFixture() {
    llvm::initializeVGPUTarget();
    const llvm::Target &T = llvm::getTheVGPUTarget();
    MRI.reset(T.createMCRegInfo(TripleText));
    MAI.reset(T.createMCAsmInfo(*MRI, TripleText, llvm::MCTargetOptions()));
    MII.reset(T.createMCInstrInfo());
    STI.reset(T.createMCSubtargetInfo(TripleText, "mk4", ""));
    Printer = std::make_unique<llvm::VGPUInstPrinter>(*MAI, *MII, *MRI);
  }

  std::string print(const llvm::MCInst &I, llvm::StringRef Annot = "") {
    std::string S;
    llvm::raw_string_ostream OS(S);
    Printer->printInst(&I, 0, Annot, *STI, OS);
    return OS.str();
  }

  struct Assembled {
    std::vector<llvm::MCInst> Insts;
    std::vector<std::string> Errors; // "line:col: message"
    bool Failed = false;
  };

  Assembled assemble(const std::string &Text) {
    Assembled R;
    llvm::SourceMgr SM;
    SM.AddNewSourceBuffer(llvm::MemoryBuffer::getMemBufferCopy(Text, "t.s"),
                          llvm::SMLoc());
    // The handler is a plain function pointer and cannot capture, so R travels through the context
    // argument.
    SM.setDiagHandler(
        [](const llvm::SMDiagnostic &D, void *Ctx) {
          // Lines already count from 1 but columns from 0, hence the + 1: an error at the very
          // start of the text begins with "1:1: ".
          static_cast<Assembled *>(Ctx)->Errors.push_back(
              std::to_string(D.getLineNo()) + ":" +
              std::to_string(D.getColumnNo() + 1) + ": " + D.getMessage().str());
        },
        &R);
    llvm::Triple TT(TripleText);
    // Taking &SM lets errors raised through the context reach the handler above as well.
    llvm::MCContext Ctx(TT, MAI.get(), MRI.get(), STI.get(), &SM);
    const llvm::Target &T = llvm::getTheVGPUTarget();
    std::unique_ptr<llvm::MCObjectFileInfo> MOFI(
        T.createMCObjectFileInfo(Ctx, false));
    Ctx.setObjectFileInfo(MOFI.get());
    llvm::VGPURecordingStreamer Rec(Ctx);
    R.Failed = llvm::runVGPUAssembler(SM, Ctx, Rec, *MAI, *STI, *MII, T);
    // Copied out because Rec ends with this call. An expression operand is a pointer into memory
    // owned by Ctx, which ends here too.
    R.Insts = Rec.Insts;
    return R;
  }
};

// Operands are appended in the order given and not checked against the opcode's description, so
// the caller must follow that order, destination included.
inline llvm::MCInst makeInst(unsigned Opc,
                             std::initializer_list<llvm::MCOperand> Ops) {
  llvm::MCInst I;
  I.setOpcode(Opc);
  for (const llvm::MCOperand &O : Ops)
    I.addOperand(O);
  return I;
}
inline llvm::MCOperand reg(unsigned R) { return llvm::MCOperand::createReg(R); }
inline llvm::MCOperand imm(int64_t V) { return llvm::MCOperand::createImm(V); }

} // namespace vgpu_test

#endif // VGPU_MCTESTSUPPORT_H
