//===- SymbolTable.cpp - GLSL symbols and the symbol table ----------------===//
//
// Symbol copies and dumps, levels, the table with its lazy-declaration retry
// and built-in family availability, and the per-vertex built-ins.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/SymbolTable.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/MachineIndependent/Initialize.h"

#include <atomic>
#include <cstring>

// Implements the symbols and scoped levels behind name lookup, and declares the per-vertex
// built-ins. A lookup walks from the innermost level outward; after a miss the declarer may add
// built-ins to level 0, which is then searched once more. The per-vertex part builds member lists,
// block types and variables, numbers them from the table's counter and puts them into level 0 too.
// Symbols and levels come from the current pool, so deleting one runs its destructor but frees no
// memory, and a table must be destroyed before the pool mark that covers its levels is popped.
static void *poolAllocate(size_t Size) {
  void *P = GetGlobalPoolAllocator().allocate(Size);
  // An operator new that may throw must not return null, because the constructor would then run on
  // a null address; the pool's null is turned into an exception here.
  if (!P)
    throw std::bad_alloc();
  return P;
}

void *TSlSymbol::operator new(size_t Size) { return poolAllocate(Size); }
void *TSlSymbolTableLevel::operator new(size_t Size) {
  return poolAllocate(Size);
}

//===----------------------------------------------------------------------===//
// Variables and functions
//===----------------------------------------------------------------------===//

TSlVariable *TSlVariable::clone() const {
  // A slot belongs to one variable, so a variable that already has one must not be cloned. The
  // clone would start with slot 0.
  VGPU_ASSERT(CodegenSlot == 0,
              "cloning a variable that holds a code-generation slot");
  // The copy refers to the same name text as the original. SharedBuiltIn is left at 0, so a clone
  // of a built-in kept across compiles counts as the compile's own and may be changed.
  auto *V = new TSlVariable(getPlainName(), Type, TypeNameFlag);
  V->UniqueId = UniqueId;
  V->Extensions = Extensions;
  V->Kind = Kind;
  V->FragInOut = FragInOut;
  V->FunctionNameMarker = FunctionNameMarker;
  if (Values) {
    // One ConstantUnion is copied below, which covers a scalar; a vector or struct constant would
    // lose all components after the first.
    VGPU_ASSERT(Type.getTotalComponentCount() == 1 && !Type.getStruct(),
                "cloning a constant of more than one component");
    V->Values =
        new (poolAllocate(sizeof(ConstantUnion))) ConstantUnion(*Values);
  }
  return V;
}

void TSlVariable::dump(TInfoSinkPair &Sinks) const {
  TInfoSink &Out = Sinks.debug;
  llvm::StringRef N = getPlainName();
  // The name is a pointer and a length with no promised terminator, hence the counted append.
  Out.appendCounted(N.data(), N.size());
  Out.append(": ");
  Out.append(getQualifierName(Type.getQualifier()));
  Out.append(" ");
  Out.append(getBasicTypeName(Type.getBasicType()));
  // The suffix only marks an array; the 0 is fixed text and not the array's size.
  if (Type.isArray())
    Out.append("[0]");
  Out.append("\n");
}

// A function foo starts with the key "foo.", which is also its complete key when it takes no
// parameters.
TSlFunction::TSlFunction(llvm::StringRef Name, const TSlType &Ret, int32_t Op)
    : TSlSymbol(Name), ReturnType(Ret), Mangled(Name.data(), Name.size()),
      Op(Op) {
  Mangled += '.';
}

// Extends the key along with the parameter list. With type codes A and B, "foo." becomes "foo.A"
// and then "foo.A.B"; the check on the last character avoids a second dot after the name. Add
// every parameter before the function is inserted into a level, because the level's map key points
// into this string.
void TSlFunction::addParameter(const TSlParameter &P) {
  Params.push_back(P);
  if (Mangled.empty() || Mangled.back() != '.')
    Mangled += '.';
  Mangled += P.type->getMangledName();
}

TSlFunction *TSlFunction::clone() const {
  auto *F = new TSlFunction(getPlainName(), ReturnType, Op);
  F->UniqueId = UniqueId;
  F->Extensions = Extensions;
  // The finished key is copied whole, and the loop below fills Params directly: going through
  // addParameter would append the type codes a second time.
  F->Mangled = Mangled;
  F->AuxByte = AuxByte;
  F->Defined = Defined;
  F->ConstOffsetParam = ConstOffsetParam;
  F->NonConstOffset = NonConstOffset;
  for (const TSlParameter &P : Params) {
    TSlParameter Copy = P;
    // Each parameter gets a type object of its own, so changing a type in the clone leaves the
    // original function alone. The parameter name is still shared by pointer.
    Copy.type = newPoolObject<TSlType>(*P.type);
    F->Params.push_back(Copy);
  }
  return F;
}

void TSlFunction::dump(TInfoSinkPair &Sinks) const {
  TInfoSink &Out = Sinks.debug;
  llvm::StringRef N = getPlainName();
  Out.appendCounted(N.data(), N.size());
  Out.append(": ");
  Out.append(getBasicTypeName(ReturnType.getBasicType()));
  Out.append(" ");
  Out.appendString(Mangled);
  Out.append("\n");
}

//===----------------------------------------------------------------------===//
// Levels
//===----------------------------------------------------------------------===//

bool TSlSymbolTableLevel::insert(TSlSymbol *Symbol) {
  // The map key is a view of the symbol's own text, so the symbol must outlive the entry and keep
  // its name unchanged while it is in the level.
  llvm::StringRef Name = Symbol->getName();
  // The shape has to be recorded, or find would reject the name before looking in the map.
  // Recording it for a duplicate that emplace then refuses does no harm, as the map has the last
  // word.
  KeyShapes.add(Name);
  return Map.emplace(Name, Symbol).second;
}

TSlSymbol *TSlSymbolTableLevel::find(llvm::StringRef Name) const {
  // The filter can rule a name out but not confirm it; remove leaves the recorded shapes as they
  // are, so a removed name may still pass and then miss in the map.
  if (!mayHold(Name))
    return nullptr;
  auto It = Map.find(Name);
  return It == Map.end() ? nullptr : It->second;
}

void TSlSymbolTableLevel::remove(const TSlSymbol *Symbol) {
  Map.erase(Symbol->getName());
}

void TSlSymbolTableLevel::setOperatorByName(const char *Name, int32_t Op) {
  // Keys are mangled, so a plain name cannot be looked up directly. The whole level is scanned and
  // every overload matches: "foo.A" and "foo.B" both take the operator given for foo.
  for (auto &Entry : Map) {
    TSlSymbol *S = Entry.second;
    if (!S || !S->isFunction())
      continue;
    VGPU_ASSERT(Name, "operator assignment without a function name");
    if (S->getPlainName() == Name)
      static_cast<TSlFunction *>(S)->setBuiltInOp(Op);
  }
}

//===----------------------------------------------------------------------===//
// The lazy-declaration hook
//===----------------------------------------------------------------------===//

static std::atomic<TBuiltInFunctionDeclarer> TheDeclarer{nullptr};

// The hook is one per process, not per table, so installing a declarer affects lookups in all
// tables and threads. Passing null brings the key table back.
void setBuiltInFunctionDeclarer(TBuiltInFunctionDeclarer D) {
  TheDeclarer.store(D);
}

TBuiltInFunctionDeclarer getBuiltInFunctionDeclarer() {
  return TheDeclarer.load();
}

bool declareBuiltInFunctionByName(TSlSymbolTable &Table, llvm::StringRef Name,
                                  bool TestOnly) {
  // Loaded once, so the null test and the call use the same pointer even if another thread
  // installs a different declarer in between.
  TBuiltInFunctionDeclarer D = TheDeclarer.load();
  return D ? D(Table, Name, TestOnly)
           : declareBuiltInFunctionFromKeys(Table, Name, TestOnly);
}

//===----------------------------------------------------------------------===//
// The table
//===----------------------------------------------------------------------===//

// Families that ESSL 1.00 shaders may use: abs, acos, all, any, asin, atan,
// ceil, clamp, cos, cross, degrees, distance, dot, equal, exp, exp2,
// faceforward, floor, fract, greaterThan, greaterThanEqual, inversesqrt,
// length, lessThan, lessThanEqual, log, log2, matrixCompMult, max, min, mix,
// mod, normalize, not, notEqual, pow, radians, reflect, refract, sign, sin,
// smoothstep, sqrt, step, tan, texture, textureProj, textureLod,
// textureProjLod.
static const uint32_t Essl100Families[] = {
    0,  1,  3,  4,  5,  7,  14, 15, 16, 18, 19, 21, 22, 23, 24, 25, 26,
    31, 33, 35, 36, 44, 47, 48, 49, 51, 52, 53, 54, 55, 56, 57, 59, 60,
    61, 68, 69, 70, 71, 74, 75, 77, 78, 79, 80, 85, 87, 89, 91};

TSlSymbolTable::TSlSymbolTable() {
  // Every family gets an explicit false first, then the listed ones are switched on. Family 2, for
  // instance, is not in the list and stays unavailable below version 300.
  for (uint32_t F = 0; F < NumBuiltInFamilies; ++F)
    Essl100Permitted[F] = false;
  for (uint32_t F : Essl100Families)
    Essl100Permitted[F] = true;
}

// Popping destroys the levels but not the symbols in them, since the maps hold plain pointers;
// symbol memory goes away with the pool. The output block is owned separately and may be null.
TSlSymbolTable::~TSlSymbolTable() {
  while (!Levels.empty())
    pop();
  delete PerVertexOutputBlock;
}

// The first push creates level 0, the built-in level, and must come before any insertion.
void TSlSymbolTable::push() { Levels.push_back(new TSlSymbolTableLevel()); }

void TSlSymbolTable::pop() {
  VGPU_ASSERT(!Levels.empty(), "symbol table pop without a level");
  delete Levels.back();
  Levels.pop_back();
}

// Only the innermost level is checked for a duplicate, so a name may hide one from an outer level.
// False means this level already had the key.
bool TSlSymbolTable::insert(TSlSymbol *Symbol) {
  VGPU_ASSERT(!Levels.empty(), "symbol table insertion without a level");
  return Levels.back()->insert(Symbol);
}

TSlSymbolTableLevel *TSlSymbolTable::getBuiltInLevel() const {
  VGPU_ASSERT(!Levels.empty(), "symbol table without a level");
  return Levels.front();
}

TSlSymbolTableLevel *TSlSymbolTable::getInnermostLevel() const {
  VGPU_ASSERT(!Levels.empty(), "symbol table without a level");
  return Levels.back();
}

// BuiltIn and SameScope are written only on a hit; after a miss they keep whatever the caller put
// there. With three levels, a hit in level 2 gives SameScope true and BuiltIn false, and a hit in
// level 0 the reverse. With a single level both are true.
TSlSymbol *TSlSymbolTable::find(llvm::StringRef Name, bool *BuiltIn,
                                bool *SameScope) {
  auto Found = [&](size_t Level, TSlSymbol *S) {
    if (BuiltIn)
      *BuiltIn = Level == 0;
    if (SameScope)
      *SameScope = Level + 1 == Levels.size();
    return S;
  };
  // The index is unsigned, so it is tested before being decremented: three levels are visited as
  // 2, 1, 0. A null entry counts as a miss and the search goes on outward.
  for (size_t L = Levels.size(); L-- > 0;)
    if (TSlSymbol *S = Levels[L]->find(Name))
      return Found(L, S);
  // Without a level there is nowhere to declare into, so that case is tested before the declarer
  // runs.
  if (Levels.empty() || !declareBuiltInFunctionByName(*this, Name, false))
    return nullptr;
  // A matching built-in name does not guarantee that this exact key was declared, so the second
  // search can still come back empty.
  if (TSlSymbol *S = Levels.front()->find(Name))
    return Found(0, S);
  return nullptr;
}

bool TSlSymbolTable::isBuiltInFamilyAvailable(uint32_t Family) {
  // From version 300 on the table is not consulted. Below that, including the initial version 0,
  // the permitted list decides.
  if (Version >= 300)
    return true;
  // An index without an entry is entered as unavailable.
  return Essl100Permitted.try_emplace(Family, false).first->second;
}

//===----------------------------------------------------------------------===//
// Per-vertex built-ins
//===----------------------------------------------------------------------===//

static TSlType *newMemberType(uint32_t Basic, int Size, uint32_t Qualifier,
                              bool Array, int ArraySize, llvm::StringRef Name) {
  TSlType *T = newPoolObject<TSlType>(Basic, Qualifier, Size, false, Array);
  // ArraySize is ignored for members that are not arrays; callers pass 0 for them.
  if (Array)
    T->setArraySize(ArraySize);
  VGPU_ASSERT(T->setNameB(Name.data(), Name.size()) == 0,
              "no pool memory for a member name");
  return T;
}

// Builds a fresh list on each call, so blocks made from separate calls share no member types.
// gl_Position is always first and the others follow in a fixed order, but a skipped member leaves
// no gap: with clip distances and no point size, gl_ClipDistance is at index 1 instead of 2.
TTypeList *TSlSymbolTable::makePerVertexMemberList(bool WithPointSize,
                                                   bool WithClip, bool WithCull,
                                                   int ClipSize, int CullSize) {
  TTypeList *L = newPoolObject<TTypeList>();
  L->push_back(
      {newMemberType(EbtFloat, 4, EvqPosition, false, 0, "gl_Position"), 0});
  if (WithPointSize)
    L->push_back(
        {newMemberType(EbtFloat, 1, EvqPointSize, false, 0, "gl_PointSize"),
         0});
  if (WithClip)
    L->push_back({newMemberType(EbtFloat, 1, EvqClipDistance, true, ClipSize,
                                "gl_ClipDistance"),
                  0});
  if (WithCull)
    L->push_back({newMemberType(EbtFloat, 1, EvqCullDistance, true, CullSize,
                                "gl_CullDistance"),
                  0});
  return L;
}

// Static storage matters because symbols keep their name by reference. An array rather than a
// pointer lets sizeof give the length: 13 bytes less the terminator is 12.
static const char PerVertexName[] = "gl_PerVertex";

static void setPerVertexStruct(TSlType &T, TTypeList *Members) {
  T.setBasicType(EbtStruct);
  T.setSize(1);
  T.setStruct(Members);
  T.setPrecision(EbpHigh);
  T.setSecondPrecision(EbpHigh);
  VGPU_ASSERT(T.setNameA(PerVertexName, sizeof(PerVertexName) - 1) == 0,
              "no pool memory for a block name");
}

TSlVariable *TSlSymbolTable::makePerVertexBlock(TTypeList *Members,
                                                bool WithPointSize,
                                                bool WithClip, bool WithCull,
                                                int ClipSize, int CullSize) {
  // A list supplied by the caller is used as it is, and the member switches and sizes then have no
  // effect.
  if (!Members)
    Members = makePerVertexMemberList(WithPointSize, WithClip, WithCull,
                                      ClipSize, CullSize);
  TSlType T;
  setPerVertexStruct(T, Members);
  // The result is the block's type name, not yet in any level and without an id;
  // declarePerVertexBlock adds both.
  return new TSlVariable(PerVertexName, T, /*IsTypeName=*/true);
}

TSlVariable *TSlSymbolTable::insertBuiltIn(TSlVariable *V) {
  VGPU_ASSERT(!Levels.empty(), "built-in declaration without a level");
  // Ids are counted up before use, so the first is 1 and 0 remains the mark of a symbol that was
  // never numbered.
  V->setUniqueId(nextUniqueId());
  // Goes to level 0 whatever scope is open, unlike the table's own insert. If the key already
  // exists, the earlier symbol stays there and V is returned without being entered.
  Levels.front()->insert(V);
  return V;
}

TSlVariable *TSlSymbolTable::declarePerVertexBlock(TTypeList *Members,
                                                   bool WithPointSize,
                                                   bool WithClip, bool WithCull,
                                                   int ClipSize, int CullSize) {
  VGPU_ASSERT(!Levels.empty(), "built-in declaration without a level");
  return insertBuiltIn(makePerVertexBlock(Members, WithPointSize, WithClip,
                                          WithCull, ClipSize, CullSize));
}

// Declares a variable such as gl_in whose type is an array of the gl_PerVertex struct: the symbol
// carries Name, the type carries the block's name. Name is kept by reference, so its text must
// live as long as the symbol.
TSlVariable *TSlSymbolTable::declarePerVertexArray(
    llvm::StringRef Name, uint32_t Qualifier, int ArraySize, TTypeList *Members,
    bool WithPointSize, bool WithClip, bool WithCull, int ClipSize,
    int CullSize) {
  if (!Members)
    Members = makePerVertexMemberList(WithPointSize, WithClip, WithCull,
                                      ClipSize, CullSize);
  TSlType T;
  setPerVertexStruct(T, Members);
  T.setQualifier(Qualifier);
  T.setArray(true, ArraySize);
  VGPU_ASSERT(T.setNameC(PerVertexName, sizeof(PerVertexName) - 1) == 0,
              "no pool memory for a block name");
  for (unsigned I = 8; I <= 10; ++I)
    T.setFlagByte(I, 1);
  return insertBuiltIn(new TSlVariable(Name, T));
}

static TSlVariable *newMemberVariable(const char *Name, uint32_t Qualifier,
                                      int Size, bool Array, int ArraySize,
                                      const char *ThirdName) {
  TSlType T(EbtFloat, Qualifier, Size, false, Array);
  if (Array)
    T.setArraySize(ArraySize);
  T.setPrecision(EbpHigh);
  T.setSecondPrecision(EbpHigh);
  // A null ThirdName leaves the type without a block-qualified name, for a variable that matches
  // no block member.
  if (ThirdName)
    VGPU_ASSERT(T.setNameC(ThirdName, std::strlen(ThirdName)) == 0,
                "no pool memory for a member name");
  return new TSlVariable(Name, T);
}

// Enters the members as variables of their own, so that a shader can write gl_Position without
// naming a block. The qualified third name ties each one to its member in gl_PerVertex.
void TSlSymbolTable::declarePerVertexMembers(bool WithPointSize, bool WithClip,
                                             bool WithCull, int ClipSize,
                                             int CullSize,
                                             bool NoPointSizeName) {
  insertBuiltIn(newMemberVariable("gl_Position", EvqPosition, 4, false, 0,
                                  "gl_PerVertex.gl_Position"));
  if (WithPointSize)
    insertBuiltIn(newMemberVariable(
        "gl_PointSize", EvqPointSize, 1, false, 0,
        NoPointSizeName ? nullptr : "gl_PerVertex.gl_PointSize"));
  if (WithClip)
    insertBuiltIn(newMemberVariable("gl_ClipDistance", EvqClipDistance, 1, true,
                                    ClipSize, "gl_PerVertex.gl_ClipDistance"));
  if (WithCull)
    insertBuiltIn(newMemberVariable("gl_CullDistance", EvqCullDistance, 1, true,
                                    CullSize, "gl_PerVertex.gl_CullDistance"));
}

bool isPerVertexBuiltInName(uint32_t Language, llvm::StringRef Name) {
  if (!Name.starts_with("gl_"))
    return false;
  // gl_PerVertex itself is not in this set, so the function answers false for the block name in
  // every stage.
  bool Member = Name == "gl_Position" || Name == "gl_PointSize" ||
                Name == "gl_ClipDistance" || Name == "gl_CullDistance";
  switch (Language) {
  case 0: // vertex
    return Member;
  case 2: // geometry
  case 4: // tessellation evaluation
    return Member || Name == "gl_in";
  // Here the members are reached only through the two arrays, so a bare gl_Position is not
  // accepted. This agrees with declarePerVertexBuiltIns, which declares no separate members for
  // this stage.
  case 3: // tessellation control
    return Name == "gl_in" || Name == "gl_out";
  default:
    return false;
  }
}

void declarePerVertexBuiltIns(TSlSymbolTable &Table, uint32_t Language,
                              int InputArraySize, int OutputArraySize,
                              bool WithPointSize, bool WithClip, bool WithCull,
                              int ClipSize, int CullSize, bool ForcePointSize) {
  llvm::StringRef Name(PerVertexName);
  // A block in any level stops the whole declaration, gl_in and gl_out included. It also makes a
  // repeated call harmless, as it finds the block entered by the first.
  for (size_t L = Table.getLevelCount(); L-- > 0;)
    if (Table.getLevel(L)->find(Name))
      return;
  // The declarer may supply the block itself; it works on level 0, so a level must exist. Its
  // answer alone is not enough, and the name must really be there before the rest is skipped.
  if (Table.getLevelCount() &&
      declareBuiltInFunctionByName(Table, Name, false) &&
      Table.getBuiltInLevel()->find(Name))
    return;

  switch (Language) {
  case 0: // vertex
    // ForcePointSize is not read for this stage: gl_PointSize exists only when the block has it.
    Table.declarePerVertexBlock(nullptr, WithPointSize, WithClip, WithCull,
                                ClipSize, CullSize);
    Table.declarePerVertexMembers(WithPointSize, WithClip, WithCull, ClipSize,
                                  CullSize, false);
    break;
  case 2: // geometry
  case 4: // tessellation evaluation
    // With WithPointSize false and ForcePointSize true, the block and gl_in lack gl_PointSize
    // while the separate variable exists. When both are true, the variable keeps its qualified
    // name.
    Table.declarePerVertexBlock(nullptr, WithPointSize, WithClip, WithCull,
                                ClipSize, CullSize);
    Table.declarePerVertexArray("gl_in", EvqInterfaceBlockIn, InputArraySize,
                                nullptr, WithPointSize, WithClip, WithCull,
                                ClipSize, CullSize);
    // A point size forced on is not a member of the block, so it gets no
    // block-qualified name.
    Table.declarePerVertexMembers(WithPointSize || ForcePointSize, WithClip,
                                  WithCull, ClipSize, CullSize,
                                  ForcePointSize && !WithPointSize);
    break;
  case 3: // tessellation control
    // Passing null for the members gives the block, gl_in and gl_out a list each, so changing one,
    // for example an array size, does not reach the others.
    Table.declarePerVertexBlock(nullptr, WithPointSize, WithClip, WithCull,
                                ClipSize, CullSize);
    Table.declarePerVertexArray("gl_in", EvqInterfaceBlockIn, InputArraySize,
                                nullptr, WithPointSize, WithClip, WithCull,
                                ClipSize, CullSize);
    Table.declarePerVertexArray("gl_out", EvqInterfaceBlockOut, OutputArraySize,
                                nullptr, WithPointSize, WithClip, WithCull,
                                ClipSize, CullSize);
    break;
  default: // fragment, compute
    break;
  }
}
