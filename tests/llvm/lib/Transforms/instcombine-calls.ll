; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-instcombine %s | FileCheck %s --check-prefix=GPU
; The vectorizer options are read by nothing.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -bb36-vectorize-no-floats -bb36-vectorize-search-limit=7 \
; RUN:   -passes=vgpu-instcombine %s | FileCheck %s --check-prefix=GPU
; RUN: opt -S -verify-each -vgpu-triple=mk1av1-mobile-win32 \
; RUN:   -passes=vgpu-instcombine %s | FileCheck %s --check-prefix=MK1
; RUN: opt -S -verify-each -passes=vgpu-instcombine %s \
; RUN:   | FileCheck %s --check-prefix=HOST

declare float @llvm.vgpu.mad.f32(float, float, float)
declare float @llvm.vgpu.max.f32(float, float)
declare float @llvm.vgpu.min.f32(float, float)
declare i8 @llvm.vgpu.umax.i8(i8, i8)
declare i32 @llvm.vgpu.umax.i32(i32, i32)
declare i16 @llvm.vgpu.umin.i16(i16, i16)
declare i32 @llvm.vgpu.mul16(i16, i16)
declare i32 @llvm.vgpu.umul16(i16, i16)
declare i32 @llvm.vgpu.umul24.i32(i32, i32)
declare i32 @llvm.vgpu.umull16.i32(i32, i32)
declare i32 @llvm.vgpu.uadd.shr.i32(i32, i32)
declare i32 @llvm.vgpu.umad.i32(i32, i32, i32)
declare i16 @llvm.vgpu.umad.i16(i16, i16, i16)
declare i32 @llvm.vgpu.umad24.i32(i32, i32, i32)
declare i32 @llvm.vgpu.umadsh.i32(i32, i32, i32)
declare float @llvm.vgpu.rcp.f32(float)
declare float @llvm.vgpu.absneg.f32(float, i32)
declare float @llvm.fabs.f32(float)
declare i32 @llvm.get.rounding()
declare i32 @llvm.workaround.mask()
declare i32 @llvm.opencl.get.local.id(i32)
declare float @_Z8__cl_powffx(float, float)
declare i32 @llvm.vorx.f322u16.i32.f32(float, i1, i8)

; GPU-LABEL: define float @mad_one(
; GPU-NEXT:    [[R:%.*]] = fadd float %b, %c
; GPU-NEXT:    ret float [[R]]
; HOST-LABEL: define float @mad_one(
; HOST-NEXT:   call float @llvm.vgpu.mad.f32(float 1.000000e+00
define float @mad_one(float %b, float %c) {
  %r = call float @llvm.vgpu.mad.f32(float 1.0, float %b, float %c)
  ret float %r
}

; A zero factor folds only under nnan, ninf and nsz; -0.0 added is a mul.
; A zero factor folds only under nnan, ninf and nsz.
; GPU-LABEL: define float @mad_zero(
; GPU-NEXT:    %r = call float @llvm.vgpu.mad.f32(float 0.000000e+00
; GPU-NEXT:    %s = fadd float %r, %c
define float @mad_zero(float %b, float %c) {
  %r = call float @llvm.vgpu.mad.f32(float 0.0, float %b, float %c)
  %q = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %b, float -0.0, float %c)
  %s = fadd float %r, %q
  ret float %s
}
; GPU-LABEL: define float @mad_negzero(
; GPU-NEXT:    [[R:%.*]] = fmul float %a, %b
define float @mad_negzero(float %a, float %b) {
  %r = call float @llvm.vgpu.mad.f32(float %a, float %b, float -0.0)
  ret float %r
}

; The range of an unsigned source decides; NaN and sitofp sources stay.
; GPU-LABEL: define float @max_range(
; GPU-NEXT:    %x = uitofp i8 %i to float
; GPU-NEXT:    %s1 = fadd float %x, 2.550000e+02
; GPU-NEXT:    %n = call float @llvm.vgpu.max.f32(float 0x7FF8000000000000, float %x)
; GPU-NEXT:    %s2 = fadd float %s1, %n
; GPU-NEXT:    %s3 = fadd float %s2, -5.000000e-01
; GPU-NEXT:    %y = uitofp i32 %j to float
; GPU-NEXT:    %s4 = fadd float %s3, %y
; GPU-NEXT:    %z = sitofp i8 %i to float
; GPU-NEXT:    %k = call float @llvm.vgpu.max.f32(float %z, float 2.550000e+02)
define float @max_range(i8 %i, i32 %j) {
  %x = uitofp i8 %i to float
  %a = call float @llvm.vgpu.max.f32(float 255.0, float %x)
  %s1 = fadd float %x, %a
  %n = call float @llvm.vgpu.max.f32(float 0x7FF8000000000000, float %x)
  %s2 = fadd float %s1, %n
  %m = call float @llvm.vgpu.min.f32(float %x, float -0.5)
  %s3 = fadd float %s2, %m
  %y = uitofp i32 %j to float
  %b = call float @llvm.vgpu.max.f32(float 0.0, float %y)
  %s4 = fadd float %s3, %b
  %z = sitofp i8 %i to float
  %k = call float @llvm.vgpu.max.f32(float %z, float 255.0)
  %s5 = fadd float %s4, %k
  ret float %s5
}

; 255 is the all-ones value only of an 8-bit call.
; GPU-LABEL: define i8 @umax_widths(
; GPU-NEXT:    %w = call i32 @llvm.vgpu.umax.i32(i32 %y, i32 255)
; GPU-NEXT:    %t = trunc i32 %w to i8
; GPU-NEXT:    %s = add i8 %t, -1
define i8 @umax_widths(i8 %x, i32 %y) {
  %n = call i8 @llvm.vgpu.umax.i8(i8 %x, i8 255)
  %w = call i32 @llvm.vgpu.umax.i32(i32 %y, i32 255)
  %t = trunc i32 %w to i8
  %s = add i8 %n, %t
  ret i8 %s
}

; GPU-LABEL: define i16 @umin_fold(
; GPU-NEXT:    ret i16 %x
define i16 @umin_fold(i16 %x) {
  %a = call i16 @llvm.vgpu.umin.i16(i16 %x, i16 -1)
  %z = call i16 @llvm.vgpu.umin.i16(i16 0, i16 %x)
  %r = or i16 %a, %z
  ret i16 %r
}

; The 16-bit multiplies read the low 16 bits of a constant, the 24-bit one
; the low 24 bits; a factor 1 extends the other factor.
; The 16-bit multiplies read the low 16 bits of a constant, the 24-bit one
; the low 24 bits; a factor 1 extends the other factor (sign for mul16) and
; the 24-bit multiply keeps its low 24 bits.
; GPU-LABEL: define i32 @mul_ones(
; GPU-NEXT:    [[A:%.*]] = sext i16 %h to i32
; GPU-NEXT:    [[B:%.*]] = zext i16 %h to i32
; GPU-NEXT:    %s = add nsw i32 [[A]], [[B]]
; GPU-NEXT:    %c = call i32 @llvm.vgpu.umul24.i32(i32 %x, i32 65536)
; GPU-NEXT:    %t = add i32 %s, %c
; GPU-NEXT:    [[D:%.*]] = and i32 %x, 16777215
; GPU-NEXT:    %u = add i32 %t, [[D]]
define i32 @mul_ones(i16 %h, i32 %x) {
  %a = call i32 @llvm.vgpu.mul16(i16 %h, i16 1)
  %b = call i32 @llvm.vgpu.umul16(i16 1, i16 %h)
  %s = add i32 %a, %b
  %c = call i32 @llvm.vgpu.umul24.i32(i32 %x, i32 65536)
  %t = add i32 %s, %c
  %d = call i32 @llvm.vgpu.umul24.i32(i32 %x, i32 1)
  %u = add i32 %t, %d
  ret i32 %u
}

; A factor 1 masks, 65536 is a factor 0, a mask of 16 ones is dropped.
; GPU-LABEL: define i32 @umull16_rules(
; GPU-NEXT:    [[A:%.*]] = and i32 %x, 65535
; GPU-NEXT:    [[B:%.*]] = call i32 @llvm.vgpu.umull16.i32(i32 %y, i32 %x)
; GPU-NEXT:    %s = add i32 [[A]], [[B]]
; GPU-NEXT:    ret i32 %s
define i32 @umull16_rules(i32 %x, i32 %y) {
  %a = call i32 @llvm.vgpu.umull16.i32(i32 %x, i32 1)
  %m = and i32 %y, 196607
  %b = call i32 @llvm.vgpu.umull16.i32(i32 %m, i32 %x)
  %z = call i32 @llvm.vgpu.umull16.i32(i32 65536, i32 %x)
  %s = add i32 %a, %b
  %t = add i32 %s, %z
  ret i32 %t
}

; GPU-LABEL: define i32 @umul16_truncs(
; GPU-NEXT:    [[R:%.*]] = call i32 @llvm.vgpu.umull16.i32(i32 %x, i32 %y)
; GPU-NEXT:    ret i32 [[R]]
define i32 @umul16_truncs(i32 %x, i32 %y) {
  %a = trunc i32 %x to i16
  %b = trunc i32 %y to i16
  %r = call i32 @llvm.vgpu.umul16(i16 %a, i16 %b)
  ret i32 %r
}

; GPU-LABEL: define i32 @uadd_shr(
; GPU-NEXT:    [[A:%.*]] = lshr i32 %x, 1
; GPU-NEXT:    %b = call i32 @llvm.vgpu.uadd.shr.i32(i32 1, i32 %x)
define i32 @uadd_shr(i32 %x) {
  %a = call i32 @llvm.vgpu.uadd.shr.i32(i32 0, i32 %x)
  %b = call i32 @llvm.vgpu.uadd.shr.i32(i32 1, i32 %x)
  %r = add i32 %a, %b
  ret i32 %r
}

; The constant product is of 16-bit factors, its sum wraps at 32 bits;
; 65535 is a negation only in a 16-bit call.
; GPU-LABEL: define i32 @umad_rules(
; GPU-NEXT:    [[K:%.*]] = add i32 %c, 90000
; GPU-NEXT:    [[M:%.*]] = and i32 %x, 65535
; GPU-NEXT:    [[O:%.*]] = add i32 [[M]], [[K]]
; GPU-NEXT:    %n = call i32 @llvm.vgpu.umad.i32(i32 %x, i32 65535, i32 [[O]])
; GPU-NEXT:    [[R:%.*]] = call i32 @llvm.vgpu.umull16.i32(i32 %x, i32 %n)
define i32 @umad_rules(i32 %x, i32 %c) {
  %k = call i32 @llvm.vgpu.umad.i32(i32 300, i32 300, i32 %c)
  %o = call i32 @llvm.vgpu.umad.i32(i32 %x, i32 1, i32 %k)
  %n = call i32 @llvm.vgpu.umad.i32(i32 %x, i32 65535, i32 %o)
  %m = call i32 @llvm.vgpu.umad.i32(i32 %x, i32 %n, i32 0)
  ret i32 %m
}

; GPU-LABEL: define i16 @umad_i16(
; GPU-NEXT:    [[K:%.*]] = add i16 %c, 24464
; GPU-NEXT:    [[N:%.*]] = sub i16 [[K]], %x
; GPU-NEXT:    ret i16 [[N]]
define i16 @umad_i16(i16 %x, i16 %c) {
  %k = call i16 @llvm.vgpu.umad.i16(i16 300, i16 300, i16 %c)
  %n = call i16 @llvm.vgpu.umad.i16(i16 -1, i16 %x, i16 %k)
  ret i16 %n
}

; The 24-bit multiply-add: product of 24-bit factors, a factor 1 masks.
; GPU-LABEL: define i32 @umad24_rules(
; GPU-NEXT:    [[K:%.*]] = add i32 %c, 90000
; GPU-NEXT:    [[M:%.*]] = and i32 %x, 16777215
; GPU-NEXT:    [[O:%.*]] = add i32 [[M]], [[K]]
; GPU-NEXT:    [[P:%.*]] = call i32 @llvm.vgpu.umul24.i32(i32 %x, i32 %y)
define i32 @umad24_rules(i32 %x, i32 %y, i32 %c) {
  %k = call i32 @llvm.vgpu.umad24.i32(i32 300, i32 300, i32 %c)
  %o = call i32 @llvm.vgpu.umad24.i32(i32 1, i32 %x, i32 %k)
  %m = call i32 @llvm.vgpu.umad24.i32(i32 %x, i32 %y, i32 0)
  %r = add i32 %o, %m
  ret i32 %r
}

; The high half of -1 is 65535, which stays (no negation at 32 bits).
; GPU-LABEL: define i32 @umadsh_rules(
; GPU-NEXT:    [[H:%.*]] = lshr i32 %y, 16
; GPU-NEXT:    [[A:%.*]] = add i32 [[H]], %c
; GPU-NEXT:    [[L:%.*]] = and i32 %x, 65535
; GPU-NEXT:    [[B:%.*]] = add i32 [[L]], [[A]]
; GPU-NEXT:    [[H2:%.*]] = lshr i32 %y, 16
; GPU-NEXT:    [[M:%.*]] = call i32 @llvm.vgpu.umull16.i32(i32 %x, i32 [[H2]])
; GPU-NEXT:    %n = call i32 @llvm.vgpu.umadsh.i32(i32 %x, i32 -1, i32 %c)
define i32 @umadsh_rules(i32 %x, i32 %y, i32 %c) {
  %a = call i32 @llvm.vgpu.umadsh.i32(i32 1, i32 %y, i32 %c)
  %b = call i32 @llvm.vgpu.umadsh.i32(i32 %x, i32 65536, i32 %a)
  %m = call i32 @llvm.vgpu.umadsh.i32(i32 %x, i32 %y, i32 0)
  %n = call i32 @llvm.vgpu.umadsh.i32(i32 %x, i32 -1, i32 %c)
  %r = add i32 %b, %m
  %s = add i32 %r, %n
  ret i32 %s
}

; An inexact reciprocal needs the unsafe-algebra flag.
; GPU-LABEL: define float @rcp_consts(
; GPU-NEXT:    %b = call float @llvm.vgpu.rcp.f32(float 3.000000e+00)
; GPU-NEXT:    %s = fadd float %b, 2.500000e-01
; GPU-NEXT:    %t = fadd float %s, 0x3FD5555560000000
define float @rcp_consts() {
  %a = call float @llvm.vgpu.rcp.f32(float 4.0)
  %b = call float @llvm.vgpu.rcp.f32(float 3.0)
  %c = call reassoc float @llvm.vgpu.rcp.f32(float 3.0)
  %s = fadd float %a, %b
  %t = fadd float %s, %c
  ret float %t
}

; neg(neg y) is y; neg(fabs y) is a negated abs; neg(y + 0.0) stays.
; GPU-LABEL: define float @absneg_nest(
; GPU-NEXT:    %a = call float @llvm.vgpu.absneg.f32(float %y, i32 1)
; GPU-NEXT:    [[C:%.*]] = call float @llvm.vgpu.absneg.f32(float %y, i32 2)
; GPU-NEXT:    %p = fadd float %y, 0.000000e+00
; GPU-NEXT:    %d = call float @llvm.vgpu.absneg.f32(float %p, i32 1)
; GPU-NEXT:    [[E:%.*]] = call float @llvm.vgpu.absneg.f32(float %y, i32 0)
; GPU-NEXT:    %s1 = fadd float [[C]], %y
define float @absneg_nest(float %y) {
  %a = call float @llvm.vgpu.absneg.f32(float %y, i32 1)
  %b = call float @llvm.vgpu.absneg.f32(float %a, i32 1)
  %f = call float @llvm.fabs.f32(float %y)
  %c = call float @llvm.vgpu.absneg.f32(float %f, i32 1)
  %p = fadd float %y, 0.0
  %d = call float @llvm.vgpu.absneg.f32(float %p, i32 1)
  %e = call float @llvm.vgpu.absneg.f32(float %p, i32 0)
  %s1 = fadd float %b, %c
  %s2 = fadd float %s1, %d
  %s3 = fadd float %s2, %e
  ret float %s3
}

; The pow prefix matches a longer name; a signed source does not.
; GPU-LABEL: define i32 @pow_special(
; GPU:         [[L:%.*]] = call float @llvm.log2.f32(float %x)
; GPU-NEXT:    [[M:%.*]] = fmul float [[L]], %y
; GPU-NEXT:    [[E:%.*]] = call float @llvm.exp2.f32(float [[M]])
; GPU-NEXT:    %r = call i32 @llvm.vorx.f322u16.i32.f32(float [[E]]
; GPU:         %t = call i32 @llvm.vorx.f322u16.i32.f32(float %q
define i32 @pow_special(i32 %i, float %y) {
  %x = uitofp i32 %i to float
  %p = call float @_Z8__cl_powffx(float %x, float %y)
  %r = call i32 @llvm.vorx.f322u16.i32.f32(float %p, i1 false, i8 0)
  %s = sitofp i32 %i to float
  %q = call float @_Z8__cl_powffx(float %s, float %y)
  %t = call i32 @llvm.vorx.f322u16.i32.f32(float %q, i1 false, i8 0)
  %u = add i32 %r, %t
  ret i32 %u
}

; Rounding 1 and mask 0 on Mk3, rounding 0 (toward zero) and mask 1 on Mk1.
; GPU-LABEL: define i32 @target_values(
; GPU-NEXT:    ret i32 16
; MK1-LABEL: define i32 @target_values(
; MK1-NEXT:    ret i32 1
; HOST-LABEL: define i32 @target_values(
; HOST-NEXT:   call i32 @llvm.get.rounding()
define i32 @target_values() {
  %r = call i32 @llvm.get.rounding()
  %w = call i32 @llvm.workaround.mask()
  %s = shl i32 %r, 4
  %t = or i32 %s, %w
  ret i32 %t
}

; Without a work-group size limit the id is unknown.
; GPU-LABEL: define i32 @local_id(
; GPU-NEXT:    %r = call i32 @llvm.opencl.get.local.id(i32 0)
define i32 @local_id() {
  %r = call i32 @llvm.opencl.get.local.id(i32 0)
  ret i32 %r
}
