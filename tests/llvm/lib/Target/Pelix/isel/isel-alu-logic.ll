; Logic and shifts: NOT for an i32 xor with -1, immediates as they are or
; complemented under the second-source negate (bit 6), booleans with the
; half opcodes, shift forms and the byte right shifts. Each function's
; machine code passes the verifier.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare i32 @gi()
declare i16 @gh()
declare i8 @gb()
declare i1 @gc()

; xor -1 is NOTr; and -1024 is ANDri 1023 with bit 6 (65); and 1024 fits
; neither way and is moved.
; CHECK-LABEL: name: logic_immediates
; CHECK: [[X:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[N:%[0-9]+]]:fullrc = NOTr [[X]], 1
; CHECK-NEXT: [[A:%[0-9]+]]:fullrc = ANDri [[N]], 1023, 65
; CHECK-NEXT: [[K:%[0-9]+]]:fullrc = IMOVri 1024, 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = ANDrr [[A]], [[K]], 1
define i32 @logic_immediates() {
  %x = call i32 @gi()
  %a = xor i32 %x, -1
  %b = and i32 %a, -1024
  %c = and i32 %b, 1024
  ret i32 %c
}

; An i16 xor with -1 is not NOT: 0xFFFF does not fit, its complement 0
; does, under the negate bit.
; CHECK-LABEL: name: half_xor
; CHECK: {{%[0-9]+}}:halfrc = HXORri {{%[0-9]+}}, 0, 65
; CHECK-NOT: NOTr
define i16 @half_xor() {
  %x = call i16 @gh()
  %a = xor i16 %x, -1
  ret i16 %a
}

; Booleans are bytes in half registers: HORrr and HORri. An or that feeds
; a branch writes the predicate and carries bit 24 (16777217).
; CHECK-LABEL: name: boolean_or
; CHECK: [[O:%[0-9]+]]:halfrc = HORrr {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK: [[P:%[0-9]+]]:predrc = HORri {{%[0-9]+}}, 1, 16777217
; CHECK-NEXT: BRANCH [[P]]
define void @boolean_or() {
entry:
  %x = call i1 @gc()
  %y = call i1 @gc()
  %a = or i1 %x, %y
  %b = or i1 %a, true
  br i1 %b, label %t, label %f
t:
  ret void
f:
  ret void
}

; x << 3 is ri, 3 << x is ir, a shift by 1024 is moved.
; CHECK-LABEL: name: shift_forms
; CHECK: [[A:%[0-9]+]]:fullrc = ISHLri {{%[0-9]+}}, 3, 1
; CHECK-NEXT: [[B:%[0-9]+]]:fullrc = ISHLir 3, [[A]], 1
; CHECK-NEXT: [[K:%[0-9]+]]:fullrc = IMOVri 1024, 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = ISHLrr [[B]], [[K]], 1
define i32 @shift_forms() {
  %x = call i32 @gi()
  %a = shl i32 %x, 3
  %b = shl i32 3, %a
  %c = shl i32 %b, 1024
  ret i32 %c
}

; Byte right shifts widen their value first: ashr sign-extends it in its
; half register (HISHLri 8, HASHRri 8), lshr masks it (HANDri 255); shl
; needs nothing.
; CHECK-LABEL: name: byte_shifts
; CHECK: [[X:%[0-9]+]]:byterc = IMPLICIT_DEF
; CHECK-NEXT: [[Y:%[0-9]+]]:byterc = IMPLICIT_DEF
; CHECK-NEXT: [[T1:%[0-9]+]]:halfrc = HISHLri [[X]], 8, 1
; CHECK-NEXT: [[T2:%[0-9]+]]:halfrc = HASHRri [[T1]], 8, 1
; CHECK-NEXT: [[A:%[0-9]+]]:byterc = HASHRrr [[T2]], [[Y]], 1
; CHECK-NEXT: [[M:%[0-9]+]]:halfrc = HANDri [[A]], 255, 1
; CHECK-NEXT: [[B:%[0-9]+]]:byterc = HISHRrr [[M]], [[Y]], 1
; CHECK-NEXT: {{%[0-9]+}}:byterc = HISHLrr [[B]], [[Y]], 1
define i8 @byte_shifts() {
  %x = call i8 @gb()
  %y = call i8 @gb()
  %a = ashr i8 %x, %y
  %b = lshr i8 %a, %y
  %c = shl i8 %b, %y
  ret i8 %c
}
