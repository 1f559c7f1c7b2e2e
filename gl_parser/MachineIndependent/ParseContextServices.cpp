//===- ParseContextServices.cpp - Semantic services not built yet ---------===//
//
// The semantic actions of the parse context whose checks are not built yet.
// Each one ends the request through the fatal-error trap, so that a shader
// that reaches one never compiles as if the check had passed. Each moves to
// its own file when it is built.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/ParseHelper.h"

#include <string>

// This path is reported for each service in the file. It names ParseHelper and not this source
// file, so the service name in the message is what locates the stop.
#define VGLC_PARSE_HELPER_PATH "gl_parser/MachineIndependent/ParseHelper"

// Joins the service name to a fixed ending, for example "TParseContext::addInterfaceBlock is not
// built yet", and passes it to LLVMAssert. The noreturn attribute is what lets the functions below
// with a result type omit a return statement. It is also a promise: control coming back from
// LLVMAssert would be undefined behavior.
[[noreturn]] static void notBuiltYet(const char *Service) {
  // The string object owns the joined text, and it lives until the function ends, so the pointer
  // from c_str stays valid throughout the LLVMAssert call.
  std::string Message(Service);
  Message += " is not built yet";
  // __LINE__ expands here and not at the caller, so the reported line is the same for each
  // service.
  LLVMAssert(Message.c_str(), VGLC_PARSE_HELPER_PATH, __LINE__);
}

// The stop comes before any argument is read, so no symbol is declared and the member list is
// untouched. A built version in another file has to replace this definition, because two
// definitions of one member function clash at link time.
void TParseContext::addInterfaceBlock(const TTypeSpec &BlockSpec,
                                      llvm::StringRef BlockName,
                                      TTypeList *Members, uint32_t Location) {
  notBuiltYet("TParseContext::addInterfaceBlock");
}

void TParseContext::addInterfaceBlockInstance(const TTypeSpec &BlockSpec,
                                              llvm::StringRef BlockName,
                                              TTypeList *Members,
                                              llvm::StringRef InstanceName,
                                              uint32_t Location) {
  notBuiltYet("TParseContext::addInterfaceBlockInstance");
}

void TParseContext::addInterfaceBlockArray(
    const TTypeSpec &BlockSpec, llvm::StringRef BlockName, TTypeList *Members,
    llvm::StringRef InstanceName, TArraySizes *Sizes, uint32_t Location) {
  notBuiltYet("TParseContext::addInterfaceBlockArray");
}

// The caller gets no pointer at all, not even null, so it has no result to test for failure.
TSlType *TParseContext::makeBlockType(const TTypeSpec &Spec,
                                      llvm::StringRef BlockName,
                                      TTypeList *Members, bool IsArray) {
  notBuiltYet("TParseContext::makeBlockType");
}

TSlVariable *TParseContext::declareBlockVariable(uint32_t Storage,
                                                 TSlType *BlockType,
                                                 llvm::StringRef Name,
                                                 uint32_t Location,
                                                 int ArraySize) {
  notBuiltYet("TParseContext::declareBlockVariable");
}

TSlType *TParseContext::checkBlockMember(TSlType &BlockType,
                                         uint32_t MemberIndex) {
  notBuiltYet("TParseContext::checkBlockMember");
}

// StructType is a writable reference, and returning normally would leave its layout as it came in
// with nothing to tell the caller so.
void TParseContext::computeStructAlignment(TSlType &StructType,
                                           uint32_t Packing,
                                           uint32_t MatrixLayout) {
  notBuiltYet("TParseContext::computeStructAlignment");
}

void TParseContext::declareBlockWithoutInstance(const TTypeSpec &Spec,
                                                llvm::StringRef BlockName,
                                                TTypeList *Members,
                                                uint32_t Location) {
  notBuiltYet("TParseContext::declareBlockWithoutInstance");
}

void TParseContext::declareBlockInstance(const TTypeSpec &Spec,
                                         llvm::StringRef BlockName,
                                         TTypeList *Members,
                                         llvm::StringRef InstanceName,
                                         uint32_t BlockLocation,
                                         uint32_t InstanceLocation) {
  notBuiltYet("TParseContext::declareBlockInstance");
}

void TParseContext::declareBlockInstanceArray(
    const TTypeSpec &Spec, llvm::StringRef BlockName, TTypeList *Members,
    llvm::StringRef InstanceName, TArraySizes *Sizes, uint32_t BlockLocation,
    uint32_t InstanceLocation) {
  notBuiltYet("TParseContext::declareBlockInstanceArray");
}

// A yes or no question has no neutral answer: false would send the caller on as if the block were
// an ordinary one, so neither value is returned.
bool TParseContext::isPerVertexOutputRedeclaration(llvm::StringRef BlockName,
                                                   uint32_t Storage,
                                                   uint32_t Location) {
  notBuiltYet("TParseContext::isPerVertexOutputRedeclaration");
}

bool TParseContext::isPerVertexInputArrayRedeclaration(
    llvm::StringRef BlockName, llvm::StringRef InstanceName, uint32_t Storage,
    uint32_t Location) {
  notBuiltYet("TParseContext::isPerVertexInputArrayRedeclaration");
}

void TParseContext::redeclarePerVertexArray(const TTypeSpec &BlockSpec,
                                            uint32_t Storage,
                                            TTypeList *Members,
                                            llvm::StringRef InstanceName,
                                            uint32_t Location) {
  notBuiltYet("TParseContext::redeclarePerVertexArray");
}

// Flags is a reference to an array, which keeps the length in the type: only a bool array of
// exactly four elements binds to it. Flags, ClipSize and CullSize are writable, but none of them
// is written before the stop.
TTypeList *TParseContext::buildPerVertexMemberList(TTypeList *Members,
                                                   bool (&Flags)[4],
                                                   int &ClipSize,
                                                   int &CullSize) {
  notBuiltYet("TParseContext::buildPerVertexMemberList");
}

// Flags are const and the sizes come by value here, in contrast to buildPerVertexMemberList, which
// takes the same three as writable references.
void TParseContext::declarePerVertexOutputMembers(TTypeList *Canonical,
                                                  const bool (&Flags)[4],
                                                  int ClipSize, int CullSize) {
  notBuiltYet("TParseContext::declarePerVertexOutputMembers");
}

void TParseContext::declareIOBlock(const TTypeSpec &BlockSpec,
                                   TTypeList *Members,
                                   llvm::StringRef InstanceName,
                                   uint32_t Location, llvm::StringRef BlockName,
                                   TArraySizes *Sizes, bool PendingUnsized,
                                   bool PendingSized) {
  notBuiltYet("TParseContext::declareIOBlock");
}

void TParseContext::declareVaryingStruct(TTypeSpec &Spec, uint32_t Location,
                                         llvm::StringRef InstanceName,
                                         TArraySizes *Sizes,
                                         bool PendingUnsized,
                                         bool PendingSized) {
  notBuiltYet("TParseContext::declareVaryingStruct");
}

void TParseContext::declareAnonymousIOBlock(TTypeSpec &Spec,
                                            uint32_t Location) {
  notBuiltYet("TParseContext::declareAnonymousIOBlock");
}

// No variable is created, so the parent member and the interface list stay as they were.
TSlVariable *TParseContext::createIOMemberVariable(
    const TTypeSpec &StructSpec, TSlType *MemberType, uint32_t MemberIndex,
    llvm::StringRef InstanceName, uint32_t Location, TArraySizes *OuterSizes,
    bool KeepOutOfInterfaceList, TSlVariable *ParentMember,
    llvm::StringRef ParentName) {
  notBuiltYet("TParseContext::createIOMemberVariable");
}

void TParseContext::declareVaryingStructName(const TSlType &Type,
                                             llvm::StringRef Name,
                                             uint32_t Location) {
  notBuiltYet("TParseContext::declareVaryingStructName");
}

// Slot is passed by reference and keeps its old value; the new value is neither stored nor
// compared with it.
void TParseContext::mergeLayoutValue(uint32_t &Slot, uint32_t Value,
                                     uint32_t Location) {
  notBuiltYet("TParseContext::mergeLayoutValue");
}

void TParseContext::setBlendSupport(uint32_t Equation, uint32_t Location) {
  notBuiltYet("TParseContext::setBlendSupport");
}

void TParseContext::finishGeometryLayout() {
  notBuiltYet("TParseContext::finishGeometryLayout");
}

// A check without a result can report nothing to its caller, so an empty body would look exactly
// like a passed check. That is why it stops instead.
void TParseContext::checkComputeLimits() {
  notBuiltYet("TParseContext::checkComputeLimits");
}

void TParseContext::finishFragmentLayout() {
  notBuiltYet("TParseContext::finishFragmentLayout");
}

bool TParseContext::checkClipCullLimits() {
  notBuiltYet("TParseContext::checkClipCullLimits");
}

// A placeholder number would flow into array types unnoticed; 0, for one, reads as an unsized
// dimension in checkConstructor.
uint32_t TParseContext::getImplicitIOArraySize(uint32_t Which) {
  notBuiltYet("TParseContext::getImplicitIOArraySize");
}

void TParseContext::handleLayoutQualifierId(TTypeSpec &OutItem,
                                            llvm::StringRef Identifier,
                                            int32_t Value, uint32_t Location) {
  notBuiltYet("TParseContext::handleLayoutQualifierId");
}

void TParseContext::handleGeometryLayoutDeclaration(TTypeSpec &Declaration) {
  notBuiltYet("TParseContext::handleGeometryLayoutDeclaration");
}

void TParseContext::resolveIOArraySizes(uint32_t StorageQualifier) {
  notBuiltYet("TParseContext::resolveIOArraySizes");
}

void TParseContext::checkLayoutLocation(const TQualifierList &Qualifiers) {
  notBuiltYet("TParseContext::checkLayoutLocation");
}

// No status comes back. A plain 0 could be taken for acceptance, which is what 0 means in
// checkConstructor.
int TParseContext::checkPushConstantBlock(uint32_t Location) {
  notBuiltYet("TParseContext::checkPushConstantBlock");
}

void TParseContext::setAtomicCounterDefaultOffset(const TTypeSpec &LayoutItem,
                                                  uint32_t Location) {
  notBuiltYet("TParseContext::setAtomicCounterDefaultOffset");
}

void TParseContext::assignAtomicCounterOffset(TTypeSpec &Declaration,
                                              uint32_t Location) {
  notBuiltYet("TParseContext::assignAtomicCounterOffset");
}

// Out is not filled in, so no half-combined set of qualifiers can reach a declaration.
void TParseContext::checkQualifierCombination(
    TTypeSpec &Out, const TQualifierList &Qualifiers) {
  notBuiltYet("TParseContext::checkQualifierCombination");
}

void TParseContext::checkQualifierOrder(const TQualifierList &Qualifiers) {
  notBuiltYet("TParseContext::checkQualifierOrder");
}

void TParseContext::handleParameterQualifiers(
    TTypeSpec &Out, const TQualifierList &Qualifiers) {
  notBuiltYet("TParseContext::handleParameterQualifiers");
}

void TParseContext::handleQualifierRedeclaration(TTypeSpec &Record,
                                                 TSlSymbol *Symbol,
                                                 llvm::StringRef Name,
                                                 uint32_t Location) {
  notBuiltYet("TParseContext::handleQualifierRedeclaration");
}

// This and the three precision queries after it give no fallback value, since a caller could not
// tell one from a precision the shader really set.
uint32_t TParseContext::getDefaultIntPrecision() {
  notBuiltYet("TParseContext::getDefaultIntPrecision");
}

uint32_t TParseContext::getScopeDefaultIntPrecision() {
  notBuiltYet("TParseContext::getScopeDefaultIntPrecision");
}

uint32_t TParseContext::getDefaultPrecisionForType(uint32_t BasicType) {
  notBuiltYet("TParseContext::getDefaultPrecisionForType");
}

// Default is not handed back either, although it is at hand.
uint32_t TParseContext::getPrecisionForQualifier(uint32_t Qualifier,
                                                 uint32_t Default) {
  notBuiltYet("TParseContext::getPrecisionForQualifier");
}

void TParseContext::declareVariableOrVarying(TTypeSpec &Spec, uint32_t Location,
                                             llvm::StringRef Name,
                                             TArraySizes *Sizes,
                                             bool PendingUnsized,
                                             bool PendingSized) {
  notBuiltYet("TParseContext::declareVariableOrVarying");
}

void TParseContext::declareFragDataArray() {
  notBuiltYet("TParseContext::declareFragDataArray");
}

void TParseContext::declareSecondaryFragDataArray() {
  notBuiltYet("TParseContext::declareSecondaryFragDataArray");
}

// Takes the same writable flags and sizes as buildPerVertexMemberList, and leaves them unwritten
// too.
bool TParseContext::checkPerVertexMembers(TTypeList *Members, bool (&Flags)[4],
                                          int &ClipSize, int &CullSize) {
  notBuiltYet("TParseContext::checkPerVertexMembers");
}

// No slots are counted, so a limit test on the total cannot pass on a count that is too low.
void TParseContext::countSamplerSlots(const TSlType &Type,
                                      uint32_t Multiplier) {
  notBuiltYet("TParseContext::countSamplerSlots");
}

TSlVariable *TParseContext::declareInoutSampler(TSlVariable *InoutVariable,
                                                uint32_t ElementCount) {
  notBuiltYet("TParseContext::declareInoutSampler");
}

// This is a free function and not a member of TParseContext, so its message carries no class
// prefix. Unlike notBuiltYet it is not static and can be called from other source files.
void initStructType(TSlType &Type, TTypeList *Fields, llvm::StringRef Name,
                    bool IsArray, uint32_t Precision) {
  notBuiltYet("initStructType");
}
