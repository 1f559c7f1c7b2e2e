//===- ParseContextFixture.h - A parse context over a test table -*- C++ -*-===//
#ifndef TESTS_GL_PARSER_MACHINEINDEPENDENT_PARSECONTEXTFIXTURE_H
#define TESTS_GL_PARSER_MACHINEINDEPENDENT_PARSECONTEXTFIXTURE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "FrontEndContextFixture.h"

#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include <memory>
#include <string>

// A symbol table with the built-in and the global level, a builder and a
// parse context without a compiler context, per test.
class ParseContextFixtureTest : public FrontEndContextTest {
protected:
  void SetUp() override {
    FrontEndContextTest::SetUp();
    Table = std::make_unique<TSlSymbolTable>();
    Table->push();
    Table->push();
  }
  void TearDown() override {
    P.reset();
    Table.reset();
    FrontEndContextTest::TearDown();
  }
  TParseContext &makeParseContext(uint32_t Stage, uint32_t Version) {
    Table->setVersion(Version);
    Table->setEssl3(Version >= 300);
    TCompileOptions O;
    O.version = Version;
    P = std::make_unique<TParseContext>(*Table, &Builder, Stage, Sink, O,
                                        nullptr);
    P->initExtensionBehavior();
    return *P;
  }
  std::string takeLog() {
    std::string S = Sink.getText();
    Sink = TInfoSink();
    return S;
  }

  TInfoSink Sink;
  TAstBuilder Builder{Sink, false};
  std::unique_ptr<TSlSymbolTable> Table;
  std::unique_ptr<TParseContext> P;
};

#endif
