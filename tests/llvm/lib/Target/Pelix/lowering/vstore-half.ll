; vstore_half: N floats converted (type 256) and stored as N halves from the
; pointer plus offset x N elements; a register offset is shifted by log2 of
; the stride into a new base. Eight floats of one use drop their hints.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n32"
target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>

declare void @llvm.opencl.vstore.half.p1(float, i32, ptr addrspace(1))
declare void @llvm.opencl.vstore.half2.p1(<2 x float>, i32, ptr addrspace(1))
declare void @llvm.opencl.vstore.half4.p1(<4 x float>, i32, ptr addrspace(1))

; vstore_half4(v, 3, p): four conversions and stores at p + 24 to p + 30.
; CHECK-LABEL: name: constant_offset
; CHECK: [[H0:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 256, 1
; CHECK-NEXT: HFSTOREg [[P:%[0-9]+]], 24, [[H0]]
; CHECK-NEXT: [[H1:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 256, 1
; CHECK-NEXT: HFSTOREg [[P]], 26, [[H1]]
; CHECK-NEXT: [[H2:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 256, 1
; CHECK-NEXT: HFSTOREg [[P]], 28, [[H2]]
; CHECK-NEXT: [[H3:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 256, 1
; CHECK-NEXT: HFSTOREg [[P]], 30, [[H3]]
define void @constant_offset(<4 x float> %v, ptr addrspace(1) %p) {
  call void @llvm.opencl.vstore.half4.p1(<4 x float> %v, i32 3, ptr addrspace(1) %p)
  ret void
}

; A register offset: shifted by 2 (two halves of 2 bytes), by 1 for one.
; CHECK-LABEL: name: register_offset
; CHECK: [[T:%[0-9]+]]:fullrc = ISHLri [[I:%[0-9]+]], 2, 1
; CHECK-NEXT: [[B:%[0-9]+]]:fullrc = IADDrr [[P:%[0-9]+]], [[T]], 1
; CHECK: HFSTOREg [[B]], 0,
; CHECK: HFSTOREg [[B]], 2,
; CHECK: [[T1:%[0-9]+]]:fullrc = ISHLri [[I]], 1, 1
; CHECK-NEXT: [[B1:%[0-9]+]]:fullrc = IADDrr [[P]], [[T1]], 1
; CHECK-NEXT: CVTr
; CHECK-NEXT: HFSTOREg [[B1]], 0,
define void @register_offset(<2 x float> %v, float %x, i32 %i, ptr addrspace(1) %p) {
  call void @llvm.opencl.vstore.half2.p1(<2 x float> %v, i32 %i, ptr addrspace(1) %p)
  call void @llvm.opencl.vstore.half.p1(float %x, i32 %i, ptr addrspace(1) %p)
  ret void
}
