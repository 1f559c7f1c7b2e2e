//===- CodegenStatements.cpp - Sequences, selections, loops and jumps -----===//
//
// The visits that shape a function's blocks: statement sequences (main is
// generated after every other function of the unit), if / if-else / ?:,
// switch, the two loop shapes and the jump statements. Every construct
// pushes its late blocks (merge, increment, latch, exit) on the IR
// generator's insert-before stack so that the blocks made inside it come
// first, and pops them before it returns. Blocks are unnamed.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_parser/MachineIndependent/AstNode.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Support/Compiler.h"

using namespace llvm;

// Turns statement nodes into basic blocks and the branches between them. Sequences dispatch their
// children one by one and stop at a jump, while selections and loops create their blocks, dispatch
// the parts into them and leave the insert block at the exit. visitLoop and emitSwitch push a pair
// of break and continue targets for the jumps inside their bodies, so pushes and pops must stay
// balanced. Values travel on the shared operand stack, which is cut back to its earlier depth
// after a statement. A missing value is reported through checkOperand and generation goes on; a
// malformed tree goes to statementFault.
#define VGLC_STATEMENTS_PATH "gl_parser/CodeGen/CodegenStatements"

// Callers carry on as if the tested condition held, so they count on this call not returning.
static void statementFault(const char *Message, int Line) {
  ::LLVMAssert(Message, VGLC_STATEMENTS_PATH, Line);
}

// The loop bit of the IR generator's flag word.
static constexpr uint32_t LoopGeneratedFlag = 16;

// Whether a function definition is main: its mangled name up to the first
// '.' is exactly "main".
static bool isMainDefinition(TAstAggregateNode *A) {
  if (!A || A->getOp() != EOpFunction)
    return false;
  StringRef Name = A->getName();
  return Name.split('.').first == "main";
}

// A discard is not in this list, so statements that follow one in a sequence are still generated.
static bool isJumpOp(int32_t Op) {
  return Op == EOpReturn || Op == EOpBreak || Op == EOpContinue;
}

// Only ever shrinks the stack. If a statement left fewer operands than Size, nothing happens, and
// no empty entries are added.
void Codegen::cutOperandStack(size_t Size) {
  if (getOperandDepth() > Size)
    Operands.resize(Size);
}

// Looks only through nested sequences, so a jump inside an if or a loop is not found; such a jump
// need not be taken. With FirstOnly it follows the first child at each level, otherwise it
// searches all children in order. The result may also be a case or default label, which is why
// callers check flowOp.
TAstBranchNode *Codegen::findJump(TAstNode *Node, bool FirstOnly) {
  while (Node && !Node->getAsBranch()) {
    TAstAggregateNode *Seq = Node->getAsAggregate();
    if (!Seq || Seq->getOp() != EOpSequence || Seq->getSequence().empty())
      return nullptr;
    if (FirstOnly) {
      Node = Seq->getSequence().front();
      continue;
    }
    for (TAstNode *Child : Seq->getSequence())
      if (TAstBranchNode *B = findJump(Child, false))
        return B;
    return nullptr;
  }
  if (!Node)
    return nullptr;
  TAstBranchNode *B = Node->getAsBranch();
  // A discard counts as no jump, so a full search moves on to the next sibling: for a discard
  // followed by a return it gives the return.
  return B->flowOp == EOpKill ? nullptr : B;
}

void Codegen::visitSequence(TAstAggregateNode *Node) {
  TAstAggregateNode *MainHere = nullptr;
  for (TAstNode *Child : Node->getSequence()) {
    if (!Child)
      continue;
    // DeferredMain is set once, so only the first main definition met is held back, and the
    // sequence that met it generates it after its other children.
    if (!DeferredMain) {
      TAstAggregateNode *A = Child->getAsAggregate();
      if (isMainDefinition(A)) {
        DeferredMain = MainHere = A;
        continue;
      }
    }
    size_t Depth = getOperandDepth();
    dispatch(Child);
    cutOperandStack(Depth);
    // Statements after a jump in the same sequence cannot run and are not generated. A function
    // definition is not a sequence node, so a return inside one does not end the walk over the
    // unit.
    TAstBranchNode *Jump = findJump(Child, false);
    if (Jump && isJumpOp(Jump->flowOp))
      break;
  }
  if (MainHere) {
    size_t Depth = getOperandDepth();
    dispatch(MainHere);
    cutOperandStack(Depth);
  }
}

void Codegen::visitSelection(TAstSelectionNode *Node) {
  if (Node->isSwitch())
    emitSwitch(Node);
  else
    emitIfElse(Node);
}

// A ?: operand that may be evaluated unconditionally: a constant or a
// variable that is not an aggregate.
static bool isSelectableLeaf(TAstNode *N) {
  if (!N || !(N->getAsConstant() || N->getAsSymbol()))
    return false;
  TAstTypedNode *T = N->getAsTyped();
  return !T->isMatrix() && !T->isArray() && !T->isStruct();
}

// Takes one of three forms: a select instruction when both ?: operands are simple leaves, two arms
// whose values are merged at End for other value selections, and plain branches for a statement.
void Codegen::emitIfElse(TAstSelectionNode *Node) {
  LLVMIRGen &G = *IRGenerator;
  G.ensureOpenBlock("");

  dispatch(Node->getCondition());
  Value *Test = popConditionTest();
  if (!Test)
    return;
  // Read after the condition has been generated, because a condition with short-circuit operators
  // can end in a different block from the one it started in. The branch below belongs in that last
  // block.
  BasicBlock *CondBlock = G.ensureOpenBlock("");

  bool IsValue = Node->getType().getBasicType() != EbtVoid;
  TAstNode *TrueNode = Node->getTrueBlock();
  TAstNode *FalseNode = Node->getFalseBlock();

  // Reading a constant or a plain variable has no side effects, so both can be computed here
  // without branching.
  if (IsValue && isSelectableLeaf(TrueNode) && isSelectableLeaf(FalseNode)) {
    dispatch(TrueNode);
    IROperand *A = popOperand();
    dispatch(FalseNode);
    IROperand *B = popOperand();
    if (!A || !B) {
      checkOperand(nullptr, "?: operand without a value");
      return;
    }
    pushOperand(G.emitSelectValues(Test, A, B));
    return;
  }

  BasicBlock *Then = G.createBasicBlock("");
  BasicBlock *Else = FalseNode ? G.createBasicBlock("") : nullptr;
  BasicBlock *End = G.createBasicBlock("");
  // Without an else part, a false test goes straight to End.
  G.createCondBranchIn(CondBlock, Then, Else ? Else : End, Test);
  G.pushBlockScope(End);
  ++ConditionalNesting;

  ConditionalArms Arms;
  emitConditionalArm(Then, TrueNode, End, IsValue, Arms.ThenExit, Arms.ThenOp);
  if (Else)
    emitConditionalArm(Else, FalseNode, End, IsValue, Arms.ElseExit,
                       Arms.ElseOp);
  G.setInsertBlock(End);
  if (IsValue)
    mergeConditionalValues(Node, Arms);
  G.popBlockScope();
  --ConditionalNesting;
}

// Kept out of emitIfElse, which recurses once a level of nested conditions:
// the frame that recurses holds no more than it must.
LLVM_ATTRIBUTE_NOINLINE Value *Codegen::popConditionTest() {
  LLVMIRGen &G = *IRGenerator;
  IROperand *Cond = popOperand();
  if (!Cond)
    return nullptr;
  IRValueInfoPtr CondValues;
  G.getOperandValue(Cond, CondValues);
  if (!CondValues || CondValues->getComponentCount() != 1)
    statementFault("if condition without exactly one component", __LINE__);
  Value *Test = CondValues->getComponent(0);
  return Test ? G.convertToBool(Test, false) : nullptr;
}

void Codegen::emitConditionalArm(BasicBlock *Block, TAstNode *Body,
                                 BasicBlock *End, bool IsValue,
                                 BasicBlock *&Exit, IROperand *&Result) {
  LLVMIRGen &G = *IRGenerator;
  G.setInsertBlock(Block);
  size_t Depth = getOperandDepth();
  if (Body)
    dispatch(Body);
  if (IsValue) {
    // The exit is taken after the body, since a nested selection may have moved the insert block
    // past Block. The result is popped before the stack is cut, which would otherwise drop it.
    Exit = G.insertBlock;
    Result = popOperand();
  }
  cutOperandStack(Depth);
  G.createBranch(End);
}

// Joins the two arm values through stack slots, one for each component, instead of phi nodes. A
// three-component value takes three slots, a store for each in both arms and three loads in End,
// which must be the insert block by now.
LLVM_ATTRIBUTE_NOINLINE void
Codegen::mergeConditionalValues(TAstSelectionNode *Node,
                                const ConditionalArms &Arms) {
  LLVMIRGen &G = *IRGenerator;
  BasicBlock *ThenExit = Arms.ThenExit, *ElseExit = Arms.ElseExit;
  IROperand *ThenOp = Arms.ThenOp, *ElseOp = Arms.ElseOp;
  if (!ThenExit || !ElseExit)
    statementFault("?: branch without an exit block", __LINE__);
  if (!ThenOp || !ElseOp) {
    checkOperand(nullptr, "?: branch without a value");
  } else {
    IRValueInfoPtr VT, VE;
    int Mode = 0;
    G.prepareBinaryOperands(ThenOp, ElseOp, VT, VE, Mode, ThenExit, ElseExit);
    unsigned N = VT->getComponentCount();
    if (N != VE->getComponentCount())
      statementFault("?: branches of different sizes", __LINE__);
    auto Result = IRGenerator->makeInfo();
    for (unsigned I = 0; I < N; ++I) {
      Value *TV = VT->getComponent(I), *EV = VE->getComponent(I);
      if (!TV || !EV)
        statementFault("?: branch component missing", __LINE__);
      AllocaInst *Slot = G.createAlloca(TV->getType());
      // An allocation in the entry block is made once per call, even when the selection sits
      // inside a loop.
      G.insertIntoEntryBlock(Slot);
      // Both arms already end in their branch to End, so the stores have to go in front of those
      // terminators.
      G.createStore(TV, Slot, ThenExit->getTerminator());
      G.createStore(EV, Slot, ElseExit->getTerminator());
      Result->setComponent(I, G.createLoad(TV->getType(), Slot));
    }
    Result->componentCount = int32_t(N);
    Result->vectorSize = VT->vectorSize;
    Result->arraySize = VT->arraySize;
    const TSlType &T = Node->getType();
    // A matrix takes its shape from the type of the node, not from the prepared operand.
    if (T.isMatrix()) {
      Result->vectorSize = uint32_t(T.getMatrixRows());
      Result->arraySize = uint32_t(T.getSize());
    }
    // The sign flags are read from the first arm alone, as both arms of a ?: have the same type.
    bool Signed = ThenOp->flags & OperandSigned;
    bool Unsigned = ThenOp->flags & OperandUnsigned;
    PrecisionMode PM = Mode == -1   ? PrecisionMode::Half
                       : Mode == -2 ? PrecisionMode::EightBit
                                    : PrecisionMode::Full;
    IROperand *Op =
        G.createOperandWithMode(std::move(Result), PM, Signed, Unsigned);
    Op->flags |= ThenOp->flags & OperandHeldByValue;
    if (T.isMatrix())
      Op->flags |= OperandHeldByValue;
    pushOperand(Op);
  }
}

void Codegen::emitSwitch(TAstSelectionNode *Node) {
  LLVMIRGen &G = *IRGenerator;
  // emitSwitchBody overwrites insertBeforeBlock as it goes, so the value from before the switch is
  // kept here and restored on both ways out.
  BasicBlock *SavedTop = G.insertBeforeBlock;
  BasicBlock *Exit = G.createBasicBlock("");
  G.pushBlockScope(Exit);

  dispatch(Node->getCondition());
  IROperand *Selector = popOperand();
  if (!Selector) {
    checkOperand(nullptr, "switch selector without a value");
    G.popBlockScope();
    G.setInsertBlock(Exit);
    G.insertBeforeBlock = SavedTop;
    return;
  }
  IRValueInfoPtr Values;
  G.getOperandValue(Selector, Values);
  if (!Values || Values->getComponentCount() != 1 || !Values->getComponent(0))
    statementFault("switch selector without exactly one component", __LINE__);
  Value *Sel = Values->getComponent(0);

  // Created before the body is walked because the switch instruction needs a default destination,
  // whether or not a default label follows.
  BasicBlock *Default = G.createBasicBlock("");
  G.ensureOpenBlock("");
  SwitchInst *Switch = G.createSwitch(Sel, Default, 10);

  // A break leaves the switch, but a continue belongs to the enclosing loop, so that loop's
  // continue target is passed through. It is null when no loop surrounds the switch.
  BasicBlock *Continue =
      G.loopTargets.empty() ? nullptr : G.loopTargets.back().second;
  G.pushLoopTargets(Exit, Continue);

  if (!Node->getTrueBlock())
    statementFault("switch without a body", __LINE__);
  emitSwitchBody(Node->getTrueBlock(), Switch);

  G.popLoopTargets();
  G.popBlockScope();

  // Default stays empty when there is no default label or its group starts with a break. Values
  // without a case then have to go to Exit, so the uses are redirected before the block is erased.
  if (Default->empty()) {
    Default->replaceAllUsesWith(Exit);
    Default->eraseFromParent();
  }
  G.setInsertBlock(Exit);
  G.insertBeforeBlock = SavedTop;
}

// Makes Top the block new blocks go in front of, for the rest of a switch
// group (the switch's own exit entry of the stack is replaced).
static void setInsertBeforeTop(LLVMIRGen &G, BasicBlock *Top) {
  // Stack top and current block are changed together so that they keep naming the same block.
  if (!G.blockScopes.empty())
    G.blockScopes.back() = Top;
  G.insertBeforeBlock = Top;
}

// Walks the body in groups, each being a run of adjacent labels and the statements up to the next
// label. The labels of a group share one block, and a group that begins with a break gets none,
// its cases going directly to the exit.
void Codegen::emitSwitchBody(TAstNode *Body, SwitchInst *Switch) {
  LLVMIRGen &G = *IRGenerator;
  TAstAggregateNode *Seq = Body ? Body->getAsAggregate() : nullptr;
  if (!Seq || Seq->getOp() != EOpSequence)
    statementFault("switch body is not a sequence", __LINE__);
  BasicBlock *Default = Switch->getDefaultDest();
  // emitSwitch has just pushed the exit block, so it is on top here. It must be read before the
  // first setInsertBeforeTop call replaces that entry.
  BasicBlock *Exit = G.blockScopes.empty() ? nullptr : G.blockScopes.back();
  unsigned SelectorBits = Switch->getCondition()->getType()->isIntegerTy()
                              ? Switch->getCondition()->getType()
                                    ->getIntegerBitWidth()
                              : 32;
  // LLVM requires case constants to have the type of the selector, so a 16-bit selector gets i16
  // labels and a 32-bit one i32 labels.
  IntegerType *CaseTy = SelectorBits < 32 ? G.i16Ty : G.i32Ty;

  auto IsLabel = [](TAstNode *N) {
    TAstBranchNode *B = N ? N->getAsBranch() : nullptr;
    return B && (B->flowOp == EOpCase || B->flowOp == EOpDefault);
  };

  const TAstAggregateNode::TNodeList &Children = Seq->getSequence();
  size_t I = 0, N = Children.size();
  while (I < N) {
    // Skips statements that no label leads to: those before the first label, those left over after
    // a jump, and those of a group that was given no block.
    while (I < N && !IsLabel(Children[I]))
      ++I;
    if (I == N)
      break;
    size_t FirstLabel = I;
    bool HasDefault = false;
    while (I < N && IsLabel(Children[I])) {
      if (Children[I]->getAsBranch()->flowOp == EOpDefault)
        HasDefault = true;
      ++I;
    }
    size_t LastLabel = I;
    TAstNode *First = I < N ? Children[I] : nullptr;
    TAstBranchNode *Jump = First ? findJump(First, true) : nullptr;
    bool StartsWithBreak = Jump && Jump->flowOp == EOpBreak;
    // A group that generates nothing leaves the previous group's block
    // open: it falls through to the break, which leaves the switch.
    if (StartsWithBreak && G.isBlockOpen(G.insertBlock))
      G.createBranch(Exit);

    BasicBlock *Target = nullptr;
    // Case labels that share a group with default are not added to the switch, since unlisted
    // values reach the default block anyway: in "case 3: default:" the value 3 arrives there
    // without an entry.
    if (HasDefault) {
      if (!StartsWithBreak) {
        Target = Default;
        G.emitBlock(Default);
        // Once Default has been placed, blocks made by its statements go in front of Exit.
        setInsertBeforeTop(G, Exit);
      }
    } else {
      BasicBlock *Dest = StartsWithBreak ? Exit : nullptr;
      if (!Dest) {
        setInsertBeforeTop(G, Default);
        Dest = G.createBasicBlock("");
      }
      for (size_t L = FirstLabel; L < LastLabel; ++L) {
        TAstBranchNode *Label = Children[L]->getAsBranch();
        TAstConstantNode *C =
            Label->expression ? Label->expression->getAsConstant() : nullptr;
        if (Label->flowOp != EOpCase || !C)
          statementFault("switch label is not a case", __LINE__);
        uint32_t BT = C->getBasicType();
        if (BT != EbtInt && BT != EbtUint)
          statementFault("case label is neither int nor uint", __LINE__);
        const ConstantUnion &V = C->getUnionArrayPointer()[0];
        // An unsigned label passes through int32_t so that getSigned receives a value in signed
        // range: 4294967295u becomes -1, which has the same 32 bits.
        int64_t Value =
            BT == EbtInt ? int64_t(V.getIConst()) : int64_t(int32_t(V.getUConst()));
        Switch->addCase(cast<ConstantInt>(ConstantInt::getSigned(CaseTy, Value)),
                        Dest);
      }
      if (!StartsWithBreak) {
        Target = Dest;
        G.emitBlock(Dest);
      }
    }
    // Moves on to the next label; the skipping loop at the top passes over this group's
    // statements.
    if (!Target)
      continue;
    for (; I < N && !IsLabel(Children[I]); ++I) {
      size_t Depth = getOperandDepth();
      dispatch(Children[I]);
      cutOperandStack(Depth);
      TAstBranchNode *J = findJump(Children[I], false);
      if (J && isJumpOp(J->flowOp)) {
        ++I;
        break;
      }
    }
  }
  // The top may still be Default, which emitSwitch may be about to erase, so Exit is put back
  // first.
  setInsertBeforeTop(G, Exit);
  // A last group without a break still needs a terminator, and running off its end leaves the
  // switch.
  if (G.isBlockOpen(G.insertBlock))
    G.createBranch(Exit);
}

void Codegen::visitLoop(TAstLoopNode *Node) {
  LLVMIRGen &G = *IRGenerator;
  G.shaderFlags |= LoopGeneratedFlag;

  // A loop that tests first is built as test, body, optional increment and a branch back to the
  // test. The second form below serves loops that test last and also a for loop without a
  // condition, which has nothing to test on entry.
  if (Node->testFirst && Node->condition) {
    BasicBlock *Cond = G.createBasicBlock("");
    G.createBranch(Cond);
    G.setInsertBlock(Cond);
    dispatch(Node->condition);
    IROperand *Test = popOperand();
    Value *TestValue = nullptr;
    if (Test) {
      IRValueInfoPtr V;
      G.getOperandValue(Test, V);
      TestValue = V ? V->getComponent(0) : nullptr;
    }
    // The test may have spread over several blocks, so the conditional branch goes into the one
    // where it finished.
    BasicBlock *TestExit = G.ensureOpenBlock("");

    BasicBlock *Exit = G.createBasicBlock("");
    G.pushBlockScope(Exit);
    BasicBlock *Increment = nullptr;
    // A continue must still run the increment: in a loop that ends each pass with ++i it goes to
    // Increment, and only without such a step straight back to the test.
    BasicBlock *ContinueTarget = Cond;
    if (Node->terminal) {
      Increment = G.createBasicBlock("");
      G.pushBlockScope(Increment);
      ContinueTarget = Increment;
    }
    G.pushLoopTargets(Exit, ContinueTarget);
    BasicBlock *Body = G.createBasicBlock("");
    if (TestValue) {
      G.createCondBranchIn(TestExit, Body, Exit, TestValue);
    } else {
      checkOperand(nullptr, "loop test without a value");
      // After the reported error the test block still needs a terminator, so it branches to the
      // exit.
      BranchInst::Create(Exit, TestExit);
    }

    ++LoopNesting;
    G.setInsertBlock(Body);
    size_t Depth = getOperandDepth();
    if (Node->body)
      dispatch(Node->body);
    cutOperandStack(Depth);

    if (Increment) {
      G.createBranch(Increment);
      // The increment's entry is popped before its own code is generated, which leaves Exit on top
      // for blocks made there.
      G.popBlockScope();
      G.setInsertBlock(Increment);
      dispatch(Node->terminal);
      cutOperandStack(Depth);
    }
    G.createBranch(Cond);

    G.setInsertBlock(Exit);
    G.popLoopTargets();
    G.popBlockScope();
    --LoopNesting;
    return;
  }

  BasicBlock *Body = G.createBasicBlock("");
  BasicBlock *Exit = G.createBasicBlock("");
  // Exit is pushed before Latch so that Latch is on top while the body is generated: the body's
  // blocks come first, then Latch, then Exit.
  G.pushBlockScope(Exit);
  BasicBlock *Latch = G.createBasicBlock("");
  G.pushBlockScope(Latch);

  G.createBranch(Body);
  G.pushLoopTargets(Exit, Latch);
  ++LoopNesting;
  G.setInsertBlock(Body);
  size_t Depth = getOperandDepth();
  if (Node->body)
    dispatch(Node->body);
  cutOperandStack(Depth);
  // The body is finished, so nesting count and jump targets are taken down before the latch; its
  // step and test are expressions and contain no break or continue.
  --LoopNesting;
  G.popLoopTargets();
  G.popBlockScope();

  G.createBranch(Latch);
  G.setInsertBlock(Latch);
  if (Node->terminal) {
    dispatch(Node->terminal);
    cutOperandStack(Depth);
  }
  Value *TestValue = nullptr;
  if (Node->condition) {
    dispatch(Node->condition);
    IROperand *Test = popOperand();
    if (Test) {
      IRValueInfoPtr V;
      G.getOperandValue(Test, V);
      TestValue = V ? V->getComponent(0) : nullptr;
    }
    if (!TestValue)
      checkOperand(nullptr, "loop test without a value");
  }
  if (!G.isBlockOpen(G.insertBlock))
    statementFault("loop latch is closed", __LINE__);
  // The latch ends in one of three ways: a test value chooses between another pass and the exit, a
  // condition whose value is missing leaves the loop, and no condition at all repeats the body
  // without end.
  if (TestValue)
    G.createCondBranch(Body, Exit, TestValue);
  else if (Node->condition)
    G.createBranch(Exit);
  else
    G.createBranch(Body);

  G.setInsertBlock(Exit);
  G.popBlockScope();
}

void Codegen::visitBranch(TAstBranchNode *Node) {
  LLVMIRGen &G = *IRGenerator;
  switch (Node->flowOp) {
  case EOpKill:
    G.emitDiscard();
    return;
  case EOpReturn: {
    if (!Node->expression) {
      // Set only for a return without an expression; a return with a value does not touch it.
      G.earlyReturn = true;
      G.createBranch(G.returnBlock);
      return;
    }
    dispatch(Node->expression);
    IROperand *Value = popOperand();
    if (!Value) {
      checkOperand(nullptr, "return value without an operand");
      G.createBranch(G.returnBlock);
      return;
    }
    TAstTypedNode *E = Node->expression->getAsTyped();
    uint32_t Storage = E ? E->getStorageClass() : 0;
    // An aggregate that lives in a uniform or buffer block is copied from its address into the
    // hidden result, the first argument, so the function must have a StructRet parameter. The
    // address is the operand's value or, failing that, its first component.
    if (E && (Storage == EscUniformBlockMember ||
              Storage == EscBufferBlockMember) &&
        (E->isStruct() || E->isArray() || E->isMatrix())) {
      IRValueInfo *Info = Value->info.get();
      llvm::Value *Address =
          Info ? (Info->value ? Info->value : Info->getComponent(0)) : nullptr;
      Function *F = G.currentFunction;
      if (!Address || !F || F->arg_empty() ||
          !F->hasParamAttribute(0, Attribute::StructRet))
        statementFault("block aggregate returned without an address",
                       __LINE__);
      copyAggregate(F->getArg(0), CurrentReturnType, false, Address,
                    E->getType(), true);
      G.createBranch(G.returnBlock);
      return;
    }
    // A matrix held by value goes column by column into the hidden result.
    Function *F = G.currentFunction;
    if (CurrentReturnType.isMatrix() && !CurrentReturnType.isArray() &&
        (Value->flags & OperandHeldByValue) &&
        F && !F->arg_empty() &&
        F->hasParamAttribute(0, Attribute::StructRet)) {
      IRValueInfoPtr V;
      G.getOperandValue(Value, V);
      // Applies only when the matrix exists as separate components and not behind an address. The
      // return type then supplies the shape for the store, and any other case falls through to
      // emitReturnValue.
      if (V && !V->value && V->getComponentCount() > 1) {
        V->vectorSize = uint32_t(CurrentReturnType.getMatrixRows());
        V->arraySize = uint32_t(CurrentReturnType.getSize());
        G.createArrayTemporary(F->getArg(0), convertType(CurrentReturnType),
                               nullptr, *V);
        G.createBranch(G.returnBlock);
        return;
      }
    }
    G.emitReturnValue(Value);
    return;
  }
  case EOpBreak:
    G.emitBreakContinue(true);
    return;
  case EOpContinue:
    G.emitBreakContinue(false);
    return;
  default:
    statementFault("unexpected jump statement", __LINE__);
  }
}
