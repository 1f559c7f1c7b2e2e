; ModuleID = 'builtins-constants'
source_filename = "builtins-constants"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@gl_SampleID = external global i16
@gl_SampleMaskIn = external global [1 x i32]
@"$NamedConstantUBO" = external global i32, align 1
@"$FragCoordRotMat2" = addrspace(8388608) global [2 x <2 x float>] [<2 x float> <float 1.000000e+00, float 0.000000e+00>, <2 x float> <float 0.000000e+00, float -1.000000e+00>], align 4
@fragment.0 = external global half
@fragment.1 = external global half
@fragment.2 = external global i1
@fragment.3 = external global i16
@fragment.4 = external global i16

define void @fragment() {
entry:
  %0 = load i16, ptr @gl_SampleID, align 2
  %1 = sext i16 %0 to i32
  %2 = call <4 x half> @llvm.vgpu.rgetpos(i32 %1) #1
  %3 = extractelement <4 x half> %2, i32 0
  %4 = extractelement <4 x half> %2, i32 1
  %5 = getelementptr [2 x <2 x float>], ptr addrspace(8388608) null, i32 0, i32 0
  %6 = load <2 x float>, ptr addrspace(8388608) %5, align 8
  %7 = extractelement <2 x float> %6, i32 0
  %8 = extractelement <2 x float> %6, i32 1
  %9 = getelementptr [2 x <2 x float>], ptr addrspace(8388608) null, i32 0, i32 1
  %10 = load <2 x float>, ptr addrspace(8388608) %9, align 8
  %11 = extractelement <2 x float> %10, i32 0
  %12 = extractelement <2 x float> %10, i32 1
  %13 = fneg float %8
  %14 = fneg float %12
  %15 = fpext half %3 to float
  %16 = fpext half %4 to float
  %17 = fmul float %16, %13, !combine !2
  %18 = fmul float %16, %14, !combine !4
  %19 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %15, float %7, float %17) #1, !combine !5
  %20 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %15, float %11, float %18) #1, !combine !7
  %21 = fadd float %19, 5.000000e-01
  %22 = fadd float %20, 5.000000e-01
  %23 = fptrunc float %21 to half
  %24 = fptrunc float %22 to half
  %25 = call <2 x half> @llvm.vgpu.fcreate.map2.v2f16.f16(half %23, half %24) #1
  %26 = load i16, ptr @gl_SampleID, align 2
  %27 = getelementptr [1 x i32], ptr @gl_SampleMaskIn, i32 0, i32 0
  %28 = load i32, ptr %27, align 4
  %29 = sext i16 %26 to i32
  %30 = shl i32 1, %29
  %31 = and i32 %28, %30
  %32 = icmp eq i32 %31, 0
  %33 = call <4 x i16> @llvm.vgpu.rgetinfo() #1
  %34 = extractelement <4 x i16> %33, i32 3
  store half %23, ptr @fragment.0, align 2
  store half %24, ptr @fragment.1, align 2
  store i1 %32, ptr @fragment.2, align 1
  store i16 %34, ptr @fragment.3, align 2
  store i16 4, ptr @fragment.4, align 2
  ret void
}

; Function Attrs: nounwind willreturn memory(none)
declare <4 x half> @llvm.vgpu.rgetpos(i32) #0

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.mad.f32(float, float, float) #0

; Function Attrs: nounwind willreturn memory(none)
declare <2 x half> @llvm.vgpu.fcreate.map2.v2f16.f16(half, half) #0

; Function Attrs: nounwind willreturn memory(none)
declare <4 x i16> @llvm.vgpu.rgetinfo() #0

attributes #0 = { nounwind willreturn memory(none) }
attributes #1 = { nounwind }

!vgpu_mediump = !{}
!vgpu.named_addrspace.bases = !{!0}
!vtarn_cb_locations = !{!1}

!0 = !{ptr addrspace(8388608) @"$FragCoordRotMat2"}
!1 = !{ptr addrspace(8388608) @"$FragCoordRotMat2", <7 x i32> <i32 14, i32 -1, i32 0, i32 0, i32 16, i32 -1, i32 0>}
!2 = !{!3, i32 0}
!3 = distinct !{i32 2}
!4 = !{!3, i32 1}
!5 = !{!6, i32 0}
!6 = distinct !{i32 2}
!7 = !{!6, i32 1}
