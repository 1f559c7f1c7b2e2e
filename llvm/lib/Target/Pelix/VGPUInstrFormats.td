//===- VGPUInstrFormats.td - The GPU instruction record -----*- tablegen -*-===//
//
// Every target opcode is a VGPUInst. Its records are generated from the master
// opcode table (VGPUOpcodes.def): the target flags carry the category,
// sub-opcode, category fields, operand-layout record and the flags-operand and
// three-source marks. The assembly string is made from the print template, which
// is kept as text beside it.
//
//===----------------------------------------------------------------------===//

def brtarget : Operand<OtherVT>;
def vgpuimm : Operand<i32> {
  let OperandType = "OPERAND_IMMEDIATE";
}
// The base register of an address: a register operand whose descriptor kind
// is "memory", so that the logical operand it begins is an address.
def MemFullRC : RegisterOperand<FullRC> {
  let OperandType = "OPERAND_MEMORY";
}
// The same for a half-register base (the STI stores' coordinate pair).
def MemHalfRC : RegisterOperand<HalfRC> {
  let OperandType = "OPERAND_MEMORY";
}
// The leading immediate of an X-form address.
def MemImm : Operand<i32> {
  let OperandType = "OPERAND_MEMORY";
}
// The trailing 64-bit instruction-flags operand.
def vgpuflags : Operand<i64> {
  let OperandType = "OPERAND_IMMEDIATE";
}

// Operand classes of the assembly matcher beside the register classes and
// immediates: a condition suffix, a data-type pair suffix, and the two address
// forms, whose parsers refuse every input and which add no machine operand.
def VGPUCondOperand : AsmOperandClass {
  let Name = "Cond";
  let ParserMethod = "parseCondition";
  let RenderMethod = "addImmOperands";
}
def VGPUTypePairOperand : AsmOperandClass {
  let Name = "TypePair";
  let ParserMethod = "parseTypePair";
  let RenderMethod = "addImmOperands";
}
def VGPURegAddressOperand : AsmOperandClass {
  let Name = "RegAddress";
  let ParserMethod = "parseRefusedOperand";
  let RenderMethod = "addNoOperands";
}
def VGPUAddressOperand : AsmOperandClass {
  let Name = "Address";
  let ParserMethod = "parseRefusedOperand";
  let RenderMethod = "addNoOperands";
}

class VGPUInst<dag outs, dag ins, string print, string asm> : Instruction {
  let Namespace = "VGPU";
  let OutOperandList = outs;
  let InOperandList = ins;
  let AsmString = asm;
  let Size = 8;
  let hasSideEffects = 0;
  let mayLoad = 0;
  let mayStore = 0;
  string PrintTemplate = print;
}
