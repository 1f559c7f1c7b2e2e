; ModuleID = 'module-geometry'
source_filename = "module-geometry"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 2, i32 15, i32 0, i32 0>, align 16
@"$GLViewIDUint32" = addrspace(8388608) global i32 0, align 4

define void @main() {
entry:
  %out = alloca float, align 4
  %0 = fadd fast float 1.000000e+00, -1.000000e+00, !combine !2
  %1 = fmul fast float %0, 1.000000e+00, !combine !4
  %2 = call fast half @llvm.vorx.f322f16.f16.f32(float %1, i1 false, i8 1) #1, !precise !5
  %3 = fpext half %2 to float
  %4 = load i32, ptr addrspace(8388608) null, align 4
  %5 = trunc i32 %4 to i1
  %6 = select fast i1 %5, float %3, float 0.000000e+00
  store float %6, ptr %out, align 4
  ret void
}

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vorx.f322f16.f16.f32(float, i1, i8) #0

attributes #0 = { nounwind willreturn memory(none) }
attributes #1 = { nounwind }

!vgpu_mediump = !{}
!vgpu.named_addrspace.bases = !{!0}
!vtarn_cb_locations = !{!1}

!0 = !{ptr addrspace(8388608) @"$GLViewIDUint32"}
!1 = !{ptr addrspace(8388608) @"$GLViewIDUint32", <7 x i32> <i32 14, i32 -1, i32 0, i32 0, i32 4, i32 0, i32 0>}
!2 = !{!3, i32 0}
!3 = distinct !{i32 2}
!4 = !{!3, i32 1}
!5 = !{i32 0}
