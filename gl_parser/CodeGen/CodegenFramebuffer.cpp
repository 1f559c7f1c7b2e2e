//===- CodegenFramebuffer.cpp - Framebuffer-fetch reads -----------------===//
//
// A fragment shader that reads an inout output (or a redirected last-
// fragment value) reads the pixel it writes: a framebuffer texel fetch at
// the fragment's unpatched position. Reads of an inout output array use the
// compacted element numbering the compile driver recorded.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"

using namespace llvm;

// Turns reads of a shader's own outputs into framebuffer fetches. emitMarkedReferenceRead rebuilds
// a marked symbol or index node on its replacement variable, dispatches it and hands the operand
// it leaves to emitFramebufferRead, which adds the fragment position, a sample number and, on
// devices that ask for them, two bin constants. The position operand is made on first use and
// cached in UnpatchedFragCoord, so later reads share one private global. setArrayElementRemap must
// have recorded an array's numbering before a constant index into that array is read.
IROperand *Codegen::getUnpatchedFragCoord() {
  if (UnpatchedFragCoord)
    return UnpatchedFragCoord;
  LLVMIRGen &G = *IRGenerator;
  TSlType Vec4(EbtFloat, EvqTemporary);
  Vec4.setSize(4);
  Vec4.setPrecision(3);
  SymbolType ST;
  G.makeSymbolType(ST, Vec4);
  Symbol *Sym = Symbols->createSymbol(ST, 0);
  Sym->name = "$unpatchedFragCoord";
  IRValueInfoPtr Info;
  G.createVariable(Info, Sym->name, G.floatTy, Sym, nullptr, false, nullptr);
  if (auto *GV = dyn_cast_or_null<GlobalVariable>(Info->value)) {
    GV->setLinkage(GlobalValue::PrivateLinkage);
    // LLVM accepts private linkage only on a definition, and a global without an initializer is a
    // mere declaration, hence the zero value.
    if (!GV->hasInitializer())
      GV->setInitializer(Constant::getNullValue(GV->getValueType()));
  }
  IROperand *Op = G.createOperand(std::move(Info), 0, Sym);
  Op->flags &= ~OperandWordStorage;
  Sym->operand = Op;
  UnpatchedFragCoord = Op;
  return Op;
}

// Both results stay null unless the device is of family 2 or later and its feature table sets the
// flag. emitFramebufferRead passes the nulls on, so they are a normal outcome and not an error.
void Codegen::getBinRelativeConstants(IROperand *&BinCoord,
                                      IROperand *&BinScale) {
  BinCoord = BinScale = nullptr;
  LLVMIRGen &G = *IRGenerator;
  vglc::DeviceInfo *Ctx = G.context;
  if (!Ctx || Ctx->getFamily() < 2)
    return;
  vgpu::VGPUTargetFeatures &F = Ctx->getTargetFeatures();
  if (!F.hasTable() || !F.hasFlag0(vgpu::needRelativeFragcoordForFBFetch))
    return;
  auto Constant = [&](uint32_t Index, int Size) {
    TSlType T(EbtInt, EvqUniform);
    T.setSize(Size);
    T.setPrecision(3);
    SymbolType ST;
    G.makeSymbolType(ST, T);
    Symbol *Sym = G.getNamedConstantSymbol(Index, ST);
    // The named constant may already have its variable from an earlier read. Reusing that operand
    // keeps a second fetch from creating another variable for the same symbol.
    if (Sym->operand && Sym->operand->info && Sym->operand->info->value)
      return Sym->operand;
    return G.createZeroVectorVariable(Sym, unsigned(Size), true, false);
  };
  // The first number is the named constant's index, the second its component count: four integers
  // here, two in the next line.
  BinCoord = Constant(46, 4);
  BinScale = Constant(47, 2);
}

// Loads gl_SampleID and wraps its single component in a fresh signed operand, so the fetch gets a
// plain value and not the built-in variable.
IROperand *Codegen::loadSampleID() {
  LLVMIRGen &G = *IRGenerator;
  Symbol *SampleID = G.getSampleIDSymbol(Symbols.get());
  VGPU_ASSERT(SampleID && SampleID->operand, "sample read without gl_SampleID");
  IRValueInfoPtr V;
  G.getOperandValue(SampleID->operand, V);
  Value *Id = V->getComponent(0);
  return G.createOperand(G.makeComponentInfo(&Id, 1), CreatorSigned);
}

IROperand *Codegen::emitFramebufferRead(IROperand *Operand,
                                        const TSlType &Type) {
  LLVMIRGen &G = *IRGenerator;
  IROperand *Coord = getUnpatchedFragCoord();
  IROperand *Sample;
  uint8_t *Options = getFragmentOptionBlock();
  // A zero in this option byte takes the sample number from gl_SampleID; any other value derives
  // it from the sample mask.
  if (!Options[5]) {
    Sample = loadSampleID();
  } else {
    Sample = G.getSampleIndexFromMask(Symbols.get());
  }
  IROperand *BinCoord, *BinScale;
  getBinRelativeConstants(BinCoord, BinScale);
  return G.emitFramebufferFetch(Operand, Coord, BinCoord, BinScale, Sample,
                                Type);
}

// Numbers the used elements without gaps and leaves -1 for unused ones. With UsedMask 0b1011 and
// ElementCount 4 the table becomes {0, 1, -1, 2}. Calling it again for the same name replaces the
// earlier entries.
void Codegen::setArrayElementRemap(const char *Name, uint32_t Length,
                                   uint32_t UsedMask, uint32_t ElementCount) {
  std::string Key(Name, Length);
  std::vector<int32_t> Remap(ElementCount, -1);
  int32_t Next = 0;
  // The limit of 32 keeps the shift within the mask's width; elements from 32 on keep -1.
  for (uint32_t I = 0; I < ElementCount && I < 32; ++I)
    if (UsedMask & (1u << I))
      Remap[I] = Next++;
  ElementRemaps[Key] = std::move(Remap);
  UsedElementMasks[Key] = UsedMask;
  InoutArrays[Key] = TInoutArrayInfo{UsedMask, ElementCount};
}

// Returns null for a name that was never recorded. The vector belongs to ElementRemaps, so callers
// must not free it.
const std::vector<int32_t> *
Codegen::getArrayElementRemap(llvm::StringRef Name) const {
  auto It = ElementRemaps.find(Name.str());
  return It == ElementRemaps.end() ? nullptr : &It->second;
}

// A symbol node of the replacement variable of an inout output, as the
// generator makes it (second flag byte set), keeping the referenced type's
// location.
static TAstSymbolNode *replacementNode(
    const std::map<std::string, TSlVariable *> &Replacements,
    TAstSymbolNode *Reference) {
  auto It = Replacements.find(Reference->getName().str());
  VGPU_ASSERT(It != Replacements.end() && It->second,
              "framebuffer read of an output without replacement");
  TSlVariable *Var = It->second;
  // A copy, so that setting the location word below leaves the replacement variable's own type
  // unchanged.
  TSlType Type(Var->getType());
  Type.setAuxWord4(Reference->getType().getAuxWord4());
  auto *Node = new TAstSymbolNode(Var->getUniqueId(), Var->getPlainName(), Type);
  Node->setLine(Reference->getLine());
  Node->setSecondFlag(true);
  return Node;
}

// Accepts two shapes: a plain output symbol, or one index step directly into an output array. On
// success exactly one operand, the fetched value, is left on the stack.
void Codegen::emitMarkedReferenceRead(TAstNode *Node) {
  TAstTypedNode *Marked = Node ? Node->getAsTyped() : nullptr;
  VGPU_ASSERT(Marked, "marked reference without a type");
  TAstNode *Rebuilt = nullptr;
  if (TAstSymbolNode *Sym = Node->getAsSymbol()) {
    Rebuilt = replacementNode(InoutSamplers, Sym);
  } else {
    TAstBinaryNode *Index = Node->getAsBinary();
    VGPU_ASSERT(Index &&
                    (Index->getOp() == EOpIndexDirect ||
                     Index->getOp() == EOpIndexIndirect),
                "marked reference of another shape");
    TAstSymbolNode *Array =
        Index->getLeft() ? Index->getLeft()->getAsSymbol() : nullptr;
    VGPU_ASSERT(Array && Array->isArray(),
                "marked index into something that is no array");
    TAstSymbolNode *Base = replacementNode(InoutSamplers, Array);
    TSlType Element = elementTypeOf(Base->getType());
    Element.setPrecision(0);
    // The base node carries the reference's location word, but the element type derived from it is
    // reset to -1.
    Element.setAuxWord4(-1);
    auto *NewIndex = new TAstBinaryNode(Index->getOp(), Element);
    NewIndex->setLine(Index->getLine());
    NewIndex->setLeft(Base);
    if (Index->getOp() == EOpIndexIndirect) {
      // A dynamic index is reused as it stands; only constant indices go through the remap table.
      NewIndex->setRight(Index->getRight());
    } else {
      TAstConstantNode *C =
          Index->getRight() ? Index->getRight()->getAsConstant() : nullptr;
      VGPU_ASSERT(C && C->getUnionArrayPointer(),
                  "constant index without its value");
      int32_t At = C->getUnionArrayPointer()[0].getIConst();
      const std::vector<int32_t> *Remap =
          getArrayElementRemap(Array->getName());
      VGPU_ASSERT(Remap && At >= 0 && size_t(At) < Remap->size(),
                  "framebuffer read of an element without remap entry");
      auto *Value = newPoolObject<ConstantUnion>();
      // Source numbering becomes compacted numbering: with the table {0, 1, -1, 2}, index 3 turns
      // into 2.
      Value->setIConst((*Remap)[size_t(At)]);
      TSlType IntType(EbtInt, EvqConst);
      IntType.setPrecision(3);
      NewIndex->setRight(new TAstConstantNode(Value, IntType));
    }
    Rebuilt = NewIndex;
  }
  // If the visit fails or pushes nothing, the stack is no deeper than before, and popping would
  // take an operand that belongs to an enclosing expression.
  size_t Depth = Operands.size();
  dispatch(Rebuilt);
  if (!Success || Operands.size() <= Depth)
    return;
  IROperand *Op = popOperand();
  // The fetch is typed by the marked node, not the rebuilt one, so the surrounding expression sees
  // the type it was built for.
  if (IROperand *R = emitFramebufferRead(Op, Marked->getType()))
    pushOperand(R);
}
