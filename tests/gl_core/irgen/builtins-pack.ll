; ModuleID = 'builtins-pack'
source_filename = "builtins-pack"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@out.0 = external global i32
@out.1 = external global i32
@out.2 = external global i32
@out.3 = external global i32
@out.4 = external global i32
@out.5 = external global float
@out.6 = external global float
@out.7 = external global float
@out.8 = external global float
@out.9 = external global half
@out.10 = external global half
@out.11 = external global float
@out.12 = external global float
@out.13 = external global float
@out.14 = external global float
@out.15 = external global float
@out.16 = external global float
@out.17 = external global float
@out.18 = external global float

define void @pack(float %0, half %1, i32 %2) {
entry:
  %3 = call float @llvm.vgpu.max.f32(float %0, float -1.000000e+00) #2
  %4 = call float @llvm.vgpu.min.f32(float %3, float 1.000000e+00) #2
  %5 = fmul float %4, 3.276700e+04
  %6 = call float @llvm.vgpu.roundne.f32(float %5) #2
  %7 = fptosi float %6 to i32
  %8 = call float @llvm.vgpu.max.f32(float %0, float -1.000000e+00) #2
  %9 = call float @llvm.vgpu.min.f32(float %8, float 1.000000e+00) #2
  %10 = fmul float %9, 3.276700e+04
  %11 = call float @llvm.vgpu.roundne.f32(float %10) #2
  %12 = fptosi float %11 to i32
  %13 = and i32 %7, 65535
  %14 = shl i32 %12, 16
  %15 = or i32 %13, %14
  %16 = call float @llvm.vgpu.clamp.f32(float %0) #2
  %17 = fmul float %16, 6.553500e+04
  %18 = call float @llvm.vgpu.roundne.f32(float %17) #2
  %19 = fptosi float %18 to i32
  %20 = call float @llvm.vgpu.clamp.f32(float %0) #2
  %21 = fmul float %20, 6.553500e+04
  %22 = call float @llvm.vgpu.roundne.f32(float %21) #2
  %23 = fptosi float %22 to i32
  %24 = and i32 %19, 65535
  %25 = shl i32 %23, 16
  %26 = or i32 %24, %25
  %27 = fptrunc float %0 to half
  %28 = bitcast half %27 to i16
  %29 = zext i16 %28 to i32
  %30 = fptrunc float %0 to half
  %31 = bitcast half %30 to i16
  %32 = zext i16 %31 to i32
  %33 = and i32 %29, 65535
  %34 = shl i32 %32, 16
  %35 = or i32 %33, %34
  %36 = call half @llvm.vgpu.max.f16(half %1, half 0xHBC00) #2
  %37 = call half @llvm.vgpu.min.f16(half %36, half 0xH3C00) #2
  %38 = fmul half %37, 0xH57F0
  %39 = call half @llvm.vgpu.roundne.f16(half %38) #2
  %40 = fptosi half %39 to i32
  %41 = call half @llvm.vgpu.max.f16(half %1, half 0xHBC00) #2
  %42 = call half @llvm.vgpu.min.f16(half %41, half 0xH3C00) #2
  %43 = fmul half %42, 0xH57F0
  %44 = call half @llvm.vgpu.roundne.f16(half %43) #2
  %45 = fptosi half %44 to i32
  %46 = call half @llvm.vgpu.max.f16(half %1, half 0xHBC00) #2
  %47 = call half @llvm.vgpu.min.f16(half %46, half 0xH3C00) #2
  %48 = fmul half %47, 0xH57F0
  %49 = call half @llvm.vgpu.roundne.f16(half %48) #2
  %50 = fptosi half %49 to i32
  %51 = call half @llvm.vgpu.max.f16(half %1, half 0xHBC00) #2
  %52 = call half @llvm.vgpu.min.f16(half %51, half 0xH3C00) #2
  %53 = fmul half %52, 0xH57F0
  %54 = call half @llvm.vgpu.roundne.f16(half %53) #2
  %55 = fptosi half %54 to i32
  %56 = shl i32 %55, 8
  %57 = and i32 %50, 255
  %58 = or i32 %56, %57
  %59 = shl i32 %45, 8
  %60 = and i32 %40, 255
  %61 = or i32 %59, %60
  %62 = shl i32 %58, 16
  %63 = and i32 %61, 65535
  %64 = or i32 %62, %63
  %65 = call half @llvm.vgpu.clamp.f16(half %1) #2
  %66 = fmul half %65, 0xH5BF8
  %67 = call half @llvm.vgpu.roundne.f16(half %66) #2
  %68 = fptosi half %67 to i32
  %69 = call half @llvm.vgpu.clamp.f16(half %1) #2
  %70 = fmul half %69, 0xH5BF8
  %71 = call half @llvm.vgpu.roundne.f16(half %70) #2
  %72 = fptosi half %71 to i32
  %73 = call half @llvm.vgpu.clamp.f16(half %1) #2
  %74 = fmul half %73, 0xH5BF8
  %75 = call half @llvm.vgpu.roundne.f16(half %74) #2
  %76 = fptosi half %75 to i32
  %77 = call half @llvm.vgpu.clamp.f16(half %1) #2
  %78 = fmul half %77, 0xH5BF8
  %79 = call half @llvm.vgpu.roundne.f16(half %78) #2
  %80 = fptosi half %79 to i32
  %81 = shl i32 %80, 8
  %82 = and i32 %76, 255
  %83 = or i32 %81, %82
  %84 = shl i32 %72, 8
  %85 = and i32 %68, 255
  %86 = or i32 %84, %85
  %87 = shl i32 %83, 16
  %88 = and i32 %86, 65535
  %89 = or i32 %87, %88
  %90 = and i32 %2, 65535
  %91 = lshr i32 %2, 16
  %92 = shl i32 %90, 16
  %93 = ashr i32 %92, 16
  %94 = sitofp i32 %93 to float
  %95 = fmul float %94, 0x3F00002000000000
  %96 = call float @llvm.vgpu.max.f32(float %95, float -1.000000e+00) #2
  %97 = call float @llvm.vgpu.min.f32(float %96, float 1.000000e+00) #2
  %98 = shl i32 %91, 16
  %99 = ashr i32 %98, 16
  %100 = sitofp i32 %99 to float
  %101 = fmul float %100, 0x3F00002000000000
  %102 = call float @llvm.vgpu.max.f32(float %101, float -1.000000e+00) #2
  %103 = call float @llvm.vgpu.min.f32(float %102, float 1.000000e+00) #2
  %104 = and i32 %2, 65535
  %105 = lshr i32 %2, 16
  %106 = uitofp i32 %104 to float
  %107 = fmul float %106, 0x3EF0001000000000
  %108 = uitofp i32 %105 to float
  %109 = fmul float %108, 0x3EF0001000000000
  %110 = and i32 %2, 65535
  %111 = lshr i32 %2, 16
  %112 = trunc i32 %110 to i16
  %113 = bitcast i16 %112 to half
  %114 = call half @llvm.canonicalize.f16(half %113) #2
  %115 = trunc i32 %111 to i16
  %116 = bitcast i16 %115 to half
  %117 = call half @llvm.canonicalize.f16(half %116) #2
  %118 = and i32 %2, 65535
  %119 = lshr i32 %2, 16
  %120 = and i32 %118, 255
  %121 = lshr i32 %118, 8
  %122 = and i32 %119, 255
  %123 = lshr i32 %119, 8
  %124 = shl i32 %120, 24
  %125 = ashr i32 %124, 24
  %126 = sitofp i32 %125 to float
  %127 = fmul float %126, 0x3F80204080000000
  %128 = call float @llvm.vgpu.max.f32(float %127, float -1.000000e+00) #2
  %129 = call float @llvm.vgpu.min.f32(float %128, float 1.000000e+00) #2
  %130 = shl i32 %121, 24
  %131 = ashr i32 %130, 24
  %132 = sitofp i32 %131 to float
  %133 = fmul float %132, 0x3F80204080000000
  %134 = call float @llvm.vgpu.max.f32(float %133, float -1.000000e+00) #2
  %135 = call float @llvm.vgpu.min.f32(float %134, float 1.000000e+00) #2
  %136 = shl i32 %122, 24
  %137 = ashr i32 %136, 24
  %138 = sitofp i32 %137 to float
  %139 = fmul float %138, 0x3F80204080000000
  %140 = call float @llvm.vgpu.max.f32(float %139, float -1.000000e+00) #2
  %141 = call float @llvm.vgpu.min.f32(float %140, float 1.000000e+00) #2
  %142 = shl i32 %123, 24
  %143 = ashr i32 %142, 24
  %144 = sitofp i32 %143 to float
  %145 = fmul float %144, 0x3F80204080000000
  %146 = call float @llvm.vgpu.max.f32(float %145, float -1.000000e+00) #2
  %147 = call float @llvm.vgpu.min.f32(float %146, float 1.000000e+00) #2
  %148 = and i32 %2, 65535
  %149 = lshr i32 %2, 16
  %150 = and i32 %148, 255
  %151 = lshr i32 %148, 8
  %152 = and i32 %149, 255
  %153 = lshr i32 %149, 8
  %154 = uitofp i32 %150 to float
  %155 = fmul float %154, 0x3F70101020000000
  %156 = uitofp i32 %151 to float
  %157 = fmul float %156, 0x3F70101020000000
  %158 = uitofp i32 %152 to float
  %159 = fmul float %158, 0x3F70101020000000
  %160 = uitofp i32 %153 to float
  %161 = fmul float %160, 0x3F70101020000000
  store i32 %15, ptr @out.0, align 4
  store i32 %26, ptr @out.1, align 4
  store i32 %35, ptr @out.2, align 4
  store i32 %64, ptr @out.3, align 4
  store i32 %89, ptr @out.4, align 4
  store float %97, ptr @out.5, align 4
  store float %103, ptr @out.6, align 4
  store float %107, ptr @out.7, align 4
  store float %109, ptr @out.8, align 4
  store half %114, ptr @out.9, align 2
  store half %117, ptr @out.10, align 2
  store float %129, ptr @out.11, align 4
  store float %135, ptr @out.12, align 4
  store float %141, ptr @out.13, align 4
  store float %147, ptr @out.14, align 4
  store float %155, ptr @out.15, align 4
  store float %157, ptr @out.16, align 4
  store float %159, ptr @out.17, align 4
  store float %161, ptr @out.18, align 4
  ret void
}

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.max.f32(float, float) #0

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.min.f32(float, float) #0

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.roundne.f32(float) #0

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.clamp.f32(float) #0

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.max.f16(half, half) #0

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.min.f16(half, half) #0

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.roundne.f16(half) #0

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.clamp.f16(half) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare half @llvm.canonicalize.f16(half) #1

attributes #0 = { nounwind willreturn memory(none) }
attributes #1 = { nocallback nofree nosync nounwind speculatable willreturn memory(none) }
attributes #2 = { nounwind }

!vgpu_mediump = !{}
