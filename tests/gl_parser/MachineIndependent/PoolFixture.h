//===- PoolFixture.h - A current pool for front-end tests -------*- C++ -*-===//
#ifndef TESTS_GL_PARSER_MACHINEINDEPENDENT_POOLFIXTURE_H
#define TESTS_GL_PARSER_MACHINEINDEPENDENT_POOLFIXTURE_H

#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include <gtest/gtest.h>

// Gives the test thread a pool for the duration of each test.
class PoolTest : public ::testing::Test {
protected:
  void SetUp() override { createThreadPool(); }
  void TearDown() override { destroyThreadPool(); }
};

#endif
