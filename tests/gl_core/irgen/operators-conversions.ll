; ModuleID = 'conversions'
source_filename = "conversions"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@out.0 = external global i32
@out.1 = external global i32
@out.2 = external global i32
@out.3 = external global i16
@out.4 = external global float
@out.5 = external global i32
@out.6 = external global i32
@out.7 = external global half
@out.8 = external global half

define void @conversions(i32 %0, i16 %1, float %2, half %3, i1 %4) {
entry:
  %5 = fptosi float %2 to i32, !combine !0
  %6 = fptosi float %2 to i32, !combine !2
  %7 = fptosi float %2 to i32, !combine !3
  %8 = fptosi half %3 to i16
  %9 = and i16 %8, 255
  %10 = icmp ne i32 %0, 0
  %11 = select i1 %10, float 1.000000e+00, float 0.000000e+00
  %12 = select i1 %4, i32 1, i32 0
  %13 = bitcast half %3 to i16
  %14 = zext i16 %13 to i32
  %15 = bitcast half %3 to i16
  %16 = zext i16 %15 to i32
  %17 = shl i32 %16, 16
  %18 = or i32 %14, %17
  %19 = trunc i32 %0 to i16
  %20 = bitcast i16 %19 to half, !combine !4
  %21 = lshr i32 %0, 16
  %22 = trunc i32 %21 to i16
  %23 = bitcast i16 %22 to half, !combine !6
  store i32 %5, ptr @out.0, align 4
  store i32 %6, ptr @out.1, align 4
  store i32 %7, ptr @out.2, align 4
  store i16 %9, ptr @out.3, align 2
  store float %11, ptr @out.4, align 4
  store i32 %12, ptr @out.5, align 4
  store i32 %18, ptr @out.6, align 4
  store half %20, ptr @out.7, align 2
  store half %23, ptr @out.8, align 2
  ret void
}

!vgpu_mediump = !{}

!0 = !{!1, i32 0}
!1 = distinct !{i32 3}
!2 = !{!1, i32 1}
!3 = !{!1, i32 2}
!4 = !{!5, i32 0}
!5 = distinct !{i32 2}
!6 = !{!5, i32 1}
