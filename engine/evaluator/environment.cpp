/*
 * Keeps variable scopes as a chain leading out to a root, which also holds the built-in functions,
 * the evaluator and a list of the live heap scopes. A scope made on the stack stays there until
 * something may outlive it, such as a closure; share() then moves its bindings to a heap twin, to
 * which the stack scope forwards from then on. Heap scopes are reference-counted and hold their
 * parents. A lambda bound in the scope it captured forms a cycle that counting cannot free, so the
 * destructor undoes the simple local case and breakCycles() the rest.
 */
#include "evaluator/environment.h"

#include <new>

#include "evaluator/function_values.h"

namespace orvane {

struct Environment::RootData {
  std::unordered_map<Key, BuiltinFunction, KeyHash> functions;
  const Evaluator* evaluator = nullptr;
  Environment* heapScopes = nullptr;  // every live heap scope but the root
  NodePtr program;
};

void Environment::BindingList::push(Binding b) {
  if (!spilled_ && count_ < kInline) {
    new (inlineItems() + count_) Binding(std::move(b));
    ++count_;
    return;
  }
  if (!spilled_) {
    heap_.reserve(2 * kInline);
    for (size_t i = 0; i < count_; ++i) {
      heap_.push_back(std::move(inlineItems()[i]));
      inlineItems()[i].~Binding();
    }
    // count_ covers only the inline items, so it is zero once they have moved to the vector.
    count_ = 0;
    spilled_ = true;
  }
  heap_.push_back(std::move(b));
}

void Environment::BindingList::clear() {
  for (size_t i = 0; i < count_; ++i) inlineItems()[i].~Binding();
  count_ = 0;
  heap_.clear();
  spilled_ = false;
}

void Environment::BindingList::takeFrom(BindingList& other) {
  clear();
  if (other.spilled_) {
    heap_ = std::move(other.heap_);
    spilled_ = true;
  } else {
    for (size_t i = 0; i < other.count_; ++i) {
      new (inlineItems() + i) Binding(std::move(other.inlineItems()[i]));
      other.inlineItems()[i].~Binding();
    }
    count_ = other.count_;
  }
  other.count_ = 0;
  other.heap_.clear();
  other.spilled_ = false;
}

Environment::Environment() : rootData_(std::make_unique<RootData>()), onHeap_(true) {}

Environment::Environment(HeapTag, Environment& parent, Value input)
    : parent_(&parent), root_(parent.root_), ownedInput_(std::move(input)), onHeap_(true) {
  parent_->retain();
  link();
}

// A null input stands for the parent's. Only a pointer is kept and the parent is not retained, so
// both must outlive this scope.
Environment::Environment(Environment& parent, const Value& input)
    : parent_(&parent), root_(parent.root_),
      input_(input.isNull() ? &parent.input() : &input) {}

Environment::Environment(Environment& parent)
    : parent_(&parent), root_(parent.root_), input_(&parent.input()) {}

Environment::~Environment() {
  // The check comes first because it counts the reference that is released here.
  if (forward_) {
    forward_->freeIfOnlySelfCaptured();
    forward_->release();
  }
  if (onHeap_ && parent_) {
    unlink();
    bindings_.clear();
    // Last, because unlink() needs the root, which the chain of parents keeps alive.
    parent_->release();
  }
}

void Environment::release() const noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void Environment::link() {
  RootData& data = *root_->rootData_;
  nextHeap_ = data.heapScopes;
  if (nextHeap_) nextHeap_->prevHeap_ = this;
  data.heapScopes = this;
}

void Environment::unlink() {
  if (prevHeap_) prevHeap_->nextHeap_ = nextHeap_;
  else root_->rootData_->heapScopes = nextHeap_;
  if (nextHeap_) nextHeap_->prevHeap_ = prevHeap_;
}

Ref<Environment> Environment::makeRoot(const Evaluator* evaluator) {
  Ref<Environment> root(new Environment());
  root->rootData_->evaluator = evaluator;
  return root;
}

// The parent is shared first, as a heap scope must not hang from a stack scope.
Ref<Environment> Environment::createChild(const Value& input) {
  Ref<Environment> parent = share();
  const Value& childInput = input.isNull() ? parent->input() : input;
  return Ref<Environment>(new Environment(HeapTag{}, *parent, childInput));
}

// Climbs until it meets a scope already on the heap, then builds twins on the way back. Repeated
// calls return the same twin, so two lambdas written in one scope share its variables.
Ref<Environment> Environment::share() {
  if (forward_) return Ref<Environment>(forward_);
  if (onHeap_) return Ref<Environment>(this);
  Ref<Environment> parent = parent_->share();
  Ref<Environment> twin(new Environment(HeapTag{}, *parent, *input_));
  twin->bindings_.takeFrom(bindings_);
  // This extra reference belongs to forward_ and is given back in the destructor.
  twin->retain();
  forward_ = twin.get();
  return twin;
}

// A scope whose only holders are the stack scope it was made from and
// lambdas bound in it (a local recursive function) is garbage once that stack
// scope ends; dropping its bindings frees those lambdas and thereby it.
void Environment::freeIfOnlySelfCaptured() {
  uint32_t holders = refs_.load(std::memory_order_relaxed);
  if (holders <= 1 || bindings_.empty()) return;
  uint32_t selfHeld = 0;
  for (const Binding& b : bindings_.items()) {
    if (!b.value.isFunction() || b.value.asHeap()->referenceCount() != 1) continue;
    const auto* f = b.value.as<FunctionValue>();
    if (f->functionKind() == FunctionValue::Kind::Lambda &&
        static_cast<const LambdaClosure*>(f)->environment().get() == this)
      ++selfHeld;
  }
  // The 1 is the stack scope's own hold. One recursive local lambda gives 2 holders and selfHeld
  // 1, so the bindings go. Had the lambda also been returned, its reference count would be 2, it
  // would not be counted, and the scope would stay.
  if (selfHeld + 1 != holders) return;
  BindingList doomed;
  doomed.takeFrom(bindings_);
  doomed.clear();
}

// Runs from the Jsonata object's destructor, also after memory has run out,
// so it allocates nothing: every heap scope is held while the bindings are
// dropped, so that none is freed (and unlinked from the list) under the walk.
void Environment::breakCycles() noexcept {
  Environment* first = rootData_->heapScopes;
  for (Environment* e = first; e; e = e->nextHeap_) e->retain();
  dropBindings();
  for (Environment* e = first; e; e = e->nextHeap_) e->dropBindings();
  for (Environment* e = first; e;) {
    // Read before release(), which may delete e; the next scope is still held by the first loop.
    Environment* next = e->nextHeap_;
    e->release();
    e = next;
  }
}

// The contents move to locals first, so the scope is already empty when destroying them releases
// closures that refer back to it.
void Environment::dropBindings() noexcept {
  BindingList doomed;
  doomed.takeFrom(bindings_);
  Value input = std::move(ownedInput_);
}

const Value* Environment::findHere(const Key& name) const {
  for (const Binding& b : bindings_.items()) {
    if (b.name == &name || *b.name == name) return &b.value;
  }
  return nullptr;
}

const Value* Environment::find(const Key& name) const {
  // Each link goes through target(), because a shared stack scope has given its bindings to its
  // twin. The nearest binding wins, even one holding Undefined.
  for (const Environment* e = &target(); e; e = e->parent_ ? &e->parent_->target() : nullptr) {
    if (const Value* v = e->findHere(name)) return v;
  }
  return nullptr;
}

Value Environment::lookup(const Key& name) const {
  const Value* v = find(name);
  return v ? *v : Value();
}

// Replaces a binding in this scope only; the same name further out is hidden, not changed. Just
// the address of name is stored, so the key must outlive the binding.
void Environment::bind(const Key& name, Value value) {
  Environment& self = target();
  for (Binding& b : self.bindings_.items()) {
    if (b.name == &name || *b.name == name) {
      b.value = std::move(value);
      return;
    }
  }
  self.bindings_.push(Binding{&name, std::move(value)});
}

void Environment::holdProgram(NodePtr program) { root_->rootData_->program = std::move(program); }

// The scope keeps its own copy, so the caller's value need not live on.
void Environment::setInput(Value input) {
  Environment& self = target();
  self.ownedInput_ = std::move(input);
  self.input_ = &self.ownedInput_;
}

namespace {

StringView withoutDollar(StringView name) {
  return !name.empty() && name.front() == u'$' ? name.substr(1) : name;
}

}  // namespace

// "$uppercase" is stored as "uppercase"; registering a name again replaces the earlier function.
void Environment::registerFunction(StringView name, BuiltinFunction fn) {
  root_->rootData_->functions[Key(withoutDollar(name))] = fn;
}

BuiltinFunction Environment::lookupFunction(StringView registeredName) const {
  return lookupFunctionByVariable(Key(withoutDollar(registeredName)));
}

BuiltinFunction Environment::lookupFunctionByVariable(const Key& name) const {
  const auto& functions = root_->rootData_->functions;
  auto it = functions.find(name);
  return it == functions.end() ? nullptr : it->second;
}

const Evaluator* Environment::evaluator() const { return root_->rootData_->evaluator; }

void Environment::setEvaluator(const Evaluator* evaluator) {
  root_->rootData_->evaluator = evaluator;
}

}  // namespace orvane
