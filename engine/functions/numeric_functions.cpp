#include "functions/numeric_functions.h"

#include "evaluator/environment.h"

namespace orvane {

void NumericFunctions::registerFunctions(Environment&) {}

}  // namespace orvane
