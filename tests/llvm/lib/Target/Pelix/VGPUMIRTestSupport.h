//===- VGPUMIRTestSupport.h - MIR text through backend passes ---*- C++ -*-===//
//
// Reads MIR text into machine functions of one target machine, runs the
// backend's direct machine passes by class name and prints the result.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_VGPUMIRTESTSUPPORT_H
#define VGLC_TESTS_VGPUMIRTESTSUPPORT_H

#include "VGPUPassConfig.h"
#include "VGPUTargetMachine.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"

#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MIRPrinter.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace vglc_test {

// A module of shader language Lang and kind Kind (chip Triple) whose one
// function "main" has the given blocks; every register %0..%N is declared
// of class Class unless Classes names it ("%3 halfrc;%4 sgprc").
inline std::string mirModule(const std::string &Blocks, unsigned Lang,
                             unsigned Kind, const std::string &Extra = "",
                             const std::string &Triple = "mk4kv1-unknown-unknown",
                             const std::string &Classes = "") {
  std::ostringstream S;
  S << "--- |\n  target triple = \"" << Triple << "\"\n"
    << "  @__vorx_gShaderLang = constant <4 x i32> <i32 " << Lang << ", i32 "
    << Kind << ", i32 0, i32 0>\n"
    << "  define void @main() {\n    ret void\n  }\n...\n---\n"
    << "name: main\ntracksRegLiveness: true\nregisters:\n";
  unsigned Max = 0;
  bool Any = false;
  for (const std::string *T : {&Blocks, &Classes})
    for (size_t P = T->find('%'); P != std::string::npos; P = T->find('%', P + 1))
      if (isdigit(static_cast<unsigned char>((*T)[P + 1]))) {
        Max = std::max(Max, unsigned(std::atoi(T->c_str() + P + 1)));
        Any = true;
      }
  for (unsigned I = 0; Any && I <= Max; ++I) {
    std::string Class = "fullrc";
    std::string Key = "%" + std::to_string(I) + " ";
    size_t At = (";" + Classes).find(";" + Key);
    if (At != std::string::npos) {
      size_t From = At + Key.size();
      size_t To = Classes.find(';', From);
      Class = Classes.substr(From, To == std::string::npos ? To : To - From);
    }
    S << "  - { id: " << I << ", class: " << Class << " }\n";
  }
  if (!Extra.empty())
    S << "machineFunctionInfo:\n" << Extra;
  S << "body: |\n";
  std::istringstream In(Blocks.rfind("bb.", 0) == 0 ? Blocks : "bb.0:\n" + Blocks);
  std::string Line;
  while (std::getline(In, Line))
    S << (Line.rfind("bb.", 0) == 0 ? "  " : "    ") << Line << "\n";
  S << "...\n";
  return S.str();
}

// A parsed .mir text: module, target machine and machine functions.
struct MIRFixture {
  llvm::LLVMContext Ctx;
  std::unique_ptr<llvm::MIRParser> Parser;
  std::unique_ptr<llvm::Module> M;
  std::unique_ptr<llvm::VGPUTargetMachine> TM;
  std::unique_ptr<llvm::MachineModuleInfo> MMI;

  bool read(const std::string &Text) {
    llvm::initializeVGPUTarget();
    Parser = llvm::createMIRParser(
        llvm::MemoryBuffer::getMemBufferCopy(Text, "input.mir"), Ctx);
    if (!Parser)
      return false;
    M = Parser->parseIRModule();
    if (!M)
      return false;
    std::string Err;
    const llvm::Target *T = llvm::lookupVGPUTarget(M->getTargetTriple(), Err);
    if (!T)
      return false;
    TM.reset(static_cast<llvm::VGPUTargetMachine *>(T->createTargetMachine(
        M->getTargetTriple(), "", "", llvm::TargetOptions(), std::nullopt)));
    M->setDataLayout(TM->createDataLayout());
    MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
    return !Parser->parseMachineFunctions(*M, *MMI);
  }
  llvm::MachineFunction &mf() {
    return *MMI->getMachineFunction(*M->getFunction("main"));
  }
  // Runs the backend pass of that class name on every machine function.
  void run(const std::string &ClassName) {
    llvm::VGPUPassArgs Args;
    Args.TM = TM.get();
    std::unique_ptr<llvm::Pass> P(llvm::createVGPUPassByName(ClassName, Args));
    ASSERT_TRUE(P) << ClassName;
    auto *MP = dynamic_cast<llvm::VGPUMachineFunctionPass *>(P.get());
    ASSERT_TRUE(MP) << ClassName;
    MP->doDirectInitialization(*M);
    for (llvm::Function &F : *M)
      if (llvm::MachineFunction *MF = MMI->getMachineFunction(F))
        MP->runDirect(*MF);
    MP->doDirectFinalization(*M);
  }
  std::string body() {
    std::string S;
    llvm::raw_string_ostream OS(S);
    llvm::printMIR(OS, mf());
    size_t B = S.find("body:");
    return B == std::string::npos ? S : S.substr(B);
  }
  bool verifies() { return mf().verify(nullptr, "test", false); }
};

} // namespace vglc_test

#endif // VGLC_TESTS_VGPUMIRTESTSUPPORT_H
