; ModuleID = 'operators'
source_filename = "operators"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@out.0 = external global float
@out.1 = external global float
@out.2 = external global float
@out.3 = external global float
@out.4 = external global i16
@out.5 = external global i16
@out.6 = external global i32
@out.7 = external global i32

define void @arithmetic(i32 %0, i32 %1, float %2, float %3, i16 %4, i16 %5, half %6, half %7) {
entry:
  %8 = fmul float %2, 5.000000e-01, !combine !0
  %9 = fmul float %3, 5.000000e-01, !combine !2
  %10 = fmul float %2, 5.000000e-01, !combine !3
  %11 = fadd float %8, %3, !combine !4
  %12 = fadd float %9, %3, !combine !6
  %13 = fadd float %10, %3, !combine !7
  %14 = fsub float -0.000000e+00, %11, !combine !8
  %15 = fsub float -0.000000e+00, %12, !combine !10
  %16 = fsub float -0.000000e+00, %13, !combine !11
  %17 = fptrunc float %2 to half
  %18 = fmul half %17, %6
  %19 = sext i16 %5 to i32
  %20 = sext i16 %4 to i32
  %21 = sext i16 %5 to i32
  %22 = srem i32 %20, %19
  %23 = trunc i32 %22 to i16, !combine !12
  %24 = srem i32 %21, %19
  %25 = trunc i32 %24 to i16, !combine !14
  %26 = shl i32 %0, 24
  %27 = ashr i32 %26, 24
  %28 = shl i32 %1, 24
  %29 = ashr i32 %28, 24
  %30 = ashr i32 %27, %1, !combine !15
  %31 = ashr i32 %29, %1, !combine !17
  %32 = fpext half %18 to float
  store float %14, ptr @out.0, align 4
  store float %15, ptr @out.1, align 4
  store float %16, ptr @out.2, align 4
  store float %32, ptr @out.3, align 4
  store i16 %23, ptr @out.4, align 2
  store i16 %25, ptr @out.5, align 2
  store i32 %30, ptr @out.6, align 4
  store i32 %31, ptr @out.7, align 4
  ret void
}

!vgpu_mediump = !{}

!0 = !{!1, i32 0}
!1 = distinct !{i32 3}
!2 = !{!1, i32 1}
!3 = !{!1, i32 2}
!4 = !{!5, i32 0}
!5 = distinct !{i32 3}
!6 = !{!5, i32 1}
!7 = !{!5, i32 2}
!8 = !{!9, i32 0}
!9 = distinct !{i32 3}
!10 = !{!9, i32 1}
!11 = !{!9, i32 2}
!12 = !{!13, i32 0}
!13 = distinct !{i32 2}
!14 = !{!13, i32 1}
!15 = !{!16, i32 0}
!16 = distinct !{i32 2}
!17 = !{!16, i32 1}
