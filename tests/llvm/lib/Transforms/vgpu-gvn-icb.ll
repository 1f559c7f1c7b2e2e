; Immediate-constant-buffer loads fold lane by lane: row stride 4 from the
; second generation on, 8 before; slot 15 only; every use a constant-lane
; extraction; no element past the array's end.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-gvn %s | FileCheck %s --check-prefixes=CHECK,MK3
; RUN: opt -S -vgpu-triple=mk1av1-mobile-win32 -passes=vgpu-gvn %s | FileCheck %s --check-prefixes=CHECK,MK1

; Element k holds the float k + 0.5, except element 21 (all ones).
@__vorx_DX11ICBInfo = constant [24 x i32] [i32 1056964608, i32 1069547520, i32 1075838976, i32 1080033280, i32 1083179008, i32 1085276160, i32 1087373312, i32 1089470464, i32 1091043328, i32 1092091904, i32 1093140480, i32 1094189056, i32 1095237632, i32 1096286208, i32 1097334784, i32 1098383360, i32 1099169792, i32 1099694080, i32 1100218368, i32 1100742656, i32 1101266944, i32 -1, i32 1102315520, i32 1102839808]

declare <4 x float> @llvm.vgpu.fldc.v4f32(ptr, i32, i32, i32)
declare <4 x i32> @llvm.vgpu.ildc.v4i32(ptr, i32, i32, i32)
declare <4 x half> @llvm.vgpu.fldc.v4f16(ptr, i32, i32, i32)

; (x, 2, 15, 1) at lanes 0 and 3: elements 9 and 12 on Mk3, 17 and 20 on Mk1.
define float @lanes(ptr %p) {
  %v = call <4 x float> @llvm.vgpu.fldc.v4f32(ptr %p, i32 2, i32 15, i32 1)
  %a = extractelement <4 x float> %v, i32 0
  %b = extractelement <4 x float> %v, i32 3
  %s = fadd float %a, %b
  ret float %s
}
; CHECK-LABEL: define float @lanes(
; CHECK-NOT:   call
; CHECK-NOT:   extractelement
; 9.5 + 12.5 and 17.5 + 20.5, added by GVN's simplification.
; MK3:         ret float 2.200000e+01
; MK1:         ret float 3.800000e+01

define float @slot14(ptr %p) {
  %v = call <4 x float> @llvm.vgpu.fldc.v4f32(ptr %p, i32 0, i32 14, i32 0)
  %a = extractelement <4 x float> %v, i32 0
  ret float %a
}
; CHECK-LABEL: define float @slot14(
; CHECK:       call <4 x float> @llvm.vgpu.fldc.v4f32(ptr %p, i32 0, i32 14, i32 0)

define void @unused(ptr %p) {
  %v = call <4 x float> @llvm.vgpu.fldc.v4f32(ptr %p, i32 0, i32 15, i32 0)
  ret void
}
; CHECK-LABEL: define void @unused(
; CHECK-NEXT:  ret void

define float @variable_lane(ptr %p, i32 %l) {
  %v = call <4 x float> @llvm.vgpu.fldc.v4f32(ptr %p, i32 0, i32 15, i32 0)
  %a = extractelement <4 x float> %v, i32 0
  %b = extractelement <4 x float> %v, i32 %l
  %s = fadd float %a, %b
  ret float %s
}
; CHECK-LABEL: define float @variable_lane(
; CHECK:       call <4 x float> @llvm.vgpu.fldc
; CHECK:       extractelement <4 x float> %v, i32 0
; CHECK:       extractelement <4 x float> %v, i32 %l

; Element 21 as an integer lane is -1 (Mk3: 4 * 5 + 1); Mk1 reaches 41,
; past the end.
define i32 @all_ones(ptr %p) {
  %v = call <4 x i32> @llvm.vgpu.ildc.v4i32(ptr %p, i32 5, i32 15, i32 1)
  %a = extractelement <4 x i32> %v, i32 0
  ret i32 %a
}
; CHECK-LABEL: define i32 @all_ones(
; MK3:         ret i32 -1
; MK1:         call <4 x i32> @llvm.vgpu.ildc

; A half lane is rounded from the single value.
define half @half_lane(ptr %p) {
  %v = call <4 x half> @llvm.vgpu.fldc.v4f16(ptr %p, i32 0, i32 15, i32 1)
  %a = extractelement <4 x half> %v, i32 0
  ret half %a
}
; CHECK-LABEL: define half @half_lane(
; CHECK:       ret half 0xH3E00

; Row 5, column 3, lane 3: element 26 on Mk3, 46 on Mk1, both past the end.
define float @past_end(ptr %p) {
  %v = call <4 x float> @llvm.vgpu.fldc.v4f32(ptr %p, i32 5, i32 15, i32 3)
  %a = extractelement <4 x float> %v, i32 3
  ret float %a
}
; CHECK-LABEL: define float @past_end(
; CHECK:       call <4 x float> @llvm.vgpu.fldc
