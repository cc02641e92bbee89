#include "functions/object_functions.h"

#include "evaluator/environment.h"

namespace orvane {

void ObjectFunctions::registerFunctions(Environment&) {}

}  // namespace orvane
