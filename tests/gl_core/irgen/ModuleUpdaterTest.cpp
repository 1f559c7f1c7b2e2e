// The module updater on modules built here: binding, the tessellation-control
// static-output check, named globals by kind and stage, symbol nodes and
// their lists, the two built-in inputs, constant-buffer records and named
// constants, constant words and safe-math tagging.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/irgen/NamedConstants.h"
#include "intrinsics/IntrinsicCache.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace llvm;
namespace contract = vgpu::contract;

namespace {

// The linker's side reduced to the block layout.
class PlainNamedConstantLinker : public NamedConstantLinker {
public:
  // Each call is recorded, so a test can tell a fresh placement from the reuse of a constant that
  // is already there. BlockSize carries over from one call to the next, which is why a constant is
  // laid out behind the ones before it.
  NamedConstantPlacement placeNamedConstant(uint32_t Index, const char *Name,
                                            uint32_t TypeCode,
                                            ArrayRef<uint32_t> Dims) override {
    Placed.push_back({Index, Name});
    return layoutNamedConstant(BlockSize, TypeCode, Dims);
  }
  struct Entry {
    uint32_t Index;
    std::string Name;
  };
  std::vector<Entry> Placed;
  uint32_t BlockSize = 0;
};

// Fixture with one context, one default module and one updater that is bound over and over.
// Reusing the updater is deliberate: state left from an earlier bind would show up in the checks
// after the next one.
class ModuleUpdater : public ::testing::Test {
protected:
  ModuleUpdater() : Ctx(vgpu::createContext()) {
    M = std::make_unique<Module>("m", *Ctx);
  }
  // Order matters. The updater holds pointers into modules, and LLVM modules must be destroyed
  // before the context that owns their types and constants, so the context goes last.
  ~ModuleUpdater() override {
    U.reset();
    Extra.clear();
    M.reset();
    vgpu::destroyContext(Ctx);
  }
  // Creates the updater on first use and afterwards only runs init again on the same object. A
  // null Mod selects the fixture's module. The returned reference stays valid across later binds,
  // until U is reset.
  LLVMModuleUpdater &bind(int Stage, Module *Mod = nullptr) {
    if (!U)
      U = std::make_unique<LLVMModuleUpdater>();
    U->init(Mod ? Mod : M.get(), Ctx, nullptr, Stage, false);
    return *U;
  }
  // Adds a definition whose body is a single return. Tests use that terminator as the insertion
  // point, so the instructions they build land in front of it in a well-formed block.
  Function *defineMain(Module &Mod) {
    auto *F = Function::Create(FunctionType::get(Type::getVoidTy(*Ctx), false),
                               Function::ExternalLinkage, "main", &Mod);
    ReturnInst::Create(*Ctx, BasicBlock::Create(*Ctx, "entry", F));
    return F;
  }
  // The initializer is 42 zero words, so a word found non-zero later must have been written by the
  // updater. The module owns the returned global.
  GlobalVariable *addDXMetaInfo() {
    auto *Ty = FixedVectorType::get(Type::getInt32Ty(*Ctx), 42);
    return new GlobalVariable(*M, Ty, true, GlobalValue::ExternalLinkage,
                              Constant::getNullValue(Ty), contract::DXMetaInfo);
  }
  static uint32_t word(const MDNode *N, unsigned Op, unsigned Element) {
    auto *C = mdconst::extract<Constant>(N->getOperand(Op));
    return uint32_t(
        cast<ConstantInt>(C->getAggregateElement(Element))->getZExtValue());
  }

  // A raw pointer, but owned by the fixture: the constructor creates the context and the
  // destructor destroys it.
  LLVMContext *Ctx;
  std::unique_ptr<Module> M;
  // Keeps modules alive past the end of a test body when the updater is still bound to them; the
  // destructor drops the updater first.
  std::vector<std::unique_ptr<Module>> Extra;
  std::unique_ptr<LLVMModuleUpdater> U;
};

// An empty module binds without error: there is no main function, and the tessellation outputs
// count as static by default.
TEST_F(ModuleUpdater, BindingFindsTheFirstDefinedMain) {
  EXPECT_EQ(bind(0).getMainFunction(), nullptr);
  EXPECT_EQ(U->getStage(), 0);
  EXPECT_TRUE(U->isTCSOutputStatic());

  // This module is a local and dies before the fixture's destructor runs, so the updater bound to
  // it is dropped at the end of the body.
  Module Other("other", *Ctx);
  Function *Decl = Function::Create(
      FunctionType::get(Type::getVoidTy(*Ctx), false),
      Function::ExternalLinkage, "main", &Other);
  EXPECT_EQ(bind(4, &Other).getMainFunction(), nullptr);
  // A declaration named "main" is skipped; the definition counts.
  Decl->setName("helper");
  // The declaration had to give up the name first. With "main" still taken, the module's symbol
  // table would have given this function a different, suffixed name and the lookup would miss it.
  Function *Main = defineMain(Other);
  EXPECT_EQ(bind(4, &Other).getMainFunction(), Main);
  EXPECT_FALSE(U->isSimulateVRS());
  // The marker is added after the last bind, so the module is bound once more before the flag is
  // read again.
  contract::setMarker(Other, contract::SimulateVrs);
  EXPECT_TRUE(bind(4, &Other).isSimulateVRS());
  U.reset();
}

// The triple belongs to the context, not to the module, so the loop sets it and then binds again
// to have the flags worked out anew. Flag A does not simply rise with the generation: it is set
// for mk1, clear for mk3 and set again from mk4, while flag B is set only for the last two.
TEST_F(ModuleUpdater, GenerationFlagsFollowTheTriple) {
  struct Case {
    const char *Triple;
    bool A, B;
  } Cases[] = {
      {"x86_64-unknown-linux-gnu", false, false},
      {"mk1av1-mobile-win32", true, false}, // generation 3
      {"mk3av1-mobile-win32", false, false},
      {"mk4av1-mobile-win32", true, true}, // 0x06000000 and above
      {"mk5av1-mobile-win32", true, true},
  };
  for (const Case &C : Cases) {
    vgpu::setTargetTriple(*Ctx, C.Triple);
    bind(0);
    EXPECT_EQ(U->getGenFlagA(), C.A) << C.Triple;
    EXPECT_EQ(U->getGenFlagB(), C.B) << C.Triple;
  }
}

// Fills the per-module state with pointers into the first module, destroys that module and binds
// the next. What is stored does not matter, only that nothing of it survives.
TEST_F(ModuleUpdater, RebindingForgetsThePreviousModule) {
  LLVMModuleUpdater &Up = bind(3);
  auto *G = new GlobalVariable(*M, Type::getInt32Ty(*Ctx), false,
                               GlobalValue::ExternalLinkage, nullptr, "in");
  Up.bound.symbolNodeMap[G] = nullptr;
  Up.bound.tessIOMap[G] = 4;
  Up.bound.arrayList.push_back(G);
  Up.bound.viewIdGlobal = G;
  Up.insertBlock = &defineMain(*M)->getEntryBlock();

  // The next module is allocated while the old one still exists, so the two cannot share an
  // address and the final getModule check cannot pass by accident.
  Extra.push_back(std::make_unique<Module>("next", *Ctx));
  // From here until the bind, the maps and lists hold dangling pointers. Init therefore has to
  // clear them without following a key or an entry.
  M.reset(); // the old module's globals are gone
  bind(0, Extra.back().get());
  EXPECT_TRUE(U->bound.symbolNodeMap.empty());
  EXPECT_TRUE(U->bound.tessIOMap.empty());
  EXPECT_TRUE(U->bound.arrayList.empty());
  EXPECT_EQ(U->bound.viewIdGlobal, nullptr);
  EXPECT_EQ(U->insertBlock, nullptr);
  EXPECT_EQ(U->getModule(), Extra.back().get());
  // Gives the fixture a default module again. The updater stays bound to the one in Extra, which
  // outlives it in the destructor.
  M = std::make_unique<Module>("m", *Ctx);
}

// Tessellation-control modules: a store to a tessellation-level global at a
// run-time address makes the outputs dynamic.
TEST_F(ModuleUpdater, TessControlStaticOutputs) {
  // The first three forms are constants, since the builder folds an integer-to-pointer cast of a
  // constant. Only DynamicIndex yields an address computed by an instruction.
  enum Address { NullPointer, ConstantIndex, IntToPtrConstant, DynamicIndex };
  // An output is dynamic only when three things meet: a tessellation-level kind, a run-time
  // address and stage 1. Each of the other rows breaks one of these conditions and expects static.
  struct Case {
    unsigned IOKind;
    Address Addr;
    int Stage;
    bool Static;
  } Cases[] = {
      {contract::IOTessLevelOuter, DynamicIndex, 1, false},
      {contract::IOTessLevelInner, DynamicIndex, 1, false},
      {contract::IOTessLevelOuter, NullPointer, 1, true},
      {contract::IOTessLevelOuter, ConstantIndex, 1, true},
      {contract::IOTessLevelInner, IntToPtrConstant, 1, true},
      {contract::IOOutput, DynamicIndex, 1, true},
      {contract::IOTessLevelOuter, DynamicIndex, 2, true}, // not checked
  };
  for (const Case &C : Cases) {
    // The module dies at the end of each round with the updater still bound to it, so the next
    // bind must discard the old state without reading the old module.
    Module Mod("tcs", *Ctx);
    // Bound as stage 1 whatever the row says, because kind 3 gets a named address space in that
    // stage; the stage under test is applied by the second bind below.
    bind(1, &Mod);
    Type *ArrTy = ArrayType::get(Type::getFloatTy(*Ctx), 4);
    GlobalVariable *Levels =
        U->getOrCreateNamedGlobal("levels", true, ArrTy, 3, nullptr, false);
    // The tag ties the global to its IOKind. The global's own name, "levels", is the same in each
    // row, so the kind is what tells the rows apart.
    Mod.getOrInsertNamedMetadata(contract::TcsIO)
        ->addOperand(vgpu::createGlobalTagNode(*Ctx, Levels, C.IOKind));
    Function *Main = defineMain(Mod);
    IRBuilder<> B(Main->getEntryBlock().getTerminator());
    // The global has an address space to itself, so the store never mentions it: a null pointer in
    // that space is its base, and the space alone leads back to the global.
    unsigned AS = Levels->getAddressSpace();
    Value *Base = ConstantPointerNull::get(PointerType::get(*Ctx, AS));
    Value *Ptr = Base;
    Argument *Index = nullptr;
    // Both constant forms reach the same place: element 2 of a float array is 2 * 4 = 8 bytes from
    // the base, and the integer cast below uses 8 directly.
    if (C.Addr == ConstantIndex)
      Ptr = ConstantExpr::getGetElementPtr(ArrTy, cast<Constant>(Base),
                                           ArrayRef<Constant *>{
                                               B.getInt32(0), B.getInt32(2)});
    else if (C.Addr == IntToPtrConstant)
      Ptr = B.CreateIntToPtr(B.getInt32(8), Base->getType());
    if (C.Addr == DynamicIndex) {
      // A load of an i32 stands for a run-time index.
      Value *Slot = B.CreateAlloca(B.getInt32Ty());
      // The slot is never written, which is fine because the code is only inspected, not run.
      // Going through a load keeps the builder from folding the index to a constant.
      Value *I = B.CreateLoad(B.getInt32Ty(), Slot);
      Ptr = B.CreateGEP(ArrTy, Base, {B.getInt32(0), I});
    }
    (void)Index;
    B.CreateStore(ConstantFP::get(B.getFloatTy(), 1.0), Ptr);
    // Bound a second time now that the store exists; at the first bind the module was still empty.
    EXPECT_EQ(bind(C.Stage, &Mod).isTCSOutputStatic(), C.Static)
        << "kind " << C.IOKind << " address " << C.Addr;
  }
  U.reset();
}

// Whether a global gets its own address space depends on kind and stage together. Kind 2 is named
// in stage 3 but not in 0, kind 3 in stage 1 but not in 3, and kind 5 in stage 1 but not in 2.
TEST_F(ModuleUpdater, NamedGlobalsByKindAndStage) {
  struct Case {
    uint32_t Kind;
    int Stage;
    bool Named;
  } Cases[] = {
      {1, 0, true},  {11, 4, true}, {24, 5, true},  {26, 5, true},
      {2, 0, false}, {2, 3, true},  {4, 1, true},   {4, 2, true},
      {3, 3, false}, {3, 1, true},  {5, 1, true},   {5, 2, false},
      {6, 1, false}, {14, 0, false}, {25, 1, false}, {27, 0, false},
      {40, 1, false},
  };
  Type *I32 = Type::getInt32Ty(*Ctx);
  for (const Case &C : Cases) {
    // A new module for each row, since a second request for "g" in the same module would return
    // the existing global and ignore the new kind.
    Module Mod("k", *Ctx);
    bind(C.Stage, &Mod);
    GlobalVariable *G = U->getOrCreateNamedGlobal("g", false, I32, C.Kind,
                                                  nullptr, false);
    ASSERT_NE(G, nullptr);
    SCOPED_TRACE(testing::Message() << "kind " << C.Kind << " stage "
                                    << C.Stage);
    EXPECT_EQ(contract::isNamedAddrSpace(G->getAddressSpace()), C.Named);
    // With false as the second argument an i32 is aligned to 16 bytes. NamedGlobalCreationDetails
    // passes true and gets the natural 4.
    EXPECT_EQ(G->getAlign()->value(), 16u);
    NamedMDNode *Bases = Mod.getNamedMetadata(contract::NamedAddrSpaceBases);
    if (C.Named) {
      // Named globals get a zero initializer; entry i names the global.
      EXPECT_TRUE(G->hasInitializer());
      ASSERT_NE(Bases, nullptr);
      // The index taken from the address space is also the operand number in the list of bases, so
      // the two must be kept in step: an entry removed or reordered would make the spaces point at
      // the wrong globals.
      unsigned Index = contract::getNamedAddrSpaceIndex(G->getAddressSpace());
      ASSERT_LT(Index, Bases->getNumOperands());
      vgpu::VGPUNamedPointer P;
      ASSERT_TRUE(vgpu::decodeNamedPointer(Bases->getOperand(Index), P));
      EXPECT_EQ(P.value, G);
    } else {
      EXPECT_EQ(G->getAddressSpace(), 0u);
      EXPECT_FALSE(G->hasInitializer());
    }
  }
  U.reset();
}

TEST_F(ModuleUpdater, NamedGlobalCreationDetails) {
  LLVMModuleUpdater &Up = bind(1);
  Type *I32 = Type::getInt32Ty(*Ctx);
  Type *F32 = Type::getFloatTy(*Ctx);
  GlobalVariable *A = Up.getOrCreateNamedGlobal("a", true, I32, 1, nullptr, false);
  GlobalVariable *B = Up.getOrCreateNamedGlobal("b", true, I32, 24, nullptr, false);
  // Spaces are numbered in order of creation, not by kind: "a" takes index 0 and "b" index 1, each
  // combined with the bit that marks a named space.
  EXPECT_EQ(A->getAddressSpace(), contract::NamedAddrSpaceBit | 0);
  EXPECT_EQ(B->getAddressSpace(), contract::NamedAddrSpaceBit | 1);
  EXPECT_EQ(A->getAlign()->value(), 4u);
  // An existing name is returned whatever is asked.
  EXPECT_EQ(Up.getOrCreateNamedGlobal("a", false, F32, 3, nullptr, true), A);
  // The request for a float came back as the i32 global. A caller that reuses a name must not
  // assume it gets the type it asked for.
  EXPECT_EQ(A->getValueType(), I32);
  // keepDeclaration keeps interface kinds out of the named spaces.
  GlobalVariable *Out = Up.getOrCreateNamedGlobal(
      "out", false, F32, 3, ConstantFP::get(F32, 2.0), true);
  EXPECT_EQ(Out->getAddressSpace(), 0u);
  EXPECT_TRUE(isa<ConstantFP>(Out->getInitializer()));
  // A given initializer is kept in a named space.
  GlobalVariable *C = Up.getOrCreateNamedGlobal(
      "c", false, I32, 1, ConstantInt::get(I32, 7), false);
  EXPECT_EQ(cast<ConstantInt>(C->getInitializer())->getZExtValue(), 7u);

  // A function of the name cannot become the global.
  Function::Create(FunctionType::get(Type::getVoidTy(*Ctx), false),
                   Function::ExternalLinkage, "taken", M.get());
  // Functions and globals share one symbol table in a module. Creating the global anyway would
  // give it a suffixed name, and later lookups by name would not find it.
  EXPECT_THROW(Up.getOrCreateNamedGlobal("taken", true, I32, 1, nullptr, false),
               vgpu::FatalError);
  EXPECT_THROW(getOrInsertGlobalInSpace(*M, "taken", I32, 0), vgpu::FatalError);
}

// The next index comes from the length of the list of bases, so the test can use up the spaces
// with empty nodes instead of creating millions of globals.
TEST_F(ModuleUpdater, NamedAddressSpaceLimitIsFatal) {
  LLVMModuleUpdater &Up = bind(0);
  NamedMDNode *Bases = Up.getNamedAddrSpaceBases();
  MDNode *Empty = MDNode::get(*Ctx, {});
  // Runs one time fewer than the maximum, which leaves exactly one free index.
  for (uint32_t I = 0; I + 1 < contract::MaxNamedAddrSpaces; ++I)
    Bases->addOperand(Empty);
  Type *I32 = Type::getInt32Ty(*Ctx);
  GlobalVariable *Last =
      Up.getOrCreateNamedGlobal("last", true, I32, 1, nullptr, false);
  // The last index combined with the named bit gives 0xFFFFFF, the largest address space LLVM can
  // represent in its 24 bits.
  EXPECT_EQ(Last->getAddressSpace(), 0xFFFFFFu);
  EXPECT_THROW(Up.getOrCreateNamedGlobal("over", true, I32, 1, nullptr, false),
               vgpu::FatalError);
  // The limit is checked before anything is created, so the failed request leaves no global
  // behind.
  EXPECT_EQ(M->getNamedGlobal("over"), nullptr);
}

// The kind alone picks the list here; the other arguments are the same for each row. Lists are
// shared between rows, so the count is compared with its value just before the call.
TEST_F(ModuleUpdater, SymbolNodesGoToTheListOfTheirKind) {
  LLVMModuleUpdater &Up = bind(4);
  auto *G = new GlobalVariable(*M, Type::getFloatTy(*Ctx), false,
                               GlobalValue::ExternalLinkage, nullptr, "v");
  struct Case {
    uint32_t Kind;
    const char *List;
  } Cases[] = {
      {0, contract::SymbolsConst},   {1, contract::SymbolsConst},
      {14, contract::SymbolsConst},  {28, contract::SymbolsConst},
      {2, contract::SymbolsInput},   {13, contract::SymbolsInput},
      {3, contract::SymbolsOutput},  {20, contract::SymbolsOutput},
      {24, contract::SymbolsBuffer},
  };
  for (const Case &C : Cases) {
    NamedMDNode *List = M->getOrInsertNamedMetadata(C.List);
    unsigned Before = List->getNumOperands();
    // The second and third arguments are the low and high halves of one 64-bit layout: 5 and
    // 0x100000 decode as 0x0010000000000005.
    MDNode *N = Up.addSymbol(G, 5, 0x100000, 0x48C04, 1, C.Kind, 7, 9);
    ASSERT_EQ(List->getNumOperands(), Before + 1) << C.Kind;
    EXPECT_EQ(List->getOperand(Before), N);
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(N, Info);
    EXPECT_EQ(Info.value, G);
    EXPECT_EQ(Info.kind, C.Kind);
    EXPECT_EQ(Info.field2, 1u);
    EXPECT_EQ(Info.layout, 0x100000ull << 32 | 5);
    EXPECT_EQ(Info.field4, 0x48C04u);
    EXPECT_EQ(Info.field8, 7u);
    EXPECT_EQ(Info.field9, 9u);
    EXPECT_TRUE(Info.fieldList.empty());
  }
  // Shared symbols are listed by the generator, and 6 has no list at all.
  for (uint32_t Kind : {26u, 6u, 21u, 25u, 29u})
    EXPECT_THROW(Up.addSymbol(G, 0, 0, 0, 1, Kind, 0, 0), vgpu::FatalError)
        << Kind;
  // Kind 26 was refused without even creating an empty shared list.
  EXPECT_EQ(M->getNamedMetadata(contract::SymbolsShared), nullptr);
}

// Half formats lie below the full ones: by 1 for scalars (8 to 7, 4 to 3) and by 4 for vectors (34
// to 30, 22 to 18). Counts 3 and 4 are one above count 2, as in 34 to 35. The counts 0 and 5 fall
// back to the scalar format instead of failing.
TEST_F(ModuleUpdater, ComponentFormats) {
  struct Case {
    uint32_t Count;
    bool Half, Integer;
    uint32_t Format;
  } Cases[] = {
      {1, false, false, 8},  {1, true, false, 7},  {1, false, true, 4},
      {1, true, true, 3},    {2, false, false, 34}, {2, true, false, 30},
      {2, false, true, 22},  {2, true, true, 18},  {3, false, false, 35},
      {4, true, false, 31},  {3, false, true, 23}, {4, true, true, 19},
      {0, false, false, 8},  {5, false, true, 4},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(LLVMModuleUpdater::getComponentFormat(C.Count, C.Half, C.Integer),
              C.Format)
        << C.Count << " " << C.Half << " " << C.Integer;
}

TEST_F(ModuleUpdater, BuiltInInputs) {
  LLVMModuleUpdater &Up = bind(3);
  // Without the meta info global the call is fatal, and it fails before the input global is made.
  // That is why the meta info is added only after this check.
  EXPECT_THROW(Up.addPrimitiveIDInput(), vgpu::FatalError);
  EXPECT_EQ(M->getNamedGlobal(contract::PrimitiveID), nullptr);
  GlobalVariable *Meta = addDXMetaInfo();

  // Both inputs go through the same checks by way of a member function pointer; only name,
  // location, type code and format differ.
  struct Case {
    GlobalVariable *(LLVMModuleUpdater::*Add)();
    const char *Name;
    uint32_t Location, TypeCode, Format;
  } Cases[] = {
      {&LLVMModuleUpdater::addPrimitiveIDInput, contract::PrimitiveID, 2, 140,
       0x48C04},
      {&LLVMModuleUpdater::addViewIDInput, contract::ViewID, 3, 206, 0x4CE04},
  };
  NamedMDNode *Inputs = nullptr;
  for (const Case &C : Cases) {
    GlobalVariable *G = (Up.*C.Add)();
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->getName(), C.Name);
    EXPECT_EQ(G->getAddressSpace(), 0u); // not a named space, even here
    EXPECT_TRUE(G->getValueType()->isIntegerTy(32));
    EXPECT_TRUE(isa<UndefValue>(G->getInitializer()));
    EXPECT_EQ(G->getAlign()->value(), 4u);
    EXPECT_EQ((Up.*C.Add)(), G); // once
    Inputs = M->getNamedMetadata(contract::SymbolsInput);
    ASSERT_NE(Inputs, nullptr);
    vgpu::VGPUSymbolInfo Info;
    // The newest symbol is the last operand, so this reads the node of the input just added.
    vgpu::decodeSymbolInfo(Inputs->getOperand(Inputs->getNumOperands() - 1),
                           Info);
    EXPECT_EQ(Info.value, G);
    EXPECT_EQ(Info.kind, 4u);
    EXPECT_EQ(Info.field2, 1u);
    EXPECT_EQ(Info.layout, 0x100000ull << 32 | C.Location);
    EXPECT_EQ(Info.field4, C.Format);
    // The type code sits in bits 8 to 15 of the format word: 0x48C04 holds 0x8C = 140 and 0x4CE04
    // holds 0xCE = 206.
    EXPECT_EQ((Info.field4 >> 8) & 0xFF, C.TypeCode);
    ASSERT_EQ(Info.fieldList.size(), 1u);
    EXPECT_EQ(Info.fieldList[0], C.TypeCode);
  }
  // Each add was called twice, so two nodes in total show that the repeated calls added no second
  // symbol.
  EXPECT_EQ(Inputs->getNumOperands(), 2u);
  uint32_t Words[42];
  LLVMModuleUpdater::readConstantWords(Meta->getInitializer(), Words,
                                       sizeof(Words));
  // The word was zero when addDXMetaInfo made the global. Reading it through the initializer shows
  // that adding the inputs replaced that constant.
  EXPECT_EQ(Words[25], 8u);
}

TEST_F(ModuleUpdater, CbLocationWordOrder) {
  LLVMModuleUpdater &Up = bind(4);
  auto *G = new GlobalVariable(*M, Type::getFloatTy(*Ctx), false,
                               GlobalValue::ExternalLinkage, nullptr, "u");
  // The fourth word is passed last.
  MDNode *N = Up.addCbLocation(G, 1, 2, 3, 5, 6, 7, 4);
  NamedMDNode *List = M->getNamedMetadata(contract::CbLocations);
  ASSERT_NE(List, nullptr);
  ASSERT_EQ(List->getNumOperands(), 1u);
  vgpu::VGPUNamedPointer R;
  ASSERT_TRUE(vgpu::decodeNamedPointer(N, R));
  EXPECT_EQ(R.value, G);
  uint32_t Got[] = {R.word1, R.word2, R.word3, R.word4,
                    R.word5, R.word6, R.word7};
  // Each word's value equals its position, so two swapped words would show up here. The call above
  // passes 4 at the end, yet it must come out as word4.
  for (uint32_t I = 0; I < 7; ++I)
    EXPECT_EQ(Got[I], I + 1);
}

TEST_F(ModuleUpdater, NamedConstantsThroughTheLinker) {
  LLVMModuleUpdater &Up = bind(0);
  PlainNamedConstantLinker Link;
  // A scalar, then a vec3 (16-byte aligned), then an array of vec2.
  GlobalVariable *A = Up.createNamedConstant(42, Link, 1, {});
  GlobalVariable *B = Up.createNamedConstant(38, Link, 16, {});
  uint32_t Dims[] = {3};
  GlobalVariable *C = Up.createNamedConstant(61, Link, 9, Dims);
  EXPECT_EQ(A->getName(), "$GLViewIDUint32");
  EXPECT_EQ(B->getName(), "$GLComputeNumWorkGroupsUVec3");
  EXPECT_EQ(A->getAlign()->value(), 4u);
  EXPECT_EQ(B->getAlign()->value(), 16u);
  EXPECT_EQ(C->getValueType(),
            ArrayType::get(FixedVectorType::get(Type::getFloatTy(*Ctx), 2), 3));
  for (GlobalVariable *G : {A, B, C})
    EXPECT_TRUE(contract::isNamedAddrSpace(G->getAddressSpace()));
  ASSERT_EQ(Link.Placed.size(), 3u);
  EXPECT_EQ(Link.Placed[1].Name, "$GLComputeNumWorkGroupsUVec3");

  NamedMDNode *List = M->getNamedMetadata(contract::CbLocations);
  ASSERT_EQ(List->getNumOperands(), 3u);
  // The scalar fills bytes 0 to 4. The vec3 moves up to 16 and its 12 bytes end at 28. The array
  // starts at 32 and its three 8-byte elements end at 56.
  struct Expect {
    uint32_t Offset, BlockSize;
  } Want[] = {{0, 4}, {16, 28}, {32, 56}};
  for (unsigned I = 0; I < 3; ++I) {
    vgpu::VGPUNamedPointer R;
    ASSERT_TRUE(vgpu::decodeNamedPointer(List->getOperand(I), R));
    EXPECT_EQ(R.word1, 14u);
    EXPECT_EQ(R.word2, 0xFFFFFFFFu);
    EXPECT_EQ(R.word3, Want[I].Offset);
    EXPECT_EQ(R.word4, 0u);
    // This word is the size of the whole block after the constant was placed, not the size of the
    // constant: 28 for the 12-byte vec3.
    EXPECT_EQ(R.word5, Want[I].BlockSize);
    EXPECT_EQ(R.word6 | R.word7, 0u);
  }

  // A load reads through the null pointer of the constant's space, and a
  // second constant of a known name is not placed again.
  Function *Main = defineMain(*M);
  Instruction *Ret = Main->getEntryBlock().getTerminator();
  // Index 42 was created above, so the load finds that global by name and the linker is not asked
  // again.
  LoadInst *L = Up.loadNamedConstant(42, Ret, Link, 1, {});
  EXPECT_EQ(L->getNextNode(), Ret);
  EXPECT_TRUE(isa<ConstantPointerNull>(L->getPointerOperand()));
  EXPECT_EQ(L->getPointerAddressSpace(), A->getAddressSpace());
  EXPECT_EQ(L->getType(), A->getValueType());
  EXPECT_EQ(Link.Placed.size(), 3u);
  // Index 0 has no global yet, so the load creates and places it first; this accounts for the
  // fourth entry in Placed.
  LoadInst *New = Up.loadNamedConstant(0, Ret, Link, 0, {});
  EXPECT_EQ(M->getNamedGlobal("$FragCoordRotMat2")->getAddressSpace(),
            New->getPointerAddressSpace());
  EXPECT_EQ(Link.Placed.size(), 4u);
}

TEST_F(ModuleUpdater, TypesForCodes) {
  LLVMModuleUpdater &Up = bind(0);
  Type *F = Type::getFloatTy(*Ctx), *I = Type::getInt32Ty(*Ctx);
  // Types are unique within an LLVM context, so comparing pointers is enough. Codes such as 21, 25
  // and 29 give arrays of float vectors, for example two vectors of two floats for 21.
  struct Case {
    uint32_t Code;
    Type *Want;
  } Cases[] = {
      {0, F},
      {1, I},
      {2, I},
      {7, I},
      {9, FixedVectorType::get(F, 2)},
      {11, FixedVectorType::get(F, 4)},
      {12, FixedVectorType::get(I, 2)},
      {17, FixedVectorType::get(I, 4)},
      {19, FixedVectorType::get(I, 3)},
      {21, ArrayType::get(FixedVectorType::get(F, 2), 2)},
      {25, ArrayType::get(FixedVectorType::get(F, 3), 3)},
      {29, ArrayType::get(FixedVectorType::get(F, 4), 4)},
      {96, Type::getInt64Ty(*Ctx)},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(Up.getTypeForCode(C.Code, {}), C.Want) << C.Code;
  // The first dimension is the outermost: {2, 5} becomes two arrays of five floats, so the type is
  // wrapped starting from the last entry.
  uint32_t Dims[] = {2, 5};
  EXPECT_EQ(Up.getTypeForCode(0, Dims), ArrayType::get(ArrayType::get(F, 5), 2));
  for (uint32_t Bad : {3u, 8u, 30u, 95u, 97u})
    EXPECT_THROW(Up.getTypeForCode(Bad, {}), vgpu::FatalError) << Bad;
}

// The size argument counts bytes, while the room available comes from the array passed in, here 16
// words.
TEST_F(ModuleUpdater, ConstantWords) {
  Type *I32 = Type::getInt32Ty(*Ctx);
  std::vector<uint32_t> Fourteen;
  for (uint32_t I = 0; I < 14; ++I)
    Fourteen.push_back(100 + I);
  Constant *Vec = ConstantDataVector::get(*Ctx, ArrayRef(Fourteen));
  uint32_t Words[16];

  // The filler makes untouched words visible: a word the reader skips keeps 0xDEAD, while one it
  // pads becomes 0.
  std::fill(std::begin(Words), std::end(Words), 0xDEADu);
  LLVMModuleUpdater::readConstantWords(Vec, Words, 56);
  for (uint32_t I = 0; I < 14; ++I)
    EXPECT_EQ(Words[I], 100 + I);
  EXPECT_EQ(Words[14], 0xDEADu); // nothing past the asked words

  // Missing trailing elements read 0; so does a zero initializer.
  std::fill(std::begin(Words), std::end(Words), 0xDEADu);
  // A size that is not a multiple of four is rounded up: 63 bytes make 16 words, which just fit.
  // The vector supplies 14 and the last two are padded with zero.
  LLVMModuleUpdater::readConstantWords(Vec, Words, 63);
  EXPECT_EQ(Words[13], 113u);
  EXPECT_EQ(Words[14], 0u);
  EXPECT_EQ(Words[15], 0u);
  // The first four words still hold 100 to 103 from the read before, so zeros here prove that they
  // were written.
  LLVMModuleUpdater::readConstantWords(
      Constant::getNullValue(FixedVectorType::get(I32, 4)), Words, 16);
  EXPECT_EQ(Words[0] | Words[1] | Words[2] | Words[3], 0u);
  LLVMModuleUpdater::readConstantWords(
      ConstantPointerNull::get(PointerType::get(*Ctx, 0)), Words, 8);
  EXPECT_EQ(Words[0] | Words[1], 0u);
  // 64-bit elements give their low words; a vector of registers too.
  Constant *Wide = ConstantVector::get(
      {ConstantInt::get(Type::getInt64Ty(*Ctx), 0x1234567890ull),
       ConstantInt::get(Type::getInt64Ty(*Ctx), 5)});
  // One element fills one word, whatever its width. From 0x1234567890 only 0x34567890 is kept, and
  // the second word is the next element, not the upper half of the first.
  LLVMModuleUpdater::readConstantWords(Wide, Words, 8);
  EXPECT_EQ(Words[0], 0x34567890u);
  EXPECT_EQ(Words[1], 5u);

  // More words than the span, and non-integer elements, are fatal.
  EXPECT_THROW(LLVMModuleUpdater::readConstantWords(Vec, Words, 68),
               vgpu::FatalError);
  float Floats[] = {1.0f, 2.0f};
  EXPECT_THROW(LLVMModuleUpdater::readConstantWords(
                   ConstantDataVector::get(*Ctx, ArrayRef(Floats)), Words, 8),
               vgpu::FatalError);
}

// The operands are loads rather than constants, because the builder would fold arithmetic on
// constants and leave no instruction to tag.
TEST_F(ModuleUpdater, SafeMathTagging) {
  LLVMModuleUpdater &Up = bind(4);
  Function *Main = defineMain(*M);
  IRBuilder<> B(Main->getEntryBlock().getTerminator());
  Value *Slot = B.CreateAlloca(B.getFloatTy());
  Value *F = B.CreateLoad(B.getFloatTy(), Slot);
  Value *HSlot = B.CreateAlloca(B.getHalfTy());
  Value *H = B.CreateLoad(B.getHalfTy(), HSlot);
  Value *ISlot = B.CreateAlloca(B.getInt32Ty());
  Value *I = B.CreateLoad(B.getInt32Ty(), ISlot);
  auto *FAdd = cast<Instruction>(B.CreateFAdd(F, F));
  auto *HAdd = cast<Instruction>(B.CreateFAdd(H, H));
  auto *IAdd = cast<Instruction>(B.CreateAdd(I, I));
  auto *Ext = cast<Instruction>(B.CreateFPExt(H, B.getFloatTy()));

  // Fast math is a setting of the updater and takes effect on an instruction only when
  // setSafeMathMode is called for it. Mode 0 follows the setting; modes 1 and 2 attach metadata.
  Up.setFastMath(true);
  Up.setSafeMathMode(FAdd, 0);
  EXPECT_TRUE(FAdd->isFast());
  Up.setSafeMathMode(HAdd, 0);
  EXPECT_FALSE(hasUnsafeAlgebra(*HAdd)); // half operands: never
  Up.setSafeMathMode(IAdd, 0);
  // The result is a float but the operand is half, and that is enough to keep the algebra flags
  // off.
  Up.setSafeMathMode(Ext, 0);
  EXPECT_FALSE(Ext->hasAllowReassoc());

  // Clearing keeps the flags unrelated to algebra.
  Up.setFastMath(false);
  Up.setSafeMathMode(FAdd, 0);
  EXPECT_FALSE(FAdd->hasAllowReassoc());
  EXPECT_FALSE(FAdd->hasAllowContract());
  EXPECT_FALSE(FAdd->hasApproxFunc());
  EXPECT_TRUE(FAdd->hasNoNaNs());
  EXPECT_TRUE(FAdd->hasNoInfs());
  EXPECT_TRUE(FAdd->hasNoSignedZeros());
  // Any one of the algebra flags alone goes as well.
  for (auto Set : {&Instruction::setHasAllowReassoc,
                   &Instruction::setHasAllowContract,
                   &Instruction::setHasApproxFunc}) {
    (FAdd->*Set)(true);
    // The previous call cleared all three flags, so just one is set at this point. This catches a
    // check that reacts only to a particular flag or to the full set.
    Up.setSafeMathMode(FAdd, 0);
    EXPECT_FALSE(FAdd->hasAllowReassoc() || FAdd->hasAllowContract() ||
                 FAdd->hasApproxFunc());
    EXPECT_TRUE(FAdd->hasNoNaNs());
  }

  // Mode 2 attaches the precise node, also to integer arithmetic, and mode 1 the invariant node.
  // The two do not mix: the instruction tagged with 1 carries no precise node.
  Up.setSafeMathMode(IAdd, 2);
  Up.setSafeMathMode(FAdd, 1);
  MDNode *P = IAdd->getMetadata(contract::Precise);
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(mdconst::extract<ConstantInt>(P->getOperand(0))->getZExtValue(), 0u);
  EXPECT_NE(FAdd->getMetadata(contract::Invariant), nullptr);
  EXPECT_EQ(FAdd->getMetadata(contract::Precise), nullptr);
  Up.setSafeMathMode(B.getInt32(3), 2); // not an instruction: nothing
}

TEST_F(ModuleUpdater, IntrinsicCallsAndSingleIntNodes) {
  LLVMModuleUpdater &Up = bind(4);
  Function *Main = defineMain(*M);
  // With no instruction given to insert before, the call goes into this block, so it has to be set
  // before the first emitIntrinsicCall.
  Up.insertBlock = &Main->getEntryBlock();
  Function *Callee = Function::Create(
      FunctionType::get(Type::getFloatTy(*Ctx), {Type::getFloatTy(*Ctx)}, false),
      Function::ExternalLinkage, "llvm.vgpu.test", M.get());
  Value *One = ConstantFP::get(Type::getFloatTy(*Ctx), 1.0);
  // The null position puts the call in front of the block's terminator, not behind it, so the
  // block stays valid. The final 2 is a safe-math mode and tags the call as setSafeMathMode would.
  CallInst *Call = Up.emitIntrinsicCall(Callee, {One}, "r", nullptr, 2);
  EXPECT_TRUE(Call->hasFnAttr(Attribute::NoUnwind));
  EXPECT_EQ(Call->getNextNode(), Main->getEntryBlock().getTerminator());
  EXPECT_NE(Call->getMetadata(contract::Precise), nullptr);
  // An explicit position overrides the default: the new call lands directly before the earlier
  // one.
  CallInst *First = Up.emitIntrinsicCall(Callee, {One}, "", Call, 0);
  EXPECT_EQ(First->getNextNode(), Call);

  uint32_t V = 0;
  // Setting a value does not create the named node; it reports false while the node is absent. A
  // reader gets false too, and also when the node exists but is empty, as after setMarker.
  EXPECT_FALSE(LLVMModuleUpdater::setSingleIntMetadata(*M, "n", 5));
  EXPECT_FALSE(LLVMModuleUpdater::getSingleIntMetadata(*M, "n", V));
  contract::setMarker(*M, "n");
  EXPECT_FALSE(LLVMModuleUpdater::getSingleIntMetadata(*M, "n", V));
  EXPECT_TRUE(LLVMModuleUpdater::setSingleIntMetadata(*M, "n", 5));
  // A second set replaces the value instead of appending, so the node keeps one operand and the
  // reader returns 64.
  EXPECT_TRUE(LLVMModuleUpdater::setSingleIntMetadata(*M, "n", 64));
  EXPECT_EQ(M->getNamedMetadata("n")->getNumOperands(), 1u);
  EXPECT_TRUE(LLVMModuleUpdater::getSingleIntMetadata(*M, "n", V));
  EXPECT_EQ(V, 64u);
}

TEST_F(ModuleUpdater, InputRegisterGlobals) {
  LLVMModuleUpdater &Up = bind(3);
  GlobalVariable *G = Up.getOrCreateInputRegisterGlobal(
      contract::Misc, 4, contract::TypeCodeMisc, 0xFFF00007u, true, false);
  EXPECT_TRUE(contract::isNamedAddrSpace(G->getAddressSpace()));
  EXPECT_EQ(G->getAlign()->value(), 4u);
  EXPECT_TRUE(G->getValueType()->isIntegerTy(32));
  NamedMDNode *Inputs = M->getNamedMetadata(contract::SymbolsInput);
  ASSERT_EQ(Inputs->getNumOperands(), 1u);
  vgpu::VGPUSymbolInfo Info;
  vgpu::decodeSymbolInfo(Inputs->getOperand(0), Info);
  // Only the low part of 0xFFF00007 reaches the location, which is 7; the high half of the layout
  // is the same 0x100000 as for the built-in inputs.
  EXPECT_EQ(Info.layout, 0x100000ull << 32 | 7);
  // Adds up to 0x4A604: 4 in the low byte, type code 166 = 0xA6 in bits 8 to 15, and bit 18. This
  // is the same shape as the formats in BuiltInInputs.
  EXPECT_EQ(Info.field4, 4u | 166u << 8 | 1u << 18);
  ASSERT_EQ(Info.fieldList.size(), 1u);
  EXPECT_EQ(Info.fieldList[0], 166u);
  EXPECT_EQ(Up.getOrCreateInputRegisterGlobal(contract::Misc, 4, 166, 0, false,
                                              false),
            G);
  EXPECT_EQ(Inputs->getNumOperands(), 1u);
  // With the two flags the other way round, the global is a float in address space 0 instead of an
  // i32 in a named space.
  GlobalVariable *F = Up.getOrCreateInputRegisterGlobal("vF", 4, 145, 1,
                                                        false, true);
  EXPECT_EQ(F->getAddressSpace(), 0u);
  EXPECT_TRUE(F->getValueType()->isFloatTy());
}

} // namespace
