; Kernel support registers: the device and event queues copy the registers
; the driver preloads (the target machine's record of the named global), one
; with 32-bit pointers, two with 64-bit pointers; the local-memory block is a
; global address with a zero high word. The printf buffer has no record here
; (no printf data): the call is refused. The preloaded registers are defined
; by the driver, not in the function, so the verifier is not run.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: sed '/datalayout/d' %s | vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=W64
; RUN: (vgpu-llc -run-pass=VGPUInstructionSelector %s -o /dev/null 2>&1 || true) | FileCheck %s --check-prefix=REFUSED
; REFUSED: cannot select: call llvm.vgpu.get.printf.buffer.reg

target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n32"
target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 7, i32 0, i32 0>
@_CL_extra_lm_var = internal addrspace(3) global [16 x i32] undef

declare ptr addrspace(1) @llvm.vgpu.get.kek.device.queue.reg(...)
declare ptr addrspace(1) @llvm.vgpu.get.kek.event.queue.reg(...)
declare ptr addrspace(1) @llvm.vgpu.get.printf.buffer.reg.p1()
declare ptr addrspace(3) @llvm.vgpu.internal.alloc.lm.p3()

; CHECK-LABEL: name: main
; CHECK: [[Q:%[0-9]+]]:fullrc = COPY [[P:%[0-9]+]]:fullcc
; CHECK-NOT: COPY
; CHECK: [[E:%[0-9]+]]:fullrc = COPY {{%[0-9]+}}:fullcc
; CHECK-NOT: COPY
; CHECK: = IMOVri @_CL_extra_lm_var, 1
; CHECK-NOT: IMOVri 0, 1
; W64-LABEL: name: main
; W64: = COPY [[P:%[0-9]+]]
; W64-NEXT: = COPY
; W64: = IMOVri @_CL_extra_lm_var, 1
; W64-NEXT: = IMOVri 0, 1
define void @main() {
  %q = call ptr addrspace(1) (...) @llvm.vgpu.get.kek.device.queue.reg()
  %e = call ptr addrspace(1) (...) @llvm.vgpu.get.kek.event.queue.reg()
  %l = call ptr addrspace(3) @llvm.vgpu.internal.alloc.lm.p3()
  store i32 1, ptr addrspace(1) %q
  store i32 2, ptr addrspace(1) %e
  store i32 3, ptr addrspace(3) %l
  ret void
}

define void @printf() {
  %b = call ptr addrspace(1) @llvm.vgpu.get.printf.buffer.reg.p1()
  store i32 1, ptr addrspace(1) %b
  ret void
}
