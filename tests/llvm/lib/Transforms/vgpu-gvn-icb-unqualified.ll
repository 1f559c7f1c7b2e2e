; The buffer global must be an external constant definition: a writable, an
; internal or a declared one is not read.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-gvn %s | FileCheck %s
; RUN: sed 's/^@__vorx_DX11ICBInfo = global/@__vorx_DX11ICBInfo = internal constant/' %s | \
; RUN:   opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-gvn | FileCheck %s
; RUN: sed 's/^@__vorx_DX11ICBInfo = global.*/@__vorx_DX11ICBInfo = external constant [4 x i32]/' %s | \
; RUN:   opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-gvn | FileCheck %s

@__vorx_DX11ICBInfo = global [4 x i32] [i32 1, i32 2, i32 3, i32 4]

declare <4 x i32> @llvm.vgpu.ildc.v4i32(ptr, i32, i32, i32)

define i32 @f(ptr %p) {
  %v = call <4 x i32> @llvm.vgpu.ildc.v4i32(ptr %p, i32 0, i32 15, i32 0)
  %a = extractelement <4 x i32> %v, i32 1
  ret i32 %a
}
; CHECK-LABEL: define i32 @f(
; CHECK:       call <4 x i32> @llvm.vgpu.ildc
