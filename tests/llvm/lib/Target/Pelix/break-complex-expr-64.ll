; On a 64-bit triple whose global pointers are 8 bytes, complex-expression
; breaking forms global addresses with calc.addr and reads four floats through
; the indexed global load; after scalarization and OptimizeVGPU, as the driver
; orders them, the components are read at the formed address.
; RUN: vgpu-llc -run-pass=VGPUBreakComplexExpr -verify-each %s -o - | FileCheck %s
; RUN: vgpu-llc -run-pass=VGPUScalarization,VGPUOptimize,VGPUBreakComplexExpr -verify-each %s -o - | FileCheck %s --check-prefix=CHAIN
target datalayout = "e-p:32:32-p1:64:64-p3:32:32-i64:64"
target triple = "mk3_64av1-mobile-win32"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 7, i32 0, i32 0>

; CHECK-LABEL: define void @main(
; CHECK: [[BASE:%[0-9]+]] = call ptr addrspace(1) @llvm.vgpu.calc.addr.p1.p1.p1(ptr addrspace(1) %p,
; CHECK: call <4 x float> @llvm.vgpu.fldga.v4f32.p1v4f32(ptr addrspace(1) [[BASE]], i32 %i, i32 4, i32 0)
; CHECK: %h = getelementptr float, ptr addrspace(1) null, i32 %i
; CHECK: [[F:%[0-9]+]] = call ptr addrspace(1) @llvm.vgpu.calc.addr.p1.p1.p1(ptr addrspace(1) %p, ptr addrspace(1) %h)
; CHECK: load float, ptr addrspace(1) [[F]]
; CHECK: icmp eq i64
; CHECK-NOT: load <4 x float>
; After scalarization the components are read one by one at the formed
; address.
; CHAIN-LABEL: define void @main(
; CHAIN: [[A:%[0-9]+]] = call ptr addrspace(1) @llvm.vgpu.calc.addr.p1.p1.p1(ptr addrspace(1) %p,
; CHAIN: call float @llvm.vgpu.fload.component.f32.p1v4f32(ptr addrspace(1) [[A]], i32 0, i32 16, i32 0)
; CHAIN: call float @llvm.vgpu.fload.component.f32.p1v4f32(ptr addrspace(1) [[A]], i32 3, i32 4, i32 0)
; CHAIN: call float @llvm.vgpu.rcp.f32(
; CHAIN-NOT: fdiv
; CHAIN-NOT: load <
define void @main(ptr addrspace(1) %p, i32 %i, ptr addrspace(1) %o, ptr %c) {
  %g = getelementptr <4 x float>, ptr addrspace(1) %p, i32 %i
  %v = load <4 x float>, ptr addrspace(1) %g
  store <4 x float> %v, ptr addrspace(1) %o
  %h = getelementptr float, ptr addrspace(1) %p, i32 %i
  %f = load float, ptr addrspace(1) %h
  %r = fdiv float 1.0, %f
  store float %r, ptr addrspace(1) %o
  %n = icmp eq ptr addrspace(1) %p, null
  store i1 %n, ptr %c
  ret void
}
