; Two kills of one fragment stage, each on its own compare: the compares
; stay in two components of the predicate register, and each kill tests the
; component of its own condition (the second one p0.y, not p0.x).
; RUN: vgpu-llc -filetype=obj -o - %s | vgpu-mc --disassemble - | FileCheck %s

; CHECK: cmps.f.gt p0.x, r0.w, c8.w;
; CHECK: cmps.f.gt p0.y, r0.z, c9.w;
; CHECK: kill p0.x;
; CHECK-NEXT: kill p0.y;
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:128:128"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@vClipPosition = external global <3 x float>, align 16
@pc_fragColor = external global <4 x float>, align 16
@vC = external global <4 x float>, align 16
@__vorx_DXMetaInfo = constant <42 x i32> <i32 0, i32 80, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0>, align 16
@__vorx_PSMetaInfo = constant <12 x i32> zeroinitializer, align 16
@__vorx_BARY_Coordinate_center = global <2 x float> undef, align 16
@clippingPlanes = global [2 x <4 x float>] zeroinitializer, align 16

define void @main() #0 {
  %1 = call <2 x float> @llvm.vgpu.global.fget.reg.v2f32.p0f32(ptr @__vorx_BARY_Coordinate_center, i32 0, i32 2) #1
  %2 = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 0, i32 15, i32 0, i32 0, i32 32, i32 -1, i32 -1) #1
  %3 = extractelement <4 x float> %2, i32 2
  %4 = extractelement <4 x float> %2, i32 1
  %5 = extractelement <4 x float> %2, i32 0
  %6 = extractelement <4 x float> %2, i32 3
  %reg_vClipPosition_0 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vClipPosition, i32 0, i32 1) #1
  %reg_vClipPosition_1 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vClipPosition, i32 1, i32 1) #1
  %reg_vClipPosition_2 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vClipPosition, i32 2, i32 1) #1
  %7 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vClipPosition_0, i32 4, i32 2, <2 x float> %1) #1, !combine !20
  %8 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vClipPosition_1, i32 5, i32 2, <2 x float> %1) #1, !combine !22
  %9 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vClipPosition_2, i32 6, i32 2, <2 x float> %1) #1, !combine !23
  %reg_vC_0 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vC, i32 0, i32 1) #1
  %reg_vC_1 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vC, i32 1, i32 1) #1
  %reg_vC_2 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vC, i32 2, i32 1) #1
  %reg_vC_3 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vC, i32 3, i32 1) #1
  %10 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vC_0, i32 0, i32 2, <2 x float> %1) #1, !combine !24
  %11 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vC_1, i32 1, i32 2, <2 x float> %1) #1, !combine !26
  %12 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vC_2, i32 2, i32 2, <2 x float> %1) #1, !combine !27
  %13 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vC_3, i32 3, i32 2, <2 x float> %1) #1, !combine !28
  %14 = insertelement <4 x float> undef, float %10, i32 0
  %15 = insertelement <4 x float> %14, float %11, i32 1
  %16 = insertelement <4 x float> %15, float %12, i32 2
  %17 = insertelement <4 x float> %16, float %13, i32 3
  %18 = fmul float %7, %5
  %19 = fmul float %8, %4
  %20 = fadd float %18, %19
  %21 = fmul float %9, %3
  %22 = fadd float %21, %20
  %23 = fcmp ogt float %22, %6
  call void @llvm.vgpu.kill(i1 %23) #1
  %24 = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 1, i32 15, i32 0, i32 0, i32 32, i32 -1, i32 -1) #1
  %25 = extractelement <4 x float> %24, i32 3
  %26 = extractelement <4 x float> %24, i32 0
  %27 = extractelement <4 x float> %24, i32 1
  %28 = extractelement <4 x float> %24, i32 2
  %29 = fmul float %7, %26
  %30 = fmul float %8, %27
  %31 = fadd float %29, %30
  %32 = fmul float %9, %28
  %33 = fadd float %32, %31
  %34 = fcmp ogt float %33, %25
  call void @llvm.vgpu.kill(i1 %34) #1
  call void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr @pc_fragColor, <4 x float> %17, i32 0, i32 4) #1
  ret void
}

declare void @llvm.vgpu.kill(i1) #1

declare float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr nocapture, i32, i32) #1

declare <2 x float> @llvm.vgpu.global.fget.reg.v2f32.p0f32(ptr nocapture, i32, i32) #1

declare float @llvm.vgpu.interpolate.f32(i32, float, i32, i32, <2 x float>) #1

declare void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr nocapture, <4 x float>, i32, i32) #1

declare i32 @llvm.vgpu.umul24.i32(i32, i32) #2

declare i32 @llvm.vgpu.umad24.i32(i32, i32, i32) #2

declare <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr nocapture, i32, i32, i32, i32, i32, i32, i32) #2

attributes #0 = { "denormal-fp-math"="preserve-sign,preserve-sign" "denormal-fp-math-f32"="preserve-sign,preserve-sign" }
attributes #1 = { nounwind }
attributes #2 = { nounwind willreturn memory(none) }

!vgpu_mediump = !{}
!spirv_capabilty = !{!0}
!vgpu.named_addrspace.bases = !{!1, !2, !3, !4}
!vtarn_cb_locations = !{!5}
!vgpu.symbols.input = !{!6, !7, !8, !9}
!vgpu.symbols.output = !{!10}
!vtarn_shader_data = !{!11}
!vgpu_no_base_pointers = !{}
!vgpu.constant_store.limits = !{!12}
!llvm.module.flags = !{!13, !14, !15, !16, !17, !18}
!loopdeletion.remove.infinite.loop = !{}
!vgpu.preamble.const = !{}
!vtarn_default_ubo_size = !{!19}

!0 = !{i64 2}
!1 = !{ptr @clippingPlanes}
!2 = !{ptr @vClipPosition}
!3 = !{ptr @pc_fragColor}
!4 = !{ptr @vC}
!5 = !{ptr @clippingPlanes, <7 x i32> <i32 15, i32 -1, i32 0, i32 0, i32 32, i32 0, i32 0>}
!6 = !{ptr @clippingPlanes, i32 2, i32 4, i64 0, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!7 = !{ptr @vClipPosition, i32 9, i32 3, i64 18084767253659652, i32 1835043, i32 0, i32 undef, i32 0, i32 0, i32 0}
!8 = !{ptr @vC, i32 9, i32 4, i64 18014398509481984, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!9 = !{ptr @__vorx_BARY_Coordinate_center, i32 13, i32 2, i64 0, i32 788770, i32 0, i32 undef, i32 0, i32 0, i32 0}
!10 = !{ptr @pc_fragColor, i32 3, i32 4, i64 0, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!11 = !{<3 x i32> <i32 5, i32 0, i32 0>}
!12 = !{i32 192}
!13 = !{i32 1, !"simplyfycfg.ifconvert.threshold", i32 30}
!14 = !{i32 1, !"simplyfycfg.support.extra.instr", i32 1}
!15 = !{i32 1, !"instcombine.max.iterations", i32 0}
!16 = !{i32 1, !"instcombine.disable.fortified.lib.calls", i32 1}
!17 = !{i32 1, !"loopunroll.unroll.factor", i32 0}
!18 = !{i32 1, !"loopunroll.unroll.threshold", i32 0}
!19 = !{i32 32}
!20 = !{!21, i32 0}
!21 = distinct !{i32 3}
!22 = !{!21, i32 1}
!23 = !{!21, i32 2}
!24 = !{!25, i32 0}
!25 = distinct !{i32 4}
!26 = !{!25, i32 1}
!27 = !{!25, i32 2}
!28 = !{!25, i32 3}
