//===- LLVMModuleUpdater.cpp - Bookkeeping of one module's contract -------===//
//
// Binding, named address spaces and their globals, symbol lists,
// constant-buffer records, named constants and the shared builders.
//
//===----------------------------------------------------------------------===//
#include "gl_core/LLVMModuleUpdater.h"

#include "gl_core/Utils.h"
#include "gl_core/irgen/NamedConstants.h"
#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"

#include "llvm/ADT/SmallPtrSet.h"

using namespace llvm;
namespace contract = vgpu::contract;

// Defined out of line because the class has no other virtual function with a body, so under the
// Itanium C++ ABI its vtable is emitted once, with this definition.
NamedConstantLinker::~NamedConstantLinker() = default;

// Dimensions multiply the size but not the alignment, so array elements are packed at the basic
// type's size. No dimensions means one element. Calls on the same BlockSize must come in placement
// order, because each one starts where the previous ended.
NamedConstantPlacement layoutNamedConstant(uint32_t &BlockSize,
                                           uint32_t TypeCode,
                                           ArrayRef<uint32_t> Dims) {
  vglc::TypeSizeAndAlignment SA = vglc::getTypeSizeAndAlignment(TypeCode);
  uint32_t Size = SA.Size;
  for (uint32_t D : Dims)
    Size *= D;
  // An alignment reported as 0 becomes 1, since the rounding below divides by it.
  uint32_t Align = SA.Alignment ? SA.Alignment : 1;
  NamedConstantPlacement P;
  // Rounds up by division. With BlockSize 20 and alignment 16, (20 + 15) / 16 is 2, so the offset
  // is 32. Three 16-byte elements then end the block at 80.
  P.offset = (BlockSize + Align - 1) / Align * Align;
  BlockSize = P.offset + Size;
  P.blockSize = BlockSize;
  return P;
}

// A global that is already there comes back as it is: Ty and AS are not compared with it. A new
// one has no initializer and so stays a declaration until the caller gives it one.
GlobalVariable *getOrInsertGlobalInSpace(Module &M, StringRef Name, Type *Ty,
                                         unsigned AS) {
  if (GlobalValue *Existing = M.getNamedValue(Name)) {
    if (auto *GV = dyn_cast<GlobalVariable>(Existing))
      return GV;
    // A new global of a taken name would be renamed.
    VGPU_UNREACHABLE("");
  }
  // This constructor links the global into M, which owns it from then on.
  return new GlobalVariable(M, Ty, false, GlobalValue::ExternalLinkage,
                            nullptr, Name, nullptr,
                            GlobalValue::NotThreadLocal, AS);
}

LLVMModuleUpdater::LLVMModuleUpdater() = default;

// Only clears borrowed pointers. The module and context belong to the caller and are not deleted
// here.
LLVMModuleUpdater::~LLVMModuleUpdater() {
  module = nullptr;
  context = nullptr;
  mainFunction = nullptr;
}

// Binds in dependency order: context types first, then the metadata and main lookups, and last the
// scan that uses them. Fast math, the layout rule, the sampler triples and the language version
// keep their values across a rebinding, while the link option goes back to false, so setLinkOption
// has to follow init.
void LLVMModuleUpdater::init(Module *M, LLVMContext *Ctx,
                             const vglc::DeviceInfo *Device, int32_t Stage,
                             bool ApiFlag) {
  if (!M || !Ctx)
    VGPU_UNREACHABLE("");
  module = M;
  context = Ctx;
  device = Device;
  stage = Stage;
  intrinsics.init(M, Ctx);
  // Nothing of a previous module may survive the rebinding.
  bound = BoundModuleState();
  // These point into the previous module. With cbLocations null, the next getCbLocations looks the
  // list up in the new one.
  insertBlock = nullptr;
  entryBlock = nullptr;
  cbLocations = nullptr;

  voidTy = Type::getVoidTy(*Ctx);
  i64Ty = Type::getInt64Ty(*Ctx);
  i32Ty = Type::getInt32Ty(*Ctx);
  i16Ty = Type::getInt16Ty(*Ctx);
  floatTy = Type::getFloatTy(*Ctx);
  halfTy = Type::getHalfTy(*Ctx);
  v4i32Ty = FixedVectorType::get(i32Ty, 4);
  zeroI32 = ConstantInt::get(Type::getInt32Ty(*Ctx), 0);
  oneI32 = ConstantInt::get(Type::getInt32Ty(*Ctx), 1);

  // Looks up without inserting, so binding alone leaves no empty list in the module. The pointer
  // may stay null until getNamedAddrSpaceBases creates the list.
  namedAddrSpaceBases = M->getNamedMetadata(contract::NamedAddrSpaceBases);
  combineKind = Ctx->getMDKindID(contract::Combine);

  isTessControl = Stage == 1;
  isTessEval = Stage == 2;
  isGeometry = Stage == 3;

  const vgpu::VGPUTriple &Triple = vgpu::getTargetTriple(*Ctx);
  bool GPU = Triple.isGPUTarget();
  // A target that is not a GPU keeps chip 0 and gets both generation flags false.
  uint32_t Chip = GPU ? Triple.getChipID() : 0;
  // True when the chip's top byte is 6 or more: 5 >> 1 is 2 and fails, 6 >> 1 is 3 and passes. Top
  // byte 3 therefore sets only genFlagA, 4 and 5 set neither flag, and 6 upwards sets both.
  bool AtLeastMk6 = GPU && (Chip >> 25) > 2;
  genFlagA = GPU && ((Chip >> 24) == 3 || AtLeastMk6);
  genFlagB = AtLeastMk6;
  linkOption = false;
  apiFlag = ApiFlag;

  // Only the presence of the node counts; its operands are not read.
  simulateVRS = M->getNamedMetadata(contract::SimulateVrs) != nullptr;

  // A mere declaration of main does not count, so the pointer stays null in a module that does not
  // define it.
  mainFunction = nullptr;
  for (Function &F : *M)
    if (!F.isDeclaration() && F.getName() == contract::MainFunction) {
      mainFunction = &F;
      break;
    }

  // Runs last because the scan reads module and namedAddrSpaceBases, both set above. Stages other
  // than tessellation control report static outputs without a scan.
  tcsOutputsStatic = true;
  if (isTessControl)
    tcsOutputsStatic = computeTCSOutputsStatic();
}

const DataLayout &LLVMModuleUpdater::getDataLayout() const {
  if (!module)
    VGPU_UNREACHABLE("");
  return module->getDataLayout();
}

// A store through a named space whose global holds tessellation levels, at
// an address only known at run time, makes the control outputs dynamic.
bool LLVMModuleUpdater::computeTCSOutputsStatic() const {
  NamedMDNode *IO = module->getNamedMetadata(contract::TcsIO);
  if (!IO || IO->getNumOperands() == 0)
    return true;
  // Gathers the globals tagged as outer or inner levels. Nodes that do not decode are passed over,
  // and with no level found the function walk is skipped.
  SmallPtrSet<GlobalVariable *, 8> Levels;
  for (MDNode *N : IO->operands()) {
    GlobalVariable *G = nullptr;
    unsigned Kind = 0;
    if (vgpu::readGlobalTagNode(N, G, Kind) &&
        (Kind == contract::IOTessLevelOuter ||
         Kind == contract::IOTessLevelInner))
      Levels.insert(G);
  }
  if (Levels.empty())
    return true;
  // The index in a named address space is the operand number in this list, which is how a store's
  // space leads back to its global. A missing list counts as empty, so no store can match.
  unsigned BaseCount = namedAddrSpaceBases
                           ? namedAddrSpaceBases->getNumOperands()
                           : 0;
  for (Function &F : *module) {
    if (F.isDeclaration())
      continue;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        auto *St = dyn_cast<StoreInst>(&I);
        if (!St)
          continue;
        Value *Ptr = St->getPointerOperand();
        unsigned AS = St->getPointerAddressSpace();
        if (!contract::isNamedAddrSpace(AS))
          continue;
        unsigned Index = contract::getNamedAddrSpaceIndex(AS);
        // A space without an entry cannot be traced to a level global, so the store does not
        // affect the answer.
        if (Index >= BaseCount)
          continue;
        vgpu::VGPUNamedPointer Base;
        if (!vgpu::decodeNamedPointer(namedAddrSpaceBases->getOperand(Index),
                                      Base) ||
            !Base.value || !Levels.count(Base.value))
          continue;
        // Within a named space the pointer is an offset from the space's global, so null means
        // offset 0, a known address, as does any constant expression.
        if (isa<ConstantExpr>(Ptr) || isa<ConstantPointerNull>(Ptr))
          continue;
        // An inttoptr instruction on a literal integer is just as fixed, although it is not a
        // constant expression.
        if (auto *Cast = dyn_cast<IntToPtrInst>(Ptr))
          if (isa<ConstantInt>(Cast->getOperand(0)))
            continue;
        // One store at a run-time address settles the answer for the whole module.
        return false;
      }
  }
  return true;
}

// Creates the list on first need and caches it. Without a bound module there is nowhere to create
// it, which is fatal.
NamedMDNode *LLVMModuleUpdater::getNamedAddrSpaceBases() {
  if (!namedAddrSpaceBases && module)
    namedAddrSpaceBases =
        module->getOrInsertNamedMetadata(contract::NamedAddrSpaceBases);
  if (!namedAddrSpaceBases)
    VGPU_UNREACHABLE("");
  return namedAddrSpaceBases;
}

GlobalVariable *LLVMModuleUpdater::getOrCreateNamedGlobal(
    StringRef Name, bool SmallAlignment, Type *Ty, uint32_t Kind,
    Constant *Init, bool KeepDeclaration) {
  if (!module || Name.empty() || !Ty)
    VGPU_UNREACHABLE("");
  // An existing variable wins over every other argument: its type, alignment, initializer and
  // address space stay as they are, and no second base entry is added.
  if (GlobalVariable *Existing = module->getNamedGlobal(Name))
    return Existing;

  // These kinds get a named address space in every stage, whatever KeepDeclaration says.
  bool AlwaysNamed = Kind == contract::KindConstant || Kind == 11 ||
                     Kind == contract::KindBuffer ||
                     Kind == contract::KindShared;
  bool Interface = Kind >= 2 && Kind <= 5;
  bool Named = AlwaysNamed;
  // Kinds 2 and 4 are named in stages 1 to 3, kinds 3 and 5 only in stage 1. In stage 2, for
  // example, a kind 2 global gets a named space and a kind 3 global stays in space 0.
  if (Kind == 2 || Kind == 4)
    Named = stage >= 1 && stage <= 3;
  else if (Kind == 3 || Kind == 5)
    Named = stage == 1;
  // Applies to kinds 2 to 5 alone. Such a global stays in space 0 and, without Init, remains a
  // declaration.
  if (Interface && KeepDeclaration)
    Named = false;

  // A named global must be a definition, so it is zero-filled when the caller gives no
  // initializer. Others are left without one.
  Constant *Initializer = Init;
  if (Named && !Initializer)
    Initializer = Constant::getNullValue(Ty);

  unsigned AS = 0;
  NamedMDNode *Bases = nullptr;
  if (Named) {
    Bases = getNamedAddrSpaceBases();
    // The operand count before the append is the new space's index. With three entries present,
    // the global goes into NamedAddrSpaceBit | 3 and its node becomes operand 3.
    uint32_t N = Bases->getNumOperands();
    if (N >= contract::MaxNamedAddrSpaces)
      VGPU_UNREACHABLE("");
    AS = contract::NamedAddrSpaceBit | N;
  }
  GlobalVariable *GV = getOrInsertGlobalInSpace(*module, Name, Ty, AS);
  if (Initializer)
    GV->setInitializer(Initializer);
  GV->setAlignment(Align(SmallAlignment ? 4 : 16));
  // Must append exactly one node, with no other append since N was read. Removing or reordering
  // operands later would make existing address spaces refer to other globals.
  if (Named)
    Bases->addOperand(MDNode::get(*context, {ValueAsMetadata::get(GV)}));
  return GV;
}

GlobalVariable *LLVMModuleUpdater::getOrCreateInputRegisterGlobal(
    StringRef Name, uint32_t Kind, uint32_t TypeCode, uint32_t Location,
    bool IsInteger, bool KeepDeclaration) {
  // Returning here also avoids a second record in the input symbol list, so repeated calls for one
  // name are harmless.
  if (GlobalVariable *Existing = module->getNamedGlobal(Name))
    return Existing;
  GlobalVariable *GV = getOrCreateNamedGlobal(
      Name, true, IsInteger ? i32Ty : floatTy, Kind, nullptr, KeepDeclaration);
  GV->setAlignment(Align(4));
  vgpu::VGPUSymbolInfo Info;
  Info.value = GV;
  Info.kind = Kind;
  Info.field2 = 1;
  // The upper word carries the system-value flag and the lower word 20 bits of location: 0x100002
  // would be stored as 2.
  Info.layout = uint64_t(contract::SystemValueFlag) << 32 |
                (Location & 0xFFFFF);
  // Packs three parts into one word: the one-component 32-bit format (8 for float, 4 for integer),
  // the low 8 bits of the type code, and a mask with only its lowest bit set.
  Info.field4 = getComponentFormat(1, false, IsInteger) |
                (TypeCode & 0xFF) << contract::FormatTypeCodeShift |
                1u << contract::FormatMaskShift;
  Info.fieldList.push_back(TypeCode);
  module->getOrInsertNamedMetadata(contract::SymbolsInput)
      ->addOperand(vgpu::VGPUSymbolInfo::createMDNode(*context, Info));
  return GV;
}

// The kind alone selects the metadata list, and a kind without a list name is fatal. FieldB comes
// before FieldA in the parameters; they fill field8 and field9 in that order.
MDNode *LLVMModuleUpdater::addSymbol(GlobalVariable *Value, uint32_t Location,
                                     uint32_t LocationHigh,
                                     uint32_t FormatWord,
                                     uint32_t ComponentCount, uint32_t Kind,
                                     uint32_t FieldB, uint32_t FieldA) {
  // Shared symbols are listed by the IR generator alone.
  StringRef List = vgpu::getSymbolListName(Kind);
  if (List.empty() || Kind == contract::KindShared)
    VGPU_UNREACHABLE("");
  vgpu::VGPUSymbolInfo Info;
  Info.value = Value;
  Info.kind = Kind;
  Info.field2 = ComponentCount;
  // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1 and low 2
  // give 0x100000002.
  Info.layout = uint64_t(LocationHigh) << 32 | Location;
  Info.field4 = FormatWord;
  Info.field8 = FieldB;
  Info.field9 = FieldA;
  MDNode *Node = vgpu::VGPUSymbolInfo::createMDNode(*context, Info);
  NamedMDNode *Named = module->getOrInsertNamedMetadata(List);
  if (Named && Node)
    Named->addOperand(Node);
  return Node;
}

uint32_t LLVMModuleUpdater::getComponentFormat(uint32_t ComponentCount,
                                               bool IsHalfOrI16,
                                               bool IsInteger) {
  // float 32, float 16, integer 32, integer 16.
  static const uint32_t Formats[3][4] = {
      {8, 7, 4, 3}, {34, 30, 22, 18}, {35, 31, 23, 19}};
  // Three and four components share a row, and counts other than 2 to 4 fall back to the
  // one-component row. Three 16-bit integers take row 2, column 3, which is format 19.
  unsigned Row = ComponentCount == 2                          ? 1
                 : ComponentCount == 3 || ComponentCount == 4 ? 2
                                                              : 0;
  unsigned Column = (IsInteger ? 2 : 0) + (IsHalfOrI16 ? 1 : 0);
  return Formats[Row][Column];
}

// Reads the whole vector, sets bits in one word and writes it back, since an LLVM constant cannot
// be changed in place. Word must be below DXMetaInfoWords.
void LLVMModuleUpdater::setDXMetaInfoBits(unsigned Word, uint32_t Bits) {
  GlobalVariable *Meta =
      module->getGlobalVariable(contract::DXMetaInfo, /*AllowInternal=*/true);
  if (!Meta)
    VGPU_UNREACHABLE("");
  uint32_t Words[contract::DXMetaInfoWords] = {};
  // Without an initializer the words start at zero, so only the new bits are set.
  if (Meta->hasInitializer())
    readConstantWords(Meta->getInitializer(), Words, sizeof(Words));
  Words[Word] |= Bits;
  // setInitializer requires the global's own value type, so the global must be a vector of
  // DXMetaInfoWords i32 elements.
  Meta->setInitializer(ConstantDataVector::get(*context, ArrayRef(Words)));
}

// A built-in system-value input in address space 0.
static GlobalVariable *addBuiltInInput(Module &M, LLVMContext &Ctx,
                                       const char *Name, uint32_t Location,
                                       uint32_t TypeCode, uint32_t Format) {
  Type *I32 = Type::getInt32Ty(Ctx);
  GlobalVariable *GV = getOrInsertGlobalInSpace(M, Name, I32, 0);
  // The undefined value makes the global a definition without promising any content; the symbol
  // record below describes the input.
  GV->setInitializer(UndefValue::get(I32));
  GV->setAlignment(Align(4));
  vgpu::VGPUSymbolInfo Info;
  Info.value = GV;
  Info.kind = contract::KindSystemValueInput;
  Info.field2 = 1;
  Info.layout = uint64_t(contract::SystemValueFlag) << 32 | Location;
  Info.field4 = Format;
  Info.fieldList.push_back(TypeCode);
  M.getOrInsertNamedMetadata(contract::SymbolsInput)
      ->addOperand(vgpu::VGPUSymbolInfo::createMDNode(Ctx, Info));
  return GV;
}

GlobalVariable *LLVMModuleUpdater::addPrimitiveIDInput() {
  // The early return skips both the usage bit and the symbol record, so an input that already
  // exists is not registered twice.
  if (GlobalVariable *Existing = module->getNamedGlobal(contract::PrimitiveID))
    return Existing;
  setDXMetaInfoBits(contract::DXMetaInfoUsageWord,
                    contract::DXMetaInfoPrimitiveIDBit);
  return addBuiltInInput(*module, *context, contract::PrimitiveID, 2,
                         contract::TypeCodePrimitiveID, 0x48C04);
}

// Works like addPrimitiveIDInput but sets no usage bit in the meta information.
GlobalVariable *LLVMModuleUpdater::addViewIDInput() {
  if (GlobalVariable *Existing = module->getNamedGlobal(contract::ViewID))
    return Existing;
  return addBuiltInInput(*module, *context, contract::ViewID, 3,
                         contract::TypeCodeViewID, 0x4CE04);
}

NamedMDNode *LLVMModuleUpdater::getCbLocations() {
  if (!cbLocations && module)
    cbLocations = module->getOrInsertNamedMetadata(contract::CbLocations);
  if (!cbLocations)
    VGPU_UNREACHABLE("");
  return cbLocations;
}

MDNode *LLVMModuleUpdater::addCbLocation(Value *V, uint32_t W1, uint32_t W2,
                                         uint32_t W3, uint32_t W5, uint32_t W6,
                                         uint32_t W7, uint32_t W4) {
  // W4 is the last parameter yet takes its numeric place in the record, so callers must not pass
  // the words in record order.
  uint32_t Words[contract::CbRecordWords] = {W1, W2, W3, W4, W5, W6, W7};
  Constant *Vec = ConstantDataVector::get(*context, ArrayRef(Words));
  MDNode *Node = MDNode::get(
      *context, {ValueAsMetadata::get(V), ConstantAsMetadata::get(Vec)});
  getCbLocations()->addOperand(Node);
  return Node;
}

// Codes outside the handled ranges are fatal. The scalar, vector or matrix type is chosen first
// and the dimensions are wrapped around it.
Type *LLVMModuleUpdater::getTypeForCode(uint32_t TypeCode,
                                        ArrayRef<uint32_t> Dims) const {
  Type *Ty;
  if (TypeCode == 0)
    Ty = floatTy;
  else if (TypeCode == 1 || TypeCode == 2 || TypeCode == 7)
    Ty = i32Ty;
  else if (TypeCode >= 9 && TypeCode <= 11)
    Ty = FixedVectorType::get(floatTy, TypeCode - 7);
  else if (TypeCode >= 12 && TypeCode <= 20)
    Ty = FixedVectorType::get(i32Ty, (TypeCode - 12) % 3 + 2);
  else if (TypeCode >= 21 && TypeCode <= 29)
    Ty = ArrayType::get(FixedVectorType::get(floatTy, (TypeCode - 21) % 3 + 2),
                        (TypeCode - 21) / 3 + 2);
  else if (TypeCode == 96)
    Ty = i64Ty;
  else
    VGPU_UNREACHABLE("");
  // Wraps from the last dimension inwards out, so Dims[0] becomes the outermost array: {2, 3} on a
  // float gives [2 x [3 x float]].
  for (size_t I = Dims.size(); I-- > 0;)
    Ty = ArrayType::get(Ty, Dims[I]);
  return Ty;
}

// Each call places the constant and appends a record, even if the global exists, so callers look
// for the name first, as loadNamedConstant does.
GlobalVariable *LLVMModuleUpdater::createNamedConstant(
    uint32_t Index, NamedConstantLinker &Link, uint32_t TypeCode,
    ArrayRef<uint32_t> Dims) {
  const char *Name = getNamedConstantName(Index);
  NamedConstantPlacement P =
      Link.placeNamedConstant(Index, Name, TypeCode, Dims);
  // Codes below 9 are scalars and get 4-byte alignment; vectors and matrices get 16.
  GlobalVariable *GV =
      getOrCreateNamedGlobal(Name, TypeCode < 9, getTypeForCode(TypeCode, Dims),
                             contract::KindConstant, nullptr, false);
  // Given the parameter order of addCbLocation, the record reads {CbNamedConstant, 0xFFFFFFFF,
  // offset, 0, blockSize, 0, 0}.
  addCbLocation(GV, contract::CbNamedConstant, uint32_t(-1), P.offset, P.blockSize,
                0, 0, 0);
  return GV;
}

LoadInst *LLVMModuleUpdater::loadNamedConstant(uint32_t Index,
                                               Instruction *InsertBefore,
                                               NamedConstantLinker &Link,
                                               uint32_t TypeCode,
                                               ArrayRef<uint32_t> Dims) {
  // When the global exists, Link, TypeCode and Dims go unused and the load takes the global's own
  // type.
  GlobalVariable *GV = module->getNamedGlobal(getNamedConstantName(Index));
  if (!GV)
    GV = createNamedConstant(Index, Link, TypeCode, Dims);
  // The address space already identifies the constant, so null, offset 0 in that space, addresses
  // its first byte.
  auto *Ptr = ConstantPointerNull::get(
      PointerType::get(*context, GV->getAddressSpace()));
  // Alignment 4 holds for both the 4-byte and the 16-byte aligned constants.
  auto *Load = new LoadInst(GV->getValueType(), Ptr, "", false, Align(4));
  insertAtPoint(Load, InsertBefore);
  return Load;
}

void LLVMModuleUpdater::insertAtPoint(Instruction *I,
                                      Instruction *InsertBefore) {
  if (InsertBefore) {
    I->insertBefore(InsertBefore);
    return;
  }
  // With no place to put it, an instruction that belongs to no block is deleted before the fatal
  // stop, as nothing else would own it.
  if (!insertBlock) {
    if (!I->getParent())
      I->deleteValue();
    VGPU_UNREACHABLE("");
  }
  // A terminator has to stay last in its block. Inserting before it also keeps successive
  // instructions in the order they were emitted.
  if (Instruction *Term = insertBlock->getTerminator())
    I->insertBefore(Term);
  else
    I->insertInto(insertBlock, insertBlock->end());
}

CallInst *LLVMModuleUpdater::emitIntrinsicCall(Function *Callee,
                                               ArrayRef<Value *> Args,
                                               StringRef Name,
                                               Instruction *InsertBefore,
                                               int SafeMathMode) {
  if (!Callee)
    VGPU_UNREACHABLE("");
  // LLVM does not allow a name on a void value, so Name is dropped for such callees.
  CallInst *Call = CallInst::Create(Callee->getFunctionType(), Callee, Args,
                                    Callee->getReturnType()->isVoidTy() ? ""
                                                                        : Name);
  // Attribute lists belong to a context, so the cached one lives in the bound state, which init
  // resets.
  if (!bound.noUnwindAttrsMade) {
    bound.noUnwindAttrs =
        AttributeList().addFnAttribute(Call->getContext(), Attribute::NoUnwind);
    bound.noUnwindAttrsMade = true;
  }
  Call->setAttributes(bound.noUnwindAttrs);
  setSafeMathMode(Call, SafeMathMode);
  insertAtPoint(Call, InsertBefore);
  return Call;
}

// Null and values that are not instructions, such as folded constants, are ignored, so builders
// can pass any result.
void LLVMModuleUpdater::setSafeMathMode(Value *V, int Mode) const {
  auto *I = dyn_cast_or_null<Instruction>(V);
  if (!I)
    return;
  if (Mode == 2 || Mode == 1) {
    LLVMContext &Ctx = I->getContext();
    Metadata *Zero = ConstantAsMetadata::get(
        ConstantInt::get(Type::getInt32Ty(Ctx), 0));
    // The tag applies to results of any type, and the return leaves the floating-point flags
    // untouched.
    I->setMetadata(Mode == 2 ? contract::Precise : contract::Invariant,
                   MDNode::get(Ctx, {Zero}));
    return;
  }
  if (!I->getType()->isFPOrFPVectorTy())
    return;
  // Without fast math the flags go whatever the operands are.
  if (!fastMath) {
    clearUnsafeAlgebra(*I);
    return;
  }
  // A single half operand is enough to clear the flag, even if the result is a wider type, as in
  // an extension from half to float.
  bool HalfOperand = false;
  for (const Use &Op : I->operands())
    // An operand is null in an instruction of a failed translation whose
    // references were dropped.
    if (Op && Op->getType()->getScalarType()->isHalfTy())
      HalfOperand = true;
  if (!HalfOperand)
    setUnsafeAlgebra(*I);
  else
    clearUnsafeAlgebra(*I);
}

void LLVMModuleUpdater::readConstantWords(const Constant *C,
                                          MutableArrayRef<uint32_t> Words,
                                          uint32_t ByteCount) {
  // Rounds up to whole words: 5 bytes need 2. Words beyond this count are left untouched.
  size_t Count = (size_t(ByteCount) + 3) / 4;
  if (Count > Words.size())
    VGPU_UNREACHABLE("");
  // Cleared first, so elements the constant lacks read as 0, and so does a null or zero-aggregate
  // constant, which returns below.
  for (size_t I = 0; I < Count; ++I)
    Words[I] = 0;
  unsigned Elements = 0;
  if (auto *Seq = dyn_cast_or_null<ConstantDataSequential>(C))
    Elements = Seq->getNumElements();
  else if (auto *Vec = dyn_cast_or_null<ConstantVector>(C))
    Elements = Vec->getNumOperands();
  else
    return;
  // Packed integers are read in place, not made into constants.
  if (auto *Seq = dyn_cast<ConstantDataSequential>(C))
    if (Seq->getElementType()->isIntegerTy()) {
      for (size_t I = 0; I < Count && I < Elements; ++I)
        Words[I] = uint32_t(Seq->getElementAsInteger(unsigned(I)));
      return;
    }
  // Reached by general constant vectors and by floating-point sequences; the latter stop at the
  // check below because their elements are not integers.
  for (size_t I = 0; I < Count && I < Elements; ++I) {
    auto *E = dyn_cast_or_null<ConstantInt>(C->getAggregateElement(I));
    // getZExtValue works only on values that fit in 64 bits, hence the width test.
    if (!E || E->getBitWidth() > 64)
      VGPU_UNREACHABLE("");
    Words[I] = uint32_t(E->getZExtValue());
  }
}

// Replaces the content of an existing node and never creates one; false tells the caller that the
// module does not carry the name.
bool LLVMModuleUpdater::setSingleIntMetadata(Module &M, StringRef Name,
                                             uint32_t Value) {
  NamedMDNode *N = M.getNamedMetadata(Name);
  if (!N)
    return false;
  LLVMContext &Ctx = M.getContext();
  // Emptied first because getSingleIntMetadata reads operand 0, where an older value would
  // otherwise remain.
  N->clearOperands();
  N->addOperand(MDNode::get(Ctx, {ConstantAsMetadata::get(ConstantInt::get(
                                     Type::getInt32Ty(Ctx), Value))}));
  return true;
}

// Out is written only on success, so a caller can preset a default. A missing node, an empty one
// or a non-integer operand gives false.
bool LLVMModuleUpdater::getSingleIntMetadata(const Module &M, StringRef Name,
                                             uint32_t &Out) {
  NamedMDNode *N = M.getNamedMetadata(Name);
  if (!N || N->getNumOperands() == 0 || N->getOperand(0)->getNumOperands() == 0)
    return false;
  auto *C =
      mdconst::dyn_extract_or_null<ConstantInt>(N->getOperand(0)->getOperand(0));
  if (!C || C->getBitWidth() > 64)
    return false;
  Out = uint32_t(C->getZExtValue());
  return true;
}

Value *LLVMModuleUpdater::emitPointerToAddress(Value *Resource,
                                               Instruction *InsertBefore) {
  if (!Resource || !Resource->getType()->isPointerTy())
    VGPU_UNREACHABLE("");
  // The result is i32 whatever the pointer width, so a wider address keeps its low 32 bits.
  auto *I = CastInst::Create(Instruction::PtrToInt, Resource,
                             Type::getInt32Ty(*context));
  insertAtPoint(I, InsertBefore);
  return I;
}

Value *LLVMModuleUpdater::emitHandleCast(Value *Resource, Value *Address,
                                         unsigned Kind, unsigned Slot,
                                         Instruction *InsertBefore) {
  if (!Resource || !Resource->getType()->isPointerTy() || !Address)
    VGPU_UNREACHABLE("");
  Type *HandleTy = Type::getInt32Ty(*context);
  // Only kind 4 without the marker narrows to i16. The same type serves as the query's result and
  // index, so the two cannot differ.
  if (Kind == 4 && !contract::hasMarker(*module, contract::BindlessSampler))
    HandleTy = Type::getInt16Ty(*context);
  Value *Index = Address;
  if (Index->getType() != HandleTy) {
    if (!Index->getType()->isIntegerTy())
      VGPU_UNREACHABLE("");
    // The cast is unsigned: a narrower index is zero-extended and a wider one truncated, so
    // 0x12345 becomes 0x2345 as i16.
    auto *Cast = CastInst::CreateIntegerCast(Index, HandleTy, false);
    insertAtPoint(Cast, InsertBefore);
    Index = Cast;
  }
  // Carries the resource's own address space, because Resource is passed without a cast and must
  // match the declared parameter type.
  auto Pointer = vgpu::Intrinsic::OverloadType::pointerTo(
      HandleTy, Resource->getType()->getPointerAddressSpace());
  Function *Query = vgpu::Intrinsic::getDeclaration(
      *module, vgpu::Intrinsic::vgpu_get_sym_loc_by_enum,
      {HandleTy, Pointer, HandleTy});
  Value *Args[] = {Resource, Index,
                   ConstantInt::get(Type::getInt32Ty(*context), Slot)};
  // Mode 0 leaves this call unmarked, since its integer result returns from setSafeMathMode before
  // any flag is touched.
  return emitIntrinsicCall(Query, Args, "", InsertBefore, 0);
}
