; The per-wave private-memory attribute on Mk3 and later, for functions whose
; allocas are 32-bit integers, arrays of them or structs of such; and the
; late pass: a "sunkaddr" multiplication by a power of two becomes a shift,
; and a shift amount masked to the width loses its mask.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-codegenprepare %s \
; RUN:   | FileCheck %s --check-prefix=MK3
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 -passes=vgpu-codegenprepare %s \
; RUN:   | FileCheck %s --check-prefix=MK2
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-codegenprepare-late %s | FileCheck %s --check-prefix=LATE

; MK3: define void @ints() [[SAFE:#[0-9]+]]
; MK3: define void @none() [[SAFE]]
; MK3: define void @float_alloca() {
; MK3: define void @nested_array() {
; MK3: define void @empty_struct() {
; MK3: attributes [[SAFE]] = { "perwavepmlayoutsafe" }
; MK2-NOT: perwavepmlayoutsafe
define void @ints() {
  %a = alloca [16 x i32]
  %b = alloca { i32, <4 x i32> }
  ret void
}
define void @none() {
  ret void
}
define void @float_alloca() {
  %a = alloca i32
  %f = alloca float
  ret void
}
define void @nested_array() {
  %a = alloca [4 x [4 x i32]]
  ret void
}
define void @empty_struct() {
  %a = alloca {}
  ret void
}

; LATE-LABEL: define i32 @late(
; LATE-NEXT:  %sunkaddr = shl i64 %i, 2
; LATE-NEXT:  %sunkaddr1 = mul i64 %i, 12
; LATE-NEXT:  %m = shl i32 %x, %y
; LATE-NEXT:  %n = lshr i32 %x, %y
; LATE-NEXT:  %k = and i32 %y, 15
; LATE-NEXT:  %o = shl i32 %x, %k
; LATE-NEXT:  %q = and i8 %b, 7
; LATE-NEXT:  %p = shl i8 %b, %q
define i32 @late(i64 %i, i32 %x, i32 %y, i8 %b) {
  %sunkaddr = mul i64 %i, 4
  %sunkaddr1 = mul i64 %i, 12
  %j = and i32 %y, 31
  %m = shl i32 %x, %j
  %n = lshr i32 %x, %j
  %k = and i32 %y, 15
  %o = shl i32 %x, %k
  %q = and i8 %b, 7
  %p = shl i8 %b, %q
  %s = add i64 %sunkaddr, %sunkaddr1
  %t = trunc i64 %s to i32
  %u = add i32 %t, %m
  %v = add i32 %u, %n
  %w = add i32 %v, %o
  %z = zext i8 %p to i32
  %r = add i32 %w, %z
  ret i32 %r
}
