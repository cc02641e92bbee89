#include "functions/string_functions.h"

#include "evaluator/environment.h"

namespace orvane {

void StringFunctions::registerFunctions(Environment&) {}

}  // namespace orvane
