; ModuleID = 'unary-math'
source_filename = "unary-math"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@out.0 = external global float
@out.1 = external global float
@out.2 = external global half
@out.3 = external global float
@out.4 = external global float
@out.5 = external global half
@out.6 = external global float
@out.7 = external global float
@out.8 = external global half
@out.9 = external global float
@out.10 = external global float
@out.11 = external global half
@out.12 = external global float
@out.13 = external global float
@out.14 = external global half
@out.15 = external global float
@out.16 = external global float
@out.17 = external global half
@out.18 = external global float
@out.19 = external global float
@out.20 = external global half
@out.21 = external global float
@out.22 = external global float
@out.23 = external global half
@out.24 = external global float
@out.25 = external global float
@out.26 = external global half
@out.27 = external global float
@out.28 = external global float
@out.29 = external global half
@out.30 = external global float
@out.31 = external global float
@out.32 = external global half
@out.33 = external global float
@out.34 = external global float
@out.35 = external global half
@out.36 = external global float
@out.37 = external global float
@out.38 = external global half
@out.39 = external global float
@out.40 = external global float
@out.41 = external global half
@out.42 = external global float
@out.43 = external global float
@out.44 = external global half
@out.45 = external global float

define void @unary(float %0, half %1) {
entry:
  %2 = call float @llvm.sin.f32(float %0) #2, !combine !0
  %3 = call float @llvm.sin.f32(float %0) #2, !combine !2
  %4 = call half @llvm.sin.f16(half %1) #2
  %5 = call float @llvm.cos.f32(float %0) #2, !combine !3
  %6 = call float @llvm.cos.f32(float %0) #2, !combine !5
  %7 = call half @llvm.cos.f16(half %1) #2
  %8 = call float @llvm.exp2.f32(float %0) #2, !combine !6
  %9 = call float @llvm.exp2.f32(float %0) #2, !combine !8
  %10 = call half @llvm.exp2.f16(half %1) #2
  %11 = call float @llvm.log2.f32(float %0) #2, !combine !9
  %12 = call float @llvm.log2.f32(float %0) #2, !combine !11
  %13 = call half @llvm.log2.f16(half %1) #2
  %14 = call float @llvm.sqrt.f32(float %0) #2, !combine !12
  %15 = call float @llvm.sqrt.f32(float %0) #2, !combine !14
  %16 = call half @llvm.sqrt.f16(half %1) #2
  %17 = call float @llvm.vgpu.rsq.f32(float %0) #2, !combine !15
  %18 = call float @llvm.vgpu.rsq.f32(float %0) #2, !combine !17
  %19 = call half @llvm.vgpu.rsq.f16(half %1) #2
  %20 = call float @llvm.fabs.f32(float %0) #2, !combine !18
  %21 = call float @llvm.fabs.f32(float %0) #2, !combine !20
  %22 = call half @llvm.fabs.f16(half %1) #2
  %23 = call float @llvm.vgpu.sign.f32(float %0) #2, !combine !21
  %24 = call float @llvm.vgpu.sign.f32(float %0) #2, !combine !23
  %25 = call half @llvm.vgpu.sign.f16(half %1) #2
  %26 = call float @llvm.vgpu.floor.f32(float %0) #2, !combine !24
  %27 = call float @llvm.vgpu.floor.f32(float %0) #2, !combine !26
  %28 = call half @llvm.vgpu.floor.f16(half %1) #2
  %29 = call float @llvm.vgpu.trunc.f32(float %0) #2, !combine !27
  %30 = call float @llvm.vgpu.trunc.f32(float %0) #2, !combine !29
  %31 = call half @llvm.vgpu.trunc.f16(half %1) #2
  %32 = call float @llvm.vgpu.roundne.f32(float %0) #2, !combine !30
  %33 = call float @llvm.vgpu.roundne.f32(float %0) #2, !combine !32
  %34 = call half @llvm.vgpu.roundne.f16(half %1) #2
  %35 = call float @llvm.vgpu.roundne.f32(float %0) #2, !combine !33
  %36 = call float @llvm.vgpu.roundne.f32(float %0) #2, !combine !35
  %37 = call half @llvm.vgpu.roundne.f16(half %1) #2
  %38 = call float @llvm.vgpu.fceil.f32(float %0) #2, !combine !36
  %39 = call float @llvm.vgpu.fceil.f32(float %0) #2, !combine !38
  %40 = call half @llvm.vgpu.fceil.f16(half %1) #2
  %41 = call float @llvm.vgpu.fract.f32(float %0) #2, !combine !39
  %42 = call float @llvm.vgpu.fract.f32(float %0) #2, !combine !41
  %43 = call half @llvm.vgpu.fract.f16(half %1) #2
  %44 = call float @llvm.vgpu.clamp.f32(float %0) #2, !combine !42
  %45 = call float @llvm.vgpu.clamp.f32(float %0) #2, !combine !44
  %46 = call half @llvm.vgpu.clamp.f16(half %1) #2
  %47 = fmul float %0, 0x3FC45F3060000000
  %48 = fadd float %47, 5.000000e-01
  %49 = call float @llvm.vgpu.floor.f32(float %48) #2
  %50 = fsub float %48, %49
  %51 = fmul float %50, 0x401921FB60000000
  %52 = fsub float %51, 0x400921FB60000000
  %53 = call float @llvm.sin.f32(float %52) #2
  store float %2, ptr @out.0, align 4
  store float %3, ptr @out.1, align 4
  store half %4, ptr @out.2, align 2
  store float %5, ptr @out.3, align 4
  store float %6, ptr @out.4, align 4
  store half %7, ptr @out.5, align 2
  store float %8, ptr @out.6, align 4
  store float %9, ptr @out.7, align 4
  store half %10, ptr @out.8, align 2
  store float %11, ptr @out.9, align 4
  store float %12, ptr @out.10, align 4
  store half %13, ptr @out.11, align 2
  store float %14, ptr @out.12, align 4
  store float %15, ptr @out.13, align 4
  store half %16, ptr @out.14, align 2
  store float %17, ptr @out.15, align 4
  store float %18, ptr @out.16, align 4
  store half %19, ptr @out.17, align 2
  store float %20, ptr @out.18, align 4
  store float %21, ptr @out.19, align 4
  store half %22, ptr @out.20, align 2
  store float %23, ptr @out.21, align 4
  store float %24, ptr @out.22, align 4
  store half %25, ptr @out.23, align 2
  store float %26, ptr @out.24, align 4
  store float %27, ptr @out.25, align 4
  store half %28, ptr @out.26, align 2
  store float %29, ptr @out.27, align 4
  store float %30, ptr @out.28, align 4
  store half %31, ptr @out.29, align 2
  store float %32, ptr @out.30, align 4
  store float %33, ptr @out.31, align 4
  store half %34, ptr @out.32, align 2
  store float %35, ptr @out.33, align 4
  store float %36, ptr @out.34, align 4
  store half %37, ptr @out.35, align 2
  store float %38, ptr @out.36, align 4
  store float %39, ptr @out.37, align 4
  store half %40, ptr @out.38, align 2
  store float %41, ptr @out.39, align 4
  store float %42, ptr @out.40, align 4
  store half %43, ptr @out.41, align 2
  store float %44, ptr @out.42, align 4
  store float %45, ptr @out.43, align 4
  store half %46, ptr @out.44, align 2
  store float %53, ptr @out.45, align 4
  ret void
}

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.sin.f32(float) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare half @llvm.sin.f16(half) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.cos.f32(float) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare half @llvm.cos.f16(half) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.exp2.f32(float) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare half @llvm.exp2.f16(half) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.log2.f32(float) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare half @llvm.log2.f16(half) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.sqrt.f32(float) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare half @llvm.sqrt.f16(half) #0

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.rsq.f32(float) #1

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.rsq.f16(half) #1

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.fabs.f32(float) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare half @llvm.fabs.f16(half) #0

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.sign.f32(float) #1

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.sign.f16(half) #1

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.floor.f32(float) #1

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.floor.f16(half) #1

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.trunc.f32(float) #1

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.trunc.f16(half) #1

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.roundne.f32(float) #1

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.roundne.f16(half) #1

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.fceil.f32(float) #1

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.fceil.f16(half) #1

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.fract.f32(float) #1

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.fract.f16(half) #1

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.clamp.f32(float) #1

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.clamp.f16(half) #1

attributes #0 = { nocallback nofree nosync nounwind speculatable willreturn memory(none) }
attributes #1 = { nounwind willreturn memory(none) }
attributes #2 = { nounwind }

!vgpu_mediump = !{}

!0 = !{!1, i32 0}
!1 = distinct !{i32 2}
!2 = !{!1, i32 1}
!3 = !{!4, i32 0}
!4 = distinct !{i32 2}
!5 = !{!4, i32 1}
!6 = !{!7, i32 0}
!7 = distinct !{i32 2}
!8 = !{!7, i32 1}
!9 = !{!10, i32 0}
!10 = distinct !{i32 2}
!11 = !{!10, i32 1}
!12 = !{!13, i32 0}
!13 = distinct !{i32 2}
!14 = !{!13, i32 1}
!15 = !{!16, i32 0}
!16 = distinct !{i32 2}
!17 = !{!16, i32 1}
!18 = !{!19, i32 0}
!19 = distinct !{i32 2}
!20 = !{!19, i32 1}
!21 = !{!22, i32 0}
!22 = distinct !{i32 2}
!23 = !{!22, i32 1}
!24 = !{!25, i32 0}
!25 = distinct !{i32 2}
!26 = !{!25, i32 1}
!27 = !{!28, i32 0}
!28 = distinct !{i32 2}
!29 = !{!28, i32 1}
!30 = !{!31, i32 0}
!31 = distinct !{i32 2}
!32 = !{!31, i32 1}
!33 = !{!34, i32 0}
!34 = distinct !{i32 2}
!35 = !{!34, i32 1}
!36 = !{!37, i32 0}
!37 = distinct !{i32 2}
!38 = !{!37, i32 1}
!39 = !{!40, i32 0}
!40 = distinct !{i32 2}
!41 = !{!40, i32 1}
!42 = !{!43, i32 0}
!43 = distinct !{i32 2}
!44 = !{!43, i32 1}
