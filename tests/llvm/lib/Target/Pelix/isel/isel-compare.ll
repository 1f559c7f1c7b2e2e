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

; Ordered inequality of two registers: each side tested against itself
; (code 4), the tests combined by AND, then the compare (code 5) and AND.
; CHECK-LABEL: name: ordered_unequal
; CHECK: [[X:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[Y:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[TX:%[0-9]+]]:fullrc = FCMP32rr [[X]], [[X]], 4, 1
; CHECK-NEXT: [[TY:%[0-9]+]]:fullrc = FCMP32rr [[Y]], [[Y]], 4, 1
; CHECK-NEXT: [[T:%[0-9]+]]:fullrc = ANDrr [[TX]], [[TY]], 1
; CHECK-NEXT: [[M:%[0-9]+]]:fullrc = FCMP32rr [[X]], [[Y]], 5, 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = ANDrr [[M]], [[T]], 1
define i1 @ordered_unequal() {
  %x = call float @gf()
  %y = call float @gf()
  %a = fcmp one float %x, %y
  ret i1 %a
}

; x >= 0.0 as the condition of a float select reads the sign of x when x
; cannot be NaN (nnan, or an integer converted to float): one FSELECTrrr
; on x and no code for the compare. Otherwise a NaN x would pick the true
; value: the compare stays and the select is BSELECTrrr.
; CHECK-LABEL: name: sign_fold
; CHECK: [[X:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[Y:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[Z:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: {{%[0-9]+}}:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[S:%[0-9]+]]:fullrc = FSELECTrrr [[Y]], [[X]], [[Z]], 1
; CHECK-NEXT: [[C:%[0-9]+]]:fullrc = FCMP32ri [[X]], float 0.000000e+00, 3, 1
; CHECK-NEXT: [[T:%[0-9]+]]:fullrc = BSELECTrrr [[S]], [[C]], [[Z]], 1
; CHECK-NEXT: [[U:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: {{%[0-9]+}}:fullrc = FSELECTrrr [[T]], [[U]], [[Y]], 1
; CHECK-NEXT: $r1_b
define float @sign_fold() {
  %x = call float @gf()
  %y = call float @gf()
  %z = call float @gf()
  %i = call i32 @gi()
  %a = fcmp nnan oge float %x, 0.0
  %s = select i1 %a, float %y, float %z
  %b = fcmp oge float %x, 0.0
  %t = select i1 %b, float %s, float %z
  %u = uitofp i32 %i to float
  %c = fcmp uge float %u, 0.0
  %v = select i1 %c, float %t, float %y
  ret float %v
}

; A 64-bit select is one BSELECTrrr per half on the same condition.
; CHECK-LABEL: name: wide_select
; CHECK: [[X:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[X1:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[Y:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[Y1:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[C:%[0-9]+]]:fullrc = CVTr {{%[0-9]+}}, 1029, 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = BSELECTrrr [[X]], [[C]], [[Y]], 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = BSELECTrrr [[X1]], [[C]], [[Y1]], 1
define i64 @wide_select() {
  %c = call i1 @gc()
  %x = call i64 @gl()
  %y = call i64 @gl()
  %s = select i1 %c, i64 %x, i64 %y
  ret i64 %s
}

declare i1 @gc()
declare i64 @gl()

; A true boolean is 1 in its half register: equality with true compares
; with 1, not with its sign extension -1.
; CHECK-LABEL: name: boolean_equality
; CHECK: {{%[0-9]+}}:halfrc = ICMP16ri {{%[0-9]+}}, 1, 4, 1
define i1 @boolean_equality() {
  %c = call i1 @gc()
  %a = icmp eq i1 %c, true
  ret i1 %a
}
