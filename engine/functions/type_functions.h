// TypeFunctions: the built-in group registered by the engine facade.
#pragma once

namespace orvane {

class Environment;

class TypeFunctions {
 public:
  // Registers the group's functions on the root environment.
  static void registerFunctions(Environment& environment);
};

}  // namespace orvane
