; Private arrays filled store by store become one copy, which is then
; replaced by its source or expanded; arrays filled only by whole copies are
; read through the copies' sources.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-private-array-memopt %s | FileCheck %s
; RUN: sed 's/^; PTRALLOCA: //' %s | opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-private-array-memopt | FileCheck %s --check-prefix=PTR
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-private-array-memopt -disable-memcpy-global-private %s | FileCheck %s --check-prefix=NOREDIR
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-private-array-memopt -memcpy-opt=false %s | FileCheck %s --check-prefix=OFF

; A stack array of pointers anywhere in the module stops store aggregation.
; PTR-NOT: aggregatedConst
; OFF-NOT: aggregatedConst
; NOREDIR: @aggregatedConst = internal constant

; CHECK: @[[C4:aggregatedConst]] = internal constant [4 x float] [float 1.000000e+00, float 2.000000e+00, float 3.000000e+00, float 4.000000e+00]
; CHECK: @[[C4O:aggregatedConst.1]] = internal constant [4 x float]
; CHECK: @[[C0213:aggregatedConst.2]] = internal constant [4 x float] [float 1.000000e+00, float 2.000000e+00, float 3.000000e+00, float 4.000000e+00]
; CHECK: @[[CCOPY:aggregatedConst.3]] = internal constant [4 x float]
; CHECK-NOT: aggregatedConst.4 =

; PTRALLOCA: define void @holder() {
; PTRALLOCA:   %p = alloca [2 x ptr]
; PTRALLOCA:   ret void
; PTRALLOCA: }

define float @const4(i32 %i) {
  %a = alloca [4 x float], align 4
  %a0 = getelementptr [4 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [4 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %a3 = getelementptr [4 x float], ptr %a, i32 0, i32 3
  store float 1.0, ptr %a0, align 4
  store float 2.0, ptr %a1, align 4
  store float 3.0, ptr %a2, align 4
  store float 4.0, ptr %a3, align 4
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  ret float %v
}
; Filled with constants, nothing else written: the array is the constant.
; CHECK-LABEL: define float @const4(
; CHECK-NOT:   store
; CHECK:       %p = getelementptr [4 x float], ptr @[[C4]], i32 0, i32 %i
; CHECK-NEXT:  %v = load float, ptr %p
; PTR-LABEL:   define float @const4(
; PTR:         store float 4.0
; OFF-LABEL:   define float @const4(
; OFF:         store float 4.0

define float @const4_other(i32 %i, float %x) {
  %a = alloca [4 x float], align 4
  %b = alloca [2 x float], align 4
  %a0 = getelementptr [4 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [4 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %a3 = getelementptr [4 x float], ptr %a, i32 0, i32 3
  store float 1.0, ptr %a0, align 4
  store float 2.0, ptr %a1, align 4
  store float 3.0, ptr %a2, align 4
  store float 4.0, ptr %a3, align 4
  %b1 = getelementptr [2 x float], ptr %b, i32 0, i32 %i
  store float %x, ptr %b1, align 4
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  %w = load float, ptr %b, align 4
  %r = fadd float %v, %w
  ret float %r
}
; Another private write: the copy is expanded into element loads and stores.
; CHECK-LABEL: define float @const4_other(
; CHECK:       load float, ptr @[[C4O]]
; CHECK-NEXT:  getelementptr [4 x float], ptr %a, i32 0, i32 0
; CHECK-NEXT:  store float
; CHECK-COUNT-3: load float, ptr getelementptr ([4 x float], ptr @[[C4O]]
; CHECK-NOT:   memcpy
; CHECK:       %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i

define float @three(i32 %i) {
  %a = alloca [3 x float], align 4
  %a0 = getelementptr [3 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [3 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [3 x float], ptr %a, i32 0, i32 2
  store float 1.0, ptr %a0, align 4
  store float 2.0, ptr %a1, align 4
  store float 3.0, ptr %a2, align 4
  %p = getelementptr [3 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  ret float %v
}
; 12 bytes: under the 16 a copy needs.
; CHECK-LABEL: define float @three(
; CHECK-COUNT-3: store float

define float @order0213(i32 %i) {
  %a = alloca [4 x float], align 4
  %a0 = getelementptr [4 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [4 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %a3 = getelementptr [4 x float], ptr %a, i32 0, i32 3
  store float 1.0, ptr %a0, align 4
  store float 3.0, ptr %a2, align 4
  store float 2.0, ptr %a1, align 4
  store float 4.0, ptr %a3, align 4
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  ret float %v
}
; CHECK-LABEL: define float @order0213(
; CHECK-NOT:   store
; CHECK:       ptr @[[C0213]], i32 0, i32 %i

define float @twice(i32 %i) {
  %a = alloca [4 x float], align 4
  %a0 = getelementptr [4 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [4 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %a3 = getelementptr [4 x float], ptr %a, i32 0, i32 3
  store float 1.0, ptr %a0, align 4
  store float 2.0, ptr %a1, align 4
  store float 3.0, ptr %a2, align 4
  store float 4.0, ptr %a3, align 4
  store float 5.0, ptr %a1, align 4
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  ret float %v
}
; An element stored twice invalidates the run.
; CHECK-LABEL: define float @twice(
; CHECK-COUNT-5: store float

define float @order1023(i32 %i) {
  %a = alloca [4 x float], align 4
  %a0 = getelementptr [4 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [4 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %a3 = getelementptr [4 x float], ptr %a, i32 0, i32 3
  store float 2.0, ptr %a1, align 4
  store float 1.0, ptr %a0, align 4
  store float 3.0, ptr %a2, align 4
  store float 4.0, ptr %a3, align 4
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  ret float %v
}
; From element 1 the run has two ranges; from element 0 on it covers 12 bytes.
; CHECK-LABEL: define float @order1023(
; CHECK-COUNT-4: store float

define float @undefs(i32 %i) {
  %a = alloca [4 x float], align 4
  %a0 = getelementptr [4 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [4 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %a3 = getelementptr [4 x float], ptr %a, i32 0, i32 3
  store float undef, ptr %a0, align 4
  store float 2.0, ptr %a1, align 4
  store float 3.0, ptr %a2, align 4
  store float 4.0, ptr %a3, align 4
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  ret float %v
}
; CHECK-LABEL: define float @undefs(
; CHECK-COUNT-4: store float

define float @copy(i32 %i) {
  %a = alloca [4 x float], align 4
  %b = alloca [4 x float], align 4
  %a0 = getelementptr [4 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [4 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %a3 = getelementptr [4 x float], ptr %a, i32 0, i32 3
  %b0 = getelementptr [4 x float], ptr %b, i32 0, i32 0
  %b1 = getelementptr [4 x float], ptr %b, i32 0, i32 1
  %b2 = getelementptr [4 x float], ptr %b, i32 0, i32 2
  %b3 = getelementptr [4 x float], ptr %b, i32 0, i32 3
  store float 1.0, ptr %a0, align 4
  store float 2.0, ptr %a1, align 4
  store float 3.0, ptr %a2, align 4
  store float 4.0, ptr %a3, align 4
  %x0 = load float, ptr %a0, align 4
  store float %x0, ptr %b0, align 4
  %x1 = load float, ptr %a1, align 4
  store float %x1, ptr %b1, align 4
  %x2 = load float, ptr %a2, align 4
  store float %x2, ptr %b2, align 4
  %x3 = load float, ptr %a3, align 4
  store float %x3, ptr %b3, align 4
  %p = getelementptr [4 x float], ptr %b, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  ret float %v
}
; Element-wise copy of a constant-filled array: both arrays become the constant.
; CHECK-LABEL: define float @copy(
; CHECK-NOT:   store
; CHECK-NOT:   memcpy
; CHECK:       %p = getelementptr [4 x float], ptr @[[CCOPY]], i32 0, i32 %i

define float @named(i32 %i) {
  %a = alloca [4 x float], align 4
  %a0 = getelementptr [4 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [4 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %a3 = getelementptr [4 x float], ptr %a, i32 0, i32 3
  %x0 = load float, ptr addrspace(8388608) null, align 4
  store float %x0, ptr %a0, align 4
  %x1 = load float, ptr addrspace(8388608) inttoptr (i32 4 to ptr addrspace(8388608)), align 4
  store float %x1, ptr %a1, align 4
  %x2 = load float, ptr addrspace(8388608) inttoptr (i32 8 to ptr addrspace(8388608)), align 4
  store float %x2, ptr %a2, align 4
  %x3 = load float, ptr addrspace(8388608) inttoptr (i32 12 to ptr addrspace(8388608)), align 4
  store float %x3, ptr %a3, align 4
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  ret float %v
}
; Loads of a named space at 0, 4, 8, 12: the array is that space from 0 on.
; CHECK-LABEL: define float @named(
; CHECK-NOT:   store
; CHECK-NOT:   memcpy
; CHECK:       %p = getelementptr [4 x float], ptr addrspace(8388608) null, i32 0, i32 %i
; CHECK-NEXT:  %v = load float, ptr addrspace(8388608) %p

define float @fromarg(ptr addrspace(1) %src, i32 %i) {
  %a = alloca [4 x float], align 4
  call void @llvm.memcpy.p0.p1.i64(ptr %a, ptr addrspace(1) %src, i64 16, i1 false)
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  %q = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %w = load float, ptr %q, align 4
  %r = fadd float %v, %w
  ret float %r
}
; Filled by one copy of its size from an argument: the loads read the
; argument, the copy goes.
; CHECK-LABEL: define float @fromarg(
; CHECK-NOT:   memcpy
; CHECK:       %[[G1:[0-9]+]] = getelementptr [4 x float], ptr addrspace(1) %src, i32 0, i32 %i
; CHECK-NEXT:  load float, ptr addrspace(1) %[[G1]]
; CHECK:       %[[G2:[0-9]+]] = getelementptr [4 x float], ptr addrspace(1) %src, i32 0, i32 2
; CHECK-NEXT:  load float, ptr addrspace(1) %[[G2]]
; NOREDIR-LABEL: define float @fromarg(
; NOREDIR:     call void @llvm.memcpy
; NOREDIR:     load float, ptr %p

define float @fromarg_short(ptr addrspace(1) %src, i32 %i) {
  %a = alloca [4 x float], align 4
  call void @llvm.memcpy.p0.p1.i64(ptr %a, ptr addrspace(1) %src, i64 15, i1 false)
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  ret float %v
}
; CHECK-LABEL: define float @fromarg_short(
; CHECK:       call void @llvm.memcpy.p0.p1.i64(ptr %a, ptr addrspace(1) %src, i64 15, i1 false)
; CHECK:       load float, ptr %p

define void @unread(ptr addrspace(1) %src) {
  %a = alloca [4 x float], align 4
  call void @llvm.memcpy.p0.p1.i64(ptr %a, ptr addrspace(1) %src, i64 16, i1 false)
  ret void
}
; Copies into an array nothing reads are erased.
; CHECK-LABEL: define void @unread(
; CHECK-NEXT:  %a = alloca
; CHECK-NEXT:  ret void
; NOREDIR-LABEL: define void @unread(
; NOREDIR:     call void @llvm.memcpy

define float @readback(i32 %i) {
  %a = alloca [4 x float], align 4
  %a0 = getelementptr [4 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [4 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %a3 = getelementptr [4 x float], ptr %a, i32 0, i32 3
  store float 1.0, ptr %a0, align 4
  %x = load float, ptr %a0, align 4
  store float 2.0, ptr %a1, align 4
  store float 3.0, ptr %a2, align 4
  store float 4.0, ptr %a3, align 4
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  %r = fadd float %v, %x
  ret float %r
}

declare void @llvm.memcpy.p0.p1.i64(ptr, ptr addrspace(1), i64, i1)
; A read of the array between its stores stops the run.
; CHECK-LABEL: define float @readback(
; CHECK-COUNT-4: store float


; CHECK: !disable_simplified_pipeline = !{}
