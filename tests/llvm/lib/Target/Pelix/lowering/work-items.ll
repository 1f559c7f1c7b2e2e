; Work-item built-ins of a kernel: components read from the preloaded
; registers (a constant index modulo 3, an index in the address register),
; the combined global id and group id, the kernel attributes, lock pointers,
; wave sizes.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; Mk2 has no work-dim register: the fourth component of the local size.
; RUN: sed 's/mk4kv1/mk2av1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=MK2

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 7, i32 0, i32 0>
@_CL_sp_atomic_lock_ptr = internal global i32 0

declare i32 @llvm.opencl.get.global.id(i32)
declare i32 @llvm.opencl.get.local.id(i32)
declare i32 @llvm.opencl.get.local.size(i32)
declare i32 @llvm.opencl.get.group.id(i32)
declare i32 @llvm.opencl.get.global.offset(i32)
declare i32 @llvm.opencl.get.work.dim()
declare void @llvm.opencl.reqd.work.group.size(i32, i32, i32)
declare i32 @llvm.vgpu.globalatomic.opt.WaveSizeMinusOne()
declare ptr addrspace(1) @llvm.vgpu.sp.atomic.lock.ptr.p1()
declare ptr addrspace(1) @llvm.vgpu.sp.ex.lock.ptr.p1()
declare ptr addrspace(1) @llvm.vgpu.gpu.atomic.lock.ptr.p1()

; Index 3 reads x: the local offset plus the local id, component by component.
; CHECK-LABEL: name: global_id3
; CHECK: {{%[0-9]+}}:fullrc = IADDrr $ur3_a, $r0_a, 1
define i32 @global_id3() {
  %r = call i32 @llvm.opencl.get.global.id(i32 3)
  ret i32 %r
}

; CHECK-LABEL: name: global_id5
; CHECK: {{%[0-9]+}}:fullrc = IADDrr $ur3_c, $r0_c, 1
define i32 @global_id5() {
  %r = call i32 @llvm.opencl.get.global.id(i32 5)
  ret i32 %r
}

; An index in a register: the address register, the uniform offset copied to
; general registers, one relative add and no component copy.
; CHECK-LABEL: name: global_id_dyn
; CHECK: $hw_a0 = IMOVAr
; CHECK-NEXT: [[O:%[0-9]+]]:fullrc = IMOVrr $ur3_a, 0
; CHECK-NEXT: IMOVrr $ur3_b, 0
; CHECK-NEXT: IMOVrr $ur3_c, 0
; CHECK-NEXT: IADDaa [[O]], $hw_a0, 0, $r0_a, $hw_a0, 0, 6442450945
; CHECK-NEXT: EXTENDREGUSE3 [[O]]
; CHECK-NOT: COPY
define i32 @global_id_dyn(i32 %i) {
  %r = call i32 @llvm.opencl.get.global.id(i32 %i)
  ret i32 %r
}

; CHECK-LABEL: name: local_size_dyn
; CHECK: [[B:%[0-9]+]]:fullrc = IMOVrr $ur0_a, 0
; CHECK: $hw_a0 = IMOVAr
; CHECK-NEXT: IMOVra [[B]], $hw_a0, 0, 6442450945
; CHECK-NEXT: EXTENDREGUSE3 [[B]]
define i32 @local_size_dyn(i32 %i) {
  %r = call i32 @llvm.opencl.get.local.size(i32 %i)
  ret i32 %r
}

; The combined group id: the group offset plus the divided group id.
; CHECK-LABEL: name: group_id1
; CHECK: [[D:%[0-9]+]]:fullrc = COPY $ur4_a
; CHECK-NEXT: IADDrr $cs29, [[D]], 1
define i32 @group_id1() {
  %r = call i32 @llvm.opencl.get.group.id(i32 1)
  ret i32 %r
}

; The combined global offset of a kernel.
; CHECK-LABEL: name: offset2
; CHECK: COPY $cs10
define i32 @offset2() {
  %r = call i32 @llvm.opencl.get.global.offset(i32 2)
  ret i32 %r
}

; The work-dim register, or on Mk2 component w of the local size (both at
; constant 18 on these chips).
; CHECK-LABEL: name: work_dim
; CHECK: COPY $cs18
; MK2-LABEL: name: work_dim
; MK2: COPY $cs18
define i32 @work_dim() {
  %r = call i32 @llvm.opencl.get.work.dim()
  ret i32 %r
}

; CHECK-LABEL: name: reqd
; CHECK-NOT: COPY
; CHECK: RETn
define void @reqd() {
  call void @llvm.opencl.reqd.work.group.size(i32 8, i32 8, i32 4)
  ret void
}

; CHECK-LABEL: name: wave
; CHECK: COPY $cs60
define i32 @wave() {
  %r = call i32 @llvm.vgpu.globalatomic.opt.WaveSizeMinusOne()
  ret i32 %r
}

; The lock global's address, the high word 0.
; CHECK-LABEL: name: sp_lock
; CHECK: {{%[0-9]+}}:fullrc = IMOVri @_CL_sp_atomic_lock_ptr, 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = IMOVri 0, 1
define ptr addrspace(1) @sp_lock() {
  %r = call ptr addrspace(1) @llvm.vgpu.sp.atomic.lock.ptr.p1()
  ret ptr addrspace(1) %r
}

; Without its lock global the call is refused (an undefined result here).
; CHECK-LABEL: name: sp_ex_lock
; CHECK-NOT: IMOVri
; CHECK: IMPLICIT_DEF
define ptr addrspace(1) @sp_ex_lock() {
  %r = call ptr addrspace(1) @llvm.vgpu.sp.ex.lock.ptr.p1()
  ret ptr addrspace(1) %r
}

; A 64-bit lock pointer reads two registers.
; CHECK-LABEL: name: gpu_lock
; CHECK: COPY $cs46
; CHECK-NEXT: COPY $cs47
define ptr addrspace(1) @gpu_lock() {
  %r = call ptr addrspace(1) @llvm.vgpu.gpu.atomic.lock.ptr.p1()
  ret ptr addrspace(1) %r
}
