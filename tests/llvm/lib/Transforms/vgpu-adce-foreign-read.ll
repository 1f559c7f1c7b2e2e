; A live register read makes live every read of the same address, in any
; function: the read of @g, made live in the run on @f, must not stand in
; for the dead multiply of @f.
; RUN: opt -S -passes=vgpu-adce-liveness %s | FileCheck %s
; RUN: opt -S -passes=vgpu-adce %s | FileCheck %s

@in = external global float

declare float @llvm.vgpu.global.fget.reg.f32(ptr)

define float @f(float %x) {
  %a = call float @llvm.vgpu.global.fget.reg.f32(ptr @in)
  %dead = fmul float %x, %x
  ret float %a
}
; CHECK-LABEL: define float @f(
; CHECK-NEXT:  %a = call float @llvm.vgpu.global.fget.reg.f32(ptr @in)
; CHECK-NEXT:  ret float %a

define float @g(float %x) {
  %b = call float @llvm.vgpu.global.fget.reg.f32(ptr @in)
  %dead2 = fadd float %x, 1.0
  ret float %x
}
; Nothing of @g is used: its own run removes the read as well.
; CHECK-LABEL: define float @g(
; CHECK-NEXT:  ret float %x
