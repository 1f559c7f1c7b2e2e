//===- SPVCodegenBlocks.cpp - Buffer blocks and interface blocks ----------===//
//
// Uniform, push-constant and storage blocks (block symbols, their limits,
// block arrays and the aliases of run-time indexed elements), and input and
// output blocks, which are flattened into one symbol per leaf member with
// its own location, interpolation, precision and capture record.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"
#include "spir_v/codegen/SPVGrammar.h"

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Module.h"

#include <functional>

#include <spirv/unified1/spirv.hpp11>

using namespace llvm;

namespace {
// Translates block variables into symbols and IR globals. translateBufferVariable checks layout
// and limits, then has createBufferBlockSymbol build one symbol per block, or one for the whole
// array plus one per element; createDynamicBlockElement later derives an alias from such an
// element. translateInterfaceBlock seeds an SPVBlockWalk, which createBlockMemberSymbols carries
// down through nested structs, calling createInterfaceSymbol for the leaves. Slot counters, name
// tables and symbol maps are shared members of the code generator, so the order of declarations
// decides the slot numbers. The two translate methods return 1 on success and 0 on failure.
constexpr uint32_t UsedMarks = (1u << 14) | (1u << 24);
// These bits are tested against SPVDecorationRecord::flags, so they must match the positions used
// where that record is filled.
constexpr uint32_t DecoNoPerspective = 1u << 7, DecoFlat = 1u << 8,
                   DecoCentroid = 1u << 10, DecoSample = 1u << 11;
constexpr uint32_t SlotTypeUniformBlocks = 2, SlotTypeStorageBlocks = 8;
} // namespace

// Builds a message such as "'Lights' : reason detail (OpVariable at word 120)". The detail is cut
// to 399 characters and left out, with its space, when empty.
void SPVCodegen::reportTokenError(StringRef Reason, StringRef Token,
                                  StringRef Detail) {
  std::string Line = "'" + Token.str() + "' : " + Reason.str();
  if (!Detail.empty())
    Line += " " + Detail.take_front(399).str();
  // The low 16 bits of a SPIR-V instruction's first word are the opcode and the high 16 bits its
  // word count, so currentWord must index the start of an instruction here.
  reportError(Line + " (" +
              spvgrammar::getOpcodeName(moduleWords[currentWord] & 0xFFFF) +
              " at word " + std::to_string(currentWord) + ")");
}

// Adds up the leaf sizes without padding and ignores Offset decorations. A struct of a 12-byte
// vector and an array of two 4-byte scalars gives 12 + 2 * 4 = 20. Types without a record add 0,
// and so does an array of length 0.
uint32_t SPVCodegen::getFlatByteSize(const TypeRecord &R) const {
  if (R.kind == TypeArray) {
    const TypeRecord *E = typeManager->getRecord(R.operands[0]);
    return E ? R.operands[1] * getFlatByteSize(*E) : 0;
  }
  if (R.kind == TypeStruct) {
    uint32_t Sum = 0;
    for (const StructMember &M : R.members)
      if (const TypeRecord *E = typeManager->getRecord(M.typeId))
        Sum += getFlatByteSize(*E);
    return Sum;
  }
  return R.byteSize;
}

// Adds to Leaves instead of resetting it, so the caller must start it at zero; the recursion
// relies on this to accumulate.
bool SPVCodegen::countStructLeaves(const TypeRecord &R, uint32_t &Leaves) {
  if (R.kind != TypeStruct) {
    reportError("leaves of a type that is no struct");
    return false;
  }
  for (const StructMember &M : R.members) {
    const TypeRecord *E = typeManager->getRecord(M.typeId);
    // Only a direct struct member is opened up. An array counts as one leaf even if its elements
    // are structs: { vec4, struct { float, float }, S[3] } gives 1 + 2 + 1 = 4. A member type
    // without a record also counts as one.
    if (E && E->kind == TypeStruct) {
      if (!countStructLeaves(*E, Leaves))
        return false;
    } else {
      ++Leaves;
    }
  }
  return true;
}

// ---- Uniform and storage blocks ----

int SPVCodegen::translateBufferVariable(const uint32_t *Ops) {
  uint32_t TypeId, Id;
  const TypeRecord *Ptr;
  const uint32_t *Cursor = Ops;
  // Cursor is a copy that the reader may advance, which leaves Ops at the result type so that
  // Ops[2] is still the storage class.
  readResultWithType(Cursor, TypeId, Id, Ptr);
  uint32_t Class = Ops[2];
  variableStorageClasses[Id] = Class;
  const SPVDecorationRecord *VD = getDecorations(Id);
  uint32_t PointeeId = Ptr->operands[0];
  const TypeRecord *Pointee = getTypeRecord(PointeeId);
  if (!Pointee)
    return 0;
  // One array level is peeled here. If the element is itself an array, Block keeps that kind and
  // the multi-dimensional check below rejects it.
  bool IsArray = Pointee->kind == TypeArray;
  uint32_t BlockId = IsArray ? Pointee->operands[0] : PointeeId;
  const TypeRecord *Block = getTypeRecord(BlockId);
  if (!Block)
    return 0;
  // BufferBlock decorates the struct type, not the variable, hence the second lookup. A storage
  // block is written either with the StorageBuffer class or with another class and this decoration
  // on the struct.
  const SPVDecorationRecord *SD = getDecorations(BlockId);
  bool Storage = Class == uint32_t(spv::StorageClass::StorageBuffer) ||
                 (SD && (SD->flags & DecoBufferBlock));
  // Buffer memory has an explicit layout: every member of the block and of
  // the structs in it carries its Offset.
  std::function<bool(const TypeRecord &, unsigned)> laidOut =
      [&](const TypeRecord &T, unsigned Depth) {
        // Bounds the recursion: beyond 64 levels a type is accepted as laid out instead of being
        // followed further.
        if (Depth > 64)
          return true;
        if (T.kind == TypeArray) {
          const TypeRecord *E = typeManager->getRecord(T.operands[0]);
          // An element type without a record passes, so this check reports missing offsets and not
          // unresolved types.
          return !E || laidOut(*E, Depth + 1);
        }
        if (T.kind != TypeStruct)
          return true;
        for (const StructMember &M : T.members) {
          const TypeRecord *MT = typeManager->getRecord(M.typeId);
          if (M.words[0] == SPVUnset || (MT && !laidOut(*MT, Depth + 1)))
            return false;
        }
        return true;
      };
  if (!laidOut(*Block, 0)) {
    reportError("Invalid SPIR-V module: a buffer block member without an "
                "Offset (OpVariable at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }

  // Without a name the block is called after the variable's id, for example "$SSBO_12" or
  // "$UBO_12", which keeps unnamed blocks apart.
  auto BN = names.find(BlockId);
  std::string BlockName = BN != names.end()
                              ? std::string(BN->second)
                              : (Storage ? "$SSBO_" : "$UBO_") +
                                    std::to_string(Id);
  auto IN = names.find(Id);
  std::string Instance = IN != names.end() ? std::string(IN->second) : "";

  uint32_t Count = IsArray ? Pointee->operands[1] : 1;
  uint32_t &Declared = Storage ? storageBlockCount : uniformBlockCount;
  // Declared is a reference to the running total for the module, and an array counts with its full
  // length. With 10 uniform blocks declared and a limit of 12, an array of four makes 14 and is
  // rejected.
  Declared += Count;
  const vglc::DeviceInfo *Ctx = irGen->context;
  if (Ctx) {
    uint32_t Stage = mapExecutionModelToStage(executionModel);
    // An execution model that maps to no stage (~0u) is checked against the limit of stage 0.
    // Without a device context no limit applies.
    int32_t Limit = Ctx->getResourceLimitForSlotType(
        Storage ? SlotTypeStorageBlocks : SlotTypeUniformBlocks,
        Stage == ~0u ? 0 : Stage);
    // Both sides are widened to 64 bits because an unsigned total compared directly with a signed
    // limit would turn a negative limit into a huge one.
    if (int64_t(Declared) > int64_t(Limit)) {
      reportTokenError("the number of ubo/ssbo exceeds limit", BlockName);
      return 0;
    }
  }
  if (Block->kind == TypeArray) {
    reportTokenError("GLSL ES does not support multi-dim ubo/ssbo array",
                     BlockName);
    return 0;
  }
  if (Block->kind != TypeStruct) {
    reportError("a buffer variable of a type that is no block");
    return 0;
  }
  // Length 0 stands for a run-time array. It added nothing to the block total above and has no
  // fixed set of elements to create.
  if (IsArray && Count == 0) {
    reportError("a run-time array of blocks is not supported");
    return 0;
  }

  if (IsArray) {
    // The symbol for the whole array is created before its elements and is not stored in the
    // symbols map; code that looks up the variable id gets element 0 or the element list.
    Symbol *Whole = createBufferBlockSymbol(PointeeId, Class, VD, SD,
                                            BlockName + "[]");
    if (!Whole)
      return 0;
    std::vector<Symbol *> Elements;
    for (uint32_t I = 0; I < Count; ++I) {
      std::string Name = BlockName + "[" + std::to_string(I) + "]";
      Symbol *E = createBufferBlockSymbol(BlockId, Class, VD, SD, Name);
      if (!E)
        return 0;
      Elements.push_back(E);
      irGen->createMemberSymbols(BlockId, Name, Instance, E, Storage);
      if (Storage)
        registerStorageBlock(E);
    }
    // front() has to be read before the vector is moved into bufferBlockElements on the next line.
    symbols[Id] = Elements.front();
    bufferBlockElements[Id] = std::move(Elements);
    return 1;
  }
  Symbol *S = createBufferBlockSymbol(BlockId, Class, VD, SD, BlockName);
  if (!S)
    return 0;
  // Set when the variable has no name or an empty one. This is done for single blocks, not for the
  // elements of an array.
  if (Instance.empty())
    S->word1 |= 1u << 10;
  irGen->createMemberSymbols(BlockId, BlockName, Instance, S, Storage);
  if (Storage)
    registerStorageBlock(S);
  symbols[Id] = S;
  return 1;
}

// A storage block is listed as a buffer symbol (its kind the storage
// class for the node), which the linker gives its read-write slot and the
// named-pointer lowering reads and writes as a buffer. An array of blocks
// is listed through its elements.
void SPVCodegen::registerStorageBlock(Symbol *S) {
  // The kind otherwise holds the slot number given at creation. It is swapped just for the
  // registration and must be put back, because createDynamicBlockElement copies the element's kind
  // into its alias.
  uint32_t Kind = S->getKind();
  S->setKind(S->storageClass);
  irGen->registerInterfaceSymbol(S);
  S->setKind(Kind);
}

// Serves both the whole array and a single block; the kind of TypeId's record tells them apart.
// Returns null if the type has no record, no symbol could be made or no IR type exists, and the
// caller then gives up on the variable.
Symbol *SPVCodegen::createBufferBlockSymbol(uint32_t TypeId, uint32_t Class,
                                            const SPVDecorationRecord *VD,
                                            const SPVDecorationRecord *SD,
                                            const std::string &Name) {
  const TypeRecord *R = typeManager->getRecord(TypeId);
  if (!R)
    return nullptr;
  bool Storage = Class == uint32_t(spv::StorageClass::StorageBuffer) ||
                 (SD && (SD->flags & DecoBufferBlock));
  uint32_t Q = Storage ? 14 : 10;
  uint32_t Precision = variablePrecision(Class, VD, false);
  SymbolType ST;
  typeManager->fillSymbolType(ST, TypeId, Q, Precision, Precision, nullptr);
  uint32_t Flags = 0;
  irGen->getSymbolTypeOperandFlags(ST, Flags);
  bool IsArray = R->kind == TypeArray;
  Symbol *S;
  if (!Storage) {
    S = irGen->createUniformBlockSymbol(
        Name, *R, ST, Class == uint32_t(spv::StorageClass::PushConstant));
  } else {
    S = symbolManager->createSymbol(ST, storageBlockSlot);
    // The array symbol takes the current number without using it up, so it shares it with element
    // 0. Starting at 3, an array of two gives 3 for the array, 3 and 4 for the elements, and 5 for
    // the next block.
    if (!IsArray)
      ++storageBlockSlot;
    S->declaringSymbol = S;
    S->name = Name;
    symbolManager
        ->getSymbolList(IsArray ? CategoryBufferBlockArray
                                : CategoryBufferBlock)
        .push_back(S);
    S->flags |= 1u << 19;
  }
  if (!S)
    return nullptr;
  if (VD) {
    S->exportInfo.bindingSet = uint8_t(VD->getDescriptorSet() & 0xF);
    // A negative binding means none was declared, and explicitBinding then keeps the value the
    // symbol was created with.
    if (VD->binding >= 0)
      S->explicitBinding = VD->binding;
  }
  if (IsArray)
    S->flags |= Symbol::FlagArray;
  // Its member symbols take their binding state from the block.
  S->word1 |= Symbol::Word1BindingHolder;
  // The qualifier code goes into the top four bits: 14 gives 0xE0000000 for storage blocks and 10
  // gives 0xA0000000 for uniform blocks.
  S->locationWord = Q << 28;
  S->addressWord = 0;
  // Other methods rely on this value: registerStorageBlock uses it as the temporary kind, and
  // createDynamicBlockElement compares it with 24 to tell storage from uniform blocks.
  S->storageClass = Storage ? 24 : 1;
  Type *Ty = irGen->getOrCreateTypeForId(TypeId, Flags & CreatorSixteenBit);
  if (!Ty) {
    reportError("a block of a type without an IR type");
    return nullptr;
  }
  IRValueInfoPtr Info;
  irGen->createNamedPointerValue(Info, Name, S, Ty);
  // A uniform block is read through its constant-buffer record.
  if (!Storage)
    irGen->addSymbolCbLocation(S);
  IROperand *Op = irGen->createOperand(std::move(Info), Flags, S);
  if (!Storage)
    Op->flags |= OperandRelaxed;
  S->operand = Op;
  return S;
}

// Makes a new alias symbol on each call, with the element's type, kind, set, binding and location
// word, and returns an operand that points at the indexed block. Element must already have an
// operand with its info, which createBufferBlockSymbol sets up.
IROperand *SPVCodegen::createDynamicBlockElement(Symbol *Element,
                                                 Value *Index) {
  if (!Element || !Element->operand || !Element->operand->info || !Index) {
    reportError("a run-time block index without its block");
    return nullptr;
  }
  // The counter keeps aliases of the same element distinct, for example "Lights[0]$UADI_5" and
  // then "Lights[0]$UADI_6".
  std::string Name =
      Element->name + "$UADI_" + std::to_string(dynamicElementCounter++);
  bool Storage = Element->storageClass == 24;
  SymbolType ST = Element->type;
  Symbol *S = symbolManager->createSymbol(ST, Element->getKind());
  S->name = Name;
  S->storageClass = Storage ? 24 : 1;
  S->word1 |= (1u << 7) | Symbol::Word1BindingHolder;
  S->declaringSymbol = S;
  S->exportInfo.bindingSet = Element->exportInfo.bindingSet;
  S->explicitBinding = Element->explicitBinding;
  S->locationWord = Element->locationWord;
  symbolManager
      ->getSymbolList(Storage ? CategoryBufferBlock : CategoryUniformBlock)
      .push_back(S);
  IRValueInfoPtr Info;
  irGen->createNamedPointerValue(Info, Name, S,
                                 Element->operand->info->storageType);
  // Confirms that creating the named pointer really left a global of this name in the module,
  // since the alias is reached through it.
  if (!irGen->module->getNamedGlobal(Name)) {
    reportError("a run-time indexed block without its global");
    return nullptr;
  }
  // Both values are copied out because Info is moved into the alias's own operand just below,
  // while the index computation and the result still need them.
  Value *Base = Info->value;
  Type *StorageTy = Info->storageType;
  // The alias's own operand is its global (the module's block copies go
  // there); the element reached through the index is a second operand.
  IROperand *Own = irGen->createOperand(std::move(Info), 0, S);
  Own->flags |= Element->operand->flags & (OperandRelaxed | OperandPrecisionMask);
  S->operand = Own;
  Value *V;
  if (Storage) {
    irGen->registerInterfaceSymbol(S);
    V = irGen->emitDynamicSsboIndex(Base, Index, Base->getType());
  } else {
    irGen->addSymbolCbLocation(S, true);
    V = irGen->emitDynamicUboIndex(Base, Index, Base->getType());
  }
  auto Out = irGen->makeInfo();
  Out->value = V;
  Out->storageType = StorageTy;
  Out->componentCount = 1;
  Out->location = -1;
  // The result carries the same relaxed and precision flags as the alias's own operand, so
  // accesses through the index keep the precision of the block.
  IROperand *Op = irGen->createOperand(std::move(Out), 0, S);
  Op->flags |= Own->flags;
  return Op;
}

// ---- Input and output blocks ----

int SPVCodegen::translateInterfaceBlock(const uint32_t *Ops, uint32_t Opcode,
                                        uint32_t Count) {
  (void)Opcode;
  uint32_t TypeId, Id;
  const TypeRecord *Ptr;
  const uint32_t *Cursor = Ops;
  readResultWithType(Cursor, TypeId, Id, Ptr);
  SPVBlockWalk Walk;
  Walk.variableId = Id;
  Walk.storageClass = Ops[2];
  variableStorageClasses[Id] = Walk.storageClass;
  const SPVDecorationRecord *VD = getDecorations(Id);
  Walk.variableDecorations = VD;
  Walk.precision = precisionFromDecorations(VD);

  uint32_t StructId = Ptr->operands[0];
  const TypeRecord *S = getTypeRecord(StructId);
  // Array lengths are collected from the outermost inwards, so an array of 3 arrays of 2 structs
  // gives { 3, 2 }. Later code depends on that order when it rebuilds the types.
  while (S && S->kind == TypeArray) {
    Walk.enclosingArrays.push_back(S->operands[1]);
    StructId = S->operands[0];
    S = getTypeRecord(StructId);
  }
  if (!S || S->kind != TypeStruct)
    return 0;
  const SPVDecorationRecord *SD = getDecorations(StructId);
  auto N = names.find(Id);
  std::string Prefix = N != names.end() ? std::string(N->second)
                                        : "$ioblk" + std::to_string(Id);
  // -1 means the variable has no Location, and members are then numbered only by their own
  // decorations.
  Walk.locationCounter =
      VD && VD->location != SPVUnset ? int64_t(VD->location) : -1;
  // Without the Block decoration this is a plain struct used as input or output, which gets
  // different symbol flags. An array of such structs is not treated as an arrayed block.
  Walk.isBlock = SD && (SD->flags & DecoBlock);
  Walk.isArrayed = Walk.isBlock && !Walk.enclosingArrays.empty();
  if (VD) {
    // These are the capture values a member inherits when it has none itself; -1 marks one that is
    // missing.
    Walk.xfb.offset = VD->offset != SPVUnset ? int64_t(VD->offset) : -1;
    Walk.xfb.buffer = VD->xfbBuffer != SPVUnset ? int64_t(VD->xfbBuffer) : -1;
    Walk.xfb.stride = VD->xfbStride != SPVUnset ? int64_t(VD->xfbStride) : -1;
    Walk.xfb.stream = VD->stream != SPVUnset ? int64_t(VD->stream) : -1;
  } else {
    Walk.xfb.stream = 0;
  }
  if (!createBlockMemberSymbols(StructId, *S, Walk, Prefix))
    return 0;
  // Copied and not moved, because the initializer code below still reads Walk.paths.
  interfaceBlockPaths[Id] = Walk.paths;

  // The count includes the opcode word: opcode, result type, id and storage class make four, so a
  // fifth word means Ops[3] holds an initializer id.
  if (Count >= 5) {
    IROperand *Init = nullptr;
    // The initializer may be another variable, found through its symbol, or a value such as a
    // constant. If neither lookup yields an operand the translation fails.
    auto Sym = symbols.find(Ops[3]);
    if (Sym != symbols.end() && Sym->second && Sym->second->operand)
      Init = Sym->second->operand;
    else if (!(Init = getValue(Ops[3])))
      return 0;
    storeBlockInitializer(Walk.paths, interfaceBlockMembers[Id], *S, Init);
  }
  return 1;
}

// Visits the members in order and calls itself for structs and arrays of structs, with the name
// prefix, path and enclosing arrays extended. An array of non-struct leaves stays one symbol.
// Returns false at the first member it cannot handle.
bool SPVCodegen::createBlockMemberSymbols(uint32_t StructId,
                                          const TypeRecord &Struct,
                                          SPVBlockWalk &Walk,
                                          const std::string &Prefix) {
  const SPVDecorationRecord *SD = getDecorations(StructId);
  bool Fragment = executionModel == 4;
  bool Input = Walk.storageClass == uint32_t(spv::StorageClass::Input);
  for (uint32_t M = 0; M < Struct.members.size(); ++M) {
    const char *Own = typeManager->findMemberName(StructId, M);
    std::string MemberName = Own ? std::string(Own) : "f" + std::to_string(M);
    std::string Full = Prefix + "." + MemberName;
    uint32_t MemberTypeId = Struct.members[M].typeId;
    uint32_t LeafId = MemberTypeId;
    std::vector<uint32_t> Levels;
    const TypeRecord *Leaf = getTypeRecord(LeafId);
    while (Leaf && Leaf->kind == TypeArray) {
      Levels.push_back(Leaf->operands[1]);
      LeafId = Leaf->operands[0];
      Leaf = getTypeRecord(LeafId);
    }
    if (!Leaf)
      return false;
    const SPVDecorationRecord *MD = SD ? SD->getMember(M) : nullptr;

    if (Leaf->kind == TypeStruct) {
      // These sizes are the state to return to after the nested struct. The resizes below run
      // before the result is tested, so the walk is restored on failure too.
      size_t Counts = Walk.xfb.arrayCounts.size();
      size_t Enclosing = Walk.enclosingArrays.size();
      Walk.path.push_back(M);
      if (MD) {
        // A decoration on the struct member overrides the inherited value. These four values are
        // not rolled back after the recursion, so the running capture offset carries on to the
        // members that follow.
        if (MD->offset != SPVUnset)
          Walk.xfb.offset = MD->offset;
        if (MD->xfbBuffer != SPVUnset)
          Walk.xfb.buffer = MD->xfbBuffer;
        if (MD->xfbStride != SPVUnset)
          Walk.xfb.stride = MD->xfbStride;
        if (MD->stream != SPVUnset)
          Walk.xfb.stream = MD->stream;
      }
      if (!Levels.empty()) {
        // One entry is added per struct member, not per dimension: a member S[2][3] pushes the
        // count 6 and the flat size of one S, while enclosingArrays receives 2 and 3 separately.
        // arrayCounts and flatSizes must grow together, since one saved size restores both.
        uint32_t Product = 1;
        for (uint32_t L : Levels)
          Product *= L;
        Walk.xfb.arrayCounts.push_back(Product);
        Walk.xfb.flatSizes.push_back(getFlatByteSize(*Leaf));
        Walk.enclosingArrays.insert(Walk.enclosingArrays.end(), Levels.begin(),
                                    Levels.end());
      }
      bool Ok = createBlockMemberSymbols(LeafId, *Leaf, Walk, Full);
      Walk.xfb.arrayCounts.resize(Counts);
      Walk.xfb.flatSizes.resize(Counts);
      Walk.enclosingArrays.resize(Enclosing);
      Walk.path.pop_back();
      if (!Ok)
        return false;
      continue;
    }

    int32_t BuiltIn = MD ? MD->builtIn : -1;
    // A built-in with a known name drops the block prefix and uses that name alone.
    if (BuiltIn >= 0 && BuiltIn <= 43 && builtinNames.count(BuiltIn))
      Full = builtinNames[BuiltIn];
    if (!checkStageBuiltIn(BuiltIn, Walk.storageClass) ||
        !checkBuiltInShape(BuiltIn, MemberTypeId, false))
      return false;
    uint32_t Q = mapBuiltInToQualifier(BuiltIn, Walk.storageClass,
                                       executionModel);
    // A member with this qualifier gets neither a symbol nor a path. The position in the symbol
    // list can therefore differ from the member index, and the stored path has to be used to find
    // the member.
    if (Q == 167)
      continue;

    uint32_t Start = MD && (MD->flags & DecoRelaxedPrecision) ? 2
                                                               : Walk.precision;
    uint32_t Precision = Start;
    // A stage default replaces the declared precision, except when the start value is 3 and
    // relaxed defaults are off. A default of 0 counts as not set. Start 2 on an input with
    // defaultPrecision[1] equal to 3 ends as 3, while the symbol type still receives both values.
    if (Start != 3 || defaultRelaxedPrecision) {
      uint32_t Index = Input ? 1 : 2;
      if (defaultPrecision[Index])
        Precision = defaultPrecision[Index];
    }
    TArraySizes *Dims = nullptr;
    if (!Walk.enclosingArrays.empty()) {
      Dims = newPoolObject<TArraySizes>();
      Dims->assign(Walk.enclosingArrays.begin(), Walk.enclosingArrays.end());
    }
    SymbolType ST;
    typeManager->fillSymbolType(ST, MemberTypeId, Q, Precision, Start, Dims);
    uint32_t Flags = 0;
    typeManager->getScalarKindFlags(LeafId, Flags);
    if (Precision == 2 && !(Flags & CreatorEightBit))
      Flags |= CreatorSixteenBit;
    // Fragment inputs keep the full-width IR type even when their flags say sixteen bits.
    bool Reduced = (Flags & CreatorSixteenBit) && !(Fragment && Input);
    Type *Ty = irGen->getOrCreateTypeForId(MemberTypeId, Reduced);
    if (!Ty) {
      reportError("an interface block member of a type without an IR type");
      return false;
    }
    // Wraps from the innermost length outwards: { 3, 2 } around a vec4 becomes [3 x [2 x vec4]].
    // The decrement inside the condition keeps the unsigned index from wrapping below zero.
    for (size_t I = Walk.enclosingArrays.size(); I-- > 0;)
      Ty = ArrayType::get(Ty, Walk.enclosingArrays[I]);

    SPVDecorationRecord Record;
    if (MD)
      mergeDecorations(Record, *MD);
    // Just the interpolation and invariance flags are taken from the variable. Its Location is
    // left out because each member would otherwise get the same one; the counter below hands it
    // out instead.
    if (const SPVDecorationRecord *VD = Walk.variableDecorations)
      Record.flags |= VD->flags & (DecoFlat | DecoCentroid | DecoSample |
                                   DecoInvariant | DecoNoPerspective);
    Symbol *Sym = createInterfaceSymbol(Q, Full, ST, Record, Ty, Flags,
                                        ST.getSlotCount());
    if (!Sym) {
      reportError("Interface block member " + Full + " not supported");
      return false;
    }
    // The member index goes into the high half for a plain struct and the low half for a block,
    // and the other half is kept. For member 2 that is 0x0002 in the upper or the lower 16 bits.
    if (!Walk.isBlock) {
      Sym->flags |= 1u << 26;
      Sym->pairB[1] = int32_t((uint32_t(Sym->pairB[1]) & 0xFFFFu) | M << 16);
    } else {
      Sym->flags |= 1u << 22;
      if (Walk.isArrayed)
        Sym->flags |= 1u << 25;
      Sym->pairB[1] = int32_t((uint32_t(Sym->pairB[1]) & 0xFFFF0000u) |
                              (M & 0xFFFF));
    }
    // Members with their own Location neither use nor advance the counter. From location 4,
    // members taking 1, 4 and 1 slots get 4, 5 and 9.
    if (Record.location == SPVUnset && Walk.locationCounter != -1) {
      Sym->setLocation(int32_t(Walk.locationCounter), 0);
      // For these qualifiers the advance comes from the member type alone, so the enclosing
      // arrays, such as the one over vertices, do not use up locations.
      bool PerVertexSlots = Q == 20 || (Q == 21 && executionModel == 1);
      Walk.locationCounter += PerVertexSlots
                                  ? typeManager->getSlotCount(MemberTypeId)
                                  : ST.getSlotCount();
    }

    if (irGen->module->getNamedMetadata("tarn.transform.feedback")) {
      int64_t Offset = Record.offset != SPVUnset ? int64_t(Record.offset)
                                                 : Walk.xfb.offset;
      int64_t Buffer = Record.xfbBuffer != SPVUnset ? int64_t(Record.xfbBuffer)
                                                    : Walk.xfb.buffer;
      int64_t Stride = Record.xfbStride != SPVUnset ? int64_t(Record.xfbStride)
                                                    : Walk.xfb.stride;
      int64_t Stream = Record.stream != SPVUnset ? int64_t(Record.stream)
                                                 : Walk.xfb.stream;
      // Capture needs an offset, a buffer and a stride, each from the member or else inherited. A
      // missing stream falls back to 0.
      if (Offset >= 0 && Buffer >= 0 && Stride >= 0) {
        appendTransformFeedback(Sym, uint32_t(Buffer), uint32_t(Offset),
                                uint32_t(Stride),
                                Stream >= 0 ? uint32_t(Stream) : 0,
                                Walk.enclosingArrays.empty() ? nullptr
                                                             : &Walk.xfb);
        // The member type excludes the enclosing arrays: one element's size.
        const TypeRecord *MR = typeManager->getRecord(MemberTypeId);
        uint32_t Size = MR ? getFlatByteSize(*MR) : 0;
        Walk.xfb.offset = Size + (Walk.xfb.offset >= 0 ? Walk.xfb.offset : 0);
        Sym->flags |= 1u << 15;
      }
    }
    // The symbol and its path are appended together. storeBlockInitializer pairs the two lists by
    // index, so an entry in one without the other would shift the stores that follow.
    interfaceBlockMembers[Walk.variableId].push_back(Sym);
    std::vector<uint32_t> Path = Walk.path;
    Path.push_back(M);
    Walk.paths.push_back(std::move(Path));
  }
  return true;
}

// Code picks the slot counter, storage class and flags; a code not listed returns null and the
// caller reports it. MR holds the already merged decorations, and Ty must already include the
// enclosing arrays.
Symbol *SPVCodegen::createInterfaceSymbol(uint32_t Code,
                                          const std::string &Name,
                                          SymbolType &Type,
                                          const SPVDecorationRecord &MR,
                                          llvm::Type *Ty, uint32_t Flags,
                                          uint32_t SlotCount) {
  SymbolManager &SM = *symbolManager;
  uint32_t Family = gpuFamily();
  uint32_t Slot = 0, Storage = 0, Mode = 0;
  int32_t SystemValue = -1;
  bool FragmentInput = false;
  Symbol *S = nullptr;
  auto setLocation = [&] {
    if (MR.location != SPVUnset)
      S->setLocation(int32_t(MR.location),
                     MR.component == SPVUnset ? -1 : int32_t(MR.component));
  };
  // Reserves SlotCount consecutive slots: with the counter at 2, an input of 4 slots gets slot 2
  // and the next one starts at 6. setLocation writes through S, so it can run only after the
  // symbol is created.
  auto input = [&](uint32_t Class) {
    Slot = inputSlotCounter;
    inputSlotCounter += SlotCount;
    S = SM.createSymbol(Type, Slot);
    SM.getSymbolList(CategoryInput).push_back(S);
    Storage = Class;
    setLocation();
  };
  auto output = [&](uint32_t Class) {
    Slot = outputSlotCounter;
    outputSlotCounter += SlotCount;
    S = SM.createSymbol(Type, Slot);
    SM.getSymbolList(CategoryOutput).push_back(S);
    S->flags |= UsedMarks;
    Storage = Class;
    setLocation();
  };
  switch (Code) {
  case 4:
    input(9);
    S->word1 |= 1u << 2;
    // A single sample-decorated fragment input switches the whole shader to per-sample shading.
    if (MR.flags & DecoSample)
      irGen->perSampleShadingForced = true;
    Mode = interpolationModeOf(&MR);
    FragmentInput = true;
    break;
  case 5:
    output(3);
    break;
  case 20:
    input(2);
    break;
  case 21:
    output(3);
    break;
  case 81:
  case 83: {
    bool Position = Code == 81;
    S = SM.createSymbol(Type, 0);
    Storage = 5;
    // Position and point size take no slot from the output counter, and this flag is set for
    // either of them.
    positionDeclared = true;
    // Lower families get a separate stage output symbol, built from a copy so that Type stays
    // unchanged here. The others identify the built-in by a system value, which becomes the
    // symbol's kind further down.
    if (Family < 2) {
      SymbolType Copy = Type;
      Symbol *Out = irGen->createStageOutputSymbol(Copy, &SM, Position);
      (Position ? positionSymbol : pointSizeSymbol) = Out;
    } else {
      SystemValue = Position ? 9 : 10;
      S->name2 = Position ? "gl_PerVertex.gl_Position"
                          : "gl_PerVertex.gl_PointSize";
      S->word1 |= 1u << 13;
    }
    break;
  }
  case 97:
  case 98:
    S = SM.createSymbol(Type, 0);
    Storage = 3;
    SystemValue = Code == 97 ? 1 : 2;
    S->name2 = Code == 97 ? "gl_PerVertex.gl_clipDistance"
                          : "gl_PerVertex.gl_cullDistance";
    S->word1 |= (1u << 12) | (Family < 2 ? 1u << 15 : 1u << 13);
    break;
  default:
    return nullptr;
  }
  if (Type.isMatrix() && Type.getMatrixRows() < 1) {
    reportError("a matrix without rows is not supported");
    return nullptr;
  }
  S->name = Name;
  if (Code >= 81 && Code <= 102)
    SM.getSymbolList(CategoryBuiltInOutput).push_back(S);
  // Invariance of position and point size is also recorded as named metadata, so it can be seen at
  // module level without the symbol.
  if (MR.flags & DecoInvariant) {
    S->flags |= Symbol::FlagInvariant;
    if (Code == 81 || Code == 83)
      irGen->module->getOrInsertNamedMetadata(
          Code == 81 ? "vgpu.invariant.position" : "vgpu.invariant.pointsize");
  }
  if (MR.flags & DecoFlat)
    S->flags |= 1u << 0;
  if (MR.flags & DecoCentroid)
    S->flags |= 1u << 3;
  if (MR.flags & DecoNoPerspective)
    S->flags |= 1u << 2;
  if (Type.hasArraySizes())
    S->flags |= Symbol::FlagArray;
  // The code is split over two words, low four bits here and the rest in the address word. Code 21
  // (0x15) in slot 3 gives 0x5000000C here and 1 in the address word.
  S->locationWord = (Code & 0xF) << 28 | ((Slot * 4) & 0xFFFFF);
  uint32_t Address = Code >> 4 | (Mode & 0x7) << 21;
  if (FragmentInput)
    Address |= ((Slot * 4) & 0xFF) << 12;
  S->addressWord = Address;
  S->interpolationWord = (Mode & 0x7) << 21;
  S->storageClass = Storage;

  llvm::Type *Scalar = irGen->getScalarType(Flags & (CreatorSixteenBit |
                                               CreatorEightBit),
                                      Flags & (CreatorSigned | CreatorUnsigned));
  // The kind holds the storage class while the variable is created, then changes to its lasting
  // value: the system value if there is one, otherwise the slot. Setting the final kind earlier
  // would make createVariable see the wrong number.
  S->setKind(Storage);
  IRValueInfoPtr Info;
  irGen->createVariable(Info, Name, Scalar, S, Ty, false, nullptr);
  S->setKind(SystemValue >= 0 ? uint32_t(SystemValue) : Slot);
  if (Type.isMatrix()) {
    // A matrix is described as an array of column vectors: 2 columns of 3 rows give vectorSize 3
    // and arraySize 2. This must happen before Info is moved into the operand.
    Info->vectorSize = Type.getMatrixRows();
    Info->arraySize = Type.getMatrixColumns();
  }
  IROperand *Op = irGen->createOperand(std::move(Info), Flags, S);
  if (FragmentInput)
    Op->flags |= OperandWordStorage;
  if (Type.isMatrix()) {
    Op->flags |= OperandHeldByValue;
    getDefaultSwizzle(Type.getMatrixRows(), Op->swizzle);
  }
  S->operand = Op;
  return S;
}

// Splits one initializer for the whole struct into a store per leaf symbol. Paths[I] says where
// Members[I] lies inside Struct.
void SPVCodegen::storeBlockInitializer(
    const std::vector<std::vector<uint32_t>> &Paths,
    const std::vector<Symbol *> &Members, const TypeRecord &Struct,
    IROperand *Init) {
  Value *Whole = operandValue(Init);
  // An initializer that is a pointer with a known storage type is loaded once up front; otherwise
  // the operand's value is used as the aggregate itself.
  if (Init && Init->info && Init->info->value &&
      Init->info->value->getType()->isPointerTy() && Init->info->storageType)
    Whole = loadTypedValue(Struct, Init->info->value, nullptr);
  for (size_t I = 0; I < Members.size() && I < Paths.size(); ++I) {
    const TypeRecord *R = &Struct;
    std::vector<unsigned> Indices;
    // Follows the path to the leaf's type and collects the indices for the extraction: path { 1, 0
    // } selects field 0 of the struct in member 1. An index that does not fit the type clears R,
    // and the member is then skipped.
    for (uint32_t M : Paths[I]) {
      while (R && R->kind == TypeArray)
        R = typeManager->getRecord(R->operands[0]);
      if (!R || R->kind != TypeStruct || M >= R->members.size()) {
        R = nullptr;
        break;
      }
      Indices.push_back(M);
      R = typeManager->getRecord(R->members[M].typeId);
    }
    Symbol *S = Members[I];
    // Marked before the checks, so a member counts as used even when no store is emitted for it.
    S->flags |= UsedMarks;
    if (!R || !Whole || !S->operand || !S->operand->info ||
        !S->operand->info->value)
      continue;
    Value *Member = irGen->createExtractValue(Whole, Indices);
    storeTypedValue(*R, S->operand->info->value, Member, nullptr);
  }
}
