#include "functions/type_functions.h"

#include "evaluator/environment.h"

namespace orvane {

void TypeFunctions::registerFunctions(Environment&) {}

}  // namespace orvane
