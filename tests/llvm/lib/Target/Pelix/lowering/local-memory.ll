; Local-memory words and component loads: word stores and loads take the
; wide-local forms at address space 3 whatever the pointer says; a map store
; goes component by component once 31 components were stored (selection
; runs from the bottom up, so the first store in the block counts last);
; component k of a load is read at k elements past the address.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>

declare void @llvm.vgpu.stlw.i32(ptr addrspace(3), i32)
declare void @llvm.vgpu.fstlw.v4f32(ptr addrspace(3), <4 x float>)
declare i32 @llvm.vgpu.ldlw.i32(ptr, i32)
declare <3 x float> @llvm.vgpu.fldlw.v3f32(ptr, i32)
declare <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(float, float, float, float)
declare float @llvm.vgpu.fload.component.f32.p1(ptr addrspace(1), i32, i32, i32)

; Eight four-component map stores: the last seven are single stores, the
; first (counted at 32) four stores of one component, 4 bytes apart.
; CHECK-LABEL: name: map_stores
; CHECK: FSTORElw [[P:%[0-9]+]], 0, {{.*}}, 1,
; CHECK-NEXT: FSTORElw [[P]], 4, {{.*}}, 1,
; CHECK-NEXT: FSTORElw [[P]], 8, {{.*}}, 1,
; CHECK-NEXT: FSTORElw [[P]], 12, {{.*}}, 1,
; CHECK: FSTORElw [[P]], 16, {{.*}}, 4,
; CHECK-COUNT-6: FSTORElw [[P]], {{[0-9]+}}, {{.*}}, 4,
; CHECK: ISTORElw [[P]], 0, {{.*}}, 1,
define void @map_stores(ptr addrspace(3) %p, float %a, float %b, float %c, float %d, i32 %i) {
  %m = call <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(float %a, float %b, float %c, float %d)
  call void @llvm.vgpu.fstlw.v4f32(ptr addrspace(3) %p, <4 x float> %m)
  %p1 = getelementptr i8, ptr addrspace(3) %p, i32 16
  call void @llvm.vgpu.fstlw.v4f32(ptr addrspace(3) %p1, <4 x float> %m)
  %p2 = getelementptr i8, ptr addrspace(3) %p, i32 32
  call void @llvm.vgpu.fstlw.v4f32(ptr addrspace(3) %p2, <4 x float> %m)
  %p3 = getelementptr i8, ptr addrspace(3) %p, i32 48
  call void @llvm.vgpu.fstlw.v4f32(ptr addrspace(3) %p3, <4 x float> %m)
  %p4 = getelementptr i8, ptr addrspace(3) %p, i32 64
  call void @llvm.vgpu.fstlw.v4f32(ptr addrspace(3) %p4, <4 x float> %m)
  %p5 = getelementptr i8, ptr addrspace(3) %p, i32 80
  call void @llvm.vgpu.fstlw.v4f32(ptr addrspace(3) %p5, <4 x float> %m)
  %p6 = getelementptr i8, ptr addrspace(3) %p, i32 96
  call void @llvm.vgpu.fstlw.v4f32(ptr addrspace(3) %p6, <4 x float> %m)
  %p7 = getelementptr i8, ptr addrspace(3) %p, i32 112
  call void @llvm.vgpu.fstlw.v4f32(ptr addrspace(3) %p7, <4 x float> %m)
  call void @llvm.vgpu.stlw.i32(ptr addrspace(3) %p, i32 %i)
  ret void
}

; A scalar word load is one load, no combine; three components are three
; loads at the offset plus 0, 4 and 8, then one combine.
; CHECK-LABEL: name: word_loads
; CHECK: ILOADlw {{%[0-9]+}}, 8, 1
; CHECK: FLOADlw {{%[0-9]+}}, 12, 1
; CHECK-NEXT: FLOADlw {{%[0-9]+}}, 16, 1
; CHECK-NEXT: FLOADlw {{%[0-9]+}}, 20, 1
; CHECK-NEXT: COMBINEVEC3
define float @word_loads(ptr %p) {
  %w = call i32 @llvm.vgpu.ldlw.i32(ptr %p, i32 8)
  %v = call <3 x float> @llvm.vgpu.fldlw.v3f32(ptr %p, i32 12)
  %e = extractelement <3 x float> %v, i32 1
  %f = sitofp i32 %w to float
  %s = fadd float %e, %f
  ret float %s
}

; Component 2 of a global load: 8 bytes past the address.
; CHECK-LABEL: name: component
; CHECK: FLOADg {{%[0-9]+}}, 24, 1
define float @component(ptr addrspace(1) %p) {
  %q = getelementptr i8, ptr addrspace(1) %p, i32 16
  %c = call float @llvm.vgpu.fload.component.f32.p1(ptr addrspace(1) %q, i32 2, i32 0, i32 0)
  ret float %c
}
