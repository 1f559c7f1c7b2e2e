//===- IntrinsicDeclarationTest.cpp - Declarations in modules ------------===//
//
// Declaration requests with short, empty and superfluous overload lists,
// clashes with existing globals, and declared intrinsics going through the
// verifier, a bitcode round trip and LLVM's instruction combining.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace llvm;
namespace VI = vgpu::Intrinsic;
using OT = VI::OverloadType;

namespace {

std::string str(Type *T) {
  std::string S;
  raw_string_ostream OS(S);
  T->print(OS);
  return S;
}

std::string fnAttrs(const Function &F) {
  return F.getAttributes().getFnAttrs().getAsString();
}

class IntrinsicDeclaration : public ::testing::Test {
protected:
  LLVMContext Ctx;
  Module M{"decl", Ctx};
  Type *I8 = Type::getInt8Ty(Ctx);
  Type *I32 = Type::getInt32Ty(Ctx);
  Type *Half = Type::getHalfTy(Ctx);
  Type *Float = Type::getFloatTy(Ctx);
  Type *V4F32 = FixedVectorType::get(Float, 4);

  std::string trapMessage(unsigned Id, ArrayRef<OT> Tys) {
    try {
      VI::getDeclaration(M, Id, Tys);
    } catch (const vgpu::FatalError &E) {
      return E.what();
    }
    return "no trap";
  }
};

TEST_F(IntrinsicDeclaration, Instances) {
  const struct {
    unsigned Id;
    std::vector<OT> Tys;
    const char *Name;
    const char *Type;
    bool Recognised;
  } Cases[] = {
      {VI::vgpu_absneg,
       {Half},
       "llvm.vgpu.absneg.f16",
       "half (half, i32)",
       true},
      {VI::vgpu_rcp, {Float}, "llvm.vgpu.rcp.f32", "float (float)", true},
      {VI::vorx_atomic_xchgf,
       {Float},
       "llvm.vorx.atomic.xchgf.f32",
       "float (ptr, float)",
       true},
      {VI::vorx_f322f16,
       {Half, Float},
       "llvm.vorx.f322f16.f16.f32",
       "half (float, i1, i8)",
       true},
      {VI::opencl_get_global_id,
       {},
       "llvm.opencl.get.global.id",
       "i32 (i32)",
       true},
      {VI::opencl_get_image_width2,
       {OT::pointerTo(I8, 1)},
       "llvm.opencl.get.image.width2.p1i8",
       "i32 (ptr addrspace(1))",
       true},
      {VI::opencl_read_image1_f,
       {V4F32},
       "llvm.opencl.read.image1.f.v4f32",
       "<4 x float> (ptr, i32, float)",
       true},
      {VI::vgpu_fread_temp_regs,
       {Float, OT::pointerTo(Float, 0)},
       "llvm.vgpu.fread.temp.regs.f32.p0f32",
       "float (ptr, i32, i32)",
       true},
      {VI::vgpu_fldgb,
       {Float, I32},
       "llvm.vgpu.fldgb.f32.i32",
       "float (ptr, i32, i32, i32, i32)",
       true},
      {VI::vgpu_fload_component,
       {Float},
       "llvm.vgpu.fload.component.f32",
       "float (ptr, i32, i32, i32)",
       true},
      {VI::clz,
       {FixedVectorType::get(Type::getInt16Ty(Ctx), 4)},
       "llvm.clz.v4i16",
       "<4 x i16> (<4 x i16>)",
       true},
      {VI::vgpu_fcreate_map3,
       {FixedVectorType::get(Float, 3), Float},
       "llvm.vgpu.fcreate.map3.v3f32.f32",
       "<3 x float> (float, float, float)",
       true},
      {VI::vgpu_vkptr_get_base_address,
       {OT::pointerTo(I32, 1)},
       "llvm.vgpu.vkptr.get.base.address.p1i32",
       "ptr (ptr addrspace(1))",
       true},
      {VI::vgpu_fsamplerrck,
       {I32, V4F32, I32},
       "llvm.vgpu.fsamplerrck.i32.v4f32.i32",
       "i32 (i32, i32, <4 x float>, i32, <4 x i32>, i16, i16)",
       true},
      {VI::vgpu_printf, {}, "llvm.vgpu.printf", "i32 (...)", true},
      {VI::vgpu_setup_bary_derivatives,
       {},
       "llvm.vgpu.setup.bary.derivatives",
       "{ float, float, float, float, float, float, float, float, float } "
       "(float, float, float, i1)",
       true},
      // Only pointer entries with fallbacks: the bare name, which an
      // overloaded intrinsic does not answer to.
      {VI::opencl_get_image_width2,
       {},
       "llvm.opencl.get.image.width2",
       "i32 (ptr)",
       false},
      {VI::opencl_vstore_half4,
       {},
       "llvm.opencl.vstore.half4",
       "void (<4 x float>, i32, ptr)",
       false},
      {VI::vgpu_calc_addr, {}, "llvm.vgpu.calc.addr", "ptr (ptr, ptr)", false},
      {VI::vgpu_combine_texture_sampler,
       {I32},
       "llvm.vgpu.combine.texture.sampler.i32",
       "i32 (ptr, ptr, ptr, ptr)",
       true},
      // LLVM's own intrinsics keep LLVM's types and mangling.
      {llvm::Intrinsic::ctlz, {I32}, "llvm.ctlz.i32", "i32 (i32, i1)", true},
      {llvm::Intrinsic::memcpy,
       {OT::pointerTo(I8, 0), OT::pointerTo(I8, 1), Type::getInt64Ty(Ctx)},
       "llvm.memcpy.p0.p1.i64",
       "void (ptr, ptr addrspace(1), i64, i1)",
       true},
      {VI::clz, {I32}, "llvm.clz.i32", "i32 (i32)", true},
      // Entries beyond the definition still name the instance.
      {VI::vgpu_dp4,
       {Float},
       "llvm.vgpu.dp4.f32",
       "float (<4 x float>, <4 x float>)",
       false},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    Function *F = VI::getDeclaration(M, C.Id, C.Tys);
    EXPECT_EQ(F->getName(), C.Name);
    EXPECT_EQ(str(F->getFunctionType()), C.Type);
    EXPECT_EQ(vgpu::getIntrinsicID(*F), C.Recognised ? C.Id : 0u);
    if (!C.Recognised) {
      EXPECT_TRUE(F->getAttributes().isEmpty());
    }
    EXPECT_EQ(VI::getDeclaration(M, C.Id, C.Tys), F);
  }
  EXPECT_FALSE(verifyModule(M, &errs()));
}

TEST_F(IntrinsicDeclaration, ShortListsTrapBeforeTheModuleChanges) {
  const struct {
    unsigned Id;
    std::vector<OT> Tys;
  } Cases[] = {
      {VI::vgpu_absneg, {}},
      {VI::vgpu_fcmpx, {I32}},
      {VI::vgpu_shlg, {I32}},
      {VI::opencl_read_image2, {V4F32, OT::pointerTo(I8, 1)}},
      {VI::opencl_prefetchf, {}},
      {VI::vgpu_atomic_add_oob, {OT::pointerTo(I32, 1)}},
      {VI::vgpu_fldgb, {Float}},
      {VI::vgpu_fcreate_map3, {FixedVectorType::get(Float, 3)}},
      {VI::vgpu_ldx_compare_exchange_strong_stx,
       {I32, OT::pointerTo(I32, 1), OT::pointerTo(I32, 1), I32, I32, I32}},
      {VI::iabs, {}},
      {llvm::Intrinsic::ctlz, {}},
      // A null entry counts as missing.
      {VI::vgpu_rcp, {OT()}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(std::string(VI::getBaseName(C.Id)));
    EXPECT_EQ(
        trapMessage(C.Id, C.Tys),
        "Assertion failed: , file llvm/include/llvm/ADT/ArrayRef, line 134");
    EXPECT_TRUE(M.empty());
  }
  EXPECT_NE(VI::getDeclaration(
                M, VI::opencl_read_image2,
                {V4F32, OT::pointerTo(I8, 1), FixedVectorType::get(Float, 2)}),
            nullptr);
}

TEST_F(IntrinsicDeclaration, AttributeSets) {
  Function *Rsq = VI::getDeclaration(M, VI::vgpu_rsq, {Float});
  EXPECT_EQ(fnAttrs(*Rsq), "nounwind willreturn memory(none)");
  Function *Getone = VI::getDeclaration(M, VI::vgpu_getone);
  EXPECT_EQ(fnAttrs(*Getone), "convergent");
  Function *G2l = VI::getDeclaration(
      M, VI::vgpu_g2l, {OT::pointerTo(I8, 1), OT::pointerTo(I8, 3)});
  EXPECT_EQ(fnAttrs(*G2l), "nounwind");
  EXPECT_TRUE(G2l->hasParamAttribute(0, Attribute::NoCapture));
  EXPECT_TRUE(G2l->hasParamAttribute(1, Attribute::NoCapture));
  EXPECT_FALSE(G2l->hasParamAttribute(2, Attribute::NoCapture));
  Function *Dsx = VI::getDeclaration(M, VI::vgpu_dsx, {Half});
  EXPECT_EQ(fnAttrs(*Dsx), "convergent nounwind");
  Function *Fldga = VI::getDeclaration(M, VI::vgpu_fldga, {Float});
  EXPECT_EQ(fnAttrs(*Fldga), "nounwind willreturn memory(read)");
  EXPECT_TRUE(Fldga->hasParamAttribute(0, Attribute::NoCapture));
  Function *Fstga = VI::getDeclaration(M, VI::vgpu_fstga, {Float});
  EXPECT_TRUE(Fstga->hasParamAttribute(1, Attribute::NoCapture));
  EXPECT_FALSE(Fstga->hasParamAttribute(0, Attribute::NoCapture));
  Function *Bcast = VI::getDeclaration(M, VI::vgpu_sub_group_broadcast_int,
                                       {FixedVectorType::get(I32, 2)});
  EXPECT_EQ(Bcast->getName(), "llvm.vgpu.sub.group.broadcast.int.v2i32");
  EXPECT_EQ(fnAttrs(*Bcast), "convergent nounwind willreturn memory(none)");

  // A function made directly under an instance name gets the set once its
  // creator attaches it.
  Function *Direct =
      Function::Create(FunctionType::get(Float, {Float}, false),
                       GlobalValue::ExternalLinkage, "llvm.vgpu.rcp.f32", M);
  EXPECT_EQ(vgpu::attachIntrinsicAttributes(*Direct), unsigned(VI::vgpu_rcp));
  EXPECT_EQ(fnAttrs(*Direct), "nounwind willreturn memory(none)");
  // Parameters that cannot carry nocapture do not get it.
  Function *Odd = Function::Create(FunctionType::get(Float, {I32}, false),
                                   GlobalValue::ExternalLinkage,
                                   "llvm.vgpu.fldga.f32.i32", M);
  vgpu::attachIntrinsicAttributes(*Odd);
  EXPECT_FALSE(Odd->hasParamAttribute(0, Attribute::NoCapture));
  EXPECT_TRUE(Odd->onlyReadsMemory());
  EXPECT_FALSE(verifyModule(M, &errs()));
}

TEST_F(IntrinsicDeclaration, ExistingGlobals) {
  // An internal function gives its name up to the declaration.
  FunctionType *FT = FunctionType::get(Float, {Float}, false);
  Function *Local = Function::Create(FT, GlobalValue::InternalLinkage,
                                     "llvm.vgpu.rcp.f32", M);
  BasicBlock *BB = BasicBlock::Create(Ctx, "entry", Local);
  ReturnInst::Create(Ctx, Local->getArg(0), BB);
  Function *Decl = VI::getDeclaration(M, VI::vgpu_rcp, {Float});
  EXPECT_NE(Decl, Local);
  EXPECT_EQ(Decl->getName(), "llvm.vgpu.rcp.f32");
  EXPECT_TRUE(Decl->isDeclaration());
  EXPECT_TRUE(Decl->doesNotAccessMemory());
  EXPECT_NE(Local->getName(), "llvm.vgpu.rcp.f32");
  EXPECT_TRUE(Local->getName().starts_with("llvm.vgpu.rcp.f32"));

  // An external function of the name but another type, or a variable, traps
  // and stays.
  Function *Other =
      Function::Create(FunctionType::get(Half, {Half}, false),
                       GlobalValue::ExternalLinkage, "llvm.vgpu.rsq.f32", M);
  EXPECT_EQ(
      trapMessage(VI::vgpu_rsq, {Float}),
      "Assertion failed: , file llvm/include/llvm/Support/Casting, line 196");
  EXPECT_EQ(M.getFunction("llvm.vgpu.rsq.f32"), Other);
  new GlobalVariable(M, I32, false, GlobalValue::ExternalLinkage,
                     ConstantInt::get(I32, 0), "llvm.vgpu.chsh");
  EXPECT_NE(trapMessage(VI::vgpu_chsh, {}), "no trap");

  // An existing definition of exactly the type is returned as it is.
  Function *Def =
      Function::Create(FunctionType::get(Half, {Half}, false),
                       GlobalValue::ExternalLinkage, "llvm.vgpu.rcp.f16", M);
  EXPECT_EQ(VI::getDeclaration(M, VI::vgpu_rcp, {Half}), Def);
}

// Requests repeated while the module changes under them: each answer is the
// module's own function of the instance name and type, as if asked afresh.
TEST_F(IntrinsicDeclaration, RepeatedRequestsFollowTheModule) {
  const std::vector<OT> Tys = {Float};
  std::string Name = VI::getName(VI::vgpu_rcp, Tys);
  FunctionType *FT = VI::getType(Ctx, VI::vgpu_rcp, Tys);
  auto Fresh = [&](Module &In) {
    Function *F = VI::getDeclaration(In, VI::vgpu_rcp, Tys);
    EXPECT_EQ(F->getParent(), &In);
    EXPECT_EQ(F->getName(), Name);
    EXPECT_EQ(F->getFunctionType(), FT);
    EXPECT_EQ(In.getFunction(Name), F);
    return F;
  };

  Function *First = Fresh(M);
  EXPECT_EQ(Fresh(M), First);

  // Erased: a new declaration.
  First->eraseFromParent();
  Function *Second = Fresh(M);

  // Renamed: the old one keeps its new name, the name gets a declaration.
  Second->setName("renamed");
  Function *Third = Fresh(M);
  EXPECT_NE(Third, Second);
  EXPECT_EQ(Second->getName(), "renamed");

  // Made local: it gives the name up.
  Third->setLinkage(GlobalValue::InternalLinkage);
  Function *Fourth = Fresh(M);
  EXPECT_NE(Fourth, Third);
  EXPECT_NE(Third->getName(), Name);

  // Replaced by a function of another type: the request traps.
  Fourth->eraseFromParent();
  Function::Create(FunctionType::get(Half, {Half}, false),
                   GlobalValue::ExternalLinkage, Name, M);
  EXPECT_NE(trapMessage(VI::vgpu_rcp, Tys), "no trap");

  // Other modules, alive together or one after another, get their own.
  Module Other("other", Ctx);
  Function *InOther = Fresh(Other);
  EXPECT_EQ(Fresh(Other), InOther);
  for (int I = 0; I < 3; ++I) {
    auto Passing = std::make_unique<Module>("passing", Ctx);
    Fresh(*Passing);
    Fresh(*Passing);
  }
  EXPECT_EQ(Fresh(Other), InOther);

  // A named struct in the list: renamed, it is still the same instance.
  StructType *S = StructType::create(Ctx, {Float}, "first");
  Function *ByStruct = VI::getDeclaration(Other, VI::vgpu_rcp, {S});
  S->setName("second");
  EXPECT_EQ(VI::getDeclaration(Other, VI::vgpu_rcp, {S}), ByStruct);
  EXPECT_EQ(ByStruct->getName(), VI::getName(VI::vgpu_rcp, {S}));
}

// What a context keeps of its requests is its own: requests alternating
// between modules of two contexts each get their module's function, and a
// context destroyed with its module and kept answers in it leaves the
// other's answers as they were.
TEST_F(IntrinsicDeclaration, RepeatedRequestsKeptPerContext) {
  const std::vector<OT> Tys = {Float};
  Function *Here = VI::getDeclaration(M, VI::vgpu_rcp, Tys);
  for (int Round = 0; Round < 3; ++Round) {
    LLVMContext *Second = vgpu::createContext();
    auto *There = new Module("there", *Second); // owned by the context
    Type *FloatThere = Type::getFloatTy(*Second);
    Function *F = VI::getDeclaration(*There, VI::vgpu_rcp, {FloatThere});
    EXPECT_EQ(F->getParent(), There);
    EXPECT_EQ(&F->getContext(), Second);
    EXPECT_EQ(VI::getDeclaration(M, VI::vgpu_rcp, Tys), Here);
    EXPECT_EQ(VI::getDeclaration(*There, VI::vgpu_rcp, {FloatThere}), F);
    EXPECT_EQ(vgpu::getIntrinsicID(*F), unsigned(VI::vgpu_rcp));
    vgpu::destroyContext(Second);
    EXPECT_EQ(VI::getDeclaration(M, VI::vgpu_rcp, Tys), Here);
  }
  EXPECT_EQ(M.getFunction(VI::getName(VI::vgpu_rcp, Tys)), Here);
}

// Every attribute set's list is the same in each context, and each
// context's lists are its own, however often contexts come and go (made
// ones and foreign ones, whose records outlive them).
TEST_F(IntrinsicDeclaration, AttributeListsKeptPerContext) {
  constexpr unsigned NumSets = 12;
  auto Text = [](AttributeList AL) {
    std::string S = AL.getFnAttrs().getAsString();
    for (unsigned P = 0; P != 3; ++P)
      S += "|" + AL.getParamAttrs(P).getAsString();
    return S;
  };
  std::vector<std::string> Expected;
  for (unsigned Set = 0; Set != NumSets; ++Set)
    for (bool Convergent : {false, true})
      Expected.push_back(Text(VI::getAttributeSetList(Ctx, Set, Convergent)));
  EXPECT_EQ(Expected[2 * 3], "nounwind willreturn memory(none)|||");
  EXPECT_EQ(Expected[2 * 5 + 1], "convergent nounwind||nocapture|nocapture");
  EXPECT_EQ(Expected[2 * 6], "|||");
  // Set 3 as the context itself uniques it.
  auto Own = [](LLVMContext &C) {
    AttrBuilder B(C);
    B.addAttribute(Attribute::NoUnwind);
    B.addMemoryAttr(MemoryEffects::none());
    B.addAttribute(Attribute::WillReturn);
    return AttributeList().addFnAttributes(C, B);
  };
  for (int Round = 0; Round < 3; ++Round) {
    LLVMContext *Second = vgpu::createContext();
    for (unsigned Set = 0; Set != NumSets; ++Set)
      for (bool Convergent : {false, true}) {
        AttributeList Here = VI::getAttributeSetList(Ctx, Set, Convergent);
        AttributeList There =
            VI::getAttributeSetList(*Second, Set, Convergent);
        EXPECT_EQ(Text(There), Expected[2 * Set + Convergent])
            << Set << " " << Convergent;
        if (!Here.isEmpty()) {
          EXPECT_NE(There, Here) << Set << " " << Convergent;
        }
      }
    Function *F = VI::getDeclaration(*new Module("there", *Second),
                                     VI::vgpu_rsq,
                                     {Type::getFloatTy(*Second)});
    EXPECT_EQ(fnAttrs(*F), "nounwind willreturn memory(none)");
    EXPECT_EQ(VI::getAttributeSetList(*Second, 3, false), Own(*Second));
    vgpu::destroyContext(Second);
  }
  // Foreign contexts made one after another at the same address: each
  // finds the record the last one left.
  alignas(LLVMContext) unsigned char Storage[sizeof(LLVMContext)];
  for (int Round = 0; Round < 3; ++Round) {
    auto *Foreign = new (Storage) LLVMContext;
    EXPECT_EQ(VI::getAttributeSetList(*Foreign, 3, false), Own(*Foreign));
    {
      Module FM("foreign", *Foreign);
      Function *G = VI::getDeclaration(FM, VI::vgpu_dsx,
                                       {Type::getHalfTy(*Foreign)});
      EXPECT_EQ(fnAttrs(*G), "convergent nounwind");
      EXPECT_FALSE(verifyModule(FM, &errs()));
    }
    Foreign->~LLVMContext();
  }
  vgpu::releaseForeignContextState(reinterpret_cast<LLVMContext *>(Storage));
}

// A module with calls of declared intrinsics: passes the verifier, keeps its
// names, types and attributes through bitcode, and loses only the unused
// calls without side effects to instruction combining.
class IntrinsicPipeline : public IntrinsicDeclaration {
protected:
  Function *Body = nullptr;

  void build() {
    Body = Function::Create(FunctionType::get(Type::getVoidTy(Ctx),
                                              {Float, PointerType::get(Ctx, 1)},
                                              false),
                            GlobalValue::ExternalLinkage, "main", M);
    IRBuilder<> B(BasicBlock::Create(Ctx, "entry", Body));
    Value *X = Body->getArg(0), *P = Body->getArg(1);
    Value *I0 = B.getInt32(0);
    B.CreateCall(VI::getDeclaration(M, VI::vgpu_rsq, {Float}), {X}, "rsq");
    B.CreateCall(
        VI::getDeclaration(M, VI::vgpu_fldga, {Float, OT::pointerTo(Float, 1)}),
        {P, I0, I0, I0}, "load");
    B.CreateCall(VI::getDeclaration(M, VI::vgpu_getone), {}, "one");
    B.CreateCall(VI::getDeclaration(M, VI::vgpu_add64),
                 {B.getInt64(1), B.getInt64(2)}, "sum");
    B.CreateCall(VI::getDeclaration(M, VI::vgpu_dsx, {Float}), {X}, "dx");
    B.CreateCall(VI::getDeclaration(M, VI::vorx_mem_fence), {B.getInt32(2)});
    B.CreateCall(VI::getDeclaration(M, VI::vgpu_fcombine2, {Float}), {X, X});
    B.CreateCall(VI::getDeclaration(M, VI::vgpu_fchkpt), {I0, X, X}, "chk");
    B.CreateCall(VI::getDeclaration(M, VI::clz, {B.getInt32Ty()}),
                 {B.getInt32(5)}, "lz");
    B.CreateRetVoid();
  }

  std::vector<std::string> callees() {
    std::vector<std::string> Names;
    for (Instruction &I : Body->getEntryBlock())
      if (auto *CI = dyn_cast<CallInst>(&I))
        Names.push_back(CI->getCalledFunction()->getName().str());
    return Names;
  }
};

TEST_F(IntrinsicPipeline, BitcodeRoundTrip) {
  build();
  ASSERT_FALSE(verifyModule(M, &errs()));
  SmallVector<char, 0> Buffer;
  raw_svector_ostream OS(Buffer);
  WriteBitcodeToFile(M, OS);

  LLVMContext Ctx2;
  auto Read = parseBitcodeFile(
      MemoryBufferRef(StringRef(Buffer.data(), Buffer.size()), "rt"), Ctx2);
  ASSERT_TRUE(bool(Read));
  std::unique_ptr<Module> M2 = std::move(*Read);
  EXPECT_FALSE(verifyModule(*M2, &errs()));
  for (Function &F : M) {
    SCOPED_TRACE(F.getName().str());
    Function *G = M2->getFunction(F.getName());
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(str(G->getFunctionType()), str(F.getFunctionType()));
    EXPECT_EQ(G->getAttributes().getAsString(0),
              F.getAttributes().getAsString(0));
    EXPECT_EQ(fnAttrs(*G), fnAttrs(F));
    EXPECT_EQ(vgpu::getIntrinsicID(*G), vgpu::getIntrinsicID(F));
  }
  EXPECT_EQ(M2->size(), M.size());
}

// The per-callee answers give what the query gives, asked again or not:
// our intrinsics, LLVM's, a plain function, an indirect call and an
// instruction that calls nothing.
TEST_F(IntrinsicPipeline, CalleeAnswersMatchTheQuery) {
  build();
  IRBuilder<> B(Body->getEntryBlock().getTerminator());
  FunctionType *FT = FunctionType::get(Float, {Float}, false);
  Function *Plain =
      Function::Create(FT, GlobalValue::ExternalLinkage, "helper", M);
  Value *X = Body->getArg(0);
  B.CreateCall(Plain, {X}, "plain");
  B.CreateCall(FT, Body->getArg(1), {X}, "indirect");
  B.CreateCall(Intrinsic::getDeclaration(&M, Intrinsic::fabs, {Float}), {X},
               "abs");
  B.CreateCall(VI::getDeclaration(M, VI::vgpu_rsq, {Float}), {X}, "rsq2");
  vgpu::CalleeIntrinsicIDs IDs;
  std::map<std::string, unsigned> Got;
  for (int Round = 0; Round != 2; ++Round)
    for (Instruction &I : Body->getEntryBlock()) {
      unsigned ID = IDs.get(&I);
      EXPECT_EQ(ID, vgpu::getCalleeIntrinsicID(&I))
          << I.getName().str() << " round " << Round;
      Got[I.getName().str()] = ID;
    }
  EXPECT_EQ(Got["rsq"], unsigned(VI::vgpu_rsq));
  EXPECT_EQ(Got["rsq2"], unsigned(VI::vgpu_rsq));
  EXPECT_EQ(Got["abs"], unsigned(Intrinsic::fabs));
  EXPECT_EQ(Got["plain"], 0u);
  EXPECT_EQ(Got["indirect"], 0u);
  EXPECT_EQ(Got[""], 0u); // the return
}

TEST_F(IntrinsicPipeline, InstCombineDeletesOnlyUnusedPureCalls) {
  build();
  ASSERT_FALSE(verifyModule(M, &errs()));
  LoopAnalysisManager LAM;
  FunctionAnalysisManager FAM;
  CGSCCAnalysisManager CGAM;
  ModuleAnalysisManager MAM;
  PassBuilder PB;
  PB.registerModuleAnalyses(MAM);
  PB.registerCGSCCAnalyses(CGAM);
  PB.registerFunctionAnalyses(FAM);
  PB.registerLoopAnalyses(LAM);
  PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
  ModulePassManager MPM;
  ASSERT_FALSE(bool(PB.parsePassPipeline(MPM, "function(instcombine)")));
  MPM.run(M, MAM);
  EXPECT_FALSE(verifyModule(M, &errs()));

  // rsq, fldga and clz have no side effects; the rest stay.
  std::vector<std::string> Expected = {
      "llvm.vgpu.getone",    "llvm.vgpu.add64",         "llvm.vgpu.dsx.f32",
      "llvm.vorx.mem.fence", "llvm.vgpu.fcombine2.f32", "llvm.vgpu.fchkpt"};
  EXPECT_EQ(callees(), Expected);
}

} // namespace
