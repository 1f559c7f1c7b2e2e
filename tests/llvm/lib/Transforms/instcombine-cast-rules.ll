; Mk1's float extension of a float truncation, the byte view of a word
; loaded through an integer-made pointer, address-space casts through the
; generic space and loads through a cast into it.
; RUN: sed -e 's/KIND/4/' %s | opt -S -verify-each -vgpu-triple=mk1av1-mobile-win32 \
; RUN:   -passes=vgpu-instcombine | FileCheck %s --check-prefixes=CHECK,GPU,MK1
; RUN: sed -e 's/KIND/4/' %s | opt -S -verify-each -vgpu-triple=mk1av1-mobile-win32 \
; RUN:   -passes='function(vgpu-canonicalize-numbers,vgpu-instcombine)' \
; RUN:   | FileCheck %s --check-prefixes=CHECK,GPU,MK1
; RUN: sed -e 's/KIND/7/' %s | opt -S -verify-each -vgpu-triple=mk1av1-mobile-win32 \
; RUN:   -passes=vgpu-instcombine | FileCheck %s --check-prefixes=CHECK,GPU,KEPT
; RUN: sed -e 's/KIND/4/' %s | opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-instcombine | FileCheck %s --check-prefixes=CHECK,GPU,KEPT
; RUN: sed -e 's/KIND/4/' %s | opt -S -verify-each -passes=vgpu-instcombine \
; RUN:   | FileCheck %s --check-prefixes=CHECK,HOST,KEPT

@__vorx_gShaderLang = internal constant <4 x i32> <i32 1, i32 KIND, i32 0, i32 0>

; CHECK-LABEL: define float @fpext(
; MK1-NEXT:      ret float %x
; KEPT:          fpext half
define float @fpext(float %x) {
  %t = fptrunc float %x to half
  %e = fpext half %t to float
  ret float %e
}
; CHECK-LABEL: define float @fpext_two_uses(
; CHECK:         fpext half
define float @fpext_two_uses(float %x, ptr %p) {
  %t = fptrunc float %x to half
  store half %t, ptr %p
  %e = fpext half %t to float
  ret float %e
}
; CHECK-LABEL: define double @fpext_double(
; MK1-NEXT:      ret double %d
; KEPT:          fpext float
define double @fpext_double(double %d) {
  %t = fptrunc double %d to float
  %e = fpext float %t to double
  ret double %e
}

; The byte view becomes a byte-vector load beside the word load that the
; store still reads, with its alignment; not for a volatile load, nor for
; another view.
; CHECK-LABEL: define <4 x i8> @bytes(
; CHECK:         [[P:%.*]] = inttoptr {{.*}} to ptr addrspace(1)
; CHECK:         load i32, ptr addrspace(1) [[P]], align 8
; CHECK:         [[V:%.*]] = load <4 x i8>, ptr addrspace(1) [[P]], align 8
; CHECK-NEXT:    ret <4 x i8> [[V]]
define <4 x i8> @bytes(i32 %a, ptr %q) {
  %p = inttoptr i32 %a to ptr addrspace(1)
  %l = load i32, ptr addrspace(1) %p, align 8
  store i32 %l, ptr %q
  %b = bitcast i32 %l to <4 x i8>
  ret <4 x i8> %b
}
; CHECK-LABEL: define <4 x i8> @bytes_volatile(
; CHECK:         bitcast i32 %l to <4 x i8>
define <4 x i8> @bytes_volatile(i32 %a) {
  %p = inttoptr i32 %a to ptr addrspace(1)
  %l = load volatile i32, ptr addrspace(1) %p
  %b = bitcast i32 %l to <4 x i8>
  ret <4 x i8> %b
}
; CHECK-LABEL: define <2 x i16> @halves(
; CHECK:         bitcast i32 %l to <2 x i16>
define <2 x i16> @halves(i32 %a, ptr %q) {
  %p = inttoptr i32 %a to ptr addrspace(1)
  %l = load i32, ptr addrspace(1) %p
  store i32 %l, ptr %q
  %b = bitcast i32 %l to <2 x i16>
  ret <2 x i16> %b
}

; Global to generic to local names no local object on the GPU; back to
; global is the pointer itself; a pair through another space is LLVM's.
; CHECK-LABEL: define ptr addrspace(3) @to_local(
; GPU-NEXT:      ret ptr addrspace(3) null
; HOST:          addrspacecast ptr addrspace(1) %p to ptr addrspace(3)
define ptr addrspace(3) @to_local(ptr addrspace(1) %p) {
  %g = addrspacecast ptr addrspace(1) %p to ptr addrspace(4)
  %l = addrspacecast ptr addrspace(4) %g to ptr addrspace(3)
  ret ptr addrspace(3) %l
}
; CHECK-LABEL: define ptr addrspace(1) @back(
; CHECK-NEXT:    ret ptr addrspace(1) %p
define ptr addrspace(1) @back(ptr addrspace(1) %p) {
  %g = addrspacecast ptr addrspace(1) %p to ptr addrspace(4)
  %l = addrspacecast ptr addrspace(4) %g to ptr addrspace(1)
  ret ptr addrspace(1) %l
}
; CHECK-LABEL: define ptr addrspace(3) @other_space(
; CHECK:         addrspacecast ptr addrspace(1) %p to ptr addrspace(3)
define ptr addrspace(3) @other_space(ptr addrspace(1) %p) {
  %g = addrspacecast ptr addrspace(1) %p to ptr addrspace(5)
  %l = addrspacecast ptr addrspace(5) %g to ptr addrspace(3)
  ret ptr addrspace(3) %l
}
; Vectors of pointers are left to LLVM, which casts directly.
; CHECK-LABEL: define <2 x ptr addrspace(3)> @vector(
; CHECK-NEXT:    %l = addrspacecast <2 x ptr addrspace(1)> %p to <2 x ptr addrspace(3)>
define <2 x ptr addrspace(3)> @vector(<2 x ptr addrspace(1)> %p) {
  %g = addrspacecast <2 x ptr addrspace(1)> %p to <2 x ptr addrspace(4)>
  %l = addrspacecast <2 x ptr addrspace(4)> %g to <2 x ptr addrspace(3)>
  ret <2 x ptr addrspace(3)> %l
}

; A load through a cast into the generic space reads the source on the GPU.
; CHECK-LABEL: define i32 @load_generic(
; GPU-NEXT:      %v = load i32, ptr addrspace(1) %p, align 4
; HOST:          load i32, ptr addrspace(4) %g
define i32 @load_generic(ptr addrspace(1) %p) {
  %g = addrspacecast ptr addrspace(1) %p to ptr addrspace(4)
  %v = load i32, ptr addrspace(4) %g, align 4
  ret i32 %v
}
; A cast into another space stays.
; CHECK-LABEL: define i32 @load_other(
; CHECK:         load i32, ptr addrspace(5) %g
define i32 @load_other(ptr addrspace(1) %p) {
  %g = addrspacecast ptr addrspace(1) %p to ptr addrspace(5)
  %v = load i32, ptr addrspace(5) %g, align 4
  ret i32 %v
}
