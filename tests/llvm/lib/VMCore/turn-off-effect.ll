; A pass that is turned off leaves the IR as it was.
; RUN: opt -S -passes=instcombine %s | FileCheck %s --check-prefix=ON
; RUN: opt -S -turn-off=instcombine -passes=instcombine %s | FileCheck %s --check-prefix=OFF

; ON-LABEL:  define i32 @f(
; ON-NEXT:   ret i32 %x
; OFF-LABEL: define i32 @f(
; OFF-NEXT:  %a = add i32 %x, 0
; OFF-NEXT:  ret i32 %a

define i32 @f(i32 %x) {
  %a = add i32 %x, 0
  ret i32 %a
}
