; ModuleID = 'variables-fragment'
source_filename = "variables-fragment"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@inColour = external global <3 x half>, align 16
@outColour = external global <4 x half>, align 16
@u = external global <4 x float>, align 16
@tex = external global i16, align 4

define void @main() {
entry:
  %m = alloca [3 x <3 x float>], align 4
  %local = alloca <4 x half>, align 8
  store <4 x half> zeroinitializer, ptr %local, align 8
  %0 = getelementptr [3 x <3 x float>], ptr %m, i32 0, i32 0
  store <3 x float> zeroinitializer, ptr %0, align 4
  %1 = getelementptr [3 x <3 x float>], ptr %m, i32 0, i32 1
  store <3 x float> zeroinitializer, ptr %1, align 4
  %2 = getelementptr [3 x <3 x float>], ptr %m, i32 0, i32 2
  store <3 x float> zeroinitializer, ptr %2, align 4
  ret void
}

!vgpu_mediump = !{}
!vgpu.symbols.input = !{!0}
!vgpu.symbols.output = !{!1}
!vtarn_cb_locations = !{!2}

!0 = !{ptr @inColour, i32 9, i32 3, i64 0, i32 1835039, i32 0, i32 undef, i32 0, i32 -1, i32 0}
!1 = !{ptr @outColour, i32 3, i32 4, i64 0, i32 3932191, i32 0, i32 undef, i32 0, i32 -1, i32 0}
!2 = !{ptr @u, <7 x i32> <i32 14, i32 -1, i32 0, i32 0, i32 16, i32 -1, i32 0>}
