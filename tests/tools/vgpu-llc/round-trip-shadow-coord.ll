; A GL fragment stage that divides a varying by its w and adds a uniform to
; z (a shadow coordinate with its bias), linked by vglcc on the default
; chip: the driver's flags fold the add into a multiply-add. Cut after the
; hazard inserter in either pipeline, its MIR encodes to the words of the
; whole run (check_mir_round_trip.sh).
; ModuleID = 'temp'
source_filename = "temp"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@sc = external global <4 x float>, align 16
@o = external global <4 x float>, align 16
@__vorx_DXMetaInfo = constant <42 x i32> <i32 0, i32 16, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0>, align 16
@__vorx_PSMetaInfo = constant <12 x i32> zeroinitializer, align 16
@__vorx_BARY_Coordinate_center = global <2 x float> undef, align 16
@cb_addresses = global <20 x i32> undef, align 16
@gl_DepthRange = global { float, float, float } zeroinitializer, align 4
@bias = global float 0.000000e+00, align 4

define void @main() #0 {
  %1 = call i32 @llvm.vgpu.global.iget.reg.i32.p0v20i32(ptr @cb_addresses, i32 15, i32 1) #1
  %2 = inttoptr i32 %1 to ptr addrspace(1)
  %3 = call <2 x float> @llvm.vgpu.global.fget.reg.v2f32.p0f32(ptr @__vorx_BARY_Coordinate_center, i32 0, i32 2) #1
  %reg_sc_0 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @sc, i32 0, i32 1) #1
  %reg_sc_1 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @sc, i32 1, i32 1) #1
  %reg_sc_2 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @sc, i32 2, i32 1) #1
  %reg_sc_3 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @sc, i32 3, i32 1) #1
  %4 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_sc_0, i32 0, i32 2, <2 x float> %3) #1, !combine !19
  %5 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_sc_1, i32 1, i32 2, <2 x float> %3) #1, !combine !21
  %6 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_sc_2, i32 2, i32 2, <2 x float> %3) #1, !combine !22
  %7 = call float @llvm.vgpu.interpolate.f32(i32 1, float %reg_sc_3, i32 3, i32 2, <2 x float> %3) #1, !combine !23
  %8 = fdiv float %4, %7, !combine !24
  %9 = fdiv float %5, %7, !combine !26
  %10 = fdiv float %6, %7, !combine !27
  %11 = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p1i32(ptr addrspace(1) %2, i32 0, i32 15, i32 0, i32 0, i32 16, i32 -1, i32 -1) #1
  %12 = extractelement <4 x float> %11, i32 0
  %13 = fadd float %12, %10
  %14 = insertelement <4 x float> <float poison, float poison, float poison, float 1.000000e+00>, float %8, i64 0
  %15 = insertelement <4 x float> %14, float %9, i64 1
  %16 = insertelement <4 x float> %15, float %13, i64 2
  call void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr @o, <4 x float> %16, i32 0, i32 4) #1
  ret void
}

; Function Attrs: nounwind
declare float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr nocapture, i32, i32) #1

; Function Attrs: nounwind
declare <2 x float> @llvm.vgpu.global.fget.reg.v2f32.p0f32(ptr nocapture, i32, i32) #1

; Function Attrs: nounwind
declare float @llvm.vgpu.interpolate.f32(i32, float, i32, i32, <2 x float>) #1

; Function Attrs: nounwind
declare void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr nocapture, <4 x float>, i32, i32) #1

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.umul24.i32(i32, i32) #2

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.umad24.i32(i32, i32, i32) #2

; Function Attrs: nounwind
declare i32 @llvm.vgpu.global.iget.reg.i32.p0v20i32(ptr nocapture, i32, i32) #1

; Function Attrs: nounwind willreturn memory(none)
declare <4 x float> @llvm.vgpu.sized.fldc.v4f32.p1i32(ptr addrspace(1) nocapture, i32, i32, i32, i32, i32, i32, i32) #2

attributes #0 = { "denormal-fp-math"="preserve-sign,preserve-sign" "denormal-fp-math-f32"="preserve-sign,preserve-sign" }
attributes #1 = { nounwind }
attributes #2 = { nounwind willreturn memory(none) }

!vgpu_mediump = !{}
!vgpu.named_addrspace.bases = !{!0, !1, !2, !3}
!vtarn_cb_locations = !{!4, !5}
!vgpu.symbols.input = !{!6, !7}
!vgpu.symbols.output = !{!8}
!vtarn_shader_data = !{!9}
!vgpu.constant_store.limits = !{!10}
!llvm.module.flags = !{!11, !12, !13, !14, !15, !16}
!loopdeletion.remove.infinite.loop = !{}
!vgpu.preamble.const = !{}
!vgpu.symbols.const = !{!17}
!vtarn_default_ubo_size = !{!18}

!0 = !{ptr @gl_DepthRange}
!1 = !{ptr @bias}
!2 = !{ptr @sc}
!3 = !{ptr @o}
!4 = !{ptr @gl_DepthRange, <7 x i32> <i32 15, i32 -1, i32 -1, i32 0, i32 16, i32 -1, i32 0>}
!5 = !{ptr @bias, <7 x i32> <i32 15, i32 -1, i32 0, i32 0, i32 16, i32 -1, i32 0>}
!6 = !{ptr @sc, i32 9, i32 4, i64 18014462933991424, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!7 = !{ptr @__vorx_BARY_Coordinate_center, i32 13, i32 2, i64 0, i32 788770, i32 0, i32 undef, i32 0, i32 0, i32 0}
!8 = !{ptr @o, i32 3, i32 4, i64 64424509440, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!9 = !{<3 x i32> <i32 1, i32 0, i32 0>}
!10 = !{i32 192}
!11 = !{i32 1, !"simplyfycfg.ifconvert.threshold", i32 30}
!12 = !{i32 1, !"simplyfycfg.support.extra.instr", i32 1}
!13 = !{i32 1, !"instcombine.max.iterations", i32 2}
!14 = !{i32 1, !"instcombine.disable.fortified.lib.calls", i32 1}
!15 = !{i32 1, !"loopunroll.unroll.factor", i32 0}
!16 = !{i32 1, !"loopunroll.unroll.threshold", i32 0}
!17 = !{ptr @cb_addresses, i32 1, i32 20, i64 4503599627370496, i32 45060, i32 0, i32 undef, i32 0, i32 0, i32 0}
!18 = !{i32 16}
!19 = !{!20, i32 0}
!20 = distinct !{i32 4}
!21 = !{!20, i32 1}
!22 = !{!20, i32 2}
!23 = !{!20, i32 3}
!24 = !{!25, i32 0}
!25 = distinct !{i32 3}
!26 = !{!25, i32 1}
!27 = !{!25, i32 2}
