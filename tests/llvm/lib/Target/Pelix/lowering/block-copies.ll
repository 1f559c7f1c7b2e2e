; Global-local block copies and prefetch. A copy is one block-transfer
; instruction: destination, offset 0, source, offset 0, the count (0 when it
; is not a constant), 0; the global side is a pair in 64-bit mode, a
; one-register global pointer widened with a zero high word. The component
; type of the destination's element type picks the opcode, f16 forms for
; every other type. A prefetch asks for the elements' bytes, 1 to 128.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: sed 's/mk4kv1-unknown/mk4_64kv1-unknown/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=W64

target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n32"
target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>

declare void @llvm.vgpu.g2l.p3.p1(ptr addrspace(3), ptr addrspace(1), i32)
declare void @llvm.vgpu.l2g.p1.p3(ptr addrspace(1), ptr addrspace(3), i32)
declare void @llvm.opencl.prefetchf.p1(ptr addrspace(1), i32)
declare void @llvm.opencl.prefetchv.p1(ptr addrspace(1), i32)

; CHECK-LABEL: name: copies
; CHECK: G2L32 [[L:%[0-9]+]], 0, [[G:%[0-9]+]], 0, 16, 0
; CHECK-NEXT: L2G32 [[G]], 0, [[L]], 0, 6, 0
; CHECK-NEXT: G2L32 [[L]], 0, [[G]], 0, 0, 0
; CHECK-NEXT: G2Lf16 [[L]], 0, [[G]], 0, 4, 0
; CHECK-NEXT: L2Gf16 [[G]], 0, [[L]], 0, 2, 0
; CHECK-NEXT: G2Lf32 [[L]], 0, [[G]], 0, 1, 0
; CHECK: L2G8 [[G]], 0, [[L]], 0, 3, 0
; W64-LABEL: name: copies
; W64: [[P:%[0-9]+]]:fullrc = IMOVrr [[G:%[0-9]+]], 0
; W64-NEXT: [[H:%[0-9]+]]:fullrc = IMOVri 0, 0
; W64-NEXT: G2L64B32 [[L:%[0-9]+]], 0, [[P]], [[H]], 0, 16, 0
; W64: [[Q:%[0-9]+]]:fullrc = IMOVrr [[G]], 0
; W64-NEXT: [[QH:%[0-9]+]]:fullrc = IMOVri 0, 0
; W64-NEXT: L2G64B32 [[Q]], [[QH]], 0, [[L]], 0, 6, 0
define void @copies(ptr addrspace(3) %l, ptr addrspace(1) %g, i32 %n) {
  call void @llvm.vgpu.g2l.p3.p1(ptr addrspace(3) elementtype(i32) %l, ptr addrspace(1) %g, i32 16)
  call void @llvm.vgpu.l2g.p1.p3(ptr addrspace(1) elementtype(i32) %g, ptr addrspace(3) %l, i32 6)
  call void @llvm.vgpu.g2l.p3.p1(ptr addrspace(3) elementtype(i32) %l, ptr addrspace(1) %g, i32 %n)
  call void @llvm.vgpu.g2l.p3.p1(ptr addrspace(3) elementtype(i64) %l, ptr addrspace(1) %g, i32 4)
  call void @llvm.vgpu.l2g.p1.p3(ptr addrspace(1) elementtype(half) %g, ptr addrspace(3) %l, i32 2)
  call void @llvm.vgpu.g2l.p3.p1(ptr addrspace(3) elementtype(<4 x float>) %l, ptr addrspace(1) %g, i32 1)
  call void @llvm.vgpu.l2g.p1.p3(ptr addrspace(1) %g, ptr addrspace(3) %l, i32 3)
  ret void
}

; 10 floats are 40 bytes, 100 are capped at 128, none still asks for 1;
; three float3 of ABI alignment 16 are 48. A count that is not a constant
; drops the prefetch.
; CHECK-LABEL: name: prefetches
; CHECK: PREFETCH [[G:%[0-9]+]], 0, 40, 0
; CHECK-NEXT: PREFETCH [[G]], 0, 128, 0
; CHECK-NEXT: PREFETCH [[G]], 0, 1, 0
; CHECK: PREFETCH [[G]], 0, 48, 0
; CHECK-NEXT: RETn
define void @prefetches(ptr addrspace(1) %g, i32 %n) {
  call void @llvm.opencl.prefetchf.p1(ptr addrspace(1) elementtype(float) %g, i32 10)
  call void @llvm.opencl.prefetchf.p1(ptr addrspace(1) elementtype(float) %g, i32 100)
  call void @llvm.opencl.prefetchf.p1(ptr addrspace(1) elementtype(float) %g, i32 0)
  call void @llvm.opencl.prefetchv.p1(ptr addrspace(1) elementtype(<3 x float>) %g, i32 3)
  call void @llvm.opencl.prefetchf.p1(ptr addrspace(1) elementtype(float) %g, i32 %n)
  ret void
}
