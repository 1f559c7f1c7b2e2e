//===- Codegen.cpp - The GLSL code generator as a compile handle ---------===//
//
// The stage factory, the hand-over operations, the main entry and the node
// dispatch of the generator, its operand stack and the routines every visit
// shares. The visits live in the CodegenX.cpp files beside this one.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/ThreadInfoSink.h"

#include "llvm/ADT/Twine.h"

#include <cstring>

#define VGLC_CODEGEN_PATH "gl_parser/CodeGen/Codegen"

static_assert(sizeof(TCompileOptions) <= sizeof(TShCompileOptions),
              "the options fit the handle's block");

// The two memcpy calls split the flat options record into words first, then flags from byte 72 (18
// words of 4 bytes). fromHandleOptions in AST_PrinterRead.cpp joins them at the same byte, so a
// change to the record's layout has to reach both functions.
TShCompileOptions toHandleOptions(const TCompileOptions &O) {
  TShCompileOptions Block;
  std::memcpy(Block.words, &O, sizeof(Block.words));
  std::memcpy(Block.flags, reinterpret_cast<const uint8_t *>(&O) + 18 * 4,
              sizeof(Block.flags));
  return Block;
}

// Essl100Variant needs both a version below 300 and a vertex or fragment stage: version 100
// fragment sets it, version 310 fragment or version 100 compute does not. The symbol manager is
// created here and owned by this object; the IR generator later receives a plain pointer to it.
Codegen::Codegen(TInfoSink *Sink, uint32_t RequestStage, uint32_t Version)
    : TShHandle(Sink, FromStage{RequestStage}), Version(Version),
      Essl100Variant(Version < 300 && (RequestStage == EssVertex ||
                                       RequestStage == EssFragment)),
      Symbols(std::make_unique<SymbolManager>()) {
  StageSettings.fill(0);
  // Words 2 and 3 are the highest clip and cull indices: none yet.
  std::memset(StageSettings.data() + 8, 0xff, 8);
}

Codegen::~Codegen() {}

// Translates a request stage number through a six-entry table: stage 1 gives 3, stage 3 gives 2.
// Numbers from 6 up come back unchanged, so the table is not read past its end.
uint32_t Codegen::irKindOfStage(uint32_t RequestStage) {
  static const uint32_t Kind[6] = {0, 3, 4, 2, 1, 5};
  return RequestStage < 6 ? Kind[RequestStage] : RequestStage;
}

// Attaches the IR generator and lends it this object's symbol manager, so this object has to
// outlive the generator's use of it. Null detaches and leaves the former generator's fields as
// they were. Options must be set before the call, because the integer marking is decided from them
// here.
void Codegen::setIRGenerator(LLVMIRGen *Generator) {
  IRGenerator = Generator;
  if (!Generator)
    return;
  // The second options word asks for unsigned-integer marking.
  if (getOptions().words[1])
    Generator->nativeIntegers = true;
  Generator->symbolManager = Symbols.get();
}

// Drives a whole compile: prologue, walk of the tree, metadata, epilogue. The result is the
// Success flag, which reportInternalError clears, so an error deep in a visit reaches the caller
// here while the walk goes on.
bool Codegen::run(TAstNode *Root) {
  ++CompileCalls;
  if (!IRGenerator)
    ::LLVMAssert("code generation without an IR generator", VGLC_CODEGEN_PATH,
                 __LINE__);
  // AST_Printer::read stores IRGenerator directly instead of calling setIRGenerator. The
  // comparison detects that the symbol manager was not handed over and makes up for it before the
  // first visit needs it.
  if (IRGenerator->symbolManager != Symbols.get())
    setIRGenerator(IRGenerator);
  beginShader();
  if (Root)
    dispatch(Root);
  // Without a compiler the metadata gets a CRC of 0 and one view. A view count of 0 in the shader
  // data also leaves the default of 1.
  uint32_t CRC = 0, Views = 1;
  if (Compiler) {
    CRC = Compiler->options().shaderCRC();
    if (Compiler->getShaderData().NumViews)
      Views = Compiler->getShaderData().NumViews;
  }
  // These calls follow the walk because they report what has been gathered by then, such as the
  // final output slot counter. They come before endShader closes the shader.
  IRGenerator->emitDXMetaInfo(CRC, Symbols->outputSlotCounter, Views);
  IRGenerator->emitLinkErrors(LinkErrors);
  IRGenerator->emitAddrSpaceSets(AliasSet, CoherentVolatileSet);
  endShader();
  return Success;
}

static const char *nodeKindName(uint32_t Kind) {
  static const char *Names[9] = {"",       "loop",      "branch",
                                 "symbol", "constant",  "binary",
                                 "unary",  "aggregate", "selection"};
  return Kind >= 1 && Kind <= 8 ? Names[Kind] : "unknown";
}

// Sends a node to the visit of its kind. Value-producing visits leave their result on the operand
// stack, where the caller fetches it with popOperand. A missing node or a kind without a case is
// an assertion failure.
void Codegen::dispatch(TAstNode *Node) {
  if (!Node)
    ::LLVMAssert("code generation of a missing node", VGLC_CODEGEN_PATH,
                 __LINE__);
  switch (Node->getKind()) {
  case EnkLoop:
    visitLoop(Node->getAsLoop());
    return;
  case EnkBranch:
    visitBranch(Node->getAsBranch());
    return;
  case EnkConstant:
    visitConstant(Node->getAsConstant());
    return;
  case EnkUnary:
    visitUnary(Node->getAsUnary());
    return;
  case EnkSelection:
    visitSelection(Node->getAsSelection());
    return;
  case EnkAggregate:
    visitAggregate(Node->getAsAggregate(), 0);
    return;
  case EnkBinary: {
    // An index into an unwritten inout array is recorded as the index node itself, before the
    // visit, so the list keeps the order in which the walk meets the references.
    TAstBinaryNode *Binary = Node->getAsBinary();
    if (isMarkedReference(Binary))
      MarkedReferences.push_back(Binary);
    visitBinary(Binary);
    return;
  }
  case EnkSymbol: {
    TAstSymbolNode *Sym = Node->getAsSymbol();
    uint32_t Q = Sym->getQualifier();
    if (Q == EvqLastFragStencilARM || Q == EvqLastFragDepthARM) {
      visitRedirectedSymbol(Sym);
      return;
    }
    if (Q == EvqUniformBlockMember || Q == EvqBufferBlockMember) {
      // The depth counts nested member accesses. visitUnnamedBlockMember compares it with 1 to see
      // whether it is the outermost access, so the increment and decrement have to stay paired
      // around the call.
      ++MemberAccessDepth;
      visitUnnamedBlockMember(Sym);
      --MemberAccessDepth;
      return;
    }
    // Arrays are left out because their element reads are recorded at the index node. For c[1],
    // the binary case adds the index node, and a visit to c itself adds nothing more.
    if (isMarkedReference(Sym) && !Sym->isArray())
      MarkedReferences.push_back(Sym);
    visitSymbol(Sym, 0);
    return;
  }
  default:
    break;
  }
  std::string Message = std::string("code generation of a node of kind ") +
                        nodeKindName(Node->getKind());
  ::LLVMAssert(Message.c_str(), VGLC_CODEGEN_PATH, __LINE__);
}

// Null can mean an empty stack or a null that a failed visit pushed. Callers that need a value
// pass the result to checkOperand, which tells a reported error from a broken walk.
IROperand *Codegen::popOperand() {
  if (Operands.empty())
    return nullptr;
  IROperand *Top = Operands.back();
  Operands.pop_back();
  return Top;
}

// Clearing Success makes run return false and lets checkOperand accept missing operands from here
// on. The message is dropped when there is no sink, but the failure still counts.
void Codegen::reportInternalError(llvm::StringRef Message) {
  Success = false;
  std::string Line = "Internal compiler error: ";
  Line.append(Message.data(), Message.size());
  Line += "\n";
  if (InfoSink)
    InfoSink->append(Line.c_str());
}


// On false the caller should emit nothing. A visit that owes its own caller a result pushes null
// before returning, which keeps the stack balanced.
bool Codegen::checkOperand(const IROperand *Op, const char *What) {
  if (Op)
    return true;
  // After a reported error a visit may have left nothing; the consumer
  // then emits nothing either. Without one the walk is broken.
  if (Success) {
    std::string Message = std::string("missing operand for ") + What;
    ::LLVMAssert(Message.c_str(), VGLC_CODEGEN_PATH, __LINE__);
  }
  return false;
}

// True for an inout fragment variable that the shader does not write, or for a direct or indirect
// index straight into an array of that sort. In c[1][2] the outer node's left side is another
// index, so the inner node qualifies and the outer does not.
bool Codegen::isMarkedReference(const TAstNode *Node) {
  auto IsMarkedSymbol = [](const TAstNode *N) {
    const TAstSymbolNode *S =
        N ? const_cast<TAstNode *>(N)->getAsSymbol() : nullptr;
    return S && S->isFragInOut() && !S->isWritten();
  };
  if (!Node)
    return false;
  if (IsMarkedSymbol(Node))
    return true;
  TAstBinaryNode *B = const_cast<TAstNode *>(Node)->getAsBinary();
  if (!B || (B->getOp() != EOpIndexDirect && B->getOp() != EOpIndexIndirect))
    return false;
  TAstNode *Base = B->getLeft();
  // The symbol test comes first because it also rejects a null base, which the array test would
  // dereference.
  return IsMarkedSymbol(Base) && Base->getAsTyped()->isArray();
}

// Compares a sub-element name with a pattern whose "[*]" stands for any
// bracketed index.
static bool matchesSubElement(llvm::StringRef Name, llvm::StringRef Pattern,
                              bool Prefix) {
  // Name and pattern advance separately since an index may have any number of digits. For the
  // pattern "a[*].b" and the name "a[12].b", "[*]" moves P by 3 and N past the "]", after which
  // ".b" matches literally.
  size_t N = 0, P = 0;
  while (P < Pattern.size()) {
    if (Pattern.substr(P).starts_with("[*]") && N < Name.size() &&
        Name[N] == '[') {
      size_t Close = Name.find(']', N);
      if (Close == llvm::StringRef::npos)
        return false;
      N = Close + 1;
      P += 3;
      continue;
    }
    if (N >= Name.size() || Name[N] != Pattern[P])
      return false;
    ++N;
    ++P;
  }
  // With Prefix the name may go on after the pattern: "s." accepts "s.x". Otherwise both must end
  // together.
  return Prefix || N == Name.size();
}

// Marks every listed sub-element that matches, with the same two flag bits visitUnnamedBlockMember
// sets for a plain member. A pattern that matches nothing is not an error.
void Codegen::markSubElementsUsed(llvm::StringRef Pattern, bool Uniform,
                                  bool Prefix) {
  std::vector<Symbol *> &List = Symbols->getSymbolList(
      Uniform ? CategoryUniformSubElement : CategoryBufferSubElement);
  for (Symbol *S : List)
    if (matchesSubElement(S->name, Pattern, Prefix))
      S->flags |= (1u << 24) | (1u << 14);
}

void Codegen::getOperandFlags(const TAstTypedNode *Node,
                              uint32_t &Flags) const {
  IRGenerator->getTypeOperandFlags(Node->getType(), Flags);
}

// Counts scalars, vectors and matrices as one leaf each, adds up structure fields recursively and
// multiplies by every array dimension. A structure of a vec4 and a float[3], itself in an array of
// 2, gives (1 + 3) * 2 = 8.
uint32_t Codegen::countLeafElements(const TSlType &Type) {
  uint32_t Count = 1;
  uint32_t Basic = Type.getBasicType();
  if (Basic >= EbtStruct && Basic <= EbtBufferBlock && Type.getStruct()) {
    Count = 0;
    for (const TTypeLine &Field : *Type.getStruct())
      Count += countLeafElements(*Field.type);
  }
  if (Type.isArray()) {
    if (const TArraySizes *Dims = Type.getArraySizes()) {
      for (uint32_t D : *Dims)
        Count *= D;
    } else {
      Count *= uint32_t(Type.getArraySize());
    }
  }
  return Count;
}

// Returns a reference, so writing through it changes the real counter wherever it is kept. Were
// the four redirected words read from HeadWords instead, they would miss what the allocators have
// counted.
uint32_t &Codegen::headWord(unsigned Word) {
  // The allocators of the IR generator keep words 1, 8, 10 and 12 in the
  // symbol manager itself.
  switch (Word) {
  case 1:
    return Symbols->outputSlotCounter;
  case 8:
    return Symbols->slotCounters[0];
  case 10:
    return Symbols->slotCounters[1];
  case 12:
    return Symbols->slotCounters[2];
  default:
    break;
  }
  if (Word >= 17)
    ::LLVMAssert("symbol manager head word out of range", VGLC_CODEGEN_PATH,
                 __LINE__);
  return HeadWords[Word];
}

// Uses find so that a miss returns null without adding an empty entry to the cache.
Symbol *Codegen::findCachedSymbol(uint32_t Id) const {
  auto It = SymbolCache.find(Id);
  return It == SymbolCache.end() ? nullptr : It->second;
}

// The start is kept twice, in SamplerSlotCount and in head word 11, and both must be set together.
void Codegen::setReadOnlyImageUnitStart(uint32_t Start) {
  SamplerSlotCount = Start;
  headWord(11) = Start;
}

// The flag's IR is created only if a generator is already attached and says it may use one. Attach
// the generator first: without it the call just records the setting. prepareRenderTargetWriteTest
// has the same order rule.
void Codegen::prepareDiscardVariable(bool Enable) {
  DiscardUsed = Enable;
  if (Enable && IRGenerator && IRGenerator->discardMayUseFlag())
    IRGenerator->createDiscardFlag();
}

void Codegen::prepareRenderTargetWriteTest(bool Enable) {
  RT0WriteTest = Enable;
  if (Enable && IRGenerator)
    IRGenerator->createRT0WriteTestFlag();
}

// Length bounds the name, so no terminator is needed. Only the pointer is stored, and a second
// call with the same name replaces the first variable.
void Codegen::addReplacementVariable(const char *Name, uint32_t Length,
                                     TSlVariable *Var) {
  InoutSamplers[std::string(Name, Length)] = Var;
}

// Copies the full size of StageSettings, so Block must hold at least that many bytes. The
// constructor's defaults, including the "none yet" clip and cull words, are overwritten.
void Codegen::setStageSettings(const uint8_t *Block) {
  std::memcpy(StageSettings.data(), Block, StageSettings.size());
  StageSettingsSet = true;
}

// Keeps the typed options and the handle's block in step. setIRGenerator reads the options through
// the handle, so setting CompileOptions alone would not reach it.
void Codegen::setCompileOptions(const TCompileOptions &O) {
  CompileOptions = O;
  setOptions(toHandleOptions(O));
}

// Packs the seven layout bytes as a word at 0, a half word at 4 and a byte at 6, the same split
// handOverFragment uses to take them from the blob.
void CodegenFragment::setFragmentLayout(uint32_t Word, uint16_t Value,
                                        uint8_t Byte) {
  std::memcpy(FragmentLayout.data(), &Word, 4);
  std::memcpy(FragmentLayout.data() + 4, &Value, 2);
  FragmentLayout[6] = Byte;
}

// The copy length is the size of Layout, and Block's length is not known here. The caller has to
// check it first, as prepareCodegen does for this and the two setters below.
void CodegenGeometry::setGeometryLayout(const uint8_t *Block) {
  std::memcpy(Layout.data(), Block, Layout.size());
}

void CodegenTess::setTessLayout(const uint8_t *Block) {
  std::memcpy(Layout.data(), Block, Layout.size());
}

void CodegenCompute::setComputeLayout(const uint8_t *Block) {
  std::memcpy(Layout.data(), Block, Layout.size());
}

// The caller owns the result. Stages above EssCompute give null, and the remaining stages without
// a class of their own get the base generator. The tessellation class serves two stages, so it is
// also told which one it is for.
Codegen *createStageCodegen(uint32_t RequestStage, uint32_t Version) {
  if (RequestStage > EssCompute)
    return nullptr;
  TInfoSink *Sink = &getThreadInfoSink();
  switch (RequestStage) {
  case EssFragment:
    return new CodegenFragment(Sink, Version);
  case EssGeometry:
    return new CodegenGeometry(Sink, Version);
  case EssTessControl:
  case EssTessEvaluation:
    return new CodegenTess(Sink, RequestStage, Version);
  case EssCompute:
    return new CodegenCompute(Sink, Version);
  default:
    return new Codegen(Sink, RequestStage, Version);
  }
}

void destroyStageCodegen(Codegen *Generator) { delete Generator; }

// Handles a block member that the shader names without its block. It visits a made-up node for the
// whole block, derives the member's operand from the block's address and offset, then attaches a
// symbol for the member.
void Codegen::visitUnnamedBlockMember(TAstSymbolNode *Node) {
  LLVMIRGen &G = *IRGenerator;
  const TSlType &MemberType = Node->getType();
  TSlVariable *Block = MemberType.getBlockSymbol();
  int32_t Member = MemberType.getMemberIndex();
  if (!Block || Member < 0)
    ::LLVMAssert("block member without its block", VGLC_CODEGEN_PATH, __LINE__);
  const TSlType &BlockType = Block->getType();
  auto *BlockNode =
      TAstSymbolNode::create(Block->getUniqueId(), Block->getPlainName(),
                             BlockType, 0, Node->getLine(), 0);
  visitSymbol(BlockNode, 0);
  IROperand *BlockOp = popOperand();
  if (!checkOperand(BlockOp, "a block")) {
    pushOperand(nullptr);
    return;
  }
  Symbol *BlockSym = BlockOp->symbol;
  uint32_t BlockQ = BlockType.getQualifier();
  // Later steps choose between the uniform and buffer lists by this qualifier, so any other kind
  // of block has to stop here.
  if (!BlockSym || !BlockSym->isBlock() ||
      (BlockQ != EvqUniformBlock && BlockQ != EvqShaderStorageObject))
    ::LLVMAssert("block member of a symbol that is no block", VGLC_CODEGEN_PATH,
                 __LINE__);

  uint32_t Offset = G.getMemberOffset(BlockType, uint32_t(Member));
  IROperand *Op = G.getMemberOperandAtOffset(
      BlockOp->info->value, BlockOp->info->storageType, int32_t(Offset), Member,
      BlockSym->isPrecise(), BlockSym->isInvariant());
  // A member declared highp keeps its width (see visitSymbol).
  if (MemberType.getSecondPrecision() != EbpHigh)
    Op->flags |= BlockOp->flags & OperandRelaxed;
  if (MemberType.isMatrix()) {
    Op->flags |= OperandHeldByValue;
    Op->info->vectorSize = uint32_t(MemberType.getMatrixRows());
    Op->info->arraySize = uint32_t(MemberType.getSize());
  }

  bool Uniform = BlockQ == EvqUniformBlock;
  llvm::StringRef Name = Node->getName();
  Symbol *MemberSym = nullptr;
  auto Opaque = [](const TSlType &T) {
    return T.isSamplerLike() || T.isImage() || T.isAtomicCounter();
  };
  // Plain members are single numeric values that already have a sub-element symbol from the
  // block's declaration. Structures, arrays and opaque types take the other branch and get a new
  // symbol.
  bool Plain = !Opaque(BlockType) && !Opaque(MemberType) &&
               !MemberType.getStruct() && !BlockType.isNumeric() &&
               MemberType.isNumeric() && !MemberType.isArray();
  if (Plain) {
    // Sub-elements may be listed under the bare or the qualified name: member m of block type Blk
    // matches "m" or "Blk.m". A block type without a name uses the variable's name as prefix.
    std::string Qualified =
        (llvm::Twine(BlockType.getTypeName()
                         ? llvm::StringRef(BlockType.getTypeName()->data(),
                                           BlockType.getTypeName()->size())
                         : Block->getPlainName()) +
         "." + Name)
            .str();
    for (Symbol *S : Symbols->getSymbolList(Uniform ? CategoryUniformSubElement
                                                    : CategoryBufferSubElement))
      if (S->name == Name || S->name == Qualified) {
        MemberSym = S;
        break;
      }
    if (!MemberSym)
      ::LLVMAssert("block member without its sub-element symbol",
                   VGLC_CODEGEN_PATH, __LINE__);
    MemberSym->flags |= (1u << 24) | (1u << 14);
  } else {
    SymbolType ST;
    G.makeSymbolType(ST, MemberType);
    MemberSym = Symbols->createSymbol(ST, BlockSym->getKind());
    MemberSym->name = Name.str();
    copyLayoutValues(MemberSym, MemberType);
    MemberSym->blockOffset = -1;
    MemberSym->declaringSymbol = BlockSym->declaringSymbol;
    MemberSym->parentBlock = BlockSym;
    // The closing "[" or "." keeps the prefix exact: "s." marks "s.x" but not "s2.x", and "s["
    // marks the members of every element. In a nested access this step is skipped.
    if (MemberAccessDepth == 1 && MemberType.getStruct())
      markSubElementsUsed(Name.str() + (MemberType.isArray() ? "[" : "."),
                          Uniform, true);
  }
  Op->symbol = MemberSym;
  uint32_t Access = 0;
  G.getTypeOperandFlags(MemberType, Access);
  if (Access & 1)
    Op->flags |= OperandPrecisionMask;
  if (Access & 2)
    Op->flags |= OperandSigned;
  if (Access & 4)
    Op->flags |= OperandUnsigned;
  pushOperand(Op);
}

// Turns a read of the last stencil or depth value into a framebuffer read through the sampler
// variable that handOverFragment set up. That variable must be set before the walk.
void Codegen::visitRedirectedSymbol(TAstSymbolNode *Node) {
  TSlVariable *Var = Node->getQualifier() == EvqLastFragStencilARM
                         ? LastFragStencilSampler
                         : LastFragDepthSampler;
  if (!Var)
    ::LLVMAssert("framebuffer read without its redirection variable",
                 VGLC_CODEGEN_PATH, __LINE__);
  auto *Redirect =
      TAstSymbolNode::create(Var->getUniqueId(), Var->getPlainName(),
                             Var->getType(), 0, Node->getLine(), 1u << 8);
  dispatch(Redirect);
  IROperand *Source = popOperand();
  if (!checkOperand(Source, "a redirection variable")) {
    pushOperand(nullptr);
    return;
  }
  IROperand *Read = emitFramebufferRead(Source, Node->getType());
  if (Read) {
    // The result is a single value, so lane 0 is selected and the other three are marked empty.
    Read->swizzle[0] = 0;
    Read->swizzle[1] = Read->swizzle[2] = Read->swizzle[3] = EmptyLane;
  }
  // A null result is pushed too, so the consumer finds one entry for this node and checkOperand
  // can handle it.
  pushOperand(Read);
}
