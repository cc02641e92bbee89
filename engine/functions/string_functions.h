// StringFunctions: the built-in group registered by the engine facade.
#pragma once

namespace orvane {

class Environment;

class StringFunctions {
 public:
  // Registers the group's functions on the root environment.
  static void registerFunctions(Environment& environment);
};

}  // namespace orvane
