; ModuleID = 'builtins-exp-trig'
source_filename = "builtins-exp-trig"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@out.0 = external global float
@out.1 = external global float
@out.2 = external global float
@out.3 = external global float
@out.4 = external global float
@out.5 = external global half
@out.6 = external global float
@out.7 = external global float
@out.8 = external global float
@out.9 = external global float
@out.10 = external global float
@out.11 = external global float
@out.12 = external global half
@out.13 = external global float
@out.14 = external global float

define void @maths(float %0, float %1, half %2) {
entry:
  %3 = fmul float %0, 0x3FF7154760000000
  %4 = call float @llvm.exp2.f32(float %3) #2
  %5 = call float @llvm.log2.f32(float %0) #2
  %6 = fmul float %5, 0x3FE62E4300000000
  %7 = fmul float %0, 0x404CA5DC20000000
  %8 = call float @llvm.sin.f32(float %0) #2
  %9 = call float @llvm.cos.f32(float %0) #2
  %10 = call float @llvm.vgpu.rcp.f32(float %9) #2
  %11 = fmul float %8, %10
  %12 = fmul float %0, 0x3FF7154760000000
  %13 = call float @llvm.exp2.f32(float %12) #2
  %14 = fmul float %0, 0xBFF7154760000000
  %15 = call float @llvm.exp2.f32(float %14) #2
  %16 = fadd float %13, %15
  %17 = call float @llvm.vgpu.rcp.f32(float %16) #2
  %18 = fsub float %13, %15
  %19 = fmul float %18, %17
  %20 = fcmp olt float %0, 0.000000e+00
  %21 = select i1 %20, float -1.000000e+00, float 1.000000e+00
  %22 = fcmp oeq float %17, 0.000000e+00
  %23 = select i1 %22, float %21, float %19
  %24 = call half @llvm.vgpu.absneg.f16(half %2, i32 0) #2
  %25 = fmul half %2, %2
  %26 = fadd half %25, 0xH3C00
  %27 = call half @llvm.sqrt.f16(half %26) #2
  %28 = fadd half %24, %27
  %29 = call half @llvm.vgpu.absneg.f16(half %28, i32 0) #2
  %30 = call half @llvm.log2.f16(half %29) #2
  %31 = fmul half %30, 0xH398C
  %32 = fcmp oeq half %28, 0xH0000
  %33 = select i1 %32, half 0xHFBFF, half %31
  %34 = bitcast half %2 to i16
  %35 = call i1 @llvm.vgpu.getbit.i16(i16 %34, i16 15) #2
  %36 = select i1 %35, half 0xH7C00, half 0xH3C00
  %37 = fmul half %33, %36
  %38 = fadd float %0, 1.000000e+00
  %39 = call float @llvm.vgpu.absneg.f32(float %0, i32 1) #2
  %40 = fadd float %39, 1.000000e+00
  %41 = call float @llvm.vgpu.rcp.f32(float %40) #2
  %42 = fmul float %38, %41
  %43 = call float @llvm.vgpu.absneg.f32(float %42, i32 0) #2
  %44 = call float @llvm.log2.f32(float %43) #2
  %45 = fmul float %44, 0x3FE62E4300000000
  %46 = fcmp oeq float %42, 0.000000e+00
  %47 = select i1 %46, float 0xC7EFFFFFE0000000, float %45
  %48 = fmul float %47, 5.000000e-01
  %49 = call float @llvm.log2.f32(float %0) #2
  %50 = fmul float %1, %49
  %51 = call float @llvm.exp2.f32(float %50) #2
  %52 = fdiv float %0, %1, !combine !0
  %53 = fdiv float %1, %1, !combine !2
  %54 = call float @llvm.vgpu.floor.f32(float %52) #2
  %55 = fmul float %54, %1
  %56 = fsub float %0, %55
  %57 = call float @llvm.vgpu.floor.f32(float %53) #2
  %58 = fmul float %57, %1
  %59 = fsub float %1, %58
  %60 = call float @llvm.vgpu.mad.f32(float %0, float %1, float %0) #2
  %61 = call float @llvm.vgpu.absneg.f32(float %0, i32 0) #2
  %62 = call float @llvm.vgpu.min.f32(float %61, float 1.000000e+00) #2
  %63 = fmul float 0xBF932DC600000000, %62
  %64 = fadd float %63, 0x3FB302C4C0000000
  %65 = fmul float %64, %62
  %66 = fadd float %65, 0xBFCB269080000000
  %67 = fmul float %62, %66
  %68 = fadd float %67, 0x3FF921B480000000
  %69 = call float @llvm.vgpu.absneg.f32(float %62, i32 1) #2
  %70 = fadd float %69, 1.000000e+00
  %71 = call float @llvm.sqrt.f32(float %70) #2
  %72 = call float @llvm.vgpu.absneg.f32(float %68, i32 1) #2
  %73 = fmul float %72, %71
  %74 = fadd float %73, 0x3FF921FB60000000
  %75 = call float @llvm.vgpu.absneg.f32(float %74, i32 1) #2
  %76 = call float @llvm.vgpu.selge.f32(float %0, float %74, float %75) #2
  %77 = fcmp ole float %61, 0x3D50000000000000
  %78 = select i1 %77, float %0, float %76
  %79 = call half @llvm.vgpu.absneg.f16(half %2, i32 0) #2
  %80 = call half @llvm.vgpu.min.f16(half %79, half 0xH3C00) #2
  %81 = fmul half 0xHA4CB, %80
  %82 = fadd half %81, 0xH2CC1
  %83 = fmul half %82, %80
  %84 = fadd half %83, 0xHB2CA
  %85 = fpext half %2 to float
  %86 = fpext half %80 to float
  %87 = fpext half %84 to float
  %88 = fmul float %86, %87
  %89 = fadd float %88, 0x3FF921B480000000
  %90 = call float @llvm.vgpu.absneg.f32(float %86, i32 1) #2
  %91 = fadd float %90, 1.000000e+00
  %92 = call float @llvm.sqrt.f32(float %91) #2
  %93 = fmul float %89, %92
  %94 = fsub float 0x400921FB60000000, %93
  %95 = call float @llvm.vgpu.selge.f32(float %85, float %93, float %94) #2
  %96 = fptrunc float %95 to half
  %97 = bitcast float %1 to i32
  %98 = call i1 @llvm.vgpu.getbit.i32(i32 %97, i32 31) #2
  %99 = select i1 %98, float -1.000000e+00, float 1.000000e+00
  %100 = call float @llvm.vgpu.absneg.f32(float %1, i32 0) #2
  %101 = fcmp ogt float %100, 1.000000e+00
  %102 = uitofp i1 %101 to float
  %103 = fcmp ogt float %102, 0.000000e+00
  %104 = call float @llvm.vgpu.rcp.f32(float %100) #2
  %105 = select i1 %103, float %104, float %100
  %106 = fmul float %99, 0x3FF921FB60000000
  %107 = select i1 %103, float %106, float 0.000000e+00
  %108 = call float @llvm.vgpu.absneg.f32(float %99, i32 1) #2
  %109 = select i1 %103, float %108, float %99
  %110 = call float @llvm.vgpu.min.f32(float %105, float 1.000000e+00) #2
  %111 = call float @llvm.vgpu.max.f32(float %110, float -1.000000e+00) #2
  %112 = fmul float %111, %111
  %113 = fmul float 0x3FDB9F00A0000000, %112
  %114 = fadd float %113, 1.000000e+00
  %115 = fmul float 0x3FADDC09A0000000, %112
  %116 = fadd float %115, 0x3FE87649C0000000
  %117 = fmul float %116, %112
  %118 = fadd float %117, 1.000000e+00
  %119 = call float @llvm.vgpu.absneg.f32(float %111, i32 0) #2
  %120 = fmul float %119, %114
  %121 = call float @llvm.vgpu.rcp.f32(float %118) #2
  %122 = fmul float %120, %121
  %123 = fcmp ogt float %111, 0.000000e+00
  %124 = call float @llvm.vgpu.absneg.f32(float %122, i32 1) #2
  %125 = select i1 %123, float %122, float %124
  %126 = fmul float %109, %125
  %127 = fadd float %126, %107
  %128 = bitcast float %1 to i32
  %129 = icmp eq i32 %128, 2139095040
  %130 = icmp eq i32 %128, -8388608
  %131 = or i1 %129, %130
  %132 = bitcast float %0 to i32
  %133 = icmp eq i32 %132, 2139095040
  %134 = icmp eq i32 %132, -8388608
  %135 = or i1 %133, %134
  %136 = and i1 %131, %135
  %137 = bitcast float %1 to i32
  %138 = call i1 @llvm.vgpu.getbit.i32(i32 %137, i32 31) #2
  %139 = select i1 %138, float -1.000000e+00, float 1.000000e+00
  %140 = bitcast float %0 to i32
  %141 = call i1 @llvm.vgpu.getbit.i32(i32 %140, i32 31) #2
  %142 = select i1 %141, float -1.000000e+00, float 1.000000e+00
  %143 = fmul float %139, %142
  %144 = call float @llvm.vgpu.absneg.f32(float %0, i32 0) #2
  %145 = fcmp ogt float %144, 0x47D0000000000000
  %146 = select i1 %145, float 2.500000e-01, float 1.000000e+00
  %147 = fmul float %146, %0
  %148 = call float @llvm.vgpu.rcp.f32(float %147) #2
  %149 = fmul float %1, %148
  %150 = fmul float %149, %146
  %151 = fcmp une float %150, %150
  %152 = select i1 %151, float 0x419FE00000000000, float %150
  %153 = select i1 %136, float %143, float %152
  %154 = call float @llvm.vgpu.absneg.f32(float %153, i32 0) #2
  %155 = fcmp ogt float %154, 1.000000e+00
  %156 = uitofp i1 %155 to float
  %157 = fcmp ogt float %156, 0.000000e+00
  %158 = call float @llvm.vgpu.rcp.f32(float %154) #2
  %159 = select i1 %157, float %158, float %154
  %160 = fmul float %143, 0x3FF921FB60000000
  %161 = select i1 %157, float %160, float 0.000000e+00
  %162 = call float @llvm.vgpu.absneg.f32(float %143, i32 1) #2
  %163 = select i1 %157, float %162, float %143
  %164 = call float @llvm.vgpu.min.f32(float %159, float 1.000000e+00) #2
  %165 = call float @llvm.vgpu.max.f32(float %164, float -1.000000e+00) #2
  %166 = fmul float %165, %165
  %167 = fmul float 0x3FDB9F00A0000000, %166
  %168 = fadd float %167, 1.000000e+00
  %169 = fmul float 0x3FADDC09A0000000, %166
  %170 = fadd float %169, 0x3FE87649C0000000
  %171 = fmul float %170, %166
  %172 = fadd float %171, 1.000000e+00
  %173 = call float @llvm.vgpu.absneg.f32(float %165, i32 0) #2
  %174 = fmul float %173, %168
  %175 = call float @llvm.vgpu.rcp.f32(float %172) #2
  %176 = fmul float %174, %175
  %177 = fcmp ogt float %165, 0.000000e+00
  %178 = call float @llvm.vgpu.absneg.f32(float %176, i32 1) #2
  %179 = select i1 %177, float %176, float %178
  %180 = fmul float %163, %179
  %181 = fadd float %180, %161
  %182 = fsub float %139, %143
  %183 = fmul float %182, 0x3FF921FB60000000
  %184 = fadd float %181, %183
  %185 = bitcast float %1 to i32
  %186 = and i32 %185, 2147483647
  %187 = icmp eq i32 %186, 0
  %188 = bitcast float %0 to i32
  %189 = and i32 %188, 2147483647
  %190 = icmp eq i32 %189, 0
  %191 = call float @llvm.vgpu.selge.f32(float %0, float 0.000000e+00, float 1.000000e+00) #2
  %192 = fcmp ogt float %191, 0.000000e+00
  %193 = and i1 %187, %192
  %194 = select i1 %193, float 0x400921FB60000000, float %184
  %195 = fmul float %139, 0x3FF921FB60000000
  %196 = select i1 %190, float %195, float %194
  store float %4, ptr @out.0, align 4
  store float %6, ptr @out.1, align 4
  store float %7, ptr @out.2, align 4
  store float %11, ptr @out.3, align 4
  store float %23, ptr @out.4, align 4
  store half %37, ptr @out.5, align 2
  store float %48, ptr @out.6, align 4
  store float %51, ptr @out.7, align 4
  store float %56, ptr @out.8, align 4
  store float %59, ptr @out.9, align 4
  store float %60, ptr @out.10, align 4
  store float %78, ptr @out.11, align 4
  store half %96, ptr @out.12, align 2
  store float %127, ptr @out.13, align 4
  store float %196, ptr @out.14, align 4
  ret void
}

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.exp2.f32(float) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.log2.f32(float) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.sin.f32(float) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.cos.f32(float) #0

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.rcp.f32(float) #1

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.absneg.f16(half, i32) #1

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare half @llvm.sqrt.f16(half) #0

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare half @llvm.log2.f16(half) #0

; Function Attrs: nounwind willreturn memory(none)
declare i1 @llvm.vgpu.getbit.i16(i16, i16) #1

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.absneg.f32(float, i32) #1

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.floor.f32(float) #1

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.mad.f32(float, float, float) #1

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.min.f32(float, float) #1

; Function Attrs: nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.sqrt.f32(float) #0

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.selge.f32(float, float, float) #1

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.min.f16(half, half) #1

; Function Attrs: nounwind willreturn memory(none)
declare i1 @llvm.vgpu.getbit.i32(i32, i32) #1

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.max.f32(float, float) #1

attributes #0 = { nocallback nofree nosync nounwind speculatable willreturn memory(none) }
attributes #1 = { nounwind willreturn memory(none) }
attributes #2 = { nounwind }

!vgpu_mediump = !{}

!0 = !{!1, i32 0}
!1 = distinct !{i32 2}
!2 = !{!1, i32 1}
