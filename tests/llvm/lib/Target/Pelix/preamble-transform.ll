; The preamble transformation through opt's new pass manager, after the
; uniformity marks: the uniform product goes to a preamble constant that the
; main body reads back; the copy of main does not survive.
; RUN: opt -S -vgpu-triple=mk4kv1-unknown-unknown -passes=vgpu-uniformity,VGPUPreambleTransform %s | FileCheck %s

; CHECK: @preamble_u183 = internal addrspace(2) global i32 0
; CHECK-NOT: __preamble_main
; CHECK: %preamble_uid = call i32 @llvm.vgpu.preamble.begin()
; CHECK-NEXT: store i32 21, ptr addrspace(2) @preamble_u183, align 4, !uniform
; CHECK-NEXT: call void @llvm.vgpu.preamble.end(i32 %preamble_uid)
; CHECK-NEXT: br label %main_shader
; CHECK: main_shader:
; CHECK-NEXT: [[R:%[0-9]+]] = call i32 @llvm.vgpu.global.iget.reg.i32.p2i32(ptr addrspace(2) @preamble_u183, i32 0, i32 1)
; CHECK: %n = add i32 %v, [[R]]
; CHECK: !vgpu.preamble.const = !{![[N:[0-9]+]]}
; CHECK: ![[N]] = !{ptr addrspace(2) @preamble_u183, i32 29, i32 1, i64 0, i32 4,

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>
@vin = external global i32
define void @main(ptr %p) {
entry:
  %u = mul i32 7, 3
  %v = load i32, ptr @vin
  %n = add i32 %v, %u
  store i32 %n, ptr %p
  ret void
}
!vgpu.constant_store.limits = !{!0}
!vgpu.symbols.input = !{!1}
!0 = !{i32 192}
!1 = !{ptr @vin, i32 2, i32 1, i64 0, i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}
