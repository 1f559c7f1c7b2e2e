; ModuleID = 'functions-vertex'
source_filename = "functions-vertex"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 0, i32 15, i32 0, i32 0>, align 16
@inValue = external global float, align 4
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
  store float 0.000000e+00, ptr %local, align 4
  %1 = load float, ptr @inValue, align 4
  %2 = load float, ptr @scaleBy, align 4
  %3 = fmul float %1, %2
  %4 = call float @scale(float %3) #0
  store float %4, ptr %local, align 4
  %5 = load float, ptr %local, align 4
  store float %5, ptr @outValue, align 4
  br label %6

6:                                                ; preds = %0
  ret void
}

attributes #0 = { nounwind }

!vgpu_mediump = !{}
!vgpu.need.reserve.primitiveID = !{}
!vgpu.symbols.input = !{!0}
!vgpu.symbols.output = !{!1}
!vtarn_cb_locations = !{!2}

!0 = !{ptr @inValue, i32 2, i32 1, i64 0, i32 262152, i32 0, i32 undef, i32 0, i32 -1, i32 0}
!1 = !{ptr @outValue, i32 3, i32 1, i64 0, i32 262152, i32 0, i32 undef, i32 0, i32 -1, i32 0}
!2 = !{ptr @scaleBy, <7 x i32> <i32 14, i32 -1, i32 0, i32 0, i32 4, i32 -1, i32 0>}
