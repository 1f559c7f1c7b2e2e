//===- CodegenTextures.cpp - Texture calls and subpass loads ------------===//
//
// Texture sampling, gather and size queries take their optional arguments
// from the operand stack by the layout bits of their flag word; samples of
// external YUV textures go through the run-time YUV test. Subpass loads
// read the framebuffer at the fragment's own position.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/Context.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TextureTables.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/IR/DerivedTypes.h"

using namespace llvm;
using namespace vglc::texture;

namespace {

// The arguments of a call node, in source order.
std::vector<TAstNode *> callArguments(TAstOperatorNode *Node) {
  // A node that is neither an aggregate nor a unary node gives an empty list, so its caller counts
  // zero arguments.
  std::vector<TAstNode *> Args;
  if (TAstAggregateNode *A = Node->getAsAggregate())
    Args.assign(A->getSequence().begin(), A->getSequence().end());
  else if (TAstUnaryNode *U = Node->getAsUnary())
    Args.push_back(U->getOperand());
  return Args;
}

// Carries the 16-bit, signed and unsigned marks of a result type over to the texture flag word; a
// type with none of them adds 0.
uint32_t typeTextureFlags(LLVMIRGen &G, const TSlType &T) {
  uint32_t Flags = 0;
  G.getTypeOperandFlags(T, Flags);
  uint32_t R = 0;
  if (Flags & CreatorSixteenBit)
    R |= FlagResult16;
  if (Flags & CreatorSigned)
    R |= FlagResultInteger;
  if (Flags & CreatorUnsigned)
    R |= FlagResultUnsigned;
  return R;
}

} // namespace

// Arguments are generated in source order, so the last one lies on top of the operand stack and
// the pops below walk the call backwards. The flag bits must match the argument list: one pop too
// many or too few makes a wrong operand the sampler.
void Codegen::emitTextureCall(TAstOperatorNode *Node, uint32_t Flags,
                              uint32_t Extra) {
  LLVMIRGen &G = *IRGenerator;
  Flags |= typeTextureFlags(G, Node->getType());
  TAstAggregateNode *Aggregate = Node->getAsAggregate();
  if (Aggregate && Aggregate->getFirstFlag())
    Flags |= FlagModeWord40000;

  std::vector<TAstNode *> Args = callArguments(Node);
  size_t Depth = Operands.size();
  for (TAstNode *A : Args)
    dispatch(A);
  // A failed argument may have left no operand, so this return has to come before the count is
  // asserted and anything is popped.
  if (!Success)
    return;
  VGPU_ASSERT(Operands.size() == Depth + Args.size(),
              "texture call argument without an operand");
  size_t N = Args.size();

  if (Flags & FlagSizeQuery) {
    // Of two arguments the level is the last and comes off first; with one, the sampler is already
    // on top and Level stays null.
    IROperand *Level = N == 2 ? popOperand() : nullptr;
    IROperand *Sampler = popOperand();
    VGPU_ASSERT(Sampler, "size query without a sampler");
    if (IROperand *R = G.emitTextureSizeQuery(Sampler, Level, Flags))
      pushOperand(R);
    return;
  }

  bool Gather = Flags & FlagGather;
  IROperand *LevelOrBias = nullptr, *Offset = nullptr, *GradientX = nullptr,
            *GradientY = nullptr, *Third = nullptr;
  // Bit 0x2 says that an offset is present. With three arguments it is the last; with four or more
  // the other bits decide which of the top operands it is.
  if (Flags & 0x2) {
    IROperand *A = popOperand();
    if (N < 4) {
      Offset = A;
    } else {
      IROperand *B = popOperand();
      if (Flags & 0x1) {
        LevelOrBias = B;
        Offset = A;
      } else if (Flags & 0x4) {
        // For sampler, coordinate, x gradient, y gradient, offset, A holds the offset, B the y
        // gradient, and this third pop gets the x gradient, which leaves the coordinate on top.
        GradientX = popOperand();
        GradientY = B;
        Offset = A;
      } else if (Gather) {
        // Bit 0x8 marks the order third value, offset; without it the offset comes before the
        // third value.
        Third = (Flags & 0x8) ? B : A;
        Offset = (Flags & 0x8) ? A : B;
      } else {
        LevelOrBias = A;
        Offset = B;
      }
    }
  } else if (Flags & 0x4) {
    GradientY = popOperand();
    if (N > 3)
      GradientX = popOperand();
  } else if (N == 3) {
    (Gather ? Third : LevelOrBias) = popOperand();
  }
  IROperand *Coordinate = N >= 2 ? popOperand() : nullptr;
  if (CompileOptions.enableTextureHighpWA) {
    Flags |= FlagWidenCoordinates;
    VGPU_ASSERT(Coordinate, "widened texture call without coordinates");
  }
  VGPU_ASSERT(Operands.size() == Depth + 1,
              "texture call with arguments left over");
  // The sampler is read but stays on the stack. Both paths below pop it before they push a result,
  // so the call leaves at most one operand.
  IROperand *Sampler = Operands.back();
  bool DisableRounding = CompileOptions.disableArrayRounding;

  if (Gather) {
    popOperand();
    IROperand *R = G.emitTextureGather(Sampler, Coordinate, Third, Offset,
                                       Flags, DisableRounding);
    if (Sampler->symbol)
      Sampler->symbol->flags |= 0x20000;
    if (R)
      pushOperand(R);
    return;
  }

  bool YuvOff = CompileOptions.disableYUV;
  Symbol *SamplerSym = Sampler->symbol;
  bool External = SamplerSym && !YuvOff && SamplerSym->getBasicType() != 41 &&
                  SamplerSym->type.typeCode >= 68 &&
                  SamplerSym->type.typeCode <= 75;
  bool HandedOver = false;
  if (External) {
    Symbol *CoordSym = Coordinate ? Coordinate->symbol : nullptr;
    // The sampler is handed over only for a plain sample whose coordinate comes straight from a
    // symbol of kind 4 with two neighbouring components: a swizzle starting 0, 1 or 2, 3 passes,
    // 1, 0 does not. The YUV test after the sample is then skipped.
    if (Extra && !(Flags & 0x31f) && CoordSym && CoordSym->getKind() == 4 &&
        Coordinate->swizzle[1] == Coordinate->swizzle[0] + 1) {
      G.setExternalSamplerBinding(SamplerSym->explicitBinding);
      HandedOver = true;
    } else {
      TSlType Mat4(EbtFloat, EvqUniform);
      Mat4.setSize(4);
      Mat4.setMatrix(true);
      Mat4.setMatrixRows(4);
      Mat4.setPrecision(3);
      SymbolType MatrixType;
      G.makeSymbolType(MatrixType, Mat4);
      // A count of 0 still declares one matrix, so the array never has size 0.
      MatrixType.setArraySize(std::max(ExternalSamplerCount, 1u));
      Symbol *Matrices = G.getNamedConstantSymbol(3, MatrixType);
      G.yuvMatrixSymbol = Matrices;
      // External has already limited the type code to 68 through 75, so only code 68 gets a
      // control symbol here.
      if (SamplerSym->type.typeCode < 69 || SamplerSym->type.typeCode > 75) {
        TSlType Int(EbtInt, EvqUniform);
        Int.setPrecision(3);
        SymbolType ControlType;
        G.makeSymbolType(ControlType, Int);
        G.yuvControlSymbol = G.getNamedConstantSymbol(4, ControlType);
      }
      // The coefficient variable is created at the first sample that needs it and reused by later
      // ones; only the element picked from it changes with the binding.
      if (!YuvCoefficients)
        YuvCoefficients = G.createYuvCoefficientVariable(Matrices);
      // A negative binding means none was given and selects element 0.
      uint32_t Binding = SamplerSym->explicitBinding >= 0
                             ? uint32_t(SamplerSym->explicitBinding)
                             : 0;
      G.yuvMatrixOperand = G.getArrayElementOperand(YuvCoefficients, Binding);
    }
  }

  popOperand();
  IROperand *R = G.emitTextureSample(Sampler, Coordinate, LevelOrBias, Offset,
                                     GradientX, GradientY,
                                     Node->getOp() == 370, Flags,
                                     DisableRounding, nullptr);
  // External is not asked here: a sampler with no symbol, or with a type code outside 68 to 75,
  // goes through the test too.
  if (R && !YuvOff && !HandedOver &&
      !(SamplerSym && SamplerSym->getBasicType() == 41))
    R = G.emitYuvSamplerTest(Sampler, R, Flags);
  if (R)
    pushOperand(R);
}

void Codegen::emitSubpassLoad(TAstOperatorNode *Node, bool HasLast,
                              bool HasSample) {
  LLVMIRGen &G = *IRGenerator;
  std::vector<TAstNode *> Args = callArguments(Node);
  size_t Depth = Operands.size();
  for (TAstNode *A : Args)
    dispatch(A);
  if (!Success)
    return;
  VGPU_ASSERT(Operands.size() == Depth + Args.size(),
              "subpass load argument without an operand");
  // The last argument takes part in no read.
  if (HasLast)
    popOperand();
  // The operands lie as input, sample, last argument, so the pops must keep this order: last
  // argument, then sample, then input.
  IROperand *Sample = HasSample ? popOperand() : nullptr;
  IROperand *Input = popOperand();
  VGPU_ASSERT(Input, "subpass load without its input");

  IROperand *Coord = getUnpatchedFragCoord();
  // A load without a sample argument reads at the fragment's current sample.
  if (!Sample)
    Sample = loadSampleID();
  IROperand *BinCoord = nullptr, *BinScale = nullptr;
  getBinRelativeConstants(BinCoord, BinScale);
  const TSlType &T = Node->getType();
  if (IROperand *R =
          G.emitSubpassLoad(Input, Coord, BinCoord, BinScale, Sample,
                            typeTextureFlags(G, T), unsigned(T.getSize())))
    pushOperand(R);
}
