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
