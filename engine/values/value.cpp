#include "values/value.h"

#include <new>
#include <stdexcept>

namespace orvane {

namespace detail {

struct ArrayData {
  std::atomic<uint32_t> refs{1};
  Array items;
};

struct ObjectData {
  std::atomic<uint32_t> refs{1};
  Object members;
};

uint64_t StringData::hashValue() const noexcept {
  uint64_t h = hash.load(std::memory_order_relaxed);
  if (h == 0) {
    h = hashText(view());
    hash.store(h, std::memory_order_relaxed);
  }
  return h;
}

StringData* StringData::make(StringView text) {
  // Lengths are stored in 32 bits; a longer text must fail, not be cut short.
  if (text.size() > UINT32_MAX) throw std::length_error("string longer than 4294967295 code units");
  void* memory = ::operator new(sizeof(StringData) + text.size() * sizeof(char16_t));
  auto* d = new (memory) StringData{{1}, static_cast<uint32_t>(text.size()), {0}};
  if (!text.empty()) std::memcpy(d->units(), text.data(), text.size() * sizeof(char16_t));
  return d;
}

void StringData::release() noexcept {
  if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    this->~StringData();
    ::operator delete(this);
  }
}

// Frees containers without recursing: a container whose last reference goes
// hands the arrays and objects it holds to a per-thread queue, which the
// outermost release drains, so a document nested 100,000 deep is freed with
// a flat stack.
struct Teardown {
  static void free(ArrayData* a) {
    for (Value& item : a->items) defer(item);
    delete a;
    drain();
  }
  static void free(ObjectData* o) {
    for (auto& m : o->members.members_) defer(m.value);
    delete o;
    drain();
  }

 private:
  static void defer(Value& v) {
    if (v.isArray() || v.isObject()) pending().push_back(std::move(v));
  }
  static void drain() {
    thread_local bool draining = false;
    if (draining) return;
    draining = true;
    auto& queue = pending();
    while (!queue.empty()) {
      Value last = std::move(queue.back());
      queue.pop_back();
    }
    draining = false;
  }
  static std::vector<Value>& pending() {
    thread_local std::vector<Value> queue;
    return queue;
  }
};

}  // namespace detail

uint64_t hashText(StringView text) noexcept {
  // Multiply-xorshift over 64-bit chunks; never 0 so 0 can mean "not computed".
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (text.size() * 0xC2B2AE3D27D4EB4Full);
  const char16_t* p = text.data();
  size_t n = text.size();
  while (n >= 4) {
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    h = (h ^ chunk) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    p += 4;
    n -= 4;
  }
  uint64_t tail = 0;
  for (size_t i = 0; i < n; ++i) tail |= uint64_t(p[i]) << (16 * i);
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return h == 0 ? 1 : h;
}

Key::Key(StringView text) : d_(detail::StringData::make(text)) { d_->hashValue(); }

// ---- Object ----

void Object::reserve(size_t n) { members_.reserve(n); }

int64_t Object::indexOf(StringView key, uint64_t hash) const noexcept {
  if (slots_.empty()) {
    for (size_t i = 0; i < members_.size(); ++i) {
      const Key& k = members_[i].key;
      if (k.hash() == hash && k.view() == key) return int64_t(i);
    }
    return -1;
  }
  size_t mask = slots_.size() - 1;
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    uint32_t slot = slots_[s];
    if (slot == 0) return -1;
    const Key& k = members_[slot - 1].key;
    if (k.hash() == hash && k.view() == key) return slot - 1;
  }
}

const Value* Object::find(const Key& key) const noexcept {
  int64_t i = indexOf(key.view(), key.hash());
  return i < 0 ? nullptr : &members_[size_t(i)].value;
}

const Value* Object::find(StringView key) const noexcept {
  int64_t i = indexOf(key, hashText(key));
  return i < 0 ? nullptr : &members_[size_t(i)].value;
}

void Object::indexInsert(uint32_t member) {
  size_t mask = slots_.size() - 1;
  size_t s = members_[member].key.hash() & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  slots_[s] = member + 1;
}

void Object::rebuildIndex() {
  size_t capacity = 16;
  while (capacity < members_.size() * 2) capacity *= 2;
  slots_.assign(capacity, 0);
  for (uint32_t i = 0; i < members_.size(); ++i) indexInsert(i);
}

void Object::set(Key key, Value value) {
  int64_t i = indexOf(key.view(), key.hash());
  if (i >= 0) {
    members_[size_t(i)].value = std::move(value);
    return;
  }
  members_.push_back({std::move(key), std::move(value)});
  if (members_.size() > kLinearLimit) {
    if (slots_.size() < members_.size() * 2) rebuildIndex();
    else indexInsert(uint32_t(members_.size() - 1));
  }
}

// ---- Value ----

Value& Value::operator=(const Value& o) noexcept {
  if (this != &o) {
    o.retain();
    release();
    u_ = o.u_;
    kind_ = o.kind_;
  }
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    release();
    u_ = o.u_;
    kind_ = o.kind_;
    o.kind_ = ValueKind::Undefined;
  }
  return *this;
}

void Value::retainHeap() const noexcept {
  switch (kind_) {
    case ValueKind::String: u_.s->retain(); break;
    case ValueKind::Array: u_.a->refs.fetch_add(1, std::memory_order_relaxed); break;
    case ValueKind::Object: u_.o->refs.fetch_add(1, std::memory_order_relaxed); break;
    case ValueKind::Function:
    case ValueKind::Regex: u_.h->retain(); break;
    default: break;
  }
}

void Value::releaseHeap() noexcept {
  switch (kind_) {
    case ValueKind::String: u_.s->release(); break;
    case ValueKind::Array:
      if (u_.a->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) detail::Teardown::free(u_.a);
      break;
    case ValueKind::Object:
      if (u_.o->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) detail::Teardown::free(u_.o);
      break;
    case ValueKind::Function:
    case ValueKind::Regex: u_.h->release(); break;
    default: break;
  }
  kind_ = ValueKind::Undefined;
}

Value Value::string(StringView text) {
  Value v;
  v.kind_ = ValueKind::String;
  v.u_.s = detail::StringData::make(text);
  return v;
}

Value Value::string(const Key& key) noexcept {
  Value v;
  v.kind_ = ValueKind::String;
  v.u_.s = key.d_;
  key.d_->retain();
  return v;
}

Key Value::asKey() const noexcept {
  u_.s->hashValue();
  u_.s->retain();
  return Key(u_.s);
}

Value Value::array(Array items) {
  Value v;
  v.kind_ = ValueKind::Array;
  v.u_.a = new detail::ArrayData{{1}, std::move(items)};
  return v;
}

Value Value::object(Object members) {
  Value v;
  v.kind_ = ValueKind::Object;
  v.u_.o = new detail::ObjectData{{1}, std::move(members)};
  return v;
}

const Array& Value::asArray() const noexcept { return u_.a->items; }
const Object& Value::asObject() const noexcept { return u_.o->members; }

bool Value::sameInstance(const Value& o) const noexcept {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case ValueKind::Undefined:
    case ValueKind::Null: return true;
    case ValueKind::Boolean: return u_.b == o.u_.b;
    case ValueKind::Integer: return u_.i == o.u_.i;
    case ValueKind::Real: return u_.d == o.u_.d;
    case ValueKind::String: return u_.s == o.u_.s || asString() == o.asString();
    case ValueKind::Array: return u_.a == o.u_.a;
    case ValueKind::Object: return u_.o == o.u_.o;
    default: return u_.h == o.u_.h;
  }
}

Key KeyInterner::intern(StringView text) {
  Key probe(text);
  auto [it, inserted] = keys_.insert(std::move(probe));
  return *it;
}

// ---- normalizeResult ----

namespace {

// Sets out to the plain-JSON form of v and returns true when that differs
// from v; an unchanged subtree is shared, since values never change once shared.
bool rebuild(const Value& v, Value& out) {
  switch (v.kind()) {
    case ValueKind::Undefined: out = Value::null(); return true;
    case ValueKind::Array: {
      const Array& items = v.asArray();
      for (size_t i = 0; i < items.size(); ++i) {
        Value changed;
        if (!rebuild(items[i], changed)) continue;
        Array copy(items.begin(), items.begin() + i);
        copy.reserve(items.size());
        copy.push_back(std::move(changed));
        for (size_t j = i + 1; j < items.size(); ++j) {
          Value item;
          copy.push_back(rebuild(items[j], item) ? std::move(item) : items[j]);
        }
        out = Value::array(std::move(copy));
        return true;
      }
      return false;
    }
    case ValueKind::Object: {
      const Object& members = v.asObject();
      for (size_t i = 0; i < members.size(); ++i) {
        Value changed;
        if (!rebuild(members.at(i).value, changed)) continue;
        Object copy;
        copy.reserve(members.size());
        for (size_t j = 0; j < i; ++j) copy.set(members.at(j).key, members.at(j).value);
        copy.set(members.at(i).key, std::move(changed));
        for (size_t j = i + 1; j < members.size(); ++j) {
          Value member;
          copy.set(members.at(j).key, rebuild(members.at(j).value, member)
                                          ? std::move(member) : members.at(j).value);
        }
        out = Value::object(std::move(copy));
        return true;
      }
      return false;
    }
    default: return false;
  }
}

}  // namespace

Value normalizeResult(const Value& v) {
  Value out;
  return rebuild(v, out) ? out : v;
}

}  // namespace orvane
