; Selection preparation through opt's new pass manager.
; RUN: opt -S -vgpu-triple=mk4kv1-unknown-unknown -passes=VGPUISelPrepare %s | FileCheck %s

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

; CHECK-LABEL: define float @fold(
; CHECK: %[[N:[0-9]+]] = call float @llvm.vgpu.absneg.f32(float %c, i32 1)
; CHECK: call float @llvm.vgpu.mad.f32(float %a, float %b, float %[[N]])
; CHECK-NOT: fneg
; CHECK-NOT: fsub
define float @fold(float %a, float %b, float %c) {
  %m = fmul float %a, %b
  %n = fneg float %c
  %s = fadd float %m, %n
  ret float %s
}

; CHECK-LABEL: define <4 x float> @vectors(
; CHECK: %v_1 = extractelement <4 x float> %v, i32 1
; CHECK: call <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(float %x, float %v_1, float %v_1, float 0.000000e+00)
; CHECK-NOT: shufflevector
define <4 x float> @vectors(<4 x float> %v, float %x) {
  %s = shufflevector <4 x float> %v, <4 x float> zeroinitializer, <4 x i32> <i32 0, i32 1, i32 1, i32 4>
  %i = insertelement <4 x float> %s, float %x, i32 0
  ret <4 x float> %i
}
