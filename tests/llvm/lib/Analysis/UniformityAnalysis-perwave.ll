; The input with system-value code 141 is uniform per wave: its register
; read gets 1 and the module is flagged. Skipping the search makes the read
; divergent, unless the global is also a constant base.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-uniformity %s \
; RUN:   | FileCheck %s --check-prefix=FIND
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes='vgpu-uniformity<skip-per-wave-input>' %s \
; RUN:   | FileCheck %s --check-prefix=SKIP

@inst = external addrspace(1) global i32
@cb = external addrspace(1) global i32

declare i32 @llvm.vgpu.global.iget.reg.i32(ptr addrspace(1), i32, i32)

; FIND-LABEL: define i32 @f(
; FIND:       %r = call i32 @llvm.vgpu.global.iget.reg.i32(ptr addrspace(1) @inst, i32 0, i32 0), !uniform [[U1:![0-9]+]]
; FIND:       %c = call i32 @llvm.vgpu.global.iget.reg.i32(ptr addrspace(1) @cb, i32 0, i32 0), !uniform [[U3:![0-9]+]]
; FIND:       !vgpu.use.instance.based.perwave.uniform = !{}
; FIND-DAG:   [[U1]] = !{i32 1}
; FIND-DAG:   [[U3]] = !{i32 3}
; SKIP-LABEL: define i32 @f(
; SKIP:       %r = call i32 @llvm.vgpu.global.iget.reg.i32(ptr addrspace(1) @inst, i32 0, i32 0){{$}}
; SKIP:       %c = call i32 @llvm.vgpu.global.iget.reg.i32(ptr addrspace(1) @cb, i32 0, i32 0), !uniform
; SKIP-NOT:   !vgpu.use.instance.based.perwave.uniform
define i32 @f() {
  %r = call i32 @llvm.vgpu.global.iget.reg.i32(ptr addrspace(1) @inst, i32 0, i32 0)
  %c = call i32 @llvm.vgpu.global.iget.reg.i32(ptr addrspace(1) @cb, i32 0, i32 0)
  %s = add i32 %r, %c
  ret i32 %s
}

!vgpu.symbols.input = !{!0}
!vgpu.symbols.const = !{!1}
!0 = !{ptr addrspace(1) @inst, i32 0, i32 0, i64 0, i32 36096}
!1 = !{ptr addrspace(1) @cb}
