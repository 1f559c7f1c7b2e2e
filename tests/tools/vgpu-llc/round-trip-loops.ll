; A GL fragment stage with two nested loops (the loops family of
; bench/scaling.py at 1x, linked by vglcc on the default chip); one block
; carries the name an inlined GL function's exit takes ("f.vf4[2].exit").
; check_mir_round_trip.sh cuts the full pipeline after the hazard inserter,
; encodes the MIR and compares the code words with those of the whole run.
; ModuleID = 'temp'
source_filename = "temp"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@o = external global <4 x float>, align 16
@__vorx_DXMetaInfo = constant <42 x i32> <i32 0, i32 16, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0>, align 16
@__vorx_PSMetaInfo = constant <12 x i32> zeroinitializer, align 16
@gl_SampleID = global i16 undef, align 4
@cb_addresses = global <20 x i32> undef, align 16
@gl_DepthRange = global { float, float, float } zeroinitializer, align 4
@u = global <4 x float> zeroinitializer, align 16
@k = global i32 0, align 4

define void @main() #0 {
  %1 = call i32 @llvm.vgpu.global.iget.reg.i32.p0v20i32(ptr @cb_addresses, i32 15, i32 1) #2
  %2 = inttoptr i32 %1 to ptr addrspace(1)
  %3 = call i16 @llvm.vgpu.global.iget.reg.i16.p0i16(ptr @gl_SampleID, i32 0, i32 1) #2
  %4 = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p1i32(ptr addrspace(1) %2, i32 0, i32 15, i32 0, i32 0, i32 32, i32 -1, i32 -1) #2
  %5 = extractelement <4 x float> %4, i32 0
  %6 = extractelement <4 x float> %4, i32 1
  %7 = extractelement <4 x float> %4, i32 2
  %8 = extractelement <4 x float> %4, i32 3
  %9 = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p1i32(ptr addrspace(1) %2, i32 1, i32 15, i32 16, i32 16, i32 32, i32 -1, i32 -1) #2
  %10 = extractelement <4 x i32> %9, i32 0
  %11 = trunc i32 %10 to i16
  %12 = icmp sgt i16 %11, 0
  br i1 %12, label %.lr.ph, label %"inner.vf4[2].exit"

.lr.ph:                                           ; preds = %._crit_edge, %0
  %i.04 = phi i16 [ %34, %._crit_edge ], [ 0, %0 ]
  %a.03 = phi <4 x float> [ %32, %._crit_edge ], [ %4, %0 ]
  %smax = call i16 @llvm.smax.i16(i16 %11, i16 1)
  br label %13

13:                                               ; preds = %.lr.ph, %13
  %j.02 = phi i16 [ 0, %.lr.ph ], [ %33, %13 ]
  %a.11 = phi <4 x float> [ %a.03, %.lr.ph ], [ %32, %13 ]
  %14 = extractelement <4 x float> %a.11, i64 0
  %15 = fmul float %14, %5, !combine !20
  %16 = mul i16 %j.02, %i.04
  %17 = sitofp i16 %16 to half
  %18 = fpext half %17 to float
  %19 = fadd float %15, %18, !combine !22
  %20 = insertelement <4 x float> poison, float %19, i64 0
  %21 = extractelement <4 x float> %a.11, i64 1
  %22 = fmul float %21, %6, !combine !24
  %23 = fadd float %22, %18, !combine !25
  %24 = insertelement <4 x float> %20, float %23, i64 1
  %25 = extractelement <4 x float> %a.11, i64 2
  %26 = fmul float %25, %7, !combine !26
  %27 = fadd float %26, %18, !combine !27
  %28 = insertelement <4 x float> %24, float %27, i64 2
  %29 = extractelement <4 x float> %a.11, i64 3
  %30 = fmul float %29, %8, !combine !28
  %31 = fadd float %30, %18, !combine !29
  %32 = insertelement <4 x float> %28, float %31, i64 3
  %33 = add nuw nsw i16 %j.02, 1
  %exitcond.not = icmp eq i16 %33, %smax
  br i1 %exitcond.not, label %._crit_edge, label %13

._crit_edge:                                      ; preds = %13
  %34 = add nuw nsw i16 %i.04, 1
  %35 = icmp slt i16 %34, %11
  br i1 %35, label %.lr.ph, label %"inner.vf4[2].exit"

"inner.vf4[2].exit":                                     ; preds = %._crit_edge, %0
  %a.0.lcssa = phi <4 x float> [ %4, %0 ], [ %32, %._crit_edge ]
  call void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr @o, <4 x float> %a.0.lcssa, i32 0, i32 4) #2
  ret void
}

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare i16 @llvm.smax.i16(i16, i16) #1

; Function Attrs: nounwind
declare void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr nocapture, <4 x float>, i32, i32) #2

; Function Attrs: nounwind
declare i16 @llvm.vgpu.global.iget.reg.i16.p0i16(ptr nocapture, i32, i32) #2

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.umul24.i32(i32, i32) #3

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.umad24.i32(i32, i32, i32) #3

; Function Attrs: nounwind
declare i32 @llvm.vgpu.global.iget.reg.i32.p0v20i32(ptr nocapture, i32, i32) #2

; Function Attrs: nounwind willreturn memory(none)
declare <4 x float> @llvm.vgpu.sized.fldc.v4f32.p1i32(ptr addrspace(1) nocapture, i32, i32, i32, i32, i32, i32, i32) #3

; Function Attrs: nounwind willreturn memory(none)
declare <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p1i32(ptr addrspace(1) nocapture, i32, i32, i32, i32, i32, i32, i32) #3

attributes #0 = { "denormal-fp-math"="preserve-sign,preserve-sign" "denormal-fp-math-f32"="preserve-sign,preserve-sign" }
attributes #1 = { nocallback nofree nosync nounwind speculatable willreturn memory(none) }
attributes #2 = { nounwind }
attributes #3 = { nounwind willreturn memory(none) }

!vgpu_mediump = !{}
!vgpu.named_addrspace.bases = !{!0, !1, !2, !3}
!vtarn_cb_locations = !{!4, !5, !6}
!vgpu.symbols.output = !{!7}
!vtarn_shader_data = !{!8}
!vgpu.constant_store.limits = !{!9}
!llvm.module.flags = !{!10, !11, !12, !13, !14, !15}
!loopdeletion.remove.infinite.loop = !{}
!vgpu.tex.sam.in.loop = !{!16}
!vgpu.tex.sam.in.loop.unroll.if.possible = !{!16}
!vgpu.tex.sam.in.loop.if.not.unroll = !{!16}
!vgpu.symbols.input = !{!17}
!vgpu.preamble.const = !{}
!vgpu.symbols.const = !{!18}
!vtarn_default_ubo_size = !{!19}

!0 = !{ptr @gl_DepthRange}
!1 = !{ptr @u}
!2 = !{ptr @k}
!3 = !{ptr @o}
!4 = !{ptr @gl_DepthRange, <7 x i32> <i32 15, i32 -1, i32 -1, i32 0, i32 32, i32 -1, i32 0>}
!5 = !{ptr @u, <7 x i32> <i32 15, i32 -1, i32 0, i32 0, i32 32, i32 -1, i32 0>}
!6 = !{ptr @k, <7 x i32> <i32 15, i32 -1, i32 16, i32 0, i32 32, i32 -1, i32 0>}
!7 = !{ptr @o, i32 3, i32 4, i64 64424509440, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!8 = !{<3 x i32> <i32 1, i32 0, i32 0>}
!9 = !{i32 192}
!10 = !{i32 1, !"simplyfycfg.ifconvert.threshold", i32 30}
!11 = !{i32 1, !"simplyfycfg.support.extra.instr", i32 1}
!12 = !{i32 1, !"instcombine.max.iterations", i32 0}
!13 = !{i32 1, !"instcombine.disable.fortified.lib.calls", i32 1}
!14 = !{i32 1, !"loopunroll.unroll.factor", i32 0}
!15 = !{i32 1, !"loopunroll.unroll.threshold", i32 0}
!16 = !{i32 0}
!17 = !{ptr @gl_SampleID, i32 4, i32 1, i64 0, i32 299012, i32 0, <1 x i32> <i32 144>, i32 0, i32 0, i32 0}
!18 = !{ptr @cb_addresses, i32 1, i32 20, i64 4503599627370496, i32 45060, i32 0, i32 undef, i32 0, i32 0, i32 0}
!19 = !{i32 32}
!20 = !{!21, i32 0}
!21 = distinct !{i32 4}
!22 = !{!23, i32 0}
!23 = distinct !{i32 4}
!24 = !{!21, i32 1}
!25 = !{!23, i32 1}
!26 = !{!21, i32 2}
!27 = !{!23, i32 2}
!28 = !{!21, i32 3}
!29 = !{!23, i32 3}
