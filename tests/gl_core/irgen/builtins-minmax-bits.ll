; ModuleID = 'builtins-minmax-bits'
source_filename = "builtins-minmax-bits"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@out.0 = external global float
@out.1 = external global float
@out.2 = external global half
@out.3 = external global i32
@out.4 = external global float
@out.5 = external global float
@out.6 = external global i32
@out.7 = external global i32
@out.8 = external global i32
@out.9 = external global i16
@out.10 = external global i16

define void @bits(float %0, half %1, i32 %2, i16 %3) {
entry:
  %4 = call float @llvm.vgpu.max.f32(float %0, float %0) #2
  %5 = call float @llvm.vgpu.max.f32(float %0, float %0) #2
  %6 = call half @llvm.vgpu.min.f16(half %1, half %1) #2
  %7 = fcmp une half %1, %1
  %8 = fcmp une half %1, %1
  %9 = select i1 %7, half %1, half %6
  %10 = select i1 %8, half %1, half %9
  %11 = call i32 @llvm.vgpu.imin.i32(i32 %2, i32 %2) #2
  %12 = call float @llvm.vgpu.absneg.f32(float %0, i32 0) #2
  %13 = call float @llvm.vgpu.absneg.f32(float %0, i32 0) #2
  %14 = call i32 @llvm.vgpu.iabsneg.i32(i32 %2, i32 0) #2
  %15 = and i32 %2, 31
  %16 = and i32 %2, 31
  %17 = sub i32 32, %15
  %18 = sub i32 %17, %16
  %19 = icmp sgt i32 %18, 0
  %20 = icmp eq i32 %15, 0
  %21 = icmp eq i32 %2, 32
  %22 = shl i32 %2, %18
  %23 = ashr i32 %22, %17
  %24 = ashr i32 %2, %2
  %25 = select i1 %19, i32 %23, i32 %24
  %26 = select i1 %20, i32 0, i32 %25
  %27 = select i1 %21, i32 %2, i32 %26
  %28 = icmp eq i32 %2, 32
  %29 = call i32 @llvm.vgpu.bfi.i32(i32 %2, i32 %2, i32 %2, i32 %2) #2
  %30 = select i1 %28, i32 %2, i32 %29
  %31 = sext i16 %3 to i32
  %32 = shl i32 %31, 8
  %33 = call i32 @llvm.vgpu.bfrev.i32(i32 %32) #2
  %34 = lshr i32 %33, 8
  %35 = trunc i32 %34 to i16
  %36 = call i16 @llvm.ctpop.i16(i16 %3) #2
  store float %4, ptr @out.0, align 4
  store float %5, ptr @out.1, align 4
  store half %10, ptr @out.2, align 2
  store i32 %11, ptr @out.3, align 4
  store float %12, ptr @out.4, align 4
  store float %13, ptr @out.5, align 4
  store i32 %14, ptr @out.6, align 4
  store i32 %27, ptr @out.7, align 4
  store i32 %30, ptr @out.8, align 4
  store i16 %35, ptr @out.9, align 2
  store i16 %36, ptr @out.10, align 2
  ret void
}

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.max.f32(float, float) #0

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.min.f16(half, half) #0

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.imin.i32(i32, i32) #0

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.absneg.f32(float, i32) #0

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.iabsneg.i32(i32, i32) #0

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.bfi.i32(i32, i32, i32, i32) #0

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.bfrev.i32(i32) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare i16 @llvm.ctpop.i16(i16) #1

attributes #0 = { nounwind willreturn memory(none) }
attributes #1 = { nocallback nofree nosync nounwind speculatable willreturn memory(none) }
attributes #2 = { nounwind }

!vgpu_mediump = !{}
