; A discard on either of two clip planes: the two conditions meet in an i1
; select whose 0 or 1 in a half register reaches the predicate the kill
; tests as the register copy puts it there (bit 0 compared with 1), never
; as its complement (0xfffe or 0xffff, which would kill every lane or keep
; the wrong ones).
; RUN: vgpu-llc -filetype=obj -o - %s | vgpu-mc --disassemble - | FileCheck %s

; CHECK: sel.b16 [[S:hr[0-9]+\.[xyzw]]], {{.*}}
; CHECK-NOT: not.b p0
; CHECK: and.b [[B:hr[0-9]+\.[xyzw]]], [[S]], h(1);
; CHECK-NEXT: cmps.s.eq p0.x, [[B]], h(1);
; CHECK: kill p0.x;
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@vClipPosition = external global <3 x float>, align 16
@vC = external global <4 x float>, align 16
@__vorx_Discard = private global i1 false, align 4
@pc_fragColor = external global <4 x float>, align 16
@__vorx_DXMetaInfo = constant <42 x i32> <i32 0, i32 16, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0>, align 16
@__vorx_PSMetaInfo = constant <12 x i32> zeroinitializer, align 16
@__vorx_BARY_Coordinate_center = global <2 x float> undef, align 16
@gl_DepthRange = global { float, float, float } zeroinitializer, align 4
@clippingPlanes = global [2 x <4 x float>] zeroinitializer, align 16

define void @main() #0 {
  %1 = call <2 x float> @llvm.vgpu.global.fget.reg.v2f32.p0f32(ptr @__vorx_BARY_Coordinate_center, i32 0, i32 2) #1
  %reg_vClipPosition_0 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vClipPosition, i32 0, i32 1) #1
  %reg_vClipPosition_1 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vClipPosition, i32 1, i32 1) #1
  %reg_vClipPosition_2 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vClipPosition, i32 2, i32 1) #1
  %2 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vClipPosition_0, i32 4, i32 2, <2 x float> %1) #1, !combine !20
  %3 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vClipPosition_1, i32 5, i32 2, <2 x float> %1) #1, !combine !22
  %4 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vClipPosition_2, i32 6, i32 2, <2 x float> %1) #1, !combine !23
  %reg_vC_0 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vC, i32 0, i32 1) #1
  %reg_vC_1 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vC, i32 1, i32 1) #1
  %reg_vC_2 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vC, i32 2, i32 1) #1
  %reg_vC_3 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vC, i32 3, i32 1) #1
  %5 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vC_0, i32 0, i32 2, <2 x float> %1) #1, !combine !24
  %6 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vC_1, i32 1, i32 2, <2 x float> %1) #1, !combine !26
  %7 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vC_2, i32 2, i32 2, <2 x float> %1) #1, !combine !27
  %8 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_vC_3, i32 3, i32 2, <2 x float> %1) #1, !combine !28
  %9 = insertelement <4 x float> undef, float %5, i32 0
  %10 = insertelement <4 x float> %9, float %6, i32 1
  %11 = insertelement <4 x float> %10, float %7, i32 2
  %12 = insertelement <4 x float> %11, float %8, i32 3
  %13 = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 0, i32 15, i32 0, i32 0, i32 32, i32 -1, i32 -1) #1
  %14 = extractelement <4 x float> %13, i32 3
  %15 = extractelement <4 x float> %13, i32 2
  %16 = extractelement <4 x float> %13, i32 1
  %17 = extractelement <4 x float> %13, i32 0
  %18 = fmul float %2, %17
  %19 = fmul float %3, %16
  %20 = fadd float %18, %19
  %21 = fmul float %4, %15
  %22 = fadd float %21, %20
  %23 = fcmp ogt float %22, %14
  %24 = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 1, i32 15, i32 0, i32 0, i32 32, i32 -1, i32 -1) #1
  %25 = extractelement <4 x float> %24, i32 3
  %26 = extractelement <4 x float> %24, i32 2
  %27 = extractelement <4 x float> %24, i32 1
  %28 = extractelement <4 x float> %24, i32 0
  %29 = fmul float %2, %28
  %30 = fmul float %3, %27
  %31 = fadd float %29, %30
  %32 = fmul float %4, %26
  %33 = fadd float %32, %31
  %34 = fcmp ogt float %33, %25
  %.1 = select i1 %34, i1 true, i1 %23
  call void @llvm.vgpu.kill(i1 %.1)
  call void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr @pc_fragColor, <4 x float> %12, i32 0, i32 4) #1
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
!vgpu.named_addrspace.bases = !{!0, !1, !2, !3, !4}
!vtarn_cb_locations = !{!5, !6}
!vgpu.symbols.input = !{!7, !8, !9}
!vgpu.symbols.output = !{!10}
!vtarn_shader_data = !{!11}
!vgpu_no_base_pointers = !{}
!vgpu.constant_store.limits = !{!12}
!llvm.module.flags = !{!13, !14, !15, !16, !17, !18}
!loopdeletion.remove.infinite.loop = !{}
!vgpu.preamble.const = !{}
!vtarn_default_ubo_size = !{!19}

!0 = !{ptr @gl_DepthRange}
!1 = !{ptr @clippingPlanes}
!2 = !{ptr @vClipPosition}
!3 = !{ptr @vC}
!4 = !{ptr @pc_fragColor}
!5 = !{ptr @gl_DepthRange, <7 x i32> <i32 15, i32 -1, i32 -1, i32 0, i32 32, i32 -1, i32 0>}
!6 = !{ptr @clippingPlanes, <7 x i32> <i32 15, i32 -1, i32 0, i32 0, i32 32, i32 -1, i32 0>}
!7 = !{ptr @vClipPosition, i32 9, i32 3, i64 18084831678169092, i32 1835043, i32 0, i32 undef, i32 0, i32 0, i32 0}
!8 = !{ptr @vC, i32 9, i32 4, i64 18014462933991424, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!9 = !{ptr @__vorx_BARY_Coordinate_center, i32 13, i32 2, i64 0, i32 788770, i32 0, i32 undef, i32 0, i32 0, i32 0}
!10 = !{ptr @pc_fragColor, i32 3, i32 4, i64 0, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!11 = !{<3 x i32> <i32 1, i32 0, i32 0>}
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
