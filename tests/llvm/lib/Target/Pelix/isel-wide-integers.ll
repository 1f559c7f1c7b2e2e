; Integers wider than 32 bits that are not whole words. Their bit casts
; move the bits register by register: every destination register gathers
; the bits of the source registers it overlaps (<3 x i32> to <2 x i48> made
; copies of a fourth source register that did not exist), and so do those
; of integers of an odd width (i24). A truncation to 16 bits converts the
; low word.
; RUN: vgpu-llc -run-pass=VGPUISelPrepare,VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

; Three words a, b, c as two 48-bit lanes: lane 0 is a and the low half of
; b; lane 1 the high half of b under the low half of c, then c's high half.
; Returned: bits 32-47 of lane 0 (b & 0xffff through a 16-bit piece) and the
; low word of lane 1, (b >> 16) | (c << 16).
; CHECK-LABEL: name: words_to_i48
; CHECK:      %[[C:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[B:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[A:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[L0:[0-9]+]]:fullrc = FMOVrr %[[A]], 1
; CHECK-NEXT: %[[L0H:[0-9]+]]:fullrc = ANDri %[[B]], 65535, 1
; CHECK-NEXT: %[[BH:[0-9]+]]:fullrc = ISHRri %[[B]], 16, 1
; CHECK-NEXT: %[[CL:[0-9]+]]:fullrc = ISHLri %[[C]], 16, 1
; CHECK-NEXT: %[[OR:[0-9]+]]:fullrc = ORrr %[[BH]], %[[CL]], 1
; CHECK-NEXT: %[[L1:[0-9]+]]:fullrc = COPY %[[OR]]
; CHECK-NEXT: %[[CH:[0-9]+]]:fullrc = ISHRri %[[C]], 16, 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = ANDri %[[CH]], 65535, 1
; CHECK-NEXT: %[[M0:[0-9]+]]:fullrc = FMOVrr %[[L0]], 1
; CHECK-NEXT: %[[M1:[0-9]+]]:fullrc = FMOVrr %[[L0H]], 1
; CHECK-NEXT: %[[M2:[0-9]+]]:fullrc = FMOVrr %[[L1]], 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = FMOVrr
; CHECK-NEXT: %[[P2:[0-9]+]]:fullrc = ANDri %[[M1]], 65535, 1
; CHECK-NEXT: {{%[0-9]+}}:halfrc = CVTr %[[M0]], 770, 1
; CHECK-NEXT: %[[S:[0-9]+]]:fullrc = ISHRri %[[M0]], 16, 1
; CHECK-NEXT: {{%[0-9]+}}:halfrc = CVTr %[[S]], 770, 1
; CHECK-NEXT: %[[H0:[0-9]+]]:halfrc = CVTr %[[P2]], 770, 1
; CHECK-NEXT: %[[T1:[0-9]+]]:fullrc = IMOVrr %[[M2]], 1
; CHECK-NEXT: %[[Z0:[0-9]+]]:fullrc = CVTr %[[H0]], 515, 1
; CHECK-NEXT: %[[R0:[0-9]+]]:fullrc = FMOVrr %[[Z0]], 1
; CHECK-NEXT: %[[R1:[0-9]+]]:fullrc = FMOVrr %[[T1]], 1
; CHECK:      $r1_b = FMOVrr %[[R0]], 1
; CHECK-NEXT: $r1_c = FMOVrr %[[R1]], 1
define <4 x i32> @words_to_i48(i32 %a, i32 %b, i32 %c) {
  %v0 = insertelement <3 x i32> undef, i32 %a, i32 0
  %v1 = insertelement <3 x i32> %v0, i32 %b, i32 1
  %v2 = insertelement <3 x i32> %v1, i32 %c, i32 2
  %w = bitcast <3 x i32> %v2 to <2 x i48>
  %l0 = extractelement <2 x i48> %w, i32 0
  %l1 = extractelement <2 x i48> %w, i32 1
  %l0w = bitcast i48 %l0 to <3 x i16>
  %h0 = extractelement <3 x i16> %l0w, i32 2
  %h1 = trunc i48 %l1 to i32
  %r0 = zext i16 %h0 to i32
  %r = insertelement <4 x i32> undef, i32 %r0, i32 0
  %r1 = insertelement <4 x i32> %r, i32 %h1, i32 1
  ret <4 x i32> %r1
}

; Four halves as one i64 and back to two words: each word is its low half
; under its high half shifted by 16 (it was two copies of half registers).
; CHECK-LABEL: name: halves_to_i64
; CHECK:      %[[D:[0-9]+]]:halfrc = IMPLICIT_DEF
; CHECK-NEXT: %[[C:[0-9]+]]:halfrc = IMPLICIT_DEF
; CHECK-NEXT: %[[B:[0-9]+]]:halfrc = IMPLICIT_DEF
; CHECK-NEXT: %[[A:[0-9]+]]:halfrc = IMPLICIT_DEF
; CHECK-NEXT: %[[WA:[0-9]+]]:fullrc = CVTr %[[A]], 515, 1
; CHECK-NEXT: %[[WB:[0-9]+]]:fullrc = CVTr %[[B]], 515, 1
; CHECK-NEXT: %[[WC:[0-9]+]]:fullrc = CVTr %[[C]], 515, 1
; CHECK-NEXT: %[[WD:[0-9]+]]:fullrc = CVTr %[[D]], 515, 1
; CHECK-NEXT: %[[SB:[0-9]+]]:fullrc = ISHLri %[[WB]], 16, 1
; CHECK-NEXT: %[[LO:[0-9]+]]:fullrc = ORrr %[[WA]], %[[SB]], 1
; CHECK-NEXT: %[[W0:[0-9]+]]:fullrc = FMOVrr %[[LO]], 1
; CHECK-NEXT: %[[SD:[0-9]+]]:fullrc = ISHLri %[[WD]], 16, 1
; CHECK-NEXT: %[[HI:[0-9]+]]:fullrc = ORrr %[[WC]], %[[SD]], 1
; CHECK-NEXT: %[[W1:[0-9]+]]:fullrc = FMOVrr %[[HI]], 1
; CHECK-NEXT: $r1_b = FMOVrr %[[W0]], 1
; CHECK-NEXT: $r1_c = FMOVrr %[[W1]], 1
define <2 x i32> @halves_to_i64(i16 %a, i16 %b, i16 %c, i16 %d) {
  %v0 = insertelement <4 x i16> undef, i16 %a, i32 0
  %v1 = insertelement <4 x i16> %v0, i16 %b, i32 1
  %v2 = insertelement <4 x i16> %v1, i16 %c, i32 2
  %v3 = insertelement <4 x i16> %v2, i16 %d, i32 3
  %w = bitcast <4 x i16> %v3 to i64
  %p = bitcast i64 %w to <2 x i32>
  ret <2 x i32> %p
}

; Lane 1 of the 48-bit pair truncated to 16 bits: the low 16 bits of its
; low word, (b >> 16) | (c << 16), that is b's high half.
; CHECK-LABEL: name: trunc_i48
; CHECK:      %[[C:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[B:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK:      %[[BH:[0-9]+]]:fullrc = ISHRri %[[B]], 16, 1
; CHECK-NEXT: %[[CL:[0-9]+]]:fullrc = ISHLri %[[C]], 16, 1
; CHECK-NEXT: %[[OR:[0-9]+]]:fullrc = ORrr %[[BH]], %[[CL]], 1
; CHECK-NEXT: %[[L1:[0-9]+]]:fullrc = COPY %[[OR]]
; CHECK:      %[[M:[0-9]+]]:fullrc = FMOVrr %[[L1]], 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = FMOVrr
; CHECK-NEXT: %[[H:[0-9]+]]:halfrc = CVTr %[[M]], 1284, 1
; CHECK-NEXT: %[[Z:[0-9]+]]:fullrc = CVTr %[[H]], 515, 1
; CHECK-NEXT: $r1_b = FMOVrr %[[Z]], 1
define i32 @trunc_i48(i32 %a, i32 %b, i32 %c) {
  %v0 = insertelement <3 x i32> undef, i32 %a, i32 0
  %v1 = insertelement <3 x i32> %v0, i32 %b, i32 1
  %v2 = insertelement <3 x i32> %v1, i32 %c, i32 2
  %w = bitcast <3 x i32> %v2 to <2 x i48>
  %l1 = extractelement <2 x i48> %w, i32 1
  %h = trunc i48 %l1 to i16
  %r = zext i16 %h to i32
  ret i32 %r
}

; Three words as four 24-bit lanes: lane 1 is a's top byte under b's low
; half shifted by 8, masked to 24 bits (the mask from a register).
; CHECK-LABEL: name: words_to_i24
; CHECK:      {{%[0-9]+}}:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[B:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[A:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK:      %[[AH:[0-9]+]]:fullrc = ISHRri %[[A]], 24, 1
; CHECK-NEXT: %[[BL:[0-9]+]]:fullrc = ISHLri %[[B]], 8, 1
; CHECK-NEXT: %[[OR:[0-9]+]]:fullrc = ORrr %[[AH]], %[[BL]], 1
; CHECK-NEXT: %[[K:[0-9]+]]:fullrc = IMOVri 16777215, 1
; CHECK-NEXT: %[[L1:[0-9]+]]:fullrc = ANDrr %[[OR]], %[[K]], 1
; CHECK:      %[[R:[0-9]+]]:fullrc = COPY %[[L1]]
; CHECK-NEXT: $r1_b = FMOVrr %[[R]], 1
define i32 @words_to_i24(i32 %a, i32 %b, i32 %c) {
  %v0 = insertelement <3 x i32> undef, i32 %a, i32 0
  %v1 = insertelement <3 x i32> %v0, i32 %b, i32 1
  %v2 = insertelement <3 x i32> %v1, i32 %c, i32 2
  %w = bitcast <3 x i32> %v2 to <4 x i24>
  %l1 = extractelement <4 x i24> %w, i32 1
  %r = zext i24 %l1 to i32
  ret i32 %r
}
