//===- IntrinsicLookupTest.cpp - Name lookup, mangling, identifiers -------===//
//
// Byte-level name matching, the type suffixes of instance names, and the
// identifier a function keeps across renames.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace {

unsigned lookup(const char *Name) {
  return vgpu::lookupIntrinsicID(Name, strlen(Name));
}

TEST(IntrinsicLookup, MatchRules) {
  const struct {
    const char *Name;
    unsigned Id;
  } Cases[] = {
      // Overloaded names need the dot; anything may follow it.
      {"llvm.vgpu.absneg", 0},
      {"llvm.vgpu.absneg.f16", VI::vgpu_absneg},
      {"llvm.vgpu.absneg.", VI::vgpu_absneg},
      {"llvm.vgpu.absnegx", 0},
      {"llvm.vgpu.absneg.f16.whatever", VI::vgpu_absneg},
      // Exact names match only themselves.
      {"llvm.vorx.barrier", VI::vorx_barrier},
      {"llvm.vorx.barrier.i32", 0},
      {"llvm.vgpu.dp4.f32", 0},
      // Case counts, in the prefix too.
      {"llvm.vgpu.Ldx.i32.p1i32.i32.i32", VI::vgpu_Ldx},
      {"llvm.vgpu.ldx.i32.p1i32.i32.i32", 0},
      {"LLVM.vgpu.Ldx.i32", 0},
      // The sixth byte must be a lower-case letter up to 'x'.
      {"llvm.1", 0},
      {"llvm.Vgpu.kill", 0},
      {"llvm.yvgpu", 0},
      {"llvm.z", 0},
      // A longer base name wins only where its own dot follows.
      {"llvm.opencl.read.image2a.v4f32.p1i8.v4f32", VI::opencl_read_image2a},
      {"llvm.opencl.read.image2.v4f32.p1i8.v2f32", VI::opencl_read_image2},
      {"llvm.opencl.read.image1.f.v4f32", VI::opencl_read_image1_f},
      // Our generic-looking additions beside LLVM's own intrinsics.
      {"llvm.clz.i32", VI::clz},
      {"llvm.ctlz.i32", llvm::Intrinsic::ctlz},
      {"llvm.sqrt.f32", llvm::Intrinsic::sqrt},
      {"llvm.dbg.callstack", VI::dbg_callstack},
      {"llvm.dbg.value", llvm::Intrinsic::dbg_value},
      {"llvm.workaround.mask", VI::workaround_mask},
      // Names the declaration cache uses that are no intrinsic.
      {"llvm.vgpu.global.scalar.alloc.reg.p0f32.p0f32", 0},
      {"llvm.vgpu.interp.at", 0},
      {"llvm.vorx.f162s16", 0},
      {"llvm.vgpu.atomic.add.oob.i32", VI::vgpu_atomic_add_oob},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(lookup(C.Name), C.Id) << C.Name;
}

TEST(IntrinsicLookup, ReadsOnlyTheGivenBytes) {
  const char Buf[] = "llvm.vgpu.killXYZ";
  EXPECT_EQ(vgpu::lookupIntrinsicID(Buf, 14), unsigned(VI::vgpu_kill));
  EXPECT_EQ(vgpu::lookupIntrinsicID(Buf, 15), 0u);
  for (size_t Len : {0, 1, 4, 5})
    EXPECT_EQ(vgpu::lookupIntrinsicID(Buf, Len), 0u) << Len;
  EXPECT_EQ(vgpu::lookupIntrinsicID(nullptr, 0), 0u);
}

TEST(IntrinsicLookup, InstanceNames) {
  LLVMContext Ctx;
  Type *I32 = Type::getInt32Ty(Ctx);
  Type *Half = Type::getHalfTy(Ctx);
  Type *Float = Type::getFloatTy(Ctx);
  Type *V2I32 = FixedVectorType::get(I32, 2);
  StructType *Image = StructType::create(Ctx, "image2d_t");
  using OT = VI::OverloadType;

  EXPECT_EQ(
      VI::getName(VI::vgpu_vec_Ldx, {V2I32, OT::pointerTo(V2I32, 1), I32, I32}),
      "llvm.vgpu.vec.Ldx.v2i32.p1v2i32.i32.i32");
  EXPECT_EQ(VI::getName(VI::vgpu_fcreate_map10,
                        {FixedVectorType::get(Half, 10), Half}),
            "llvm.vgpu.fcreate.map10.v10f16.f16");
  EXPECT_EQ(
      VI::getName(VI::vgpu_global_fget_reg,
                  {FixedVectorType::get(Half, 2), OT::pointerTo(Float, 0)}),
      "llvm.vgpu.global.fget.reg.v2f16.p0f32");
  EXPECT_EQ(
      VI::getName(VI::opencl_read_image2,
                  {FixedVectorType::get(Float, 4), OT::pointerTo(Image, 1),
                   FixedVectorType::get(Float, 2)}),
      "llvm.opencl.read.image2.v4f32.p1ch.v2f32");
  // Null entries add nothing; an empty list gives the bare base name, which
  // for an overloaded intrinsic no longer resolves to it.
  EXPECT_EQ(VI::getName(VI::vgpu_rcp, {OT(), Half, OT()}), "llvm.vgpu.rcp.f16");
  EXPECT_EQ(VI::getName(VI::vgpu_rcp, {}), "llvm.vgpu.rcp");
  EXPECT_EQ(VI::getName(0, {}), "not_intrinsic");
  // LLVM's own intrinsics keep LLVM's names.
  EXPECT_EQ(VI::getName(llvm::Intrinsic::sin, {Half}), "llvm.sin.f16");

  const struct {
    Type *Ty;
    const char *Text;
  } Texts[] = {
      {Type::getInt1Ty(Ctx), "i1"},
      {IntegerType::get(Ctx, 7), "i7"},
      {Type::getInt64Ty(Ctx), "i64"},
      {Type::getDoubleTy(Ctx), "f64"},
      {FixedVectorType::get(Type::getInt16Ty(Ctx), 3), "v3i16"},
      {ArrayType::get(I32, 4), "i32"},
      {ArrayType::get(Image, 4), "ch"},
      {Image, "ch"},
      {StructType::get(Ctx, {I32, Float}), "ch"},
      {PointerType::get(Ctx, 1), "ptr"},
      {Type::getMetadataTy(Ctx), "ch"},
  };
  for (const auto &T : Texts)
    EXPECT_EQ(VI::getTypeText(T.Ty), T.Text);
  // A pointer whose element is a pointer names it "ptr".
  EXPECT_EQ(VI::getName(VI::vgpu_dumpallgprs,
                        {OT::pointerTo(PointerType::get(Ctx, 0), 2)}),
            "llvm.vgpu.dumpallgprs.p2ptr");
}

TEST(IntrinsicLookup, FunctionIdentifiers) {
  LLVMContext Ctx;
  Module M("ids", Ctx);
  FunctionType *VoidFn = FunctionType::get(Type::getVoidTy(Ctx), false);

  // Named as an intrinsic, then renamed: the identifier stays.
  Function *Kill = Function::Create(
      FunctionType::get(Type::getVoidTy(Ctx), {Type::getInt1Ty(Ctx)}, false),
      GlobalValue::ExternalLinkage, "llvm.vgpu.kill", M);
  EXPECT_EQ(vgpu::getIntrinsicID(*Kill), unsigned(VI::vgpu_kill));
  Kill->setName("renamed");
  EXPECT_EQ(vgpu::getIntrinsicID(*Kill), unsigned(VI::vgpu_kill));

  // Unnamed, then named: recognised at the next query.
  Function *Later =
      Function::Create(VoidFn, GlobalValue::ExternalLinkage, "", M);
  EXPECT_EQ(vgpu::getIntrinsicID(*Later), 0u);
  Later->setName("llvm.vgpu.endvs");
  EXPECT_EQ(vgpu::getIntrinsicID(*Later), unsigned(VI::vgpu_endvs));

  // An ordinary name gives 0 and is looked up again after renaming.
  Function *Plain =
      Function::Create(VoidFn, GlobalValue::ExternalLinkage, "f", M);
  EXPECT_EQ(vgpu::getIntrinsicID(*Plain), 0u);
  Plain->setName("llvm.vgpu.chsh");
  EXPECT_EQ(vgpu::getIntrinsicID(*Plain), unsigned(VI::vgpu_chsh));

  // LLVM's intrinsics answer with LLVM's identifiers.
  Function *Sqrt = llvm::Intrinsic::getDeclaration(&M, llvm::Intrinsic::sqrt,
                                                   {Type::getFloatTy(Ctx)});
  EXPECT_EQ(vgpu::getIntrinsicID(*Sqrt), unsigned(llvm::Intrinsic::sqrt));

  // A deleted function's identifier does not outlive it.
  Kill->eraseFromParent();
  Function *Fresh =
      Function::Create(VoidFn, GlobalValue::ExternalLinkage, "fresh", M);
  EXPECT_EQ(vgpu::getIntrinsicID(*Fresh), 0u);
}

} // namespace
