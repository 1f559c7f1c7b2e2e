; ModuleID = 'builtins-matrix'
source_filename = "builtins-matrix"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>, align 16
@products.0 = external global float
@products.1 = external global float
@products.2 = external global float
@products.3 = external global float
@products.4 = external global float
@products.5 = external global float
@products.6 = external global float
@products.7 = external global float
@products.8 = external global float
@products.9 = external global float
@products.10 = external global float
@products.11 = external global float
@products.12 = external global float
@products.13 = external global float
@products.14 = external global float
@products.15 = external global float
@products.16 = external global float
@products.17 = external global float
@products.18 = external global float
@products.19 = external global float
@products.20 = external global float
@products.21 = external global float
@products.22 = external global float
@products.23 = external global float
@products.24 = external global float
@products.25 = external global float
@products.26 = external global float
@products.27 = external global float
@products.28 = external global float
@products.29 = external global float
@products.30 = external global float
@products.31 = external global float
@products.32 = external global float
@products.33 = external global float
@products.34 = external global float
@products.35 = external global float
@products.36 = external global float
@products.37 = external global float
@products.38 = external global float
@products.39 = external global float
@products.40 = external global float
@half_inverse.0 = external global half
@half_inverse.1 = external global half
@half_inverse.2 = external global half
@half_inverse.3 = external global half
@half_inverse.4 = external global half
@half_inverse.5 = external global half
@half_inverse.6 = external global half
@half_inverse.7 = external global half
@half_inverse.8 = external global half
@half_inverse.9 = external global half
@half_inverse.10 = external global half
@half_inverse.11 = external global half

define void @products(float %0, float %1, float %2, float %3, float %4, float %5, float %6, float %7, float %8, float %9, float %10, float %11, float %12, float %13, float %14, float %15, float %16, float %17, float %18, float %19) {
entry:
  %20 = fmul float %12, %19, !combine !0
  %21 = fmul float %13, %19, !combine !2
  %22 = fmul float %14, %19, !combine !3
  %23 = fmul float %15, %19, !combine !4
  %24 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %8, float %18, float %20) #1, !combine !5
  %25 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %9, float %18, float %21) #1, !combine !7
  %26 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %10, float %18, float %22) #1, !combine !8
  %27 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %11, float %18, float %23) #1, !combine !9
  %28 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %4, float %17, float %24) #1, !combine !10
  %29 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %5, float %17, float %25) #1, !combine !12
  %30 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %6, float %17, float %26) #1, !combine !13
  %31 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %7, float %17, float %27) #1, !combine !14
  %32 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %0, float %16, float %28) #1, !combine !15
  %33 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %1, float %16, float %29) #1, !combine !17
  %34 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %2, float %16, float %30) #1, !combine !18
  %35 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %3, float %16, float %31) #1, !combine !19
  %36 = fmul float %19, %3, !combine !20
  %37 = fmul float %19, %7, !combine !22
  %38 = fmul float %19, %11, !combine !23
  %39 = fmul float %19, %15, !combine !24
  %40 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %18, float %2, float %36) #1, !combine !25
  %41 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %18, float %6, float %37) #1, !combine !27
  %42 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %18, float %10, float %38) #1, !combine !28
  %43 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %18, float %14, float %39) #1, !combine !29
  %44 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %17, float %1, float %40) #1, !combine !30
  %45 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %17, float %5, float %41) #1, !combine !32
  %46 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %17, float %9, float %42) #1, !combine !33
  %47 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %17, float %13, float %43) #1, !combine !34
  %48 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %16, float %0, float %44) #1, !combine !35
  %49 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %16, float %4, float %45) #1, !combine !37
  %50 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %16, float %8, float %46) #1, !combine !38
  %51 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float %16, float %12, float %47) #1, !combine !39
  %52 = fmul float %12, %3, !combine !40
  %53 = fmul float %13, %3, !combine !42
  %54 = fmul float %14, %3, !combine !43
  %55 = fmul float %15, %3, !combine !44
  %56 = call float @llvm.vgpu.mad.f32(float %8, float %2, float %52) #1, !combine !45
  %57 = call float @llvm.vgpu.mad.f32(float %9, float %2, float %53) #1, !combine !47
  %58 = call float @llvm.vgpu.mad.f32(float %10, float %2, float %54) #1, !combine !48
  %59 = call float @llvm.vgpu.mad.f32(float %11, float %2, float %55) #1, !combine !49
  %60 = call float @llvm.vgpu.mad.f32(float %4, float %1, float %56) #1, !combine !50
  %61 = call float @llvm.vgpu.mad.f32(float %5, float %1, float %57) #1, !combine !52
  %62 = call float @llvm.vgpu.mad.f32(float %6, float %1, float %58) #1, !combine !53
  %63 = call float @llvm.vgpu.mad.f32(float %7, float %1, float %59) #1, !combine !54
  %64 = call float @llvm.vgpu.mad.f32(float %0, float %0, float %60) #1, !combine !55
  %65 = call float @llvm.vgpu.mad.f32(float %1, float %0, float %61) #1, !combine !57
  %66 = call float @llvm.vgpu.mad.f32(float %2, float %0, float %62) #1, !combine !58
  %67 = call float @llvm.vgpu.mad.f32(float %3, float %0, float %63) #1, !combine !59
  %68 = fmul float %12, %7, !combine !60
  %69 = fmul float %13, %7, !combine !62
  %70 = fmul float %14, %7, !combine !63
  %71 = fmul float %15, %7, !combine !64
  %72 = call float @llvm.vgpu.mad.f32(float %8, float %6, float %68) #1, !combine !65
  %73 = call float @llvm.vgpu.mad.f32(float %9, float %6, float %69) #1, !combine !67
  %74 = call float @llvm.vgpu.mad.f32(float %10, float %6, float %70) #1, !combine !68
  %75 = call float @llvm.vgpu.mad.f32(float %11, float %6, float %71) #1, !combine !69
  %76 = call float @llvm.vgpu.mad.f32(float %4, float %5, float %72) #1, !combine !70
  %77 = call float @llvm.vgpu.mad.f32(float %5, float %5, float %73) #1, !combine !72
  %78 = call float @llvm.vgpu.mad.f32(float %6, float %5, float %74) #1, !combine !73
  %79 = call float @llvm.vgpu.mad.f32(float %7, float %5, float %75) #1, !combine !74
  %80 = call float @llvm.vgpu.mad.f32(float %0, float %4, float %76) #1, !combine !75
  %81 = call float @llvm.vgpu.mad.f32(float %1, float %4, float %77) #1, !combine !77
  %82 = call float @llvm.vgpu.mad.f32(float %2, float %4, float %78) #1, !combine !78
  %83 = call float @llvm.vgpu.mad.f32(float %3, float %4, float %79) #1, !combine !79
  %84 = fmul float %12, %11, !combine !80
  %85 = fmul float %13, %11, !combine !82
  %86 = fmul float %14, %11, !combine !83
  %87 = fmul float %15, %11, !combine !84
  %88 = call float @llvm.vgpu.mad.f32(float %8, float %10, float %84) #1, !combine !85
  %89 = call float @llvm.vgpu.mad.f32(float %9, float %10, float %85) #1, !combine !87
  %90 = call float @llvm.vgpu.mad.f32(float %10, float %10, float %86) #1, !combine !88
  %91 = call float @llvm.vgpu.mad.f32(float %11, float %10, float %87) #1, !combine !89
  %92 = call float @llvm.vgpu.mad.f32(float %4, float %9, float %88) #1, !combine !90
  %93 = call float @llvm.vgpu.mad.f32(float %5, float %9, float %89) #1, !combine !92
  %94 = call float @llvm.vgpu.mad.f32(float %6, float %9, float %90) #1, !combine !93
  %95 = call float @llvm.vgpu.mad.f32(float %7, float %9, float %91) #1, !combine !94
  %96 = call float @llvm.vgpu.mad.f32(float %0, float %8, float %92) #1, !combine !95
  %97 = call float @llvm.vgpu.mad.f32(float %1, float %8, float %93) #1, !combine !97
  %98 = call float @llvm.vgpu.mad.f32(float %2, float %8, float %94) #1, !combine !98
  %99 = call float @llvm.vgpu.mad.f32(float %3, float %8, float %95) #1, !combine !99
  %100 = fmul float %12, %15, !combine !100
  %101 = fmul float %13, %15, !combine !102
  %102 = fmul float %14, %15, !combine !103
  %103 = fmul float %15, %15, !combine !104
  %104 = call float @llvm.vgpu.mad.f32(float %8, float %14, float %100) #1, !combine !105
  %105 = call float @llvm.vgpu.mad.f32(float %9, float %14, float %101) #1, !combine !107
  %106 = call float @llvm.vgpu.mad.f32(float %10, float %14, float %102) #1, !combine !108
  %107 = call float @llvm.vgpu.mad.f32(float %11, float %14, float %103) #1, !combine !109
  %108 = call float @llvm.vgpu.mad.f32(float %4, float %13, float %104) #1, !combine !110
  %109 = call float @llvm.vgpu.mad.f32(float %5, float %13, float %105) #1, !combine !112
  %110 = call float @llvm.vgpu.mad.f32(float %6, float %13, float %106) #1, !combine !113
  %111 = call float @llvm.vgpu.mad.f32(float %7, float %13, float %107) #1, !combine !114
  %112 = call float @llvm.vgpu.mad.f32(float %0, float %12, float %108) #1, !combine !115
  %113 = call float @llvm.vgpu.mad.f32(float %1, float %12, float %109) #1, !combine !117
  %114 = call float @llvm.vgpu.mad.f32(float %2, float %12, float %110) #1, !combine !118
  %115 = call float @llvm.vgpu.mad.f32(float %3, float %12, float %111) #1, !combine !119
  %116 = fmul float %0, %5
  %117 = fmul float %1, %4
  %118 = fsub float %116, %117
  %119 = fmul float %10, %15
  %120 = fmul float %11, %14
  %121 = fsub float %119, %120
  %122 = fmul float %118, %121
  %123 = fmul float %2, %4
  %124 = fmul float %0, %6
  %125 = fsub float %123, %124
  %126 = fmul float %9, %15
  %127 = fmul float %11, %13
  %128 = fsub float %126, %127
  %129 = fmul float %125, %128
  %130 = fadd float %122, %129
  %131 = fmul float %0, %7
  %132 = fmul float %3, %4
  %133 = fsub float %131, %132
  %134 = fmul float %9, %14
  %135 = fmul float %10, %13
  %136 = fsub float %134, %135
  %137 = fmul float %133, %136
  %138 = fadd float %130, %137
  %139 = fmul float %1, %6
  %140 = fmul float %2, %5
  %141 = fsub float %139, %140
  %142 = fmul float %8, %15
  %143 = fmul float %11, %12
  %144 = fsub float %142, %143
  %145 = fmul float %141, %144
  %146 = fadd float %138, %145
  %147 = fmul float %3, %5
  %148 = fmul float %1, %7
  %149 = fsub float %147, %148
  %150 = fmul float %8, %14
  %151 = fmul float %10, %12
  %152 = fsub float %150, %151
  %153 = fmul float %149, %152
  %154 = fadd float %146, %153
  %155 = fmul float %2, %7
  %156 = fmul float %3, %6
  %157 = fsub float %155, %156
  %158 = fmul float %8, %13
  %159 = fmul float %9, %12
  %160 = fsub float %158, %159
  %161 = fmul float %157, %160
  %162 = fadd float %154, %161
  %163 = fmul float %10, %15
  %164 = fmul float %14, %11
  %165 = fmul float %6, %15
  %166 = fmul float %14, %7
  %167 = fmul float %6, %11
  %168 = fmul float %10, %7
  %169 = fmul float %2, %15
  %170 = fmul float %14, %3
  %171 = fmul float %2, %11
  %172 = fmul float %10, %3
  %173 = fmul float %2, %7
  %174 = fmul float %6, %3
  %175 = fmul float %163, %5
  %176 = fmul float %166, %9
  %177 = fadd float %175, %176
  %178 = fmul float %167, %13
  %179 = fadd float %177, %178
  %180 = fmul float %164, %5
  %181 = fmul float %165, %9
  %182 = fadd float %180, %181
  %183 = fmul float %168, %13
  %184 = fadd float %182, %183
  %185 = fsub float %179, %184
  %186 = fmul float %164, %1
  %187 = fmul float %169, %9
  %188 = fadd float %186, %187
  %189 = fmul float %172, %13
  %190 = fadd float %188, %189
  %191 = fmul float %163, %1
  %192 = fmul float %170, %9
  %193 = fadd float %191, %192
  %194 = fmul float %171, %13
  %195 = fadd float %193, %194
  %196 = fsub float %190, %195
  %197 = fmul float %165, %1
  %198 = fmul float %170, %5
  %199 = fadd float %197, %198
  %200 = fmul float %173, %13
  %201 = fadd float %199, %200
  %202 = fmul float %166, %1
  %203 = fmul float %169, %5
  %204 = fadd float %202, %203
  %205 = fmul float %174, %13
  %206 = fadd float %204, %205
  %207 = fsub float %201, %206
  %208 = fmul float %168, %1
  %209 = fmul float %171, %5
  %210 = fadd float %208, %209
  %211 = fmul float %174, %9
  %212 = fadd float %210, %211
  %213 = fmul float %167, %1
  %214 = fmul float %172, %5
  %215 = fadd float %213, %214
  %216 = fmul float %173, %9
  %217 = fadd float %215, %216
  %218 = fsub float %212, %217
  %219 = fmul float %164, %4
  %220 = fmul float %165, %8
  %221 = fadd float %219, %220
  %222 = fmul float %168, %12
  %223 = fadd float %221, %222
  %224 = fmul float %163, %4
  %225 = fmul float %166, %8
  %226 = fadd float %224, %225
  %227 = fmul float %167, %12
  %228 = fadd float %226, %227
  %229 = fsub float %223, %228
  %230 = fmul float %163, %0
  %231 = fmul float %170, %8
  %232 = fadd float %230, %231
  %233 = fmul float %171, %12
  %234 = fadd float %232, %233
  %235 = fmul float %164, %0
  %236 = fmul float %169, %8
  %237 = fadd float %235, %236
  %238 = fmul float %172, %12
  %239 = fadd float %237, %238
  %240 = fsub float %234, %239
  %241 = fmul float %166, %0
  %242 = fmul float %169, %4
  %243 = fadd float %241, %242
  %244 = fmul float %174, %12
  %245 = fadd float %243, %244
  %246 = fmul float %165, %0
  %247 = fmul float %170, %4
  %248 = fadd float %246, %247
  %249 = fmul float %173, %12
  %250 = fadd float %248, %249
  %251 = fsub float %245, %250
  %252 = fmul float %167, %0
  %253 = fmul float %172, %4
  %254 = fadd float %252, %253
  %255 = fmul float %173, %8
  %256 = fadd float %254, %255
  %257 = fmul float %168, %0
  %258 = fmul float %171, %4
  %259 = fadd float %257, %258
  %260 = fmul float %174, %8
  %261 = fadd float %259, %260
  %262 = fsub float %256, %261
  %263 = fmul float %8, %13
  %264 = fmul float %12, %9
  %265 = fmul float %4, %13
  %266 = fmul float %12, %5
  %267 = fmul float %4, %9
  %268 = fmul float %8, %5
  %269 = fmul float %0, %13
  %270 = fmul float %12, %1
  %271 = fmul float %0, %9
  %272 = fmul float %8, %1
  %273 = fmul float %0, %5
  %274 = fmul float %4, %1
  %275 = fmul float %263, %7
  %276 = fmul float %266, %11
  %277 = fadd float %275, %276
  %278 = fmul float %267, %15
  %279 = fadd float %277, %278
  %280 = fmul float %264, %7
  %281 = fmul float %265, %11
  %282 = fadd float %280, %281
  %283 = fmul float %268, %15
  %284 = fadd float %282, %283
  %285 = fsub float %279, %284
  %286 = fmul float %264, %3
  %287 = fmul float %269, %11
  %288 = fadd float %286, %287
  %289 = fmul float %272, %15
  %290 = fadd float %288, %289
  %291 = fmul float %263, %3
  %292 = fmul float %270, %11
  %293 = fadd float %291, %292
  %294 = fmul float %271, %15
  %295 = fadd float %293, %294
  %296 = fsub float %290, %295
  %297 = fmul float %265, %3
  %298 = fmul float %270, %7
  %299 = fadd float %297, %298
  %300 = fmul float %273, %15
  %301 = fadd float %299, %300
  %302 = fmul float %266, %3
  %303 = fmul float %269, %7
  %304 = fadd float %302, %303
  %305 = fmul float %274, %15
  %306 = fadd float %304, %305
  %307 = fsub float %301, %306
  %308 = fmul float %268, %3
  %309 = fmul float %271, %7
  %310 = fadd float %308, %309
  %311 = fmul float %274, %11
  %312 = fadd float %310, %311
  %313 = fmul float %267, %3
  %314 = fmul float %272, %7
  %315 = fadd float %313, %314
  %316 = fmul float %273, %11
  %317 = fadd float %315, %316
  %318 = fsub float %312, %317
  %319 = fmul float %265, %10
  %320 = fmul float %268, %14
  %321 = fadd float %319, %320
  %322 = fmul float %264, %6
  %323 = fadd float %321, %322
  %324 = fmul float %267, %14
  %325 = fmul float %263, %6
  %326 = fadd float %324, %325
  %327 = fmul float %266, %10
  %328 = fadd float %326, %327
  %329 = fsub float %323, %328
  %330 = fmul float %271, %14
  %331 = fmul float %263, %2
  %332 = fadd float %330, %331
  %333 = fmul float %270, %10
  %334 = fadd float %332, %333
  %335 = fmul float %269, %10
  %336 = fmul float %272, %14
  %337 = fadd float %335, %336
  %338 = fmul float %264, %2
  %339 = fadd float %337, %338
  %340 = fsub float %334, %339
  %341 = fmul float %269, %6
  %342 = fmul float %274, %14
  %343 = fadd float %341, %342
  %344 = fmul float %266, %2
  %345 = fadd float %343, %344
  %346 = fmul float %273, %14
  %347 = fmul float %265, %2
  %348 = fadd float %346, %347
  %349 = fmul float %270, %6
  %350 = fadd float %348, %349
  %351 = fsub float %345, %350
  %352 = fmul float %273, %10
  %353 = fmul float %267, %2
  %354 = fadd float %352, %353
  %355 = fmul float %272, %6
  %356 = fadd float %354, %355
  %357 = fmul float %271, %6
  %358 = fmul float %274, %10
  %359 = fadd float %357, %358
  %360 = fmul float %268, %2
  %361 = fadd float %359, %360
  %362 = fsub float %356, %361
  %363 = fmul float %0, %185
  %364 = fmul float %4, %196
  %365 = fadd float %363, %364
  %366 = fmul float %8, %207
  %367 = fadd float %365, %366
  %368 = fmul float %12, %218
  %369 = fadd float %367, %368
  %370 = call float @llvm.vgpu.rcp.f32(float %369) #1
  %371 = fmul float %369, %370
  %372 = fmul float %371, %370
  %373 = fsub float %370, %372
  %374 = fadd float %370, %373
  %375 = fmul float %185, %374
  %376 = fmul float %196, %374
  %377 = fmul float %207, %374
  %378 = fmul float %218, %374
  %379 = fmul float %229, %374
  %380 = fmul float %240, %374
  %381 = fmul float %251, %374
  %382 = fmul float %262, %374
  %383 = fmul float %285, %374
  %384 = fmul float %296, %374
  %385 = fmul float %307, %374
  %386 = fmul float %318, %374
  %387 = fmul float %329, %374
  %388 = fmul float %340, %374
  %389 = fmul float %351, %374
  %390 = fmul float %362, %374
  store float %32, ptr @products.0, align 4
  store float %33, ptr @products.1, align 4
  store float %34, ptr @products.2, align 4
  store float %35, ptr @products.3, align 4
  store float %48, ptr @products.4, align 4
  store float %49, ptr @products.5, align 4
  store float %50, ptr @products.6, align 4
  store float %51, ptr @products.7, align 4
  store float %64, ptr @products.8, align 4
  store float %65, ptr @products.9, align 4
  store float %66, ptr @products.10, align 4
  store float %67, ptr @products.11, align 4
  store float %80, ptr @products.12, align 4
  store float %81, ptr @products.13, align 4
  store float %82, ptr @products.14, align 4
  store float %83, ptr @products.15, align 4
  store float %96, ptr @products.16, align 4
  store float %97, ptr @products.17, align 4
  store float %98, ptr @products.18, align 4
  store float %99, ptr @products.19, align 4
  store float %112, ptr @products.20, align 4
  store float %113, ptr @products.21, align 4
  store float %114, ptr @products.22, align 4
  store float %115, ptr @products.23, align 4
  store float %162, ptr @products.24, align 4
  store float %375, ptr @products.25, align 4
  store float %376, ptr @products.26, align 4
  store float %377, ptr @products.27, align 4
  store float %378, ptr @products.28, align 4
  store float %379, ptr @products.29, align 4
  store float %380, ptr @products.30, align 4
  store float %381, ptr @products.31, align 4
  store float %382, ptr @products.32, align 4
  store float %383, ptr @products.33, align 4
  store float %384, ptr @products.34, align 4
  store float %385, ptr @products.35, align 4
  store float %386, ptr @products.36, align 4
  store float %387, ptr @products.37, align 4
  store float %388, ptr @products.38, align 4
  store float %389, ptr @products.39, align 4
  store float %390, ptr @products.40, align 4
  ret void
}

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.mad.f32(float, float, float) #0

; Function Attrs: nounwind willreturn memory(none)
declare float @llvm.vgpu.rcp.f32(float) #0

define void @half_inverse(half %0, half %1, half %2, half %3, half %4, half %5, half %6, half %7, half %8, half %9, half %10, half %11) {
entry:
  %12 = fmul half %4, %8
  %13 = fmul half %5, %7
  %14 = fsub half %12, %13
  %15 = fmul half %2, %7
  %16 = fmul half %1, %8
  %17 = fsub half %15, %16
  %18 = fmul half %1, %5
  %19 = fmul half %2, %4
  %20 = fsub half %18, %19
  %21 = fmul half %5, %6
  %22 = fmul half %3, %8
  %23 = fsub half %21, %22
  %24 = fmul half %0, %8
  %25 = fmul half %2, %6
  %26 = fsub half %24, %25
  %27 = fmul half %2, %3
  %28 = fmul half %0, %5
  %29 = fsub half %27, %28
  %30 = fmul half %3, %7
  %31 = fmul half %4, %6
  %32 = fsub half %30, %31
  %33 = fmul half %1, %6
  %34 = fmul half %0, %7
  %35 = fsub half %33, %34
  %36 = fmul half %0, %4
  %37 = fmul half %1, %3
  %38 = fsub half %36, %37
  %39 = fmul half %0, %14
  %40 = fmul half %1, %23
  %41 = fadd half %39, %40
  %42 = fmul half %2, %32
  %43 = fadd half %41, %42
  %44 = call half @llvm.vgpu.rcp.f16(half %43) #1
  %45 = fmul half %14, %44
  %46 = fmul half %17, %44
  %47 = fmul half %20, %44
  %48 = fmul half %23, %44
  %49 = fmul half %26, %44
  %50 = fmul half %29, %44
  %51 = fmul half %32, %44
  %52 = fmul half %35, %44
  %53 = fmul half %38, %44
  %54 = fpext half %9 to float
  %55 = fpext half %10 to float
  %56 = fpext half %11 to float
  %57 = fmul float 0xBFEF333340000000, 1.000000e+00, !combine !120
  %58 = fmul float 0x3FD38B8AE0000000, 1.000000e+00, !combine !122
  %59 = fmul float 0xBFF22C27A0000000, 1.000000e+00, !combine !123
  %60 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float 0x3FFCD00000000000, float %56, float %57) #1, !combine !124
  %61 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float 0xBFE1200000000000, float %56, float %58) #1, !combine !126
  %62 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float 0.000000e+00, float %56, float %59) #1, !combine !127
  %63 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float 0.000000e+00, float %55, float %60) #1, !combine !128
  %64 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float 0xBFCB800000000000, float %55, float %61) #1, !combine !130
  %65 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float 0x4000F80000000000, float %55, float %62) #1, !combine !131
  %66 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float 0x3FF2A00000000000, float %54, float %63) #1, !combine !132
  %67 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float 0x3FF2A00000000000, float %54, float %64) #1, !combine !134
  %68 = call nnan ninf nsz float @llvm.vgpu.mad.f32(float 0x3FF2A00000000000, float %54, float %65) #1, !combine !135
  %69 = fptrunc float %66 to half
  %70 = fptrunc float %67 to half
  %71 = fptrunc float %68 to half
  store half %45, ptr @half_inverse.0, align 2
  store half %46, ptr @half_inverse.1, align 2
  store half %47, ptr @half_inverse.2, align 2
  store half %48, ptr @half_inverse.3, align 2
  store half %49, ptr @half_inverse.4, align 2
  store half %50, ptr @half_inverse.5, align 2
  store half %51, ptr @half_inverse.6, align 2
  store half %52, ptr @half_inverse.7, align 2
  store half %53, ptr @half_inverse.8, align 2
  store half %69, ptr @half_inverse.9, align 2
  store half %70, ptr @half_inverse.10, align 2
  store half %71, ptr @half_inverse.11, align 2
  ret void
}

; Function Attrs: nounwind willreturn memory(none)
declare half @llvm.vgpu.rcp.f16(half) #0

attributes #0 = { nounwind willreturn memory(none) }
attributes #1 = { nounwind }

!vgpu_mediump = !{}

!0 = !{!1, i32 0}
!1 = distinct !{i32 4}
!2 = !{!1, i32 1}
!3 = !{!1, i32 2}
!4 = !{!1, i32 3}
!5 = !{!6, i32 0}
!6 = distinct !{i32 4}
!7 = !{!6, i32 1}
!8 = !{!6, i32 2}
!9 = !{!6, i32 3}
!10 = !{!11, i32 0}
!11 = distinct !{i32 4}
!12 = !{!11, i32 1}
!13 = !{!11, i32 2}
!14 = !{!11, i32 3}
!15 = !{!16, i32 0}
!16 = distinct !{i32 4}
!17 = !{!16, i32 1}
!18 = !{!16, i32 2}
!19 = !{!16, i32 3}
!20 = !{!21, i32 0}
!21 = distinct !{i32 4}
!22 = !{!21, i32 1}
!23 = !{!21, i32 2}
!24 = !{!21, i32 3}
!25 = !{!26, i32 0}
!26 = distinct !{i32 4}
!27 = !{!26, i32 1}
!28 = !{!26, i32 2}
!29 = !{!26, i32 3}
!30 = !{!31, i32 0}
!31 = distinct !{i32 4}
!32 = !{!31, i32 1}
!33 = !{!31, i32 2}
!34 = !{!31, i32 3}
!35 = !{!36, i32 0}
!36 = distinct !{i32 4}
!37 = !{!36, i32 1}
!38 = !{!36, i32 2}
!39 = !{!36, i32 3}
!40 = !{!41, i32 0}
!41 = distinct !{i32 4}
!42 = !{!41, i32 1}
!43 = !{!41, i32 2}
!44 = !{!41, i32 3}
!45 = !{!46, i32 0}
!46 = distinct !{i32 4}
!47 = !{!46, i32 1}
!48 = !{!46, i32 2}
!49 = !{!46, i32 3}
!50 = !{!51, i32 0}
!51 = distinct !{i32 4}
!52 = !{!51, i32 1}
!53 = !{!51, i32 2}
!54 = !{!51, i32 3}
!55 = !{!56, i32 0}
!56 = distinct !{i32 4}
!57 = !{!56, i32 1}
!58 = !{!56, i32 2}
!59 = !{!56, i32 3}
!60 = !{!61, i32 0}
!61 = distinct !{i32 4}
!62 = !{!61, i32 1}
!63 = !{!61, i32 2}
!64 = !{!61, i32 3}
!65 = !{!66, i32 0}
!66 = distinct !{i32 4}
!67 = !{!66, i32 1}
!68 = !{!66, i32 2}
!69 = !{!66, i32 3}
!70 = !{!71, i32 0}
!71 = distinct !{i32 4}
!72 = !{!71, i32 1}
!73 = !{!71, i32 2}
!74 = !{!71, i32 3}
!75 = !{!76, i32 0}
!76 = distinct !{i32 4}
!77 = !{!76, i32 1}
!78 = !{!76, i32 2}
!79 = !{!76, i32 3}
!80 = !{!81, i32 0}
!81 = distinct !{i32 4}
!82 = !{!81, i32 1}
!83 = !{!81, i32 2}
!84 = !{!81, i32 3}
!85 = !{!86, i32 0}
!86 = distinct !{i32 4}
!87 = !{!86, i32 1}
!88 = !{!86, i32 2}
!89 = !{!86, i32 3}
!90 = !{!91, i32 0}
!91 = distinct !{i32 4}
!92 = !{!91, i32 1}
!93 = !{!91, i32 2}
!94 = !{!91, i32 3}
!95 = !{!96, i32 0}
!96 = distinct !{i32 4}
!97 = !{!96, i32 1}
!98 = !{!96, i32 2}
!99 = !{!96, i32 3}
!100 = !{!101, i32 0}
!101 = distinct !{i32 4}
!102 = !{!101, i32 1}
!103 = !{!101, i32 2}
!104 = !{!101, i32 3}
!105 = !{!106, i32 0}
!106 = distinct !{i32 4}
!107 = !{!106, i32 1}
!108 = !{!106, i32 2}
!109 = !{!106, i32 3}
!110 = !{!111, i32 0}
!111 = distinct !{i32 4}
!112 = !{!111, i32 1}
!113 = !{!111, i32 2}
!114 = !{!111, i32 3}
!115 = !{!116, i32 0}
!116 = distinct !{i32 4}
!117 = !{!116, i32 1}
!118 = !{!116, i32 2}
!119 = !{!116, i32 3}
!120 = !{!121, i32 0}
!121 = distinct !{i32 3}
!122 = !{!121, i32 1}
!123 = !{!121, i32 2}
!124 = !{!125, i32 0}
!125 = distinct !{i32 3}
!126 = !{!125, i32 1}
!127 = !{!125, i32 2}
!128 = !{!129, i32 0}
!129 = distinct !{i32 3}
!130 = !{!129, i32 1}
!131 = !{!129, i32 2}
!132 = !{!133, i32 0}
!133 = distinct !{i32 3}
!134 = !{!133, i32 1}
!135 = !{!133, i32 2}
