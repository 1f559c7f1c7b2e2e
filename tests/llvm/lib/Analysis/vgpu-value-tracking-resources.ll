; The sized constant loads may be speculated only while all resources are
; known to be bound; the other GPU intrinsics stay speculatable.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-value-tracking %s | FileCheck %s

; CHECK: declare float @llvm.vgpu.sized.fldc.f32.p2({{.*}}) [[READ:#[0-9]+]]
; CHECK: declare float @llvm.vgpu.fldc.f32.p2({{.*}}) [[SPEC:#[0-9]+]]
; CHECK-NOT: attributes [[READ]] = { {{.*}}speculatable
; CHECK: attributes [[SPEC]] = { {{.*}}speculatable

declare float @llvm.vgpu.sized.fldc.f32.p2(ptr addrspace(2), i32, i32, i32, i32, i32, i32, i32) nounwind willreturn speculatable memory(read)
declare float @llvm.vgpu.fldc.f32.p2(ptr addrspace(2), i32) nounwind willreturn memory(read)

!llvm.module.flags = !{!0}
!0 = !{i32 1, !"vgpu.not.all.resources.bound", i32 1}
