//===- SPVModuleChecker.h - Checks of an untrusted SPIR-V module -*- C++ -*-===//
//
// A SPIR-V module comes from the client and is read only after it has been
// checked: every instruction against the core grammar (word counts, operand
// kinds, ids below the bound, strings, enumerants, literal widths), and the
// module's structure (section order, single definitions, forward references
// only where SPIR-V allows them, functions and blocks, merges, recursion,
// type shapes and sizes). The code generator's pre-scan feeds it each
// instruction in module order and then calls finish.
//
// A failure leaves one line, "Invalid SPIR-V module: <reason> (<OpName> at
// word <N>)", in error().
//
//===----------------------------------------------------------------------===//
#ifndef SPIR_V_CODEGEN_SPVMODULECHECKER_H
#define SPIR_V_CODEGEN_SPVMODULECHECKER_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class SPVModuleChecker {
public:
  // SPIR-V's universal limits.
  static constexpr uint32_t MaxIdBound = 4194303;
  static constexpr uint32_t MaxStructMembers = 16383;
  static constexpr uint32_t MaxFunctionParameters = 255;
  static constexpr uint32_t MaxSwitchPairs = 16383;
  static constexpr uint32_t MaxCompositeDepth = 255;

  SPVModuleChecker(const uint32_t *Words, uint32_t WordCount, uint32_t IdBound);

  // Checks the instruction at word Position; false with error() set.
  bool checkInstruction(uint32_t Position);
  // The checks of the whole module once every instruction has passed.
  bool finish();
  const std::string &error() const { return Error; }

  // The width in bits of a scalar integer or float type id (0 otherwise).
  uint32_t scalarWidth(uint32_t TypeId) const;

private:
  struct IdInfo {
    uint16_t opcode = 0;
    uint32_t typeId = 0;
    uint32_t position = 0;
    // Functions: the index in Functions.
    uint32_t function = ~0u;
  };
  struct TypeInfo {
    uint32_t depth = 0;
    uint64_t byteSize = 0;
    uint64_t slots = 0;
  };
  struct FunctionInfo {
    uint32_t id = 0;
    uint32_t position = 0;
    llvm::SmallVector<uint32_t, 4> callees;
    bool hasBody = false;
  };
  struct PendingRef {
    uint32_t id;
    uint32_t position;
    uint16_t opcode;
    bool label;
  };

  bool fail(const char *Reason, uint32_t Position, uint32_t Opcode);
  bool checkOperands(uint32_t Position, uint32_t Opcode, uint32_t WordCount);
  bool checkSection(uint32_t Position, uint32_t Opcode);
  bool checkFunctionStructure(uint32_t Position, uint32_t Opcode,
                              uint32_t WordCount);
  bool checkDefinition(uint32_t Position, uint32_t Opcode, uint32_t WordCount);
  bool checkType(uint32_t Position, uint32_t Opcode, uint32_t WordCount);
  bool checkConstant(uint32_t Position, uint32_t Opcode, uint32_t WordCount);
  bool isForwardAllowed(uint32_t Opcode, unsigned OperandIndex) const;
  bool isType(uint32_t Id) const;
  const IdInfo *lookup(uint32_t Id) const;

  const uint32_t *Words;
  uint32_t WordCount;
  uint32_t IdBound;
  std::string Error;

  llvm::DenseMap<uint32_t, IdInfo> Ids;
  llvm::DenseMap<uint32_t, TypeInfo> Types;
  // Opcode and operands of each non-aggregate type.
  std::set<std::vector<uint32_t>> TypeShapes;
  llvm::DenseMap<uint32_t, uint32_t> ForwardPointers;
  std::vector<FunctionInfo> Functions;
  std::vector<PendingRef> Pending;
  // Labels referenced by the current function, checked at its end.
  std::vector<PendingRef> PendingLabels;
  llvm::DenseMap<uint32_t, uint32_t> LabelFunction;
  std::vector<std::pair<uint32_t, uint32_t>> EntryPoints;

  unsigned Section = 0;
  // Function state: 0 outside, 1 after OpFunction or a parameter, 2 inside
  // a block, 3 after a terminator.
  unsigned FunctionState = 0;
  uint32_t CurrentFunction = ~0u;
  unsigned BlocksInFunction = 0;
  bool FirstBlockOpen = false;
  uint32_t PendingMerge = 0;
  uint32_t ParametersLeft = 0;
};

#endif // SPIR_V_CODEGEN_SPVMODULECHECKER_H
