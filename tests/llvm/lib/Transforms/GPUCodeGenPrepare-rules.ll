; GPU rewrites of code-generation preparation: multiply-add and absolute
; differences, constant multiplications, compares of a value with itself,
; constant operands of min and max put second, create-map extraction, and
; the uniform marks spread onto unmarked operands. On a non-GPU module only
; LLVM's part would run: nothing changes.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-codegenprepare %s \
; RUN:   | FileCheck %s
; RUN: opt -S -passes=vgpu-codegenprepare %s | FileCheck %s --check-prefix=HOST
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -enable-uniform=false \
; RUN:   -passes=vgpu-codegenprepare %s | FileCheck %s --check-prefix=NOMARK

; HOST-LABEL: define i16 @imad(
; HOST-NEXT:  %m = mul i16 %a, %b
; HOST-NEXT:  %r = add i16 %m, %c
; HOST-LABEL: define i32 @mul_const(
; HOST-NEXT:  %m3 = mul i32 %x, 3
; HOST-NOT:   perwavepmlayoutsafe

; CHECK-LABEL: define i16 @imad(
; CHECK-NEXT:  %1 = call i16 @llvm.vgpu.imad.i16(i16 %a, i16 %b, i16 %c)
; CHECK-NEXT:  ret i16 %1
define i16 @imad(i16 %a, i16 %b, i16 %c) {
  %m = mul i16 %a, %b
  %r = add i16 %m, %c
  ret i16 %r
}

; The fusion is 16-bit only.
; CHECK-LABEL: define i32 @no_imad32(
; CHECK-NEXT:  %m = mul i32 %a, %b
; CHECK-NEXT:  %r = add i32 %m, %c
define i32 @no_imad32(i32 %a, i32 %b, i32 %c) {
  %m = mul i32 %a, %b
  %r = add i32 %m, %c
  ret i32 %r
}

; A second use outside combine calls keeps the multiplication; a combine use
; does not count.
; CHECK-LABEL: define i16 @imad_uses(
; CHECK:       %r1 = add i16 %m1, %c
; CHECK:       call i16 @llvm.vgpu.imad.i16(i16 %a, i16 %c, i16 %b)
; CHECK:       call void @llvm.vgpu.icombine4.i16(i16 %m2,
declare void @llvm.vgpu.icombine4.i16(i16, i16, i16, i16)
define i16 @imad_uses(i16 %a, i16 %b, i16 %c) {
  %m1 = mul i16 %a, %b
  %r1 = add i16 %m1, %c
  %m2 = mul i16 %a, %c
  %r2 = add i16 %m2, %b
  call void @llvm.vgpu.icombine4.i16(i16 %m2, i16 %m2, i16 %m2, i16 %m2)
  %s = add i16 %r1, %m1
  %t = add i16 %s, %r2
  ret i16 %t
}

; CHECK-LABEL: define i16 @imad_shift(
; CHECK-NEXT:  call i16 @llvm.vgpu.imad.i16(i16 %x, i16 8, i16 %y)
define i16 @imad_shift(i16 %x, i16 %y) {
  %s = shl i16 %x, 3
  %r = add i16 %s, %y
  ret i16 %r
}

; A chain of multiply-adds forms from the accumulator.
; CHECK-LABEL: define i16 @imad_chain(
; CHECK-NEXT:  %1 = call i16 @llvm.vgpu.imad.i16(i16 %c, i16 %d, i16 %e)
; CHECK-NEXT:  %2 = call i16 @llvm.vgpu.imad.i16(i16 %a, i16 %b, i16 %1)
; CHECK-NEXT:  ret i16 %2
declare i16 @llvm.vgpu.imad.i16(i16, i16, i16) #0
define i16 @imad_chain(i16 %a, i16 %b, i16 %c, i16 %d, i16 %e) {
  %cd = mul i16 %c, %d
  %p = call i16 @llvm.vgpu.imad.i16(i16 %a, i16 %b, i16 %cd)
  %r = add i16 %p, %e
  ret i16 %r
}

; CHECK-LABEL: define i32 @sad(
; CHECK-NEXT:  call i32 @llvm.vgpu.sad.i32(i32 %a, i32 %b, i32 %c, i32 3)
; CHECK-LABEL: define i32 @sad_const(
; CHECK:       call i32 @llvm.abs.i32
declare i32 @llvm.abs.i32(i32, i1)
define i32 @sad(i32 %a, i32 %b, i32 %c) {
  %d = sub i32 %a, %b
  %abs = call i32 @llvm.abs.i32(i32 %d, i1 false)
  %r = add i32 %abs, %c
  ret i32 %r
}
define i32 @sad_const(i32 %b, i32 %c) {
  %d = sub i32 7, %b
  %abs = call i32 @llvm.abs.i32(i32 %d, i1 false)
  %r = add i32 %abs, %c
  ret i32 %r
}

; x*3, x*8, x*9 on i32; i16 x*9, x*1 left alone; x*0 is 0.
; CHECK-LABEL: define i32 @mul_const(
; CHECK-NEXT:  %1 = call i32 @llvm.vgpu.sad.i32(i32 %x, i32 %x, i32 %x, i32 0)
; CHECK-NEXT:  %2 = shl i32 %x, 3
; CHECK-NEXT:  %3 = shl i32 %x, 3
; CHECK-NEXT:  %4 = add i32 %3, %x
; CHECK-NEXT:  %m1 = mul i32 %x, 1
define i32 @mul_const(i32 %x) {
  %m3 = mul i32 %x, 3
  %m8 = mul i32 %x, 8
  %m9 = mul i32 %x, 9
  %m1 = mul i32 %x, 1
  %m0 = mul i32 %x, 0
  %a = xor i32 %m3, %m8
  %b = xor i32 %a, %m9
  %c = xor i32 %b, %m1
  %d = xor i32 %c, %m0
  ret i32 %d
}
; CHECK-LABEL: define i16 @mul_i16_9(
; CHECK-NEXT:  %m = mul i16 %x, 9
define i16 @mul_i16_9(i16 %x) {
  %m = mul i16 %x, 9
  ret i16 %m
}

; CHECK-LABEL: define float @mad(
; CHECK-NEXT:  call float @llvm.vgpu.mad.f32(float %a, float %b, float %c)
; CHECK-LABEL: define float @msub(
; CHECK-NEXT:  %1 = call float @llvm.vgpu.absneg.f32(float %c, i32 1)
; CHECK-NEXT:  call float @llvm.vgpu.mad.f32(float %a, float %b, float %1)
; CHECK-LABEL: define float @fmul_one(
; CHECK-NEXT:  %s = fadd float %a, %b
; CHECK-NEXT:  ret float %s
define float @mad(float %a, float %b, float %c) {
  %m = fmul float %a, %b
  %r = fadd float %m, %c
  ret float %r
}
define float @msub(float %a, float %b, float %c) {
  %m = fmul float %a, %b
  %r = fsub float %m, %c
  ret float %r
}
define float @fmul_one(float %a, float %b) {
  %s = fadd float %a, %b
  %r = fmul float %s, 1.0
  ret float %r
}

; Accumulating into an existing mad needs reassociation.
; CHECK-LABEL: define float @mad_chain(
; CHECK-NEXT:  %1 = call float @llvm.vgpu.mad.f32(float %c, float %d, float %e)
; CHECK-NEXT:  %2 = call float @llvm.vgpu.mad.f32(float %a, float %b, float %1)
; CHECK-LABEL: define float @mad_chain_strict(
; CHECK:       %r = fadd float %p, %e
declare float @llvm.vgpu.mad.f32(float, float, float) #0
define float @mad_chain(float %a, float %b, float %c, float %d, float %e) {
  %cd = fmul float %c, %d
  %p = call float @llvm.vgpu.mad.f32(float %a, float %b, float %cd)
  %r = fadd reassoc float %p, %e
  ret float %r
}
define float @mad_chain_strict(float %a, float %b, float %c, float %d, float %e) {
  %cd = fmul float %c, %d
  %p = call float @llvm.vgpu.mad.f32(float %a, float %b, float %cd)
  %r = fadd float %p, %e
  ret float %r
}

; CHECK-LABEL: define i1 @icmp_same(
; CHECK-NEXT:  %r = xor i1 true, false
; CHECK-LABEL: define <2 x i1> @icmp_same_vec(
; CHECK-NEXT:  %c = icmp eq <2 x i32> %x, %x
define i1 @icmp_same(i32 %x) {
  %e = icmp eq i32 %x, %x
  %u = icmp ult i32 %x, %x
  %r = xor i1 %e, %u
  ret i1 %r
}
define <2 x i1> @icmp_same_vec(<2 x i32> %x) {
  %c = icmp eq <2 x i32> %x, %x
  ret <2 x i1> %c
}

; CHECK-LABEL: define float @max_swap(
; CHECK-NEXT:  call float @llvm.vgpu.max.f32(float %x, float 2.000000e+00)
declare float @llvm.vgpu.max.f32(float, float)
define float @max_swap(float %x) {
  %r = call float @llvm.vgpu.max.f32(float 2.0, float %x)
  ret float %r
}

; CHECK-LABEL: define i16 @map_extract(
; CHECK-NEXT:  ret i16 %c
declare <4 x i16> @llvm.vgpu.icreate.map4.v4i16.i16(i16, i16, i16, i16) #0
define i16 @map_extract(i16 %a, i16 %b, i16 %c, i16 %d) {
  %m = call <4 x i16> @llvm.vgpu.icreate.map4.v4i16.i16(i16 %a, i16 %b, i16 %c, i16 %d)
  %e = extractelement <4 x i16> %m, i32 2
  ret i16 %e
}

; Unmarked operands take the mark 0 of a 3 or 0, and 1 of a 1; marked ones
; keep theirs; a call of a defined function is not marked.
; CHECK-LABEL: define i32 @marks(
; CHECK-NEXT:  %x = xor i32 %a, 1, !uniform [[U0:![0-9]+]]
; CHECK-NEXT:  %y = xor i32 %x, 2, !uniform [[U0]]
; CHECK-NEXT:  %k = xor i32 %a, 3, !uniform [[U1:![0-9]+]]
; CHECK-NEXT:  %w = xor i32 %k, 4, !uniform [[U1]]
; CHECK-NEXT:  %h = call i32 @helper(i32 %a){{$}}
; CHECK-NEXT:  %z = xor i32 %y, %h, !uniform [[U3:![0-9]+]]
; NOMARK-LABEL: define i32 @marks(
; NOMARK-NEXT:  %x = xor i32 %a, 1{{$}}
define i32 @helper(i32 %a) {
  ret i32 %a
}
define i32 @marks(i32 %a) {
  %x = xor i32 %a, 1
  %y = xor i32 %x, 2
  %k = xor i32 %a, 3
  %w = xor i32 %k, 4, !uniform !1
  %h = call i32 @helper(i32 %a)
  %z = xor i32 %y, %h, !uniform !0
  %r = xor i32 %z, %w
  ret i32 %r
}
; CHECK-DAG: [[U0]] = !{i32 0}
; CHECK-DAG: [[U1]] = !{i32 1}
; CHECK-DAG: [[U3]] = !{i32 3}

attributes #0 = { nounwind willreturn memory(none) }

!0 = !{i32 3}
!1 = !{i32 1}
