; vgpu-verify: from Mk3 on, address-space casts go only between the generic
; space and private, global or local memory; Mk2 and hosts take them all.
; RUN: (opt -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-verify \
; RUN:   -disable-output %s 2>&1 || true) | FileCheck %s --check-prefix=MK3
; RUN: opt -vgpu-triple=mk2av1-mobile-win32 -passes=vgpu-verify -disable-output %s
; RUN: opt -passes=vgpu-verify -disable-output %s

; MK3-NOT:   %to_generic
; MK3-NOT:   %from_generic
; MK3:       AddrSpaceCast requires global/local/private <--> generic
; MK3-NEXT:  %global_to_local = addrspacecast
; MK3-NEXT:  AddrSpaceCast requires global/local/private <--> generic
; MK3-NEXT:  %constant_to_generic = addrspacecast
; MK3-NEXT:  AddrSpaceCast requires global/local/private <--> generic
; MK3-NEXT:  %generic_to_ugpr = addrspacecast
; MK3-NEXT:  AddrSpaceCast requires global/local/private <--> generic
; MK3-NEXT:  %named_to_generic = addrspacecast
; MK3-NOT:   %vector
; MK3:       Broken module found, compilation aborted!

define void @casts(ptr addrspace(3) %l, ptr addrspace(4) %gen, ptr addrspace(1) %g,
                   ptr addrspace(2) %c, ptr addrspace(8388608) %n,
                   <2 x ptr addrspace(1)> %gv) {
  %to_generic = addrspacecast ptr addrspace(3) %l to ptr addrspace(4)
  %from_generic = addrspacecast ptr addrspace(4) %gen to ptr addrspace(1)
  %global_to_local = addrspacecast ptr addrspace(1) %g to ptr addrspace(3)
  %constant_to_generic = addrspacecast ptr addrspace(2) %c to ptr addrspace(4)
  %generic_to_ugpr = addrspacecast ptr addrspace(4) %gen to ptr addrspace(5)
  %named_to_generic = addrspacecast ptr addrspace(8388608) %n to ptr addrspace(4)
  %vector = addrspacecast <2 x ptr addrspace(1)> %gv to <2 x ptr addrspace(3)>
  ret void
}
