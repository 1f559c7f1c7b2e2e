; Read-modify-write atomics on global and local memory: the opcode by
; intrinsic and address space, the second address operand (the high word in
; 64-bit mode, HW_NULL0 otherwise), the value and the compare-exchange pair
; (new value first); local compare-exchanges set function attribute 22.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: sed 's/mk4kv1-unknown/mk4_64kv1-unknown/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=W64
; A pointer in a named address space is refused by name.
; RUN: sed -e 's/addrspace(3)/addrspace(8388611)/g' -e 's/p3i32/p8388611i32/g' %s | (vgpu-llc -run-pass=VGPUInstructionSelector - -o /dev/null 2>&1 || true) | FileCheck %s --check-prefix=NAMED
; NAMED: cannot select: address space 8388611

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>

declare i32 @llvm.atomic.load.add.i32.p3i32(ptr addrspace(3), i32)
declare i32 @llvm.atomic.load.umax.i32.p1i32(ptr addrspace(1), i32)
declare i32 @llvm.atomic.load.min.i32.p3i32(ptr addrspace(3), i32)
declare i32 @llvm.atomic.swap.i32.p1i32(ptr addrspace(1), i32)
declare i32 @llvm.atomic.cmp.swap.i32.p3i32(ptr addrspace(3), i32, i32)
declare i32 @llvm.atomic.cmp.swap.i32.p1i32(ptr addrspace(1), i32, i32)
declare i32 @llvm.vorx.atomic.inc.i32.p1i32(ptr addrspace(1))
declare i32 @llvm.vgpu.atomic.inc.range.i32.p3i32.i32(ptr addrspace(3), i32)
declare float @llvm.vorx.atomic.xchgf.f32.p1f32(ptr addrspace(1), float)

; CHECK-LABEL: name: local_ops
; CHECK: AADDlu32 [[P:%[0-9]+]], undef $hw_null0, 0, {{%[0-9]+}}, 1, 1
; CHECK: AMINls32 [[P]], undef $hw_null0, 0, {{%[0-9]+}}, 1, 1
; CHECK: AINCRANGElu32 [[P]], undef $hw_null0, 0, {{%[0-9]+}}, 1, 1
define i32 @local_ops(ptr addrspace(3) %p, i32 %v) {
  %a = call i32 @llvm.atomic.load.add.i32.p3i32(ptr addrspace(3) %p, i32 %v)
  %b = call i32 @llvm.atomic.load.min.i32.p3i32(ptr addrspace(3) %p, i32 %a)
  %c = call i32 @llvm.vgpu.atomic.inc.range.i32.p3i32.i32(ptr addrspace(3) %p, i32 %b)
  ret i32 %c
}

; The increment has no value operand; the float exchange is the integer one.
; CHECK-LABEL: name: global_ops
; CHECK: AMAXgu32 [[G:%[0-9]+]], undef $hw_null0, 0, {{%[0-9]+}}, 1, 1
; CHECK: AXCHGgu32 [[G]], undef $hw_null0, 0, {{%[0-9]+}}, 1, 1
; CHECK: AINCgu32 [[G]], undef $hw_null0, 0, 1, 1
; CHECK: AXCHGgu32 [[G]], undef $hw_null0, 0, {{%[0-9]+}}, 1, 1
; W64-LABEL: name: global_ops
; W64: AMAXgu32 [[G:%[0-9]+]], [[H:%[0-9]+]], 0, {{%[0-9]+}}, 1, 1
; W64: AINCgu32 [[G]], [[H]], 0, 1, 1
define i32 @global_ops(ptr addrspace(1) %p, i32 %v, float %f) {
  %a = call i32 @llvm.atomic.load.umax.i32.p1i32(ptr addrspace(1) %p, i32 %v)
  %b = call i32 @llvm.atomic.swap.i32.p1i32(ptr addrspace(1) %p, i32 %a)
  %c = call i32 @llvm.vorx.atomic.inc.i32.p1i32(ptr addrspace(1) %p)
  %x = call float @llvm.vorx.atomic.xchgf.f32.p1f32(ptr addrspace(1) %p, float %f)
  %xi = bitcast float %x to i32
  %s = add i32 %b, %c
  %t = add i32 %s, %xi
  ret i32 %t
}

; The compare value (argument 1) and the new value (argument 2) are not a
; pair: both are moved, the new value first, and hinted as one (1, 256).
; CHECK-LABEL: name: cmp_swap
; CHECK: [[N:%[0-9]+]]:fullrc = FMOVrr [[NEW:%[0-9]+]], 1
; CHECK-NEXT: [[Q:%[0-9]+]]:fullrc = FMOVrr [[CMP:%[0-9]+]], 1
; CHECK-NEXT: ACMPXCHGls32 {{%[0-9]+}}, undef $hw_null0, 0, [[N]], [[Q]], 1, 1
; CHECK: ACMPXCHGgs32
define i32 @cmp_swap(ptr addrspace(3) %p, ptr addrspace(1) %g, i32 %cmp, i32 %new) {
  %o = call i32 @llvm.atomic.cmp.swap.i32.p3i32(ptr addrspace(3) %p, i32 %cmp, i32 %new)
  %q = call i32 @llvm.atomic.cmp.swap.i32.p1i32(ptr addrspace(1) %g, i32 %cmp, i32 %o)
  ret i32 %q
}
