#include "functions/datetime_functions.h"

#include "evaluator/environment.h"

namespace orvane {

void DateTimeFunctions::registerFunctions(Environment&) {}

}  // namespace orvane
