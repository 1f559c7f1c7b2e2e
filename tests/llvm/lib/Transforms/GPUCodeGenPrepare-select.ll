; Compares feeding selects and extensions become the GPU's compare and
; select intrinsics.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-codegenprepare %s \
; RUN:   | FileCheck %s

declare float @llvm.vgpu.absneg.f32(float, i32) #0

; CHECK-LABEL: define float @sel_oge(
; CHECK-NEXT:  %n = call float @llvm.vgpu.absneg.f32(float %t, i32 1)
; CHECK-NEXT:  %1 = call float @llvm.vgpu.selge.f32(float %x, float %t, float %n)
define float @sel_oge(float %x, float %t) {
  %n = call float @llvm.vgpu.absneg.f32(float %t, i32 1)
  %c = fcmp oge float %x, 0.0
  %r = select i1 %c, float %t, float %n
  ret float %r
}

; CHECK-LABEL: define float @sel_ogt(
; CHECK-NEXT:  %n = call float @llvm.vgpu.absneg.f32(float %t, i32 1)
; CHECK-NEXT:  %1 = call float @llvm.vgpu.absneg.f32(float %x, i32 1)
; CHECK-NEXT:  %2 = call float @llvm.vgpu.selge.f32(float %1, float %n, float %t)
define float @sel_ogt(float %x, float %t) {
  %n = call float @llvm.vgpu.absneg.f32(float %t, i32 1)
  %c = fcmp ogt float %x, 0.0
  %r = select i1 %c, float %t, float %n
  ret float %r
}

; olt goes on to the general floating-point rule.
; CHECK-LABEL: define float @sel_olt(
; CHECK:       %1 = call i32 @llvm.vgpu.fcmpx.i32.f32(float %x, float 0.000000e+00, i32 4, i32 0)
; CHECK-NEXT:  %2 = bitcast i32 %1 to float
; CHECK-NEXT:  %3 = call float @llvm.vgpu.fselx.f32(float %2, float %t, float %n, i32 0)
define float @sel_olt(float %x, float %t) {
  %n = call float @llvm.vgpu.absneg.f32(float %t, i32 1)
  %c = fcmp olt float %x, 0.0
  %r = select i1 %c, float %t, float %n
  ret float %r
}

; CHECK-LABEL: define float @sel_eq_zero(
; CHECK-NEXT:  %1 = bitcast float %f to i32
; CHECK-NEXT:  %2 = bitcast float %t to i32
; CHECK-NEXT:  %3 = call i32 @llvm.vgpu.iselx.i32(i32 %x, i32 %1, i32 %2, i32 0)
; CHECK-NEXT:  %4 = bitcast i32 %3 to float
define float @sel_eq_zero(i32 %x, float %t, float %f) {
  %c = icmp eq i32 %x, 0
  %r = select i1 %c, float %t, float %f
  ret float %r
}

; A second, non-combine use of the compare keeps the general rule away; an
; i16 select on an i32 compare does not match either.
; CHECK-LABEL: define i32 @sel_ugt(
; CHECK-NEXT:  %1 = call i32 @llvm.vgpu.icmpx.i32.i32(i32 %a, i32 %b, i32 34, i32 0)
; CHECK-NEXT:  %2 = call i32 @llvm.vgpu.iselx.i32(i32 %1, i32 %t, i32 %f, i32 0)
; CHECK-LABEL: define i32 @sel_ugt_twice(
; CHECK:       select i1 %c
; CHECK-LABEL: define i16 @sel_narrow(
; CHECK:       select i1 %c
define i32 @sel_ugt(i32 %a, i32 %b, i32 %t, i32 %f) {
  %c = icmp ugt i32 %a, %b
  %r = select i1 %c, i32 %t, i32 %f
  ret i32 %r
}
define i32 @sel_ugt_twice(i32 %a, i32 %b, i32 %t, i32 %f, ptr %p) {
  %c = icmp ugt i32 %a, %b
  store i1 %c, ptr %p
  %r = select i1 %c, i32 %t, i32 %f
  ret i32 %r
}
define i16 @sel_narrow(i32 %a, i32 %b, i16 %t, i16 %f) {
  %c = icmp ugt i32 %a, %b
  %r = select i1 %c, i16 %t, i16 %f
  ret i16 %r
}

; CHECK-LABEL: define i32 @zext_slt(
; CHECK-NEXT:  %1 = call i16 @llvm.vgpu.icmpx.i16.i16(i16 %a, i16 %b, i32 40, i32 1)
; CHECK-NEXT:  %2 = zext i16 %1 to i32
; CHECK-LABEL: define i32 @sext_slt(
; CHECK-NEXT:  %1 = call i16 @llvm.vgpu.icmpx.i16.i16(i16 %a, i16 %b, i32 40, i32 0)
; CHECK-NEXT:  %2 = sext i16 %1 to i32
; CHECK-LABEL: define i32 @zext_folt(
; CHECK-NEXT:  %1 = call i32 @llvm.vgpu.fcmpx.i32.f32(float %a, float %b, i32 4, i32 1)
; CHECK-LABEL: define i32 @zext_folt_half(
; CHECK-NEXT:  %c = fcmp olt half %a, %b
; CHECK-NEXT:  %r = zext i1 %c to i32
define i32 @zext_slt(i16 %a, i16 %b) {
  %c = icmp slt i16 %a, %b
  %r = zext i1 %c to i32
  ret i32 %r
}
define i32 @sext_slt(i16 %a, i16 %b) {
  %c = icmp slt i16 %a, %b
  %r = sext i1 %c to i32
  ret i32 %r
}
define i32 @zext_folt(float %a, float %b) {
  %c = fcmp olt float %a, %b
  %r = zext i1 %c to i32
  ret i32 %r
}
define i32 @zext_folt_half(half %a, half %b) {
  %c = fcmp olt half %a, %b
  %r = zext i1 %c to i32
  ret i32 %r
}

attributes #0 = { nounwind willreturn memory(none) }
