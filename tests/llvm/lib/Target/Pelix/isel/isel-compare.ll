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
; CHECK-NEXT: [[U:%[0-9]+]]:fullrc = CVTr {{%[0-9]+}}, 769, 33554433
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

; A half select reads its condition as a sign (0 true, negative false): a
; compare result (0 or 1) gets HIADDri -1; another boolean first its
; absolute value (HIABSNEGr, flags 1 | 32).
; CHECK-LABEL: name: half_select
; CHECK: [[C:%[0-9]+]]:halfrc = IMPLICIT_DEF
; CHECK: [[A:%[0-9]+]]:halfrc = HIABSNEGr [[C]], 33
; CHECK-NEXT: [[S:%[0-9]+]]:halfrc = HIADDri [[A]], -1, 1
; CHECK-NEXT: [[T:%[0-9]+]]:halfrc = HFSELECTrrr {{%[0-9]+}}, [[S]], {{%[0-9]+}}, 1
; CHECK: [[P:%[0-9]+]]:halfrc = FCMP16rr
; CHECK-NEXT: [[Q:%[0-9]+]]:halfrc = HIADDri [[P]], -1, 1
; CHECK-NEXT: {{%[0-9]+}}:halfrc = HFSELECTrrr [[T]], [[Q]], {{%[0-9]+}}, 1
define half @half_select() {
  %c = call i1 @gc()
  %x = call half @gh()
  %y = call half @gh()
  %s = select i1 %c, half %x, half %y
  %d = fcmp olt half %x, %y
  %t = select i1 %d, half %s, half %y
  ret half %t
}

declare half @gh()

; The register of a global with a symbol-kind-0 record is not tested for
; NaN: a pair group tests only the other operand, or, when neither operand
; is tested, an ordered or unordered test still tests the left one and
; FCMP_ONE/FCMP_UEQ become the main compare alone.
; CHECK-LABEL: name: ordered_kind0_left
; CHECK: [[U:%[0-9]+]]:fullcc = IFAKEMOVri {{[0-9]+}}, @u, 0
; CHECK-NEXT: [[Y:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[T:%[0-9]+]]:fullrc = FCMP32rr [[Y]], [[Y]], 4, 1
; CHECK-NEXT: {{%[0-9]+}}:halfrc = CVTr [[T]], 1284, 0
define i1 @ordered_kind0_left() {
  %x = call float @llvm.vgpu.global.fget.reg.f32(ptr @u, i32 0, i32 0)
  %y = call float @gf()
  %a = fcmp ord float %x, %y
  ret i1 %a
}

; CHECK-LABEL: name: unordered_kind0_both
; CHECK-DAG: {{%[0-9]+}}:fullcc = IFAKEMOVri {{[0-9]+}}, @w, 0
; CHECK-DAG: [[U:%[0-9]+]]:fullcc = IFAKEMOVri {{[0-9]+}}, @u, 0
; CHECK: [[M:%[0-9]+]]:fullrc = FMOVrr [[U]], 0
; CHECK-NEXT: [[T:%[0-9]+]]:fullrc = FCMP32rr [[M]], [[M]], 5, 1
; CHECK-NEXT: {{%[0-9]+}}:halfrc = CVTr [[T]], 1284, 0
define i1 @unordered_kind0_both() {
  %x = call float @llvm.vgpu.global.fget.reg.f32(ptr @u, i32 0, i32 0)
  %y = call float @llvm.vgpu.global.fget.reg.f32(ptr @w, i32 0, i32 0)
  %a = fcmp uno float %x, %y
  ret i1 %a
}

; CHECK-LABEL: name: ordered_unequal_kind0_right
; CHECK: [[U:%[0-9]+]]:fullcc = IFAKEMOVri {{[0-9]+}}, @u, 0
; CHECK-NEXT: [[X:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[T:%[0-9]+]]:fullrc = FCMP32rr [[X]], [[X]], 4, 1
; CHECK-NEXT: [[M:%[0-9]+]]:fullrc = FCMP32rr [[X]], [[U]], 5, 1
; CHECK-NEXT: [[R:%[0-9]+]]:fullrc = ANDrr [[M]], [[T]], 1
; CHECK-NEXT: {{%[0-9]+}}:halfrc = CVTr [[R]], 1284, 0
define i1 @ordered_unequal_kind0_right() {
  %x = call float @gf()
  %y = call float @llvm.vgpu.global.fget.reg.f32(ptr @u, i32 0, i32 0)
  %a = fcmp one float %x, %y
  ret i1 %a
}

; CHECK-LABEL: name: unordered_equal_kind0_both
; CHECK-DAG: [[W:%[0-9]+]]:fullcc = IFAKEMOVri {{[0-9]+}}, @w, 0
; CHECK-DAG: [[U:%[0-9]+]]:fullcc = IFAKEMOVri {{[0-9]+}}, @u, 0
; CHECK: [[M:%[0-9]+]]:fullrc = FCMP32rr [[U]], [[W]], 4, 1
; CHECK-NEXT: {{%[0-9]+}}:halfrc = CVTr [[M]], 1284, 0
define i1 @unordered_equal_kind0_both() {
  %x = call float @llvm.vgpu.global.fget.reg.f32(ptr @u, i32 0, i32 0)
  %y = call float @llvm.vgpu.global.fget.reg.f32(ptr @w, i32 0, i32 0)
  %a = fcmp ueq float %x, %y
  ret i1 %a
}

; A kind-2 global (an input) is tested like any value.
; CHECK-LABEL: name: ordered_kind2
; CHECK: [[V:%[0-9]+]]:fullrc = IFAKEMOVri
; CHECK: [[Y:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[TV:%[0-9]+]]:fullrc = FCMP32rr [[V]], [[V]], 4, 1
; CHECK-NEXT: [[TY:%[0-9]+]]:fullrc = FCMP32rr [[Y]], [[Y]], 4, 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = ANDrr [[TV]], [[TY]], 1
define i1 @ordered_kind2() {
  %x = call float @llvm.vgpu.global.fget.reg.f32(ptr @v, i32 0, i32 0)
  %y = call float @gf()
  %a = fcmp ord float %x, %y
  ret i1 %a
}

@u = global float 0.0
@w = global float 0.0
@v = global float 0.0
declare float @llvm.vgpu.global.fget.reg.f32(ptr, i32, i32)

!vgpu.symbols.const = !{!0, !1}
!vgpu.symbols.input = !{!2}
!0 = !{ptr @u, i32 0, i32 1, i64 0, i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}
!1 = !{ptr @w, i32 0, i32 1, i64 1, i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}
!2 = !{ptr @v, i32 2, i32 1, i64 0, i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}
