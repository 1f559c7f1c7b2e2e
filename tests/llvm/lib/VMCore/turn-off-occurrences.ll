; "turn-off" names a pass by its argument: alone it turns off every
; occurrence, with ":n" only occurrence n of the pipeline (from 0). An
; occurrence is a pipeline position, the same for every function.
; RUN: opt -disable-output -debug-pass-manager -turn-off=instcombine:1 \
; RUN:   -passes='instcombine,instcombine,instcombine' %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=ONE
; RUN: opt -disable-output -debug-pass-manager -turn-off=instcombine:0,instcombine:2 \
; RUN:   -passes='instcombine,instcombine,instcombine' %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=ENDS
; RUN: opt -disable-output -debug-pass-manager -turn-off=instcombine:1 -turn-off=instcombine \
; RUN:   -passes='instcombine,instcombine,instcombine' %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=ALL
; An entry ending in ":" ends the list: nothing after it applies.
; RUN: opt -disable-output -debug-pass-manager -turn-off=gvn:,instcombine \
; RUN:   -passes='instcombine,instcombine,instcombine' %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=NONE

; ONE:      Running pass: InstCombinePass on f
; ONE:      Skipping pass: InstCombinePass on f
; ONE-NEXT: Running pass: InstCombinePass on f
; ONE:      Running pass: InstCombinePass on g
; ONE:      Skipping pass: InstCombinePass on g
; ONE-NEXT: Running pass: InstCombinePass on g

; ENDS:      Skipping pass: InstCombinePass on f
; ENDS-NEXT: Running pass: InstCombinePass on f
; ENDS:      Skipping pass: InstCombinePass on f
; ENDS-NEXT: Skipping pass: InstCombinePass on g
; ENDS-NEXT: Running pass: InstCombinePass on g
; ENDS:      Skipping pass: InstCombinePass on g

; ALL-NOT:  Running pass: InstCombinePass
; ALL-COUNT-6: Skipping pass: InstCombinePass
; ALL-NOT:  Running pass: InstCombinePass

; NONE-NOT:  Skipping pass
; NONE-COUNT-6: Running pass: InstCombinePass
; NONE-NOT:  Skipping pass

define i32 @f(i32 %x) {
  %a = add i32 %x, 0
  ret i32 %a
}

define i32 @g(i32 %x) {
  %a = mul i32 %x, 1
  ret i32 %a
}
