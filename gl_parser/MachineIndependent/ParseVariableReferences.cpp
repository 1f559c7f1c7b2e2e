//===- ParseVariableReferences.cpp - Variable references and constants ----===//
//
// The grammar's action for an identifier used as a value. It finds the symbol
// (declaring the per-vertex built-ins on first use), recovers from undeclared
// names with a float placeholder, applies the rules of single built-ins, keeps
// the use counters the end of the compile reads and returns either a constant
// node (constants and the device-limit built-ins) or a symbol node.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

namespace {

constexpr uint32_t ExtClipCullDistanceBit = 1u << 28;
constexpr uint32_t ExtNonConstGlobalInitBit = 1u << 30;

// Vertex count of a geometry input primitive code (0: none declared).
int inputPrimitiveVertexCount(uint32_t Primitive) {
  // The same table serves geometryInputVertexCount and getImplicitIOArraySize; the three must
  // agree, or the declared size of the built-in input array differs from the implicit size of the
  // others.
  static const int Counts[] = {0, 1, 2, 4, 3, 6};
  return Primitive < 6 ? Counts[Primitive] : 0;
}

// Limit word of each device-limit built-in, by qualifier; -1 for the
// qualifiers that stay symbol references.
int limitWordOf(uint32_t Q) {
  using namespace vglc;
  // The result is an index for getLimit. For the compute work group count and size it is the first
  // of three consecutive words, which foldBuiltInConstant reads together.
  switch (Q) {
  case EvqMaxSamples:
    return LimitMaxSamples;
  case EvqMaxVertexAttribs:
    return LimitMaxVertexAttribs;
  case EvqMaxVertexUniformVectors:
    return LimitMaxVertexUniformVectors;
  case EvqMaxVertexOutputVectors:
    return LimitMaxVertexOutputVectors;
  case EvqMaxFragmentInputVectors:
    return LimitMaxFragmentInputVectors;
  case EvqMaxVertexTextureImageUnits:
    return LimitMaxVertexTextureImageUnits;
  case EvqMaxCombinedTextureImageUnits:
    return LimitMaxCombinedTextureImageUnits;
  // The built-in without a stage in its name is the fragment stage's limit.
  case EvqMaxTextureImageUnits:
    return LimitMaxFragmentTextureImageUnits;
  case EvqMaxFragmentUniformVectors:
    return LimitMaxFragmentUniformVectors;
  case EvqMaxDrawBuffers:
    return LimitMaxDrawBuffers;
  case EvqMaxDualSourceDrawBuffersEXT:
    return LimitMaxDualSourceDrawBuffersEXT;
  case EvqMinProgramTexelOffset:
    return LimitMinProgramTexelOffset;
  case EvqMaxProgramTexelOffset:
    return LimitMaxProgramTexelOffset;
  case EvqMaxImageUnits:
    return LimitMaxImageUnits;
  case EvqMaxVertexImageUniforms:
    return LimitMaxVertexImageUniforms;
  case EvqMaxFragmentImageUniforms:
    return LimitMaxFragmentImageUniforms;
  case EvqMaxCombinedImageUniforms:
    return LimitMaxCombinedImageUniforms;
  case EvqMaxCombinedShaderOutputResources:
    return LimitMaxCombinedShaderOutputResources;
  case EvqMaxComputeAtomicCounters:
    return LimitMaxComputeAtomicCounters;
  case EvqMaxVertexAtomicCounters:
    return LimitMaxVertexAtomicCounters;
  case EvqMaxTessControlAtomicCounters:
    return LimitMaxTessControlAtomicCounters;
  case EvqMaxTessEvaluationAtomicCounters:
    return LimitMaxTessEvaluationAtomicCounters;
  case EvqMaxGeometryAtomicCounters:
    return LimitMaxGeometryAtomicCounters;
  case EvqMaxFragmentAtomicCounters:
    return LimitMaxFragmentAtomicCounters;
  case EvqMaxCombinedAtomicCounters:
    return LimitMaxCombinedAtomicCounters;
  case EvqMaxAtomicCounterBindings:
    return LimitMaxAtomicCounterBindings;
  case EvqMaxComputeWorkGroupCount:
    return LimitMaxComputeWorkGroupCount;
  case EvqMaxComputeWorkGroupSize:
    return LimitMaxComputeWorkGroupSize;
  case EvqMaxComputeUniformComponents:
    return LimitMaxComputeUniformComponents;
  case EvqMaxComputeTextureImageUnits:
    return LimitMaxComputeTextureImageUnits;
  case EvqMaxComputeImageUniforms:
    return LimitMaxComputeImageUniforms;
  case EvqMaxComputeAtomicCounterBuffers:
    return LimitMaxComputeAtomicCounterBuffers;
  case EvqMaxGeometryInputComponents:
    return LimitMaxGeometryInputComponents;
  case EvqMaxGeometryOutputComponents:
    return LimitMaxGeometryOutputComponents;
  case EvqMaxGeometryImageUniforms:
    return LimitMaxGeometryImageUniforms;
  case EvqMaxGeometryTextureImageUnits:
    return LimitMaxGeometryTextureImageUnits;
  case EvqMaxGeometryOutputVertices:
    return LimitMaxGeometryOutputVertices;
  case EvqMaxGeometryTotalOutputComponents:
    return LimitMaxGeometryTotalOutputComponents;
  case EvqMaxGeometryUniformComponents:
    return LimitMaxGeometryUniformComponents;
  case EvqMaxGeometryAtomicCounterBuffers:
    return LimitMaxGeometryAtomicCounterBuffers;
  case EvqMaxTessControlInputComponents:
    return LimitMaxTessControlInputComponents;
  case EvqMaxTessControlOutputComponents:
    return LimitMaxTessControlOutputComponents;
  case EvqMaxTessControlTextureImageUnits:
    return LimitMaxTessControlTextureImageUnits;
  case EvqMaxTessControlUniformComponents:
    return LimitMaxTessControlUniformComponents;
  case EvqMaxTessControlTotalOutputComponents:
    return LimitMaxTessControlTotalOutputComponents;
  case EvqMaxTessEvaluationInputComponents:
    return LimitMaxTessEvaluationInputComponents;
  case EvqMaxTessEvaluationOutputComponents:
    return LimitMaxTessEvaluationOutputComponents;
  case EvqMaxTessEvaluationTextureImageUnits:
    return LimitMaxTessEvaluationTextureImageUnits;
  case EvqMaxTessEvaluationUniformComponents:
    return LimitMaxTessEvaluationUniformComponents;
  case EvqMaxTessControlImageUniforms:
    return LimitMaxTessControlImageUniforms;
  case EvqMaxTessEvaluationImageUniforms:
    return LimitMaxTessEvaluationImageUniforms;
  case EvqMaxTessPatchComponents:
    return LimitMaxTessPatchComponents;
  case EvqMaxPatchVertices:
    return LimitMaxPatchVertices;
  case EvqMaxTessGenLevel:
    return LimitMaxTessGenLevel;
  default:
    return -1;
  }
}

} // namespace

TAstTypedNode *TParseContext::handleVariable(TSlSymbol *Symbol,
                                             llvm::StringRef Identifier,
                                             TSourceLoc Location) {
  // There is a single pending slot, so an earlier reference still waiting in it has to be reported
  // before this one can claim it.
  reportPendingGlobalReference();
  TSlVariable *Variable = nullptr;
  bool SkipToGlobalRule = false;

  if (!Symbol) {
    // Per-vertex built-ins are declared when first named because their array sizes depend on
    // layouts read earlier in the shader, such as the geometry input primitive or the tessellation
    // output vertex count.
    if (version >= 300 && isPerVertexBuiltInName(stage, Identifier)) {
      bool ClipCull = enabledExtensions[0] & ExtClipCullDistanceBit;
      if (!ClipCull && Identifier == "gl_ClipDistance")
        error(Location, "gl_ClipDistance was used but extension is not enable!",
              Identifier, "%s", "");
      else if (!ClipCull && Identifier == "gl_CullDistance")
        error(Location, "gl_CullDistance was used but extension is not enable!",
              Identifier, "%s", "");
      int InputSize = 0;
      if (stage == 2)
        InputSize = inputPrimitiveVertexCount(geometryLayout.inputPrimitive);
      else if ((stage == 3 || stage == 4) && resourceContext)
        InputSize = resourceContext->getLimit(vglc::LimitMaxPatchVertices);
      int OutputSize =
          stage == 3 ? static_cast<int>(tessLayout.outputPatchVertices) : 0;
      declarePerVertexBuiltIns(*symbolTable, stage, InputSize, OutputSize,
                               stage == 0, ClipCull, ClipCull, 0, 0, true);
      // The first entry records that the per-vertex built-ins now exist, the second whether they
      // were declared with the clip and cull distances.
      lazyBuiltInState[0] = 1;
      lazyBuiltInState[1] = ClipCull;
      Symbol = symbolTable->find(Identifier);
    }
    if (!Symbol) {
      error(Location, "undeclared identifier", Identifier, "%s", "");
      // The placeholder keeps later uses in this scope quiet.
      Variable = new TSlVariable(Identifier, TSlType(EbtFloat, EvqTemporary));
      Variable->setUniqueId(symbolTable->nextUniqueId());
      symbolTable->insert(Variable);
      // Symbol is still null on this path, and the block below dereferences it.
      SkipToGlobalRule = true;
    }
  }

  if (!SkipToGlobalRule) {
    if (!Symbol->isVariable()) {
      error(Location, "variable expected", Identifier, "%s", "");
    }
    Variable =
        Symbol->isVariable() ? static_cast<TSlVariable *>(Symbol) : nullptr;
    // The mask of required extensions is 64 bits wide and is handed over as its low and high
    // halves. A true result means the requirement was not met.
    uint64_t Required = Symbol->getRequiredExtensions();
    if (requireExtension(Location, static_cast<uint32_t>(Required),
                         static_cast<uint32_t>(Required >> 32), Identifier))
      errorFlag = 1;
    if (Identifier == "gl_BoundingBox" && version < 320)
      error(Location, "gl_BoundingBox is only allowed in ES3.2+", "", "%s", "");
  }

  if (!Variable) {
    // A function or other non-variable name: the expression is typed as a
    // float so that the checks after it still run.
    Variable = new TSlVariable(Identifier, TSlType(EbtFloat, EvqTemporary));
    Variable->setUniqueId(symbolTable->nextUniqueId());
  }

  uint32_t Q = Variable->getType().getQualifier();
  // A global initializer must be constant unless the extension bit lifts the rule. Constants and
  // the built-in constant range pass, as do two more qualifiers under Vulkan, and uniforms if
  // allowUniformInGlobalInit is set.
  if (atGlobalScope && !(enabledExtensions[0] & ExtNonConstGlobalInitBit)) {
    bool Allowed = Q == EvqConst || (Q >= EvqWorkGroupSize && Q <= 163) ||
                   (vulkan && (Q == EvqGlobal || Q == EvqUniformBlockMember));
    const char *Reason = nullptr;
    if (allowUniformInGlobalInit) {
      if (!Allowed && Q != EvqUniform)
        Reason = "Only consts and uniforms can be used in a global initializer";
    } else if (!Allowed) {
      Reason = "Only consts can be used in a global initializer";
    }
    if (Reason) {
      // The breach is stored and not reported at once, because the parser cannot know yet whether
      // .length() follows. The length of a sized array is constant even if the array is not, and
      // dropPendingGlobalReference then withdraws the record.
      pendingGlobalReference.location = Location;
      pendingGlobalReference.identifier = Identifier.str();
      pendingGlobalReference.reason = Reason;
    }
  }

  bool IsConstant = false;
  if (Q == EvqFragCoord) {
    ++fragCoordReads;
  } else if (version < 300 && stage == 1 && Variable->isFragInOut()) {
    fragmentInoutVariables.insert(Variable);
    if (Q == EvqFragColor || Q == EvqSecondaryFragColorEXT || Q == EvqFragOut)
      ++fragmentOutputRefs;
    IsConstant = Q == EvqConst;
  } else {
    switch (Q) {
    case EvqConst:
      IsConstant = true;
      break;
    case EvqFragOut:
    case EvqFragColor:
    case EvqSecondaryFragColorEXT:
      ++fragmentOutputRefs;
      break;
    // Using any one of these marks the per-vertex interface as used; the flag is not cleared here.
    case EvqInterfaceBlockIn:
    case EvqInterfaceBlockOut:
    case EvqPosition:
    case EvqPointSize:
    case EvqClipDistance:
    case EvqCullDistance:
      perVertexUsed = 1;
      break;
    case EvqSampleID:
      if (fragmentLayout.fetchRateEnabled)
        error(Location,
              "gl_SampleID cannot be used with "
              "GL_VORX_shader_framebuffer_fetch_rate extension",
              "gl_SampleID", "%s", "");
      break;
    case EvqSamplePosition:
      if (fragmentLayout.fetchRateEnabled)
        error(Location,
              "gl_SamplePosition cannot be used with "
              "GL_VORX_shader_framebuffer_fetch_rate extension",
              "gl_SamplePosition", "%s", "");
      break;
    case EvqLastFragStencilARM:
      // Keeps the first variable seen; later references do not replace it.
      if (!lastFragStencil)
        lastFragStencil = Variable;
      break;
    case EvqLastFragDepthARM:
      if (!lastFragDepth)
        lastFragDepth = Variable;
      break;
    default:
      break;
    }
  }

  if (IsConstant) {
    reportPendingGlobalReference();
    const TSlType &T = Variable->getType();
    // A constant without values gets an array of its full component count. It is stored on the
    // variable, so later references share the same values instead of allocating again.
    if (!Variable->getConstPointer())
      Variable->setConstPointer(newConstantArray(T.getTotalComponentCount()));
    return astBuilder->buildConstant(Variable->getConstPointer(), T, Location);
  }

  if (TAstTypedNode *Folded = foldBuiltInConstant(Variable, Location)) {
    // Only a symbol node can be tied to the pending record, so once the reference has been folded
    // nothing could withdraw it and it is reported now.
    reportPendingGlobalReference();
    return Folded;
  }

  TAstTypedNode *Node = TAstSymbolNode::create(
      Variable->getUniqueId(), Variable->getPlainName(), Variable->getType(),
      Variable->getVariableKind(), Location, Variable->isFragInOut() ? 1 : 0);
  // Ties the record to this very node; dropPendingGlobalReference compares pointers, so another
  // reference to the same variable does not match.
  if (pendingGlobalReference.reason)
    pendingGlobalReference.node = Node;
  return Node;
}

// The same condition that opens the initializer check in handleVariable; the two have to change
// together.
bool TParseContext::globalExpressionsConstant() const {
  return atGlobalScope && !(enabledExtensions[0] & ExtNonConstGlobalInitBit);
}

// Does nothing when the slot is empty, so it may be called at any point. The slot is emptied
// before the error is raised, which makes each breach reported once; location and identifier are
// left in place because the error call still reads them.
void TParseContext::reportPendingGlobalReference() {
  if (!pendingGlobalReference.reason)
    return;
  const char *Reason = pendingGlobalReference.reason;
  pendingGlobalReference.reason = nullptr;
  pendingGlobalReference.node = nullptr;
  error(pendingGlobalReference.location, Reason,
        pendingGlobalReference.identifier, "%s", "");
}

// Called with the array whose length is taken. The record is dropped only if the pending reference
// is the root of that expression and the array has a size.
void TParseContext::dropPendingGlobalReference(TAstNode *LengthArray) {
  if (!pendingGlobalReference.reason)
    return;
  // The array may be reached through constant indices: a[0].length().
  TAstNode *Root = LengthArray;
  // Walks down the left operands through constant indices and member selections. For a[0].length()
  // it reaches the node of a; for a[i].length() it stops at the index node, which does not match,
  // so the record stays.
  while (Root) {
    TAstBinaryNode *B = Root->getAsBinary();
    if (!B ||
        (B->getOp() != EOpIndexDirect && B->getOp() != EOpIndexDirectStruct))
      break;
    Root = B->getLeft();
  }
  // A size of 0 means the length is not known here, so the reference remains a breach. Testing
  // Root first also covers a null LengthArray, which is dereferenced only afterwards.
  if (Root && Root == pendingGlobalReference.node &&
      LengthArray->getAsTyped() &&
      LengthArray->getAsTyped()->getType().getArraySize() != 0) {
    pendingGlobalReference.reason = nullptr;
    pendingGlobalReference.node = nullptr;
  }
}

// Returns a constant node for gl_WorkGroupSize and the device limits, or null when the variable
// has to stay a symbol. A variable with a constant id is never folded, since its value can still
// be changed by specialization.
TAstTypedNode *TParseContext::foldBuiltInConstant(TSlVariable *Variable,
                                                  TSourceLoc Location) {
  const TSlType &T = Variable->getType();
  if (version < 300 || T.getAuxWord13() != -1)
    return nullptr;
  uint32_t Q = T.getQualifier();

  if (Q == EvqWorkGroupSize) {
    // One dimension with a specialization id is enough to keep the whole vector a symbol; -1 means
    // the dimension has none.
    for (int32_t Id : computeLayout.localSizeIds)
      if (Id != -1)
        return nullptr;
    // The error does not stop the fold: the node is still built from the current localSize values.
    // Under Vulkan a missing declaration is not reported here.
    if (!vulkan && !computeLayout.fixedLocalSizeDeclared)
      error(Location, "gl_WorkGroupSize was used before layout declaration!",
            "", "%s", "");
    ConstantUnion *Values = newConstantArray(3);
    for (unsigned I = 0; I < 3; ++I)
      Values[I].setUConst(computeLayout.localSize[I]);
    return astBuilder->buildConstant(Values, TSlType(EbtUint, EvqConst, 3),
                                     Location);
  }

  // The limits come from the device; without one the reference stays a
  // symbol.
  int Word = limitWordOf(Q);
  if (Word < 0 || !resourceContext)
    return nullptr;
  // These two limits are three-component vectors and take Word, Word + 1 and Word + 2; the others
  // are single values. Limits are signed ints, whereas gl_WorkGroupSize above is unsigned.
  bool Vector =
      Q == EvqMaxComputeWorkGroupCount || Q == EvqMaxComputeWorkGroupSize;
  unsigned N = Vector ? 3 : 1;
  ConstantUnion *Values = newConstantArray(N);
  for (unsigned I = 0; I < N; ++I)
    Values[I].setIConst(resourceContext->getLimit(Word + I));
  return astBuilder->buildConstant(Values, TSlType(EbtInt, EvqConst, N),
                                   Location);
}
