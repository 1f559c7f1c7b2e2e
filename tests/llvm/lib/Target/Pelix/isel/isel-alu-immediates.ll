; Two-source ALU selection: which constants become immediates, which are
; moved into a register, and the order of the operands. Each function's
; machine code passes the verifier.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare i32 @gi()
declare float @gf()
declare float @llvm.fabs.f32(float)

; Subtraction reads a signed 10-bit immediate: 5 fits, 600 does not.
; CHECK-LABEL: name: sub_immediates
; CHECK: [[X:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[A:%[0-9]+]]:fullrc = ISUBri [[X]], 5, 1
; CHECK-NEXT: [[K:%[0-9]+]]:fullrc = IMOVri 600, 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = ISUBrr [[A]], [[K]], 1
define i32 @sub_immediates() {
  %x = call i32 @gi()
  %a = sub i32 %x, 5
  %b = sub i32 %a, 600
  ret i32 %b
}

; Addition: -512 and 511 are immediates, 512 and -513 are moved.
; CHECK-LABEL: name: add_immediates
; CHECK: [[A:%[0-9]+]]:fullrc = IADDri {{%[0-9]+}}, -512, 1
; CHECK-NEXT: [[B:%[0-9]+]]:fullrc = IADDri [[A]], 511, 1
; CHECK-NEXT: [[K1:%[0-9]+]]:fullrc = IMOVri 512, 1
; CHECK-NEXT: [[C:%[0-9]+]]:fullrc = IADDrr [[B]], [[K1]], 1
; CHECK-NEXT: [[K2:%[0-9]+]]:fullrc = IMOVri -513, 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = IADDrr [[C]], [[K2]], 1
define i32 @add_immediates() {
  %x = call i32 @gi()
  %a = add i32 %x, -512
  %b = add i32 %a, 511
  %c = add i32 %b, 512
  %d = add i32 %c, -513
  ret i32 %d
}

; Float immediates are the inline constants: 0.5 is one, 0.3 is moved.
; CHECK-LABEL: name: fadd_immediates
; CHECK: [[A:%[0-9]+]]:fullrc = FADDri {{%[0-9]+}}, float 5.000000e-01, 1
; CHECK-NEXT: [[K:%[0-9]+]]:fullrc = FMOVri float 0x3FD3333340000000, 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = FADDrr [[A]], [[K]], 1
define float @fadd_immediates() {
  %x = call float @gf()
  %a = fadd float %x, 0.5
  %b = fadd float %a, 0x3FD3333340000000
  ret float %b
}

; A constant first operand stays first only for the integer subtraction;
; an addition commutes, and the negate of 1.0 - x moves to the register.
; CHECK-LABEL: name: operand_order
; CHECK: [[X:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[A:%[0-9]+]]:fullrc = ISUBir 7, [[X]], 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = IADDri [[A]], 7, 1
define i32 @operand_order() {
  %x = call i32 @gi()
  %a = sub i32 7, %x
  %b = add i32 7, %a
  ret i32 %b
}

; 1.0 - x is x with the first source negated (bit 4) plus 1.0; x - -2.0
; is x + 2.0 with no negate left; x - |y| negates the absolute second
; source (bits 6 and 7).
; CHECK-LABEL: name: float_modifiers
; CHECK: [[X:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[Y:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[A:%[0-9]+]]:fullrc = FADDri [[X]], float 1.000000e+00, 17
; CHECK-NEXT: [[B:%[0-9]+]]:fullrc = FADDri [[A]], float 2.000000e+00, 1
; CHECK: {{%[0-9]+}}:fullrc = FADDrr [[B]], [[Y]], 193
define float @float_modifiers() {
  %x = call float @gf()
  %y = call float @gf()
  %a = fsub float 1.0, %x
  %b = fsub float %a, -2.0
  %f = call float @llvm.fabs.f32(float %y)
  %c = fsub float %b, %f
  ret float %c
}
