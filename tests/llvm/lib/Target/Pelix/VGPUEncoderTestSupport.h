//===- VGPUEncoderTestSupport.h - .mir fixtures through the encoder -*- C++ -*-===//
//
// Parses a .mir fixture (from tests/llvm/lib/Target/Pelix/encoder, or text)
// for a given triple and runs the module or function encoder on it. The
// fixtures carry failedISel so that the parser leaves the post-allocation
// operand forms (constant registers in register slots) unverified.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TESTS_VGPUENCODERTESTSUPPORT_H
#define VGPU_TESTS_VGPUENCODERTESTSUPPORT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetObjGen.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include "gtest/gtest.h"

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vgpu_test {

inline std::string readEncoderFixture(const std::string &Name) {
  std::ifstream In(std::string(VGLC_SOURCE_DIR) +
                   "/tests/llvm/lib/Target/Pelix/encoder/" + Name);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// A machine module built from MIR text: one per test.
class MirModule {
public:
  // Text: the .mir text; Triple: the chip it is compiled for. Setup runs on
  // the target machine's state before encoding (options, flags).
  bool load(const std::string &Text, const char *Triple) {
    llvm::initializeVGPUTarget();
    std::string Err;
    const llvm::Target *T = llvm::lookupVGPUTarget(Triple, Err);
    if (!T) {
      Error = Err;
      return false;
    }
    TM.reset(static_cast<llvm::VGPUTargetMachine *>(llvm::createVGPUTargetMachine(
        *T, llvm::Triple(Triple), "", "", llvm::TargetOptions(), std::nullopt,
        std::nullopt, llvm::CodeGenOptLevel::Default)));
    auto Parser = llvm::createMIRParser(llvm::MemoryBuffer::getMemBufferCopy(Text), Ctx);
    if (!Parser) {
      Error = "no parser";
      return false;
    }
    M = Parser->parseIRModule();
    if (!M) {
      Error = "no IR module";
      return false;
    }
    M->setTargetTriple(Triple);
    M->setDataLayout(TM->createDataLayout());
    MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
    if (Parser->parseMachineFunctions(*M, *MMI)) {
      Error = "machine functions did not parse";
      return false;
    }
    TM->getObjGenState().OnlyPlaceholderCode = false;
    TM->getObjGenState().MessageSink = [this](const std::string &L) { Sink += L; };
    return true;
  }

  llvm::MachineFunction *function(const char *Name) {
    llvm::Function *F = M->getFunction(Name);
    return F ? MMI->getMachineFunction(*F) : nullptr;
  }

  // Runs the module form (or the function form on the first defined
  // function); true when it finished, false when the request was ended.
  bool encode(bool ModuleForm = true,
              const std::function<void(llvm::VGPUEncoderBase &)> &Setup = {}) {
    Obj.Bytes.clear();
    try {
      if (ModuleForm) {
        llvm::VGPUModuleEncoderPass P(*TM, "", &Obj, 0, 0, false);
        P.setMachineModuleInfo(MMI.get());
        if (Setup)
          Setup(P);
        P.encodeModule(*M);
        capture(P);
      } else {
        llvm::VGPUFunctionEncoderPass P(*TM, "", &Obj, 0, 0, false);
        P.setMachineModuleInfo(MMI.get());
        if (Setup)
          Setup(P);
        for (llvm::Function &F : *M)
          if (!F.isDeclaration()) {
            P.encodeFunction(F);
            break;
          }
        capture(P);
      }
    } catch (const vgpu::FatalError &E) {
      Fatal = E.what();
      return false;
    }
    return true;
  }

  // The words of the code section.
  std::vector<uint64_t> words() const {
    std::vector<uint64_t> W;
    vcc::ShaderObjectReader R(Obj.Bytes.data(), Obj.Bytes.size());
    vcc::ShaderObjectSectionEntry E;
    if (!R.findSection(vcc::SECT_SHADER_CODE, E))
      return W;
    for (uint32_t I = 0; I != E.count; ++I) {
      const uint8_t *P = R.element(E, I);
      W.push_back(uint64_t(vcc::readObjectWord(P + 4)) << 32 | vcc::readObjectWord(P));
    }
    return W;
  }

  llvm::LLVMContext Ctx;
  std::unique_ptr<llvm::VGPUTargetMachine> TM;
  std::unique_ptr<llvm::Module> M;
  std::unique_ptr<llvm::MachineModuleInfo> MMI;
  llvm::VGPUEncodedObject Obj;
  std::string Sink, Error, Fatal;
  // Figures of the last encoder.
  std::map<std::string, int64_t> Labels;
  int32_t MaxFullReg = -1, MaxHalfReg = -1, MaxConst = -1;
  uint64_t ResourceReadMask = 0, ResourceWriteMask = 0;
  bool ResourceRead = false, ResourceWrite = false;

private:
  void capture(const llvm::VGPUEncoderBase &E) {
    MaxFullReg = E.MaxFullReg;
    MaxHalfReg = E.MaxHalfReg;
    MaxConst = E.MaxConst;
    ResourceReadMask = E.ResourceReadMask;
    ResourceWriteMask = E.ResourceWriteMask;
    ResourceRead = E.ResourceRead;
    ResourceWrite = E.ResourceWrite;
  }
};

// "" when the object's table is what the writer lays out: the header's
// table words, 56 entries sorted by type, section 0 at its first offset and
// each further one right behind the one before, a fixed-size section holding
// count x element size bytes, and the object ending with section 55;
// otherwise the first difference.
inline std::string objectTableProblem(const std::vector<uint8_t> &Obj) {
  using namespace vcc;
  if (Obj.size() < ShaderFirstSectionOffset)
    return "object of " + std::to_string(Obj.size()) + " bytes";
  if (readObjectWord(Obj.data() + 20) != ShaderObjectHeaderSize ||
      readObjectWord(Obj.data() + 24) != NumShaderSections)
    return "header table words";
  uint32_t Expect = ShaderFirstSectionOffset;
  for (uint32_t I = 0; I != NumShaderSections; ++I) {
    ShaderObjectSectionEntry E = readShaderSectionEntry(
        Obj.data() + ShaderObjectHeaderSize + ShaderSectionEntrySize * I);
    std::string At = "section " + std::to_string(I) + ": ";
    if (E.type != I)
      return At + "type " + std::to_string(E.type);
    if (E.offset != Expect)
      return At + "offset " + std::to_string(E.offset) + ", expected " +
             std::to_string(Expect);
    if (isFixedSizeSection(I) && E.size &&
        uint64_t(E.size) != uint64_t(E.count) * E.elementSize)
      return At + "size " + std::to_string(E.size) + " for " +
             std::to_string(E.count) + " x " + std::to_string(E.elementSize);
    Expect = E.offset + E.size;
  }
  if (Expect != Obj.size())
    return "sections end at " + std::to_string(Expect) + " of " +
           std::to_string(Obj.size());
  return "";
}

// MIR text of one function "main" of shader kind Kind (-1: no kind global)
// whose single block holds Body (one instruction per line), then END.
inline std::string mirWithBody(const std::string &Body, int Language = -1,
                               int Kind = -1) {
  std::string IR = "--- |\n";
  if (Language >= 0)
    IR += "  @__vorx_gShaderLang = constant <2 x i32> <i32 " +
          std::to_string(Language) + ", i32 " + std::to_string(Kind) + ">\n";
  IR += "  @g = global i32 0\n  define void @main() { ret void }\n...\n---\n"
        "name: main\nfailedISel: true\nbody: |\n  bb.0:\n";
  std::istringstream In(Body);
  std::string Line;
  while (std::getline(In, Line))
    if (!Line.empty())
      IR += "    " + Line + "\n";
  IR += "    END 0\n...\n";
  return IR;
}

} // namespace vgpu_test

#endif // VGPU_TESTS_VGPUENCODERTESTSUPPORT_H
