; A call passing an image handle is inlined whatever its cost; a noinline
; callee stays a call, and so does a call passing no handle.
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 -inline-threshold=-1000 \
; RUN:   -passes='vgpu-inline-image-calls,cgscc(inline)' %s | FileCheck %s
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 -inline-threshold=-1000 \
; RUN:   -passes='cgscc(inline)' %s | FileCheck %s --check-prefix=PLAIN
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 \
; RUN:   -passes='vgpu-inline-image-calls' %s | FileCheck %s --check-prefix=MARK

define i32 @img(ptr "vgpu.image" %p, i32 %x) {
  %a = add i32 %x, 1
  %b = mul i32 %a, %x
  ret i32 %b
}

define i32 @plain(ptr %p, i32 %x) {
  %a = add i32 %x, 2
  %b = mul i32 %a, %x
  ret i32 %b
}

define i32 @kept(ptr "vgpu.image" %p, i32 %x) noinline {
  %a = sub i32 %x, 3
  ret i32 %a
}

; CHECK-LABEL: define i32 @by_param(
; CHECK-NOT:   call i32 @img
; CHECK:       mul i32
; PLAIN-LABEL: define i32 @by_param(
; PLAIN:       call i32 @img
; MARK-LABEL:  define i32 @by_param(
; MARK:        call i32 @img(ptr %p, i32 %x) #[[AI:[0-9]+]]
define i32 @by_param(ptr %p, i32 %x) {
  %r = call i32 @img(ptr %p, i32 %x)
  ret i32 %r
}

; CHECK-LABEL: define i32 @by_argument(
; CHECK-NOT:   call i32 @plain
; CHECK:       add i32 %x, 2
define i32 @by_argument(ptr %p, i32 %x) {
  %r = call i32 @plain(ptr "vgpu.image" %p, i32 %x)
  ret i32 %r
}

; CHECK-LABEL: define i32 @no_handle(
; CHECK:       call i32 @plain
; CHECK-LABEL: define i32 @noinline_callee(
; CHECK:       call i32 @kept
define i32 @no_handle(ptr %p, i32 %x) {
  %r = call i32 @plain(ptr %p, i32 %x)
  ret i32 %r
}

define i32 @noinline_callee(ptr %p, i32 %x) {
  %r = call i32 @kept(ptr %p, i32 %x)
  ret i32 %r
}

; MARK: attributes #[[AI]] = { alwaysinline }
