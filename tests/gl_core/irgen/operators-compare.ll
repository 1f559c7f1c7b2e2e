; ModuleID = 'compare'
source_filename = "compare"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@out.0 = external global i1
@out.1 = external global i1
@out.2 = external global i1
@out.3 = external global i1
@out.4 = external global i1
@out.5 = external global i1

define void @compare(float %0, float %1, i32 %2, i32 %3, { <3 x float>, i32 } %4, { <3 x float>, i32 } %5, half %6) {
entry:
  %7 = fcmp une float %0, %1
  %8 = fcmp une float %0, %0
  %9 = fcmp une float %1, %1
  %10 = or i1 %8, %9
  %11 = or i1 %7, %10
  %12 = fcmp une float %1, %0
  %13 = fcmp une float %1, %1
  %14 = fcmp une float %0, %0
  %15 = or i1 %13, %14
  %16 = or i1 %12, %15
  %17 = fcmp une float %0, %1
  %18 = fcmp une float %0, %0
  %19 = fcmp une float %1, %1
  %20 = or i1 %18, %19
  %21 = xor i1 %20, true
  %22 = and i1 %17, %21
  %23 = icmp ult i32 %2, %3
  %24 = extractvalue { <3 x float>, i32 } %4, 0
  %25 = extractvalue { <3 x float>, i32 } %5, 0
  %26 = extractelement <3 x float> %24, i32 0
  %27 = extractelement <3 x float> %24, i32 1
  %28 = extractelement <3 x float> %24, i32 2
  %29 = extractelement <3 x float> %25, i32 0
  %30 = extractelement <3 x float> %25, i32 1
  %31 = extractelement <3 x float> %25, i32 2
  %32 = fcmp oeq float %26, %29
  %33 = fcmp oeq float %27, %30
  %34 = and i1 %32, %33
  %35 = fcmp oeq float %28, %31
  %36 = and i1 %34, %35
  %37 = extractvalue { <3 x float>, i32 } %4, 1
  %38 = extractvalue { <3 x float>, i32 } %5, 1
  %39 = icmp eq i32 %37, %38
  %40 = and i1 %36, %39
  %41 = bitcast half %6 to i16
  %42 = icmp eq i16 %41, 31744
  %43 = icmp eq i16 %41, -1024
  %44 = or i1 %42, %43
  %45 = fcmp une float %0, %0
  %46 = fcmp une float %1, %1
  %47 = or i1 %45, %46
  store i1 %11, ptr @out.0, align 1
  store i1 %22, ptr @out.1, align 1
  store i1 %23, ptr @out.2, align 1
  store i1 %40, ptr @out.3, align 1
  store i1 %44, ptr @out.4, align 1
  store i1 %47, ptr @out.5, align 1
  ret void
}

!vgpu_mediump = !{}
