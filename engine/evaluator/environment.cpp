#include "evaluator/environment.h"

#include "evaluator/function_values.h"

namespace orvane {

struct Environment::RootData {
  std::unordered_map<Key, BuiltinFunction, KeyHash> functions;
  const Evaluator* evaluator = nullptr;
  Environment* heapScopes = nullptr;  // every live heap scope but the root
};

Environment::Environment() : rootData_(std::make_unique<RootData>()), onHeap_(true) {}

Environment::Environment(HeapTag, Environment& parent, Value input)
    : parent_(&parent), root_(parent.root_), ownedInput_(std::move(input)), onHeap_(true) {
  parent_->retain();
  link();
}

Environment::Environment(Environment& parent, const Value& input)
    : parent_(&parent), root_(parent.root_),
      input_(input.isNull() || input.isUndefined() ? &parent.input() : &input) {}

Environment::Environment(Environment& parent)
    : parent_(&parent), root_(parent.root_), input_(&parent.input()) {}

Environment::~Environment() {
  if (forward_) {
    forward_->freeIfOnlySelfCaptured();
    forward_->release();
  }
  if (onHeap_ && parent_) {
    unlink();
    std::vector<Binding>().swap(bindings_);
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

Ref<Environment> Environment::createChild(const Value& input) {
  Ref<Environment> parent = share();
  const Value& childInput = input.isNull() || input.isUndefined() ? parent->input() : input;
  return Ref<Environment>(new Environment(HeapTag{}, *parent, childInput));
}

Ref<Environment> Environment::share() {
  if (forward_) return Ref<Environment>(forward_);
  if (onHeap_) return Ref<Environment>(this);
  Ref<Environment> parent = parent_->share();
  Ref<Environment> twin(new Environment(HeapTag{}, *parent, *input_));
  twin->bindings_ = std::move(bindings_);
  bindings_.clear();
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
  for (const Binding& b : bindings_) {
    if (!b.value.isFunction() || b.value.asHeap()->referenceCount() != 1) continue;
    const auto* f = b.value.as<FunctionValue>();
    if (f->functionKind() == FunctionValue::Kind::Lambda &&
        static_cast<const LambdaClosure*>(f)->environment().get() == this)
      ++selfHeld;
  }
  if (selfHeld + 1 != holders) return;
  std::vector<Binding> doomed = std::move(bindings_);
  bindings_.clear();
  doomed.clear();
}

void Environment::breakCycles() {
  std::vector<Ref<Environment>> scopes;
  scopes.emplace_back(this);
  for (Environment* e = rootData_->heapScopes; e; e = e->nextHeap_) scopes.emplace_back(e);
  std::vector<std::vector<Binding>> bindings;
  std::vector<Value> inputs;
  for (const Ref<Environment>& e : scopes) {
    bindings.push_back(std::move(e->bindings_));
    e->bindings_.clear();
    inputs.push_back(std::move(e->ownedInput_));
  }
  bindings.clear();
  inputs.clear();
}

const Value* Environment::findHere(const Key& name) const {
  for (const Binding& b : bindings_) {
    if (b.name == name) return &b.value;
  }
  return nullptr;
}

const Value* Environment::find(const Key& name) const {
  for (const Environment* e = &target(); e; e = e->parent_ ? &e->parent_->target() : nullptr) {
    if (const Value* v = e->findHere(name)) return v;
  }
  return nullptr;
}

Value Environment::lookup(const Key& name) const {
  const Value* v = find(name);
  return v ? *v : Value();
}

void Environment::bind(const Key& name, Value value) {
  Environment& self = target();
  for (Binding& b : self.bindings_) {
    if (b.name == name) {
      b.value = std::move(value);
      return;
    }
  }
  if (self.bindings_.empty()) self.bindings_.reserve(4);
  self.bindings_.push_back(Binding{name, std::move(value)});
}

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
