; Control dependences of the basic shapes: a diamond, an if without else, a
; loop latch, nested conditions (the reverse lookup names the last branch),
; an infinite loop and a switch with a successor that never reaches an exit.
; RUN: opt -disable-output -passes='print<vgpu-ctrl-dep>' %s | FileCheck %s

; CHECK-LABEL: Control dependences of 'straight':
; CHECK-NEXT:  Control dependences of 'diamond':
define void @straight() {
entry:
  br label %next
next:
  ret void
}

; CHECK-NEXT: %x controls: %t %e
; CHECK-NEXT: Control dependences of 'if_then':
define void @diamond(i1 %c) {
x:
  br i1 %c, label %t, label %e
t:
  br label %j
e:
  br label %j
j:
  ret void
}

; CHECK-NEXT: %x controls: %t{{$}}
; CHECK-NEXT: Control dependences of 'loop':
define void @if_then(i1 %c) {
x:
  br i1 %c, label %t, label %j
t:
  br label %j
j:
  ret void
}

; CHECK-NEXT: %l controls: %h %b %l{{$}}
; CHECK-NEXT: Control dependences of 'nested':
define void @loop(i1 %c) {
entry:
  br label %h
h:
  br label %b
b:
  br label %l
l:
  br i1 %c, label %h, label %exit
exit:
  ret void
}

; CHECK-NEXT: %outer controls: %inner{{$}}
; CHECK-NEXT: %inner controls: %t{{$}}
; CHECK-NEXT: Control dependences of 'endless':
define void @nested(i1 %a, i1 %b) {
outer:
  br i1 %a, label %inner, label %j
inner:
  br i1 %b, label %t, label %j
t:
  br label %j
j:
  ret void
}

; A block that never reaches an exit still gets a dependence.
; CHECK-NEXT: %x controls: %spin %done{{$}}
; CHECK-NEXT: Control dependences of 'switch':
define void @endless(i1 %c) {
x:
  br i1 %c, label %spin, label %done
spin:
  br label %spin
done:
  ret void
}

; The join does not post-dominate the switch (one way never leaves), so it
; depends on it through both ways that reach it.
; CHECK-NEXT: %x controls: %a %j %spin %b %j{{$}}
define void @switch(i32 %v) {
x:
  switch i32 %v, label %a [ i32 1, label %spin
                            i32 2, label %b ]
a:
  br label %j
spin:
  br label %spin
b:
  br label %j
j:
  ret void
}
