; Costly expressions of one counted induction variable become table loads.
; RUN: opt -S -passes=precompute-loop-expr %s | FileCheck %s
; RUN: opt -S -disable-pcle -passes=precompute-loop-expr %s | FileCheck %s --check-prefix=OFF

; i * i * i * 7 + 1 over 0..15 (cost 10) is tabled; i * i * i + 5 (cost 7) not.
; CHECK: @tx0 = private constant [16 x i32] [i32 1, i32 8, i32 57, i32 190,
; Step 4 from 4 below 20: values at slots 0, 4, 8, 12, zeros between.
; CHECK: @tx0.1 = private constant [16 x i32] [i32 449, i32 0, i32 0, i32 0, i32 3585, i32 0, i32 0, i32 0, i32 12097, i32 0, i32 0, i32 0, i32 28673, i32 0, i32 0, i32 0]
; Division and remainder by zero give 0; i8 arithmetic wraps at 8 bits.
; CHECK: @tx0.2 = private constant [4 x i8] c"\00d\02."
; OFF-NOT: @tx0

define void @cube(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %a = mul i32 %i, %i
  %b = mul i32 %a, %i
  %c = mul i32 %b, 7
  %d = add i32 %c, 1
  %cheap = add i32 %b, 5
  %p = getelementptr i32, ptr %o, i32 %i
  store i32 %d, ptr %p
  %q = getelementptr i32, ptr %p, i32 16
  store i32 %cheap, ptr %q
  %n = add i32 %i, 1
  %k = icmp slt i32 %n, 16
  br i1 %k, label %h, label %x
x:
  ret void
}
; CHECK-LABEL: define void @cube(
; CHECK:       %txgep = getelementptr inbounds [16 x i32], ptr @tx0, i32 0, i32 %i
; CHECK-NEXT:  %txld = load i32, ptr %txgep
; CHECK-NEXT:  %d = add i32 %c, 1
; CHECK-NEXT:  %cheap = add i32 %b, 5
; CHECK-NEXT:  getelementptr
; CHECK-NEXT:  store i32 %txld
; CHECK-NOT:   txld
; CHECK:       ret void

define void @strided(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ 4, %e ], [ %n, %h ]
  %a = mul i32 %i, %i
  %b = mul i32 %a, %i
  %c = mul i32 %b, 7
  %d = add i32 %c, 1
  %p = getelementptr i32, ptr %o, i32 %i
  store i32 %d, ptr %p
  %n = add i32 %i, 4
  %k = icmp ult i32 %n, 20
  br i1 %k, label %h, label %x
x:
  ret void
}
; CHECK-LABEL: define void @strided(
; CHECK:       [[IX:%.*]] = sub i32 %i, 4
; CHECK-NEXT:  %txgep = getelementptr inbounds [16 x i32], ptr @tx0.1, i32 0, i32 [[IX]]

; m = i * 100 at 8 bits (0, 100, 200, 44), then m / (i & 1) + m % (i | 1)
; + m % (i & 1) over i = 0..3.
define void @narrow(ptr %o) {
e:
  br label %h
h:
  %i = phi i8 [ 0, %e ], [ %n, %h ]
  %m = mul i8 %i, 100
  %z = and i8 %i, 1
  %w = or i8 %i, 1
  %q = udiv i8 %m, %z
  %r = urem i8 %m, %w
  %r0 = srem i8 %m, %z
  %s0 = add i8 %q, %r
  %s = add i8 %s0, %r0
  %p = getelementptr i8, ptr %o, i8 %i
  store i8 %s, ptr %p
  %n = add i8 %i, 1
  %k = icmp slt i8 %n, 4
  br i1 %k, label %h, label %x
x:
  ret void
}
; CHECK-LABEL: define void @narrow(
; CHECK:       %txld = load i8

; Refused: a compare that is not less-than, a bound that is not constant, a
; phi not advanced by the compared add, and two induction variables.
define void @refused(ptr %o, i32 %b) {
e:
  br label %h1
h1:
  %i = phi i32 [ 0, %e ], [ %n, %h1 ]
  %a = mul i32 %i, %i
  %c = mul i32 %a, %i
  %d = mul i32 %c, 7
  %p = getelementptr i32, ptr %o, i32 %i
  store i32 %d, ptr %p
  %n = add i32 %i, 1
  %k = icmp sle i32 %n, 16
  br i1 %k, label %h1, label %h2
h2:
  %j = phi i32 [ 0, %h1 ], [ %jn, %h2 ]
  %ja = mul i32 %j, %j
  %jc = mul i32 %ja, %j
  %jd = mul i32 %jc, 7
  %jp = getelementptr i32, ptr %o, i32 %j
  store i32 %jd, ptr %jp
  %jn = add i32 %j, 1
  %jk = icmp slt i32 %jn, %b
  br i1 %jk, label %h2, label %h3
h3:
  %u = phi i32 [ 0, %h2 ], [ %un, %h3 ]
  %v = phi i32 [ 0, %h2 ], [ %vn, %h3 ]
  %ua = mul i32 %u, %u
  %uc = mul i32 %ua, %u
  %ud = mul i32 %uc, 7
  %up = getelementptr i32, ptr %o, i32 %u
  store i32 %ud, ptr %up
  %un = add i32 %u, 1
  %vn = add i32 %v, 1
  %uk = icmp slt i32 %vn, 8
  br i1 %uk, label %h3, label %x
x:
  ret void
}
; CHECK-LABEL: define void @refused(
; CHECK-NOT:   txld
; CHECK:       ret void
