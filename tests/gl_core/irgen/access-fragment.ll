; ModuleID = 'access-fragment'
source_filename = "access-fragment"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16

define void @main() {
  %1 = alloca float, align 4
  %2 = alloca [2 x <3 x float>], align 4
  %3 = alloca <4 x float>, align 16
  %4 = insertelement <4 x float> undef, float 1.000000e+00, i32 0
  %5 = insertelement <4 x float> %4, float 0.000000e+00, i32 1
  %6 = insertelement <4 x float> %5, float 1.000000e+00, i32 2
  %7 = insertelement <4 x float> %6, float 1.000000e+00, i32 3
  store <4 x float> %7, ptr %3, align 16
  %8 = ptrtoint ptr %2 to i32
  %9 = add i32 %8, 0
  %10 = inttoptr i32 %9 to ptr
  %11 = insertelement <2 x float> undef, float 1.000000e+00, i32 0
  %12 = insertelement <2 x float> %11, float 1.000000e+00, i32 1
  store <2 x float> %12, ptr %10, align 8
  %13 = add i32 %8, 16
  %14 = inttoptr i32 %13 to ptr
  %15 = insertelement <2 x float> undef, float 1.000000e+00, i32 0
  %16 = insertelement <2 x float> %15, float 1.000000e+00, i32 1
  store <2 x float> %16, ptr %14, align 8
  %17 = add i32 %8, 32
  %18 = inttoptr i32 %17 to ptr
  %19 = insertelement <2 x float> undef, float 1.000000e+00, i32 0
  %20 = insertelement <2 x float> %19, float 1.000000e+00, i32 1
  store <2 x float> %20, ptr %18, align 8
  %21 = fadd float 1.000000e+00, 1.000000e+00
  %22 = fadd float 1.000000e+00, 1.000000e+00
  %23 = load <4 x float>, ptr %3, align 16
  %24 = insertelement <4 x float> %23, float %21, i32 2
  %25 = insertelement <4 x float> %24, float %22, i32 0
  store <4 x float> %25, ptr %3, align 16
  store float 1.000000e+00, ptr %1, align 4
  %26 = load float, ptr %1, align 4
  br label %27

27:                                               ; preds = %0
  ret void
}

!vgpu_mediump = !{}
