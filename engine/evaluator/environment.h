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
// Child scopes are made for every item of a path step, so they are cheap: a
// child made on the C++ stack copies nothing and allocates nothing until it
// binds a name. Its input is referred to, not copied, so the input value must
// outlive the child (an array item being iterated, a local).
//
//   Environment child(env, item);      // input = item (the parent's input for null)
//   child.bind(Key(u"x"), Value::integer(5));
//   const Value* x = child.find(Key(u"x"));   // walks the parent chain
//
// A function value that must keep its defining scope alive calls share(); a
// stack scope then moves to the heap (its chain with it) and forwards to its
// heap twin, so bindings made later in that scope stay visible to the
// function value.
//
// Function values bound in the scopes they capture form reference cycles.
// A stack scope that goes away frees its twin when only its own lambdas keep
// it; whatever else remains is freed by the root's breakCycles(), which the
// Jsonata object calls when it is destroyed.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "evaluator/builtin.h"
#include "parser/ast.h"
#include "orvane/value.h"

namespace orvane {

class Evaluator;

class Environment {
 public:
  // A name refers to its key rather than copying it (a copy would cost two
  // atomic operations per bind): the key must outlive the scope, which the
  // keys of the syntax tree do, since the root holds the tree (holdProgram).
  struct Binding {
    const Key* name;
    Value value;
  };

  // A scope with no parent, no input and no bindings (the facade's root).
  static Ref<Environment> makeRoot(const Evaluator* evaluator = nullptr);

  // A child of `parent` on the C++ stack; `parent` and `input` must outlive
  // it. A null input means the parent's input (inside a step whose item is
  // null, "$" is the enclosing context); Undefined is an input of its own.
  Environment(Environment& parent, const Value& input);
  explicit Environment(Environment& parent);
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // A heap child (kept by Ref); input as for the stack constructor.
  Ref<Environment> createChild(const Value& input);

  // The bound value, walking the parent chain; nullptr when no scope binds
  // the name. A name bound to Undefined is found (and gives Undefined). The
  // pointer is valid until the next bind in that scope.
  const Value* find(const Key& name) const;
  // find() as a value: Undefined when unbound.
  Value lookup(const Key& name) const;
  // Binds in this scope only (shadows enclosing scopes, replaces own
  // binding). `name` must outlive the scope (see Binding).
  void bind(const Key& name, Value value);

  // Built-ins: names are registered with their "$" ("$uppercase"); a name
  // registered again takes the new function.
  void registerFunction(StringView name, BuiltinFunction fn);
  // nullptr when no scope of the chain has the function.
  BuiltinFunction lookupFunction(StringView registeredName) const;
  // The same for a variable name without "$", as VariableNode keys hold it.
  BuiltinFunction lookupFunctionByVariable(const Key& name) const;

  // The evaluator of the nearest scope that has one (nullptr when none).
  const Evaluator* evaluator() const;
  void setEvaluator(const Evaluator* evaluator);

  // On the root: keeps the syntax tree whose keys the scopes bind alive for
  // as long as any scope of this root lives.
  void holdProgram(NodePtr program);

  // The value "$" denotes here; Undefined when there is none.
  const Value& input() const { return *target().input_; }
  void setInput(Value input);
  // The input of the outermost scope ("$$").
  const Value& rootInput() const { return *root_->input_; }

  Environment* parent() const { return target().parent_; }

  // Keeps this scope and its chain alive beyond the current C++ frame.
  Ref<Environment> share();

  // On the root: drops the bindings and inputs of every heap scope of this
  // root, so that function values stored in the scopes they capture are
  // freed. Function values that outlive this still work but see no bindings.
  void breakCycles() noexcept;

  void retain() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() const noexcept;

 private:
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept { return k.hash(); }
  };
  struct RootData;
  void dropBindings() noexcept;

  // The bindings of one scope: the first few live inside the scope (a lambda
  // call binds its parameters without allocating), more move to the heap.
  class BindingList {
   public:
    BindingList() = default;
    ~BindingList() { clear(); }
    BindingList(const BindingList&) = delete;
    BindingList& operator=(const BindingList&) = delete;

    std::span<Binding> items() {
      return spilled_ ? std::span<Binding>(heap_) : std::span<Binding>(inlineItems(), count_);
    }
    std::span<const Binding> items() const {
      return spilled_ ? std::span<const Binding>(heap_)
                      : std::span<const Binding>(inlineItems(), count_);
    }
    bool empty() const { return spilled_ ? heap_.empty() : count_ == 0; }
    void push(Binding b);
    void clear();
    void takeFrom(BindingList& other);

   private:
    static constexpr size_t kInline = 3;
    Binding* inlineItems() { return reinterpret_cast<Binding*>(storage_); }
    const Binding* inlineItems() const { return reinterpret_cast<const Binding*>(storage_); }
    alignas(Binding) unsigned char storage_[kInline * sizeof(Binding)];
    size_t count_ = 0;
    bool spilled_ = false;
    std::vector<Binding> heap_;
  };

  struct HeapTag {};
  Environment();                                           // heap root
  Environment(HeapTag, Environment& parent, Value input);  // heap child of a heap scope

  Environment& target() { return forward_ ? *forward_ : *this; }
  const Environment& target() const { return forward_ ? *forward_ : *this; }
  const Value* findHere(const Key& name) const;
  void link();
  void unlink();
  void freeIfOnlySelfCaptured();

  Environment* parent_ = nullptr;  // holds a reference when onHeap_
  Environment* root_ = this;
  Environment* forward_ = nullptr;  // the heap twin of a shared stack scope (referenced)
  const Value* input_ = &ownedInput_;
  Value ownedInput_;
  BindingList bindings_;
  std::unique_ptr<RootData> rootData_;
  Environment* prevHeap_ = nullptr;  // the root's list of heap scopes
  Environment* nextHeap_ = nullptr;
  mutable std::atomic<uint32_t> refs_{0};
  bool onHeap_ = false;
};

}  // namespace orvane
