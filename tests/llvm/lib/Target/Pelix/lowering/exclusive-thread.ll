; Exclusive and thread loads and stores of global memory: the scalar forms
; move one word, the vector forms two with dead registers in the slots
; left (stores: HW_NULL0); in
; 64-bit mode a one-register pointer gets a zero high word. An exclusive
; store's status feeds a branch as a predicate, an integer use as a copy, and
; marks an unused status in the high word of its flags. Ordered thread
; stores are bracketed by the fences of their order and scope.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: sed 's/mk4kv1-unknown/mk4_64kv1-unknown/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=W64

target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n32"
target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>

declare i32 @llvm.vgpu.Ldx.i32.p1(ptr addrspace(1), i32, i32)
declare <2 x i32> @llvm.vgpu.vec.Ldx.v2i32.p1(ptr addrspace(1), i32, i32)
declare i32 @llvm.vgpu.ldthr.i32.p1(ptr addrspace(1), i32, i32)
declare i32 @llvm.vgpu.Stx.i32.p1.i32(ptr addrspace(1), i32, i32, i32)
declare i1 @llvm.vgpu.Stx.i1.p1.i32(ptr addrspace(1), i32, i32, i32)
declare void @llvm.vgpu.stthr.p1.i32(ptr addrspace(1), i32, i32, i32)
declare void @llvm.vgpu.vec.stthr.p1.v2i32(ptr addrspace(1), <2 x i32>, i32, i32)

; CHECK-LABEL: name: loads
; CHECK: ILOADXg [[A:%[0-9]+]], 8, 1, 1
; CHECK: {{%[0-9]+}}:fullrc, {{%[0-9]+}}:fullrc, dead {{%[0-9]+}}:fullrc, dead {{%[0-9]+}}:fullrc = VLOADXg [[A]], 0, 2, 1
; CHECK: ILOADTHRg [[A]], 4, 1, 1
; W64-LABEL: name: loads
; W64: [[P:%[0-9]+]]:fullrc = IMOVrr [[A:%[0-9]+]], 0
; W64-NEXT: [[H:%[0-9]+]]:fullrc = IMOVri 0, 0
; W64-NEXT: ILOADXg64 [[P]], [[H]], 8, 1, 1
; W64: [[T:%[0-9]+]]:fullrc = ZEROINIT_HIREG [[A]], 0, 0, 0, implicit-def [[TH:%[0-9]+]]
; W64-NEXT: ILOADTHRg64 [[T]], [[TH]], 4, 1, 1
define i32 @loads(ptr addrspace(1) %p) {
  %q = getelementptr i8, ptr addrspace(1) %p, i32 8
  %x = call i32 @llvm.vgpu.Ldx.i32.p1(ptr addrspace(1) %q, i32 0, i32 0)
  %v = call <2 x i32> @llvm.vgpu.vec.Ldx.v2i32.p1(ptr addrspace(1) %p, i32 0, i32 0)
  %r = getelementptr i8, ptr addrspace(1) %p, i32 4
  %t = call i32 @llvm.vgpu.ldthr.i32.p1(ptr addrspace(1) %r, i32 0, i32 0)
  %e = extractelement <2 x i32> %v, i32 1
  %s = add i32 %x, %e
  %u = add i32 %s, %t
  ret i32 %u
}

; Flags 4097 (bits 0 and 12); unused: bit 26 of the high word as well.
; CHECK-LABEL: name: stores
; CHECK: [[S:%[0-9]+]]:fullrc = ISTOREXg {{%[0-9]+}}, 0, {{%[0-9]+}}, undef $hw_null0, undef $hw_null0, undef $hw_null0, 1, 4097
; CHECK-NEXT: {{%[0-9]+}}:fullrc = FMOVrr [[S]]
; CHECK: ISTOREXg {{%[0-9]+}}, 0, {{%[0-9]+}}, undef $hw_null0, undef $hw_null0, undef $hw_null0, 1, 288230376151715841
define i32 @stores(ptr addrspace(1) %p, i32 %v) {
  %s = call i32 @llvm.vgpu.Stx.i32.p1.i32(ptr addrspace(1) %p, i32 %v, i32 0, i32 0)
  %u = call i32 @llvm.vgpu.Stx.i32.p1.i32(ptr addrspace(1) %p, i32 %v, i32 0, i32 0)
  %t = add i32 %s, 1
  ret i32 %t
}

; CHECK-LABEL: name: status_branch
; CHECK: [[S:%[0-9]+]]:fullrc = ISTOREXg
; CHECK-NEXT: {{%[0-9]+}}:predrc = ICMP32ri [[S]], 1, 4, 16781313
define i32 @status_branch(ptr addrspace(1) %p, i32 %v) {
entry:
  %ok = call i1 @llvm.vgpu.Stx.i1.p1.i32(ptr addrspace(1) %p, i32 %v, i32 0, i32 0)
  br i1 %ok, label %yes, label %no
yes:
  ret i32 1
no:
  ret i32 0
}

; Order 7 with scope 2: the device fence before, the write fence after;
; order 6: neither.
; CHECK-LABEL: name: thread_stores
; CHECK: FENCEggpu 1
; CHECK-NEXT: ISTORETHRg [[A:%[0-9]+]], 0, {{%[0-9]+}}, undef $hw_null0, undef $hw_null0, undef $hw_null0, 1, 1
; CHECK-NEXT: FENCEgwgpu 1
; CHECK: ISTORETHRg {{%[0-9]+}}, 0, [[W:%[0-9]+]], {{%[0-9]+}}, undef $hw_null0, undef $hw_null0, 2, 1
; CHECK-NEXT: RETn
define void @thread_stores(ptr addrspace(1) %p, i32 %v, <2 x i32> %w) {
  call void @llvm.vgpu.stthr.p1.i32(ptr addrspace(1) %p, i32 %v, i32 7, i32 2)
  call void @llvm.vgpu.vec.stthr.p1.v2i32(ptr addrspace(1) %p, <2 x i32> %w, i32 6, i32 2)
  ret void
}
