; The module's if-conversion threshold 0: the two-entry phi fold takes at
; most two phis and hoists only instructions that cost nothing (without the
; flag, threshold 1, it takes three phis and hoists an add).
; RUN: opt -S -verify-each -new-gen-sel=false -passes=vgpu-simplifycfg %s \
; RUN:   | FileCheck %s

; Two phis are the limit at threshold 0. The arms differ, so nothing is
; hoisted and the phi fold takes the diamond.
; CHECK-LABEL: define float @two_phis(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    %x = bitcast i32 %a to float
; CHECK-NEXT:    %y = bitcast i32 %b to float
; CHECK-NEXT:    %p = select i1 %c, float %x, float %y
; CHECK-NEXT:    %q = select i1 %c, float 3.000000e+00, float %y
define float @two_phis(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %t, label %f
t:
  %x = bitcast i32 %a to float
  br label %j
f:
  %y = bitcast i32 %b to float
  br label %j
j:
  %p = phi float [ %x, %t ], [ %y, %f ]
  %q = phi float [ 3.0, %t ], [ %y, %f ]
  %r = fsub float %p, %q
  ret float %r
}

; CHECK-LABEL: define float @three_phis(
; CHECK:         %p = phi float
; CHECK-NEXT:    %q = phi float
; CHECK-NEXT:    %s = phi float
define float @three_phis(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %t, label %f
t:
  %x = bitcast i32 %a to float
  br label %j
f:
  %y = bitcast i32 %b to float
  br label %j
j:
  %p = phi float [ %x, %t ], [ %y, %f ]
  %q = phi float [ 3.0, %t ], [ %y, %f ]
  %s = phi float [ 1.0, %t ], [ 2.0, %f ]
  %r = fsub float %p, %q
  %r2 = fadd float %r, %s
  ret float %r2
}

; A bitcast costs nothing and is hoisted.
; CHECK-LABEL: define float @free_side(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    %x = bitcast i32 %a to float
; CHECK-NEXT:    %x.y = select i1 %c, float %x, float %y
define float @free_side(i1 %c, i32 %a, float %y) {
entry:
  br i1 %c, label %t, label %j
t:
  %x = bitcast i32 %a to float
  br label %j
j:
  %p = phi float [ %x, %t ], [ %y, %entry ]
  ret float %p
}

; An add costs 1: over the budget of 0.
; CHECK-LABEL: define i32 @costly_side(
; CHECK:       t:
; CHECK-NEXT:    %x = add i32 %a, 1
; CHECK:         %p = phi i32 [ %x, %t ], [ %a, %entry ]
define i32 @costly_side(i1 %c, i32 %a) {
entry:
  br i1 %c, label %t, label %j
t:
  %x = add i32 %a, 1
  br label %j
j:
  %p = phi i32 [ %x, %t ], [ %a, %entry ]
  ret i32 %p
}

!llvm.module.flags = !{!0}
!0 = !{i32 1, !"simplyfycfg.ifconvert.threshold", i32 0}
