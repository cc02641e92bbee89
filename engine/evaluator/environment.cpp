#include "evaluator/environment.h"

namespace orvane {

Environment::Environment() : onHeap_(true) {}

Environment::Environment(Ref<Environment> parent, Value input, bool onHeap)
    : parent_(parent.get()), root_(parent->root_), input_(std::move(input)), onHeap_(onHeap) {
  parent_->retain();
}

Environment::Environment(Environment& parent, const Value& input)
    : parent_(&parent), root_(parent.root_),
      input_(input.isNull() || input.isUndefined() ? parent.input() : input) {}

Environment::Environment(Environment& parent)
    : parent_(&parent), root_(parent.root_), input_(parent.input()) {}

Environment::~Environment() {
  if (forward_) forward_->release();
  if (onHeap_ && parent_) parent_->release();
}

void Environment::release() const noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

Ref<Environment> Environment::makeRoot(const Evaluator* evaluator) {
  Ref<Environment> root(new Environment());
  root->evaluator_ = evaluator;
  return root;
}

Ref<Environment> Environment::createChild(const Value& input) {
  Environment& self = target();
  Value childInput = input.isNull() || input.isUndefined() ? self.input_ : input;
  return Ref<Environment>(new Environment(self.share(), std::move(childInput), true));
}

Ref<Environment> Environment::share() {
  if (forward_) return Ref<Environment>(forward_);
  if (onHeap_) return Ref<Environment>(this);
  Ref<Environment> twin(new Environment(parent_->share(), input_, true));
  twin->bindings_ = std::move(bindings_);
  twin->retain();
  forward_ = twin.get();
  return twin;
}

const Value* Environment::findHere(const Key& name) const {
  if (!bindings_) return nullptr;
  for (const Binding& b : *bindings_) {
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
  if (!self.bindings_) self.bindings_ = std::make_unique<std::vector<Binding>>();
  for (Binding& b : *self.bindings_) {
    if (b.name == name) {
      b.value = std::move(value);
      return;
    }
  }
  self.bindings_->push_back(Binding{name, std::move(value)});
}

namespace {

StringView withoutDollar(StringView name) {
  return !name.empty() && name.front() == u'$' ? name.substr(1) : name;
}

}  // namespace

void Environment::registerFunction(StringView name, BuiltinFunction fn) {
  Environment& self = target();
  if (!self.functions_) self.functions_ = std::make_unique<FunctionTable>();
  (*self.functions_)[Key(withoutDollar(name))] = fn;
}

BuiltinFunction Environment::lookupFunction(StringView registeredName) const {
  return lookupFunctionByVariable(Key(withoutDollar(registeredName)));
}

BuiltinFunction Environment::lookupFunctionByVariable(const Key& name) const {
  for (const Environment* e = &target(); e; e = e->parent_ ? &e->parent_->target() : nullptr) {
    if (!e->functions_) continue;
    auto it = e->functions_->find(name);
    if (it != e->functions_->end()) return it->second;
  }
  return nullptr;
}

const Evaluator* Environment::evaluator() const {
  for (const Environment* e = &target(); e; e = e->parent_ ? &e->parent_->target() : nullptr) {
    if (e->evaluator_) return e->evaluator_;
  }
  return nullptr;
}

void Environment::setEvaluator(const Evaluator* evaluator) { target().evaluator_ = evaluator; }

}  // namespace orvane
