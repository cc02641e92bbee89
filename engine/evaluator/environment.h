// Scopes of an evaluation: variable bindings, the built-in function table,
// the evaluator link and the input value that "$" denotes.
//
// The root scope is made once per Jsonata object; the built-in groups
// register their functions on it:
//
//   Ref<Environment> root = Environment::makeRoot(&evaluator);
//   root->registerFunction(u"$uppercase", &upper);
//   root->setInput(document);
//
// Child scopes are made for every item of a path step, so they are cheap:
// a child made on the C++ stack allocates nothing until it binds a name.
//
//   Environment child(env, item);      // input = item (the parent's input for null)
//   child.bind(Key(u"x"), Value::integer(5));
//   const Value* x = child.find(Key(u"x"));   // walks the parent chain
//
// A function value that must keep its defining scope alive calls share();
// a stack scope then moves its bindings to the heap and forwards to them, so
// later bindings made in that scope stay visible to the function value.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "evaluator/builtin.h"
#include "values/value.h"

namespace orvane {

class Evaluator;

class Environment {
 public:
  // A scope with no parent, no input and no bindings (the facade's root).
  static Ref<Environment> makeRoot(const Evaluator* evaluator = nullptr);

  // A child of `parent` for the C++ stack; `parent` must outlive it (or be
  // shared). A null or Undefined input means the parent's input.
  Environment(Environment& parent, const Value& input);
  explicit Environment(Environment& parent);
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // A heap child (kept by Ref), for scopes that outlive the current C++ frame.
  Ref<Environment> createChild(const Value& input = Value()) ;

  // The bound value, walking the parent chain; nullptr when no scope binds
  // the name. A name bound to Undefined is found (gives Undefined).
  const Value* find(const Key& name) const;
  // find() as a value: Undefined when unbound.
  Value lookup(const Key& name) const;
  // Binds in this scope only (shadows enclosing scopes, replaces own binding).
  void bind(const Key& name, Value value);

  // Built-ins: names are registered with their "$" ("$uppercase").
  void registerFunction(StringView name, BuiltinFunction fn);
  // nullptr when no scope of the chain has the function.
  BuiltinFunction lookupFunction(StringView registeredName) const;
  // The same, for a variable name without "$" (as VariableNode keys hold it).
  BuiltinFunction lookupFunctionByVariable(const Key& name) const;

  // The evaluator set on the root (nullptr when none).
  const Evaluator* evaluator() const;
  void setEvaluator(const Evaluator* evaluator);

  // The value "$" denotes here; Undefined when there is none.
  const Value& input() const { return target().input_; }
  void setInput(Value input) { target().input_ = std::move(input); }
  // The input of the outermost scope ("$$").
  const Value& rootInput() const { return root_->input_; }

  Environment* parent() const { return target().parent_; }

  // Keeps this scope (and its chain) alive beyond the current C++ frame.
  Ref<Environment> share();

  void retain() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() const noexcept;

 private:
  struct Binding {
    Key name;
    Value value;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept { return k.hash(); }
  };
  using FunctionTable = std::unordered_map<Key, BuiltinFunction, KeyHash>;

  Environment();  // heap root
  Environment(Ref<Environment> parent, Value input, bool onHeap);

  Environment& target() { return forward_ ? *forward_ : *this; }
  const Environment& target() const { return forward_ ? *forward_ : *this; }
  const Value* findHere(const Key& name) const;

  Environment* parent_ = nullptr;    // owned by a reference when onHeap_
  Environment* root_ = this;
  Environment* forward_ = nullptr;   // the heap twin of a shared stack scope
  Value input_;
  std::unique_ptr<std::vector<Binding>> bindings_;
  std::unique_ptr<FunctionTable> functions_;
  const Evaluator* evaluator_ = nullptr;
  mutable std::atomic<uint32_t> refs_{0};
  bool onHeap_ = false;
};

}  // namespace orvane
