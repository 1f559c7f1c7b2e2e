; Compares: condition codes, immediates, the predicates built from several
; instructions, byte operands. A compare of an i1 result writes a full
; register and converts it to the half register of the i1 (CVTr 0x504).
; Each function's machine code passes the verifier.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare i32 @gi()
declare float @gf()
declare i8 @gb()

; Signed greater-than -5: one immediate compare with code 2 ("gt").
; CHECK-LABEL: name: signed_immediate
; CHECK: [[X:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[C:%[0-9]+]]:fullrc = ICMP32ri [[X]], -5, 2, 1
; CHECK-NEXT: {{%[0-9]+}}:halfrc = CVTr [[C]], 1284, 0
define i1 @signed_immediate() {
  %x = call i32 @gi()
  %a = icmp sgt i32 %x, -5
  ret i1 %a
}

; Unsigned immediates are 0 to 1023: 1000 is one, 1024 is moved.
; CHECK-LABEL: name: unsigned_immediate
; CHECK: [[K:%[0-9]+]]:fullrc = IMOVri 1024, 1
; CHECK: UCMP32ri {{%[0-9]+}}, 1000, 2, 1
; CHECK: UCMP32rr {{%[0-9]+}}, [[K]], 2, 1
define i1 @unsigned_immediate() {
  %x = call i32 @gi()
  %a = icmp ugt i32 %x, 1000
  %b = icmp ugt i32 %x, 1024
  %c = and i1 %a, %b
  ret i1 %c
}

; Unordered greater-than: the inverse compare ("le", code 1), NOT, AND 1.
; CHECK-LABEL: name: unordered_greater
; CHECK: [[T:%[0-9]+]]:fullrc = FCMP32rr {{%[0-9]+}}, {{%[0-9]+}}, 1, 1
; CHECK-NEXT: [[N:%[0-9]+]]:fullrc = NOTr [[T]], 0
; CHECK-NEXT: {{%[0-9]+}}:fullrc = ANDri [[N]], 1, 0
define i1 @unordered_greater() {
  %x = call float @gf()
  %y = call float @gf()
  %a = fcmp ugt float %x, %y
  ret i1 %a
}

; Ordered less-than -2.0 compares with 2.0 and the second source negated
; (flags 1 | 64); the unordered test of x against 1.0 compares x with
; itself under "ne" (code 5) and never reads the constant.
; CHECK-LABEL: name: float_constants
; CHECK: [[X:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: FCMP32ri [[X]], float 2.000000e+00, 0, 65
; CHECK: FCMP32rr [[X]], [[X]], 5, 1
define i1 @float_constants() {
  %x = call float @gf()
  %a = fcmp olt float %x, -2.0
  %b = fcmp uno float %x, 1.0
  %c = or i1 %a, %b
  ret i1 %c
}

; Equal bytes: both sides sign-extended (CVTr 0x604) before ICMP16rr.
; CHECK-LABEL: name: byte_equality
; CHECK: [[L:%[0-9]+]]:byterc = CVTr {{%[0-9]+}}, 1540, 1
; CHECK: [[R:%[0-9]+]]:byterc = CVTr {{%[0-9]+}}, 1540, 1
; CHECK-NEXT: {{%[0-9]+}}:halfrc = ICMP16rr [[L]], [[R]], 4, 1
define i1 @byte_equality() {
  %x = call i8 @gb()
  %y = call i8 @gb()
  %a = icmp eq i8 %x, %y
  ret i1 %a
}
