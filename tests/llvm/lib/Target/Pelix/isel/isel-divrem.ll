; Multiply, division and remainder selected from IR, each function verified
; by the machine verifier. The GPU has no divide: fixed lists built on the
; reciprocal, float multiplies, conversions and integer corrections.
; Arguments get undefined registers of their types' classes (keep-going).
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REFUSED
; In a mid-set shader kind (4) a zero divisor gives all ones.
; RUN: t=$(mktemp --suffix=.ll) && sed 's/i32 1, i32 15, i32 0/i32 1, i32 4, i32 0/' %s > $t && vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going $t -o - 2>/dev/null | FileCheck %s --check-prefix=ZERO; rm -f $t
; A chip without 16-bit integer division takes the general path for i16.
; RUN: t=$(mktemp --suffix=.ll) && sed 's/^target triple = .*/target triple = "mk1av1-unknown-unknown"/' %s > $t && vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going $t -o - 2>/dev/null | FileCheck %s --check-prefix=MK1; rm -f $t

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

; A 64-bit multiply is not guessed at: it is refused, naming the type.
; REFUSED: refused: mul i64 1

; The unsigned 32-bit quotient: estimate, low word of q*b, remainder as a
; float, refinement, final correction; the sum goes to the result. In the
; zero-divisor kind the list starts with all ones and ends in a select
; against them: 27 instructions.
; CHECK-LABEL: name: udiv32
; CHECK:      %[[B:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[A:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[FA:[0-9]+]]:fullrc = CVTr %[[A]], 769, 0
; CHECK-NEXT: %[[FB:[0-9]+]]:fullrc = CVTr %[[B]], 769, 0
; CHECK-NEXT: %[[R:[0-9]+]]:fullrc = FRCPr %[[FB]], 0
; CHECK-NEXT: %[[F:[0-9]+]]:fullrc = FMULrr %[[FA]], %[[R]], 0
; CHECK-NEXT: %[[Q:[0-9]+]]:fullrc = CVTr %[[F]], 259, 0
; CHECK-NEXT: %[[T1:[0-9]+]]:fullrc = UMULLrr %[[Q]], %[[B]], 0
; CHECK-NEXT: %[[T2:[0-9]+]]:fullrc = UMADSH16rrr %[[Q]], %[[B]], %[[T1]], 0
; CHECK-NEXT: %[[P:[0-9]+]]:fullrc = UMADSH16rrr %[[B]], %[[Q]], %[[T2]], 0
; CHECK-NEXT: %[[E:[0-9]+]]:fullrc = ISUBrr %[[A]], %[[P]], 0
; CHECK-NEXT: %[[W:[0-9]+]]:fullrc = UCMP32rr %[[A]], %[[E]], 2, 0
; CHECK-NEXT: %[[ES:[0-9]+]]:fullrc = CVTr %[[E]], 1281, 0
; CHECK-NEXT: %[[EU:[0-9]+]]:fullrc = CVTr %[[E]], 769, 0
; CHECK-NEXT: %[[FE:[0-9]+]]:fullrc = BSELECTrrr %[[EU]], %[[W]], %[[ES]], 0
; CHECK-NEXT: %[[G:[0-9]+]]:fullrc = FMULrr %[[FE]], %[[R]], 0
; CHECK-NEXT: %[[D:[0-9]+]]:fullrc = CVTr %[[G]], 261, 0
; CHECK-NEXT: %[[Q2:[0-9]+]]:fullrc = IADDrr %[[Q]], %[[D]], 0
; CHECK-NEXT: %[[T3:[0-9]+]]:fullrc = UMULLrr %[[Q2]], %[[B]], 0
; CHECK-NEXT: %[[T4:[0-9]+]]:fullrc = UMADSH16rrr %[[Q2]], %[[B]], %[[T3]], 0
; CHECK-NEXT: %[[P2:[0-9]+]]:fullrc = UMADSH16rrr %[[B]], %[[Q2]], %[[T4]], 0
; CHECK-NEXT: %[[O:[0-9]+]]:fullrc = UCMP32rr %[[P2]], %[[A]], 2, 0
; CHECK-NEXT: %[[Q3:[0-9]+]]:fullrc = ISUBrr %[[Q2]], %[[O]], 0
; CHECK-NEXT: %[[E2:[0-9]+]]:fullrc = ISUBrr %[[A]], %[[P2]], 0
; CHECK-NEXT: %[[U:[0-9]+]]:fullrc = UCMP32rr %[[E2]], %[[B]], 3, 0
; CHECK-NEXT: %[[V:[0-9]+]]:fullrc = ISHRrr %[[U]], %[[O]], 0
; CHECK-NEXT: %[[RES:[0-9]+]]:fullrc = IADDrr %[[Q3]], %[[V]], 1
; CHECK-NEXT: $r1_b = FMOVrr %[[RES]], 1
; ZERO-LABEL: name: udiv32
; ZERO:      IMPLICIT_DEF
; ZERO-NEXT: IMPLICIT_DEF
; ZERO-NEXT: %[[K:[0-9]+]]:fullrc = IMOVri -1, 0
; ZERO-NEXT: CVTr {{.*}}, 769, 0
; ZERO-NEXT: CVTr {{.*}}, 769, 0
; ZERO-NEXT: FRCPr
; ZERO-NEXT: FMULrr
; ZERO-NEXT: CVTr {{.*}}, 259, 0
; ZERO-NEXT: UMULLrr
; ZERO-NEXT: UMADSH16rrr
; ZERO-NEXT: UMADSH16rrr
; ZERO-NEXT: ISUBrr
; ZERO-NEXT: UCMP32rr {{.*}}, 2, 0
; ZERO-NEXT: CVTr {{.*}}, 1281, 0
; ZERO-NEXT: CVTr {{.*}}, 769, 0
; ZERO-NEXT: BSELECTrrr
; ZERO-NEXT: FMULrr
; ZERO-NEXT: CVTr {{.*}}, 261, 0
; ZERO-NEXT: IADDrr
; ZERO-NEXT: UMULLrr
; ZERO-NEXT: UMADSH16rrr
; ZERO-NEXT: UMADSH16rrr
; ZERO-NEXT: UCMP32rr {{.*}}, 2, 0
; ZERO-NEXT: ISUBrr
; ZERO-NEXT: ISUBrr
; ZERO-NEXT: UCMP32rr {{.*}}, 3, 0
; ZERO-NEXT: ISHRrr
; ZERO-NEXT: %[[SUM:[0-9]+]]:fullrc = IADDrr {{.*}}, 1
; ZERO-NEXT: %[[RES:[0-9]+]]:fullrc = BSELECTrrr %[[SUM]], %{{[0-9]+}}, %[[K]], 0
; ZERO-NEXT: $r1_b = FMOVrr %[[RES]], 1
define i32 @udiv32(i32 %a, i32 %b) {
  %q = udiv i32 %a, %b
  ret i32 %q
}

; The signed quotient works on the magnitudes and negates when the signs
; differ.
; CHECK-LABEL: name: sdiv32
; CHECK:      %[[SA:[0-9]+]]:fullrc = ICMP32ri %[[A:[0-9]+]], 0, 0, 0
; CHECK-NEXT: %[[NA:[0-9]+]]:fullrc = IABSNEGr %[[A]], 17
; CHECK-NEXT: %[[SB:[0-9]+]]:fullrc = ICMP32ri %[[B:[0-9]+]], 0, 0, 0
; CHECK-NEXT: %[[NB:[0-9]+]]:fullrc = IABSNEGr %[[B]], 17
; CHECK-NEXT: %[[MA:[0-9]+]]:fullrc = BSELECTrrr %[[NA]], %[[SA]], %[[A]], 0
; CHECK-NEXT: BSELECTrrr %[[NB]], %[[SB]], %[[B]], 0
; CHECK-NEXT: %[[SG:[0-9]+]]:fullrc = XORrr %[[SA]], %[[SB]], 0
; The first remainder on the magnitudes, read as signed only when it wrapped:
; |a| = 2^31 leaves a remainder above the signed range.
; CHECK:      %[[E:[0-9]+]]:fullrc = ISUBrr %[[MA]], %{{[0-9]+}}, 0
; CHECK-NEXT: %[[W:[0-9]+]]:fullrc = UCMP32rr %[[MA]], %[[E]], 2, 0
; CHECK-NEXT: %[[ES:[0-9]+]]:fullrc = CVTr %[[E]], 1281, 0
; CHECK-NEXT: %[[EU:[0-9]+]]:fullrc = CVTr %[[E]], 769, 0
; CHECK-NEXT: %[[FE:[0-9]+]]:fullrc = BSELECTrrr %[[EU]], %[[W]], %[[ES]], 0
; CHECK-NEXT: FMULrr %[[FE]]
; CHECK:      %[[SUM:[0-9]+]]:fullrc = IADDrr {{.*}}, 1
; CHECK-NEXT: %[[N:[0-9]+]]:fullrc = IABSNEGr %[[SUM]], 17
; CHECK-NEXT: %[[RES:[0-9]+]]:fullrc = BSELECTrrr %[[N]], %[[SG]], %[[SUM]], 0
; CHECK-NEXT: $r1_b = FMOVrr %[[RES]], 1
define i32 @sdiv32(i32 %a, i32 %b) {
  %q = sdiv i32 %a, %b
  ret i32 %q
}

; The signed remainder: a - q*b on the magnitudes, the dividend's sign.
; CHECK-LABEL: name: srem32
; CHECK:      %[[SA:[0-9]+]]:fullrc = ICMP32ri
; CHECK:      %[[Q:[0-9]+]]:fullrc = IADDrr {{.*}}, 1
; CHECK-NEXT: %[[T1:[0-9]+]]:fullrc = UMULLrr %[[Q]], %[[B:[0-9]+]], 0
; CHECK-NEXT: %[[T2:[0-9]+]]:fullrc = UMADSH16rrr %[[Q]], %[[B]], %[[T1]], 0
; CHECK-NEXT: %[[P:[0-9]+]]:fullrc = UMADSH16rrr %[[B]], %[[Q]], %[[T2]], 0
; CHECK-NEXT: %[[REM:[0-9]+]]:fullrc = ISUBrr %{{[0-9]+}}, %[[P]], 1
; CHECK-NEXT: %[[N:[0-9]+]]:fullrc = IABSNEGr %[[REM]], 17
; CHECK-NEXT: BSELECTrrr %[[N]], %[[SA]], %[[REM]], 0
define i32 @srem32(i32 %a, i32 %b) {
  %r = srem i32 %a, %b
  ret i32 %r
}

; An i8 signed quotient: both operands sign-extended (0x604), converted to
; f16 (0x400), the reciprocal, one Newton step with exactly 0x101 and 0x41,
; and back to s16 (0x004).
; CHECK-LABEL: name: sdiv8
; CHECK:      %[[A:[0-9]+]]:byterc = IMPLICIT_DEF
; CHECK-NEXT: %[[B:[0-9]+]]:byterc = IMPLICIT_DEF
; CHECK-NEXT: %[[WA:[0-9]+]]:halfrc = CVTr %[[A]], 1540, 1
; CHECK-NEXT: %[[WB:[0-9]+]]:halfrc = CVTr %[[B]], 1540, 1
; CHECK-NEXT: %[[FB:[0-9]+]]:halfrc = CVTr %[[WB]], 1024, 1
; CHECK-NEXT: %[[FA:[0-9]+]]:halfrc = CVTr %[[WA]], 1024, 1
; CHECK-NEXT: %[[R:[0-9]+]]:halfrc = HRCPr %[[FB]], 1
; CHECK-NEXT: %[[Q0:[0-9]+]]:halfrc = HFMULrr %[[R]], %[[FA]], 1
; CHECK-NEXT: %[[E:[0-9]+]]:halfrc = HFMULrr %[[R]], %[[FB]], 1
; CHECK-NEXT: %[[C:[0-9]+]]:halfrc = FMAD16rrr %[[E]], %[[Q0]], %[[Q0]], 257
; CHECK-NEXT: %[[Q:[0-9]+]]:halfrc = HFADDrr %[[Q0]], %[[C]], 65
; CHECK-NEXT: %[[RES:[0-9]+]]:byterc = CVTr %[[Q]], 4, 1
; CHECK-NEXT: $hr0_a = HFMOVrr %[[RES]]
define i8 @sdiv8(i8 %a, i8 %b) {
  %q = sdiv i8 %a, %b
  ret i8 %q
}

; i16 with 16-bit division support: rounded quotient and a saturated
; correction (0x901, 0x41); without it the Newton step of the general path.
; CHECK-LABEL: name: udiv16
; CHECK:      CVTr {{.*}}, 513, 0
; CHECK-NEXT: CVTr {{.*}}, 513, 0
; CHECK-NEXT: FRCPr
; CHECK-NEXT: FMULrr
; CHECK-NEXT: FRNDAZr
; CHECK-NEXT: FMAD32rrr {{.*}}, 2305
; CHECK-NEXT: FADDrr {{.*}}, 65
; CHECK-NEXT: :halfrc = CVTr {{.*}}, 258, 0
; MK1-LABEL: name: udiv16
; MK1:      CVTr {{.*}}, 513, 1
; MK1-NEXT: CVTr {{.*}}, 513, 1
; MK1-NEXT: FRCPr
; MK1-NEXT: FMULrr
; MK1-NEXT: FMULrr
; MK1-NEXT: FMAD32rrr {{.*}}, 257
; MK1-NEXT: FADDrr {{.*}}, 65
; MK1-NEXT: :halfrc = CVTr {{.*}}, 258, 1
; MK1-NOT:  FRNDAZr
define i16 @udiv16(i16 %a, i16 %b) {
  %q = udiv i16 %a, %b
  ret i16 %q
}

; The signed 16-bit quotient converts back through s32 on the general path,
; and on the zero-divisor kind ORs in the all-ones compare of the divisor.
; ZERO-LABEL: name: sdiv16
; ZERO:      FRNDAZr
; ZERO:      %[[T:[0-9]+]]:halfrc = CVTr {{.*}}, 260, 0
; ZERO-NEXT: %[[Z:[0-9]+]]:halfrc = ICMPv16ri %{{[0-9]+}}, 0, 4, 0
; ZERO-NEXT: %[[RES:[0-9]+]]:halfrc = HORrr %[[T]], %[[Z]], 0
; ZERO-NEXT: $hr0_a = HFMOVrr %[[RES]]
; MK1-LABEL: name: sdiv16
; MK1:      FADDrr {{.*}}, 65
; MK1-NEXT: %[[Q32:[0-9]+]]:fullrc = CVTr %{{[0-9]+}}, 261, 1
; MK1-NEXT: :halfrc = CVTr %[[Q32]], 1284, 1
define i16 @sdiv16(i16 %a, i16 %b) {
  %q = sdiv i16 %a, %b
  ret i16 %q
}

; An i16 remainder: the quotient through f32, a 16-bit product, one
; correction by b; the same list whether or not the chip divides i16.
; CHECK-LABEL: name: urem16
; CHECK:      CVTr {{.*}}, 513, 1
; CHECK-NEXT: CVTr {{.*}}, 513, 1
; CHECK-NEXT: FRCPr {{.*}}, 1
; CHECK-NEXT: FMULrr {{.*}}, 1
; CHECK-NEXT: %[[Q:[0-9]+]]:halfrc = CVTr {{.*}}, 258, 1
; CHECK-NEXT: %[[P:[0-9]+]]:halfrc = IMUL16rr %[[Q]], %[[B:[0-9]+]], 1
; CHECK-NEXT: %[[E:[0-9]+]]:halfrc = HISUBrr %[[A:[0-9]+]], %[[P]], 0
; CHECK-NEXT: %[[W:[0-9]+]]:halfrc = UCMP16rr %[[E]], %[[B]], 3, 0
; CHECK-NEXT: %[[P1:[0-9]+]]:halfrc = HIADDrr %[[P]], %[[B]], 0
; CHECK-NEXT: %[[PF:[0-9]+]]:halfrc = HBSELECTrrr %[[P1]], %[[W]], %[[P]], 0
; CHECK-NEXT: %[[RES:[0-9]+]]:halfrc = HISUBrr %[[A]], %[[PF]], 1
; MK1-LABEL: name: urem16
; MK1:      IMUL16rr
; MK1:      HBSELECTrrr
; ZERO-LABEL: name: urem16
; ZERO:      %[[REM:[0-9]+]]:halfrc = HISUBrr {{.*}}, 1
; ZERO-NEXT: %[[K:[0-9]+]]:halfrc = HIMOVri -1, 1
; ZERO-NEXT: %[[RES:[0-9]+]]:halfrc = HBSELECTrrr %[[REM]], %{{[0-9]+}}, %[[K]], 1
define i16 @urem16(i16 %a, i16 %b) {
  %r = urem i16 %a, %b
  ret i16 %r
}

; Floats: the quotient is the reciprocal times the dividend; the remainder
; truncates it: exactly FRCPr, FMULrr, FTRUNCr and FMAD32rrr (0x11).
; CHECK-LABEL: name: fdiv32
; CHECK:      %[[R:[0-9]+]]:fullrc = FRCPr %[[B:[0-9]+]], 0
; CHECK-NEXT: %[[Q:[0-9]+]]:fullrc = FMULrr %{{[0-9]+}}, %[[R]], 1
; CHECK-NEXT: $r1_b = FMOVrr %[[Q]]
; CHECK-LABEL: name: fdiv16
; CHECK:      %[[R:[0-9]+]]:halfrc = HRCPr %{{[0-9]+}}, 0
; CHECK-NEXT: %[[Q:[0-9]+]]:halfrc = HFMULrr %{{[0-9]+}}, %[[R]], 1
; CHECK-NEXT: $hr0_a = HFMOVrr %[[Q]]
; CHECK-LABEL: name: frem32
; CHECK:      %[[R:[0-9]+]]:fullrc = FRCPr %[[B:[0-9]+]], 0
; CHECK-NEXT: %[[Q:[0-9]+]]:fullrc = FMULrr %[[R]], %[[A:[0-9]+]], 0
; CHECK-NEXT: %[[T:[0-9]+]]:fullrc = FTRUNCr %[[Q]], 0
; CHECK-NEXT: %[[RES:[0-9]+]]:fullrc = FMAD32rrr %[[T]], %[[B]], %[[A]], 17
; CHECK-NEXT: $r1_b = FMOVrr %[[RES]]
define float @fdiv32(float %a, float %b) {
  %q = fdiv float %a, %b
  ret float %q
}
define half @fdiv16(half %a, half %b) {
  %q = fdiv half %a, %b
  ret half %q
}
define float @frem32(float %a, float %b) {
  %r = frem float %a, %b
  ret float %r
}

; A constant dividend comes into a register; a constant divisor of the
; general path is moved by the immediate move of the result's type.
; CHECK-LABEL: name: fdivconst
; CHECK:      %[[H:[0-9]+]]:fullrc = FMOVri float 5.000000e-01, 1
; CHECK:      FRCPr
; CHECK-NEXT: FMULrr %[[H]]
; MK1-LABEL: name: sdiv16const
; MK1:      %[[B:[0-9]+]]:halfrc = HIMOVri -3, 1
; MK1:      CVTr %[[B]], 1025, 1
define float @fdivconst(float %b) {
  %q = fdiv float 5.000000e-01, %b
  ret float %q
}
define i16 @sdiv16const(i16 %a) {
  %q = sdiv i16 %a, -3
  ret i16 %q
}

; An i32 multiply by 1 always takes the 32-bit expansion; a product whose
; top byte is known zero the 24-bit multiply.
; CHECK-LABEL: name: mulone
; CHECK:      %[[ONE:[0-9]+]]:fullrc = IMOVri 1, 1
; CHECK:      %[[T1:[0-9]+]]:fullrc = UMULLrr %[[A:[0-9]+]], %[[ONE]], 1
; CHECK-NEXT: %[[T2:[0-9]+]]:fullrc = IMADSH16rrr %[[A]], %[[ONE]], %[[T1]], 1
; CHECK-NEXT: %[[RES:[0-9]+]]:fullrc = IMADSH16rrr %[[ONE]], %[[A]], %[[T2]], 1
; CHECK-NEXT: $r1_b = FMOVrr %[[RES]]
; CHECK-LABEL: name: mul24
; CHECK:      UMUL24rr
; CHECK-NOT:  UMULLrr
define i32 @mulone(i32 %a) {
  %m = and i32 %a, 16777215
  %p = mul i32 %m, 1
  ret i32 %p
}
define i32 @mul24(i32 %a, i32 %b) {
  %x = and i32 %a, 4095
  %y = and i32 %b, 4095
  %p = mul i32 %x, %y
  ret i32 %p
}
define i64 @mul64(i64 %a, i64 %b) {
  %p = mul i64 %a, %b
  ret i64 %p
}
