; A lane written at a computed index (v[u_zero + 1] = 5.0): selection writes
; it through a0 with a relative move that names the lanes it may write as
; reads. The dead-code pass keeps the move (it defines no register, so no
; unread result makes it dead), and the scheduler keeps the lanes'
; definitions above it and their reads below it.
; RUN: vgpu-llc -stop-after=VGPUSimpleDCE %s -o - | FileCheck %s --check-prefix=DCE
; RUN: vgpu-llc -stop-after=VGPUScheduler %s -o - | FileCheck %s --check-prefix=SCHED

; DCE-LABEL: body:
; DCE: %[[I:[0-9]+]]:halfrc = CVTr %{{[0-9]+}}, 1284, 1
; DCE: $hw_a0 = IMOVAr %[[I]]
; DCE: FMOVar %{{[0-9]+}}, $hw_a0, 0, %{{[0-9]+}}, {{[0-9]+}}, implicit %{{[0-9]+}}, implicit %{{[0-9]+}}

; SCHED-LABEL: body:
; SCHED-NOT: FADD
; SCHED: FMOVar %[[L1:[0-9]+]], $hw_a0, 0, %{{[0-9]+}}, {{[0-9]+}}, implicit %[[L2:[0-9]+]], implicit %[[L3:[0-9]+]]
; SCHED-NOT: %[[L1]]:fullrc =
; SCHED-NOT: %[[L2]]:fullrc =
; SCHED-NOT: %[[L3]]:fullrc =
; SCHED-NOT: $hw_a0 =
; SCHED: END 0

target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 0, i32 15, i32 0, i32 0>, align 16
@f = external global float, align 4
@gl_Position = external global <4 x float>, align 16
@dEQP_Position = external global <4 x float>, align 16
@__vorx_DXMetaInfo = constant <42 x i32> <i32 0, i32 32, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0>, align 16
@gl_DepthRange = global { float, float, float } zeroinitializer, align 4
@u_zero = global i32 0, align 4

define void @main() #0 {
  %reg_dEQP_Position_0 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @dEQP_Position, i32 0, i32 1) #2
  %reg_dEQP_Position_1 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @dEQP_Position, i32 1, i32 1) #2
  %reg_dEQP_Position_2 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @dEQP_Position, i32 2, i32 1) #2
  %reg_dEQP_Position_3 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @dEQP_Position, i32 3, i32 1) #2
  %1 = insertelement <4 x float> undef, float %reg_dEQP_Position_0, i32 0
  %2 = insertelement <4 x float> %1, float %reg_dEQP_Position_1, i32 1
  %3 = insertelement <4 x float> %2, float %reg_dEQP_Position_2, i32 2
  %4 = insertelement <4 x float> %3, float %reg_dEQP_Position_3, i32 3
  %5 = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr null, i32 0, i32 15, i32 0, i32 0, i32 16, i32 -1, i32 -1) #2
  %6 = extractelement <4 x i32> %5, i32 0
  %7 = add i32 %6, 1
  %8 = insertelement <4 x float> <float 1.000000e+00, float 2.000000e+00, float 3.000000e+00, float 4.000000e+00>, float 5.000000e+00, i32 %7
  %9 = extractelement <4 x float> %8, i64 0
  %10 = extractelement <4 x float> %8, i64 1
  %11 = extractelement <4 x float> %8, i64 2
  %12 = extractelement <4 x float> %8, i64 3
  %13 = fadd float %9, -1.000000e+00
  %14 = fadd float %10, -5.000000e+00
  %15 = fadd float %11, -3.000000e+00
  %16 = fadd float %12, -4.000000e+00
  %17 = fmul float %13, %13
  %18 = fmul float %14, %14
  %19 = fadd float %17, %18
  %20 = fmul float %15, %15
  %21 = fadd float %20, %19
  %22 = fmul float %16, %16
  %23 = fadd float %22, %21
  %24 = call float @llvm.sqrt.f32(float %23) #4
  %25 = fsub float 1.000000e+00, %24
  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr @f, float %25, i32 0, i32 1) #2
  call void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr @gl_Position, <4 x float> %4, i32 0, i32 4) #2
  ret void
}

declare float @llvm.sqrt.f32(float) #1

declare float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr nocapture, i32, i32) #2

declare void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr nocapture, float, i32, i32) #2

declare void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr nocapture, <4 x float>, i32, i32) #2

declare i32 @llvm.vgpu.umul24.i32(i32, i32) #3

declare i32 @llvm.vgpu.umad24.i32(i32, i32, i32) #3

declare <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr nocapture, i32, i32, i32, i32, i32, i32, i32) #3

attributes #0 = { "denormal-fp-math"="preserve-sign,preserve-sign" "denormal-fp-math-f32"="preserve-sign,preserve-sign" }
attributes #1 = { nocallback nofree nosync nounwind speculatable willreturn memory(none) }
attributes #2 = { nounwind }
attributes #3 = { nounwind willreturn memory(none) }
attributes #4 = { nobuiltin nounwind }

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
!vgpu.preamble.const = !{}
!vtarn_default_ubo_size = !{!10}

!0 = !{ptr @gl_DepthRange}
!1 = !{ptr @u_zero}
!2 = !{ptr @dEQP_Position}
!3 = !{ptr @f}
!4 = !{ptr @gl_Position}
!5 = !{ptr @gl_DepthRange, <7 x i32> <i32 15, i32 -1, i32 -1, i32 0, i32 16, i32 -1, i32 0>}
!6 = !{ptr @u_zero, <7 x i32> <i32 15, i32 -1, i32 0, i32 0, i32 16, i32 -1, i32 0>}
!7 = !{ptr @dEQP_Position, i32 2, i32 4, i64 64424509440, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!8 = !{ptr @f, i32 3, i32 1, i64 64424509440, i32 262152, i32 0, i32 undef, i32 0, i32 0, i32 0}
!9 = !{ptr @gl_Position, i32 3, i32 4, i64 64424574975, i32 3971107, i32 0, i32 undef, i32 0, i32 0, i32 1}
!10 = !{i32 16}
!11 = !{<3 x i32> <i32 1, i32 0, i32 0>}
!12 = !{i32 208}
!13 = !{i32 1, !"simplyfycfg.ifconvert.threshold", i32 30}
!14 = !{i32 1, !"simplyfycfg.support.extra.instr", i32 1}
!15 = !{i32 1, !"instcombine.max.iterations", i32 1}
!16 = !{i32 1, !"instcombine.disable.fortified.lib.calls", i32 1}
!17 = !{i32 1, !"loopunroll.unroll.factor", i32 0}
!18 = !{i32 1, !"loopunroll.unroll.threshold", i32 0}
