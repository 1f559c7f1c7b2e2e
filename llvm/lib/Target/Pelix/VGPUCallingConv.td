//===- VGPUCallingConv.td - Argument and return conventions -*- tablegen -*-===//
//
// Kernel arguments, the arguments of other functions and return values each
// take the first free register of a list by value type. The argument
// conventions continue on the stack; the return convention fails.
//
//===----------------------------------------------------------------------===//

def CC_VGPU_Kernel : CallingConv<[
  CCIfType<[i1, i8, i16, f16], CCAssignToReg<[HC0_a, HC0_b, HC0_c, HC0_d]>>,
  CCIfType<[i32, f32], CCAssignToReg<[C0_a, C0_b, C0_c, C0_d]>>,
  CCAssignToStack<4, 4>
]>;

def CC_VGPU : CallingConv<[
  CCIfType<[i1, i8, i16, f16],
           CCAssignToReg<[HR0_a, HR0_b, HR0_c, HR0_d, HR1_a, HR1_b]>>,
  CCIfType<[i32, f32],
           CCAssignToReg<[R1_b, R1_c, R1_d, R2_a, R2_b, R2_c, R2_d]>>,
  // Vectors take the first register of a run.
  CCIfType<[v2i8, v2i16, v2f16],
           CCAssignToReg<[HR0_a, HR0_c, HR1_a, HR1_c, HR2_a, HR2_c]>>,
  CCIfType<[v4i8, v4i16, v4f16],
           CCAssignToReg<[HR0_a, HR1_a, HR2_a, HR3_a, HR4_a]>>,
  CCIfType<[v2i32, v2f32], CCAssignToReg<[R1_c, R2_a, R2_c, R3_a]>>,
  CCIfType<[v4i32, v4f32], CCAssignToReg<[R2_a, R3_a, R4_a, R5_a]>>,
  CCIfType<[i1, i8], CCAssignToStack<1, 1>>,
  CCIfType<[i16, f16], CCAssignToStack<2, 2>>,
  CCAssignToStack<4, 4>
]>;

def RetCC_VGPU : CallingConv<[
  CCIfType<[i1, i8, i16, f16],
           CCAssignToReg<[HR0_a, HR0_b, HR0_c, HR0_d, HR1_a, HR1_b]>>,
  CCIfType<[i32, f32],
           CCAssignToReg<[R1_b, R1_c, R1_d, R2_a, R2_b, R2_c, R2_d]>>
]>;
