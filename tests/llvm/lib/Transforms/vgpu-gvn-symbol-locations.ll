; Location queries on the GPU: equal queries merge into the one that
; dominates them, and the texture handles built from them merge with them;
; scalar PRE leaves the queries of sibling blocks where they are, and no
; call keeps the mark that held them back.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-gvn %s | FileCheck %s

@s = external global i16

declare i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr, i16, i32) #0
declare <2 x i16> @llvm.vgpu.icreate.map2.v2i16.i16(i16, i16) #0
declare <4 x float> @sample(<2 x i16>, float) #0

; Three samples of one shadow map in one block: one texture handle.
define float @block(float %c) {
  %a1 = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 1) #1
  %b1 = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 2) #1
  %h1 = call <2 x i16> @llvm.vgpu.icreate.map2.v2i16.i16(i16 %b1, i16 %a1) #1
  %t1 = call <4 x float> @sample(<2 x i16> %h1, float %c) #1
  %x1 = extractelement <4 x float> %t1, i64 0
  %c2 = fadd float %c, 1.0
  %a2 = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 1) #1
  %b2 = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 2) #1
  %h2 = call <2 x i16> @llvm.vgpu.icreate.map2.v2i16.i16(i16 %b2, i16 %a2) #1
  %t2 = call <4 x float> @sample(<2 x i16> %h2, float %c2) #1
  %x2 = extractelement <4 x float> %t2, i64 0
  %c3 = fadd float %c, 2.0
  %a3 = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 1) #1
  %b3 = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 2) #1
  %h3 = call <2 x i16> @llvm.vgpu.icreate.map2.v2i16.i16(i16 %b3, i16 %a3) #1
  %t3 = call <4 x float> @sample(<2 x i16> %h3, float %c3) #1
  %x3 = extractelement <4 x float> %t3, i64 0
  %s12 = fadd float %x1, %x2
  %r = fadd float %s12, %x3
  ret float %r
}
; CHECK-LABEL: define float @block(
; CHECK:       %a1 = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 1) #[[A:[0-9]+]]
; CHECK-NEXT:  %b1 = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 2) #[[A]]
; CHECK-NEXT:  %h1 = call <2 x i16> @llvm.vgpu.icreate.map2.v2i16.i16(i16 %b1, i16 %a1)
; CHECK-NOT:   get.sym.loc
; CHECK-NOT:   icreate.map2
; CHECK:       call <4 x float> @sample(<2 x i16> %h1, float %c2)
; CHECK-NOT:   get.sym.loc
; CHECK-NOT:   icreate.map2
; CHECK:       call <4 x float> @sample(<2 x i16> %h1, float %c3)
; CHECK:       ret float

; A query in each arm stays in its arm (no scalar PRE into the entry or a
; phi at the join); the query after the join that the entry's dominates
; merges into it.
define i16 @arms(i1 %c) {
e:
  %q0 = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 3) #1
  br i1 %c, label %l, label %r
l:
  %ql = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 1) #1
  br label %j
r:
  %qr = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 1) #1
  br label %j
j:
  %p = phi i16 [ %ql, %l ], [ %qr, %r ]
  %qj = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 1) #1
  %q3 = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 3) #1
  %x = add i16 %p, %qj
  %y = add i16 %x, %q3
  ret i16 %y
}
; CHECK-LABEL: define i16 @arms(
; CHECK:       e:
; CHECK-NEXT:  %q0 = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16(ptr nonnull @s, i16 ptrtoint (ptr @s to i16), i32 3) #[[A]]
; CHECK:       l:
; CHECK-NEXT:  %ql = call i16 @llvm.vgpu.get.sym.loc.by.enum
; CHECK:       r:
; CHECK-NEXT:  %qr = call i16 @llvm.vgpu.get.sym.loc.by.enum
; CHECK:       j:
; CHECK-NEXT:  %p = phi i16 [ %ql, %l ], [ %qr, %r ]
; CHECK-NEXT:  %qj = call i16 @llvm.vgpu.get.sym.loc.by.enum
; CHECK-NEXT:  %x = add i16 %p, %qj
; CHECK-NEXT:  %y = add i16 %x, %q0

; CHECK: attributes #[[A]] = { nounwind }

attributes #0 = { nounwind willreturn memory(none) }
attributes #1 = { nounwind }
