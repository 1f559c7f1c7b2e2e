//===- SymbolTable.h - GLSL symbols and the symbol table --------*- C++ -*-===//
//
// Every name a shader can refer to is a symbol: a variable (also a block, a
// block member, a struct type name or a built-in variable) or a function.
// Symbols live in a stack of levels: level 0 holds the built-ins, level 1 the
// shader's globals, each block scope one more. Functions are keyed by their
// mangled name, so overloads are distinct keys.
//
// Symbols, levels and their maps come from the current pool.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_SYMBOLTABLE_H
#define GL_PARSER_MACHINEINDEPENDENT_SYMBOLTABLE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Include/es_sl_Types.h"
#include "gl_parser/Include/NameShapes.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/StringRef.h"

#include <vector>

class ConstantUnion;
class TShHighPrecisionSwitches;
class TSlSymbolTable;

// Kind of a variable's storage.
enum TSlVariableKind : uint32_t {
  EvkOrdinary = 0,
  EvkDefaultUniform = 1,
  EvkUniformBlock = 2,
  EvkBufferBlock = 3,
  EvkShared = 4,
};

class TSlSymbol {
public:
  static void *operator new(size_t Size);
  static void operator delete(void *) {}
  static void *operator new(size_t, void *P) { return P; }
  static void operator delete(void *, void *) {}

  explicit TSlSymbol(llvm::StringRef Name)
      : NameText(Name.data()), NameLength(static_cast<uint32_t>(Name.size())) {}
  virtual ~TSlSymbol() {}

  // The key of the symbol in its level (a function's mangled name).
  virtual llvm::StringRef getName() const { return getPlainName(); }
  virtual bool isFunction() const = 0;
  virtual bool isVariable() const = 0;
  virtual TSlSymbol *clone() const = 0;
  // Writes one line to the debug sink of the request's sink record.
  virtual void dump(TInfoSinkPair &Sinks) const = 0;

  // The name as declared; the text is kept by reference.
  llvm::StringRef getPlainName() const {
    return llvm::StringRef(NameText, NameLength);
  }
  uint32_t getUniqueId() const { return UniqueId; }
  void setUniqueId(uint32_t Id) { UniqueId = Id; }
  uint64_t getRequiredExtensions() const { return Extensions; }
  void setRequiredExtensions(uint64_t Mask) { Extensions = Mask; }

protected:
  TSlSymbol(const TSlSymbol &) = default;

  const char *NameText;
  uint32_t NameLength;
  uint32_t UniqueId = 0;
  uint64_t Extensions = 0;
};

class TSlVariable final : public TSlSymbol {
public:
  TSlVariable(llvm::StringRef Name, const TSlType &T, bool IsTypeName = false)
      : TSlSymbol(Name), Type(T), TypeNameFlag(IsTypeName) {}

  bool isFunction() const override { return false; }
  bool isVariable() const override { return true; }
  TSlVariable *clone() const override;
  void dump(TInfoSinkPair &Sinks) const override;

  TSlType &getType() { return Type; }
  const TSlType &getType() const { return Type; }
  bool isUserType() const { return TypeNameFlag; }
  void setUserType(bool B) { TypeNameFlag = B; }
  ConstantUnion *getConstPointer() const { return Values; }
  void setConstPointer(ConstantUnion *V) { Values = V; }
  uint32_t getCodegenSlot() const { return CodegenSlot; }
  void setCodegenSlot(uint32_t S) { CodegenSlot = S; }
  uint32_t getVariableKind() const { return Kind; }
  void setVariableKind(uint32_t K) { Kind = K; }
  bool isFragInOut() const { return FragInOut; }
  void setFragInOut(bool B) { FragInOut = B; }
  // Set on the built-ins the context keeps across compiles; a compile that
  // must change one changes a clone.
  bool isSharedBuiltIn() const { return SharedBuiltIn; }
  void setSharedBuiltIn(bool B) { SharedBuiltIn = B; }
  bool isFunctionNameMarker() const { return FunctionNameMarker; }
  void setFunctionNameMarker(bool B) { FunctionNameMarker = B; }

private:
  TSlType Type;
  uint8_t TypeNameFlag;
  ConstantUnion *Values = nullptr;
  uint32_t CodegenSlot = 0;
  uint32_t Kind = EvkOrdinary;
  uint8_t FragInOut = 0;
  uint8_t SharedBuiltIn = 0;
  uint8_t FunctionNameMarker = 0;
};

struct TSlParameter {
  const char *name;
  uint32_t nameLength;
  TSlType *type;
};

class TSlFunction final : public TSlSymbol {
public:
  // The mangled name starts as the name and "."; addParameter appends the
  // code of each parameter type.
  TSlFunction(llvm::StringRef Name, const TSlType &ReturnType, int32_t Op = 0);

  llvm::StringRef getName() const override {
    return llvm::StringRef(Mangled.data(), Mangled.size());
  }
  bool isFunction() const override { return true; }
  bool isVariable() const override { return false; }
  TSlFunction *clone() const override;
  void dump(TInfoSinkPair &Sinks) const override;

  void addParameter(const TSlParameter &P);
  // Room for N parameters, for a caller that knows how many it adds.
  void reserveParameters(size_t N) { Params.reserve(N); }
  const TVector<TSlParameter> &getParameters() const { return Params; }
  size_t getParamCount() const { return Params.size(); }
  const TSlType &getReturnType() const { return ReturnType; }
  TSlType &getReturnType() { return ReturnType; }
  const TString &getMangledName() const { return Mangled; }
  int32_t getBuiltInOp() const { return Op; }
  void setBuiltInOp(int32_t O) { Op = O; }
  uint8_t getAuxByte() const { return AuxByte; }
  void setAuxByte(uint8_t B) { AuxByte = B; }
  bool isDefined() const { return Defined; }
  void setDefined(bool B) { Defined = B; }
  int32_t getConstantOffsetParam() const { return ConstOffsetParam; }
  void setConstantOffsetParam(int32_t I) { ConstOffsetParam = I; }
  uint32_t getNonConstantOffsetFlag() const { return NonConstOffset; }
  void setNonConstantOffsetFlag(uint32_t F) { NonConstOffset = F; }

private:
  TVector<TSlParameter> Params;
  TSlType ReturnType;
  TString Mangled;
  int32_t Op;
  uint8_t AuxByte = 0;
  uint8_t Defined = 0;
  int32_t ConstOffsetParam = -1;
  uint32_t NonConstOffset = 0;
};

class TSlSymbolTableLevel {
public:
  static void *operator new(size_t Size);
  static void operator delete(void *) {}

  // StringRef's own order; names that differ in their first byte (most of
  // the comparisons of a lookup) are ordered without a call to memcmp.
  struct TNameLess {
    bool operator()(llvm::StringRef A, llvm::StringRef B) const {
      if (!A.empty() && !B.empty() && A.front() != B.front())
        return static_cast<unsigned char>(A.front()) <
               static_cast<unsigned char>(B.front());
      return A < B;
    }
  };
  using TSymbolMap = TMap<llvm::StringRef, TSlSymbol *, TNameLess>;

  // Enters the symbol under its key; false (and the first symbol kept) when
  // the key is already there.
  bool insert(TSlSymbol *Symbol);
  // The entry for Name, which may be null; null when there is none.
  TSlSymbol *find(llvm::StringRef Name) const;
  // Drops the entry under the symbol's name, whatever symbol it holds.
  void remove(const TSlSymbol *Symbol);
  bool contains(llvm::StringRef Name) const {
    return mayHold(Name) && Map.count(Name) != 0;
  }
  // Gives every function of the level named Name the operator code.
  void setOperatorByName(const char *Name, int32_t Op);

  TSymbolMap::const_iterator begin() const { return Map.begin(); }
  TSymbolMap::const_iterator end() const { return Map.end(); }
  size_t size() const { return Map.size(); }

private:
  bool mayHold(llvm::StringRef Name) const { return KeyShapes.mayHold(Name); }

  TSymbolMap Map;
  // Most lookups go through levels that do not hold the name.
  TNameShapes KeyShapes;
};

// The lazy declaration of built-in functions: called by find after a miss in
// every level. In declare mode (TestOnly false) it declares what Name stands
// for into level 0 and answers whether a built-in name matched. The key-table
// declarer runs unless another one is installed (tests install stand-ins;
// installing null restores the key table).
using TBuiltInFunctionDeclarer = bool (*)(TSlSymbolTable &Table,
                                          llvm::StringRef Name, bool TestOnly);
void setBuiltInFunctionDeclarer(TBuiltInFunctionDeclarer Declarer);
TBuiltInFunctionDeclarer getBuiltInFunctionDeclarer();
// Runs the installed declarer, or the key table when none is installed.
bool declareBuiltInFunctionByName(TSlSymbolTable &Table, llvm::StringRef Name,
                                  bool TestOnly);

// Built-in families that the lazy declaration tries.
constexpr uint32_t NumBuiltInFamilies = 115;

class TSlSymbolTable {
public:
  TSlSymbolTable();
  ~TSlSymbolTable();
  TSlSymbolTable(const TSlSymbolTable &) = delete;
  TSlSymbolTable &operator=(const TSlSymbolTable &) = delete;

  void push();
  void pop();
  // Inserts into the innermost level.
  bool insert(TSlSymbol *Symbol);
  // Searches from the innermost level to level 0, then once more in level 0
  // after a lazy declaration.
  TSlSymbol *find(llvm::StringRef Name, bool *BuiltIn = nullptr,
                  bool *SameScope = nullptr);

  size_t getLevelCount() const { return Levels.size(); }
  TSlSymbolTableLevel *getLevel(size_t I) const { return Levels[I]; }
  TSlSymbolTableLevel *getBuiltInLevel() const;
  TSlSymbolTableLevel *getInnermostLevel() const;
  bool atBuiltInLevel() const { return Levels.size() == 1; }
  bool atGlobalLevel() const { return Levels.size() <= 2; }

  uint32_t nextUniqueId() { return ++UniqueIdCounter; }
  uint32_t getUniqueIdCounter() const { return UniqueIdCounter; }

  // Whether the lazy declaration may try family Family for this version.
  bool isBuiltInFamilyAvailable(uint32_t Family);
  const llvm::DenseMap<uint32_t, bool> &getFamilyAvailability() const {
    return Essl100Permitted;
  }

  const TShHighPrecisionSwitches *getPrecisionOverrides() const {
    return PrecisionOverrides;
  }
  void setPrecisionOverrides(const TShHighPrecisionSwitches *P) {
    PrecisionOverrides = P;
  }
  bool isEssl3() const { return Essl3; }
  void setEssl3(bool B) { Essl3 = B; }
  uint32_t getLanguage() const { return Language; }
  void setLanguage(uint32_t L) { Language = L; }
  uint32_t getVersion() const { return Version; }
  void setVersion(uint32_t V) { Version = V; }
  bool isVulkan() const { return Vulkan; }
  void setVulkan(bool B) { Vulkan = B; }
  TSlVariable *getPerVertexOutputBlock() const { return PerVertexOutputBlock; }
  // The table destroys the block with itself.
  void setPerVertexOutputBlock(TSlVariable *V) { PerVertexOutputBlock = V; }

  // Per-vertex built-ins.
  static TTypeList *makePerVertexMemberList(bool WithPointSize, bool WithClip,
                                            bool WithCull, int ClipSize,
                                            int CullSize);
  static TSlVariable *makePerVertexBlock(TTypeList *Members, bool WithPointSize,
                                         bool WithClip, bool WithCull,
                                         int ClipSize, int CullSize);
  TSlVariable *declarePerVertexBlock(TTypeList *Members, bool WithPointSize,
                                     bool WithClip, bool WithCull, int ClipSize,
                                     int CullSize);
  TSlVariable *declarePerVertexArray(llvm::StringRef Name, uint32_t Qualifier,
                                     int ArraySize, TTypeList *Members,
                                     bool WithPointSize, bool WithClip,
                                     bool WithCull, int ClipSize, int CullSize);
  void declarePerVertexMembers(bool WithPointSize, bool WithClip, bool WithCull,
                               int ClipSize, int CullSize,
                               bool NoPointSizeName);

private:
  TSlVariable *insertBuiltIn(TSlVariable *V);

  uint32_t UniqueIdCounter = 0;
  const TShHighPrecisionSwitches *PrecisionOverrides = nullptr;
  std::vector<TSlSymbolTableLevel *> Levels;
  bool Essl3 = false;
  uint32_t Language = 0;
  uint32_t Version = 0;
  llvm::DenseMap<uint32_t, bool> Essl100Permitted;
  bool Vulkan = false;
  TSlVariable *PerVertexOutputBlock = nullptr;
};

// Whether Name is a per-vertex built-in of the stage (language code).
bool isPerVertexBuiltInName(uint32_t Language, llvm::StringRef Name);

// Declares gl_PerVertex and, by stage, gl_in, gl_out and the per-vertex
// variables into level 0, unless the shader declared gl_PerVertex itself.
// With ForcePointSize the geometry and tessellation-evaluation stages get a
// gl_PointSize variable even when the block has no such member.
void declarePerVertexBuiltIns(TSlSymbolTable &Table, uint32_t Language,
                              int InputArraySize, int OutputArraySize,
                              bool WithPointSize, bool WithClip, bool WithCull,
                              int ClipSize, int CullSize, bool ForcePointSize);

#endif // GL_PARSER_MACHINEINDEPENDENT_SYMBOLTABLE_H
