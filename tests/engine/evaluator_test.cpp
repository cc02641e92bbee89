// The evaluator: table-driven cases under cases/evaluator and the behaviours
// that need more than one evaluation, limits or C++ access.
#include <gtest/gtest.h>

#include "case_table.h"

INSTANTIATE_CASES(Evaluator, "evaluator");
