//===- Disassembler.cpp - The instruction frame ---------------------------===//

#include "llvm/lib/Disassembler/DisassemblerInternal.h"

using namespace vcc;
using namespace vcc::disasm;

// Frames one instruction: the top three bits of Hi choose the category, that case writes its flags
// in a fixed order, the matching printer adds the body and a semicolon ends the line. Each case
// lists its own flags because the same bits serve other purposes elsewhere. The pointer overload
// reads the low word first and forwards here.
std::string vcc::disassembleInstruction(uint32_t Lo, uint32_t Hi,
                                        uint32_t Gen) {
  uint32_t Category = field(Hi, 29, 3);
  std::string S;
  auto Flag = [&](unsigned Bit, const char *Text) {
    if (bit(Hi, Bit))
      S += Text;
  };
  auto Repeat = [&](unsigned Width) {
    if (uint32_t R = field(Hi, 8, Width))
      S += "(rpt" + udec(R) + ")";
  };
  switch (Category) {
  case 0:
    Flag(28, "(sy)");
    Flag(12, "(ss)");
    Flag(27, "(jp)");
    if (isMk1(Gen))
      Flag(13, "(ul)");
    Repeat(3);
    Flag(16, "(eq)");
    S += printFlowInstruction(Lo, Hi, Gen);
    break;
  case 1:
    Flag(28, "(sy)");
    Flag(12, "(ss)");
    Flag(27, "(jp)");
    Flag(13, "(ul)");
    // On Mk3 with bit 26 set, bits 8 and 9 select the move's sub-operation and must not print as a
    // repeat.
    if (isMk1(Gen) || (isMk3(Gen) && !bit(Hi, 26)))
      Repeat(2);
    S += printMovInstruction(Lo, Hi, Gen);
    break;
  case 2:
  case 3:
  case 4:
    Flag(28, "(sy)");
    Flag(12, "(ss)");
    Flag(27, "(jp)");
    Flag(13, "(ul)");
    Repeat(2);
    S += Category == 2   ? printAlu2Instruction(Lo, Hi, Gen)
         : Category == 3 ? printAlu3Instruction(Lo, Hi, Gen)
                         : printEfuInstruction(Lo, Hi, Gen);
    break;
  case 5:
    // There is no "(ss)" here: bit 12 is the lowest bit of the texture type.
    Flag(28, "(sy)");
    Flag(27, "(jp)");
    S += bit(Hi, 19) ? printTexInstructionS2en(Lo, Hi, Gen)
                     : printTexInstruction(Lo, Hi, Gen);
    break;
  case 6:
    Flag(28, "(sy)");
    Flag(27, "(jp)");
    // From generation 4 on neither branch runs, leaving only flags and the semicolon.
    if (isMk1(Gen))
      S += printLoadStoreInstructionMk1(Lo, Hi, Gen);
    else if (isMk3(Gen))
      S += printLoadStoreInstructionMk3(Lo, Hi, Gen);
    break;
  default:
    Flag(28, "(sy)");
    Flag(12, "(ss)");
    Flag(27, "(jp)");
    S += printBarrierInstruction(Lo, Hi, Gen);
    break;
  }
  return S + ";";
}

void vcc::disassembleInstruction(std::string &Out, const uint32_t *Words,
                                 uint32_t Gen) {
  Out = disassembleInstruction(Words[0], Words[1], Gen);
}
