; Undefined operands become zero.
; RUN: opt -S -passes=VGPUUndefInitialization %s | FileCheck %s

; CHECK: add i32 %a, 0
; CHECK: phi float [ 0.000000e+00, %entry ], [ %f, %next ]
; CHECK: store <4 x float> <float 1.000000e+00, float 0.000000e+00, float 0.000000e+00, float 2.000000e+00>
define float @main(i32 %a, float %f, ptr %p, i1 %c) {
entry:
  %s = add i32 %a, undef
  store i32 %s, ptr %p
  br i1 %c, label %next, label %done
next:
  br label %done
done:
  %x = phi float [ poison, %entry ], [ %f, %next ]
  store <4 x float> <float 1.0, float undef, float poison, float 2.0>, ptr %p
  ret float %x
}
