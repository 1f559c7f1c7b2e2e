; Private arrays for the constant-array forwarding test (GVNPassesTest):
; which loads take a stored constant is listed there.

declare void @use(ptr)

define <4 x float> @filled(i1 %c) {
entry:
  %a = alloca [4 x <4 x float>]
  br label %fill
fill:
  %e1 = getelementptr [4 x <4 x float>], ptr %a, i32 0, i32 1
  %e2 = getelementptr [4 x <4 x float>], ptr %a, i32 0, i32 2
  %e3 = getelementptr [4 x <4 x float>], ptr %a, i32 0, i32 3
  store <4 x float> <float 1.0, float 1.0, float 1.0, float 1.0>, ptr %a
  store <4 x float> <float 2.0, float 2.0, float 2.0, float 2.0>, ptr %e1
  store <4 x float> <float 3.0, float 3.0, float 3.0, float 3.0>, ptr %e3
  store <4 x float> <float 4.0, float 4.0, float 4.0, float 4.0>, ptr %e2
  store <4 x float> <float 5.0, float 5.0, float 5.0, float 5.0>, ptr %e3
  br i1 %c, label %l, label %r
l:
  %x = load <4 x float>, ptr %e3
  br label %j
r:
  %g = getelementptr [4 x <4 x float>], ptr %a, i32 0, i32 2
  %y = load <4 x float>, ptr %g
  br label %j
j:
  %p = phi <4 x float> [ %x, %l ], [ %y, %r ]
  ret <4 x float> %p
}
; %x takes the later store to element 3, %y element 2.

; Three of four elements: a gap.
define <2 x i32> @gap(i1 %c) {
entry:
  %a = alloca [4 x <2 x i32>]
  %e1 = getelementptr [4 x <2 x i32>], ptr %a, i32 0, i32 1
  %e2 = getelementptr [4 x <2 x i32>], ptr %a, i32 0, i32 2
  store <2 x i32> <i32 1, i32 1>, ptr %a
  store <2 x i32> <i32 2, i32 2>, ptr %e1
  br i1 %c, label %l, label %x
l:
  %v = load <2 x i32>, ptr %e1
  ret <2 x i32> %v
x:
  ret <2 x i32> zeroinitializer
}

; One element stored in another block.
define i32 @two_blocks(i1 %c) {
entry:
  %a = alloca [2 x i32]
  %e1 = getelementptr [2 x i32], ptr %a, i32 0, i32 1
  store i32 1, ptr %a
  br i1 %c, label %s, label %x
s:
  store i32 2, ptr %e1
  br label %x
x:
  %v = load i32, ptr %e1
  ret i32 %v
}

; A zero store in the entry block ahead of the filling block is accepted; a
; zero store after the constant stores would change what the array holds.
define i32 @zero_first(i1 %c) {
entry:
  %a = alloca [2 x i32]
  store [2 x i32] zeroinitializer, ptr %a
  br label %fill
fill:
  %e1 = getelementptr [2 x i32], ptr %a, i32 0, i32 1
  store i32 7, ptr %a
  store i32 8, ptr %e1
  br i1 %c, label %l, label %x
l:
  %v = load i32, ptr %e1
  ret i32 %v
x:
  ret i32 0
}

define i32 @zero_after(i1 %c) {
entry:
  %a = alloca [2 x i32]
  %e1 = getelementptr [2 x i32], ptr %a, i32 0, i32 1
  store i32 7, ptr %a
  store i32 8, ptr %e1
  br i1 %c, label %z, label %l
z:
  store [2 x i32] zeroinitializer, ptr %a
  br label %l
l:
  %v = load i32, ptr %e1
  ret i32 %v
}

; A lane of a stored vector, a variable index, a struct, an escaping address,
; a volatile load and a load of another type than the store's all stay.
define float @lane(i1 %c) {
entry:
  %a = alloca [1 x <4 x float>]
  store <4 x float> <float 1.0, float 2.0, float 3.0, float 4.0>, ptr %a
  br i1 %c, label %l, label %x
l:
  %g = getelementptr [1 x <4 x float>], ptr %a, i32 0, i32 0, i32 1
  %v = load float, ptr %g
  ret float %v
x:
  ret float 0.0
}

define i32 @variable(i1 %c, i32 %i) {
entry:
  %a = alloca [2 x i32]
  %e1 = getelementptr [2 x i32], ptr %a, i32 0, i32 1
  store i32 1, ptr %a
  store i32 2, ptr %e1
  br i1 %c, label %l, label %x
l:
  %v = load i32, ptr %e1
  %gi = getelementptr [2 x i32], ptr %a, i32 0, i32 %i
  %w = load i32, ptr %gi
  %s = add i32 %v, %w
  ret i32 %s
x:
  ret i32 0
}

define i32 @struct(i1 %c) {
entry:
  %a = alloca [2 x { i32 }]
  %e1 = getelementptr [2 x { i32 }], ptr %a, i32 0, i32 1
  store i32 1, ptr %a
  store i32 2, ptr %e1
  br i1 %c, label %l, label %x
l:
  %v = load i32, ptr %e1
  ret i32 %v
x:
  ret i32 0
}

define i32 @escapes(i1 %c) {
entry:
  %a = alloca [2 x i32]
  %e1 = getelementptr [2 x i32], ptr %a, i32 0, i32 1
  store i32 1, ptr %a
  store i32 2, ptr %e1
  call void @use(ptr %a)
  br i1 %c, label %l, label %x
l:
  %v = load i32, ptr %e1
  ret i32 %v
x:
  ret i32 0
}

define <2 x float> @other_type(i1 %c) {
entry:
  %a = alloca [1 x <2 x float>]
  store <2 x float> <float 1.0, float 2.0>, ptr %a
  br i1 %c, label %l, label %x
l:
  %v = load volatile <2 x float>, ptr %a
  %w = load [2 x float], ptr %a
  %w0 = extractvalue [2 x float] %w, 0
  %r = insertelement <2 x float> %v, float %w0, i32 1
  ret <2 x float> %r
x:
  ret <2 x float> zeroinitializer
}
