; A vertex stage that fetches from an array texture in a loop: the layer and
; the level are the constant 0 the counter starts from, and the loop-
; invariant moves of y, the layer and the level leave the loop. After the
; global allocator the coordinates are one run (r0.x, r0.y, r0.z) and the
; level sits outside it; the whole backend then takes the function.
; RUN: vgpu-llc --pipeline=full %s -stop-after=VGPUGlobalRegAlloc -o - | FileCheck %s
; RUN: t=$(mktemp -d) && vgpu-llc --pipeline=full %s -filetype=obj -o $t/o && rm -r $t
; CHECK-LABEL: name: main
; CHECK: $r2_a, $r2_b, $r2_c, $r2_d = FISAMLi killed $r0_a, $r0_b, $r0_c, undef $hw_null0, undef $hw_null0, $r3_a, undef $hw_null0, undef $hw_null0, undef $hw_null0, 0, 0, 136, 0, 0, 0, 15
source_filename = "temp"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 0, i32 15, i32 0, i32 0>, align 16
@v = external global <4 x float>, align 16
@t = external global i16, align 4
@p = external global <4 x float>, align 16
@gl_Position = external global <4 x float>, align 16
@__vorx_DXMetaInfo = constant <42 x i32> <i32 0, i32 32, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 1, i32 1, i32 0, i32 0, i32 0, i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0>, align 16
@gl_DepthRange = global { float, float, float } zeroinitializer, align 4
@n = global i32 0, align 4

define void @main() #0 {
  %reg_p_0 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @p, i32 0, i32 1) #4
  %reg_p_1 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @p, i32 1, i32 1) #4
  %reg_p_2 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @p, i32 2, i32 1) #4
  %reg_p_3 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @p, i32 3, i32 1) #4
  %1 = insertelement <4 x float> undef, float %reg_p_0, i32 0
  %2 = insertelement <4 x float> %1, float %reg_p_1, i32 1
  %3 = insertelement <4 x float> %2, float %reg_p_2, i32 2
  %4 = insertelement <4 x float> %3, float %reg_p_3, i32 3
  %5 = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr null, i32 0, i32 15, i32 0, i32 0, i32 16, i32 -1, i32 -1) #4
  %6 = extractelement <4 x i32> %5, i32 0
  %7 = call i32 @llvm.vgpu.imax.i32(i32 %6, i32 1) #4
  %8 = call i32 @llvm.vgpu.imin.i32(i32 %7, i32 4) #4
  %9 = icmp sgt i32 %8, 0
  br i1 %9, label %.lr.ph, label %._crit_edge

.lr.ph:                                           ; preds = %0
  %10 = call i32 @llvm.fptosi.sat.i32.f32(float %reg_p_0)
  br label %11

11:                                               ; preds = %.lr.ph, %11
  %i.02 = phi i32 [ 0, %.lr.ph ], [ %31, %11 ]
  %s.01 = phi <4 x float> [ zeroinitializer, %.lr.ph ], [ %30, %11 ]
  %12 = insertelement <3 x i32> <i32 poison, i32 poison, i32 0>, i32 %i.02, i64 0
  %13 = insertelement <3 x i32> %12, i32 %10, i64 1
  %14 = call <4 x float> @llvm.vgpu.isampler.v4f32.v2i16.v3i32.i32(i32 2, <2 x i16> zeroinitializer, <3 x i32> %13, i32 0, <4 x i32> <i32 136, i32 0, i32 0, i32 0>, i16 0, i16 0) #4
  %15 = extractelement <4 x float> %s.01, i64 0
  %16 = extractelement <4 x float> %14, i64 0
  %17 = fadd float %15, %16, !combine !21
  %18 = insertelement <4 x float> poison, float %17, i64 0
  %19 = extractelement <4 x float> %s.01, i64 1
  %20 = extractelement <4 x float> %14, i64 1
  %21 = fadd float %19, %20, !combine !23
  %22 = insertelement <4 x float> %18, float %21, i64 1
  %23 = extractelement <4 x float> %s.01, i64 2
  %24 = extractelement <4 x float> %14, i64 2
  %25 = fadd float %23, %24, !combine !24
  %26 = insertelement <4 x float> %22, float %25, i64 2
  %27 = extractelement <4 x float> %s.01, i64 3
  %28 = extractelement <4 x float> %14, i64 3
  %29 = fadd float %27, %28, !combine !25
  %30 = insertelement <4 x float> %26, float %29, i64 3
  %31 = add nuw nsw i32 %i.02, 1
  %exitcond.not = icmp eq i32 %31, %8
  br i1 %exitcond.not, label %._crit_edge, label %11

._crit_edge:                                      ; preds = %11, %0
  %s.0.lcssa = phi <4 x float> [ zeroinitializer, %0 ], [ %30, %11 ]
  call void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr @v, <4 x float> %s.0.lcssa, i32 0, i32 4) #4
  call void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr @gl_Position, <4 x float> %4, i32 0, i32 4) #4
  ret void
}

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.imax.i32(i32, i32) #1

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.imin.i32(i32, i32) #1

; Function Attrs: nounwind willreturn memory(none)
declare <2 x i16> @llvm.vgpu.icreate.map2.v2i16.i16(i16, i16) #1

; Function Attrs: convergent nounwind willreturn memory(none)
declare <4 x float> @llvm.vgpu.isampler.v4f32.v2i16.v3i32.i32(i32, <2 x i16>, <3 x i32>, i32, <4 x i32>, i16, i16) #2

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare i32 @llvm.fptosi.sat.i32.f32(float) #3

; Function Attrs: nounwind
declare float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr nocapture, i32, i32) #4

; Function Attrs: nounwind
declare void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr nocapture, <4 x float>, i32, i32) #4

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.umul24.i32(i32, i32) #1

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.umad24.i32(i32, i32, i32) #1

; Function Attrs: nounwind willreturn memory(none)
declare <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr nocapture, i32, i32, i32, i32, i32, i32, i32) #1

attributes #0 = { "denormal-fp-math"="preserve-sign,preserve-sign" "denormal-fp-math-f32"="preserve-sign,preserve-sign" }
attributes #1 = { nounwind willreturn memory(none) }
attributes #2 = { convergent nounwind willreturn memory(none) }
attributes #3 = { nocallback nofree nosync nounwind speculatable willreturn memory(none) }
attributes #4 = { nounwind }

!vgpu_mediump = !{}
!vgpu.named_addrspace.bases = !{!0, !1, !2, !3, !4}
!vtarn_cb_locations = !{!5, !6}
!vgpu.symbols.input = !{!7}
!vgpu.symbols.output = !{!8, !9}
!vgpu.output.gl.pervertex.size = !{!10}
!vtarn_shader_data = !{!11}
!vgpu_no_base_pointers = !{}
!vgpu.constant_store.limits = !{!12}
!llvm.module.flags = !{!13, !14, !15, !16, !17, !18}
!loopdeletion.remove.infinite.loop = !{}
!vgpu.tex.sam.in.loop = !{!19}
!vgpu.tex.sam.in.loop.unroll.if.possible = !{!20}
!vgpu.tex.sam.in.loop.if.not.unroll = !{!19}
!vgpu.preamble.const = !{}
!vtarn_default_ubo_size = !{!10}

!0 = !{ptr @gl_DepthRange}
!1 = !{ptr @n}
!2 = !{ptr @p}
!3 = !{ptr @v}
!4 = !{ptr @gl_Position}
!5 = !{ptr @gl_DepthRange, <7 x i32> <i32 15, i32 -1, i32 -1, i32 0, i32 16, i32 -1, i32 0>}
!6 = !{ptr @n, <7 x i32> <i32 15, i32 -1, i32 0, i32 0, i32 16, i32 -1, i32 0>}
!7 = !{ptr @p, i32 2, i32 4, i64 64424509440, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!8 = !{ptr @v, i32 3, i32 4, i64 64424509440, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!9 = !{ptr @gl_Position, i32 3, i32 4, i64 64424574975, i32 3971107, i32 0, i32 undef, i32 0, i32 0, i32 1}
!10 = !{i32 16}
!11 = !{<3 x i32> <i32 1, i32 0, i32 0>}
!12 = !{i32 208}
!13 = !{i32 1, !"simplyfycfg.ifconvert.threshold", i32 30}
!14 = !{i32 1, !"simplyfycfg.support.extra.instr", i32 1}
!15 = !{i32 1, !"instcombine.max.iterations", i32 0}
!16 = !{i32 1, !"instcombine.disable.fortified.lib.calls", i32 1}
!17 = !{i32 1, !"loopunroll.unroll.factor", i32 0}
!18 = !{i32 1, !"loopunroll.unroll.threshold", i32 0}
!19 = !{i32 1}
!20 = !{i32 0}
!21 = !{!22, i32 0}
!22 = distinct !{i32 4}
!23 = !{!22, i32 1}
!24 = !{!22, i32 2}
!25 = !{!22, i32 3}
