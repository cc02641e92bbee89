// The string built-ins, driven by the case files under cases/strings.

#include "case_table.h"

INSTANTIATE_CASES(StringFunctionsCases, "strings");
