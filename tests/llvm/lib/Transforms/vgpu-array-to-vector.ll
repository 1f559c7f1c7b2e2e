; Small arrays indexed at run time become one vector per component, which
; SROA then promotes.
; RUN: opt -S -passes=vgpu-array-to-vector %s | FileCheck %s --check-prefixes=CHECK,OTHER
; RUN: sed 's/^; KIND8: //' %s | opt -S -passes=vgpu-array-to-vector | FileCheck %s --check-prefixes=CHECK,SCALAR
; RUN: opt -S -passes=vgpu-array-to-vector -disable-arraytovectorrepl %s | FileCheck %s --check-prefix=OFF
; RUN: opt -S -passes='vgpu-array-to-vector,sroa' %s | FileCheck %s --check-prefix=PROMOTED

; KIND8: @__vorx_gShaderLang = internal constant <4 x i32> <i32 0, i32 8, i32 0, i32 0>

; OFF-NOT: alloca <

; Component c of element i lives in lane i of %v.c.
define <4 x float> @vec4(i32 %i, <4 x float> %x, float %y) {
  %v = alloca [4 x <4 x float>], align 16
  %e = getelementptr [4 x <4 x float>], ptr %v, i32 0, i32 %i
  store <4 x float> %x, ptr %e, align 16
  %l = getelementptr [4 x <4 x float>], ptr %v, i32 0, i32 2, i32 1
  store float %y, ptr %l, align 4
  %j = xor i32 %i, 1
  %f = getelementptr [4 x <4 x float>], ptr %v, i32 0, i32 %j
  %r = load <4 x float>, ptr %f, align 16
  ret <4 x float> %r
}
; CHECK-LABEL: define <4 x float> @vec4(
; CHECK-NEXT:  %v.0 = alloca <4 x float>, align 16
; CHECK-NEXT:  %v.1 = alloca <4 x float>, align 16
; CHECK-NEXT:  %v.2 = alloca <4 x float>, align 16
; CHECK-NEXT:  %v.3 = alloca <4 x float>, align 16
; CHECK-NOT:   alloca
; CHECK:       %[[L0:[0-9]+]] = extractelement <4 x float> %x, i64 0
; CHECK-NEXT:  %[[X0:[0-9]+]] = load <4 x float>, ptr %v.0
; CHECK-NEXT:  %[[N0:[0-9]+]] = insertelement <4 x float> %[[X0]], float %[[L0]], i32 %i
; CHECK-NEXT:  store <4 x float> %[[N0]], ptr %v.0
; CHECK:       store <4 x float> %{{[0-9]+}}, ptr %v.3
; CHECK-NEXT:  %[[Y1:[0-9]+]] = load <4 x float>, ptr %v.1
; CHECK-NEXT:  %[[N1:[0-9]+]] = insertelement <4 x float> %[[Y1]], float %y, i32 2
; CHECK-NEXT:  store <4 x float> %[[N1]], ptr %v.1
; CHECK:       %[[R3:[0-9]+]] = load <4 x float>, ptr %v.3
; CHECK-NEXT:  %[[E3:[0-9]+]] = extractelement <4 x float> %[[R3]], i32 %j
; CHECK-NEXT:  %r = insertelement <4 x float> %{{[0-9]+}}, float %[[E3]], i64 3
; CHECK-NEXT:  ret <4 x float> %r
; PROMOTED-LABEL: define <4 x float> @vec4(
; PROMOTED-NOT:   alloca
; PROMOTED:       ret <4 x float> %r

; Scalar elements: vectors only for the scalar-array kinds.
define float @scalar8(i32 %i, float %x) {
  %a = alloca [8 x float], align 4
  %e = getelementptr [8 x float], ptr %a, i32 0, i32 %i
  store float %x, ptr %e, align 4
  %k = getelementptr [8 x float], ptr %a, i32 0, i32 3
  %r = load float, ptr %k, align 4
  ret float %r
}
; CHECK-LABEL:  define float @scalar8(
; OTHER-NEXT:   %a = alloca [8 x float]
; SCALAR-NEXT:  %a.0 = alloca <8 x float>, align 4
; SCALAR:       insertelement <8 x float> %{{[0-9]+}}, float %x, i32 %i
; SCALAR:       %r = extractelement <8 x float> %{{[0-9]+}}, i32 3

; Constant indices only, and a run-time lane inside an element: left.
define float @constant(float %x) {
  %a = alloca [4 x <4 x float>], align 16
  %e = getelementptr [4 x <4 x float>], ptr %a, i32 0, i32 1, i32 2
  store float %x, ptr %e, align 4
  %r = load float, ptr %e, align 4
  ret float %r
}
; CHECK-LABEL: define float @constant(
; CHECK-NEXT:  %a = alloca [4 x <4 x float>]

define float @lane(i32 %i, i32 %j, float %x) {
  %a = alloca [4 x <4 x float>], align 16
  %e = getelementptr [4 x <4 x float>], ptr %a, i32 0, i32 %i, i32 %j
  store float %x, ptr %e, align 4
  %r = load float, ptr %e, align 4
  ret float %r
}
; CHECK-LABEL: define float @lane(
; CHECK-NEXT:  %a = alloca [4 x <4 x float>]

; An address that escapes leaves the array.
declare void @use(ptr)
define float @escapes(i32 %i, float %x) {
  %a = alloca [4 x <4 x float>], align 16
  %e = getelementptr [4 x <4 x float>], ptr %a, i32 0, i32 %i, i32 0
  store float %x, ptr %e, align 4
  call void @use(ptr %a)
  %r = load float, ptr %e, align 4
  ret float %r
}
; CHECK-LABEL: define float @escapes(
; CHECK-NEXT:  %a = alloca [4 x <4 x float>]
