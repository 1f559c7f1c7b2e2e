; OpenGLSpecialization in identifier mode without a request's values folds
; every specialization-constant read to its default.
; RUN: opt -S -verify-each -passes='OpenGLSpecialization<id>' %s | FileCheck %s

; CHECK-LABEL: define i32 @main(
; CHECK-NEXT:    %s = select i1 true, i32 7, i32 0
; CHECK-NEXT:    %f = fptosi float 2.500000e+00 to i32
; CHECK-NEXT:    %r = add i32 %s, %f
; CHECK-NOT:     call

define i32 @main(i32 %dyn) {
  %b = call i1 @llvm.vgpu.get.special.const.bool(i32 0, i1 true)
  %i = call i32 @llvm.vgpu.get.special.const.int.i32.i32(i32 %dyn, i32 7)
  %x = call float @llvm.vgpu.get.special.const.float.f32.f32(i32 4, float 2.5)
  %s = select i1 %b, i32 %i, i32 0
  %f = fptosi float %x to i32
  %r = add i32 %s, %f
  ret i32 %r
}

declare i1 @llvm.vgpu.get.special.const.bool(i32, i1)
declare i32 @llvm.vgpu.get.special.const.int.i32.i32(i32, i32)
declare float @llvm.vgpu.get.special.const.float.f32.f32(i32, float)
