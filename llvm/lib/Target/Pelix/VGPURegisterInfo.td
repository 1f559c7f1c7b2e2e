//===- VGPURegisterInfo.td - The GPU's registers and classes -*- tablegen -*-===//
//
// Every register carries its architectural number as PositionOrder, so the
// generated enumeration is the architectural numbering: register n of the
// target is LLVM register n. Components x, y, z, w of a register are the
// suffixes _a to _d. The constant-file slots follow after 733: 4,096 full
// components, then 4,096 half components; they are reserved, and only the
// helpers in VGPURegisterInfo turn them into slot numbers 0x20000000 + k and
// 0x30000000 + k. Encoding (DWARF) numbers are the 727-entry map; the slots'
// numbers are computed, not listed.
//
//===----------------------------------------------------------------------===//

class VGPUReg<string asm, int order, list<int> enc> : Register<asm> {
  let Namespace = "VGPU";
  let PositionOrder = order;
  let DwarfNumbers = enc;
}

// Description suffix and assembly suffix of component c.
class Comp<int c> {
  string Suffix = !cond(!eq(c, 0) : "_a", !eq(c, 1) : "_b", !eq(c, 2) : "_c", true : "_d");
  string Name = !cond(!eq(c, 0) : ".X", !eq(c, 1) : ".Y", !eq(c, 2) : ".Z", true : ".W");
  string Lower = !cond(!eq(c, 0) : ".x", !eq(c, 1) : ".y", !eq(c, 2) : ".z", true : ".w");
}

foreach c = 0...3 in {
  def C0 # Comp<c>.Suffix : VGPUReg<"C0" # Comp<c>.Name, !add(1, c), [!add(0x4000, c)]>;
  def HC0 # Comp<c>.Suffix : VGPUReg<"HC0" # Comp<c>.Name, !add(5, c), [!add(0x8000, c)]>;
  def P0 # Comp<c>.Suffix : VGPUReg<"P0" # Comp<c>.Name, !add(378, c), [!add(0x3800, c)]>;
}
foreach n = 0...47 in foreach c = 0...3 in {
  def HR # n # Comp<c>.Suffix : VGPUReg<"HR" # n # Comp<c>.Name, !add(9, !mul(4, n), c),
                                 [!add(0x1000, !mul(4, n), c)]>;
  def R # n # Comp<c>.Suffix : VGPUReg<"R" # n # Comp<c>.Name, !add(382, !mul(4, n), c),
                                [!add(0x0000, !mul(4, n), c)]>;
}
foreach n = 0...7 in foreach c = 0...3 in {
  def HUR # n # Comp<c>.Suffix : VGPUReg<"HUR" # n # Comp<c>.Name, !add(201, !mul(4, n), c),
                                  [!add(0x1C00, !mul(4, n), c)]>;
  def SR # n # Comp<c>.Suffix : VGPUReg<"SR" # n # Comp<c>.Name, !add(606, !mul(4, n), c),
                                 [!add(0x0E00, !mul(4, n), c)]>;
  def UR # n # Comp<c>.Suffix : VGPUReg<"UR" # n # Comp<c>.Name, !add(702, !mul(4, n), c),
                                 [!add(0x0C00, !mul(4, n), c)]>;
}
def HW_A0 : VGPUReg<"A0", 233, [0x3003]>;
def HW_A1 : VGPUReg<"A1", 234, [0x3006]>;
def HW_FR : VGPUReg<"FR", 235, [0x3004]>;
foreach n = 0...3 in
  def HW_NULL # n : VGPUReg<"R_NULL" # n, !add(236, n), []>;
def HW_PC : VGPUReg<"PC", 240, [0x3000]>;
def HW_R63 : VGPUReg<"R63", 241, [0x3005]>;
def HW_SP : VGPUReg<"SP", 242, [0x3001]>;
def HW_TREG16 : VGPUReg<"TREG16", 243, []>;
def HW_TREG32 : VGPUReg<"TREG32", 244, []>;
def HW_WIID : VGPUReg<"WIID", 245, [0x3002]>;
foreach n = 0...127 in
  def IR # n : VGPUReg<"IR" # n, !add(246, n), [!add(0x3080, n)]>;
foreach n = 0...3 in
  def IW # n : VGPUReg<"IW" # n, !add(374, n), [!add(0x3300, n)]>;
foreach n = 0...31 in
  def SAM # n : VGPUReg<"S" # n, !add(574, n), [!add(0x3400, n)]>;
foreach n = 0...63 in
  def UAV # n : VGPUReg<"UAV" # n, !add(638, n), [!add(0x3200, n)]>;

// Constant-file slots: component k of the full and of the half constant file.
foreach k = 0...4095 in {
  def CS # k : VGPUReg<"c" # !srl(k, 2) # Comp<!and(k, 3)>.Lower, !add(734, k), []>;
  def HCS # k : VGPUReg<"hc" # !srl(k, 2) # Comp<!and(k, 3)>.Lower, !add(4830, k), []>;
}

class VGPURC<list<ValueType> types, int size, dag regs>
    : RegisterClass<"VGPU", types, size, regs> {
  let CopyCost = 1;
  let Size = size;
}

// Members in register-number order; the allocation order is the member order.
def ByteRC : VGPURC<[i8], 8, (interleave (sequence "HR%u_a", 0, 47), (sequence "HR%u_b", 0, 47),
               (sequence "HR%u_c", 0, 47), (sequence "HR%u_d", 0, 47))>;
def HalfRC : VGPURC<[i16, f16, i8], 16, (interleave (sequence "HR%u_a", 0, 47), (sequence "HR%u_b", 0, 47),
               (sequence "HR%u_c", 0, 47), (sequence "HR%u_d", 0, 47))>;
def FullRC : VGPURC<[i32, f32], 32, (interleave (sequence "R%u_a", 0, 47), (sequence "R%u_b", 0, 47),
               (sequence "R%u_c", 0, 47), (sequence "R%u_d", 0, 47))>;
def ImageReadRC : VGPURC<[i32, f32], 32, (sequence "IR%u", 0, 127)>;
// Floating-point values live in R0.Y to R29.W and HR0 to HR23 only.
def FullFRC : VGPURC<[f32], 32, (sub (interleave (sequence "R%u_a", 0, 29), (sequence "R%u_b", 0, 29),
               (sequence "R%u_c", 0, 29), (sequence "R%u_d", 0, 29)), R0_a)>;
def HalfFRC : VGPURC<[f16], 16, (interleave (sequence "HR%u_a", 0, 23), (sequence "HR%u_b", 0, 23),
               (sequence "HR%u_c", 0, 23), (sequence "HR%u_d", 0, 23))>;
def UAVRC : VGPURC<[i32, f32], 32, (sequence "UAV%u", 0, 63)>;
def HUGPRC : VGPURC<[i16, f16], 16, (interleave (sequence "HUR%u_a", 0, 7), (sequence "HUR%u_b", 0, 7),
               (sequence "HUR%u_c", 0, 7), (sequence "HUR%u_d", 0, 7))>;
def SGPRC : VGPURC<[i32, f32], 32, (interleave (sequence "SR%u_a", 0, 7), (sequence "SR%u_b", 0, 7),
               (sequence "SR%u_c", 0, 7), (sequence "SR%u_d", 0, 7))>;
def SamplerRC : VGPURC<[i32, f32], 32, (sequence "SAM%u", 0, 31)>;
def UGPRC : VGPURC<[i32, f32], 32, (interleave (sequence "UR%u_a", 0, 7), (sequence "UR%u_b", 0, 7),
               (sequence "UR%u_c", 0, 7), (sequence "UR%u_d", 0, 7))>;
// A1 is in no class's member list.
def HWRC : VGPURC<[i32, f32], 32, (add HW_A0, HW_FR, HW_NULL0, HW_NULL1, HW_NULL2, HW_NULL3,
                                       HW_PC, HW_R63, HW_SP, HW_TREG16, HW_TREG32, HW_WIID)>;
def HalfCC : VGPURC<[i16, i8, f16], 16, (add HC0_a, HC0_b, HC0_c, HC0_d, (sequence "HCS%u", 0, 4095))>;
def PredRC : VGPURC<[i1], 16, (add P0_a, P0_b, P0_c, P0_d)>;
def FullCC : VGPURC<[i32, f32], 32, (add C0_a, C0_b, C0_c, C0_d, (sequence "CS%u", 0, 4095))>;
def ImageWriteRC : VGPURC<[i32, f32], 32, (sequence "IW%u", 0, 3)>;

// No register survives a call unsaved; the callee-saved list is empty.
def CSR_VGPU : CalleeSavedRegs<(add)>;
