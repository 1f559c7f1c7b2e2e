; Without the constant buffer, private arrays filled with constants or the
; GPU, the pass is LLVM's value numbering.
; RUN: llvm-diff-19 <(opt -S -passes=vgpu-gvn %s) <(opt -S -passes=gvn %s)
; RUN: llvm-diff-19 <(opt -S -passes='vgpu-gvn<no-pre>' %s) <(opt -S -passes='gvn<no-pre>' %s)

define i32 @f(ptr %p, i32 %a, i1 %c) {
entry:
  %x = add i32 %a, 1
  br i1 %c, label %l, label %r
l:
  %y = mul i32 %a, 3
  store i32 %y, ptr %p
  br label %j
r:
  br label %j
j:
  %y2 = mul i32 %a, 3
  %v = load i32, ptr %p
  %x2 = add i32 %a, 1
  %s = add i32 %v, %x2
  %t = add i32 %s, %y2
  %u = add i32 %t, %x
  ret i32 %u
}
