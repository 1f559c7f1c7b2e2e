; Multiply-adds, sad, dp4acc, selects, clamp, nop.with.sync and lastuse.
; Flags: write mask 1; modifiers in bits 4-5, 6-7, 8-9; saturate bit 11.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; dp4acc by chip: one instruction with feature bit 11, two with bit 10.
; RUN: sed 's/mk4kv1/mk5bv1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=DP4
; RUN: sed 's/mk4kv1/mk5av1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=DP2

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare float @llvm.vgpu.mad.f32(float, float, float)
declare half @llvm.vgpu.mad.f16(half, half, half)
declare i16 @llvm.vgpu.imad.i16(i16, i16, i16)
declare i32 @llvm.vgpu.umad32.i32(i32, i32, i32)
declare i32 @llvm.vgpu.sad.i32(i32, i32, i32, i32)
declare i32 @llvm.vgpu.mulhi(i32, i32)
declare i32 @llvm.vgpu.mulshi(i32, i32)
declare i32 @llvm.vgpu.dp4acc(i32, i32, i32, i32)
declare float @llvm.fabs.f32(float)
declare float @llvm.vgpu.absneg.f32(float, i32)
declare float @llvm.vgpu.clamp.f32(float)
declare half @llvm.vgpu.clamp.f16(half)
declare float @llvm.vgpu.selge.f32(float, float, float)
declare float @llvm.vgpu.selgt.f32(float, float, float)
declare float @llvm.vgpu.fselx.f32(float, float, float, i32)
declare i32 @llvm.vgpu.iselx.i32(i32, i32, i32, i32)
declare i8 @llvm.vgpu.iselx.i8(i8, i8, i8, i32)
declare void @llvm.vgpu.nop.with.sync(i32, i32)
declare void @llvm.vgpu.lastuse.v4f32(<4 x float>)

; One instruction each: FMAD16rrr for half floats, IMAD16Lrrr for a half
; result register. mad(fabs(x), c, -y): the factors trade places; a MAD
; source takes only a negation, so the absolute value stays an instruction
; of its own and the negated addend goes into bits 8-9: 1 + 256.
; CHECK-LABEL: name: mads
; CHECK: [[C:%[0-9]+]]:fullrc = FMOVri float 3.000000e+00, 1
; CHECK: FMAD16rrr
; CHECK: {{%[0-9]+}}:halfrc = IMAD16Lrrr
; CHECK: UMAD32rrr
; CHECK: [[X:%[0-9]+]]:fullrc = FADDri [[P:%[0-9]+]], float 1.0
; CHECK-NEXT: [[A:%[0-9]+]]:fullrc = FABSNEGr [[X]], 33
; CHECK: FMAD32rrr [[C]], [[A]], [[P]], 257
define float @mads(float %p, half %h, i16 %i, i32 %u) {
  %m16 = call half @llvm.vgpu.mad.f16(half %h, half %h, half %h)
  %hf = fpext half %m16 to float
  %im = call i16 @llvm.vgpu.imad.i16(i16 %i, i16 %i, i16 %i)
  %if = sitofp i16 %im to float
  %um = call i32 @llvm.vgpu.umad32.i32(i32 %u, i32 %u, i32 %u)
  %uf = uitofp i32 %um to float
  %x = fadd float %p, 1.0
  %ax = call float @llvm.fabs.f32(float %x)
  %np = call float @llvm.vgpu.absneg.f32(float %p, i32 1)
  %m = call float @llvm.vgpu.mad.f32(float %ax, float 3.0, float %np)
  %s0 = fadd float %m, %hf
  %s1 = fadd float %s0, %if
  %s2 = fadd float %s1, %uf
  ret float %s2
}

; sad mode 5 negates the first and third sources (16 + 256) and keeps the
; order; ISAD32 reads the three sources.
; CHECK-LABEL: name: sad
; CHECK: ISAD32rrr [[P:%[0-9]+]], [[Q:%[0-9]+]], {{%[0-9]+}}, 273
define i32 @sad(i32 %p, i32 %q, i32 %s) {
  %r = call i32 @llvm.vgpu.sad.i32(i32 %p, i32 %q, i32 %s, i32 5)
  ret i32 %r
}

; The sixteen steps of the unsigned high word, ending in the sum of the
; high partial words.
; CHECK-LABEL: name: mulhi
; CHECK-COUNT-2: ISHRri {{%[0-9]+}}, 16, 0
; CHECK: UCMP32rr {{%[0-9]+}}, {{%[0-9]+}}, 0, 0
; CHECK: UCMP32rr {{%[0-9]+}}, {{%[0-9]+}}, 0, 0
; CHECK: IADDrr
; CHECK-NEXT: ISHRri {{%[0-9]+}}, 16, 0
; CHECK-NEXT: [[D:%[0-9]+]]:fullrc = IADDrr
; CHECK-NEXT: $r1_b = FMOVrr [[D]]
define i32 @mulhi(i32 %a, i32 %b) {
  %r = call i32 @llvm.vgpu.mulhi(i32 %a, i32 %b)
  ret i32 %r
}

; The signed high word ends in the select of the negated or the plain high
; word by the sign, with the write mask.
; CHECK-LABEL: name: mulshi
; CHECK-COUNT-2: NOTr
; CHECK: XORrr
; CHECK-COUNT-2: NOTr
; CHECK: ICMP32ri {{%[0-9]+}}, 0, 4, 0
; CHECK: [[D:%[0-9]+]]:fullrc = BSELECTrrr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK-NEXT: $r1_b = FMOVrr [[D]]
define i32 @mulshi(i32 %a, i32 %b) {
  %r = call i32 @llvm.vgpu.mulshi(i32 %a, i32 %b)
  ret i32 %r
}

; dp4acc without either feature: mode 0 in twelve instructions, mode 1 in
; sixteen (the signed bytes through CVTr 1797).
; CHECK-LABEL: name: dp4acc
; CHECK: IMOVri 16711935, 0
; CHECK: UMAD32rrr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 81
; CHECK: SHRM32irr 8
; CHECK: IMOVri 255, 0
; CHECK-COUNT-4: CVTr {{%[0-9]+}}, 1797, 0
; DP4-LABEL: name: dp4acc
; DP4: DP4ACCrrr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1
; DP4: DP4ACCrrr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 17
; DP2-LABEL: name: dp4acc
; DP2: [[T:%[0-9]+]]:fullrc = DP2ACCrrr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1
; DP2-NEXT: DP2ACCrrr {{%[0-9]+}}, {{%[0-9]+}}, [[T]], 65
; DP2: [[U:%[0-9]+]]:fullrc = DP2ACCrrr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 17
; DP2-NEXT: DP2ACCrrr {{%[0-9]+}}, {{%[0-9]+}}, [[U]], 81
define i32 @dp4acc(i32 %x, i32 %y, i32 %z) {
  %u = call i32 @llvm.vgpu.dp4acc(i32 %x, i32 %y, i32 %z, i32 0)
  %s = call i32 @llvm.vgpu.dp4acc(i32 %x, i32 %y, i32 %u, i32 1)
  ret i32 %s
}

; clamp(fmul) with the product's one use in the block: the multiply writes
; the clamp's register with the saturate bit (2049); with a second use,
; max(x, x) with 2049; the same for halves (HFMAXrr); a product of another
; block and an integer product are not folded.
; CHECK-LABEL: name: clamps
; CHECK: [[M:%[0-9]+]]:fullrc = FMULrr {{%[0-9]+}}, {{%[0-9]+}}, 2049
; CHECK-NOT: FMAXrr [[M]]
; CHECK: [[N:%[0-9]+]]:fullrc = FMULrr {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK: FMAXrr [[N]], [[N]], 2049
; CHECK: [[H:%[0-9]+]]:halfrc = HFADDrr {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK: HFMAXrr [[H]], [[H]], 2049
; CHECK: bb.1
; CHECK: FMAXrr [[O:%[0-9]+]], [[O]], 2049
define float @clamps(float %a, float %b, half %h) {
  %m = fmul float %a, %b
  %c = call float @llvm.vgpu.clamp.f32(float %m)
  %n = fmul float %b, %b
  %d = call float @llvm.vgpu.clamp.f32(float %n)
  %e = fadd float %n, %d
  %hh = fadd half %h, %h
  %hc = call half @llvm.vgpu.clamp.f16(half %hh)
  %h2 = fadd half %hh, %hc
  %hf = fpext half %h2 to float
  %s = fadd float %c, %e
  %t = fadd float %s, %hf
  %o = fmul float %a, %a
  br label %next
next:
  %oc = call float @llvm.vgpu.clamp.f32(float %o)
  %u = fadd float %t, %oc
  ret float %u
}

; selgt: the compare against 0 (condition 2), then BSELECTrrr with flags 0;
; selge of negated c and a: FSELECTrrr 81 reading c and a; x forms.
; CHECK-LABEL: name: selects
; CHECK: [[T:%[0-9]+]]:fullrc = FCMP32ri [[C:%[0-9]+]], 0, 2, 1
; CHECK: BSELECTrrr {{%[0-9]+}}, [[T]], {{%[0-9]+}}, 0
; CHECK: FSELECTrrr [[A:%[0-9]+]], [[C2:%[0-9]+]], {{%[0-9]+}}, 81
; CHECK: BSELECTrrr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK: BSELECTrrr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK: [[H:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 1540, 0
; CHECK: HISELECTrrr {{%[0-9]+}}, [[H]], {{%[0-9]+}}, 1
define float @selects(float %c, float %a, float %b, i32 %i, i8 %j) {
  %g = call float @llvm.vgpu.selgt.f32(float %c, float %a, float %b)
  %nc = call float @llvm.vgpu.absneg.f32(float %c, i32 1)
  %na = call float @llvm.vgpu.absneg.f32(float %a, i32 1)
  %e = call float @llvm.vgpu.selge.f32(float %nc, float %na, float %b)
  %x0 = call float @llvm.vgpu.fselx.f32(float %nc, float %a, float %b, i32 0)
  %i0 = call i32 @llvm.vgpu.iselx.i32(i32 %i, i32 %i, i32 %i, i32 0)
  %j1 = call i8 @llvm.vgpu.iselx.i8(i8 %j, i8 %j, i8 %j, i32 1)
  %if = sitofp i32 %i0 to float
  %jf = sitofp i8 %j1 to float
  %s0 = fadd float %g, %e
  %s1 = fadd float %s0, %x0
  %s2 = fadd float %s1, %if
  %s3 = fadd float %s2, %jf
  ret float %s3
}

; CHECK-LABEL: name: markers
; CHECK: NOP 5, 12289
; CHECK: EXTENDREGUSE4 [[V:%[0-9]+]], {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 0
define void @markers(<4 x float> %v) {
  call void @llvm.vgpu.nop.with.sync(i32 5, i32 7)
  call void @llvm.vgpu.lastuse.v4f32(<4 x float> %v)
  ret void
}
