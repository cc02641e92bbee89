#include "functions/array_functions.h"

#include "evaluator/environment.h"

namespace orvane {

void ArrayFunctions::registerFunctions(Environment&) {}

}  // namespace orvane
