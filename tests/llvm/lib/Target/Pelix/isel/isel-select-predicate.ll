; An i1 select whose only user is a kill: the select is made in a half
; register and read into the predicate as the register copy reads a
; boolean (bit 0 compared with 1), not through its complement.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare float @gf()
declare void @llvm.vgpu.kill(i1)

; CHECK-LABEL: name: or_of_compares_to_kill
; CHECK: [[S:%[0-9]+]]:halfrc = HBSELECTrrr
; CHECK-NEXT: [[B:%[0-9]+]]:halfrc = HANDri [[S]], 1, 1
; CHECK-NEXT: [[P:%[0-9]+]]:predrc = ICMP16ri [[B]], 1, 4, 16777217
; CHECK-NOT: HNOTr
; CHECK: KILLFIBER [[P]], 1
define void @or_of_compares_to_kill() {
entry:
  %x = call float @gf()
  %y = call float @gf()
  %a = fcmp ogt float %x, %y
  %b = fcmp ogt float %y, 1.0
  %c = select i1 %a, i1 true, i1 %b
  %z = call float @gf()
  call void @llvm.vgpu.kill(i1 %c)
  ret void
}
