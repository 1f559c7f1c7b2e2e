; The fiber id by chip: the local linear id from generation 6 on, built from
; local ids and sizes before it; on generation 7 only for a module compiled
; for Mk5a (any revision); never for a module compiled for Mk4n.
; RUN: sed 's/CHIPID/0/' %s | opt -S -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-codegenprepare | FileCheck %s --check-prefix=GEN5
; RUN: sed 's/CHIPID/0/' %s | opt -S -vgpu-triple=mk4av1-mobile-win32 \
; RUN:   -passes=vgpu-codegenprepare | FileCheck %s --check-prefix=LINEAR
; RUN: sed 's/CHIPID/117899523/' %s | opt -S -vgpu-triple=mk5bv1-mobile-win32 \
; RUN:   -passes=vgpu-codegenprepare | FileCheck %s --check-prefix=LINEAR
; RUN: sed 's/CHIPID/117899776/' %s | opt -S -vgpu-triple=mk5bv1-mobile-win32 \
; RUN:   -passes=vgpu-codegenprepare | FileCheck %s --check-prefix=KEPT
; RUN: sed 's/CHIPID/101060101/' %s | opt -S -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-codegenprepare | FileCheck %s --check-prefix=KEPT

@__vorx_gChipID = constant i32 CHIPID

declare i32 @llvm.vgpu.get.fiber.id()

; GEN5-LABEL: define i32 @fiber(
; GEN5-NEXT:  %1 = call i32 @llvm.opencl.get.local.id(i32 2)
; GEN5-NEXT:  %2 = call i32 @llvm.opencl.get.local.size(i32 1)
; GEN5-NEXT:  %3 = call i32 @llvm.opencl.get.local.id(i32 1)
; GEN5-NEXT:  %4 = call i32 @llvm.vgpu.umad24.i32(i32 %1, i32 %2, i32 %3)
; GEN5-NEXT:  %5 = call i32 @llvm.opencl.get.local.size(i32 0)
; GEN5-NEXT:  %6 = call i32 @llvm.opencl.get.local.id(i32 0)
; GEN5-NEXT:  %7 = call i32 @llvm.vgpu.umad24.i32(i32 %4, i32 %5, i32 %6)
; GEN5-NEXT:  %8 = call i32 @llvm.vgpu.globalatomic.opt.WaveSizeMinusOne()
; GEN5-NEXT:  %9 = and i32 %7, %8
; GEN5-NEXT:  ret i32 %9

; LINEAR-LABEL: define i32 @fiber(
; LINEAR-NEXT:  %1 = call i32 @llvm.opencl.get.local.linear.id()
; LINEAR-NEXT:  %2 = call i32 @llvm.vgpu.globalatomic.opt.WaveSizeMinusOne()
; LINEAR-NEXT:  %3 = and i32 %1, %2
; LINEAR-NEXT:  ret i32 %3

; KEPT-LABEL: define i32 @fiber(
; KEPT-NEXT:  %f = call i32 @llvm.vgpu.get.fiber.id()
; KEPT-NEXT:  ret i32 %f
define i32 @fiber() {
  %f = call i32 @llvm.vgpu.get.fiber.id()
  ret i32 %f
}
