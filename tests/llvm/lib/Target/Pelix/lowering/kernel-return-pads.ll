; A Mk1 kernel module with a function besides the kernel (the
; pre-allocation function): each function's code is padded with NOPs after
; its RETn or END to a multiple of four words. The pads follow a terminator,
; so they travel in its bundle: the full pipeline passes the machine
; verifier, and the object still holds every pad as a word of its own.
; RUN: vgpu-llc --pipeline=full -verify-machineinstrs -stop-after=VGPUNopInserter %s -o - | FileCheck %s --check-prefix=MIR
; RUN: vgpu-llc --pipeline=full -verify-machineinstrs -filetype=obj -o - %s | vgpu-mc --disassemble - | FileCheck %s

target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk1av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 7, i32 0, i32 0>

; Six instructions and two pads in the pre-allocation function; nine and
; three in the kernel.
; MIR-LABEL: name: __vorx_preallocRegisterFunc
; MIR: NOP 5, 1
; MIR-NEXT: RETn 12288 {
; MIR-NEXT: NOP 0, 0
; MIR-NEXT: NOP 0, 0
; MIR-NEXT: }
; MIR-LABEL: name: copy
; MIR: NOP 0, 0
; MIR-NEXT: NOP 0, 0
; MIR-NEXT: END 0 {
; MIR-NEXT: NOP 0, 0
; MIR-NEXT: NOP 0, 0
; MIR-NEXT: NOP 0, 0
; MIR-NEXT: }

; The kernel's words: the store, the two NOPs before END, END and its three
; pads, twelve words in all.
; CHECK: 5[c0c60004_01800006] stg.u32 g[r1.x],r0.w, 1;
; CHECK-NEXT: 6[00000000_00000000] nop ;
; CHECK-NEXT: 7[00000000_00000000] nop ;
; CHECK-NEXT: 8[03000000_00000000] end ;
; CHECK-NEXT: 9[00000000_00000000] nop ;
; CHECK-NEXT: 10[00000000_00000000] nop ;
; CHECK-NEXT: 11[00000000_00000000] nop ;
; CHECK-NOT: {{.}}
define void @copy(ptr addrspace(1) %out, i32 %v) {
  store i32 %v, ptr addrspace(1) %out
  ret void
}

!opencl.kernels = !{!0}
!0 = !{ptr @copy}
