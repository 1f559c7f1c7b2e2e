//===- CodegenSymbols.cpp - Variable declarations and references ---------===//
//
// The symbol visit: on the first reference to a front-end symbol it makes
// the variable's Symbol and storage by the symbol's qualifier; every
// reference pushes the variable's one operand.
//
// A Symbol's kind (the low half of kindAndLocation) holds its first slot or
// built-in interface code, its storage class the third interface word. The
// IR generator's variable creation reads the kind as the storage class, so
// createStorage hands it the storage class for that one call.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/NamedConstants.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include <algorithm>
#include <cstring>

#define VGLC_CODEGEN_PATH "gl_parser/CodeGen/CodegenSymbols"

using namespace llvm;

namespace {
// Two bits set together, 0x01004000, so a test of either one sees the symbol as used.
constexpr uint32_t FlagUsed = (1u << 24) | (1u << 14);
// Put in the kind only while finishNewSymbol registers a storage image; the symbol's own kind is
// restored right after.
constexpr uint32_t ImageSymbolKind = 27;

// Only sets bits, so marking a symbol at its declaration and again at later references is
// harmless.
void markUsed(Symbol *S) { S->flags |= FlagUsed; }

// A highp scalar or vector type of a named constant.
SymbolType namedConstantType(uint16_t Code, uint32_t Basic,
                             TArraySizes *Dims = nullptr) {
  // Only the first dimension goes into the type's array size, so Dims needs at least one entry;
  // without Dims the size is 1.
  return SymbolType(Code, 3, Dims != nullptr, 6, Dims ? (*Dims)[0] : 1, 0, 0,
                    nullptr, Dims, Basic, 0, 0, 0, 0, 4, 0, 3);
}

bool chipFeature(const vglc::DeviceInfo *Ctx, unsigned Bit) {
  // A missing context, like a missing feature table below, counts as the feature being absent. The
  // vertex and instance cases then take the route that declares the base constant.
  if (!Ctx)
    return false;
  const vgpu::VGPUTargetFeatures &TF =
      const_cast<vglc::DeviceInfo *>(Ctx)->getTargetFeatures();
  return TF.hasTable() && TF.hasFlag0(Bit);
}

// Callers rely on this not returning: visitSymbol reads Node straight after its null check, and
// switch cases that end in fatal have no break.
[[noreturn]] void fatal(const char *Message) {
  ::LLVMAssert(Message, VGLC_CODEGEN_PATH, __LINE__);
  __builtin_unreachable();
}
} // namespace

// Packs layout values from the front-end type into bit fields of the symbol. Each field is cleared
// before it is set, so copying again replaces the old value, and neighbouring bits survive. A
// value wider than its field is cut to the low bits: an auxiliary word of -1 is stored as 0xFF.
void Codegen::copyLayoutValues(Symbol *Sym, const TSlType &Type) {
  SymbolType &ST = Sym->type;
  ST.basicWord = (ST.basicWord & ~(0xFFu << 16)) | (Type.getAuxWord3() & 0xFF)
                                                       << 16;
  ST.basicWord = (ST.basicWord & ~(0xFu << 24)) | (Type.getMatrixLayout() & 0xF)
                                                      << 24;
  ST.layoutWord =
      (ST.layoutWord & ~(0xFu << 4)) | (Type.getBlockPacking() & 0xF) << 4;
  Sym->packedInfo =
      (Sym->packedInfo & 0x00FFFFFFu) | (Type.getAuxWord12() & 0xFF) << 24;
}

// Without a generator or context the result is 0, which callers can't tell from a family whose
// value is 0. They then take the paths for generation 1 and below.
uint32_t Codegen::generationCode() const {
  return IRGenerator && IRGenerator->context
             ? uint32_t(IRGenerator->context->getFamily())
             : 0;
}

// Hands out consecutive slots from one of the head-word counters: word 0 for inputs, 1 for
// outputs, 2 for patch inputs and 3 for patch outputs. With the counter at 3 and a type of two
// slots it returns 3 and leaves the counter at 5. The symbol must already exist with its final
// type, because the count comes from that type.
uint32_t Codegen::takeSlots(unsigned Word, Symbol *Sym) {
  uint32_t &Counter = headWord(Word);
  uint32_t First = Counter;
  uint32_t Count = Sym->type.getSlotCount();
  Counter += Count;
  // Only the low half is replaced; storage blocks keep their leaf element count in the upper half.
  Sym->countWord = (Sym->countWord & 0xFFFF0000u) | (Count & 0xFFFF);
  return First;
}

// Skips the work only when both the symbol and the module's global exist; if either is missing,
// the constant is created and registered again. This makes it cheap to call at every reference.
void Codegen::ensureNamedConstant(uint32_t Index, const SymbolType &Type,
                                  llvm::Type *Ty, llvm::Constant *Init) {
  if (IRGenerator->findNamedConstantSymbol(Index) &&
      IRGenerator->module->getGlobalVariable(getNamedConstantName(Index), true))
    return;
  IROperand *Op =
      IRGenerator->createNamedConstantVariable(Index, Type, Ty, Init);
  IRGenerator->registerInterfaceSymbol(Op->symbol);
  IRGenerator->addSymbolCbLocation(Op->symbol);
}

// The named constants some built-ins are computed from: made on every
// reference (skipped once they exist), or on the first one.
void Codegen::prepareNamedConstantBuiltIn(uint32_t Q, bool First) {
  LLVMIRGen &G = *IRGenerator;
  switch (Q) {
  case EvqVertexID:
  case EvqVertexIndex:
    // When the chip applies the offset itself no base constant is declared, and later references
    // never ask for one.
    if (First && !chipFeature(G.context, vgpu::SupportOffsetVertexIDInVFD))
      ensureNamedConstant(NcBaseVertex, namedConstantType(StcScalar, EbtUint),
                          G.i32Ty, G.zeroI32);
    return;
  case EvqInstanceIndex:
    if (First && !chipFeature(G.context, vgpu::SupportOffsetInstanceIDInVFD))
      ensureNamedConstant(NcBaseInstance, namedConstantType(StcScalar, EbtUint),
                          G.i32Ty, G.zeroI32);
    return;
  case EvqReserved34:
  case EvqReserved35:
  case EvqReserved73:
  case EvqReserved74: {
    auto *Ty = FixedVectorType::get(G.floatTy, 4);
    // The comparison depends on the enumeration order: reserved 34 and 35 select the VS constant,
    // while 73 and 74 lie above them and select the FS one.
    ensureNamedConstant(
        Q <= EvqReserved35 ? NcVSFoveationParameters : NcFSFoveationParameters,
        namedConstantType(3, EbtFloat), Ty, ConstantAggregateZero::get(Ty));
    return;
  }
  case EvqNumWorkGroups: {
    auto *Ty = FixedVectorType::get(G.i32Ty, 3);
    ensureNamedConstant(NcComputeNumWorkGroups,
                        namedConstantType(StcUVec2 + 1, EbtUint), Ty,
                        ConstantAggregateZero::get(Ty));
    return;
  }
  case EvqFragSizeEXT: {
    // One size per view, as the prologue reads it.
    uint32_t Views = 1;
    // Zero views, or no compiler object, leaves the count at 1, so the array is never empty.
    if (Compiler && Compiler->options().numViews())
      Views = Compiler->options().numViews();
    auto *Dims = newPoolObject<TArraySizes>();
    // One dimension whose length is Views, not Views dimensions. The LLVM array type below uses
    // the same number, and the two must agree: two views give dimensions {2} and a type of [2 x <2
    // x i32>].
    Dims->assign(1, Views);
    auto *Ty = ArrayType::get(G.v2i32Ty, Views);
    ensureNamedConstant(NcFragmentSizeArray,
                        namedConstantType(StcUVec2, EbtUint, Dims), Ty,
                        ConstantAggregateZero::get(Ty));
    return;
  }
  case EvqFragInvocationCountEXT:
    ensureNamedConstant(NcFragInvocationCount,
                        namedConstantType(StcScalar, EbtUint), G.i32Ty,
                        G.zeroI32);
    return;
  case EvqPointSize:
    if (First && CompileOptions.enableScalePointSize) {
      // Starts from one, where the other constants made here start from zero.
      ensureNamedConstant(NcPointSizeScale,
                          namedConstantType(StcScalar, EbtFloat), G.floatTy,
                          G.oneF32);
      G.pointSizeScale = true;
    }
    return;
  default:
    return;
  }
}

// The array size of an unsized built-in array from the stage settings.
uint32_t Codegen::builtInArraySize(uint32_t Q) const {
  int32_t W[8];
  // The settings are kept as bytes; copying the first 32 of them into integers avoids alignment
  // and aliasing trouble.
  std::memcpy(W, StageSettings.data(), sizeof(W));
  switch (Q) {
  case EvqReserved67:
    // A nonzero fourth word is the size itself, otherwise the size is one more than word 2. With
    // W[4] = 0 and W[2] = 3 the result is 4; with W[4] = 6 it is 6; with W[2] = -1 and no override
    // it is 0.
    return W[4] ? uint32_t(W[4]) : uint32_t(W[2] + 1);
  case EvqReserved68:
    return W[5] ? uint32_t(W[5]) : uint32_t(W[3] + 1);
  case EvqClipDistance:
    return uint32_t(W[2] + 1);
  case EvqCullDistance:
    return uint32_t(W[3] + 1);
  default:
    return 0;
  }
}

// Sorts a reference into one of three routes: built-in constants, symbols already in the cache,
// and first references. The cache is keyed by the node's id, not by its name, so nodes that share
// an id share one Symbol.
void Codegen::visitSymbol(TAstSymbolNode *Node, uint32_t Flag) {
  if (!Node)
    fatal("symbol visit without a node");
  uint32_t Q = Node->getQualifier();
  const TSlType &T = Node->getType();
  // Tested before the cache, and nothing is cached on this route, so each reference to such a
  // constant goes through visitBuiltInConstant again.
  if (Q == EvqHelperInvocation || (Q >= EvqWorkGroupSize && Q <= 163)) {
    visitBuiltInConstant(Q, Flag, T.getAuxWord13());
    return;
  }
  Symbol *Sym = findCachedSymbol(Node->getId());
  if (!Sym && (Q == EvqSampleID || Q == EvqSampleMaskIn)) {
    // The generator's own symbol of these built-ins serves every reference.
    Sym = Q == EvqSampleID ? IRGenerator->getSampleIDSymbol(Symbols.get())
                           : IRGenerator->getSampleMaskInSymbol(Symbols.get());
    markUsed(Sym);
    // With the entry stored, control falls into the cached branch below, which pushes the operand.
    // This first reference therefore never reaches declareSymbol.
    SymbolCache[Node->getId()] = Sym;
  }
  if (Sym) {
    recordLaterReference(Node, Sym);
    pushOperand(referenceOperand(Sym, Q));
    return;
  }
  // Pushing the operand is left to the declaration path; finishNewSymbol does it as its last step.
  declareSymbol(Node, Flag);
}

IROperand *Codegen::referenceOperand(Symbol *Sym, uint32_t Q) {
  // gl_SamplePosition is computed where it is read: a value made at the
  // first reference would not dominate a later one in another block.
  if (Q != EvqSamplePosition)
    return Sym->operand;
  // The result is dropped; the call is made for its effect, ahead of the position computation.
  IRGenerator->getSampleIDSymbol(Symbols.get());
  // Bit 0 is the same operand flag that declareSymbol passes to getScalarType, so the computed
  // position follows the width chosen at declaration. A symbol without an operand counts as 0.
  uint32_t Flags = Sym->operand ? Sym->operand->flags : 0;
  return IRGenerator->emitSamplePosition(Flags & 1);
}

// The built-ins whose value is computed once into their variable at the
// first reference, where every reference reads it (the IR generator's
// built-in computation place: once, at the start of main).
void Codegen::finishBuiltInValue(TAstSymbolNode *Node, Symbol *Sym, uint32_t Q,
                                 uint32_t Flag) {
  LLVMIRGen &G = *IRGenerator;
  IROperand *Op = Sym->operand;
  if (!Op)
    return;
  switch (Q) {
  case EvqFace: {
    // Delivered as a signed 16-bit integer: at least 0 when front facing.
    llvm::Type *Ty = Op->info ? Op->info->storageType : nullptr;
    // Storage of any other width is left as it was delivered.
    if (Ty && Ty->isIntegerTy(16))
      G.emitBuiltinComputation([&] { G.normalizeSignedBool(Op); });
    return;
  }
  case EvqFragCoord:
    // Remembered even when no computation is emitted, that is, when the coordinate is reused or
    // Flag is set.
    FragCoordOperand = Op;
    if (!FragCoordReused && !Flag)
      G.emitBuiltinComputation([&] { G.emitFragCoord(Op, true, false); });
    return;
  case EvqVaryingIn:
  case EvqReserved40:
    // declareSymbol turns a varying named gl_PointCoord into EvqReserved40, so the name is what
    // separates it from ordinary varyings. Rotation also needs the patching option, plus either
    // the force option or generation code 0.
    if (Node->getName() == "gl_PointCoord" &&
        CompileOptions.rotationShaderPatching &&
        (CompileOptions.forceRotationAll || generationCode() == 0))
      G.emitBuiltinComputation([&] { G.emitPointCoordRotation(Op); });
    return;
  default:
    return;
  }
}

// Updates flags and named constants for a symbol that is already cached; it creates no variable
// and pushes nothing. Qualifiers not listed need no bookkeeping after their declaration.
void Codegen::recordLaterReference(TAstSymbolNode *Node, Symbol *Sym) {
  uint32_t Q = Node->getQualifier();
  switch (Q) {
  case EvqUniformBlock:
  case EvqBufferBlockMember:
  case EvqShaderStorageObject:
  case EvqInput:
    // EvqInput and EvqVaryingIn are left unmarked by declareSymbol, so for them it is a second
    // reference that sets the used bits.
    markUsed(Sym);
    return;
  case EvqVaryingIn:
    if (Node->getName() != "gl_PointCoord")
      markUsed(Sym);
    return;
  case EvqReserved82:
  case EvqClipDistance:
  case EvqCullDistance:
    markUsed(Sym);
    return;
  case EvqGlobal:
    // -1 means the variable has no specialization id. The bit in word1 and specId are set
    // together, just as at the declaration.
    if (Node->getType().getAuxWord13() != -1) {
      markUsed(Sym);
      Sym->word1 |= 1u << 11;
      Sym->specId = Node->getType().getAuxWord13();
    }
    return;
  case EvqLayer:
  case EvqViewportIndex:
    // The first reference is the zeroing at the start of main; a later one
    // is the shader's own write.
    if (Q == EvqLayer)
      IRGenerator->layerWritten = true;
    else
      IRGenerator->viewportWritten = true;
    // Neither this bit nor the used mark is set when these two are declared, so a symbol that was
    // only zeroed stays distinguishable from one the shader writes.
    if (generationCode() >= 2)
      Sym->word1 |= 1u << 13;
    markUsed(Sym);
    return;
  case EvqReserved34:
  case EvqReserved35:
  case EvqNumWorkGroups:
  case EvqReserved73:
  case EvqReserved74:
  case EvqFragSizeEXT:
  case EvqFragInvocationCountEXT:
    prepareNamedConstantBuiltIn(Q, false);
    return;
  case EvqUniform:
    // Only uniforms in storage class 1 record their use here; samplers and images, in classes 14
    // and 15, have nothing to add.
    if (Sym->storageClass == 1)
      recordUniformUse(Sym, Node->getType());
    return;
  default:
    return;
  }
}

// Works in three steps: adjust a copy of the type, choose storage class, slot, list and flags by
// qualifier, then let finishNewSymbol build the variable and push its operand. Type changes must
// come before getTypeOperandFlags and makeSymbolType, since the scalar type and the symbol type
// are derived from the adjusted T.
void Codegen::declareSymbol(TAstSymbolNode *Node, uint32_t Flag) {
  LLVMIRGen &G = *IRGenerator;
  uint32_t Q = Node->getQualifier();
  TSlType T = Node->getType();
  llvm::StringRef Name = Node->getName();
  uint32_t Gen = generationCode();
  uint32_t Stage = getIRKind();

  // Built-ins of a fixed integer width, whatever their precision.
  if (Q == EvqVertexID || Q == EvqVertexIndex || Q == EvqInstanceID ||
      Q == EvqInstanceIndex || Q == EvqViewID_OVR) {
    T.setPrecision(3);
    T.setSecondPrecision(3);
  }
  if (Q == EvqFace)
    T.setPrecision(2);
  if (Q == EvqFragDepthEXT || Q == EvqReserved87)
    T.setPrecision(3);
  if (Q == EvqReserved67 || Q == EvqReserved68 || Q == EvqClipDistance ||
      Q == EvqCullDistance) {
    if (T.isArray() && T.getArraySize() == 0)
      T.setArraySize(int(builtInArraySize(Q)));
  }
  if (Q == EvqUniform && CompileOptions.uniformPrecision) {
    // A throwaway conversion: whether the type is opaque is judged by its type code, which
    // makeSymbolType supplies.
    SymbolType Probe;
    G.makeSymbolType(Probe, T);
    bool Opaque =
        (Probe.typeCode >= StcSampler1D && Probe.typeCode <= StcSamplerLast) ||
        Probe.typeCode == StcSeparateSampler ||
        (Probe.typeCode >= StcTexture1D && Probe.typeCode <= 152);
    // The option raises every uniform to precision 3 except opaque types in stage 1, which keep
    // their declared precision.
    if (!(Stage == 1 && Opaque))
      T.setPrecision(3);
  }

  uint32_t OpFlags = 0;
  G.getTypeOperandFlags(T, OpFlags);
  // Bit 0 and bits 1 and 2 of the operand flags pick the scalar type. Bit 2 is read again in
  // finishNewSymbol to find unsigned fragment outputs.
  llvm::Type *Scalar = G.getScalarType(OpFlags & 1, OpFlags & 6);
  SymbolType ST;
  G.makeSymbolType(ST, T);

  Symbol *Sym = nullptr;
  uint32_t StorageClass = 0;
  int Category = -1;
  uint32_t Slot = 0;
  // A slot value the location word takes as it is (not times 4).
  bool Unscaled = false;
  // Parts from Q only for gl_PointCoord, which is finished as EvqReserved40.
  uint32_t EffectiveQ = Q;
  bool Interpolated = false;

  // The kind code when it is not the first slot.
  int32_t KindCode = -1;
  // Reads ST when called, so any change to ST has to come first. The class stays in the local
  // variable until finishNewSymbol stores it in the symbol.
  auto Make = [&](uint32_t Class) {
    StorageClass = Class;
    Sym = Symbols->createSymbol(ST, 0);
    return Sym;
  };
  auto SetLocation = [&](bool WithComponent) {
    Sym->setLocation(T.getAuxWord4(), WithComponent ? T.getAuxWord5() : -1);
  };

  switch (Q) {
  case EvqTemporary:
  case EvqIn:
  case EvqConstReadOnly:
  case 164:
  case 165:
  case 166:
    Make(25);
    // In parameters passed by pointer take their argument as storage.
    if (Q == EvqIn || Q == EvqConstReadOnly)
      Sym->word1 |= Symbol::Word1Parameter;
    break;
  case EvqGlobal:
    Make(8);
    if (T.getAuxWord13() != -1) {
      markUsed(Sym);
      Sym->word1 |= 1u << 11;
      Sym->specId = T.getAuxWord13();
    }
    break;
  case EvqAttribute:
    Make(2);
    Category = CategoryInput;
    // Must follow Make, because takeSlots reads the new symbol's type and writes its count.
    Slot = takeSlots(0, Sym);
    SetLocation(true);
    markUsed(Sym);
    break;
  case EvqVaryingIn:
    if (Name == "gl_LineCoord")
      fatal("a varying input named gl_LineCoord");
    if (Name == "gl_PointCoord") {
      G.makeSymbolType(ST, T);
      // Takes no input slot and joins no input list, unlike the ordinary varyings below.
      EffectiveQ = EvqReserved40;
      Make(9);
      Interpolated = true;
      break;
    }
    Make(9);
    Interpolated = true;
    Category = CategoryInput;
    Slot = takeSlots(0, Sym);
    SetLocation(true);
    Sym->word1 |= 1u << 2;
    if (T.getFlagByte6())
      G.sampleQualifiedInput = true;
    break;
  case EvqVaryingOut:
    // As outputs these names become plain variables of class 25, the class of temporaries, and use
    // up no output slot.
    if (Name == "gl_PointCoord" || Name == "gl_LineCoord") {
      Make(25);
      break;
    }
    Make(3);
    Category = CategoryOutput;
    Slot = takeSlots(1, Sym);
    SetLocation(true);
    markUsed(Sym);
    break;
  case EvqUniform:
    Sym = declareUniform(Node, T, ST, Slot);
    // A null result ends the visit here: this method then adds no cache entry and pushes no
    // operand.
    if (!Sym)
      return;
    StorageClass = Sym->storageClass;
    Unscaled = StorageClass == 14 || StorageClass == 15;
    break;
  case EvqFragOut: {
    Make(5);
    SetLocation(true);
    copyLayoutValues(Sym, T);
    uint32_t &Outputs = headWord(1);
    Slot = Outputs;
    int32_t Explicit = T.getAuxWord4();
    // An explicit location from 0 to 3 becomes the kind; otherwise the kind is the output counter
    // before it advances. Location 2 with no outputs yet gives kind 2 and slot 0, while location 5
    // after one output slot gives kind 1.
    KindCode = Explicit >= 0 && Explicit < 4 ? Explicit : int32_t(Outputs);
    uint32_t Count = Sym->type.getSlotCount();
    Sym->countWord = (Sym->countWord & 0xFFFF0000u) | (Count & 0xFFFF);
    // gl_LastFragData neither advances the output counter nor joins the output list, so it does
    // not shift the slots of real outputs.
    if (Name != "gl_LastFragData") {
      Outputs += Count;
      Category = CategoryOutput;
    }
    markUsed(Sym);
    break;
  }
  case EvqUniformBlockMember:
    fatal("a member of an unnamed uniform block reached the symbol visit");
  case EvqUniformBlock:
    Sym = declareUniformBlock(Node, T);
    if (!Sym)
      return;
    StorageClass = 1;
    break;
  case EvqBufferBlockMember:
  case EvqShaderStorageObject:
    Make(24);
    Slot = headWord(16);
    // An array of blocks leaves the counter alone, so the next block starts from the same number.
    if (!T.isArray())
      headWord(16) += 1;
    Sym->declaringSymbol = Sym;
    copyLayoutValues(Sym, T);
    SetLocation(false);
    // The leaf count goes into the upper half only; the low half keeps its value.
    Sym->countWord = (Sym->countWord & 0xFFFFu) | countLeafElements(T) << 16;
    Category = T.isArray() ? CategoryBufferBlockArray : CategoryBufferBlock;
    markUsed(Sym);
    Sym->flags |= 1u << 19;
    break;
  case EvqShared:
    Make(26);
    break;
  case EvqInterfaceBlockIn:
  case EvqInterfaceBlockOut:
    Make(Q == EvqInterfaceBlockIn ? 4 : 5);
    break;
  case EvqInput:
    Make(2);
    Category = CategoryInput;
    Slot = takeSlots(0, Sym);
    SetLocation(true);
    break;
  case EvqOutput:
    Make(3);
    Category = CategoryOutput;
    Slot = takeSlots(1, Sym);
    SetLocation(true);
    markUsed(Sym);
    break;
  case EvqPatchIn:
    Make(2);
    Category = CategoryPatchInput;
    Slot = takeSlots(2, Sym);
    SetLocation(true);
    markUsed(Sym);
    Sym->flags |= 1u << 5;
    break;
  case EvqPatchOut:
  case EvqReserved96:
    Make(3);
    Category = CategoryPatchOutput;
    Slot = takeSlots(3, Sym);
    SetLocation(true);
    markUsed(Sym);
    Sym->flags |= 1u << 5;
    if (Q == EvqReserved96)
      Sym->word1 |= 1u << 8;
    // The recorded node keeps the original id, so visiting it later finds this symbol in the cache
    // instead of declaring a second one. EvqReserved96 shares the case but is not recorded.
    if (TrackPatchOutputs && Q == EvqPatchOut)
      PatchOutputNodes.push_back(TAstSymbolNode::create(
          Node->getId(), Name, Node->getType(), Node->getStorageClass(),
          Node->getLine(), Node->getFlagWord()));
    break;
  case EvqOut:
  case EvqInOut:
    Make(25);
    Sym->word1 |= 3u;
    // Set here whatever the other flag bytes say; finishNewSymbol looks at this byte only when
    // flag byte 0 is clear.
    if (T.getFlagByte1())
      Sym->flags |= 1u << 7;
    break;
  case EvqVertexID:
  case EvqVertexIndex:
  case EvqInstanceID:
  case EvqInstanceIndex:
    Make(4);
    prepareNamedConstantBuiltIn(Q, true);
    break;
  case EvqDrawIDARB:
  case EvqBaseVertexARB:
  case EvqBaseInstanceARB:
    // Called for its effect; the result is not needed here.
    G.getDrawParametersGlobal();
    Make(4);
    break;
  case EvqReserved34:
  case EvqReserved35:
  case EvqReserved73:
  case EvqReserved74:
  case EvqFragSizeEXT:
  case EvqFragInvocationCountEXT:
    Make(4);
    prepareNamedConstantBuiltIn(Q, true);
    break;
  case EvqFace:
  case EvqFragCoord:
  case EvqPatchVerticesIn:
  case EvqReserved42:
  case EvqTessCoord:
  case EvqNumSamples:
  case EvqSamplePosition:
  case EvqReserved64:
  case EvqLineCoord:
    Make(4);
    break;
  case EvqNumWorkGroups:
    Make(7);
    prepareNamedConstantBuiltIn(Q, true);
    break;
  case EvqLocalGroupSize:
  case EvqWorkGroupID:
  case EvqLocalInvocationID:
  case EvqGlobalInvocationID:
    Make(7);
    break;
  case EvqLocalInvocationIndex:
    Make(8);
    break;
  case EvqReserved67:
  case EvqReserved68:
    Make(9);
    Interpolated = true;
    // Fixed slot codes, not taken from a counter. The input and output sides use the same numbers:
    // 1 and 2 here and for clip and cull distance, 3 and 4 for reserved 70 and 71 and for layer
    // and viewport index, 5 for EvqVRSPosition and EvqReserved82, 6 for both primitive ids. Change
    // one side only together with the other.
    Slot = Q == EvqReserved67 ? 1 : 2;
    Sym->type.layoutWord &= ~0xFu;
    Sym->word1 |= (1u << 2) | (1u << 12) | (1u << 14);
    markUsed(Sym);
    break;
  case EvqPrimitiveIDIn:
    // Stage 1 reads the id as a varying with slot 6, which finishNewSymbol scales to 24. Other
    // stages read it as a class 4 built-in whose slot 2 goes into the location word as it is.
    if (Stage == 1) {
      Make(9);
      Interpolated = true;
      Slot = 6;
      Sym->word1 |= (1u << 2) | (1u << 14);
      Sym->flags |= 1u;
      Sym->type.layoutWord &= ~0xFu;
      takeSlotCount(Sym);
      SetLocation(true);
      markUsed(Sym);
    } else {
      Make(4);
      Slot = 2;
      Unscaled = true;
    }
    break;
  case EvqReserved70:
  case EvqReserved71:
    Make(9);
    Interpolated = true;
    Slot = Q == EvqReserved70 ? 3 : 4;
    Sym->type.layoutWord &= ~0xFu;
    // Bit 0 makes finishNewSymbol choose address kind 1, whatever the type's own flag bytes are.
    Sym->flags |= 1u;
    break;
  case EvqVRSPosition:
    Make(9);
    Interpolated = true;
    Slot = 5;
    Sym->word1 |= (1u << 2) | (1u << 12) | (1u << 14);
    Sym->type.layoutWord = (Sym->type.layoutWord & ~0xFu) | 2;
    takeSlotCount(Sym);
    markUsed(Sym);
    break;
  case EvqFramebufferClockVORX:
    G.getFramebufferTimeGlobal();
    Make(4);
    break;
  case EvqViewID_OVR:
    Make(4);
    Slot = 3;
    Unscaled = true;
    break;
  case EvqPosition:
  case EvqPointSize: {
    prepareNamedConstantBuiltIn(Q, true);
    Make(5);
    // From generation 2 on the variable takes real output slots. Earlier generations use slot 0
    // and get a separate stage output symbol below.
    Slot = Gen >= 2 ? takeSlots(1, Sym) : 0;
    // The kind is this fixed code, not the slot, so consumers can recognise the two built-ins by
    // it.
    KindCode = Q == EvqPosition ? 9 : 10;
    markUsed(Sym);
    if (Q == EvqPosition)
      PositionWritten = true;
    if (Gen <= 1) {
      SymbolType Copy = ST;
      // A reference to the member pointer, so the assignment below stores the new symbol in the
      // Codegen object.
      Symbol *&Kept =
          Q == EvqPosition ? PositionCopySymbol : PointSizeCopySymbol;
      Kept = G.createStageOutputSymbol(Copy, Symbols.get(), Q == EvqPosition);
    }
    break;
  }
  case EvqReserved82:
    Make(3);
    Slot = 5;
    takeSlotCount(Sym);
    Sym->type.layoutWord = (Sym->type.layoutWord & ~0xFu) | 2;
    Sym->word1 |= 1u << 12;
    if (Gen >= 2)
      Sym->word1 |= 1u << 13;
    markUsed(Sym);
    break;
  case EvqFragColor:
  case EvqFragData:
  case EvqSecondaryFragColorEXT:
  case EvqSecondaryFragDataEXT:
    Make(5);
    // Joins the output list without advancing the output counter; slot and kind both stay 0.
    Category = CategoryOutput;
    SetLocation(true);
    markUsed(Sym);
    break;
  case EvqFragDepthEXT:
  case EvqReserved87:
  case EvqFogBlend:
    Make(5);
    break;
  case EvqTessLevelOuter:
  case EvqTessLevelInner:
    // Stage 3 gets the levels as class 5, stage 4 as class 4.
    if (Stage == 3)
      Make(5);
    else if (Stage == 4)
      Make(4);
    else
      fatal("tessellation levels outside the tessellation stages");
    if (!T.isArray() || T.getArraySize() < 2)
      fatal("tessellation levels of fewer than two elements");
    Sym->flags |= 1u << 5;
    break;
  case EvqClipDistance:
  case EvqCullDistance:
    Make(3);
    Slot = Q == EvqClipDistance ? 1 : 2;
    Sym->type.layoutWord &= ~0xFu;
    Sym->word1 |= (1u << 12) | (Gen >= 2 ? 1u << 13 : 1u << 15);
    markUsed(Sym);
    break;
  case EvqLayer:
  case EvqViewportIndex:
    Make(3);
    Slot = Q == EvqLayer ? 3 : 4;
    takeSlotCount(Sym);
    Sym->type.layoutWord &= ~0xFu;
    Sym->word1 |= 1u << 12;
    // Present only when a geometry record exists; the write is noted for the stream that is
    // current at this point.
    if (LLVMIRGen::GeometryRecord *R = G.geometryRecord.get())
      R->layerViewportWrites[R->currentStream] = 1;
    break;
  case EvqPrimitiveID:
    Make(3);
    Slot = 6;
    takeSlotCount(Sym);
    Sym->type.layoutWord &= ~0xFu;
    Sym->word1 |= 1u << 12;
    Sym->flags |= 1u;
    markUsed(Sym);
    break;
  case EvqSampleMask:
    Make(5);
    Category = CategoryOutput;
    takeSlotCount(Sym);
    markUsed(Sym);
    break;
  default: {
    std::string Message = "a symbol of qualifier " + std::to_string(Q) +
                          " reached the symbol visit";
    ::LLVMAssert(Message.c_str(), VGLC_CODEGEN_PATH, __LINE__);
  }
  }

  // Uniforms and uniform blocks keep the kind their own declaring helper gave them.
  if (Q != EvqUniform && Q != EvqUniformBlock)
    Sym->setKind(KindCode >= 0 ? uint32_t(KindCode) : Slot);
  finishNewSymbol(Node, T, Sym, EffectiveQ, StorageClass, Category, Slot,
                  Unscaled, Interpolated, Scalar, OpFlags, Flag);
}

// The storage class and name must already be in the symbol, since both are read here. The saved
// kind is put back afterwards so that later readers find the slot or interface code again.
void Codegen::createStorage(IRValueInfoPtr &Info, Symbol *Sym,
                            llvm::Type *Scalar) {
  uint32_t Kind = Sym->getKind();
  Sym->setKind(Sym->storageClass);
  IRGenerator->createVariable(Info, Sym->name, Scalar, Sym, nullptr, false,
                              nullptr);
  Sym->setKind(Kind);
}

// Records the count without advancing a counter, for built-ins whose slot is fixed. takeSlots is
// the version that also reserves the slots.
void Codegen::takeSlotCount(Symbol *Sym) {
  uint32_t Count = Sym->type.getSlotCount();
  Sym->countWord = (Sym->countWord & 0xFFFF0000u) | (Count & 0xFFFF);
}

// Turns the choices made in declareSymbol into a finished symbol. Order matters: flags and the
// cache entry, then the location and address words, then storage, then the operand, which is
// pushed last. A category of -1 keeps the symbol out of the numbered lists.
void Codegen::finishNewSymbol(TAstSymbolNode *Node, const TSlType &T,
                              Symbol *Sym, uint32_t Q, uint32_t StorageClass,
                              int Category, uint32_t Slot, bool Unscaled,
                              bool Interpolated, llvm::Type *Scalar,
                              uint32_t OpFlags, uint32_t Flag) {
  LLVMIRGen &G = *IRGenerator;
  if (Category >= 0)
    Symbols->getSymbolList(uint32_t(Category)).push_back(Sym);

  // Names and further flags.
  if (Q != EvqUniformBlock)
    Sym->name = Node->getName().str();
  if (T.getFlagByte(8)) {
    Sym->flags |= 1u << 22;
    if (T.getFlagByte(9))
      Sym->flags |= (1u << 22) | (1u << 25);
    if (T.getFlagByte(10))
      Sym->flags |= 1u << 28;
    uint32_t Low = uint32_t(T.getLayoutValue()) & 0xFFFF;
    const uint8_t *S = StageSettings.data();
    // With bytes 28 and 29 set and byte 24 clear, the cull distance index moves down by one. The
    // mask wraps it within 16 bits: 1 becomes 0, and 0 becomes 0xFFFF.
    if (Q == EvqCullDistance && S[28] && S[29] && !S[24])
      Low = (Low - 1) & 0xFFFF;
    // The low half holds the layout value and the upper half the member index set below, so each
    // write preserves the other half.
    Sym->pairB[1] = int32_t((uint32_t(Sym->pairB[1]) & 0xFFFF0000u) | Low);
    // A member of a user interface block carries its qualified name there.
    bool UserMember =
        !T.getFlagByte(9) && !T.getFlagByte(10) && !T.getFlagByte(11);
    if (TString *C = T.getNameCPtr())
      (UserMember ? Sym->name2 : Sym->name3).assign(C->data(), C->size());
  }
  if (T.getFlagByte(11)) {
    Sym->flags |= 1u << 26;
    Sym->pairB[1] = int32_t((uint32_t(Sym->pairB[1]) & 0xFFFFu) |
                            uint32_t(T.getMemberIndex()) << 16);
    // Does not collide with the name2 written above: that one requires flag byte 11 to be clear,
    // this one requires it to be set.
    if (TString *A = T.getNameAPtr())
      Sym->name2.assign(A->data(), A->size());
  }

  // Built-in lists.
  if (Q >= EvqVertexID && Q <= EvqViewID_OVR)
    Symbols->getSymbolList(CategoryBuiltInInput).push_back(Sym);
  else if (Q >= EvqPosition && Q <= EvqSampleMask && Q != EvqFragColor &&
           Q != EvqFragData && Q != EvqSecondaryFragColorEXT &&
           Q != EvqSecondaryFragDataEXT)
    Symbols->getSymbolList(CategoryBuiltInOutput).push_back(Sym);

  // Members of built-in and per-patch blocks and of tessellation arrays.
  uint32_t Stage = getIRKind();
  // Reads the location already stored in the symbol, so it has to run after the qualifier switch.
  // Plain inputs count only in stage 4 and plain outputs only in stage 3.
  if (Q == EvqInterfaceBlockIn || Q == EvqInterfaceBlockOut ||
      Q == EvqPatchIn || Q == EvqPatchOut || (Q == EvqInput && Stage == 4) ||
      (Q == EvqOutput && Stage == 3))
    recordInterfaceMembers(Sym, T, Q);

  // Flags from the type's flag bytes.
  if (T.getFlagByte0()) {
    Sym->flags |= 1u << 6;
    const char *Invariant = nullptr;
    switch (Q) {
    case EvqFragCoord:
      Invariant = "vgpu.invariant.fragcoord";
      break;
    case EvqReserved40:
      Invariant = "vgpu.invariant.pointcoord";
      break;
    case EvqPosition:
      Invariant = "vgpu.invariant.position";
      break;
    case EvqPointSize:
      Invariant = "vgpu.invariant.pointsize";
      break;
    default:
      break;
    }
    // No operands are added: the presence of the named node is the whole message.
    if (Invariant)
      G.module->getOrInsertNamedMetadata(Invariant);
  } else if (T.getFlagByte1()) {
    Sym->flags |= 1u << 7;
  }
  // Integer types never get flag bits 1 and 2. The address kind below reads the type's bytes
  // directly, so this filter does not affect it.
  bool IntegerBasic = T.getBasicType() == EbtInt || T.getBasicType() == EbtUint;
  if (T.getFlagByte2())
    Sym->flags |= 1u;
  if (T.getFlagByte3() && !IntegerBasic)
    Sym->flags |= 1u << 1;
  if (T.getFlagByte4() && !IntegerBasic)
    Sym->flags |= 1u << 2;
  if (T.getFlagByte5())
    Sym->flags |= 1u << 3;
  if (T.isArray())
    Sym->flags |= 1u << 13;

  // Stored before the operand exists. The entry is complete only once Sym->operand is set further
  // down, so nothing in between may resolve this node through the cache.
  SymbolCache[Node->getId()] = Sym;

  // Location and address words.
  uint32_t SlotValue = Slot;
  if (!Unscaled && StorageClass != 14 && StorageClass != 15)
    SlotValue = Slot * 4;
  // The qualifier is split over two words: its low four bits go to bits 28 to 31 here, the rest to
  // the bottom of the address word. Slot 3 is stored as 12 when scaled; qualifier 0x4B would put
  // 0xB here and 4 there.
  Sym->locationWord = (SlotValue & 0xFFFFF) | (Q & 0xF) << 28;
  uint32_t Address = Q >> 4;
  uint32_t AddressKind = 0;
  if (StorageClass == 9) {
    // The low eight bits of the scaled slot start at bit 12, so slot 3 adds 12 << 12, or 0xC000.
    Address += (SlotValue & 0xFF) << 12;
    bool B4 = T.getFlagByte4(), B5 = T.getFlagByte5(), B6 = T.getFlagByte6();
    // Flag byte 2, or bit 0 set by the qualifier switch, outranks the other bytes. Otherwise bytes
    // 4, 5 and 6 decide: 4 with 6 gives kind 7, 4 with 5 gives kind 5 even if 6 is set, and none
    // of them gives kind 2.
    if (T.getFlagByte2() || (Sym->flags & 1u))
      AddressKind = 1;
    else if (B4 && B5)
      AddressKind = 5;
    else if (B4)
      AddressKind = B6 ? 7 : 4;
    else if (B5)
      AddressKind = 3;
    else
      AddressKind = B6 ? 6 : 2;
  } else if (Unscaled && StorageClass != 14 && StorageClass != 15) {
    // Bit 20 marks a slot stored without scaling; samplers and images are unscaled too but do not
    // carry it.
    Address |= 1u << 20;
  } else if (Q == EvqFragCoord || (Q == EvqFace && generationCode() >= 2)) {
    AddressKind = 4;
  }
  Address |= (AddressKind & 0xF) << 21;
  Sym->addressWord = Address;
  if (AddressKind)
    G.barycentricUsage |= 1u << AddressKind;

  // External samplers outside the sampler lists keep their slot count as
  // their size.
  if (StorageClass != 14 && StorageClass != 15 && Sym->type.typeCode == 68) {
    Sym->type.setArraySize(Sym->type.getSlotCount());
    Sym->flags |= 1u << 13;
  }

  // Has to precede createStorage, which passes this value on as the kind.
  Sym->storageClass = StorageClass;
  IRValueInfoPtr Info;
  createStorage(Info, Sym, Scalar);
  // Info must be read before createOperand takes it by move further down; the storage image test
  // below depends on that as well.
  if (G.symbolIdMap && Info)
    (*G.symbolIdMap)[Node->getId()] = Info->value;
  // Members of the default uniform block and named uniform blocks are read
  // through their constant-buffer record.
  if ((Q == EvqUniform || Q == EvqUniformBlock) && StorageClass == 1)
    G.addSymbolCbLocation(Sym);
  // A storage block is listed as a buffer symbol, which the linker gives
  // its read-write slot and the named-pointer lowering reads as a buffer.
  // An array of blocks is read through its elements, each listed itself.
  if ((Q == EvqShaderStorageObject || Q == EvqBufferBlockMember) &&
      StorageClass == 24 && !T.isArray()) {
    uint32_t Kind = Sym->getKind();
    // The registration sees the storage class as the kind; the block's slot number returns to the
    // kind right after.
    Sym->setKind(StorageClass);
    G.registerInterfaceSymbol(Sym);
    Sym->setKind(Kind);
  }
  // A storage image is listed as a constant symbol (kind 27, its unit in
  // the location), which the linker gives its slot and the selector reads
  // the image's slot from.
  if (StorageClass == 15 && Info &&
      G.module->getNamedGlobal(Sym->name)) {
    uint32_t Kind = Sym->getKind();
    Sym->setKind(ImageSymbolKind);
    G.registerInterfaceSymbol(Sym);
    Sym->setKind(Kind);
  }

  // The operand.
  IROperand *Op = G.createOperand(std::move(Info), OpFlags, Sym);
  if (T.getBasicType() == EbtBool)
    Op->flags |= OperandBoolean;
  if (Interpolated)
    Op->flags |= OperandWordStorage;
  // A uniform's 32-bit words may be narrowed to its partner's width, unless
  // it was declared highp: an operation takes the higher precision.
  if (StorageClass == 1 && T.getSecondPrecision() != EbpHigh)
    Op->flags |= OperandRelaxed;
  if (T.isMatrix()) {
    Op->flags |= OperandHeldByValue;
    getDefaultSwizzle(unsigned(T.getMatrixRows()), Op->swizzle);
  }
  if ((T.isScalar() || T.isVector()) && !T.isMatrix() && !T.isArray()) {
    // Only plain scalars and vectors get a value record and lose the bypass flag; matrices and
    // arrays keep the flags they were created with.
    Op->valueRecord = G.createValueRecord();
    Op->flags &= ~OperandBypassRecords;
  }
  // Both calls below read the operand through the symbol, so it is attached first.
  Sym->operand = Op;

  finishBuiltInValue(Node, Sym, Q, Flag);
  IROperand *Pushed = referenceOperand(Sym, Q);

  // Unsigned fragment outputs.
  if (Q == EvqFragOut && (OpFlags & 4) && getOptions().words[1] == 1) {
    // Looks up internal globals as well, and adds one metadata entry for the variable if it is
    // found.
    if (GlobalVariable *GV = G.module->getGlobalVariable(Sym->name, true))
      G.module->getOrInsertNamedMetadata("vgpu.symbols.unsigned")
          ->addOperand(MDNode::get(*G.llvmContext, {ValueAsMetadata::get(GV)}));
  }
  pushOperand(Pushed);
}

// Walks the fields of a struct type, declares a symbol for each, and carries a running location
// from one field to the next. A type without a struct is ignored.
void Codegen::recordInterfaceMembers(Symbol *Sym, const TSlType &Type,
                                     uint32_t Qualifier) {
  const TTypeList *Fields = Type.getStruct();
  if (!Fields)
    return;
  uint32_t Category;
  switch (Qualifier) {
  case EvqInterfaceBlockIn:
    Category = CategoryBuiltInInput;
    break;
  case EvqInterfaceBlockOut:
    Category = CategoryBuiltInOutput;
    break;
  case EvqOutput:
  case EvqPatchOut:
    Category = CategorySubElementOutput;
    break;
  default:
    Category = CategorySubElementInput;
    break;
  }
  std::vector<Symbol *> &List = Symbols->getSymbolList(Category);
  // The upper half holds the location and 0xFFFF stands for none. That becomes -1, and the fields
  // then get no location unless one supplies its own below.
  uint32_t Upper = Sym->kindAndLocation >> 16;
  int32_t Location = Upper == 0xFFFF ? -1 : int32_t(Upper);
  for (uint32_t I = 0; I < Fields->size(); ++I) {
    const TSlType &Field = *(*Fields)[I].type;
    // The signed shift keeps the sign, so an upper half of 0xFFFF compares equal to -1. In that
    // case a field's explicit location restarts the count for itself and the fields after it.
    if ((Sym->flags & (1u << 22)) && (Sym->pairB[0] >> 16) == -1 &&
        Field.getAuxWord4() >= 0)
      Location = Field.getAuxWord4();
    declareStructMemberSymbols(Sym, Field, I, List, Location);
    if (Location == -1)
      continue;
    uint32_t Components;
    if (Field.getStruct())
      Components = Field.getStructSize();
    else
      Components = uint32_t(Field.getSize()) *
                   uint32_t(Field.isMatrix() ? Field.getMatrixRows() : 1);
    if (Field.isArray()) {
      uint32_t Elements = uint32_t(Field.getArraySize());
      if (const TArraySizes *Dims = Field.getArraySizes()) {
        // All dimensions are multiplied, so {2, 3} gives 6 elements in place of the single array
        // size.
        Elements = 1;
        for (uint32_t D : *Dims)
          Elements *= D;
      }
      // The implicit size covers an array that was never sized: 0 declared elements with an
      // implicit size of 4 count as 4.
      Components *= std::max(Elements, Field.getImplicitArraySize());
    }
    // Guards the division below against a size of 0. A vec3 array of two elements has 6
    // components, and 6 / 3 advances the location by 2.
    uint32_t VectorSize = Field.getSize() > 0 ? uint32_t(Field.getSize()) : 1;
    Location += int32_t(Components / VectorSize);
  }
}

// Converts the node's type as it stands, without the precision and array size changes
// declareSymbol makes first.
void Codegen::makeNodeSymbolType(SymbolType &Out, const TAstTypedNode *Node) {
  IRGenerator->makeSymbolType(Out, Node->getType());
}
