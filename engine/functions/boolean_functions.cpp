#include "functions/boolean_functions.h"

#include "evaluator/environment.h"

namespace orvane {

void BooleanFunctions::registerFunctions(Environment&) {}

}  // namespace orvane
