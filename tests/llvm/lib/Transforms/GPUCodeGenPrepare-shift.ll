; Shifts fused with a following mask, OR or narrowing, and byte packing
; through vectors of bytes. Before Mk3 only the identities apply.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-codegenprepare %s \
; RUN:   | FileCheck %s
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 -passes=vgpu-codegenprepare %s \
; RUN:   | FileCheck %s --check-prefix=MK2

declare i32 @llvm.vgpu.global.iget.reg.i32(i32, i32)
declare <4 x i8> @llvm.vgpu.icreate.map4.v4i8.i8(i8, i8, i8, i8) nounwind willreturn memory(none)

; MK2-LABEL: define i32 @and_shl(
; MK2-NEXT:  %s = shl i32 %x, %y
; MK2-NEXT:  %r = and i32 %s, 4095
; MK2-LABEL: define i32 @identities(
; MK2-NEXT:  ret i32 %x
; MK2-NOT:   llvm.vgpu.sh

; CHECK-LABEL: define i32 @and_shl(
; CHECK-NEXT:  %1 = call i32 @llvm.vgpu.shlm.i32.i32(i32 %y, i32 %x, i32 4095)
; CHECK-NEXT:  ret i32 %1
define i32 @and_shl(i32 %x, i32 %y) {
  %s = shl i32 %x, %y
  %r = and i32 %s, 4095
  ret i32 %r
}

; CHECK-LABEL: define i32 @identities(
; CHECK-NEXT:  ret i32 %x
define i32 @identities(i32 %x, i32 %y) {
  %a = shl i32 %x, 0
  %b = lshr i32 %a, 0
  %z = and i32 %y, 0
  %r = or i32 %z, %b
  ret i32 %r
}

; A mask of 4096 does not fit; one that is not a constant does.
; CHECK-LABEL: define i32 @and_masks(
; CHECK-NEXT:  %s = shl i32 %x, %y
; CHECK-NEXT:  %big = and i32 %s, 4096
; CHECK-NEXT:  %1 = call i32 @llvm.vgpu.shlm.i32.i32(i32 %y, i32 %x, i32 %z)
; CHECK-NEXT:  %2 = call i32 @llvm.vgpu.shrm.i32.i32(i32 %y, i32 %x, i32 255)
define i32 @and_masks(i32 %x, i32 %y, i32 %z) {
  %s = shl i32 %x, %y
  %big = and i32 %s, 4096
  %var = and i32 %z, %s
  %u = lshr i32 %x, %y
  %lo = and i32 %u, 255
  %t = add i32 %big, %var
  %r = add i32 %t, %lo
  ret i32 %r
}

; A shift of an iget value is never fused.
; CHECK-LABEL: define i32 @iget(
; CHECK:       shl i32 %g, %y
; CHECK-NEXT:  and i32
; CHECK-NEXT:  shl i32 %x, %y
; CHECK-NEXT:  or i32
; CHECK-NOT:   llvm.vgpu.sh
define i32 @iget(i32 %x, i32 %y) {
  %g = call i32 @llvm.vgpu.global.iget.reg.i32(i32 0, i32 0)
  %s = shl i32 %g, %y
  %a = and i32 %s, 15
  %t = shl i32 %x, %y
  %o = or i32 %t, %g
  %r = add i32 %a, %o
  ret i32 %r
}

; CHECK-LABEL: define i32 @or_shifts(
; CHECK-NEXT:  %1 = call i32 @llvm.vgpu.shlg.i32.i32(i32 %y, i32 %x, i32 %z)
; CHECK-NEXT:  %2 = call i32 @llvm.vgpu.shrg.i32.i32(i32 %y, i32 %x, i32 7)
define i32 @or_shifts(i32 %x, i32 %y, i32 %z) {
  %s = shl i32 %x, %y
  %a = or i32 %z, %s
  %u = lshr i32 %x, %y
  %b = or i32 %u, 7
  %r = add i32 %a, %b
  ret i32 %r
}

; Two zero-extended halves packed by 8 combine in their own type.
; CHECK-LABEL: define i32 @pack_halves(
; CHECK-NEXT:  %1 = call i32 @llvm.vgpu.shlg.i32.i16(i16 8, i16 %a, i16 %b)
; CHECK-NEXT:  ret i32 %1
define i32 @pack_halves(i16 %a, i16 %b) {
  %za = zext i16 %a to i32
  %zb = zext i16 %b to i32
  %s = shl i32 %za, 8
  %r = or i32 %s, %zb
  ret i32 %r
}

; CHECK-LABEL: define i8 @trunc_byte(
; CHECK-NEXT:  %1 = call i8 @llvm.vgpu.shrm.i8.i32(i32 0, i32 %x, i32 255)
; CHECK-NEXT:  ret i8 %1
define i8 @trunc_byte(i32 %x) {
  %t = trunc i32 %x to i8
  ret i8 %t
}

; CHECK-LABEL: define i8 @trunc_shifts_byte(
; CHECK-NEXT:  %1 = call i8 @llvm.vgpu.shlm.i8.i32(i32 %y, i32 %x, i32 255)
; CHECK-NEXT:  %2 = call i8 @llvm.vgpu.shrm.i8.i32(i32 %y, i32 %x, i32 255)
define i8 @trunc_shifts_byte(i32 %x, i32 %y) {
  %s = shl i32 %x, %y
  %a = trunc i32 %s to i8
  %u = lshr i32 %x, %y
  %b = trunc i32 %u to i8
  %r = add i8 %a, %b
  ret i8 %r
}

; A plain i32 narrowed to i16 is left to LLVM; shifts, masks and ORs join.
; CHECK-LABEL: define i16 @trunc_half(
; CHECK-NEXT:  %p = trunc i32 %x to i16
; CHECK-NEXT:  %1 = call i16 @llvm.vgpu.shrg.i16.i32(i32 %y, i32 %x, i32 0)
; CHECK-NEXT:  %2 = call i16 @llvm.vgpu.shlg.i16.i32(i32 %y, i32 %x, i32 0)
; CHECK-NEXT:  %3 = call i16 @llvm.vgpu.shrm.i16.i32(i32 0, i32 %x, i32 4095)
; CHECK-NEXT:  %4 = call i16 @llvm.vgpu.shrg.i16.i32(i32 0, i32 %x, i32 %y)
define i16 @trunc_half(i32 %x, i32 %y) {
  %p = trunc i32 %x to i16
  %u = lshr i32 %x, %y
  %a = trunc i32 %u to i16
  %s = shl i32 %x, %y
  %b = trunc i32 %s to i16
  %m = and i32 %x, 4095
  %c = trunc i32 %m to i16
  %o = or i32 %x, %y
  %d = trunc i32 %o to i16
  %r1 = add i16 %p, %a
  %r2 = add i16 %b, %c
  %r3 = add i16 %r1, %r2
  %r = add i16 %r3, %d
  ret i16 %r
}

; A byte of a narrowed value: taken from the wide value while its bits lie
; inside the narrow one; bits 12 to 19 of an i16 are not those of the i32.
; CHECK-LABEL: define i8 @byte_of_narrow(
; CHECK-NEXT:  %1 = call i8 @llvm.vgpu.shrm.i8.i32(i32 4, i32 %x, i32 255)
; CHECK-NEXT:  %t2 = trunc i32 %x to i16
; CHECK-NEXT:  %u2 = lshr i16 %t2, 12
; CHECK-NEXT:  %b = trunc i16 %u2 to i8
define i8 @byte_of_narrow(i32 %x) {
  %t = trunc i32 %x to i16
  %u = lshr i16 %t, 4
  %a = trunc i16 %u to i8
  %t2 = trunc i32 %x to i16
  %u2 = lshr i16 %t2, 12
  %b = trunc i16 %u2 to i8
  %r = add i8 %a, %b
  ret i8 %r
}

; The low byte of a narrowed value comes from the wide one; a narrowing to
; i16 of a narrowed i64 keeps its 16 bits.
; CHECK-LABEL: define i8 @trunc_of_trunc(
; CHECK-NEXT:  %1 = call i8 @llvm.vgpu.shrm.i8.i64(i64 0, i64 %x, i64 255)
; CHECK-LABEL: define i16 @trunc_of_trunc_half(
; CHECK-NEXT:  %t = trunc i64 %x to i32
; CHECK-NEXT:  %h = trunc i32 %t to i16
define i8 @trunc_of_trunc(i64 %x) {
  %t = trunc i64 %x to i16
  %b = trunc i16 %t to i8
  ret i8 %b
}
define i16 @trunc_of_trunc_half(i64 %x) {
  %t = trunc i64 %x to i32
  %h = trunc i32 %t to i16
  ret i16 %h
}

; CHECK-LABEL: define i32 @bitcast_map(
; CHECK-NEXT:  %1 = zext i8 %a to i32
; CHECK-NEXT:  %2 = zext i8 %b to i32
; CHECK-NEXT:  %3 = call i32 @llvm.vgpu.shlg.i32.i32(i32 8, i32 %2, i32 %1)
; CHECK-NEXT:  %4 = zext i8 %c to i32
; CHECK-NEXT:  %5 = call i32 @llvm.vgpu.shlg.i32.i32(i32 16, i32 %4, i32 %3)
; CHECK-NEXT:  %6 = zext i8 %d to i32
; CHECK-NEXT:  %7 = call i32 @llvm.vgpu.shlg.i32.i32(i32 24, i32 %6, i32 %5)
; CHECK-NEXT:  ret i32 %7
define i32 @bitcast_map(i8 %a, i8 %b, i8 %c, i8 %d) {
  %m = call <4 x i8> @llvm.vgpu.icreate.map4.v4i8.i8(i8 %a, i8 %b, i8 %c, i8 %d)
  %r = bitcast <4 x i8> %m to i32
  ret i32 %r
}

; CHECK-LABEL: define i8 @extract_byte(
; CHECK-NEXT:  %1 = call i8 @llvm.vgpu.shrm.i8.i32(i32 16, i32 %x, i32 255)
; CHECK-NEXT:  ret i8 %1
define i8 @extract_byte(i32 %x) {
  %v = bitcast i32 %x to <4 x i8>
  %e = extractelement <4 x i8> %v, i32 2
  ret i8 %e
}

; Byte one of an i16 in i32; the mask of a byte widens with it.
; CHECK-LABEL: define i32 @zext_bytes(
; CHECK-NEXT:  %1 = call i32 @llvm.vgpu.shrm.i32.i16(i16 8, i16 %h, i16 255)
; CHECK-NEXT:  %2 = call i32 @llvm.vgpu.shrm.i32.i32(i32 %y, i32 %x, i32 255)
define i32 @zext_bytes(i16 %h, i32 %x, i32 %y) {
  %u = lshr i16 %h, 8
  %t = trunc i16 %u to i8
  %a = zext i8 %t to i32
  %s = lshr i32 %x, %y
  %b8 = trunc i32 %s to i8
  %b = zext i8 %b8 to i32
  %r = add i32 %a, %b
  ret i32 %r
}
