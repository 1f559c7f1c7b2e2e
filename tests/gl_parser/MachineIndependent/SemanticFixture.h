//===- SemanticFixture.h - A parse context over a real compiler context ---===//
#ifndef TESTS_GL_PARSER_MACHINEINDEPENDENT_SEMANTICFIXTURE_H
#define TESTS_GL_PARSER_MACHINEINDEPENDENT_SEMANTICFIXTURE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include "TestClient.h"

#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A compiler context (its limits writable), a pool, a symbol table with the
// built-in and the global level, a builder and a parse context per test.
class SemanticTest : public ::testing::Test {
protected:
  // Each step uses what came before: the global LLVM context comes from Ctx, and the builder and
  // the parse context need the sink and the table. TearDown undoes the steps in reverse, so a new
  // step needs its counterpart there.
  void SetUp() override {
    Ctx = static_cast<vglc::Context *>(VGLCCreateContext(&Client.interface()));
    ASSERT_NE(Ctx, nullptr);
    vgpu::setGlobalContext(Ctx->getLLVMContext());
    createThreadPool();
    // The stub answers false to every request, so no built-in function gets declared through this
    // hook. The hook is global and is cleared in TearDown.
    setBuiltInFunctionDeclarer(
        [](TSlSymbolTable &, llvm::StringRef, bool) { return false; });
    Table = std::make_unique<TSlSymbolTable>();
    Table->push();
    Table->push();
    Sink = std::make_unique<TInfoSink>(TInfoSink::KeepText);
    Builder = std::make_unique<TAstBuilder>(*Sink, true);
    make(1, 300);
  }
  // P goes first because it was given the table, the builder and the sink, and the builder goes
  // before the sink it writes to. The pool outlives all of them, and Ctx goes last because the
  // global context belongs to it.
  void TearDown() override {
    P.reset();
    Builder.reset();
    Sink.reset();
    Table.reset();
    setBuiltInFunctionDeclarer(nullptr);
    destroyThreadPool();
    vgpu::setGlobalContext(nullptr);
    VGLCDestroyContext(Ctx);
  }

  // Replaces P but keeps the table, the builder and the sink, so declared symbols and logged text
  // carry over. A reference from an earlier call dangles after the next one.
  TParseContext &make(uint32_t Stage, uint32_t Version, bool Vulkan = false) {
    TCompileOptions O;
    O.version = Version;
    O.vulkan = Vulkan;
    // Copied afresh on each call, so changes a test makes to Device are lost. Limits meant for the
    // new context have to be changed in Ctx first.
    Device = Ctx->getDeviceInfo();
    P = std::make_unique<TParseContext>(*Table, Builder.get(), Stage, *Sink, O,
                                        &Device);
    return *P;
  }
  // Returns only the text logged since the last call. A test that skips a call finds the older
  // messages in its next comparison.
  std::string takeLog() {
    std::string S = Sink->getText().substr(Taken);
    Taken = Sink->getText().size();
    return S;
  }
  // The position matches the fixed "1:1" in line().
  static TSourceLoc loc() { return makeSourcePos(1, 1); }
  // How many times Text stands in Log, overlaps counted.
  static size_t count(const std::string &Log, const std::string &Text) {
    size_t N = 0;
    for (size_t At = Log.find(Text); At != std::string::npos;
         At = Log.find(Text, At + 1))
      ++N;
    return N;
  }
  // "ERROR: 1:1: '<token>' : <reason> <extra>\n"
  static std::string line(const std::string &Token, const std::string &Reason,
                          const std::string &Extra = "") {
    // The space after the reason is there even when Extra is empty, so such a line ends in a space
    // before the newline.
    return "ERROR: 1:1: '" + Token + "' : " + Reason + " " + Extra + "\n";
  }

  static TSlType type(uint32_t Basic, int Size = 1, uint32_t Q = EvqTemporary) {
    return TSlType(Basic, Q, Size);
  }
  // T is a copy, so the caller's type stays as it was. The outermost dimension is stored twice, as
  // the array size and as the first list entry: {2, 3} sets size 2 and list {2, 3}. Dims must not
  // be empty.
  static TSlType arrayOf(TSlType T, std::vector<uint32_t> Dims) {
    T.setArray(true, int(Dims[0]));
    T.setArraySizes(newPoolObject<TArraySizes>(Dims.begin(), Dims.end()));
    return T;
  }
  TAstSymbolNode *sym(const TSlType &T, const char *Name = "v") {
    return TAstSymbolNode::create(7, Name, T, 0, loc(), 0);
  }
  // V must hold one value for each component of T, arrays and members included, since nothing here
  // compares the two. The const qualifier is set on the local copy of the type.
  TAstConstantNode *constant(TSlType T, const std::vector<ConstantUnion> &V) {
    ConstantUnion *A = newConstantArray(V.size());
    for (size_t I = 0; I < V.size(); ++I)
      A[I] = V[I];
    T.setQualifier(EvqConst);
    return Builder->buildConstant(A, T, loc());
  }
  TAstConstantNode *floats(std::vector<float> V) {
    std::vector<ConstantUnion> C;
    for (float F : V)
      C.push_back(ConstantUnion::fromFloat(F));
    return constant(type(EbtFloat, int(V.size())), C);
  }
  TAstConstantNode *ints(std::vector<int32_t> V) {
    std::vector<ConstantUnion> C;
    for (int32_t I : V)
      C.push_back(ConstantUnion::fromInt(I));
    return constant(type(EbtInt, int(V.size())), C);
  }
  // A structure type with the named members.
  static TSlType structOf(const char *Name,
                          std::vector<std::pair<const char *, TSlType>> M) {
    auto *List = newPoolObject<TTypeList>();
    for (auto &[FieldName, FieldType] : M) {
      // Each member gets a type object of its own, because the list stores pointers and M is gone
      // when the function returns.
      auto *T = new TSlType(FieldType);
      T->setNameB(FieldName, std::strlen(FieldName));
      List->push_back(TTypeLine{T, makeSourcePos(9, 2)});
    }
    TSlType S(EbtStruct);
    S.setStruct(List);
    S.setNameA(Name, std::strlen(Name));
    return S;
  }
  // Gives null both for an unknown name and for a symbol that is not a variable.
  TSlVariable *variable(const char *Name) {
    TSlSymbol *S = Table->find(Name);
    return S && S->isVariable() ? static_cast<TSlVariable *>(S) : nullptr;
  }

  vglc_test::TestClient Client;
  vglc::Context *Ctx = nullptr;
  // P keeps a pointer to this member, so it has to live as long as P does.
  vglc::DeviceInfo Device;
  std::unique_ptr<TSlSymbolTable> Table;
  std::unique_ptr<TInfoSink> Sink;
  std::unique_ptr<TAstBuilder> Builder;
  std::unique_ptr<TParseContext> P;
  // Length of the log already handed out by takeLog. It stays valid only while the sink's text
  // grows and is never cleared.
  size_t Taken = 0;
};

#endif
