#include "functions/hof_functions.h"

#include "evaluator/environment.h"

namespace orvane {

void HofFunctions::registerFunctions(Environment&) {}

}  // namespace orvane
