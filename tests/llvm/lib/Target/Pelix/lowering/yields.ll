; Yield context and hardware ids: the size symbols are made once per module,
; the return jump carries its constant sign-extended, the end of the fiber
; jumps to the kernel's end symbol.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 7, i32 0, i32 0>

declare i32 @llvm.vgpu.get.yield.context.size()
declare i32 @llvm.vgpu.get.yield.restore.func.stack.size()
declare i32 @llvm.vgpu.get.spid()
declare i32 @llvm.vgpu.get.wid()
declare i32 @llvm.vgpu.get.fiber.id()
declare ptr addrspace(1) @llvm.vgpu.get.yield.context.addr.p1(i32)
declare void @llvm.vgpu.yield.return.jump(i32, i32)
declare void @llvm.vgpu.yield.end.fiber(i32)

; Two size queries share one symbol global.
; CHECK: @YieldRestoreFuncStackSize = private constant i32 0
; CHECK-NEXT: @YieldContextSize = private constant i32 0
; CHECK-NOT: @YieldContextSize{{.*}} = 
; CHECK-LABEL: name: sizes
; CHECK: IMOVri @YieldContextSize, 1
; CHECK-NEXT: IMOVri @YieldContextSize, 1
; CHECK-NEXT: IMOVri @YieldRestoreFuncStackSize, 1
define i32 @sizes() {
  %a = call i32 @llvm.vgpu.get.yield.context.size()
  %b = call i32 @llvm.vgpu.get.yield.context.size()
  %c = call i32 @llvm.vgpu.get.yield.restore.func.stack.size()
  %s = add i32 %a, %b
  %t = add i32 %s, %c
  ret i32 %t
}

; CHECK-LABEL: name: ids
; CHECK: GETSPID 1
; CHECK-NEXT: GETWID 1
; CHECK-NEXT: GETFIBERID 1
define i32 @ids() {
  %a = call i32 @llvm.vgpu.get.spid()
  %b = call i32 @llvm.vgpu.get.wid()
  %c = call i32 @llvm.vgpu.get.fiber.id()
  %s = add i32 %a, %b
  %t = add i32 %s, %c
  ret i32 %t
}

; Offset 0 is still an add of the base register and the offset register.
; CHECK-LABEL: name: context_addr
; CHECK: [[Z:%[0-9]+]]:fullrc = IMOVri 0, 1
; CHECK-NEXT: IADDrr $cs61, [[Z]], 1
define ptr addrspace(1) @context_addr() {
  %a = call ptr addrspace(1) @llvm.vgpu.get.yield.context.addr.p1(i32 0)
  ret ptr addrspace(1) %a
}

; CHECK-LABEL: name: return_jump
; CHECK: YIELD_RETURN_JUMP {{%[0-9]+}}, -8, 1
define void @return_jump(i32 %r) {
  call void @llvm.vgpu.yield.return.jump(i32 %r, i32 -8)
  ret void
}

; CHECK-LABEL: name: end_fiber
; CHECK: JUMP_IMM @YieldKernelEndAddr, 1
define void @end_fiber() {
  call void @llvm.vgpu.yield.end.fiber(i32 0)
  ret void
}
