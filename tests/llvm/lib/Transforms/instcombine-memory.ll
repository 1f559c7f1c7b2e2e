; Memory intrinsics in vgpu-instcombine: the memset-only form's two-block
; loops (the late pipeline combiner), the single-block loops of the full
; expansion, and what is never expanded.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes='vgpu-instcombine<expand-mem;memset-only>' %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,EXP,SETONLY
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes='vgpu-instcombine<expand-mem>' %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,EXP,FULL
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes='vgpu-instcombine<switch4>' %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,EARLY
; RUN: opt -S -verify-each -passes='vgpu-instcombine<expand-mem>' %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,EARLY

target datalayout = "e-n32"

@table = constant [16 x i8] zeroinitializer

declare void @llvm.memset.p0.i32(ptr, i8, i32, i1)
declare void @llvm.memcpy.p0.p0.i32(ptr, ptr, i32, i1)
declare void @llvm.memmove.p0.p0.i32(ptr, ptr, i32, i1)

; 40 bytes: two 16-byte stores, then eight bytes from byte 32.
; CHECK-LABEL: define void @set40(
; SETONLY:       for.cond.memset:
; SETONLY-NEXT:    %iv = phi ptr [ %p, %0 ], [ [[N:%.*]], %for.body.memset ]
; SETONLY-NEXT:    %counter = phi i32 [ 0, %0 ], [ [[C:%.*]], %for.body.memset ]
; SETONLY-NEXT:    %isless = icmp slt i32 %counter, 2
; SETONLY-NEXT:    br i1 %isless, label %for.body.memset, label %for.end.memset
; SETONLY:       for.body.memset:
; SETONLY-NEXT:    [[N]] = getelementptr inbounds i8, ptr %iv, i64 16
; SETONLY-NEXT:    [[C]] = add i32 %counter, 1
; SETONLY-NEXT:    store <16 x i8> {{%.*}}, ptr %iv, align 16
; SETONLY:       for.end.memset:
; SETONLY-NEXT:    [[D:%.*]] = getelementptr inbounds i8, ptr %p, i64 32
; SETONLY:         icmp slt i32 %counter{{[0-9]+}}, 8
; SETONLY:         store i8 %v, ptr %iv{{[0-9]+}}, align 1
; FULL:          loop.body.mem:
; FULL:            store <16 x i8> {{%.*}}, ptr {{%.*}}, align 16
; FULL:            icmp eq i32 {{%.*}}, 2
; FULL:          for.end.memset:
; FULL-NEXT:       getelementptr inbounds i8, ptr %p, i64 32
; FULL:          loop.body.mem{{[0-9]+}}:
; FULL:            store i8 %v, ptr {{%.*}}, align 1
; FULL:            icmp eq i32 {{%.*}}, 8
; EARLY:           call void @llvm.memset
; CHECK-NOT:       call void @llvm.memset
; CHECK:           ret void
define void @set40(ptr %p, i8 %v) {
  call void @llvm.memset.p0.i32(ptr align 16 %p, i8 %v, i32 40, i1 false)
  ret void
}

; 48 bytes: three 16-byte stores and no byte loop.
; CHECK-LABEL: define void @set48(
; SETONLY:         icmp slt i32 %counter, 3
; FULL:            icmp eq i32 {{%.*}}, 3
; SETONLY-NOT:     for.cond.memset{{[0-9]}}
; FULL-NOT:        loop.body.mem{{[0-9]}}
; EARLY:           call void @llvm.memset
; CHECK:           ret void
define void @set48(ptr %p) {
  call void @llvm.memset.p0.i32(ptr align 4 %p, i8 7, i32 48, i1 false)
  ret void
}

; 8 bytes: the memset-only form still builds the 16-byte loop (run no
; time); the full form has only the byte loop. No 64-bit store (n32).
; CHECK-LABEL: define void @set8(
; SETONLY:       for.cond.memset:
; SETONLY:         icmp slt i32 %counter{{[0-9]+}}, 8
; FULL-NOT:        store <
; FULL:            store i8 1
; FULL:            icmp eq i32 {{%.*}}, 8
; EXP-NOT:         store i64
; EXP:             ret void
; Without the expansion LLVM's own rule stores 64 bits whatever the legal
; widths.
; EARLY-NEXT:      store i64 72340172838076673
define void @set8(ptr %p) {
  call void @llvm.memset.p0.i32(ptr %p, i8 1, i32 8, i1 false)
  ret void
}

; CHECK-LABEL: define void @set16(
; FULL-NEXT:       store <4 x i32> <i32 16843009, i32 16843009, i32 16843009, i32 16843009>, ptr %p, align 8
; FULL-NEXT:       br label %for.end.memset
; SETONLY:         icmp slt i32 %counter, 1
define void @set16(ptr %p) {
  call void @llvm.memset.p0.i32(ptr align 8 %p, i8 1, i32 16, i1 false)
  ret void
}

; A variable length: a guarded 16-byte loop, then the remainder.
; CHECK-LABEL: define void @setvar(
; EXP:             [[Q:%.*]] = ashr i32 %n, 4
; FULL-NEXT:       [[G:%.*]] = icmp sgt i32 [[Q]], 0
; FULL-NEXT:       br i1 [[G]], label %loop.body.mem, label %for.end.memset
; SETONLY:         icmp slt i32 %counter, [[Q]]
; EXP:           for.end.memset:
; EXP-NEXT:        and i32 %n, -16
; EXP:             [[R:%.*]] = and i32 %n, 15
; FULL:            icmp eq i32 {{%.*}}, [[R]]
; SETONLY:         icmp slt i32 %counter{{[0-9]+}}, [[R]]
; EARLY:           call void @llvm.memset
; CHECK:           ret void
define void @setvar(ptr %p, i32 %n) {
  call void @llvm.memset.p0.i32(ptr %p, i8 0, i32 %n, i1 false)
  ret void
}

; CHECK-LABEL: define void @setvolatile(
; CHECK-NEXT:      call void @llvm.memset.p0.i32(ptr %p, i8 0, i32 40, i1 true)
define void @setvolatile(ptr %p) {
  call void @llvm.memset.p0.i32(ptr %p, i8 0, i32 40, i1 true)
  ret void
}

; A memset of a constant global is dropped on every target.
; CHECK-LABEL: define void @setconst(
; CHECK-NEXT:      ret void
define void @setconst() {
  call void @llvm.memset.p0.i32(ptr @table, i8 0, i32 16, i1 false)
  ret void
}

; The copy is expanded by the full form only.
; CHECK-LABEL: define void @copy40(
; SETONLY-NEXT:    call void @llvm.memcpy
; EARLY-NEXT:      call void @llvm.memcpy
; FULL:            [[V:%.*]] = load <4 x i32>, ptr {{%.*}}, align 4
; FULL-NEXT:       store <4 x i32> [[V]], ptr {{%.*}}, align 4
; FULL:          for.epilog.memcpy:
; FULL-NEXT:       getelementptr inbounds i8, ptr %d, i64 32
; FULL-NEXT:       getelementptr inbounds i8, ptr %s, i64 32
; FULL:            [[B:%.*]] = load i8, ptr
; FULL-NEXT:       store i8 [[B]], ptr
; FULL-NOT:        call void @llvm.memcpy
define void @copy40(ptr %d, ptr %s) {
  call void @llvm.memcpy.p0.p0.i32(ptr align 4 %d, ptr align 4 %s, i32 40, i1 false)
  ret void
}

; CHECK-LABEL: define void @move40(
; CHECK-NEXT:      call void @llvm.memmove
define void @move40(ptr %d, ptr %s) {
  call void @llvm.memmove.p0.p0.i32(ptr %d, ptr %s, i32 40, i1 false)
  ret void
}
