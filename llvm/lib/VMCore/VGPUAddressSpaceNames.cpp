//===- VGPUAddressSpaceNames.cpp - GPU address-space names in IR text -----===//
//
// LLVM 19 prints a pointer's space as "ptr addrspace(N)" and a global's as
// "addrspace(N) global"; the dumps rewrite those tokens after printing.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUAddressSpaceNames.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <cctype>

using namespace llvm;

namespace vgpu {

namespace {

bool isGPUContext(LLVMContext &Ctx) {
  const VGPUTriple &T = getTargetTriple(Ctx);
  return !T.empty() && T.isGPUTarget();
}

// The remembered decisions: taken at the first non-zero space met.
bool typesUseGPUNames(LLVMContext &Ctx) {
  static const bool GPU = isGPUContext(Ctx);
  return GPU;
}

bool globalsUseGPUNames(LLVMContext &Ctx) {
  static const bool GPU = isGPUContext(Ctx);
  return GPU;
}

const char *gpuSpaceName(uint64_t AS) {
  static const char *const Names[] = {"__global", "__constant", "__local",
                                      "__generic", "__ugpr"};
  return AS >= 1 && AS <= 5 ? Names[AS - 1] : nullptr;
}

std::string hexForm(uint64_t AS) {
  std::string S;
  raw_string_ostream OS(S);
  OS << "addrspace(u0x";
  OS.write_hex(AS);
  OS << ")";
  return S;
}

bool isIdentChar(char C) {
  return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '.' ||
         C == '$' || C == '-';
}

} // namespace

std::string nameAddressSpaces(StringRef Text, LLVMContext &Ctx) {
  static constexpr StringRef Token = "addrspace(";
  std::string Out;
  Out.reserve(Text.size());
  size_t I = 0, N = Text.size();
  while (I < N) {
    char C = Text[I];
    if (C == '"') {
      // LLVM escapes a quote inside a string, so the next one ends it.
      size_t End = Text.find('"', I + 1);
      End = End == StringRef::npos ? N : End + 1;
      Out.append(Text.data() + I, End - I);
      I = End;
      continue;
    }
    if (C == ';') {
      size_t End = Text.find('\n', I);
      End = End == StringRef::npos ? N : End;
      Out.append(Text.data() + I, End - I);
      I = End;
      continue;
    }
    if (C == 'a' && Text.substr(I).starts_with(Token) &&
        (I == 0 || !isIdentChar(Text[I - 1]))) {
      size_t J = I + Token.size(), Digits = J;
      uint64_t AS = 0;
      while (J < N && std::isdigit(static_cast<unsigned char>(Text[J])) &&
             J - Digits < 19)
        AS = AS * 10 + uint64_t(Text[J++] - '0');
      if (J > Digits && J < N && Text[J] == ')' && AS != 0) {
        StringRef After = Text.substr(J + 1);
        bool Global = After.starts_with(" global ") ||
                      After.starts_with(" constant ") ||
                      After.starts_with(" externally_initialized ");
        bool GPU = Global ? globalsUseGPUNames(Ctx) : typesUseGPUNames(Ctx);
        const char *Name = GPU ? gpuSpaceName(AS) : nullptr;
        Out += Name ? std::string(Name) : hexForm(AS);
        I = J + 1;
        continue;
      }
    }
    Out += C;
    ++I;
  }
  return Out;
}

void printModuleWithSpaceNames(const Module &M, raw_ostream &OS) {
  std::string Text;
  raw_string_ostream S(Text);
  M.print(S, nullptr);
  S.flush();
  OS << nameAddressSpaces(Text, M.getContext());
}

} // namespace vgpu
