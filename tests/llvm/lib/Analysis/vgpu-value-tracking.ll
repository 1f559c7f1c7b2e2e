; vgpu-value-tracking writes the GPU's known bits as !range and marks the
; side-effect-free GPU intrinsics speculatable on a GPU triple.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-value-tracking %s | FileCheck %s --check-prefixes=CHECK,GPU
; RUN: opt -S -verify-each -passes=vgpu-value-tracking %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,HOST
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-value-tracking,instcombine %s | FileCheck %s --check-prefix=FOLD
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes='vgpu-value-tracking,function(loop-mssa(licm))' %s \
; RUN:   | FileCheck %s --check-prefix=LICM-GPU
; RUN: opt -S -verify-each -passes='vgpu-value-tracking,function(loop-mssa(licm))' %s \
; RUN:   | FileCheck %s --check-prefix=LICM-HOST

; A group identifier fits in 16 bits.
; CHECK-LABEL: define i32 @group_id(
; CHECK-NEXT:    call i32 @llvm.opencl.get.group.id(i32 0), !range [[R16:![0-9]+]]
; FOLD-LABEL:  define i32 @group_id(
; FOLD-NEXT:     %id = call i32 @llvm.opencl.get.group.id(i32 0)
; FOLD-NEXT:     ret i32 %id

; The required work-group size bounds each dimension (8 x 8 x 1); a
; dimension of 3 takes only the module's limit (1000, so 10 bits).
; CHECK-LABEL: define i32 @local_id_reqd(
; CHECK:         %y = call i32 @llvm.opencl.get.local.id(i32 1), !range [[R8:![0-9]+]]
; CHECK-NEXT:    %z = call i32 @llvm.opencl.get.local.id(i32 2), !range [[R1:![0-9]+]]
; CHECK-NEXT:    %w = call i32 @llvm.opencl.get.local.id(i32 3), !range [[R1024:![0-9]+]]
; FOLD-LABEL:  define i32 @local_id_reqd(
; FOLD:          %r = add nuw nsw i32 %y, %w

; Sizes whose product is below 32 give no bound of their own.
; CHECK-LABEL: define i32 @local_id_small_group(
; CHECK:         call i32 @llvm.opencl.get.local.id(i32 0), !range [[R1024]]

; A marker in another function bounds nothing here.
; CHECK-LABEL: define i32 @local_id_other_function(
; CHECK-NEXT:    call i32 @llvm.opencl.get.local.id(i32 0), !range [[R1024]]

; A mask of high bits is a range; any other mask is not written.
; CHECK-LABEL: define i32 @mask_metadata(
; CHECK-NEXT:    %c = call i32 @opaque(i32 %a), !range [[R256:![0-9]+]]
; CHECK-NEXT:    %n = call i32 @opaque(i32 %a), !valuetracking.knownzero.mask
; FOLD-LABEL:  define i32 @mask_metadata(
; FOLD-NOT:      and i32 %c
; FOLD:          and i32 %n, 255

; A conditional GPU mad is hoisted out of the loop on the GPU only.
; LICM-GPU-LABEL: define float @hoist(
; LICM-GPU-NEXT:  entry:
; LICM-GPU-NEXT:    %m = call float @llvm.vgpu.mad.f32(
; LICM-HOST-LABEL: define float @hoist(
; LICM-HOST:       then:
; LICM-HOST-NEXT:    %m = call float @llvm.vgpu.mad.f32(

; GPU:  declare float @llvm.vgpu.mad.f32(float, float, float) [[SPEC:#[0-9]+]]
; GPU:  declare float @llvm.vgpu.sized.fldc.f32.p2({{.*}}) [[SPECREAD:#[0-9]+]]
; GPU:  attributes [[SPEC]] = { {{.*}}speculatable
; GPU:  attributes [[SPECREAD]] = { {{.*}}speculatable
; HOST-NOT: speculatable
; CHECK-DAG: [[R16]] = !{i32 0, i32 65536}
; CHECK-DAG: [[R8]] = !{i32 0, i32 8}
; CHECK-DAG: [[R1]] = !{i32 0, i32 1}
; CHECK-DAG: [[R1024]] = !{i32 0, i32 1024}
; CHECK-DAG: [[R256]] = !{i32 0, i32 256}

define i32 @group_id() {
  %id = call i32 @llvm.opencl.get.group.id(i32 0)
  %m = and i32 %id, 65535
  ret i32 %m
}

define i32 @local_id_reqd() {
  call void @llvm.opencl.reqd.work.group.size(i32 8, i32 8, i32 1)
  %y = call i32 @llvm.opencl.get.local.id(i32 1)
  %z = call i32 @llvm.opencl.get.local.id(i32 2)
  %w = call i32 @llvm.opencl.get.local.id(i32 3)
  %my = and i32 %y, 7
  %s = add i32 %my, %z
  %r = add i32 %s, %w
  ret i32 %r
}

define i32 @local_id_small_group() {
  call void @llvm.opencl.reqd.work.group.size(i32 4, i32 2, i32 2)
  %x = call i32 @llvm.opencl.get.local.id(i32 0)
  ret i32 %x
}

define i32 @local_id_other_function() {
  %x = call i32 @llvm.opencl.get.local.id(i32 0)
  ret i32 %x
}

define i32 @mask_metadata(i32 %a) {
  %c = call i32 @opaque(i32 %a), !valuetracking.knownzero.mask !0
  %n = call i32 @opaque(i32 %a), !valuetracking.knownzero.mask !1
  %m = and i32 %c, 255
  %k = and i32 %n, 255
  %r = add i32 %m, %k
  ret i32 %r
}

define float @hoist(float %a, float %b, i32 %n, i1 %c) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %latch ]
  %acc = phi float [ 0.0, %entry ], [ %acc1, %latch ]
  br i1 %c, label %then, label %latch
then:
  %m = call float @llvm.vgpu.mad.f32(float %a, float %b, float %a)
  br label %latch
latch:
  %v = phi float [ %m, %then ], [ 0.0, %loop ]
  %acc1 = fadd float %acc, %v
  %i1 = add i32 %i, 1
  %d = icmp eq i32 %i1, %n
  br i1 %d, label %exit, label %loop
exit:
  ret float %acc1
}

declare i32 @llvm.opencl.get.group.id(i32)
declare i32 @llvm.opencl.get.local.id(i32)
declare void @llvm.opencl.reqd.work.group.size(i32, i32, i32)
declare i32 @opaque(i32)
declare float @llvm.vgpu.mad.f32(float, float, float) nounwind willreturn memory(none)
declare float @llvm.vgpu.sized.fldc.f32.p2(ptr addrspace(2), i32, i32, i32, i32, i32, i32, i32) nounwind willreturn memory(read)

!llvm.module.flags = !{!2}
!0 = !{i32 -256}
!1 = !{i32 65280}
!2 = !{i32 1, !"llvm.workgroup_local_size_limit", i32 1000}
