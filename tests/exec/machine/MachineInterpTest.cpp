#include "MachineInterp.h"
#include <gtest/gtest.h>
TEST(MachineInterp, Placeholder) {}
