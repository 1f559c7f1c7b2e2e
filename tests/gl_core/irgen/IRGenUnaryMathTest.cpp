#include "IRGenOperatorTestSupport.h"
