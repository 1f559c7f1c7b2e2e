//===- BuiltInVariables.h - Built-in variable tables ------------*- C++ -*-===//
//
// The built-in variables and constants of every stage are built once per
// compiler context as ready symbols, in four sets (ESSL 3.x and ESSL 1.00,
// each with high and with medium built-in precision). A compile inserts the
// lists that fit its stage into its symbol table, giving each symbol a fresh
// unique id. The symbols live in the pool that was current when the tables
// were built and are shared by every compile of the context.
//
// The few built-in variables that depend on the request (gl_PointCoord,
// gl_DepthRange, the Vulkan vertex indices, the ESSL 1.00 fragment output
// arrays) are made per compile.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_BUILTINVARIABLES_H
#define GL_PARSER_MACHINEINDEPENDENT_BUILTINVARIABLES_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/SmallVector.h"

#include <cstdint>

class TParseContext;
class TSlSymbolTable;
class TSlVariable;

// The lists of one set, by front-end stage.
struct TBuiltInVariableSet {
  llvm::SmallVector<TSlVariable *, 64> common;
  llvm::SmallVector<TSlVariable *, 64> fragment;
  llvm::SmallVector<TSlVariable *, 16> vertex;
  llvm::SmallVector<TSlVariable *, 16> geometry;
  llvm::SmallVector<TSlVariable *, 16> tessControl;
  llvm::SmallVector<TSlVariable *, 16> tessEvaluation;
  llvm::SmallVector<TSlVariable *, 16> compute;

  // The list of a front-end stage (0 vertex ... 5 compute); null otherwise.
  const llvm::SmallVectorImpl<TSlVariable *> *stageList(uint32_t Stage) const;
};

// The context's table object. Build it with the context's pool current.
class TBuiltInVariableTables {
public:
  enum : unsigned {
    Essl3High = 0,
    Essl3Medium = 1,
    Essl1High = 2,
    Essl1Medium = 3,
    NumSets = 4
  };

  TBuiltInVariableTables();
  ~TBuiltInVariableTables() = default;
  TBuiltInVariableTables(const TBuiltInVariableTables &) = delete;
  TBuiltInVariableTables &operator=(const TBuiltInVariableTables &) = delete;

  TBuiltInVariableSet &getSet(unsigned I) { return Sets[I]; }
  // The set a compile of the version uses with its built-in precision.
  TBuiltInVariableSet &selectSet(uint32_t Version, uint32_t Precision) {
    bool High = Precision == 3;
    if (Version >= 300)
      return Sets[High ? Essl3High : Essl3Medium];
    return Sets[High ? Essl1High : Essl1Medium];
  }

private:
  TBuiltInVariableSet Sets[NumSets];
};

void initializeBuiltInVariablesESSL3(TBuiltInVariableSet &Set,
                                     uint32_t Precision);
void initializeBuiltInVariablesESSL1(TBuiltInVariableSet &Set,
                                     uint32_t Precision);

// Inserts every symbol of the list into the innermost level, each with the
// table's next unique id; a name the level holds already keeps its symbol.
void insertBuiltInVariableList(TSlSymbolTable &Table,
                               const llvm::SmallVectorImpl<TSlVariable *> &L);

// Per compile of an ESSL 1.00 shader of front-end kind Kind (0, 1, 6 or 7).
void insertBuiltInVariablesESSL1(uint32_t Kind, TSlSymbolTable &Table,
                                 uint32_t Precision,
                                 const TBuiltInVariableSet &Set);
// Per compile of an ESSL 3.x shader of front-end stage Stage (0 to 5).
void InitializeVendorBuiltIns(uint32_t Stage, TSlSymbolTable &Table,
                              const TBuiltInVariableSet &Set,
                              uint32_t Precision);
// gl_PointCoord of a fragment shader, with the request's input precision.
void InitializePointCoord(TSlSymbolTable &Table, uint32_t Precision);
// gl_DepthRangeParameters and gl_DepthRange; gl_DepthRange also joins the
// parse context's interface variables.
void InitializeDepthRange(TSlSymbolTable &Table, TParseContext &Context);

#endif // GL_PARSER_MACHINEINDEPENDENT_BUILTINVARIABLES_H
