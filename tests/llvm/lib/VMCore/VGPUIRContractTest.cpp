// The IR contract: spellings other code and stored modules depend on, the
// named address-space numbering, markers, the language code of each stage,
// and the one writer and reader of combine groups (also through bitcode).
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace llvm;
namespace contract = vgpu::contract;

namespace {

// Gives each test a fresh context and a module whose function main has an open entry block. The
// block has no terminator, so a test that verifies the module must first add a return.
class IRContract : public ::testing::Test {
protected:
  IRContract() : Ctx(vgpu::createContext()) {
    M = std::make_unique<Module>("m", *Ctx);
    Main = Function::Create(FunctionType::get(Type::getVoidTy(*Ctx), false),
                            Function::ExternalLinkage, "main", M.get());
    B = std::make_unique<IRBuilder<>>(BasicBlock::Create(*Ctx, "entry", Main));
    Slot = B->CreateAlloca(B->getFloatTy());
  }
  // The builder and the module both refer to the context, so they go first and the context last.
  // The default member order would not do this, because Ctx is a raw pointer that needs an
  // explicit destroyContext.
  ~IRContract() override {
    B.reset();
    M.reset();
    vgpu::destroyContext(Ctx);
  }
  // Each call makes a new, distinct instruction. The operand is loaded from memory because the
  // builder would fold an addition of constants, and the cast to Instruction would then fail.
  Instruction *fadd() {
    Value *X = B->CreateLoad(B->getFloatTy(), Slot);
    return cast<Instruction>(B->CreateFAdd(X, X));
  }

  LLVMContext *Ctx;
  std::unique_ptr<Module> M;
  Function *Main;
  std::unique_ptr<IRBuilder<>> B;
  Value *Slot;
};

// The literals are written out here so that a changed constant fails the test. The unusual
// spellings, such as "mulitple" and "ShareGLobalSize", are part of the strings. One text appears
// under two constants, NamedAddrSpaceBases and NamedPointerListName, which must stay equal.
TEST_F(IRContract, SpellingsAreTheFormat) {
  struct Case {
    const char *Name, *Text;
  } Cases[] = {
      {contract::EnableMultiplePosition, "vgpu_enable_mulitple_position"},
      {contract::SharedGlobalSize, "$ShareGLobalSize"},
      {contract::NamedAddrSpaceBases, "vgpu.named_addrspace.bases"},
      {vgpu::NamedPointerListName, "vgpu.named_addrspace.bases"},
      {contract::CbLocations, "vtarn_cb_locations"},
      {contract::NeedReservePrimitiveID, "vgpu.need.reserve.primitiveID"},
      {contract::ShaderLang, "__vorx_gShaderLang"},
      {contract::TransformFeedback, "tarn.transform.feedback"},
      {contract::BarycentricNames[5],
       "__vorx_BARY_Coordinate_sample_non_persp"},
      {contract::Combine, "combine"},
  };
  for (const Case &C : Cases)
    EXPECT_STREQ(C.Name, C.Text);
  for (const char *Name : contract::BarycentricNames)
    EXPECT_EQ(std::strncmp(Name, contract::BarycentricPrefix,
                           std::strlen(contract::BarycentricPrefix)),
              0);
}

TEST_F(IRContract, NamedAddressSpacesAndLanguages) {
  EXPECT_FALSE(contract::isNamedAddrSpace(0));
  EXPECT_FALSE(contract::isNamedAddrSpace(3));
  // Numbers from 0x800000 up are named spaces, and the index is what remains below that bit:
  // 0x800005 gives 5, and 0x800000 | 0x7FFFFF gives 0x7FFFFF.
  EXPECT_TRUE(contract::isNamedAddrSpace(0x800000));
  EXPECT_EQ(contract::getNamedAddrSpaceIndex(0x800000 | 0x7FFFFF), 0x7FFFFFu);
  EXPECT_EQ(contract::getNamedAddrSpaceIndex(0x800005), 5u);

  // Indexed by stage number. Stages 6 and 7 share the code 10.
  const uint32_t Want[] = {0, 8, 9, 2, 1, 7, 10, 10};
  for (unsigned Stage = 0; Stage < 8; ++Stage)
    EXPECT_EQ(contract::getShaderLanguageForStage(Stage), Want[Stage]) << Stage;
}

// A GL module without a constant-store limit gets its stage's default (the
// stage read from the language code); a limit already there, a module of
// another kind or one without the language global is left alone.
TEST_F(IRContract, DefaultConstantStoreLimitOfAGLModule) {
  // Builds a throwaway module whose language global starts with {Lang, Kind}, optionally gives it
  // a limit of 7, and returns whether a default was added along with the limit found afterwards. A
  // result of -2 means the module has no limit list, which can't be confused with the -1 checked
  // at the end of this test.
  auto limitOf = [](uint32_t Lang, uint32_t Kind, bool Present) {
    LLVMContext C;
    Module Mod("m", C);
    auto *V = ConstantDataVector::get(
        C, ArrayRef<uint32_t>({Lang, Kind, 0u, 0u}));
    new GlobalVariable(Mod, V->getType(), true, GlobalValue::ExternalLinkage,
                       V, contract::ShaderLang);
    if (Present)
      Mod.getOrInsertNamedMetadata(contract::ConstantStoreLimits)
          ->addOperand(MDNode::get(
              C, {ConstantAsMetadata::get(
                     ConstantInt::get(Type::getInt32Ty(C), 7))}));
    bool Added = contract::addDefaultConstantStoreLimit(Mod);
    NamedMDNode *N = Mod.getNamedMetadata(contract::ConstantStoreLimits);
    if (!N)
      return std::make_pair(Added, int64_t(-2));
    return std::make_pair(
        Added, mdconst::extract<ConstantInt>(N->getOperand(0)->getOperand(0))
                   ->getSExtValue());
  };
  // The row with Present set expects 7 and not the fragment default of 192, which shows that an
  // existing limit is not overwritten. The last two rows change just one thing each from a working
  // case, the kind or the language, and expect no list to be created.
  const struct {
    uint32_t Lang, Kind;
    bool Present, Added;
    int64_t Limit;
  } Cases[] = {
      {contract::LangVertex, 15, false, true, 208},
      {contract::LangTessControl, 15, false, true, 32},
      {contract::LangTessEval, 15, false, true, 48},
      {contract::LangGeometry, 15, false, true, 32},
      {contract::LangFragment, 15, false, true, 192},
      {contract::LangCompute, 15, false, true, 192},
      {contract::LangFragment, 15, true, false, 7},
      {contract::LangFragment, 7, false, false, -2},
      {contract::LangOther, 15, false, false, -2},
  };
  for (const auto &C : Cases) {
    auto R = limitOf(C.Lang, C.Kind, C.Present);
    EXPECT_EQ(R.first, C.Added) << C.Lang << " " << C.Kind;
    EXPECT_EQ(R.second, C.Limit) << C.Lang << " " << C.Kind;
  }
  EXPECT_FALSE(contract::addDefaultConstantStoreLimit(*M));
  // A stage without a default is reported as -1.
  EXPECT_EQ(contract::getDefaultConstantStoreLimit(6), -1);
}

TEST_F(IRContract, Markers) {
  EXPECT_FALSE(contract::hasMarker(*M, contract::EnableMultiplePosition));
  // Setting a marker twice must leave a single named node with no operands, since its presence
  // alone carries the meaning.
  contract::setMarker(*M, contract::EnableMultiplePosition);
  contract::setMarker(*M, contract::EnableMultiplePosition);
  ASSERT_TRUE(contract::hasMarker(*M, contract::EnableMultiplePosition));
  EXPECT_EQ(M->getNamedMetadata(contract::EnableMultiplePosition)
                ->getNumOperands(),
            0u);
  // A marker with operands means the same.
  M->getNamedMetadata(contract::EnableMultiplePosition)
      ->addOperand(MDNode::get(*Ctx, {}));
  EXPECT_TRUE(contract::hasMarker(*M, contract::EnableMultiplePosition));
}

// Only groups of two to four members are written. For other sizes the writer returns null and tags
// no member, which the inner loop checks on each instruction.
TEST_F(IRContract, CombineGroupsBySize) {
  struct Case {
    unsigned Members;
    bool Grouped;
  } Cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, true},
               {5, false}};
  for (const Case &C : Cases) {
    std::vector<Value *> Members;
    for (unsigned I = 0; I < C.Members; ++I)
      Members.push_back(fadd());
    MDNode *Group = contract::setCombineGroup(Members);
    EXPECT_EQ(Group != nullptr, C.Grouped) << C.Members;
    for (unsigned I = 0; I < C.Members; ++I) {
      contract::CombineMember Read;
      bool Has = contract::getCombineGroup(*cast<Instruction>(Members[I]), Read);
      EXPECT_EQ(Has, C.Grouped) << C.Members;
      if (!Has)
        continue;
      // The group node must be distinct. Uniqued nodes with equal operands are merged, so two
      // groups of the same size would otherwise become one and their members could not be told
      // apart.
      EXPECT_EQ(Read.Group, Group);
      EXPECT_TRUE(Group->isDistinct());
      // The component is the member's position in the list passed to the writer.
      EXPECT_EQ(Read.Component, I);
      EXPECT_EQ(Read.Count, C.Members);
    }
  }
  // A member that is not an instruction spoils the whole group.
  Instruction *A = fadd();
  // A comes first and is valid, yet it must stay untagged: no tag may be written before all
  // members have been checked. A null member is refused in the same way.
  EXPECT_EQ(contract::setCombineGroup({A, B->getInt32(1)}), nullptr);
  contract::CombineMember Read;
  EXPECT_FALSE(contract::getCombineGroup(*A, Read));
  EXPECT_EQ(contract::setCombineGroup({A, nullptr}), nullptr);
  // A hand-made tag of another shape reads as none.
  A->setMetadata(contract::Combine, MDNode::get(*Ctx, {}));
  EXPECT_FALSE(contract::getCombineGroup(*A, Read));
  Instruction *C = fadd();
  // Writing a group replaces the malformed tag that A still carries.
  MDNode *Group = contract::setCombineGroup({A, C});
  ASSERT_NE(Group, nullptr);
  // A component outside the group's count reads as none.
  Metadata *Nine =
      ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(*Ctx), 9));
  // The group holds two members, so component 9 is out of range. Only C's tag is spoiled; A's
  // still reads, because each member is judged by its own tag and the group's count.
  C->setMetadata(contract::Combine, MDNode::get(*Ctx, {Group, Nine}));
  EXPECT_FALSE(contract::getCombineGroup(*C, Read));
  EXPECT_TRUE(contract::getCombineGroup(*A, Read));
}

// A writer that looked up the kind and the numbers once writes the nodes
// the plain writer makes.
TEST_F(IRContract, CombineGroupsWithGivenNumbers) {
  // Numbers[I] holds the constant I. The extra element is needed because the array supplies the
  // group's count as well as the components, and the count can be as large as MaxCombineGroup.
  Metadata *Numbers[contract::MaxCombineGroup + 1];
  for (unsigned I = 0; I <= contract::MaxCombineGroup; ++I)
    Numbers[I] =
        ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(*Ctx), I));
  unsigned Kind = Ctx->getMDKindID(contract::Combine);
  Instruction *X = fadd(), *Y = fadd(), *Z = fadd();
  MDNode *Group = contract::setCombineGroup({X, Y, Z}, Kind, Numbers);
  ASSERT_NE(Group, nullptr);
  EXPECT_TRUE(Group->isDistinct());
  // This pins the node layout: the group's first operand is its member count, and a member's tag
  // is the pair of group and component. The tag is uniqued, so building the same pair again yields
  // the same node and pointers can be compared.
  EXPECT_EQ(Group->getOperand(0).get(), Numbers[3]);
  EXPECT_EQ(Z->getMetadata(Kind), MDNode::get(*Ctx, {Group, Numbers[2]}));
  contract::CombineMember Read;
  ASSERT_TRUE(contract::getCombineGroup(*Y, Read));
  EXPECT_EQ(Read.Group, Group);
  EXPECT_EQ(Read.Component, 1u);
  EXPECT_EQ(Read.Count, 3u);
  // No number for the group's count: nothing is written.
  Instruction *U = fadd(), *V = fadd();
  // The shortened array holds just 0 and 1, while a group of two needs Numbers[2] for its count.
  EXPECT_EQ(contract::setCombineGroup({U, V}, Kind,
                                      ArrayRef<Metadata *>(Numbers, 2)),
            nullptr);
  EXPECT_FALSE(contract::getCombineGroup(*U, Read));
}

TEST_F(IRContract, CombineGroupsSurviveBitcode) {
  Instruction *X = fadd(), *Y = fadd(), *Z = fadd();
  ASSERT_NE(contract::setCombineGroup({X, Y, Z}), nullptr);
  // The verifier rejects a block without a terminator. verifyModule returns true when the module
  // is broken, hence ASSERT_FALSE.
  B->CreateRetVoid();
  ASSERT_FALSE(verifyModule(*M, &errs()));
  SmallVector<char, 0> Buffer;
  raw_svector_ostream OS(Buffer);
  WriteBitcodeToFile(*M, OS);
  // The copy is read into the fixture's context while the first module is still alive. Read is a
  // local, so the copy is gone before the fixture destroys that context.
  auto Read = parseBitcodeFile(
      MemoryBufferRef(StringRef(Buffer.data(), Buffer.size()), "m"), *Ctx);
  ASSERT_TRUE(bool(Read));
  Function *F = (*Read)->getFunction("main");
  std::vector<contract::CombineMember> Members;
  // Instructions are visited in block order, so the members arrive as X, Y, Z with components 0, 1
  // and 2. The alloca, the loads and the return carry no tag and are skipped.
  for (Instruction &I : F->getEntryBlock()) {
    contract::CombineMember C;
    if (contract::getCombineGroup(I, C))
      Members.push_back(C);
  }
  // Must be fatal, because the loop below indexes Members up to 2.
  ASSERT_EQ(Members.size(), 3u);
  for (unsigned I = 0; I < 3; ++I) {
    EXPECT_EQ(Members[I].Group, Members[0].Group);
    EXPECT_EQ(Members[I].Component, I);
    EXPECT_EQ(Members[I].Count, 3u);
  }
}

} // namespace
