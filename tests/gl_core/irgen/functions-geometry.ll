; ModuleID = 'functions-geometry'
source_filename = "functions-geometry"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 2, i32 15, i32 0, i32 0>, align 16
@cut_status_0 = external global i32
@rt_array_0 = external global i32
@view_port_0 = external global i32
@emit_counter = external global i32
@gs_fiber_id = external global i32
@gs_instance_id = external global i32
@oMisc = external global i32
@vMisc = external global i32, align 4
@inValue = addrspace(8388608) global float 0.000000e+00, align 4
@outValue = external global float, align 4
@scaleBy = external global float, align 4

define private float @scale(float %x) {
  %1 = alloca float, align 4
  %2 = fmul float %x, 1.000000e+00
  store float %2, ptr %1, align 4
  br label %3

3:                                                ; preds = %0
  %4 = load float, ptr %1, align 4
  ret float %4
}

define void @main() {
  %local = alloca float, align 4
  %1 = call i32 @llvm.vgpu.global.iget.reg.i32.p0i32(ptr @vMisc, i32 0, i32 1) #0
  store i32 4, ptr @cut_status_0, align 4
  store i32 0, ptr @rt_array_0, align 4
  store i32 0, ptr @view_port_0, align 4
  store i32 0, ptr @emit_counter, align 4
  %2 = load i32, ptr @oMisc, align 4
  store i32 %2, ptr @gs_instance_id, align 4
  %3 = lshr i32 %1, 16
  %4 = and i32 %3, 1023
  store i32 %4, ptr @gs_fiber_id, align 4
  store float 0.000000e+00, ptr %local, align 4
  br label %5

5:                                                ; preds = %0
  %6 = load float, ptr addrspace(8388608) null, align 4
  %7 = load float, ptr @scaleBy, align 4
  %8 = fmul float %6, %7
  %9 = call float @scale(float %8) #0
  store float %9, ptr %local, align 4
  %10 = load float, ptr %local, align 4
  store float %10, ptr @outValue, align 4
  br label %gs_exit_bb

gs_exit_bb:                                       ; preds = %5
  %11 = load i32, ptr @emit_counter, align 4
  %12 = icmp ne i32 %11, 1000000
  call void @llvm.vgpu.kill(i1 %12) #0
  ret void
}

; Function Attrs: nounwind
declare i32 @llvm.vgpu.global.iget.reg.i32.p0i32(ptr nocapture, i32, i32) #0

; Function Attrs: nounwind
declare void @llvm.vgpu.kill(i1) #0

attributes #0 = { nounwind }

!vgpu_mediump = !{}
!vgpu.symbols.input = !{!0, !1}
!vgpu.named_addrspace.bases = !{!2}
!vgpu.symbols.output = !{!3}
!vtarn_cb_locations = !{!4}

!0 = !{ptr @vMisc, i32 4, i32 1, i64 4503599627370496, i32 304644, i32 0, i32 undef, i32 0, i32 0, i32 0}
!1 = !{ptr addrspace(8388608) @inValue, i32 2, i32 1, i64 0, i32 262152, i32 0, i32 undef, i32 0, i32 -1, i32 0}
!2 = !{ptr addrspace(8388608) @inValue}
!3 = !{ptr @outValue, i32 3, i32 1, i64 0, i32 262152, i32 0, i32 undef, i32 0, i32 -1, i32 0}
!4 = !{ptr @scaleBy, <7 x i32> <i32 14, i32 -1, i32 0, i32 0, i32 4, i32 -1, i32 0>}
