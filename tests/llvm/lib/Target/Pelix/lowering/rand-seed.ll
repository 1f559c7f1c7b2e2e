; The RenderScript random seed lives in its register: get copies it out,
; set copies the argument in.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 14, i32 0, i32 0>

declare i32 @llvm.rs.get.local.rand.seed()
declare void @llvm.rs.set.local.rand.seed(i32)

; CHECK-LABEL: name: seed
; CHECK: [[S:%[0-9]+]]:fullrc = COPY $r6_a
; CHECK-NEXT: [[T:%[0-9]+]]:fullrc = IADDri [[S]], 1, 1
; CHECK-NEXT: $r6_a = COPY [[T]]
define i32 @seed() {
  %s = call i32 @llvm.rs.get.local.rand.seed()
  %t = add i32 %s, 1
  call void @llvm.rs.set.local.rand.seed(i32 %t)
  ret i32 %s
}
