; Combine groups become combine calls after their last member.
; RUN: opt -S -passes=VGPUConvertMetadataToCombine %s | FileCheck %s

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

; CHECK: %z = fmul float %a, %b, !combine
; CHECK-NEXT: call void @llvm.vgpu.fcombine3.f32(float %x, float %y, float %z)
; CHECK-NEXT: %s = fadd
define float @main(float %a, float %b) {
  %y = fsub float %a, %b, !combine !2
  %x = fadd float %a, %b, !combine !1
  %z = fmul float %a, %b, !combine !3
  %s = fadd float %x, %y
  %t = fadd float %s, %z
  ret float %t
}

!0 = distinct !{i32 3}
!1 = !{!0, i32 0}
!2 = !{!0, i32 1}
!3 = !{!0, i32 2}
