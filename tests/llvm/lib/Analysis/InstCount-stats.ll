; Counts per opcode, plain and weighted by vector width, through -stats. A
; four-lane store counts 1 and 4 Scalar; calls, bit casts and shuffles weigh
; 1; a three-lane compare weighs 3; an fneg counts in the totals only. Without
; the option nothing is counted.
; RUN: opt -disable-output -stats -tarn-count-bc-instr-for-be \
; RUN:   -passes=vgpu-instcount %s 2>&1 | FileCheck %s
; RUN: opt -disable-output -stats -passes=vgpu-instcount %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=OFF --allow-empty

; CHECK-DAG: 1 instcount - Number of BitCast insts{{$}}
; CHECK-DAG: 1 instcount - Number of BitCast insts Scalar
; CHECK-DAG: 1 instcount - Number of Br insts{{$}}
; CHECK-DAG: 2 instcount - Number of Call insts{{$}}
; CHECK-DAG: 2 instcount - Number of Call insts Scalar
; CHECK-DAG: 1 instcount - Number of ICmp insts{{$}}
; CHECK-DAG: 3 instcount - Number of ICmp insts Scalar
; CHECK-DAG: 1 instcount - Number of Load insts{{$}}
; CHECK-DAG: 4 instcount - Number of Load insts Scalar
; CHECK-DAG: 1 instcount - Number of Store insts{{$}}
; CHECK-DAG: 4 instcount - Number of Store insts Scalar
; CHECK-DAG: 1 instcount - Number of ShuffleVector insts Scalar
; CHECK-DAG: 10 instcount - Number of instructions (of all types)
; CHECK-DAG: 18 instcount - Number of instructions Scalar (of all types)
; CHECK-DAG: 2 instcount - Number of basic blocks
; CHECK-DAG: 1 instcount - Number of non-external functions
; CHECK-DAG: 4 instcount - Number of memory instructions
; CHECK-DAG: 1 instcount - Number of mad intrinsics
; CHECK-DAG: 1 instcount - Number of set/get/alloc reg
; OFF-NOT: instcount

@r = external addrspace(1) global i32

declare float @llvm.vgpu.mad.f32(float, float, float)
declare i32 @llvm.vgpu.global.iget.reg.i32(ptr addrspace(1), i32, i32)

define void @f(ptr addrspace(1) %p, <3 x i32> %a, <3 x i32> %b, float %x) {
entry:
  %v = load <4 x float>, ptr addrspace(1) %p
  %w = bitcast <4 x float> %v to <4 x i32>
  %s = shufflevector <4 x i32> %w, <4 x i32> %w, <4 x i32> <i32 3, i32 2, i32 1, i32 0>
  %c = icmp eq <3 x i32> %a, %b
  %m = call float @llvm.vgpu.mad.f32(float %x, float %x, float %x)
  %g = call i32 @llvm.vgpu.global.iget.reg.i32(ptr addrspace(1) @r, i32 0, i32 0)
  %n = fneg float %m
  store <4 x float> %v, ptr addrspace(1) %p
  br label %exit
exit:
  ret void
}
