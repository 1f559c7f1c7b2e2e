; vgpu-canonicalize-numbers alone: the rewrites of one block run in its
; order, so the conversions' declarations follow that order too.
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 \
; RUN:   -passes='function(vgpu-canonicalize-numbers)' %s | FileCheck %s

; CHECK-LABEL: define void @rewrite_order(
; CHECK-NEXT:    %a = call i32 @llvm.fptosi.sat.i32.f32(float %f)
; CHECK-NEXT:    store i32 %a, ptr %p
; CHECK-NEXT:    %1 = call i16 @llvm.fptoui.sat.i16.f16(half %h)
; CHECK-NEXT:    %b = zext i16 %1 to i32
; CHECK-NEXT:    store i32 %b, ptr %p
; CHECK-NEXT:    %c = call half @llvm.vorx.f322f16.f16.f32(float %f, i1 false, i8 0), !vgpu.fptrunc
; CHECK-NEXT:    store half %c, ptr %p
; CHECK-NEXT:    %2 = call i32 @llvm.fptoui.sat.i32.f32(float %f)
; CHECK-NEXT:    %d = zext i32 %2 to i64
; CHECK-NEXT:    store i64 %d, ptr %p
; CHECK-NEXT:    %3 = call i16 @llvm.fptosi.sat.i16.f16(half %h)
; CHECK-NEXT:    %e = trunc i16 %3 to i8
; CHECK-NEXT:    store i8 %e, ptr %p
; CHECK-NEXT:    ret void
; CHECK:       declare i32 @llvm.fptosi.sat.i32.f32(float)
; CHECK:       declare i16 @llvm.fptoui.sat.i16.f16(half)
; CHECK:       declare half @llvm.vorx.f322f16.f16.f32(float, i1, i8)
; CHECK:       declare i32 @llvm.fptoui.sat.i32.f32(float)
; CHECK:       declare i16 @llvm.fptosi.sat.i16.f16(half)
define void @rewrite_order(float %f, half %h, ptr %p) {
  %a = fptosi float %f to i32
  store i32 %a, ptr %p
  %b = fptoui half %h to i32
  store i32 %b, ptr %p
  %c = fptrunc float %f to half
  store half %c, ptr %p
  %d = fptoui float %f to i64
  store i64 %d, ptr %p
  %e = fptosi half %h to i8
  store i8 %e, ptr %p
  ret void
}
