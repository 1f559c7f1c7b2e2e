; Integer casts and float/integer conversions selected from IR, each
; function verified by the machine verifier: one CVTr per conversion, its
; code the source type times 256 plus the destination type (f16 0, f32 1,
; u16 2, u32 3, s16 4, s32 5, s8 in 16 bits 6), narrow integers masked or
; sign-extended first. Arguments get undefined registers (keep-going).
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; Without the round-to-even mode (Mk1) no integer-to-float conversion
; carries bit 25.
; RUN: t=$(mktemp --suffix=.ll) && sed 's/^target triple = .*/target triple = "mk1av1-unknown-unknown"/' %s > $t && vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going $t -o - 2>/dev/null | FileCheck %s --check-prefix=MK1; rm -f $t

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

; Truncations: i32 to i8 is s32 to s16 and a mask; i16 to i8 only the mask;
; i64 to i32 the low register of the pair.
; CHECK-LABEL: name: trunc8
; CHECK:      %[[T:[0-9]+]]:byterc = CVTr %{{[0-9]+}}, 1284, 1
; CHECK-NEXT: %[[R:[0-9]+]]:byterc = HANDri %[[T]], 255, 1
; CHECK-NEXT: $hr0_a = HFMOVrr %[[R]]
; CHECK-LABEL: name: trunc16to8
; CHECK:      %[[S:[0-9]+]]:halfrc = IMPLICIT_DEF
; CHECK-NEXT: %[[R:[0-9]+]]:byterc = HANDri %[[S]], 255, 1
; CHECK-NEXT: $hr0_a = HFMOVrr %[[R]]
; CHECK-LABEL: name: trunc64
; CHECK:      IMPLICIT_DEF
; CHECK-NEXT: %[[LO:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[R:[0-9]+]]:fullrc = IMOVrr %[[LO]], 1
; CHECK-NEXT: $r1_b = FMOVrr %[[R]]
define i8 @trunc8(i32 %a) {
  %r = trunc i32 %a to i8
  ret i8 %r
}
define i8 @trunc16to8(i16 %a) {
  %r = trunc i16 %a to i8
  ret i8 %r
}
define i32 @trunc64(i64 %a) {
  %r = trunc i64 %a to i32
  ret i32 %r
}

; Extensions: a boolean in a byte register is masked with 1 before the
; u16-to-u32 conversion; a type that legalises to itself is one copy; the
; high word of a sign-extended i32 is chosen by its bit 31.
; CHECK-LABEL: name: zext1
; CHECK:      %[[M:[0-9]+]]:halfrc = HANDri %{{[0-9]+}}, 1, 1
; CHECK-NEXT: %[[R:[0-9]+]]:fullrc = CVTr %[[M]], 515, 1
; CHECK-LABEL: name: zextsame
; CHECK:      %[[S:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[R:[0-9]+]]:fullrc = COPY %[[S]]
; CHECK-NEXT: $r1_b = FMOVrr %[[R]]
; CHECK-LABEL: name: sext64
; CHECK:      %[[LO:[0-9]+]]:fullrc = IMOVrr %[[S:[0-9]+]], 1
; CHECK-NEXT: %[[ONE:[0-9]+]]:fullrc = IMOVri 1, 1
; CHECK-NEXT: %[[BIT:[0-9]+]]:fullrc = ISHLri %[[ONE]], 31, 1
; CHECK-NEXT: %[[SG:[0-9]+]]:fullrc = ANDrr %[[S]], %[[BIT]], 1
; CHECK-NEXT: %[[ONES:[0-9]+]]:fullrc = IMOVri -1, 1
; CHECK-NEXT: %[[Z:[0-9]+]]:fullrc = IMOVri 0, 1
; CHECK-NEXT: BSELECTrrr %[[ONES]], %[[SG]], %[[Z]], 1
; CHECK-LABEL: name: sext8
; CHECK:      %[[T:[0-9]+]]:halfrc = CVTr %{{[0-9]+}}, 1540, 1
; CHECK-NEXT: %[[R:[0-9]+]]:fullrc = CVTr %[[T]], 1029, 1
define i32 @zext1(i1 %a) {
  %r = zext i1 %a to i32
  ret i32 %r
}
define i32 @zextsame(i24 %a) {
  %r = zext i24 %a to i32
  ret i32 %r
}
define i64 @sext64(i32 %a) {
  %r = sext i32 %a to i64
  ret i64 %r
}
define i32 @sext8(i8 %a) {
  %r = sext i8 %a to i32
  ret i32 %r
}

; Float to integer: i8 converts as s16 (f16 to s16 is 0x004).
; CHECK-LABEL: name: fptosi8
; CHECK:      %[[R:[0-9]+]]:byterc = CVTr %{{[0-9]+}}, 4, 1
; CHECK-LABEL: name: fptoui32
; CHECK:      %[[R:[0-9]+]]:fullrc = CVTr %{{[0-9]+}}, 259, 1
define i8 @fptosi8(half %a) {
  %r = fptosi half %a to i8
  ret i8 %r
}
define i32 @fptoui32(float %a) {
  %r = fptoui float %a to i32
  ret i32 %r
}

; Integer to float rounds to nearest even here (bit 25: 33554433).
; A boolean from an f32 compare converts as s32 (0x501), a boolean argument
; as s16 (0x401); bytes are widened first (masked for unsigned, 0x604 for
; signed).
; CHECK-LABEL: name: sitofpcmp
; CHECK:      CVTr %{{[0-9]+}}, 1281, 33554433
; CHECK-LABEL: name: sitofparg
; CHECK:      CVTr %{{[0-9]+}}, 1025, 33554433
; CHECK-LABEL: name: uitofp8
; CHECK:      %[[W:[0-9]+]]:byterc = HANDri %{{[0-9]+}}, 255, 33554433
; CHECK-NEXT: CVTr %[[W]], 513, 33554433
; CHECK-LABEL: name: sitofp8half
; CHECK:      %[[W:[0-9]+]]:byterc = CVTr %{{[0-9]+}}, 1540, 33554433
; CHECK-NEXT: :halfrc = CVTr %[[W]], 1024, 33554433
; MK1-LABEL: name: sitofpcmp
; MK1-NOT:   33554433
; MK1:       CVTr %{{[0-9]+}}, 1281, 1
; MK1-NOT:   33554433
; MK1-LABEL: name: fptrunc
define i32 @sitofpcmp(float %a, float %b) {
  %c = fcmp olt float %a, %b
  %f = sitofp i1 %c to float
  %r = fptosi float %f to i32
  ret i32 %r
}
define float @sitofparg(i1 %a) {
  %r = sitofp i1 %a to float
  ret float %r
}
define float @uitofp8(i8 %a) {
  %r = uitofp i8 %a to float
  ret float %r
}
define half @sitofp8half(i8 %a) {
  %r = sitofp i8 %a to half
  ret half %r
}

; Float to half: f32 to f16 is 0x100.
; CHECK-LABEL: name: fptrunc
; CHECK:      %[[R:[0-9]+]]:halfrc = CVTr %{{[0-9]+}}, 256, 1
; CHECK-NEXT: $hr0_a = HFMOVrr %[[R]]
define half @fptrunc(float %a) {
  %r = fptrunc float %a to half
  ret half %r
}

; Bit casts between vectors that have no simple type take their element
; widths and counts from the IR types: <3 x i32> into 12 bytes (each byte
; shifted out, masked and narrowed), into six halves, and six halves packed
; back into three words.
; CHECK-LABEL: name: bitcast_v3i32_v12i8
; CHECK:      %[[M0:[0-9]+]]:fullrc = ANDri %[[W0:[0-9]+]], 255, 1
; CHECK-NEXT: %[[C0:[0-9]+]]:fullrc = CVTr %[[M0]], 1797, 1
; CHECK-NEXT: %{{[0-9]+}}:byterc = CVTr %[[C0]], 1284, 1
; CHECK-NEXT: %[[S1:[0-9]+]]:fullrc = ISHRri %[[W0]], 8, 1
; CHECK-COUNT-11: :byterc = CVTr
; CHECK-NOT:  :byterc = CVTr
define <12 x i8> @bitcast_v3i32_v12i8(<3 x i32> %a) {
  %r = bitcast <3 x i32> %a to <12 x i8>
  ret <12 x i8> %r
}

; CHECK-LABEL: name: bitcast_v3i32_v6i16
; CHECK:      %{{[0-9]+}}:halfrc = CVTr %[[W:[0-9]+]], 770, 1
; CHECK-NEXT: %[[H:[0-9]+]]:fullrc = ISHRri %[[W]], 16, 1
; CHECK-NEXT: %{{[0-9]+}}:halfrc = CVTr %[[H]], 770, 1
; CHECK-COUNT-4: :halfrc = CVTr
define <6 x i16> @bitcast_v3i32_v6i16(<3 x i32> %a) {
  %r = bitcast <3 x i32> %a to <6 x i16>
  ret <6 x i16> %r
}

; CHECK-LABEL: name: bitcast_v6i16_v3i32
; CHECK:      %[[LO:[0-9]+]]:fullrc = CVTr %{{[0-9]+}}, 515, 1
; CHECK-NEXT: %[[A:[0-9]+]]:fullrc = ISHLri %[[LO]], 0, 1
; CHECK-NEXT: %[[HI:[0-9]+]]:fullrc = CVTr %{{[0-9]+}}, 515, 1
; CHECK-NEXT: %[[B:[0-9]+]]:fullrc = ISHLri %[[HI]], 16, 1
; CHECK-NEXT: %{{[0-9]+}}:fullrc = ORrr %[[A]], %[[B]], 1
; CHECK-COUNT-2: ORrr
define <3 x i32> @bitcast_v6i16_v3i32(<6 x i16> %a) {
  %r = bitcast <6 x i16> %a to <3 x i32>
  ret <3 x i32> %r
}
