; Calls of functions: eight 32-bit arguments (the eighth on the stack at
; SP + 8 between ADJCALLSTACKDOWN and ADJCALLSTACKUP 4), none on the stack,
; an i64 constant in two words, CALL for callees of size 50 and below,
; CALL_DYNAMIC above.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>


define i32 @eight(i32 %a, i32 %b, i32 %c, i32 %d, i32 %e, i32 %f, i32 %g, i32 %h) {
  ret i32 %a
}

define void @two(i32 %a, i32 %b) {
  ret void
}

define void @wide(i64 %a) {
  ret void
}

; Its only block starts with a call: size 50.
define void @size50() {
  call void @two(i32 1, i32 2)
  ret void
}

; One value before the call: size 51.
define i32 @size51(i32 %x) {
  %y = add i32 %x, 1
  call void @two(i32 %y, i32 2)
  ret i32 %y
}

; CHECK-LABEL: name: call_eight
; CHECK: [[H:%[0-9]+]]:fullrc = IMOVri 7, 1
; CHECK: ADJCALLSTACKDOWN 4, 0
; CHECK-NEXT: $r1_b = COPY
; CHECK-NEXT: $r1_c = IMOVri 1, 0
; CHECK: $r2_d = IMOVri 6, 0
; CHECK-NEXT: ISTOREp $hw_sp, 8, [[H]]
; CHECK-NEXT: CALL @eight, 0, CustomRegMask({{.*}}), implicit $r1_b, {{.*}} implicit $r2_d, implicit-def $r1_b
; CHECK-NEXT: ADJCALLSTACKUP 4, 0
; CHECK-NEXT: COPY $r1_b
define void @call_eight(i32 %x) {
  %r = call i32 @eight(i32 %x, i32 1, i32 2, i32 3, i32 4, i32 5, i32 6, i32 7)
  ret void
}

; CHECK-LABEL: name: call_two
; CHECK-NOT: ADJCALLSTACK
; CHECK: CALL @two, 0
; CHECK-NOT: ADJCALLSTACK
; CHECK: RETn
define void @call_two(i32 %x) {
  call void @two(i32 %x, i32 %x)
  ret void
}

; The i64 constant in two words, low word first.
; CHECK-LABEL: name: call_wide
; CHECK: $r1_b = IMOVri 2, 0
; CHECK-NEXT: $r1_c = IMOVri 1, 0
; CHECK-NEXT: CALL @wide
define void @call_wide() {
  call void @wide(i64 4294967298)
  ret void
}

; S = 50 calls by CALL, S = 51 by CALL_DYNAMIC with 32 dead null definitions.
; CHECK-LABEL: name: call_sizes
; CHECK: CALL @size50, 0
; CHECK: dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0, dead $hw_null0 = CALL_DYNAMIC @size51, 0
define void @call_sizes(i32 %x) {
  call void @size50()
  %r = call i32 @size51(i32 %x)
  ret void
}

