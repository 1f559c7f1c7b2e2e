//===- SPVModuleChecker.cpp - Checks of an untrusted SPIR-V module -------===//
#include "spir_v/codegen/SPVModuleChecker.h"

#include "spir_v/codegen/SPVGrammar.h"

#include <spirv/unified1/GLSL.std.450.h>
#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace spvgrammar;

namespace {

// Turns the scoped enum into the plain number that instruction words and IdInfo::opcode hold, so
// the two can be compared.
constexpr uint32_t op(spv::Op O) { return uint32_t(O); }

// Decides when checkFunctionStructure closes a block. An opcode missing from this list would leave
// its block open, and the next OpLabel would be refused as following an unterminated block.
bool isTerminator(uint32_t Opcode) {
  switch (spv::Op(Opcode)) {
  case spv::Op::OpBranch:
  case spv::Op::OpBranchConditional:
  case spv::Op::OpSwitch:
  case spv::Op::OpKill:
  case spv::Op::OpReturn:
  case spv::Op::OpReturnValue:
  case spv::Op::OpUnreachable:
  case spv::Op::OpTerminateInvocation:
  case spv::Op::OpIgnoreIntersectionKHR:
  case spv::Op::OpTerminateRayKHR:
  case spv::Op::OpEmitMeshTasksEXT:
    return true;
  default:
    return false;
  }
}

// Relies on the grammar's group 5. That group takes in OpTypeForwardPointer too, which callers
// have to rule out themselves where it matters.
bool isTypeOpcode(uint32_t Opcode) {
  const SPVInstructionDesc *I = findInstruction(Opcode);
  return I && I->group == 5;
}

// Group 6 covers the specialisation constants as well as the plain ones. An opcode unknown to the
// grammar is no constant.
bool isConstantOpcode(uint32_t Opcode) {
  const SPVInstructionDesc *I = findInstruction(Opcode);
  return I && I->group == 6;
}

// The section of the module's logical layout an opcode belongs to; 0 for
// those allowed anywhere, 12 for function instructions.
unsigned sectionOf(uint32_t Opcode) {
  switch (spv::Op(Opcode)) {
  case spv::Op::OpLine:
  case spv::Op::OpNoLine:
  case spv::Op::OpUndef:
  case spv::Op::OpVariable:
  case spv::Op::OpExtInst:
    return 0;
  case spv::Op::OpCapability:
    return 1;
  case spv::Op::OpExtension:
    return 2;
  case spv::Op::OpExtInstImport:
    return 3;
  case spv::Op::OpMemoryModel:
    return 4;
  case spv::Op::OpEntryPoint:
    return 5;
  case spv::Op::OpExecutionMode:
  case spv::Op::OpExecutionModeId:
    return 6;
  case spv::Op::OpString:
  case spv::Op::OpSource:
  case spv::Op::OpSourceContinued:
  case spv::Op::OpSourceExtension:
    return 7;
  case spv::Op::OpName:
  case spv::Op::OpMemberName:
    return 8;
  case spv::Op::OpModuleProcessed:
    return 9;
  case spv::Op::OpDecorate:
  case spv::Op::OpMemberDecorate:
  case spv::Op::OpDecorationGroup:
  case spv::Op::OpGroupDecorate:
  case spv::Op::OpGroupMemberDecorate:
  case spv::Op::OpDecorateId:
  case spv::Op::OpDecorateString:
  case spv::Op::OpMemberDecorateString:
    return 10;
  default:
    // Types and constants share one section because they may be interleaved: an array type needs
    // its length constant first, and that constant needs its integer type.
    if (isTypeOpcode(Opcode) || isConstantOpcode(Opcode))
      return 11;
    return 12;
  }
}

} // namespace

// Words starts at the module header, not at the first instruction: positions are word indices into
// the whole module, and Words[1] is read as the version.
SPVModuleChecker::SPVModuleChecker(const uint32_t *Words, uint32_t WordCount,
                                   uint32_t IdBound)
    : Words(Words), WordCount(WordCount), IdBound(IdBound) {}

// Keeps the first reason and drops later ones, so the report names the instruction where the
// trouble began. It returns false so that a check can fail in a single return statement.
bool SPVModuleChecker::fail(const char *Reason, uint32_t Position,
                            uint32_t Opcode) {
  if (Error.empty())
    Error = std::string("Invalid SPIR-V module: ") + Reason + " (" +
            getOpcodeName(Opcode) + " at word " + std::to_string(Position) +
            ")";
  return false;
}

// Null for an id whose definition has not been checked yet, which includes ids that are so far
// only referenced ahead.
const SPVModuleChecker::IdInfo *SPVModuleChecker::lookup(uint32_t Id) const {
  auto It = Ids.find(Id);
  return It == Ids.end() ? nullptr : &It->second;
}

// An id announced by OpTypeForwardPointer is not a type yet: checkType keeps it in
// ForwardPointers, and it enters Ids with its OpTypePointer.
bool SPVModuleChecker::isType(uint32_t Id) const {
  const IdInfo *I = lookup(Id);
  return I && isTypeOpcode(I->opcode) &&
         I->opcode != op(spv::Op::OpTypeForwardPointer);
}

// The width in bits of an integer or float type, and 0 for anything else, booleans included, so
// callers also use it as a test for a numeric type. The width is the word after the type's result
// id.
uint32_t SPVModuleChecker::scalarWidth(uint32_t TypeId) const {
  const IdInfo *I = lookup(TypeId);
  if (!I || (I->opcode != op(spv::Op::OpTypeInt) &&
             I->opcode != op(spv::Op::OpTypeFloat)))
    return 0;
  return Words[I->position + 2];
}

// WordIndex counts the words after the instruction's first one. For OpPhi, 0 is the result type
// and 1 the result id, so its value and parent pairs start at 2. For OpFunctionCall, 2 is the
// callee, while the arguments after it must already be defined.
bool SPVModuleChecker::isForwardAllowed(uint32_t Opcode,
                                        unsigned WordIndex) const {
  switch (spv::Op(Opcode)) {
  case spv::Op::OpName:
  case spv::Op::OpMemberName:
  case spv::Op::OpExecutionMode:
  case spv::Op::OpTypeForwardPointer:
  case spv::Op::OpBranch:
  case spv::Op::OpSelectionMerge:
    return WordIndex == 0;
  // The ids of an OpExecutionModeId are constants, declared later.
  case spv::Op::OpExecutionModeId:
  case spv::Op::OpDecorate:
  case spv::Op::OpMemberDecorate:
  case spv::Op::OpDecorateId:
  case spv::Op::OpDecorateString:
  case spv::Op::OpMemberDecorateString:
    return true;
  case spv::Op::OpGroupDecorate:
  case spv::Op::OpGroupMemberDecorate:
  case spv::Op::OpEntryPoint:
  // Word 0 is the selector, a value that must exist by now; the default and the case targets after
  // it are labels that usually come later.
  case spv::Op::OpSwitch:
    return WordIndex >= 1;
  case spv::Op::OpPhi:
    return WordIndex >= 2;
  // Word 0 is the condition and has to be defined; words 1 and 2 are the two labels, while branch
  // weights after them are no ids.
  case spv::Op::OpBranchConditional:
    return WordIndex == 1 || WordIndex == 2;
  case spv::Op::OpLoopMerge:
    return WordIndex <= 1;
  case spv::Op::OpFunctionCall:
    return WordIndex == 2;
  default:
    return false;
  }
}

// Checks one instruction against what the earlier ones have recorded, so it has to be called in
// module order. The two count checks come first and keep every later read of the operands inside
// the module.
bool SPVModuleChecker::checkInstruction(uint32_t Position) {
  uint32_t First = Words[Position];
  uint32_t Count = First >> 16, Opcode = First & 0xFFFF;
  if (Count == 0)
    return fail("numWords in instruction is 0", Position, Opcode);
  if (uint64_t(Position) + Count > WordCount)
    return fail("ends prematurely", Position, Opcode);
  const SPVInstructionDesc *Desc = findInstruction(Opcode);
  // Recorded here, long before the functions appear; the execution mode check below searches this
  // list, and finish tests that the ids really are functions. Word 1 is the execution model, word
  // 2 the function id.
  if (Desc && Opcode == op(spv::Op::OpEntryPoint) && Count >= 3)
    EntryPoints.push_back({Words[Position + 2], Position});
  if (!Desc) {
    // Unknown numbers of the vendor range are skipped unread.
    if (Opcode >= VendorFirst && Opcode <= VendorLast)
      return true;
    return fail("unknown opcode", Position, Opcode);
  }
  // Has to precede the checks below: they index the operands directly and rely on the required
  // ones being present and on strings ending inside the instruction.
  if (!checkOperands(Position, Opcode, Count))
    return false;
  // From version 1.4 on the interface lists every global variable, once.
  if (Opcode == op(spv::Op::OpEntryPoint) && Words[1] >= 0x10400) {
    // Skips the entry point's name, which starts at word 3. The loop stops at the first word with
    // a zero byte, and checkOperands has already proved that there is one.
    uint32_t P = Position + 3;
    while ((Words[P] & 0xFF000000u) && (Words[P] & 0xFF0000u) &&
           (Words[P] & 0xFF00u) && (Words[P] & 0xFFu))
      ++P;
    // The interface ids follow the last name word. Sorting a copy brings repeats together: 7, 3, 7
    // becomes 3, 7, 7, and adjacent_find meets the pair.
    std::vector<uint32_t> Listed(Words + P + 1, Words + Position + Count);
    std::sort(Listed.begin(), Listed.end());
    if (std::adjacent_find(Listed.begin(), Listed.end()) != Listed.end())
      return fail("interface variable listed twice", Position, Opcode);
  }
  // Entry points precede execution modes in a module of checked order.
  if ((Opcode == op(spv::Op::OpExecutionMode) ||
       Opcode == op(spv::Op::OpExecutionModeId)) &&
      Count >= 2) {
    bool Known = false;
    for (const auto &E : EntryPoints)
      Known |= E.first == Words[Position + 1];
    if (!Known)
      return fail("execution mode of an id that is no entry point", Position,
                  Opcode);
  }
  // The set's name starts after the result id and is read in place as a C string.
  if (Opcode == op(spv::Op::OpExtInstImport) &&
      !isKnownExtendedSet(
          reinterpret_cast<const char *>(Words + Position + 2)))
    return fail("unknown extended instruction set", Position, Opcode);
  // The order matters. checkDefinition enters the id and proves that the result type is a type,
  // which checkConstant then dereferences without a test. A failure stops the chain, so later
  // checks never see a half-accepted instruction.
  return checkSection(Position, Opcode) &&
         checkFunctionStructure(Position, Opcode, Count) &&
         checkDefinition(Position, Opcode, Count) &&
         checkType(Position, Opcode, Count) &&
         checkConstant(Position, Opcode, Count);
}

// Walks the operand words along the grammar's layout, with P as the next unread word and End as
// their number. Enumerants, pairs and constant operations pull in further operands, so the walk is
// recursive, and P must land exactly on End.
bool SPVModuleChecker::checkOperands(uint32_t Position, uint32_t Opcode,
                                     uint32_t Count) {
  const SPVInstructionDesc &Desc = *findInstruction(Opcode);
  const uint32_t *Ops = Words + Position + 1;
  const uint32_t End = Count - 1;
  uint32_t P = 0;
  // Set when the result type is read, which the layouts put ahead of any literal whose size
  // depends on it.
  uint32_t ResultType = 0;
  uint32_t ExtSet = 0;

  // Literal words of a context-dependent number or an OpSwitch case.
  auto literalWords = [&]() -> uint32_t {
    uint32_t TypeId = ResultType;
    if (Opcode == op(spv::Op::OpSwitch)) {
      const IdInfo *Selector = lookup(Ops[0]);
      TypeId = Selector ? Selector->typeId : 0;
    }
    return scalarWidth(TypeId) == 64 ? 2 : 1;
  };

  std::function<bool(const SPVInstructionDesc &, bool)> readOperands;
  // Reads one operand of the given kind and moves P past it and everything it brings along. It and
  // readOperands call each other, so both are std::function objects and readOperands is declared
  // before it is filled in.
  std::function<bool(unsigned)> readOne = [&](unsigned Kind) -> bool {
    const SPVOperandKindInfo &K = kindInfo(Kind);
    switch (K.category) {
    case SPVCategoryId: {
      if (P >= End)
        return fail("missing operand", Position, Opcode);
      uint32_t Id = Ops[P];
      // Valid ids run from 1 to IdBound - 1.
      if (Id == 0 || Id >= IdBound)
        return fail("ID out of bound", Position, Opcode);
      bool IsResult = Kind == SPVKindIdResult;
      if (Kind == SPVKindIdResultType)
        ResultType = Id;
      // An id without a definition passes where the instruction may refer ahead, or where a type
      // uses an announced pointer. It then waits in Pending until finish looks it up again. An
      // instruction's own result is not in Ids yet either, so using it as an ordinary operand
      // fails here.
      if (!IsResult && !lookup(Id)) {
        bool Allowed = isForwardAllowed(Opcode, P) ||
                       (ForwardPointers.count(Id) && isTypeOpcode(Opcode));
        if (!Allowed)
          return fail("ID used before its definition", Position, Opcode);
        Pending.push_back({Id, Position, uint16_t(Opcode), false});
      }
      ++P;
      return true;
    }
    case SPVCategoryLiteral: {
      if (P >= End)
        return fail("missing operand", Position, Opcode);
      if (Kind == SPVKindLiteralString) {
        // The string ends at its first zero byte, inside the instruction.
        for (;;) {
          if (P >= End)
            return fail("string does not end inside its instruction",
                        Position, Opcode);
          // A name of four letters such as "main" fills its first word with no zero byte, so a
          // second word has to carry the terminator.
          uint32_t W = Ops[P++];
          if ((W & 0xFF000000u) == 0 || (W & 0xFF0000u) == 0 ||
              (W & 0xFF00u) == 0 || (W & 0xFFu) == 0)
            return true;
        }
      }
      if (Kind == SPVKindLiteralContextDependentNumber) {
        // This also refuses OpConstant and OpSpecConstant of a boolean or composite type, which is
        // why checkConstant has no case for them.
        if (!scalarWidth(ResultType))
          return fail("literal of a non-numeric type", Position, Opcode);
        uint32_t N = literalWords();
        if (P + N > End)
          return fail("missing operand", Position, Opcode);
        P += N;
        return true;
      }
      if (Kind == SPVKindLiteralSpecConstantOpInteger) {
        const SPVInstructionDesc *Operation = findInstruction(Ops[P]);
        if (!Operation)
          return fail("unknown opcode of a constant operation", Position,
                      Opcode);
        ++P;
        // The operation's own operands follow, as its instruction has them
        // (the result type and id are the constant's).
        return readOperands(*Operation, true);
      }
      // Instruction numbers are compared with a limit for GLSL.std.450 alone; for another set the
      // number is consumed unchecked.
      if (Kind == SPVKindLiteralExtInstInteger && ExtSet) {
        const IdInfo *Set = lookup(ExtSet);
        if (Set && Set->opcode == op(spv::Op::OpExtInstImport)) {
          const char *Name =
              reinterpret_cast<const char *>(Words + Set->position + 2);
          if (std::strcmp(Name, "GLSL.std.450") == 0 &&
              Ops[P] >= GLSLstd450Count)
            return fail("unknown extended instruction", Position, Opcode);
        }
      }
      // Words 0 and 1 are the selector and the default label, so a literal from word 2 on is a
      // case value, as wide as the selector.
      if (Opcode == op(spv::Op::OpSwitch) && P >= 2) {
        uint32_t N = literalWords();
        if (P + N > End)
          return fail("missing operand", Position, Opcode);
        P += N;
        return true;
      }
      ++P;
      return true;
    }
    case SPVCategoryValueEnum:
    case SPVCategoryBitEnum: {
      if (P >= End)
        return fail("missing operand", Position, Opcode);
      uint32_t V = Ops[P++];
      // The enumerant's own parameters follow it directly, so they are read before the
      // instruction's next operand.
      if (K.category == SPVCategoryValueEnum) {
        const SPVEnumerantDesc *E = findEnumerant(Kind, V);
        if (!E)
          return fail("unknown enumerant", Position, Opcode);
        for (const SPVOperandDesc &Param : parametersOf(*E))
          if (!readOne(Param.kind))
            return false;
        return true;
      }
      if (V == 0)
        return true;
      // Each set bit is looked up by itself, from the lowest up, and its parameters are read in
      // that order. A mask of 0x5 reads those of 0x1 first and then those of 0x4; one unknown bit
      // refuses the whole mask.
      for (unsigned Bit = 0; Bit < 32; ++Bit) {
        if (!(V & (1u << Bit)))
          continue;
        const SPVEnumerantDesc *E = findEnumerant(Kind, 1u << Bit);
        if (!E)
          return fail("unknown enumerant", Position, Opcode);
        for (const SPVOperandDesc &Param : parametersOf(*E))
          if (!readOne(Param.kind))
            return false;
      }
      return true;
    }
    case SPVCategoryComposite:
      // A pair is read as its first and then its second kind, such as the literal and the label of
      // a switch case.
      return readOne(K.first) && readOne(K.second);
    }
    return true;
  };

  // SkipResult is set for the operation inside an OpSpecConstantOp, whose result type and id were
  // already read as the constant's own.
  readOperands = [&](const SPVInstructionDesc &Of, bool SkipResult) {
    for (const SPVOperandDesc &D : operandsOf(Of)) {
      if (SkipResult &&
          (D.kind == SPVKindIdResultType || D.kind == SPVKindIdResult))
        continue;
      if (Opcode == op(spv::Op::OpExtInst) && P == 2)
        ExtSet = Ops[2];
      if (D.quantifier == 0) {
        if (!readOne(D.kind))
          return false;
      } else if (D.quantifier == 1) {
        if (P < End && !readOne(D.kind))
          return false;
      } else {
        // Ends because a successful readOne moves P forward by at least one word.
        while (P < End)
          if (!readOne(D.kind))
            return false;
      }
    }
    return true;
  };
  if (!readOperands(Desc, false))
    return false;
  // Words left over match nothing in the layout. Letting them pass would hide data that the later
  // checks never look at.
  if (P != End)
    return fail("too many operands", Position, Opcode);
  return true;
}

// Section holds the furthest section reached and never goes back, so staying in a section or
// skipping ahead is allowed. OpDecorate (10) after a type (11) is refused, while OpEntryPoint (5)
// may be followed directly by OpName (8).
bool SPVModuleChecker::checkSection(uint32_t Position, uint32_t Opcode) {
  unsigned S = sectionOf(Opcode);
  if (S == 0) {
    // Variables and undefs outside functions sit with the types.
    if (FunctionState == 0 && (Opcode == op(spv::Op::OpVariable) ||
                               Opcode == op(spv::Op::OpUndef))) {
      S = 11;
    } else if (FunctionState == 0 && Opcode == op(spv::Op::OpExtInst)) {
      // An extended instruction at module level is accepted up to the first function and leaves
      // Section alone, so it does not close an earlier section.
      if (Section > 11)
        return fail("instruction outside a function", Position, Opcode);
      return true;
    } else {
      return true;
    }
  }
  // OpFunction is the one opcode of section 12 that may appear outside a function, since it opens
  // one.
  if (S == 12 && FunctionState == 0 && Opcode != op(spv::Op::OpFunction))
    return fail("instruction outside a function", Position, Opcode);
  // Opcodes of section 0 have already returned when inside a function, so whatever arrives here
  // with a lower number belongs to the module level.
  if (S < 12 && FunctionState != 0)
    return fail("module-level instruction inside a function", Position,
                Opcode);
  if (S < Section)
    return fail("instruction out of section order", Position, Opcode);
  // The other sections may hold several instructions, but an equal number is an error for the
  // memory model.
  if (S == 4 && Section == 4)
    return fail("more than one memory model", Position, Opcode);
  // Section reaches 4 or more only by way of OpMemoryModel, so this test and the one in finish are
  // enough to show that it was there.
  if (S > 4 && Section < 4)
    return fail("missing memory model", Position, Opcode);
  Section = S;
  return true;
}

// A state machine over FunctionState: 0 is outside a function, 1 in its header before the first
// label, 2 in an open block, 3 after a terminator. In state 3 only a label, a line marker or the
// function's end is accepted.
bool SPVModuleChecker::checkFunctionStructure(uint32_t Position,
                                              uint32_t Opcode,
                                              uint32_t Count) {
  const uint32_t *Ops = Words + Position + 1;
  // Targets may be labels that come later, so they are collected and compared with the function's
  // labels at OpFunctionEnd.
  auto label = [&](uint32_t Id) {
    PendingLabels.push_back({Id, Position, uint16_t(Opcode), true});
  };
  if (Opcode == op(spv::Op::OpFunction)) {
    if (FunctionState != 0)
      return fail("function inside a function", Position, Opcode);
    // The operands are result type, result id, function control and function type. The type's
    // return type must be the very id that the function names as its result type.
    const IdInfo *Type = lookup(Ops[3]);
    if (!Type || Type->opcode != op(spv::Op::OpTypeFunction))
      return fail("function type is not OpTypeFunction", Position, Opcode);
    if (Words[Type->position + 2] != Ops[0])
      return fail("result type differs from the function type's", Position,
                  Opcode);
    // An OpTypeFunction spends three words on its first word, its id and its return type. One of 5
    // words therefore has 2 parameters.
    ParametersLeft = (Words[Type->position] >> 16) - 3;
    FunctionState = 1;
    BlocksInFunction = 0;
    CurrentFunction = Ops[1];
    Functions.push_back({Ops[1], Position, {}, false});
    PendingLabels.clear();
    return true;
  }
  if (FunctionState == 0)
    return true;
  // Returning here keeps line markers from counting as instructions: they may stand between
  // blocks, among the leading variables, or between a merge and its branch.
  if (Opcode == op(spv::Op::OpLine) || Opcode == op(spv::Op::OpNoLine))
    return true;
  if (Opcode == op(spv::Op::OpFunctionParameter)) {
    if (FunctionState != 1 || ParametersLeft == 0)
      return fail("parameter outside a function header", Position, Opcode);
    const IdInfo *Fn = lookup(CurrentFunction);
    const IdInfo *Type = Fn ? lookup(Words[Fn->position + 4]) : nullptr;
    // The parameter's index is the total less those still to come. With 2 parameters and both left
    // it is 0, and the type to match is the word at position + 3.
    uint32_t Index = (Words[Type->position] >> 16) - 3 - ParametersLeft;
    if (Words[Type->position + 3 + Index] != Ops[0])
      return fail("parameter type differs from the function type's",
                  Position, Opcode);
    --ParametersLeft;
    return true;
  }
  if (Opcode == op(spv::Op::OpFunctionEnd)) {
    // A function that ends straight after its header is refused, so a bare declaration does not
    // pass.
    if (FunctionState == 1)
      return fail("function without a body", Position, Opcode);
    if (FunctionState == 2)
      return fail("block without a terminator", Position, Opcode);
    for (const PendingRef &R : PendingLabels) {
      // Label ids are unique in the module, so the map can keep those of earlier functions.
      // Comparing the owner refuses a branch into another function's block.
      auto It = LabelFunction.find(R.id);
      if (It == LabelFunction.end() || It->second != CurrentFunction)
        return fail("branch target is not a label of the function",
                    R.position, R.opcode);
    }
    PendingLabels.clear();
    Functions.back().hasBody = true;
    FunctionState = 0;
    CurrentFunction = ~0u;
    return true;
  }
  if (Opcode == op(spv::Op::OpLabel)) {
    if (FunctionState == 1 && ParametersLeft)
      return fail("missing function parameters", Position, Opcode);
    if (FunctionState == 2)
      return fail("block without a terminator", Position, Opcode);
    // The first block is open to variables until another kind of instruction closes it; later
    // blocks never are.
    FunctionState = 2;
    ++BlocksInFunction;
    FirstBlockOpen = BlocksInFunction == 1;
    LabelFunction[Ops[0]] = CurrentFunction;
    return true;
  }
  if (FunctionState != 2)
    return fail("instruction outside a block", Position, Opcode);
  // Variables have to lead the first block: a load before a variable clears FirstBlockOpen, and
  // the variable is then refused.
  if (Opcode == op(spv::Op::OpVariable)) {
    if (!FirstBlockOpen)
      return fail("function variable outside the first block's start",
                  Position, Opcode);
    if (Ops[2] != uint32_t(spv::StorageClass::Function))
      return fail("function variable not of storage class Function",
                  Position, Opcode);
  } else {
    FirstBlockOpen = false;
  }
  // The instruction after a merge must be a branch of the matching kind: a selection takes a
  // conditional branch or a switch, a loop a plain or conditional branch. The message names the
  // merge, not the instruction that followed it.
  if (PendingMerge) {
    bool Fits =
        PendingMerge == op(spv::Op::OpSelectionMerge)
            ? Opcode == op(spv::Op::OpBranchConditional) ||
                  Opcode == op(spv::Op::OpSwitch)
            : Opcode == op(spv::Op::OpBranch) ||
                  Opcode == op(spv::Op::OpBranchConditional);
    if (!Fits)
      return fail("merge instruction not right before its branch",
                  Position, PendingMerge);
    PendingMerge = 0;
  }
  switch (spv::Op(Opcode)) {
  case spv::Op::OpSelectionMerge:
    label(Ops[0]);
    PendingMerge = Opcode;
    return true;
  case spv::Op::OpLoopMerge:
    label(Ops[0]);
    label(Ops[1]);
    PendingMerge = Opcode;
    return true;
  case spv::Op::OpBranch:
    label(Ops[0]);
    break;
  case spv::Op::OpBranchConditional:
    label(Ops[1]);
    label(Ops[2]);
    break;
  case spv::Op::OpSwitch: {
    label(Ops[1]);
    const IdInfo *Selector = lookup(Ops[0]);
    // scalarWidth accepts floats as well, so the opcode is tested too. A non-zero width also
    // proves that the type exists, which makes the second lookup's dereference valid.
    if (!Selector || !scalarWidth(Selector->typeId) ||
        lookup(Selector->typeId)->opcode != op(spv::Op::OpTypeInt))
      return fail("switch selector is not an integer scalar", Position,
                  Opcode);
    // A case is its literal plus one label: 2 words for a selector of up to 32 bits, 3 for 64
    // bits. The instruction spends 3 words before the cases, so with 32 bits a count of 9 means (9
    // - 3) / 2 = 3 cases.
    uint32_t Step = scalarWidth(Selector->typeId) == 64 ? 3 : 2;
    if ((Count - 3) % Step)
      return fail("too many operands", Position, Opcode);
    if ((Count - 3) / Step > MaxSwitchPairs)
      return fail("too many switch targets", Position, Opcode);
    // The label is the last word of each case. With a step of 2 and a count of 9 these are Ops[3],
    // Ops[5] and Ops[7].
    for (uint32_t I = 2; I + Step <= Count - 1; I += Step)
      label(Ops[I + Step - 1]);
    break;
  }
  case spv::Op::OpPhi:
    // Three words come before the value and parent pairs, so the rest must be even. The parents
    // sit at Ops[3], Ops[5] and so on, and are checked as labels like branch targets.
    if ((Count - 3) % 2)
      return fail("phi operands not in pairs", Position, Opcode);
    for (uint32_t I = 3; I < Count - 1; I += 2)
      label(Ops[I]);
    break;
  case spv::Op::OpReturn:
  case spv::Op::OpReturnValue: {
    // The function's id is found here because checkDefinition entered it after OpFunction passed
    // this method; the word after its first one is its result type.
    const IdInfo *Fn = lookup(CurrentFunction);
    const IdInfo *Ret = Fn ? lookup(Words[Fn->position + 1]) : nullptr;
    bool Void = Ret && Ret->opcode == op(spv::Op::OpTypeVoid);
    if (Opcode == op(spv::Op::OpReturn) && !Void)
      return fail("return without a value in a function with a result",
                  Position, Opcode);
    if (Opcode == op(spv::Op::OpReturnValue)) {
      const IdInfo *V = lookup(Ops[0]);
      // Types are compared by id, so a struct declared a second time with the same members does
      // not match.
      if (Void || !V || V->typeId != Words[Fn->position + 1])
        return fail("returned value does not match the function's type",
                    Position, Opcode);
    }
    break;
  }
  case spv::Op::OpFunctionCall: {
    // The callee may be defined later, so it is stored here and resolved in finish, which also
    // searches the calls for cycles.
    Functions.back().callees.push_back(Ops[2]);
    // The first word, result type, result id and callee take 4 words; the rest are arguments.
    if (Count - 4 > MaxFunctionParameters)
      return fail("too many call arguments", Position, Opcode);
    break;
  }
  default:
    break;
  }
  if (isTerminator(Opcode))
    FunctionState = 3;
  return true;
}

// Enters the instruction's result id into Ids, which makes it visible to every later lookup. It
// runs after checkOperands, so an instruction's own operands were resolved without it.
bool SPVModuleChecker::checkDefinition(uint32_t Position, uint32_t Opcode,
                                       uint32_t Count) {
  const SPVInstructionDesc &Desc = *findInstruction(Opcode);
  llvm::ArrayRef<SPVOperandDesc> Layout = operandsOf(Desc);
  unsigned ResultIndex = ~0u, TypeIndex = ~0u;
  // A result type and a result id can only be among the first two operands, so the search stops
  // there. A type declaration has its id at index 0 and no result type.
  for (unsigned I = 0; I < Layout.size() && I < 2; ++I) {
    if (Layout[I].kind == SPVKindIdResultType)
      TypeIndex = I;
    if (Layout[I].kind == SPVKindIdResult)
      ResultIndex = I;
  }
  const uint32_t *Ops = Words + Position + 1;
  if (TypeIndex != ~0u && !isType(Ops[TypeIndex]))
    return fail("result type is not a type", Position, Opcode);
  if (TypeIndex != ~0u &&
      lookup(Ops[TypeIndex])->opcode == op(spv::Op::OpTypeFunction))
    return fail("result of a function type", Position, Opcode);
  if (ResultIndex == ~0u)
    return true;
  uint32_t Id = Ops[ResultIndex];
  if (Ids.count(Id))
    return fail("ID defined twice", Position, Opcode);
  auto FP = ForwardPointers.find(Id);
  // The announced pointer has to become an OpTypePointer of the same storage class. Erasing the
  // entry lets finish treat whatever remains as never defined.
  if (FP != ForwardPointers.end()) {
    if (Opcode != op(spv::Op::OpTypePointer) || Ops[1] != FP->second)
      return fail("forward pointer declared differently", Position, Opcode);
    ForwardPointers.erase(FP);
  }
  IdInfo Info;
  Info.opcode = uint16_t(Opcode);
  // 0 stands for no type, as with labels and type declarations; it cannot be mistaken for a real
  // id, since ids start at 1.
  Info.typeId = TypeIndex != ~0u ? Ops[TypeIndex] : 0;
  Info.position = Position;
  Ids[Id] = Info;
  (void)Count;
  return true;
}

// Checks a type's operands and records its nesting depth, byte size and slot count in Types. Later
// composites build on these numbers, so a type is measured once, from parts that were already
// measured.
bool SPVModuleChecker::checkType(uint32_t Position, uint32_t Opcode,
                                 uint32_t Count) {
  if (!isTypeOpcode(Opcode))
    return true;
  const uint32_t *Ops = Words + Position + 1;
  uint32_t N = Count - 1;
  // The figures for a scalar, also kept for pointers and opaque types: depth 0, 4 bytes, 1 slot.
  // The 4 bytes apply whatever the width, so byteSize is a measure for the limits and not a memory
  // layout.
  TypeInfo T{0, 4, 1};
  // Non-aggregate types are unique: one id for each opcode and operands.
  if (Opcode != op(spv::Op::OpTypeStruct) &&
      Opcode != op(spv::Op::OpTypeArray) &&
      Opcode != op(spv::Op::OpTypeRuntimeArray) &&
      Opcode != op(spv::Op::OpTypePointer) &&
      Opcode != op(spv::Op::OpTypeForwardPointer)) {
    // The result id is left out, since it differs every time. A 32-bit unsigned integer gives 32,
    // 0 and the opcode, and a second declaration of it finds the same key.
    std::vector<uint32_t> Shape(Ops + 1, Ops + N);
    Shape.push_back(Opcode);
    if (!TypeShapes.insert(std::move(Shape)).second)
      return fail("type declared twice", Position, Opcode);
  }
  auto typeOf = [&](uint32_t Id) -> const TypeInfo * {
    auto It = Types.find(Id);
    return It == Types.end() ? nullptr : &It->second;
  };
  auto opcodeOf = [&](uint32_t Id) -> uint32_t {
    const IdInfo *I = lookup(Id);
    return I ? I->opcode : 0;
  };
  auto isScalar = [&](uint32_t Id) {
    uint32_t O = opcodeOf(Id);
    return O == op(spv::Op::OpTypeInt) || O == op(spv::Op::OpTypeFloat) ||
           O == op(spv::Op::OpTypeBool);
  };
  // A type that can be an element or member.
  auto isDataType = [&](uint32_t Id) {
    // An announced pointer can be a struct member before its OpTypePointer appears, which is how a
    // struct comes to hold a pointer to itself.
    if (ForwardPointers.count(Id))
      return true;
    uint32_t O = opcodeOf(Id);
    return isType(Id) && O != op(spv::Op::OpTypeVoid) &&
           O != op(spv::Op::OpTypeFunction);
  };
  switch (spv::Op(Opcode)) {
  case spv::Op::OpTypeInt:
    if (Ops[1] != 8 && Ops[1] != 16 && Ops[1] != 32 && Ops[1] != 64)
      return fail("integer width", Position, Opcode);
    if (Ops[2] > 1)
      return fail("integer signedness", Position, Opcode);
    break;
  case spv::Op::OpTypeFloat:
    if (Ops[1] != 16 && Ops[1] != 32 && Ops[1] != 64)
      return fail("float width", Position, Opcode);
    break;
  case spv::Op::OpTypeVector:
    if (!isScalar(Ops[1]))
      return fail("vector component is not a scalar", Position, Opcode);
    // Vectors of 8 and 16 components (the Vector16 capability's) have no
    // form in the shader stages.
    if (Ops[2] != 2 && Ops[2] != 3 && Ops[2] != 4)
      return fail("vector component count", Position, Opcode);
    // A vector is one slot however many components it has; three components count 12 bytes.
    T = {1, uint64_t(Ops[2]) * 4, 1};
    break;
  case spv::Op::OpTypeMatrix: {
    const IdInfo *Column = lookup(Ops[1]);
    if (!Column || Column->opcode != op(spv::Op::OpTypeVector) ||
        opcodeOf(Words[Column->position + 2]) != op(spv::Op::OpTypeFloat))
      return fail("matrix column is not a float vector", Position, Opcode);
    if (Ops[2] < 2 || Ops[2] > 4)
      return fail("matrix column count", Position, Opcode);
    // The column is a checked vector, so it has an entry in Types. Three columns of four
    // components give depth 2, 48 bytes and 3 slots.
    T = {2, Ops[2] * typeOf(Ops[1])->byteSize, Ops[2]};
    break;
  }
  case spv::Op::OpTypeImage: {
    uint32_t S = opcodeOf(Ops[1]);
    if (S != op(spv::Op::OpTypeVoid) && S != op(spv::Op::OpTypeInt) &&
        S != op(spv::Op::OpTypeFloat))
      return fail("image sampled type", Position, Opcode);
    if (Ops[3] > 2 || Ops[4] > 1 || Ops[5] > 1 || Ops[6] > 2)
      return fail("image operand out of range", Position, Opcode);
    break;
  }
  case spv::Op::OpTypeSampledImage:
    if (opcodeOf(Ops[1]) != op(spv::Op::OpTypeImage))
      return fail("sampled image of a non-image type", Position, Opcode);
    break;
  case spv::Op::OpTypeArray:
  case spv::Op::OpTypeRuntimeArray: {
    // An announced pointer is refused as an element, because it has no entry in Types yet and the
    // size below is computed from one.
    if (!isDataType(Ops[1]) || ForwardPointers.count(Ops[1]))
      return fail("array element is not a data type", Position, Opcode);
    uint64_t Length = 0;
    if (Opcode == op(spv::Op::OpTypeArray)) {
      const IdInfo *L = lookup(Ops[2]);
      uint32_t LO = L ? L->opcode : 0;
      if (!L || opcodeOf(L->typeId) != op(spv::Op::OpTypeInt) ||
          (LO != op(spv::Op::OpConstant) && LO != op(spv::Op::OpSpecConstant) &&
           LO != op(spv::Op::OpSpecConstantOp)))
        return fail("array length is not an integer constant", Position,
                    Opcode);
      // The length of a specialisation constant is not settled here, so it counts as 1 and the
      // checks on the value are left to OpConstant.
      Length = 1;
      if (LO == op(spv::Op::OpConstant)) {
        Length = Words[L->position + 3];
        if (scalarWidth(L->typeId) == 64)
          Length |= uint64_t(Words[L->position + 4]) << 32;
        if (Length == 0)
          return fail("array length is zero", Position, Opcode);
        // A signed length must be positive.
        bool Signed = Words[lookup(L->typeId)->position + 3] != 0;
        uint32_t W = scalarWidth(L->typeId);
        // Tests the sign bit at the type's own width: bit 31 for 32 bits, so 0x80000000 is
        // negative there but a valid length if unsigned.
        if (Signed && W < 64 && (Length >> (W - 1)) & 1)
          return fail("array length is negative", Position, Opcode);
        if (Signed && W == 64 && (Length >> 63))
          return fail("array length is negative", Position, Opcode);
        // Keeps the products below within 64 bits: element size and slots are at most UINT32_MAX
        // as well, so the multiplication cannot wrap before the limit is tested.
        if (Length > UINT32_MAX)
          return fail("array too large", Position, Opcode);
      }
    }
    const TypeInfo *E = typeOf(Ops[1]);
    // A runtime array has length 0 at this point and is measured as a single element.
    uint64_t Factor = Length ? Length : 1;
    T = {E->depth + 1, E->byteSize * Factor, E->slots * Factor};
    break;
  }
  case spv::Op::OpTypeStruct: {
    if (N - 1 > MaxStructMembers)
      return fail("too many struct members", Position, Opcode);
    // An empty struct has depth 1 and no size. Members add up without padding: a four-component
    // vector and an array of three floats give 16 + 12 = 28 bytes, 1 + 3 = 4 slots and depth 2.
    T = {1, 0, 0};
    for (uint32_t I = 1; I < N; ++I) {
      if (!isDataType(Ops[I]))
        return fail("struct member is not a data type", Position, Opcode);
      const TypeInfo *M = typeOf(Ops[I]);
      // An announced pointer has no entry in Types yet, so it is counted like any other pointer.
      TypeInfo Forward{0, 4, 1};
      if (!M)
        M = &Forward;
      T.depth = std::max(T.depth, M->depth + 1);
      T.byteSize += M->byteSize;
      T.slots += M->slots;
    }
    break;
  }
  case spv::Op::OpTypePointer:
    // The pointee's size and depth are not added: a pointer keeps the scalar figures, so following
    // pointers never adds to the nesting.
    if (!isType(Ops[2]))
      return fail("pointee is not a type", Position, Opcode);
    if (!ForwardPointers.count(Ops[2]) &&
        lookup(Ops[2])->opcode == op(spv::Op::OpTypeFunction))
      return fail("pointer to a function type", Position, Opcode);
    break;
  case spv::Op::OpTypeFunction:
    // Void is accepted as a return type but not as a parameter, which goes through isDataType.
    if (!isType(Ops[1]) || opcodeOf(Ops[1]) == op(spv::Op::OpTypeFunction))
      return fail("return type is not a data type", Position, Opcode);
    if (N - 2 > MaxFunctionParameters)
      return fail("too many function parameters", Position, Opcode);
    for (uint32_t I = 2; I < N; ++I)
      if (!isDataType(Ops[I]) || ForwardPointers.count(Ops[I]))
        return fail("parameter is not a data type", Position, Opcode);
    break;
  case spv::Op::OpTypeForwardPointer:
    if (lookup(Ops[0]) || ForwardPointers.count(Ops[0]))
      return fail("forward pointer of a defined ID", Position, Opcode);
    // Keeps the storage class for checkDefinition to compare. The early return matters: Ops[0] is
    // a reference here, and the pointer's entry in Types belongs to its real declaration.
    ForwardPointers[Ops[0]] = Ops[1];
    return true;
  default:
    break;
  }
  // Applied before the type is stored, so every entry in Types is within the limits. The array and
  // struct cases depend on this for their own arithmetic.
  if (T.depth > MaxCompositeDepth)
    return fail("composite nested too deep", Position, Opcode);
  if (T.byteSize > UINT32_MAX || T.slots > UINT32_MAX)
    return fail("type too large", Position, Opcode);
  Types[Ops[0]] = T;
  return true;
}

// Compares a constant with its result type. The lookup of that type needs no null test, because
// checkDefinition has just refused anything that is not a type.
bool SPVModuleChecker::checkConstant(uint32_t Position, uint32_t Opcode,
                                     uint32_t Count) {
  if (!isConstantOpcode(Opcode))
    return true;
  const uint32_t *Ops = Words + Position + 1;
  const IdInfo *Type = lookup(Ops[0]);
  uint32_t TO = Type->opcode;
  switch (spv::Op(Opcode)) {
  case spv::Op::OpConstantTrue:
  case spv::Op::OpConstantFalse:
  case spv::Op::OpSpecConstantTrue:
  case spv::Op::OpSpecConstantFalse:
    if (TO != op(spv::Op::OpTypeBool))
      return fail("boolean constant of a non-boolean type", Position, Opcode);
    break;
  case spv::Op::OpConstantComposite:
  case spv::Op::OpSpecConstantComposite: {
    uint32_t Expected = 0;
    // TW points at the type's operands: TW[0] is its id, TW[1] the element or first member type,
    // and TW[2] the count or the array's length id.
    const uint32_t *TW = Words + Type->position + 1;
    if (TO == op(spv::Op::OpTypeVector) || TO == op(spv::Op::OpTypeMatrix))
      Expected = TW[2];
    else if (TO == op(spv::Op::OpTypeStruct))
      Expected = (Words[Type->position] >> 16) - 2;
    else if (TO == op(spv::Op::OpTypeArray)) {
      const IdInfo *L = lookup(TW[2]);
      // With a fixed length the low word is enough, since checkType refused lengths above
      // UINT32_MAX. For a specialisation constant the expected number is not known, so the given
      // one is taken and only the element types are compared.
      Expected = L->opcode == op(spv::Op::OpConstant)
                     ? Words[L->position + 3]
                     : Count - 3;
    } else
      return fail("composite constant of a non-composite type", Position,
                  Opcode);
    if (Count - 3 != Expected)
      return fail("constituent count differs from the type's", Position,
                  Opcode);
    for (uint32_t I = 0; I < Expected; ++I) {
      const IdInfo *C = lookup(Ops[2 + I]);
      if (!C || (!isConstantOpcode(C->opcode) &&
                 C->opcode != op(spv::Op::OpUndef)))
        return fail("constituent is not a constant", Position, Opcode);
      uint32_t Want = TO == op(spv::Op::OpTypeStruct) ? TW[1 + I] : TW[1];
      if (C->typeId != Want)
        return fail("constituent type differs from the type's", Position,
                    Opcode);
    }
    break;
  }
  case spv::Op::OpConstantNull: {
    if (TO == op(spv::Op::OpTypeVoid) || TO == op(spv::Op::OpTypeFunction) ||
        TO == op(spv::Op::OpTypeImage) || TO == op(spv::Op::OpTypeSampler) ||
        TO == op(spv::Op::OpTypeSampledImage) ||
        TO == op(spv::Op::OpTypeRuntimeArray))
      return fail("null constant of this type", Position, Opcode);
    break;
  }
  case spv::Op::OpConstantSampler:
    if (TO != op(spv::Op::OpTypeSampler))
      return fail("sampler constant of a non-sampler type", Position, Opcode);
    break;
  // The remaining constants have no rule here; a plain numeric one had its type tested when
  // checkOperands read its literal.
  default:
    break;
  }
  return true;
}

// Runs after the last instruction and settles what could not be decided earlier: ids referenced
// ahead, announced pointers, calls and entry points.
bool SPVModuleChecker::finish() {
  // A state other than 0 means an OpFunction was accepted, so Functions has a last element.
  if (FunctionState != 0)
    return fail("function not ended", Functions.back().position,
                op(spv::Op::OpFunction));
  // No instruction can be blamed here, so the position given is the end of the module.
  if (Section < 4)
    return fail("missing memory model", WordCount, op(spv::Op::OpMemoryModel));
  for (const PendingRef &R : Pending)
    if (!lookup(R.id))
      return fail("ID used but never defined", R.position, R.opcode);
  if (!ForwardPointers.empty())
    return fail("forward pointer never defined",
                WordCount, op(spv::Op::OpTypeForwardPointer));
  // Every function a call names is one; the call graph has no cycle.
  llvm::DenseMap<uint32_t, uint32_t> Index;
  // Maps function ids to positions in Functions, so that the search below can work with small
  // consecutive indices.
  for (uint32_t I = 0; I < Functions.size(); ++I)
    Index[Functions[I].id] = I;
  for (const FunctionInfo &F : Functions)
    for (uint32_t Callee : F.callees)
      if (!Index.count(Callee))
        return fail("called ID is not a function", F.position,
                    op(spv::Op::OpFunctionCall));
  // Iterative depth-first search, colours 0 new, 1 on the path, 2 done.
  std::vector<uint8_t> Colour(Functions.size(), 0);
  std::vector<std::pair<uint32_t, uint32_t>> Stack;
  // Every function is tried as a root, so a cycle is found even among functions that no entry
  // point reaches.
  for (uint32_t Root = 0; Root < Functions.size(); ++Root) {
    if (Colour[Root])
      continue;
    Stack.push_back({Root, 0});
    Colour[Root] = 1;
    while (!Stack.empty()) {
      // Next is the cursor into F's callees, kept by reference so that it is remembered when the
      // search returns to F. The push below may move the stack's storage, so neither name may be
      // used after it.
      auto &[F, Next] = Stack.back();
      if (Next == Functions[F].callees.size()) {
        Colour[F] = 2;
        Stack.pop_back();
        continue;
      }
      uint32_t C = Index[Functions[F].callees[Next++]];
      // A callee still on the path closes a cycle. With A calling B and B calling A, A has colour
      // 1 when B's call is followed. A callee of colour 2 was fully searched and is skipped, so
      // shared helpers are allowed.
      if (Colour[C] == 1)
        return fail("recursive function call", Functions[C].position,
                    op(spv::Op::OpFunction));
      if (Colour[C] == 0) {
        Colour[C] = 1;
        Stack.push_back({C, 0});
      }
    }
  }
  // Only now are all functions in Ids; the entry points were recorded before the first one was
  // declared.
  for (const auto &[Fn, Position] : EntryPoints) {
    const IdInfo *F = lookup(Fn);
    if (!F || F->opcode != op(spv::Op::OpFunction))
      return fail("entry point is not a function", Position,
                  op(spv::Op::OpEntryPoint));
  }
  return true;
}
