//===- SPVTableGen.cpp - SPIR-V tables from the core grammar -------------===//
//
// Reads spirv.core.grammar.json and writes the tables the SPIR-V front end
// decodes and checks modules with: per opcode its name, group (from the
// instruction class) and operand layout; per operand kind its category;
// per enumerant its value and the operands it brings along.
//
// Usage: vglc-spvtablegen <grammar.json> <output.inc>
//
//===----------------------------------------------------------------------===//
#include "llvm/ADT/StringMap.h"
#include "llvm/Support/JSON.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using namespace llvm;

namespace {

struct Operand {
  unsigned Kind;
  unsigned Quantifier; // 0 one, 1 optional, 2 any number
};

struct Instruction {
  unsigned Opcode;
  std::string Name;
  unsigned Group;
  unsigned FirstOperand;
  unsigned OperandCount;
};

struct Enumerant {
  unsigned Kind;
  uint32_t Value;
  std::string Name;
  unsigned FirstParam;
  unsigned ParamCount;
};

// Instruction classes in the order of the dispatch groups.
const char *const GroupClasses[] = {
    "Miscellaneous", "Debug",     "Annotation",
    "Extension",     "Mode-Setting", "Type-Declaration",
    "Constant-Creation", "Memory", "Function",
    "Image",         "Conversion", "Composite",
    "Arithmetic",    "Bit",       "Relational_and_Logical",
    "Derivative",    "Control-Flow", "Atomic",
    "Primitive",     "Barrier",   "Group",
    "Device-Side_Enqueue", "Pipe", "Non-Uniform"};
constexpr unsigned NoGroup = 255;

int fail(const Twine &Message) {
  errs() << "vglc-spvtablegen: " << Message << "\n";
  return 1;
}

uint32_t parseValue(const json::Value &V) {
  if (auto I = V.getAsInteger())
    return uint32_t(*I);
  if (auto S = V.getAsString())
    return uint32_t(std::stoul(S->str(), nullptr, 0));
  return 0;
}

std::string quote(StringRef S) { return "\"" + S.str() + "\""; }

} // namespace

int main(int Argc, char **Argv) {
  if (Argc != 3)
    return fail("usage: vglc-spvtablegen <grammar.json> <output.inc>");
  auto Buffer = MemoryBuffer::getFile(Argv[1]);
  if (!Buffer)
    return fail(Twine("cannot read ") + Argv[1]);
  Expected<json::Value> Root = json::parse((*Buffer)->getBuffer());
  if (!Root)
    return fail(toString(Root.takeError()));
  const json::Object *Grammar = Root->getAsObject();
  if (!Grammar)
    return fail("the grammar is no object");

  // Operand kinds, in grammar order.
  std::vector<std::string> KindNames, KindCategories;
  StringMap<unsigned> KindIndex;
  const json::Array *Kinds = Grammar->getArray("operand_kinds");
  const json::Array *Insts = Grammar->getArray("instructions");
  if (!Kinds || !Insts)
    return fail("the grammar lacks its instructions or operand kinds");
  for (const json::Value &K : *Kinds) {
    const json::Object *O = K.getAsObject();
    StringRef Name = O->getString("kind").value_or("");
    KindIndex[Name] = KindNames.size();
    KindNames.push_back(Name.str());
    KindCategories.push_back(O->getString("category").value_or("").str());
  }
  // Composite kinds name their two bases.
  std::vector<std::pair<unsigned, unsigned>> Bases(KindNames.size(), {0, 0});
  for (const json::Value &K : *Kinds) {
    const json::Object *O = K.getAsObject();
    if (const json::Array *B = O->getArray("bases"))
      if (B->size() == 2)
        Bases[KindIndex[O->getString("kind").value_or("")]] = {
            KindIndex[(*B)[0].getAsString().value_or("")],
            KindIndex[(*B)[1].getAsString().value_or("")]};
  }

  auto readOperands = [&](const json::Array *List,
                          std::vector<Operand> &Out) -> bool {
    if (!List)
      return true;
    for (const json::Value &V : *List) {
      const json::Object *O = V.getAsObject();
      StringRef Kind = O->getString("kind").value_or("");
      auto It = KindIndex.find(Kind);
      if (It == KindIndex.end())
        return false;
      StringRef Q = O->getString("quantifier").value_or("");
      Out.push_back({It->second, Q == "?" ? 1u : Q == "*" ? 2u : 0u});
    }
    return true;
  };

  std::vector<Operand> Operands;
  std::vector<Instruction> Instructions;
  for (const json::Value &V : *Insts) {
    const json::Object *O = V.getAsObject();
    Instruction I;
    I.Opcode = unsigned(O->getInteger("opcode").value_or(0));
    I.Name = O->getString("opname").value_or("").str();
    StringRef Class = O->getString("class").value_or("");
    I.Group = NoGroup;
    for (unsigned G = 0; G < std::size(GroupClasses); ++G)
      if (Class == GroupClasses[G])
        I.Group = G;
    I.FirstOperand = Operands.size();
    if (!readOperands(O->getArray("operands"), Operands))
      return fail("unknown operand kind in " + I.Name);
    I.OperandCount = Operands.size() - I.FirstOperand;
    Instructions.push_back(I);
  }
  std::sort(Instructions.begin(), Instructions.end(),
            [](const Instruction &A, const Instruction &B) {
              return A.Opcode < B.Opcode;
            });

  std::vector<Operand> Params;
  std::vector<Enumerant> Enumerants;
  for (const json::Value &K : *Kinds) {
    const json::Object *O = K.getAsObject();
    const json::Array *List = O->getArray("enumerants");
    if (!List)
      continue;
    unsigned Kind = KindIndex[O->getString("kind").value_or("")];
    std::map<uint32_t, Enumerant> ByValue;
    for (const json::Value &E : *List) {
      const json::Object *EO = E.getAsObject();
      uint32_t Value = parseValue(*EO->get("value"));
      if (ByValue.count(Value))
        continue; // an alias of an earlier name
      Enumerant En{Kind, Value, EO->getString("enumerant").value_or("").str(),
                   unsigned(Params.size()), 0};
      if (!readOperands(EO->getArray("parameters"), Params))
        return fail("unknown parameter kind in " + En.Name);
      En.ParamCount = Params.size() - En.FirstParam;
      ByValue[Value] = En;
    }
    for (auto &P : ByValue)
      Enumerants.push_back(P.second);
  }

  std::error_code EC;
  raw_fd_ostream OS(Argv[2], EC);
  if (EC)
    return fail(Twine("cannot write ") + Argv[2]);
  OS << "// Generated by vglc-spvtablegen from spirv.core.grammar.json "
        "(version "
     << Grammar->getInteger("major_version").value_or(0) << "."
     << Grammar->getInteger("minor_version").value_or(0) << ", revision "
     << Grammar->getInteger("revision").value_or(0) << "). Do not edit.\n\n";

  OS << "enum SPVOperandKind : uint8_t {\n";
  for (const std::string &N : KindNames)
    OS << "  SPVKind" << N << ",\n";
  OS << "  SPVKindCount\n};\n\n";

  OS << "static const SPVOperandKindInfo SPVOperandKinds[] = {\n";
  for (unsigned K = 0; K < KindNames.size(); ++K) {
    StringRef C = KindCategories[K];
    const char *Cat = C == "BitEnum"     ? "SPVCategoryBitEnum"
                      : C == "ValueEnum" ? "SPVCategoryValueEnum"
                      : C == "Id"        ? "SPVCategoryId"
                      : C == "Literal"   ? "SPVCategoryLiteral"
                                         : "SPVCategoryComposite";
    OS << "  {" << quote(KindNames[K]) << ", " << Cat << ", "
       << Bases[K].first << ", " << Bases[K].second << "},\n";
  }
  OS << "};\n\n";

  OS << "static const SPVOperandDesc SPVInstructionOperands[] = {\n";
  for (const Operand &O : Operands)
    OS << "  {" << O.Kind << ", " << O.Quantifier << "},\n";
  OS << "  {0, 0}\n};\n\n";

  OS << "static const SPVInstructionDesc SPVInstructions[] = {\n";
  for (const Instruction &I : Instructions)
    OS << "  {" << I.Opcode << ", " << I.Group << ", " << quote(I.Name) << ", "
       << I.FirstOperand << ", " << I.OperandCount << "},\n";
  OS << "};\n\n";

  OS << "static const SPVOperandDesc SPVEnumerantParameters[] = {\n";
  for (const Operand &O : Params)
    OS << "  {" << O.Kind << ", " << O.Quantifier << "},\n";
  OS << "  {0, 0}\n};\n\n";

  OS << "static const SPVEnumerantDesc SPVEnumerants[] = {\n";
  for (const Enumerant &E : Enumerants)
    OS << "  {" << E.Kind << ", " << E.Value << "u, " << quote(E.Name) << ", "
       << E.FirstParam << ", " << E.ParamCount << "},\n";
  OS << "};\n";
  return 0;
}
