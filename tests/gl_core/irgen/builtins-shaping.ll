; ModuleID = 'builtins-shaping'
source_filename = "builtins-shaping"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@shaping.0 = external global float
@shaping.1 = external global float
@shaping.2 = external global float
@shaping.3 = external global float
@shaping.4 = external global float
@shaping.5 = external global float
@shaping.6 = external global float
@shaping.7 = external global float
@shaping.8 = external global float
@shaping.9 = external global float
@shaping.10 = external global float
@shaping.11 = external global float
@shaping.12 = external global float
@shaping.13 = external global float
@shaping.14 = external global float
@shaping.15 = external global float
@shaping.16 = external global float
@shaping.17 = external global float
@shaping_half.0 = external global half
@shaping_half.1 = external global half

define void @shaping(float %0, float %1, float %2, float %3, float %4, float %5, float %6) {
entry:
  %7 = fsub float 1.000000e+00, %6
  %8 = fmul float %0, %7
  %9 = fmul float %3, %6
  %10 = fadd float %8, %9
  %11 = fsub float 1.000000e+00, %6
  %12 = fmul float %1, %11
  %13 = fmul float %4, %6
  %14 = fadd float %12, %13
  %15 = fsub float 1.000000e+00, %6
  %16 = fmul float %2, %15
  %17 = fmul float %5, %6
  %18 = fadd float %16, %17
  %19 = fcmp olt float %0, %6
  %20 = select i1 %19, float 0.000000e+00, float 1.000000e+00
  %21 = fcmp olt float %1, %6
  %22 = select i1 %21, float 0.000000e+00, float 1.000000e+00
  %23 = fcmp olt float %2, %6
  %24 = select i1 %23, float 0.000000e+00, float 1.000000e+00
  %25 = fsub float %3, %0
  %26 = fsub float %1, %0
  %27 = fdiv float %25, %26
  %28 = call float @llvm.vgpu.clamp.f32(float %27) #2
  %29 = fmul float 2.000000e+00, %28
  %30 = fsub float 3.000000e+00, %29
  %31 = fmul float %28, %30
  %32 = fmul float %28, %31
  %33 = fsub float %4, %0
  %34 = fsub float %1, %0
  %35 = fdiv float %33, %34
  %36 = call float @llvm.vgpu.clamp.f32(float %35) #2
  %37 = fmul float 2.000000e+00, %36
  %38 = fsub float 3.000000e+00, %37
  %39 = fmul float %36, %38
  %40 = fmul float %36, %39
  %41 = fsub float %5, %0
  %42 = fsub float %1, %0
  %43 = fdiv float %41, %42
  %44 = call float @llvm.vgpu.clamp.f32(float %43) #2
  %45 = fmul float 2.000000e+00, %44
  %46 = fsub float 3.000000e+00, %45
  %47 = fmul float %44, %46
  %48 = fmul float %44, %47
  %49 = fmul float %0, %3
  %50 = fmul float %1, %4
  %51 = fadd float %49, %50
  %52 = fmul float %2, %5
  %53 = fadd float %51, %52
  %54 = fmul float %53, %3
  %55 = fmul float 2.000000e+00, %54
  %56 = fsub float %0, %55
  %57 = fmul float %53, %4
  %58 = fmul float 2.000000e+00, %57
  %59 = fsub float %1, %58
  %60 = fmul float %53, %5
  %61 = fmul float 2.000000e+00, %60
  %62 = fsub float %2, %61
  %63 = fmul float %1, %3
  %64 = fmul float %2, %4
  %65 = fadd float %63, %64
  %66 = fmul float %3, %5
  %67 = fadd float %65, %66
  %68 = fcmp olt float %67, 0.000000e+00
  %69 = fsub float -0.000000e+00, %0, !combine !0
  %70 = fsub float -0.000000e+00, %1, !combine !2
  %71 = fsub float -0.000000e+00, %2, !combine !3
  %72 = select i1 %68, float %0, float %69
  %73 = select i1 %68, float %1, float %70
  %74 = select i1 %68, float %2, float %71
  %75 = fmul float %3, %0
  %76 = fmul float %4, %1
  %77 = fadd float %75, %76
  %78 = fmul float %5, %2
  %79 = fadd float %77, %78
  %80 = fmul float %79, %79
  %81 = fsub float 1.000000e+00, %80
  %82 = fmul float %6, %81
  %83 = fmul float %6, %82
  %84 = fsub float 1.000000e+00, %83
  %85 = fcmp olt float %84, 0.000000e+00
  %86 = fmul float %6, %79
  %87 = call float @llvm.sqrt.f32(float %84) #2
  %88 = fadd float %86, %87
  %89 = fmul float %6, %0
  %90 = fmul float %88, %3
  %91 = fsub float %89, %90
  %92 = select i1 %85, float 0.000000e+00, float %91
  %93 = fmul float %6, %1
  %94 = fmul float %88, %4
  %95 = fsub float %93, %94
  %96 = select i1 %85, float 0.000000e+00, float %95
  %97 = fmul float %6, %2
  %98 = fmul float %88, %5
  %99 = fsub float %97, %98
  %100 = select i1 %85, float 0.000000e+00, float %99
  store float %10, ptr @shaping.0, align 4
  store float %14, ptr @shaping.1, align 4
  store float %18, ptr @shaping.2, align 4
  store float %20, ptr @shaping.3, align 4
  store float %22, ptr @shaping.4, align 4
  store float %24, ptr @shaping.5, align 4
  store float %32, ptr @shaping.6, align 4
  store float %40, ptr @shaping.7, align 4
  store float %48, ptr @shaping.8, align 4
  store float %56, ptr @shaping.9, align 4
  store float %59, ptr @shaping.10, align 4
  store float %62, ptr @shaping.11, align 4
  store float %72, ptr @shaping.12, align 4
  store float %73, ptr @shaping.13, align 4
  store float %74, ptr @shaping.14, align 4
  store float %92, ptr @shaping.15, align 4
  store float %96, ptr @shaping.16, align 4
  store float %100, ptr @shaping.17, align 4
  ret void
}

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.clamp.f32(float) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.sqrt.f32(float) #1

define void @shaping_half(half %0, half %1, half %2) {
entry:
  %3 = fsub half %0, 0xH0000
  %4 = fsub half 0xH3C00, 0xH0000
  %5 = fdiv half %3, %4
  %6 = call half @llvm.vgpu.clamp.f16(half %5) #2
  %7 = fmul half 0xH4000, %6
  %8 = fsub half 0xH4200, %7
  %9 = fmul half %6, %8
  %10 = fmul half %6, %9
  %11 = fsub half %1, 0xH0000
  %12 = fsub half 0xH3C00, 0xH0000
  %13 = fdiv half %11, %12
  %14 = call half @llvm.vgpu.clamp.f16(half %13) #2
  %15 = fmul half 0xH4000, %14
  %16 = fsub half 0xH4200, %15
  %17 = fmul half %14, %16
  %18 = fmul half %14, %17
  store half %10, ptr @shaping_half.0, align 2
  store half %18, ptr @shaping_half.1, align 2
  ret void
}

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.clamp.f16(half) #0

attributes #0 = { nounwind willreturn memory(none) }
attributes #1 = { nocallback nofree nosync nounwind speculatable willreturn memory(none) }
attributes #2 = { nounwind }

!vgpu_mediump = !{}

!0 = !{!1, i32 0}
!1 = distinct !{i32 3}
!2 = !{!1, i32 1}
!3 = !{!1, i32 2}
