; Extension folds: extensions of truncations (masks and shift pairs before
; any evaluation in the wide type), truncated clamps taken whole on the GPU,
; zero extensions moved onto a shuffle's inputs.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-instcombine %s | FileCheck %s --check-prefixes=CHECK,GPU
; RUN: opt -S -verify-each -passes=vgpu-instcombine %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,HOST

declare i32 @llvm.vgpu.umin.i32(i32, i32)
declare i32 @llvm.vgpu.imin.i32(i32, i32)
declare i32 @llvm.vgpu.imax.i32(i32, i32)

; A umin whose bound fits the narrow type needs no mask on the GPU.
; CHECK-LABEL: define i32 @umin255(
; CHECK:         [[M:%.*]] = call i32 @llvm.vgpu.umin.i32(i32 %x, i32 255)
; GPU-NEXT:      ret i32 [[M]]
; HOST-NEXT:     [[A:%.*]] = and i32 [[M]], 255
; HOST-NEXT:     ret i32 [[A]]
define i32 @umin255(i32 %x) {
  %m = call i32 @llvm.vgpu.umin.i32(i32 %x, i32 255)
  %t = trunc i32 %m to i8
  %e = zext i8 %t to i32
  ret i32 %e
}
; CHECK-LABEL: define i32 @umin256(
; CHECK:         [[M:%.*]] = call i32 @llvm.vgpu.umin.i32(i32 %x, i32 256)
; CHECK-NEXT:    and i32 [[M]], 255
define i32 @umin256(i32 %x) {
  %m = call i32 @llvm.vgpu.umin.i32(i32 %x, i32 256)
  %t = trunc i32 %m to i8
  %e = zext i8 %t to i32
  ret i32 %e
}
; A bound of -1 is all ones: masked (the GPU's umin fold drops the call).
; CHECK-LABEL: define i32 @umin_all_ones(
; CHECK:         and i32 {{.*}}, 255
define i32 @umin_all_ones(i32 %x) {
  %m = call i32 @llvm.vgpu.umin.i32(i32 %x, i32 -1)
  %t = trunc i32 %m to i8
  %e = zext i8 %t to i32
  ret i32 %e
}
; A wider zero extension of a truncation: the mask named after it.
; CHECK-LABEL: define i64 @wider(
; CHECK:         %t.mask = and i32 %a, 65535
; CHECK-NEXT:    zext {{.*}}i32 %t.mask to i64
define i64 @wider(i32 %a) {
  %t = trunc i32 %a to i16
  %e = zext i16 %t to i64
  ret i64 %e
}
; An imin / imax clamp to [-128, 127] is taken whole on the GPU, either way
; round; a bound outside i8 or two minimums give the shift pair.
; CHECK-LABEL: define i32 @clamp8(
; CHECK:         [[HI:%.*]] = call i32 @llvm.vgpu.imin.i32(
; GPU-NEXT:      ret i32 [[HI]]
; HOST-NEXT:     %sext = shl i32 [[HI]], 24
define i32 @clamp8(i32 %x) {
  %lo = call i32 @llvm.vgpu.imax.i32(i32 %x, i32 -128)
  %hi = call i32 @llvm.vgpu.imin.i32(i32 %lo, i32 127)
  %t = trunc i32 %hi to i8
  %e = sext i8 %t to i32
  ret i32 %e
}
; CHECK-LABEL: define i32 @clamp8_reversed(
; CHECK:         [[LO:%.*]] = call i32 @llvm.vgpu.imax.i32(
; GPU-NEXT:      ret i32 [[LO]]
define i32 @clamp8_reversed(i32 %x) {
  %hi = call i32 @llvm.vgpu.imin.i32(i32 %x, i32 127)
  %lo = call i32 @llvm.vgpu.imax.i32(i32 %hi, i32 -128)
  %t = trunc i32 %lo to i8
  %e = sext i8 %t to i32
  ret i32 %e
}
; CHECK-LABEL: define i32 @clamp8_129(
; CHECK:         %sext = shl i32 %hi, 24
; CHECK-NEXT:    ashr {{.*}}i32 %sext, 24
define i32 @clamp8_129(i32 %x) {
  %lo = call i32 @llvm.vgpu.imax.i32(i32 %x, i32 -129)
  %hi = call i32 @llvm.vgpu.imin.i32(i32 %lo, i32 127)
  %t = trunc i32 %hi to i8
  %e = sext i8 %t to i32
  ret i32 %e
}
; CHECK-LABEL: define i32 @clamp8_128(
; CHECK:         %sext = shl i32 %hi, 24
define i32 @clamp8_128(i32 %x) {
  %lo = call i32 @llvm.vgpu.imax.i32(i32 %x, i32 -128)
  %hi = call i32 @llvm.vgpu.imin.i32(i32 %lo, i32 128)
  %t = trunc i32 %hi to i8
  %e = sext i8 %t to i32
  ret i32 %e
}
; CHECK-LABEL: define i32 @two_mins(
; CHECK:         %sext = shl i32 %hi, 24
define i32 @two_mins(i32 %x) {
  %lo = call i32 @llvm.vgpu.imin.i32(i32 %x, i32 -128)
  %hi = call i32 @llvm.vgpu.imin.i32(i32 %lo, i32 127)
  %t = trunc i32 %hi to i8
  %e = sext i8 %t to i32
  ret i32 %e
}
; A truncation with a second use keeps the extension.
; CHECK-LABEL: define i32 @trunc_two_uses(
; CHECK:         %e = sext i8 %t to i32
define i32 @trunc_two_uses(i32 %x, ptr %p) {
  %t = trunc i32 %x to i8
  store i8 %t, ptr %p
  %e = sext i8 %t to i32
  ret i32 %e
}
; The zero extension of a shuffle of truncations moves onto its inputs
; (LLVM then drops the extensions of truncations for masks); a shuffle of
; loads keeps it.
; CHECK-LABEL: define <2 x i32> @shuffle(
; CHECK:         [[S:%.*]] = shufflevector <2 x i32> %a, <2 x i32> %b, <2 x i32> <i32 0, i32 3>
; CHECK-NEXT:    and <2 x i32> [[S]], <i32 65535, i32 65535>
define <2 x i32> @shuffle(<2 x i32> %a, <2 x i32> %b) {
  %ta = trunc <2 x i32> %a to <2 x i16>
  %tb = trunc <2 x i32> %b to <2 x i16>
  %s = shufflevector <2 x i16> %ta, <2 x i16> %tb, <2 x i32> <i32 0, i32 3>
  %e = zext <2 x i16> %s to <2 x i32>
  ret <2 x i32> %e
}
; CHECK-LABEL: define <2 x i32> @shuffle_loads(
; CHECK:         %s = shufflevector <2 x i16> %la, <2 x i16> %lb
; CHECK-NEXT:    %e = zext <2 x i16> %s to <2 x i32>
define <2 x i32> @shuffle_loads(ptr %p, ptr %q) {
  %la = load <2 x i16>, ptr %p
  %lb = load <2 x i16>, ptr %q
  %s = shufflevector <2 x i16> %la, <2 x i16> %lb, <2 x i32> <i32 0, i32 3>
  %e = zext <2 x i16> %s to <2 x i32>
  ret <2 x i32> %e
}
; Sign extensions of one-bit tests are LLVM's: an i16 test becomes the
; shift pair, an equality with zero the shift and add.
; CHECK-LABEL: define i32 @sext_test16(
; CHECK:         %sext = ashr i16 {{.*}}, 15
; CHECK-NEXT:    sext i16 %sext to i32
define i32 @sext_test16(i16 %x) {
  %m = and i16 %x, 4
  %c = icmp ne i16 %m, 0
  %s = sext i1 %c to i32
  ret i32 %s
}
; CHECK-LABEL: define i32 @sext_test_eq(
; CHECK:         %sext = add {{.*}}i8 {{.*}}, -1
define i32 @sext_test_eq(i8 %x) {
  %m = and i8 %x, 4
  %c = icmp eq i8 %m, 0
  %s = sext i1 %c to i32
  ret i32 %s
}
