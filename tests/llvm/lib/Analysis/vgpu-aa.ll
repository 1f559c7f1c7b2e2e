; vgpu-aa: GPU address spaces are disjoint memories except through the
; generic space and the module's alias metadata (rules a-g); it decides
; only on a GPU triple.
; RUN: opt -vgpu-triple=mk3av1-mobile-win32 -aa-pipeline=vgpu-aa,basic-aa \
; RUN:   -passes=aa-eval -print-all-alias-modref-info -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=GPU
; RUN: opt -aa-pipeline=vgpu-aa,basic-aa -passes=aa-eval \
; RUN:   -print-all-alias-modref-info -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=HOST
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -aa-pipeline=vgpu-aa,basic-aa \
; RUN:   -passes=gvn,dse %s | FileCheck %s --check-prefix=GVN-GPU
; RUN: opt -S -aa-pipeline=vgpu-aa,basic-aa -passes=gvn,dse %s \
; RUN:   | FileCheck %s --check-prefix=GVN-HOST

; Same space (a) and generic (f) are LLVM's; constant (b), uniform
; registers (c) and any other pair (g) never alias.
; A generic pointer cast from local memory is local; llvm.vgpu.vkptr.cast.to.workgroup
; is seen through. Two pointers to one object skip the GPU rules.
; Named spaces alias only within the alias set (d); local memory and a
; named space only when its base is a shared symbol (e), never for a space
; without a base entry.
; GPU-LABEL: Function: spaces:
; GPU-NEXT:  MayAlias: i32 addrspace(1)* %g1, i32 addrspace(1)* %g2
; GPU-NEXT:  NoAlias: i32 addrspace(2)* %c, i32 addrspace(1)* %g1
; GPU-NEXT:  NoAlias: i32 addrspace(2)* %c, i32 addrspace(1)* %g2
; GPU-NEXT:  NoAlias: i32 addrspace(1)* %g1, i32 addrspace(3)* %l
; GPU-NEXT:  NoAlias: i32 addrspace(1)* %g2, i32 addrspace(3)* %l
; GPU-NEXT:  NoAlias: i32 addrspace(2)* %c, i32 addrspace(3)* %l
; GPU-NEXT:  MayAlias: i32 addrspace(1)* %g1, i32 addrspace(4)* %gen
; GPU-NEXT:  MayAlias: i32 addrspace(1)* %g2, i32 addrspace(4)* %gen
; GPU-NEXT:  NoAlias: i32 addrspace(2)* %c, i32 addrspace(4)* %gen
; GPU-NEXT:  MayAlias: i32 addrspace(4)* %gen, i32 addrspace(3)* %l
; GPU-NEXT:  NoAlias: i32 addrspace(1)* %g1, i32 addrspace(5)* %u
; GPU-NEXT:  NoAlias: i32 addrspace(1)* %g2, i32 addrspace(5)* %u
; GPU-NEXT:  NoAlias: i32 addrspace(2)* %c, i32 addrspace(5)* %u
; GPU-NEXT:  NoAlias: i32 addrspace(3)* %l, i32 addrspace(5)* %u
; GPU-NEXT:  NoAlias: i32 addrspace(4)* %gen, i32 addrspace(5)* %u
; GPU-NEXT:  NoAlias: i32 addrspace(1)* %g1, i32* %priv
; GPU-NEXT:  NoAlias: i32 addrspace(1)* %g2, i32* %priv
; GPU-NEXT:  NoAlias: i32 addrspace(2)* %c, i32* %priv
; GPU-NEXT:  NoAlias: i32 addrspace(3)* %l, i32* %priv
; GPU-NEXT:  MayAlias: i32 addrspace(4)* %gen, i32* %priv
; GPU-NEXT:  NoAlias: i32* %priv, i32 addrspace(5)* %u
; GPU-LABEL: Function: casts:
; GPU-NEXT:  NoAlias: i32 addrspace(4)* %lg, i32 addrspace(4)* %wg
; GPU-NEXT:  NoAlias: i32 addrspace(1)* %g, i32 addrspace(4)* %lg
; GPU-NEXT:  MayAlias: i32 addrspace(1)* %g, i32 addrspace(4)* %wg
; GPU-LABEL: Function: same_object:
; GPU-NEXT:  MustAlias: i32* %x, i32 addrspace(1)* %xg
; GPU-LABEL: Function: named:
; GPU-NEXT:  NoAlias: i32 addrspace(8388608)* %n0, i32 addrspace(8388609)* %n1
; GPU-NEXT:  NoAlias: i32 addrspace(8388608)* %n0, i32 addrspace(8388610)* %n2
; GPU-NEXT:  MayAlias: i32 addrspace(8388609)* %n1, i32 addrspace(8388610)* %n2
; GPU-NEXT:  NoAlias: i32 addrspace(8388608)* %n0, i32 addrspace(8388611)* %n3
; GPU-NEXT:  NoAlias: i32 addrspace(8388609)* %n1, i32 addrspace(8388611)* %n3
; GPU-NEXT:  NoAlias: i32 addrspace(8388610)* %n2, i32 addrspace(8388611)* %n3
; GPU-NEXT:  MayAlias: i32 addrspace(3)* %l, i32 addrspace(8388608)* %n0
; GPU-NEXT:  NoAlias: i32 addrspace(3)* %l, i32 addrspace(8388609)* %n1
; GPU-NEXT:  NoAlias: i32 addrspace(3)* %l, i32 addrspace(8388610)* %n2
; GPU-NEXT:  NoAlias: i32 addrspace(3)* %l, i32 addrspace(8388611)* %n3
; GPU-LABEL: Function: global_first:
; GPU-NEXT:  NoAlias: i32 addrspace(3)* %l, i32 addrspace(1)* @gv

; HOST-LABEL: Function: spaces:
; HOST-NOT:   NoAlias
; HOST-LABEL: Function: casts:
; HOST-NOT:   NoAlias
; HOST-LABEL: Function: named:
; HOST-NOT:   NoAlias

; GVN forwards the global store over the local one, and DSE then drops the
; dead global store before a second one, only on the GPU.
; GVN-GPU-LABEL: define i32 @forward(
; GVN-GPU:       ret i32 1
; GVN-HOST-LABEL: define i32 @forward(
; GVN-HOST:       ret i32 %v
; GVN-GPU-LABEL: define void @dead_store(
; GVN-GPU-NEXT:    store i32 2, ptr addrspace(3) %l
; GVN-GPU-NEXT:    load volatile
; GVN-GPU-NEXT:    store i32 3, ptr addrspace(1) %g
; GVN-HOST-LABEL: define void @dead_store(
; GVN-HOST-NEXT:   store i32 1, ptr addrspace(1) %g

@base0 = external addrspace(3) global i32
@base1 = external global i32
@base2 = external global i32
@gv = external addrspace(1) global i32

define void @spaces(ptr addrspace(1) %g1, ptr addrspace(1) %g2, ptr addrspace(2) %c, ptr addrspace(3) %l, ptr addrspace(4) %gen, ptr addrspace(5) %u, ptr %priv) {
  load i32, ptr addrspace(1) %g1
  load i32, ptr addrspace(1) %g2
  load i32, ptr addrspace(2) %c
  load i32, ptr addrspace(3) %l
  load i32, ptr addrspace(4) %gen
  load i32, ptr addrspace(5) %u
  load i32, ptr %priv
  ret void
}

define void @casts(ptr addrspace(3) %l, ptr addrspace(1) %g) {
  %lg = addrspacecast ptr addrspace(3) %l to ptr addrspace(4)
  %wg = call ptr addrspace(4) @llvm.vgpu.vkptr.cast.to.workgroup.p4.p1(ptr addrspace(1) %g)
  load i32, ptr addrspace(4) %lg
  load i32, ptr addrspace(4) %wg
  load i32, ptr addrspace(1) %g
  ret void
}

define void @same_object() {
  %x = alloca i32
  %xg = addrspacecast ptr %x to ptr addrspace(1)
  load i32, ptr %x
  load i32, ptr addrspace(1) %xg
  ret void
}

define void @named(ptr addrspace(8388608) %n0, ptr addrspace(8388609) %n1, ptr addrspace(8388610) %n2, ptr addrspace(8388611) %n3, ptr addrspace(3) %l) {
  load i32, ptr addrspace(8388608) %n0
  load i32, ptr addrspace(8388609) %n1
  load i32, ptr addrspace(8388610) %n2
  load i32, ptr addrspace(8388611) %n3
  load i32, ptr addrspace(3) %l
  ret void
}

define void @global_first(ptr addrspace(3) %l) {
  load i32, ptr addrspace(1) @gv
  load i32, ptr addrspace(3) %l
  ret void
}

define i32 @forward(ptr addrspace(1) %g, ptr addrspace(3) %l) {
  store i32 1, ptr addrspace(1) %g
  store i32 2, ptr addrspace(3) %l
  %v = load i32, ptr addrspace(1) %g
  ret i32 %v
}

define void @dead_store(ptr addrspace(1) %g, ptr addrspace(3) %l) {
  store i32 1, ptr addrspace(1) %g
  store i32 2, ptr addrspace(3) %l
  %v = load volatile i32, ptr addrspace(3) %l
  store i32 3, ptr addrspace(1) %g
  ret void
}

declare ptr addrspace(4) @llvm.vgpu.vkptr.cast.to.workgroup.p4.p1(ptr addrspace(1))

!vgpu.named_addrspace.bases = !{!0, !1, !2}
!0 = !{ptr addrspace(3) @base0}
!1 = !{ptr @base1}
!2 = !{ptr @base2}
!vgpu.symbols.shared = !{!3}
!3 = !{ptr addrspace(3) @base0}
!vgpu.glsl.addrspace.alias.set = !{!4}
!4 = !{i32 8388609, i32 8388610}
