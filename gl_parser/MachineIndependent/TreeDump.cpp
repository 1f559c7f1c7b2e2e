//===- TreeDump.cpp - Syntax-tree text dump -------------------------------===//
//
// A traversal whose callbacks print one line per node: the position padded
// to six characters, two blanks per level of depth, then the node. Selection,
// loop and branch nodes walk their own children so that their labels
// ("Condition", "Loop Body", ...) sit between them.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/TreeDump.h"

#include "gl_core/OsUtils.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "llvm/VGPU/ClientMessages.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Prints a syntax tree by running a traversal whose callbacks each write text to the debug sink.
// dumpTree sets up a TTreeDumper on the stack, installs the visit functions, points it at the
// caller's sinks and starts at the root. Each callback gets the base traverser, casts it back
// through dumper(), and starts its lines with prefix(), which reads the shared depth. Callbacks
// returning true leave the descent to the traverser, while selection, loop and branch return false
// after walking their children themselves. dumpTreeToFile and dumpTreeToSinks wrap dumpTree and
// differ in where the finished text goes.
struct TTreeDumper : TAstTraverser {
  TInfoSinkPair *Sinks = nullptr;

  TInfoSink &out() { return Sinks->debug; }

  void prefix(TSourceLoc Pos) {
    char Buf[64];
    int Len = formatSourcePos(Pos, Buf);
    TInfoSink &O = out();
    O.append(Buf);
    // Len is the number of characters written for the position: a 4-character position gets two
    // blanks here, and one of 6 or more gets none.
    for (int I = Len; I < 6; ++I)
      O.append(" ");
    for (int I = 0; I < depth; ++I)
      O.append("  ");
  }
};

// The cast is unchecked, so these callbacks may be installed only on a TTreeDumper, as dumpTree
// does.
TTreeDumper *dumper(TAstTraverser *T) { return static_cast<TTreeDumper *>(T); }

const char *precisionName(uint32_t P) {
  switch (P) {
  case EbpLow:
    return "lowp";
  case EbpMedium:
    return "mediump";
  case EbpHigh:
    return "highp";
  default:
    return "undefined";
  }
}

// " (<type>) (<precision>)\n"
void typeAndPrecision(TInfoSink &O, TAstTypedNode *N) {
  O.append(" (");
  O.appendString(N->getType().toString());
  O.append(")");
  O.append(" (");
  O.append(precisionName(N->getPrecision()));
  O.append(")");
  O.append("\n");
}

bool visitSymbol(TAstSymbolNode *N, TAstTraverser *T) {
  TTreeDumper *D = dumper(T);
  D->prefix(N->getLine());
  char Buf[100];
  std::string Name = N->getName().str();
  vglc::osSnprintf(Buf, sizeof(Buf), "'%s' (%s) (%s)\n", Name.c_str(),
                   N->getType().toString().c_str(),
                   precisionName(N->getPrecision()));
  D->out().append(Buf);
  return true;
}

bool visitConstant(TAstConstantNode *N, TAstTraverser *T) {
  TTreeDumper *D = dumper(T);
  const ConstantUnion *V = N->getUnionArrayPointer();
  // One line is printed per component, so a 3-component constant gives three lines, each with its
  // own position and indentation.
  uint32_t Count = N->getType().getTotalComponentCount();
  for (uint32_t I = 0; I < Count; ++I) {
    D->prefix(N->getLine());
    char Buf[300];
    switch (V[I].getType()) {
    case EbtFloat:
      vglc::osSnprintf(Buf, sizeof(Buf), "%f (%s)",
                       static_cast<double>(V[I].getFConst()), "const float");
      D->out().append(Buf);
      D->out().append("\n");
      break;
    case EbtInt:
    case EbtUint:
      vglc::osSnprintf(Buf, sizeof(Buf), "%d (%s)", V[I].getIConst(),
                       "const int");
      D->out().append(Buf);
      D->out().append("\n");
      break;
    case EbtBool:
      D->out().append(V[I].getBConst() ? "true" : "false");
      D->out().append(" (");
      D->out().append("const bool");
      D->out().append(")");
      D->out().append("\n");
      break;
    default:
      // The message goes to the info sink rather than into the dump, and the loop carries on with
      // the next component.
      writeInternalError(D->Sinks->info, N->getLine(), "Unknown constant");
      break;
    }
  }
  return true;
}

bool visitBinary(bool, TAstBinaryNode *N, TAstTraverser *T) {
  TTreeDumper *D = dumper(T);
  D->prefix(N->getLine());
  // The name lookup can give null for an operator without a name; the placeholder keeps a null
  // pointer out of append.
  const char *Name = getBinaryOperatorName(N->getOp());
  D->out().append(Name ? Name : "<unknown binary op>");
  typeAndPrecision(D->out(), N);
  return true;
}

bool visitUnary(bool, TAstUnaryNode *N, TAstTraverser *T) {
  TTreeDumper *D = dumper(T);
  D->prefix(N->getLine());
  const char *Name = getUnaryOperatorName(N->getOp());
  D->out().append(Name ? Name : "<unknown unary op>");
  typeAndPrecision(D->out(), N);
  return true;
}

bool visitAggregate(bool, TAstAggregateNode *N, TAstTraverser *T) {
  TTreeDumper *D = dumper(T);
  TInfoSink &O = D->out();
  std::string Name = N->getName().str();
  switch (N->getOp()) {
  // An aggregate whose operator was never set is reported inside the dump itself, without a
  // position, and the walk goes on into its children.
  case EOpNull:
    O.append("ERROR: ");
    O.append("node is still EOpNull!");
    O.append("\n");
    return true;
  case EOpSequence:
    D->prefix(N->getLine());
    O.append("Sequence\n");
    return true;
  case EOpFunctionCall:
    D->prefix(N->getLine());
    O.append("Function Call: ");
    O.append(Name.c_str());
    typeAndPrecision(O, N);
    return true;
  case EOpFunction:
    D->prefix(N->getLine());
    O.append("Function - ");
    O.append(getBasicTypeName(N->getBasicType()));
    O.append(" ");
    O.append(Name.c_str());
    O.append("\n");
    return true;
  case EOpParameters:
    D->prefix(N->getLine());
    O.append("Function Parameters: ");
    O.append(" (");
    O.append(precisionName(N->getPrecision()));
    O.append(")");
    O.append("\n");
    return true;
  case EOpComma:
    D->prefix(N->getLine());
    O.append("Comma\n");
    return true;
  // Every other aggregate operator is printed by its table name with type and precision, so a new
  // operator needs a case here only if its line must look different.
  default: {
    D->prefix(N->getLine());
    const char *OpName = getAggregateOperatorName(N->getOp());
    O.append(OpName ? OpName : "Bad aggregation op");
    typeAndPrecision(O, N);
    return true;
  }
  }
}

// Lets callers pass optional children without testing them; a null child prints nothing.
void walk(TAstNode *N, TAstTraverser *T) {
  if (N)
    N->traverse(T);
}

bool visitSelection(bool, TAstSelectionNode *N, TAstTraverser *T) {
  TTreeDumper *D = dumper(T);
  TInfoSink &O = D->out();
  D->prefix(N->getLine());
  O.append("Test condition and select");
  O.append(" (");
  O.appendString(N->getType().toString());
  O.append(")\n");
  // The depth is raised by hand because this callback walks the children itself. It puts the
  // labels one level below the selection's own line.
  ++T->depth;
  D->prefix(N->getLine());
  O.append("Condition\n");
  walk(N->getCondition(), T);
  D->prefix(N->getLine());
  // A missing true block is stated in the dump, whereas a missing false block leaves no line at
  // all.
  if (!N->getTrueBlock()) {
    O.append("true case is null\n");
  } else {
    O.append("true case\n");
    walk(N->getTrueBlock(), T);
  }
  if (N->getFalseBlock()) {
    D->prefix(N->getLine());
    O.append("false case\n");
    walk(N->getFalseBlock(), T);
  }
  // Must balance the increment above, or every node printed after this one would be indented too
  // far.
  --T->depth;
  // False keeps the traverser from descending again, which would print the children a second time.
  return false;
}

bool visitLoop(bool, TAstLoopNode *N, TAstTraverser *T) {
  TTreeDumper *D = dumper(T);
  TInfoSink &O = D->out();
  D->prefix(N->getLine());
  O.append("Loop with condition ");
  // A loop that runs its body before the test reads "Loop with condition not tested first".
  if (!N->testFirst)
    O.append("not ");
  O.append("tested first\n");
  ++T->depth;
  D->prefix(N->getLine());
  if (N->condition) {
    O.append("Loop Condition\n");
    walk(N->condition, T);
  } else {
    O.append("No loop condition\n");
  }
  D->prefix(N->getLine());
  if (N->body) {
    O.append("Loop Body\n");
    walk(N->body, T);
  } else {
    O.append("No loop body\n");
  }
  // Condition and body get a line even when absent; the terminal expression is mentioned only when
  // there is one.
  if (N->terminal) {
    D->prefix(N->getLine());
    O.append("Loop Terminal Expression\n");
    walk(N->terminal, T);
  }
  --T->depth;
  return false;
}

bool visitBranch(bool, TAstBranchNode *N, TAstTraverser *T) {
  TTreeDumper *D = dumper(T);
  TInfoSink &O = D->out();
  D->prefix(N->getLine());
  switch (N->flowOp) {
  case EOpKill:
    O.append("Branch: Kill");
    break;
  case EOpReturn:
    O.append("Branch: Return");
    break;
  case EOpBreak:
    O.append("Branch: Break");
    break;
  case EOpContinue:
    O.append("Branch: Continue");
    break;
  default:
    O.append("Branch: Unknown Branch");
    break;
  }
  // The expression follows without a label of its own, one level deeper, and the line above ends
  // in "with expression" to announce it.
  if (N->expression) {
    O.append(" with expression\n");
    ++T->depth;
    walk(N->expression, T);
    --T->depth;
  } else {
    O.append("\n");
  }
  return false;
}

} // namespace

void dumpTree(TInfoSinkPair &Sinks, TAstNode *Root) {
  if (!Root)
    return;
  TTreeDumper D;
  D.visitSymbol = visitSymbol;
  D.visitConstant = visitConstant;
  D.visitBinary = visitBinary;
  D.visitUnary = visitUnary;
  D.visitSelection = visitSelection;
  D.visitAggregate = visitAggregate;
  D.visitLoop = visitLoop;
  D.visitBranch = visitBranch;
  // Visiting before the children puts a parent's line above theirs, which the indented layout
  // depends on.
  D.preVisit = true;
  D.postVisit = false;
  D.rightToLeft = false;
  D.depth = 0;
  // Has to be set before the traversal starts, since out() dereferences this pointer in the
  // callbacks.
  D.Sinks = &Sinks;
  Root->traverse(&D);
}

std::string treeDumpPath(const char *DumpName, const char *DumpDirectory) {
  std::string Name = DumpName ? DumpName : "";
  // Both slash kinds count as separators on every platform: "shaders/a.frag" and "shaders\a.frag"
  // both become "a.frag".
  size_t Slash = Name.find_last_of("/\\");
  if (Slash != std::string::npos)
    Name.erase(0, Slash + 1);
  // A name ending in a separator is empty by now, and "." or ".." would name a directory, so these
  // fall back to "temp".
  if (Name.empty() || Name == "." || Name == "..")
    Name = "temp";
  std::string Path;
  if (DumpDirectory && *DumpDirectory) {
    Path = DumpDirectory;
    if (Path.back() != '/')
      Path += '/';
  }
  // The extension is appended, not substituted: "a.frag" with directory "out" gives
  // "out/a.frag.ast". A null or empty directory leaves a bare file name.
  return Path + Name + ".ast";
}

void dumpTreeToFile(TAstBuilder &, TAstNode *Root, const char *DumpName,
                    const char *DumpDirectory) {
  if (!Root || !DumpName)
    return;
  // Local sinks keep the dump apart from the request's own log. Internal errors collected in the
  // info half are dropped with it.
  TInfoSinkPair Sinks;
  Sinks.info.setFlags(TInfoSink::KeepText);
  Sinks.debug.setFlags(TInfoSink::KeepText);
  dumpTree(Sinks, Root);
  std::string Path = treeDumpPath(DumpName, DumpDirectory);
  FILE *F = std::fopen(Path.c_str(), "w");
  if (!F)
    return;
  // Text refers to the string inside the local sink, so it is valid only while Sinks lives.
  const std::string &Text = Sinks.debug.getText();
  std::fwrite(Text.data(), 1, Text.size(), F);
  std::fclose(F);
}

void dumpTreeToSinks(TInfoSinkPair &Sinks, TAstNode *Root) {
  if (!Root)
    return;
  // Kept, then printed through the client in one piece.
  uint32_t Saved = Sinks.debug.getFlags();
  // Marks the end of what the sink already holds, so that only the new dump is printed and not
  // earlier debug text.
  size_t Start = Sinks.debug.size();
  Sinks.debug.setFlags(TInfoSink::KeepText);
  dumpTree(Sinks, Root);
  // The caller's flags come back before printing; the dump text itself stays in the sink.
  Sinks.debug.setFlags(Saved);
  vgpu::printToClient(Sinks.debug.getText().c_str() + Start);
}
