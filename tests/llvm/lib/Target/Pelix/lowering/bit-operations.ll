; Byte shift, shifts with a mask, population count, zero counts, the bit
; operations, bitreverse and float class tests.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; Mk3 shifts bytes with two shifts and an or.
; RUN: sed 's/mk4kv1/mk3av1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=MK3
; Chips without the msad emulation flag have the instruction.
; RUN: sed 's/mk4kv1/mk4av1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=MSAD
; Other class masks are refused by name.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REFUSED

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare i32 @llvm.vgpu.shb.i32(i32, i32, i32)
declare i32 @llvm.vgpu.shlg.i32.i32(i32, i32, i32)
declare i32 @llvm.ctpop.i32(i32)
declare i8 @llvm.ctpop.i8(i8)
declare i32 @llvm.ctlz.i32(i32, i1)
declare i8 @llvm.ctlz.i8(i8, i1)
declare i8 @llvm.cttz.i8(i8, i1)
declare i32 @llvm.bitreverse.i32(i32)
declare i16 @llvm.bitreverse.i16(i16)
declare i32 @llvm.vgpu.bfrev.i32(i32)
declare i1 @llvm.is.fpclass.f32(float, i32)
declare i32 @llvm.bswap.i32(i32)
declare i64 @llvm.bswap.i64(i64)
declare i32 @llvm.vgpu.msad(i32, i32, i32)

; CHECK-LABEL: name: byte_shift
; CHECK: ISHB {{%[0-9]+}}, {{%[0-9]+}}, 1, 0
; MK3-LABEL: name: byte_shift
; MK3: [[T1:%[0-9]+]]:fullrc = ISHRri {{%[0-9]+}}, 8,
; MK3: [[T2:%[0-9]+]]:fullrc = ISHLri {{%[0-9]+}}, 24,
; MK3: ORrr [[T1]], [[T2]],
define i32 @byte_shift(i32 %a, i32 %b) {
  %r = call i32 @llvm.vgpu.shb.i32(i32 %a, i32 %b, i32 1)
  ret i32 %r
}

; shlg: 1023 stays an immediate (first kind i), 1024 goes to a register.
; CHECK-LABEL: name: shift_mask
; CHECK: SHLG32iri 1023, {{%[0-9]+}}, 5, 2049
; CHECK: SHLG32rri {{%[0-9]+}}, {{%[0-9]+}}, 5, 2049
define i32 @shift_mask(i32 %b) {
  %x = call i32 @llvm.vgpu.shlg.i32.i32(i32 1023, i32 %b, i32 5)
  %y = call i32 @llvm.vgpu.shlg.i32.i32(i32 1024, i32 %b, i32 5)
  %r = add i32 %x, %y
  ret i32 %r
}

; ctpop of a word in seven instructions, of a byte in two.
; CHECK-LABEL: name: counts
; CHECK: CVTr {{%[0-9]+}}, 770,
; CHECK-NEXT: ISHRri {{%[0-9]+}}, 16,
; CHECK-NEXT: CVTr {{%[0-9]+}}, 770,
; CHECK-NEXT: CBITSr
; CHECK-NEXT: CBITSr
; CHECK-NEXT: HIADDrr
; CHECK-NEXT: CVTr {{%[0-9]+}}, 515,
; CHECK: HANDri {{%[0-9]+}}, 255,
; CHECK-NEXT: CBITSr
; clz of a byte: x << 8 + 255, then the 16-bit count; ctz: x + 0xff00.
; CHECK: HISHLri {{%[0-9]+}}, 8, 0
; CHECK-NEXT: HIADDri {{%[0-9]+}}, 255, 0
; CHECK-NEXT: HCLZr
; CHECK: HIMOVri 65280, 0
; CHECK-NEXT: HIADDrr
; CHECK-NEXT: HCTZr
; CHECK: ICLZr
define i32 @counts(i32 %x, i8 %b) {
  %p = call i32 @llvm.ctpop.i32(i32 %x)
  %q = call i8 @llvm.ctpop.i8(i8 %b)
  %l = call i8 @llvm.ctlz.i8(i8 %b, i1 false)
  %t = call i8 @llvm.cttz.i8(i8 %b, i1 true)
  %w = call i32 @llvm.ctlz.i32(i32 %x, i1 false)
  %q1 = zext i8 %q to i32
  %l1 = zext i8 %l to i32
  %t1 = zext i8 %t to i32
  %s0 = add i32 %p, %q1
  %s1 = add i32 %s0, %l1
  %s2 = add i32 %s1, %t1
  %s3 = add i32 %s2, %w
  ret i32 %s3
}

; bitreverse of a word is BFREVr; of a half: widened, reversed, shifted
; down by 16, narrowed.
; CHECK-LABEL: name: reverse
; CHECK: BFREVr
; CHECK: [[X:%[0-9]+]]:fullrc = CVTr {{%[0-9]+}}, 515, 0
; CHECK-NEXT: [[R:%[0-9]+]]:fullrc = BFREVr [[X]],
; CHECK-NEXT: [[S:%[0-9]+]]:fullrc = ISHRri [[R]], 16, 0
; CHECK-NEXT: CVTr [[S]], 770, 0
; CHECK: BFREVr
define i32 @reverse(i32 %x, i16 %h) {
  %a = call i32 @llvm.bitreverse.i32(i32 %x)
  %b = call i16 @llvm.bitreverse.i16(i16 %h)
  %c = call i32 @llvm.vgpu.bfrev.i32(i32 %x)
  %b1 = zext i16 %b to i32
  %s = add i32 %a, %b1
  %t = add i32 %s, %c
  ret i32 %t
}

; is.fpclass with the zero mask (96) is x == 0, the complement of zero
; (927) x != 0, NaN (3) x uno x; an infinity mask (516) is refused.
; CHECK-LABEL: name: fpclass_zero
; CHECK: FCMP32ri {{%[0-9]+}}, float 0.000000e+00, [[EQ:[0-9]+]],
; CHECK-LABEL: name: fpclass_nonzero
; CHECK: FCMP32ri {{%[0-9]+}}, float 0.000000e+00, [[NE:[0-9]+]],
; CHECK-LABEL: name: fpclass_nan
; CHECK: FCMP32rr [[X:%[0-9]+]], [[X]],
; REFUSED-DAG: refused: call llvm.is.fpclass.f32 1
; REFUSED-DAG: refused: call llvm.bswap.i64 1
define i1 @fpclass_zero(float %x) {
  %r = call i1 @llvm.is.fpclass.f32(float %x, i32 96)
  ret i1 %r
}
define i1 @fpclass_nonzero(float %x) {
  %r = call i1 @llvm.is.fpclass.f32(float %x, i32 927)
  ret i1 %r
}
define i1 @fpclass_nan(float %x) {
  %r = call i1 @llvm.is.fpclass.f32(float %x, i32 3)
  ret i1 %r
}
define i1 @fpclass_inf(float %x) {
  %r = call i1 @llvm.is.fpclass.f32(float %x, i32 516)
  ret i1 %r
}

; bswap of a word: nine instructions ending in the xor of the rotated and the
; masked halves; a 64-bit swap is refused by name.
; CHECK-LABEL: name: swap
; CHECK: IMOVri -16776961,
; CHECK: [[R:%[0-9]+]]:fullrc = XORrr
; CHECK-NEXT: $r1_b = FMOVrr [[R]]
define i32 @swap(i32 %x) {
  %r = call i32 @llvm.bswap.i32(i32 %x)
  ret i32 %r
}
define i64 @swap64(i64 %x) {
  %r = call i64 @llvm.bswap.i64(i64 %x)
  ret i64 %r
}

; msad reads its accumulator as the destination's input; with the emulation
; flag it is taken byte by byte: two byte extracts, the absolute difference,
; the select on a's byte, and the saturating sum into c.
; MSAD-LABEL: name: msad
; MSAD: MSADrr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK-LABEL: name: msad
; CHECK-COUNT-8: SHRM32iri {{(0|8|16|24)}}, {{%[0-9]+}}, 255, 1
; CHECK-COUNT-4: IABSNEGr {{%[0-9]+}}, 33
; CHECK: [[Z:%[0-9]+]]:fullrc = IMOVri 0, 1
; CHECK-COUNT-4: BSELECTrrr {{%[0-9]+}}, {{%[0-9]+}}, [[Z]], 1
; CHECK-COUNT-4: UADDrr {{%[0-9]+}}, {{%[0-9]+}}, 2049
; CHECK-NOT: MSADrr
define i32 @msad(i32 %a, i32 %b, i32 %c) {
  %r = call i32 @llvm.vgpu.msad(i32 %a, i32 %b, i32 %c)
  ret i32 %r
}

; A 24-bit value in a full register: reversed as a word, shifted down by 8.
; CHECK-LABEL: name: reverse24
; CHECK: [[R:%[0-9]+]]:fullrc = BFREVr
; CHECK-NEXT: ISHRri [[R]], 8, 0
define i32 @reverse24(i32 %x) {
  %n = trunc i32 %x to i24
  %r = call i24 @llvm.bitreverse.i24(i24 %n)
  %w = zext i24 %r to i32
  ret i32 %w
}
declare i24 @llvm.bitreverse.i24(i24)
