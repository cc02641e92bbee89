// The numeric built-ins, driven by the case files under cases/numeric.

#include "case_table.h"

INSTANTIATE_CASES(NumericFunctionsCases, "numeric");
