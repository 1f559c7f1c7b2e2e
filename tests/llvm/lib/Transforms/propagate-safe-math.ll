; PropagateInvariant and PropagatePrecise clear the unsafe-algebra flag
; (reassoc, contract, afn) of what invariant and precise values are computed
; from; the other fast-math flags stay.
; RUN: opt -S -verify-each -passes=PropagateInvariant %s \
; RUN:   | FileCheck %s --check-prefix=INV
; RUN: opt -S -verify-each -passes=PropagatePrecise %s \
; RUN:   | FileCheck %s --check-prefix=PRE

; The stored value, what it is computed from and the values stored through
; the same local variable lose the flag; an unrelated value keeps it. An
; instruction tagged with both is a seed of the invariance pass only.
; INV-LABEL: define void @output_store(
; INV:         %m = fmul nnan ninf nsz arcp float %x, %y
; INV-NEXT:    %a = fadd nnan ninf nsz arcp float %m
; INV-NEXT:    %other = fsub nnan ninf nsz arcp float %z, %x
; INV:         %unrelated = fmul fast float %z, %z
; PRE-LABEL: define void @output_store(
; PRE:         %m = fmul fast float
; PRE-NEXT:    %a = fadd fast float
; PRE-NEXT:    %other = fsub fast float

; Invariance follows the condition that decides whether it runs.
; INV-LABEL: define float @branch_condition(
; INV-NEXT:  entry:
; INV-NEXT:    %d = fsub nnan ninf nsz arcp float %x, %y
; INV-NEXT:    %c = fcmp nnan ninf nsz arcp olt float %d
; INV:         %t = fmul nnan ninf nsz arcp float %x

; Precision does not.
; PRE-LABEL: define float @precise_branch(
; PRE-NEXT:  entry:
; PRE-NEXT:    %d = fsub fast float %x, %y
; PRE-NEXT:    %c = fcmp fast olt float %d
; PRE:         %t = fmul nnan ninf nsz arcp float %x
; INV-LABEL: define float @precise_branch(
; INV:         %t = fmul fast float %x

; Arguments of user functions are not followed; intrinsic calls are.
; INV-LABEL: define float @calls(
; INV-NEXT:    %u = fadd fast float %x
; INV-NEXT:    %s = fadd nnan ninf nsz arcp float %x
; INV-NEXT:    %c = call nnan ninf nsz arcp float @user(float %u)
; INV-NEXT:    %i = call nnan ninf nsz arcp float @llvm.fabs.f32(float %s)

; Invariance does not follow stores through a global ...
; INV-LABEL: define void @global_store(
; INV-NEXT:    %a = fadd fast float %x
; INV:         %b = fadd nnan ninf nsz arcp float %y
; ... precision does.
; PRE-LABEL: define void @global_store_precise(
; PRE-NEXT:    %a = fadd nnan ninf nsz arcp float %x
; PRE:         %b = fadd nnan ninf nsz arcp float %y

@g = global float 0.0
@h = global float 0.0

define void @output_store(float %x, float %y, float %z, ptr %out) {
  %tmp = alloca float
  %m = fmul fast float %x, %y
  %a = fadd fast float %m, 1.0
  %other = fsub fast float %z, %x
  store float %other, ptr %tmp
  store float %a, ptr %tmp
  %v = load float, ptr %tmp
  store float %v, ptr %out, !invariant !0, !precise !0
  %unrelated = fmul fast float %z, %z
  store float %unrelated, ptr %out
  ret void
}

define float @branch_condition(float %x, float %y, i1 %q) {
entry:
  %d = fsub fast float %x, %y
  %c = fcmp fast olt float %d, 0.0
  br i1 %c, label %then, label %join
then:
  %t = fmul fast float %x, 2.0, !invariant !0, !precise !0
  br label %join
join:
  %r = phi float [ %t, %then ], [ 0.0, %entry ]
  ret float %r
}

define float @precise_branch(float %x, float %y) {
entry:
  %d = fsub fast float %x, %y
  %c = fcmp fast olt float %d, 0.0
  br i1 %c, label %then, label %join
then:
  %t = fmul fast float %x, 2.0, !precise !0
  br label %join
join:
  %r = phi float [ %t, %then ], [ 0.0, %entry ]
  ret float %r
}

define float @calls(float %x) {
  %u = fadd fast float %x, 1.0
  %s = fadd fast float %x, 2.0
  %c = call fast float @user(float %u)
  %i = call fast float @llvm.fabs.f32(float %s)
  %r = fadd fast float %c, %i, !invariant !0, !precise !0
  ret float %r
}

define void @global_store(float %x, float %y) {
  %a = fadd fast float %x, 1.0
  store float %a, ptr @h
  %b = fadd fast float %y, 1.0
  store float %b, ptr @h, !invariant !0, !precise !0
  ret void
}

define void @global_store_precise(float %x, float %y) {
  %a = fadd fast float %x, 1.0
  store float %a, ptr @g
  %b = fadd fast float %y, 1.0
  store float %b, ptr @g, !precise !0
  ret void
}

declare float @user(float)
declare float @llvm.fabs.f32(float)

!0 = !{i32 0}
