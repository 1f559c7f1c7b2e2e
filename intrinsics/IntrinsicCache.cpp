//===- IntrinsicCache.cpp - Per-module table of fixed declarations -------===//
//
// The slot names are complete instance names, the same ones the declaration
// service mangles for these types, so both paths meet in one module
// function. The order of the names is an interface: callers compute indices
// within a family (16-bit form first, the 32-bit form at the next index).
//
//===----------------------------------------------------------------------===//
#include "intrinsics/IntrinsicCache.h"
#include "intrinsics/IntrinsicTable.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace vgpu {

const char *const IntrinsicDeclNames[NumIntrinsicDecls] = {
    /* 0 */ "llvm.vgpu.absneg.f16",
    /* 1 */ "llvm.vgpu.absneg.f32",
    /* 2 */ "llvm.sin.f16",
    /* 3 */ "llvm.sin.f32",
    /* 4 */ "llvm.cos.f16",
    /* 5 */ "llvm.cos.f32",
    /* 6 */ "llvm.exp2.f16",
    /* 7 */ "llvm.exp2.f32",
    /* 8 */ "llvm.log2.f16",
    /* 9 */ "llvm.log2.f32",
    /* 10 */ "llvm.sqrt.f16",
    /* 11 */ "llvm.sqrt.f32",
    /* 12 */ "llvm.vgpu.floor.f16",
    /* 13 */ "llvm.vgpu.floor.f32",
    /* 14 */ "llvm.vgpu.fract.f16",
    /* 15 */ "llvm.vgpu.fract.f32",
    /* 16 */ "llvm.vgpu.trunc.f16",
    /* 17 */ "llvm.vgpu.trunc.f32",
    /* 18 */ "llvm.vgpu.mad.f16",
    /* 19 */ "llvm.vgpu.mad.f32",
    /* 20 */ "llvm.vgpu.dsx.f16",
    /* 21 */ "llvm.vgpu.dsx.f32",
    /* 22 */ "llvm.vgpu.dsy.f16",
    /* 23 */ "llvm.vgpu.dsy.f32",
    /* 24 */ "llvm.vgpu.dsx.v2f16",
    /* 25 */ "llvm.vgpu.dsx.v2f32",
    /* 26 */ "llvm.vgpu.dsy.v2f16",
    /* 27 */ "llvm.vgpu.dsy.v2f32",
    /* 28 */ "llvm.vgpu.max.f16",
    /* 29 */ "llvm.vgpu.max.f32",
    /* 30 */ "llvm.vgpu.imax.i16",
    /* 31 */ "llvm.vgpu.imax.i32",
    /* 32 */ "llvm.vgpu.umax.i16",
    /* 33 */ "llvm.vgpu.umax.i32",
    /* 34 */ "llvm.vgpu.min.f16",
    /* 35 */ "llvm.vgpu.min.f32",
    /* 36 */ "llvm.vgpu.imin.i16",
    /* 37 */ "llvm.vgpu.imin.i32",
    /* 38 */ "llvm.vgpu.umin.i16",
    /* 39 */ "llvm.vgpu.umin.i32",
    /* 40 */ "llvm.vgpu.imad.i16",
    /* 41 */ "llvm.vgpu.imad.i32",
    /* 42 */ "llvm.vgpu.umad.i16",
    /* 43 */ "llvm.vgpu.umad.i32",
    /* 44 */ "llvm.vgpu.mulshi",
    /* 45 */ "llvm.vgpu.mulshi",
    /* 46 */ "llvm.vgpu.mulhi",
    /* 47 */ "llvm.vgpu.mulhi",
    /* 48 */ "llvm.vgpu.rsq.f16",
    /* 49 */ "llvm.vgpu.rsq.f32",
    /* 50 */ "llvm.vgpu.rcp.f16",
    /* 51 */ "llvm.vgpu.rcp.f32",
    /* 52 */ "llvm.vgpu.global.fget.reg.f16.p0f16",
    /* 53 */ "llvm.vgpu.global.fget.reg.f32.p0f32",
    /* 54 */ "llvm.vgpu.global.iget.reg.i16.p0i16",
    /* 55 */ "llvm.vgpu.global.iget.reg.i32.p0i32",
    /* 56 */ "llvm.vgpu.global.fget.reg.v2f16.p0f32",
    /* 57 */ "llvm.vgpu.global.fget.reg.v3f16.p0f32",
    /* 58 */ "llvm.vgpu.global.fget.reg.v4f16.p0f32",
    /* 59 */ "llvm.vgpu.global.fget.reg.v2f32.p0f32",
    /* 60 */ "llvm.vgpu.global.fget.reg.v3f32.p0f32",
    /* 61 */ "llvm.vgpu.global.fget.reg.v4f32.p0f32",
    /* 62 */ "llvm.vgpu.global.scalar.fset.reg.p0f16.f16",
    /* 63 */ "llvm.vgpu.global.scalar.fset.reg.p0f32.f32",
    /* 64 */ "llvm.vgpu.global.fset.reg.p0f16.v2f16",
    /* 65 */ "llvm.vgpu.global.fset.reg.p0f32.v2f32",
    /* 66 */ "llvm.vgpu.global.fset.reg.p0f16.v3f16",
    /* 67 */ "llvm.vgpu.global.fset.reg.p0f32.v3f32",
    /* 68 */ "llvm.vgpu.global.fset.reg.p0f16.v4f16",
    /* 69 */ "llvm.vgpu.global.fset.reg.p0f32.v4f32",
    /* 70 */ "llvm.vgpu.global.scalar.iset.reg.p0i16.i16",
    /* 71 */ "llvm.vgpu.global.scalar.iset.reg.p0i32.i32",
    /* 72 */ "llvm.vgpu.global.iset.reg.p0i16.v2i16",
    /* 73 */ "llvm.vgpu.global.iset.reg.p0i32.v2i32",
    /* 74 */ "llvm.vgpu.global.iset.reg.p0i16.v3i16",
    /* 75 */ "llvm.vgpu.global.iset.reg.p0i32.v3i32",
    /* 76 */ "llvm.vgpu.global.iset.reg.p0i16.v4i16",
    /* 77 */ "llvm.vgpu.global.iset.reg.p0i32.v4i32",
    /* 78 */ "llvm.vgpu.global.scalar.alloc.reg.p0i16.p0i16",
    /* 79 */ "llvm.vgpu.global.scalar.alloc.reg.p0i32.p0i32",
    /* 80 */ "llvm.vgpu.global.scalar.alloc.reg.p0i16.p0v2i16",
    /* 81 */ "llvm.vgpu.global.scalar.alloc.reg.p0i32.p0v2i32",
    /* 82 */ "llvm.vgpu.global.scalar.alloc.reg.p0i16.p0v3i16",
    /* 83 */ "llvm.vgpu.global.scalar.alloc.reg.p0i32.p0v3i32",
    /* 84 */ "llvm.vgpu.global.scalar.alloc.reg.p0i16.p0v4i16",
    /* 85 */ "llvm.vgpu.global.scalar.alloc.reg.p0i32.p0v4i32",
    /* 86 */ "llvm.vgpu.global.scalar.alloc.reg.p0f16.p0f16",
    /* 87 */ "llvm.vgpu.global.scalar.alloc.reg.p0f32.p0f32",
    /* 88 */ "llvm.vgpu.global.scalar.alloc.reg.p0f16.p0v2f16",
    /* 89 */ "llvm.vgpu.global.scalar.alloc.reg.p0f32.p0v2f32",
    /* 90 */ "llvm.vgpu.global.scalar.alloc.reg.p0f16.p0v3f16",
    /* 91 */ "llvm.vgpu.global.scalar.alloc.reg.p0f32.p0v3f32",
    /* 92 */ "llvm.vgpu.global.scalar.alloc.reg.p0f16.p0v4f16",
    /* 93 */ "llvm.vgpu.global.scalar.alloc.reg.p0f32.p0v4f32",
    /* 94 */ "llvm.vgpu.getbit.i16",
    /* 95 */ "llvm.vgpu.getbit.i32",
    /* 96 */ "llvm.vorx.f162s16",
    /* 97 */ "llvm.vorx.f322s32",
    /* 98 */ "llvm.vgpu.samplergq.v4f16.v10f16.v4f16",
    /* 99 */ "llvm.vgpu.samplergq.v4f32.v10f32.v4f32",
    /* 100 */ "llvm.vgpu.fcreate.map10.v10f16.f16",
    /* 101 */ "llvm.vgpu.fcreate.map10.v10f32.f32",
    /* 102 */ "llvm.vgpu.fcreate.map8.v8f16.f16",
    /* 103 */ "llvm.vgpu.fcreate.map8.v8f32.f32",
    /* 104 */ "llvm.vgpu.iabsneg.i16",
    /* 105 */ "llvm.vgpu.iabsneg.i32",
    /* 106 */ "llvm.vgpu.roundne.f16",
    /* 107 */ "llvm.vgpu.roundne.f32",
    /* 108 */ "llvm.vgpu.umad24.i32",
    /* 109 */ "llvm.vgpu.umul24.i32",
    /* 110 */ "llvm.vgpu.kill",
    /* 111 */ "llvm.vgpu.icombine2.i16",
    /* 112 */ "llvm.vgpu.icombine2.i32",
    /* 113 */ "llvm.vgpu.icombine3.i16",
    /* 114 */ "llvm.vgpu.icombine3.i32",
    /* 115 */ "llvm.vgpu.icombine4.i16",
    /* 116 */ "llvm.vgpu.icombine4.i32",
    /* 117 */ "llvm.vgpu.fcombine2.f16",
    /* 118 */ "llvm.vgpu.fcombine2.f32",
    /* 119 */ "llvm.vgpu.fcombine3.f16",
    /* 120 */ "llvm.vgpu.fcombine3.f32",
    /* 121 */ "llvm.vgpu.fcombine4.f16",
    /* 122 */ "llvm.vgpu.fcombine4.f32",
    /* 123 */ "llvm.vgpu.icreate.map2.v2i16.i16",
    /* 124 */ "llvm.vgpu.icreate.map2.v2i32.i32",
    /* 125 */ "llvm.vgpu.icreate.map3.v3i16.i16",
    /* 126 */ "llvm.vgpu.icreate.map3.v3i32.i32",
    /* 127 */ "llvm.vgpu.icreate.map4.v4i16.i16",
    /* 128 */ "llvm.vgpu.icreate.map4.v4i32.i32",
    /* 129 */ "llvm.vgpu.fcreate.map2.v2f16.f16",
    /* 130 */ "llvm.vgpu.fcreate.map2.v2f32.f32",
    /* 131 */ "llvm.vgpu.fcreate.map3.v3f16.f16",
    /* 132 */ "llvm.vgpu.fcreate.map3.v3f32.f32",
    /* 133 */ "llvm.vgpu.fcreate.map4.v4f16.f16",
    /* 134 */ "llvm.vgpu.fcreate.map4.v4f32.f32",
    /* 135 */ "llvm.vgpu.fcreate.map5.v5f16.f16",
    /* 136 */ "llvm.vgpu.fcreate.map5.v5f32.f32",
    /* 137 */ "llvm.vgpu.fcreate.map6.v6f16.f16",
    /* 138 */ "llvm.vgpu.fcreate.map6.v6f32.f32",
    /* 139 */ "llvm.vgpu.interpolate.f16",
    /* 140 */ "llvm.vgpu.interpolate.f32",
    /* 141 */ "llvm.vgpu.sign.f16",
    /* 142 */ "llvm.vgpu.sign.f32",
    /* 143 */ "llvm.vgpu.fceil.f16",
    /* 144 */ "llvm.vgpu.fceil.f32",
    /* 145 */ "llvm.vgpu.clamp.f16",
    /* 146 */ "llvm.vgpu.clamp.f32",
    /* 147 */ "llvm.vgpu.selge.f16",
    /* 148 */ "llvm.vgpu.selge.f32",
    /* 149 */ "llvm.fabs.f16",
    /* 150 */ "llvm.fabs.f32",
    /* 151 */ "llvm.vgpu.fcreate.map5.v5f16.f16",
    /* 152 */ "llvm.vgpu.fcreate.map5.v5f32.f32",
    /* 153 */ "llvm.vgpu.scale.v3f16",
    /* 154 */ "llvm.vgpu.endvs",
    /* 155 */ "llvm.vgpu.chmask",
    /* 156 */ "llvm.vgpu.chsh",
    /* 157 */ "llvm.vgpu.fstlw.f32",
    /* 158 */ "llvm.vgpu.fstlw.v2f32",
    /* 159 */ "llvm.vgpu.fstlw.v3f32",
    /* 160 */ "llvm.vgpu.fstlw.v4f32",
    /* 161 */ "llvm.vgpu.stlw.i32",
    /* 162 */ "llvm.vgpu.stlw.v2i32",
    /* 163 */ "llvm.vgpu.stlw.v3i32",
    /* 164 */ "llvm.vgpu.stlw.v4i32",
    /* 165 */ "llvm.ctpop.i16",
    /* 166 */ "llvm.ctpop.i32",
    /* 167 */ "llvm.vgpu.get.sym.loc.by.enum",
    /* 168 */ "llvm.vgpu.bfrev.i32",
    /* 169 */ "llvm.vgpu.bfi.i32",
    /* 170 */ "llvm.vgpu.setup.bary.derivatives",
    /* 171 */ "llvm.vgpu.calc.offset.bary.coords",
    /* 172 */ "llvm.vgpu.rgetpos",
    /* 173 */ "llvm.vgpu.interp.at",
    /* 174 */ "llvm.clz.i16",
    /* 175 */ "llvm.clz.i32",
    /* 176 */ "llvm.ctz.i16",
    /* 177 */ "llvm.ctz.i32",
    /* 178 */ "llvm.vgpu.clzs.i16",
    /* 179 */ "llvm.vgpu.clzs.i32",
    /* 180 */ "llvm.uadd.with.overflow.i16",
    /* 181 */ "llvm.uadd.with.overflow.i32",
    /* 182 */ "llvm.usub.with.overflow.i16",
    /* 183 */ "llvm.usub.with.overflow.i32",
    /* 184 */ "llvm.vgpu.mulshi",
    /* 185 */ "llvm.vgpu.mulhi",
    /* 186 */ "llvm.vgpu.iadd.sat.i16",
    /* 187 */ "llvm.vgpu.iadd.sat.i32",
    /* 188 */ "llvm.vgpu.atomic.add.oob.i32",
    /* 189 */ "llvm.vgpu.atomic.imin.oob.i32",
    /* 190 */ "llvm.vgpu.atomic.imax.oob.i32",
    /* 191 */ "llvm.vgpu.atomic.umin.oob.i32",
    /* 192 */ "llvm.vgpu.atomic.umax.oob.i32",
    /* 193 */ "llvm.vgpu.atomic.or.oob.i32",
    /* 194 */ "llvm.vgpu.atomic.xor.oob.i32",
    /* 195 */ "llvm.vgpu.atomic.and.oob.i32",
    /* 196 */ "llvm.vgpu.atomic.xchg.oob.i32",
    /* 197 */ "llvm.vgpu.atomic.cmp.xchg.oob.i32",
    /* 198 */ "llvm.atomic.load.add.i32",
    /* 199 */ "llvm.atomic.load.min.i32",
    /* 200 */ "llvm.atomic.load.max.i32",
    /* 201 */ "llvm.atomic.load.umin.i32",
    /* 202 */ "llvm.atomic.load.umax.i32",
    /* 203 */ "llvm.atomic.load.or.i32",
    /* 204 */ "llvm.atomic.load.xor.i32",
    /* 205 */ "llvm.atomic.load.and.i32",
    /* 206 */ "llvm.atomic.swap.i32",
    /* 207 */ "llvm.atomic.cmp.swap.i32",
    /* 208 */ "llvm.vgpu.umul16",
};

void IntrinsicCache::init(Module *TheModule, LLVMContext *TheCtx) {
  M = TheModule;
  Ctx = TheCtx;
  VoidTy = Type::getVoidTy(*Ctx);
  Int32Ty = Type::getInt32Ty(*Ctx);
  for (Constant *&D : Decls)
    D = nullptr;
}

void IntrinsicCache::reset() {
  M = nullptr;
  Ctx = nullptr;
}

Constant *IntrinsicCache::lookup(unsigned Index) {
  VGPU_ASSERT(Index < NumIntrinsicDecls, "intrinsic cache index out of range");
  VGPU_ASSERT(M, "intrinsic cache used before init");
  if (Constant *D = Decls[Index])
    return D;
  // Any function of the name serves, whatever its type: the first request
  // of an index fixes its declaration.
  if (Function *F = M->getFunction(IntrinsicDeclNames[Index]))
    return Decls[Index] = F;
  return nullptr;
}

Constant *IntrinsicCache::declare(unsigned Index, Type *R, Type *const *Args,
                                  unsigned Count) {
  FunctionType *FT =
      FunctionType::get(R, ArrayRef<Type *>(Args, Count), /*isVarArg=*/false);
  GlobalValue *Existing;
  Function *F =
      detail::getOrInsertFunction(*M, IntrinsicDeclNames[Index], FT, Existing);
  // A non-function global that keeps the name is what the module hands out.
  return Decls[Index] = F ? static_cast<Constant *>(F) : Existing;
}

Constant *IntrinsicCache::getNullary(Type *R, unsigned Index) {
  if (Constant *D = lookup(Index))
    return D;
  return declare(Index, R, nullptr, 0);
}

Constant *IntrinsicCache::getUniform(Type *R, Type *A, unsigned Index, int N) {
  if (Constant *D = lookup(Index))
    return D;
  SmallVector<Type *, 4> Args;
  for (int I = 0; I < N; ++I)
    Args.push_back(A);
  return declare(Index, R, Args.data(), Args.size());
}

Constant *IntrinsicCache::getBinary(Type *R, Type *A0, Type *A1,
                                    unsigned Index) {
  if (Constant *D = lookup(Index))
    return D;
  Type *Args[] = {A0, A1};
  return declare(Index, R, Args, 2);
}

Constant *IntrinsicCache::getWithArgs(Type *R, Type *const *Args,
                                      unsigned Count, unsigned Index) {
  if (Constant *D = lookup(Index))
    return D;
  return declare(Index, R, Args, Count);
}

Constant *IntrinsicCache::getTernaryI32(unsigned Index, Type *R, Type *P) {
  if (Constant *D = lookup(Index))
    return D;
  Type *Args[] = {P, Int32Ty, Int32Ty};
  return declare(Index, R, Args, 3);
}

Constant *IntrinsicCache::getRegisterStore(unsigned Index, Type *P, Type *V) {
  if (Constant *D = lookup(Index))
    return D;
  Type *Args[] = {P, V, Int32Ty, Int32Ty};
  return declare(Index, VoidTy, Args, 4);
}

Constant *IntrinsicCache::getInterpolate(bool IsHalf, Type *R, Value *X) {
  unsigned Index = IsHalf ? 139 : 140;
  if (Constant *D = lookup(Index))
    return D;
  Type *Args[] = {Int32Ty, R, Int32Ty, Int32Ty, X->getType()};
  return declare(Index, R, Args, 5);
}

MDNode *createGlobalTagNode(LLVMContext &Ctx, GlobalVariable *G, unsigned Tag) {
  uint32_t Elt = Tag;
  Metadata *Ops[] = {ValueAsMetadata::get(G),
                     ConstantAsMetadata::get(ConstantDataVector::get(
                         Ctx, ArrayRef<uint32_t>(&Elt, 1)))};
  return MDNode::get(Ctx, Ops);
}

bool readGlobalTagNode(const MDNode *N, GlobalVariable *&G, unsigned &Tag) {
  G = nullptr;
  Tag = 0;
  if (!N)
    return false;
  if (N->getNumOperands() == 0)
    return true;
  auto *GV = mdconst::dyn_extract_or_null<GlobalVariable>(N->getOperand(0));
  if (!GV)
    return false;
  G = GV;
  if (N->getNumOperands() > 1) {
    auto *CDV =
        mdconst::dyn_extract_or_null<ConstantDataVector>(N->getOperand(1));
    if (CDV && CDV->getNumElements() > 0) {
      // Float elements give their bit pattern.
      APInt Bits = CDV->getElementType()->isIntegerTy()
                       ? CDV->getElementAsAPInt(0)
                       : CDV->getElementAsAPFloat(0).bitcastToAPInt();
      Tag = static_cast<unsigned>(Bits.getLoBits(32).getZExtValue());
    }
  }
  return true;
}

} // namespace vgpu
