// The engine's value model.
//
// A Value is a 16-byte tagged handle: null, booleans, 64-bit integers and
// reals live inline; strings, arrays, objects, function values and compiled
// regular expressions live on the heap and are shared by an atomic reference
// count, so copying a Value never copies a document. A real read from a
// document whose text its double cannot give back (more digits than a double
// holds, an integer beyond 64 bits) lives on the heap with that text, which
// the JSON writer writes instead of the double's digits
// (originalNumberText). Arrays and objects have
// identity: two copies of one Value are the same instance (sameInstance), two
// equal documents read twice are not.
//
// Array and Object are plain containers that are filled first and then moved
// into a Value; a Value's contents are not changed after it is shared. An
// object keeps its keys apart from its values, in a shape that its copies,
// and the objects of one key sequence read from one document, share. An
// object's values, and the items of an array read from a document, sit in
// their node's block.
//
//   Object o;
//   o.set(Key(u"name"), Value::string(u"Ann"));
//   Array tags{Value::string(u"a"), Value::integer(2)};
//   o.set(Key(u"tags"), Value::array(std::move(tags)));
//   Value doc = Value::object(std::move(o));
//   if (const Value* v = doc.asObject().find(u"name")) use(v->asString());
//
// Keys carry their hash, computed once, so lookups on hot paths (a NameNode
// holds a Key) never hash text again. KeyInterner shares equal keys while a
// document is read, so each distinct key text is stored once.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orvane {

using String = std::u16string;
using StringView = std::u16string_view;

enum class ValueKind : uint8_t {
  Undefined,
  Null,
  Boolean,
  Integer,
  Real,
  String,
  Array,
  Object,
  Function,
  Regex,
};

// Base of the polymorphic heap kinds (function values, compiled regular
// expressions). Reference counted; held through Ref<T> or a Value.
class HeapValue {
 public:
  virtual ~HeapValue() = default;
  // The value's text form (for a regex "/pattern/flags").
  virtual String toString() const = 0;

  void retain() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() const noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // The number of holders (for freeing reference cycles of scopes).
  uint32_t referenceCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

 private:
  mutable std::atomic<uint32_t> refs_{0};
};

// Intrusive shared pointer to a HeapValue subclass (also usable for any class
// with retain()/release()).
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(T* p) noexcept : p_(p) { if (p_) p_->retain(); }  // NOLINT: implicit by design
  Ref(const Ref& o) noexcept : p_(o.p_) { if (p_) p_->retain(); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Ref(const Ref<U>& o) noexcept : p_(o.get()) { if (p_) p_->retain(); }
  ~Ref() { if (p_) p_->release(); }
  Ref& operator=(Ref o) noexcept { std::swap(p_, o.p_); return *this; }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> makeRef(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

uint64_t hashText(StringView text) noexcept;

namespace detail {

// One allocation: header followed by the UTF-16 code units.
struct StringData {
  std::atomic<uint32_t> refs;
  uint32_t length;
  mutable std::atomic<uint64_t> hash;  // 0 until computed
  char16_t* units() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
  const char16_t* units() const noexcept { return reinterpret_cast<const char16_t*>(this + 1); }
  StringView view() const noexcept { return {units(), length}; }
  uint64_t hashValue() const noexcept;

  static StringData* make(StringView text);
  void retain() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept;
};

// A real with the document text it was read from: one allocation, the
// header followed by the text's bytes.
struct NumberData {
  std::atomic<uint32_t> refs;
  uint32_t length;
  double value;
  const char* text() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  void retain() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept;
};

struct ArrayData;
struct ObjectData;
struct Shape;
struct Teardown;
struct Build;
class Arena;

}  // namespace detail

// An object key: shared text with its hash.
class Key {
 public:
  Key() : Key(StringView{}) {}
  explicit Key(StringView text);
  explicit Key(const char16_t* text) : Key(StringView(text)) {}
  Key(const Key& o) noexcept : d_(o.d_) { d_->retain(); }
  Key(Key&& o) noexcept : d_(std::exchange(o.d_, nullptr)) {}
  ~Key() { if (d_) d_->release(); }
  Key& operator=(Key o) noexcept { std::swap(d_, o.d_); return *this; }

  StringView view() const noexcept { return d_->view(); }
  uint64_t hash() const noexcept { return d_->hash.load(std::memory_order_relaxed); }
  bool operator==(const Key& o) const noexcept {
    return d_ == o.d_ || (hash() == o.hash() && view() == o.view());
  }

 private:
  friend class Value;
  friend struct detail::Build;
  friend struct detail::Shape;
  explicit Key(detail::StringData* d) noexcept : d_(d) {}  // adopts one reference
  detail::StringData* d_;
};

class Value;

class Array;

namespace detail {

// The keys of an object in their order, with their hashes and, past
// kLinearLimit keys, an open-addressing index (key position + 1, 0 for a
// free slot). One block: this header, then Key keys[capacity], uint64_t
// hashes[capacity] and uint32_t slots[slotCount]. Objects of one key
// sequence read from one document share one Shape, so their members are
// bare values; an Object being filled owns its Shape and copies it before
// adding a key to one that is shared. A shared Shape never changes.
struct Shape {
  static constexpr uint32_t kLinearLimit = 8;
  std::atomic<uint32_t> refs;
  uint32_t size;
  uint32_t capacity;
  uint32_t slotCount;  // 0 while capacity <= kLinearLimit

  Key* keys() noexcept { return reinterpret_cast<Key*>(this + 1); }
  const Key* keys() const noexcept { return reinterpret_cast<const Key*>(this + 1); }
  const uint64_t* hashes() const noexcept { return reinterpret_cast<const uint64_t*>(keys() + capacity); }
  uint64_t* hashes() noexcept { return reinterpret_cast<uint64_t*>(keys() + capacity); }
  uint32_t* indexSlots() noexcept { return reinterpret_cast<uint32_t*>(hashes() + capacity); }
  const uint32_t* indexSlots() const noexcept { return reinterpret_cast<const uint32_t*>(hashes() + capacity); }

  // An empty shape with room for `capacity` keys (one reference).
  static Shape* make(uint32_t capacity);
  // A copy of `from`'s keys with room for `capacity` >= from.size keys.
  static Shape* copyOf(const Shape& from, uint32_t capacity);
  int64_t indexOf(StringView key, uint64_t hash) const noexcept;
  int64_t indexOf(const StringData* key) const noexcept;
  // Adds a key that is not there yet; size < capacity.
  void append(Key key) noexcept;
  bool shared() const noexcept { return refs.load(std::memory_order_acquire) > 1; }
  void retain() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept;
};

}  // namespace detail

// Insertion-ordered map from Key to Value with O(1) average lookup. A key set
// again keeps its first position and takes the new value. The keys live in
// a detail::Shape that copies of the object (and, for a document read,
// every object of the same key sequence) share; the values in a block of
// their own.
class Object {
 public:
  // A member as iteration and at() give it: references into the object.
  struct Member {
    const Key& key;
    const Value& value;
  };
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Member;
    using difference_type = std::ptrdiff_t;
    using reference = Member;
    struct pointer {
      Member member;
      const Member* operator->() const noexcept { return &member; }
    };
    const_iterator() noexcept = default;
    Member operator*() const noexcept { return {*key_, *value_}; }
    pointer operator->() const noexcept { return {**this}; }
    const_iterator& operator++() noexcept;
    const_iterator operator++(int) noexcept {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& o) const noexcept { return value_ == o.value_; }

   private:
    friend class Object;
    const_iterator(const Key* key, const Value* value) noexcept : key_(key), value_(value) {}
    const Key* key_ = nullptr;
    const Value* value_ = nullptr;
  };

  // Room an evaluation counts for each member it adds (a key and a value).
  static constexpr size_t kMemberBytes = 24;

  Object() noexcept = default;
  Object(const Object& o);
  Object(Object&& o) noexcept;
  Object& operator=(Object o) noexcept;
  ~Object();
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  void reserve(size_t n);

  const Value* find(const Key& key) const noexcept;
  const Value* find(StringView key) const noexcept;
  bool contains(StringView key) const noexcept { return find(key) != nullptr; }
  void set(Key key, Value value);

  const_iterator begin() const noexcept { return {keys(), values_}; }
  const_iterator end() const noexcept;
  Member at(size_t i) const noexcept;
  // The size() keys and values in member order.
  const Key* keys() const noexcept { return shape_ ? shape_->keys() : nullptr; }
  const Value* values() const noexcept { return values_; }

 private:
  friend struct detail::Teardown;
  friend struct detail::Build;
  friend struct detail::ObjectData;
  friend class Value;
  void growValues(size_t n);
  void ownShape(size_t capacity);
  void swap(Object& o) noexcept;

  // An Object that a Value holds lives in the block of its ObjectData, its
  // values after it, and capacity_ counts its holders instead.
  detail::Shape* shape_ = nullptr;  // null while empty
  Value* values_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;  // at most UINT32_MAX / 2 members
};

class Value {
 public:
  Value() noexcept : kind_(ValueKind::Undefined), counted_(false) { u_.i = 0; }
  Value(const Value& o) noexcept : u_(o.u_), kind_(o.kind_), counted_(o.counted_) { retain(); }
  Value(Value&& o) noexcept : u_(o.u_), kind_(o.kind_), counted_(o.counted_) {
    o.kind_ = ValueKind::Undefined;
    o.counted_ = false;
  }
  ~Value() { release(); }
  Value& operator=(const Value& o) noexcept;
  Value& operator=(Value&& o) noexcept;

  static Value undefined() noexcept { return Value(); }
  static Value null() noexcept { Value v; v.kind_ = ValueKind::Null; return v; }
  static Value boolean(bool b) noexcept { Value v; v.kind_ = ValueKind::Boolean; v.u_.b = b; return v; }
  static Value integer(int64_t i) noexcept { Value v; v.kind_ = ValueKind::Integer; v.u_.i = i; return v; }
  static Value real(double d) noexcept { Value v; v.kind_ = ValueKind::Real; v.u_.d = d; return v; }
  static Value string(StringView text);
  static Value string(const Key& key) noexcept;  // shares the key's text
  static Value array();
  static Value array(Array items);
  static Value object(Object members = {});
  // Takes a HeapValue that is a function value (kind Function) or a compiled
  // regular expression (kind Regex).
  static Value function(Ref<HeapValue> f) noexcept { return heap(ValueKind::Function, f.get()); }
  static Value regex(Ref<HeapValue> r) noexcept { return heap(ValueKind::Regex, r.get()); }

  ValueKind kind() const noexcept { return kind_; }
  bool isUndefined() const noexcept { return kind_ == ValueKind::Undefined; }
  bool isNull() const noexcept { return kind_ == ValueKind::Null; }
  bool isBoolean() const noexcept { return kind_ == ValueKind::Boolean; }
  bool isInteger() const noexcept { return kind_ == ValueKind::Integer; }
  bool isReal() const noexcept { return kind_ == ValueKind::Real; }
  bool isNumber() const noexcept { return kind_ == ValueKind::Integer || kind_ == ValueKind::Real; }
  bool isString() const noexcept { return kind_ == ValueKind::String; }
  bool isArray() const noexcept { return kind_ == ValueKind::Array; }
  bool isObject() const noexcept { return kind_ == ValueKind::Object; }
  bool isFunction() const noexcept { return kind_ == ValueKind::Function; }
  bool isRegex() const noexcept { return kind_ == ValueKind::Regex; }

  bool asBoolean() const noexcept { return u_.b; }
  int64_t asInteger() const noexcept { return u_.i; }
  double asReal() const noexcept { return counted_ ? u_.n->value : u_.d; }
  // Either number kind as a double.
  double asNumber() const noexcept { return kind_ == ValueKind::Integer ? double(u_.i) : asReal(); }
  // For a real read from a document whose digits its double does not keep:
  // the number's text there (e.g. "12345678901234567890"); empty for every
  // other value, and for every number the engine computes.
  std::string_view originalNumberText() const noexcept {
    return kind_ == ValueKind::Real && counted_ ? std::string_view(u_.n->text(), u_.n->length)
                                                : std::string_view();
  }
  StringView asString() const noexcept { return u_.s->view(); }
  // The string's text as a Key (hash computed once, text shared).
  Key asKey() const noexcept;
  const Array& asArray() const noexcept;
  const Object& asObject() const noexcept;
  const HeapValue* asHeap() const noexcept { return u_.h; }
  template <class T>
  const T* as() const noexcept { return static_cast<const T*>(u_.h); }

  // Same heap instance (arrays, objects, functions, regexes); for inline kinds
  // and strings, same kind and bits.
  bool sameInstance(const Value& o) const noexcept;

 private:
  friend struct detail::Build;
  static Value heap(ValueKind kind, HeapValue* h) noexcept {
    Value v; v.u_.h = h; if (h) h->retain(); v.kind_ = kind; v.counted_ = h != nullptr; return v;
  }
  bool isHeap() const noexcept { return counted_; }
  // A value that takes over one reference to a node.
  static Value holding(detail::StringData* s) noexcept;
  static Value holding(detail::NumberData* n) noexcept;
  static Value holding(detail::ArrayData* a) noexcept;
  static Value holding(detail::ObjectData* o) noexcept;
  // Inline so that copying and dropping inline kinds costs no call.
  void retain() const noexcept {
    if (isHeap()) retainHeap();
  }
  void release() noexcept {
    if (isHeap()) releaseHeap();
    kind_ = ValueKind::Undefined;
    counted_ = false;
  }
  void retainHeap() const noexcept;
  void releaseHeap() noexcept;

  union {
    bool b;
    int64_t i;
    double d;
    detail::StringData* s;
    detail::NumberData* n;
    detail::ArrayData* a;
    detail::ObjectData* o;
    HeapValue* h;
  } u_;
  ValueKind kind_;
  // u_ holds a pointer that this value counts as one of its holders: set for
  // the heap kinds and for a real kept with its text.
  bool counted_;
};

static_assert(sizeof(Value) == 16);

// A list of values with std::vector<Value>'s operations (iterators are
// pointers), in 16 bytes. An array read from a document keeps its items in
// the block of its node (then capacity_ has kExternal set); the items move
// as plain bytes when the list grows, which a Value allows.
class Array {
 public:
  using value_type = Value;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = Value&;
  using const_reference = const Value&;
  using pointer = Value*;
  using const_pointer = const Value*;
  using iterator = Value*;
  using const_iterator = const Value*;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  Array() noexcept = default;
  Array(std::initializer_list<Value> items);
  explicit Array(size_t n);  // n undefined values
  Array(size_t n, const Value& value);
  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  Array(It first, It last);
  Array(const Array& o);
  Array(Array&& o) noexcept : data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)) {}
  Array& operator=(const Array& o);
  Array& operator=(Array&& o) noexcept;
  ~Array();

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_t capacity() const noexcept { return capacity_ & ~kExternal; }
  static constexpr size_t max_size() noexcept { return kExternal - 1; }
  void reserve(size_t n) {
    if (n > capacity()) growTo(n);
  }

  Value* data() noexcept { return data_; }
  const Value* data() const noexcept { return data_; }
  iterator begin() noexcept { return data_; }
  const_iterator begin() const noexcept { return data_; }
  iterator end() noexcept;
  const_iterator end() const noexcept;
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  Value& operator[](size_t i) noexcept;
  const Value& operator[](size_t i) const noexcept;
  Value& at(size_t i);
  const Value& at(size_t i) const;
  const Value& front() const noexcept { return (*this)[0]; }
  const Value& back() const noexcept { return (*this)[size_ - 1]; }

  void push_back(const Value& value);
  void push_back(Value&& value);
  template <class... Args>
  Value& emplace_back(Args&&... args);
  void pop_back() noexcept;
  void clear() noexcept;
  void resize(size_t n);
  void resize(size_t n, const Value& value);
  iterator insert(const_iterator at, const Value& value);
  iterator insert(const_iterator at, Value&& value);
  iterator insert(const_iterator at, size_t n, const Value& value);
  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  iterator insert(const_iterator at, It first, It last);
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last);
  void swap(Array& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }

 private:
  friend struct detail::Build;
  friend struct detail::Teardown;
  static constexpr uint32_t kExternal = 0x80000000u;
  bool external() const noexcept { return (capacity_ & kExternal) != 0; }
  // Room for at least n items, n + size() at most max_size().
  void growTo(size_t n);
  // Room for n more items, grown as std::vector grows.
  void makeRoom(size_t n);
  // Opens n uninitialised places at index i, moving the items after it.
  Value* openGap(size_t i, size_t n);

  Value* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};


inline Array::iterator Array::end() noexcept { return data_ + size_; }
inline Array::const_iterator Array::end() const noexcept { return data_ + size_; }
inline Value& Array::operator[](size_t i) noexcept { return data_[i]; }
inline const Value& Array::operator[](size_t i) const noexcept { return data_[i]; }

inline void Array::push_back(const Value& value) {
  if (size_ == capacity()) {
    Value copy = value;  // value may be one of the items
    makeRoom(1);
    new (&data_[size_]) Value(std::move(copy));
  } else {
    new (&data_[size_]) Value(value);
  }
  ++size_;
}

inline void Array::push_back(Value&& value) {
  if (size_ == capacity()) {
    Value moved = std::move(value);
    makeRoom(1);
    new (&data_[size_]) Value(std::move(moved));
  } else {
    new (&data_[size_]) Value(std::move(value));
  }
  ++size_;
}

template <class... Args>
Value& Array::emplace_back(Args&&... args) {
  Value made(std::forward<Args>(args)...);
  push_back(std::move(made));
  return data_[size_ - 1];
}

inline void Array::pop_back() noexcept { data_[--size_].~Value(); }

template <class It, class>
Array::Array(It first, It last) {
  insert(end(), first, last);
}

template <class It, class>
Array::iterator Array::insert(const_iterator at, It first, It last) {
  size_t i = size_t(at - data_);
  auto n = size_t(std::distance(first, last));
  if (n == 0) return data_ + i;
  if constexpr (std::is_pointer_v<It>) {
    // A range of this list's own items: copied first, since the gap moves them.
    if (size_ && static_cast<const Value*>(&*first) >= data_ &&
        static_cast<const Value*>(&*first) < data_ + size_) {
      Array copy(first, last);
      return insert(at, copy.begin(), copy.end());
    }
  }
  Value* gap = openGap(i, n);
  for (size_t k = 0; k < n; ++k, ++first) new (&gap[k]) Value(*first);
  size_ += uint32_t(n);
  return data_ + i;
}

inline Object::const_iterator& Object::const_iterator::operator++() noexcept {
  ++key_;
  ++value_;
  return *this;
}
inline Object::const_iterator Object::end() const noexcept { return {keys() + size_, values_ + size_}; }
inline Object::Member Object::at(size_t i) const noexcept { return {keys()[i], values_[i]}; }

namespace detail {

// For the JSON reader, which builds a document no other thread can see yet:
// texts made during one read get their extra references without atomic
// read-modify-write, and containers are built from the reader's own buffers,
// an object in one block with its members.
struct Build {
  static StringData* keyData(const Key& k) noexcept { return k.d_; }
  // A key that takes over one reference to d.
  static Key adoptKey(StringData* d) noexcept { return Key(d); }
  // A copy of a string value made during this read.
  static Value freshCopy(const Value& v) noexcept {
    Value c;
    c.kind_ = ValueKind::String;
    c.counted_ = true;
    c.u_.s = v.u_.s;
    retainFresh(v.u_.s);
    return c;
  }
  static void retainFresh(StringData* d, uint32_t n = 1) noexcept {
    d->refs.store(d->refs.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  }
  // References to a string value made during this read, given out in
  // batches: addFresh counts n holders in advance, shareCounted hands one out
  // without touching the count, dropFresh takes back those not handed out
  // (while v itself still holds one, so the count stays above zero).
  static void addFresh(const Value& v, uint32_t n) noexcept { retainFresh(v.u_.s, n); }
  static void dropFresh(const Value& v, uint32_t n) noexcept {
    StringData* d = v.u_.s;
    d->refs.store(d->refs.load(std::memory_order_relaxed) - n, std::memory_order_relaxed);
  }
  static Value shareCounted(const Value& v) noexcept {
    Value c;
    c.kind_ = ValueKind::String;
    c.counted_ = true;
    c.u_.s = v.u_.s;
    return c;
  }
  // An object from n interned keys (equal texts share one StringData; a key
  // repeated keeps its first position and takes the later value) and n
  // values, which are moved from. Objects of one key sequence made while
  // a Scope is open on this thread share their keys.
  static Value object(StringData* const* keys, Value* values, size_t n);
  // An object an evaluation builds: keys[i] (the texts of distinct string
  // values, see stringData, which the caller keeps alive) for values[i],
  // which are moved from. Objects of one key sequence built on one thread
  // one after another share their keys (an object constructor in a path
  // step builds thousands alike).
  static Value objectOfStrings(StringData* const* keys, Value* values, size_t n);
  // The text of a string value.
  static StringData* stringData(const Value& v) noexcept { return v.u_.s; }
  // An array of n values, which are moved from.
  static Value array(Value* values, size_t n);
  // A string of n code units that the caller fills through units before the
  // value is shared (the units are not initialised).
  static Value stringToFill(size_t n, char16_t*& units);
  // A real with the document text it was read from (see
  // Value::originalNumberText).
  static Value realWithText(double value, std::string_view text);
  // A string of the given text, made as stringToFill makes one.
  static Value string(StringView text);

  // While a Scope lives, the strings, arrays and objects Build makes on its
  // thread are cut from the large chunks of one arena instead of taking a
  // heap block each (see value.cpp); a text too small to fill a chunk gets
  // no arena. The values made outlive the scope like any other. Scopes nest.
  class Scope {
   public:
    explicit Scope(size_t textSize);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Arena* arena_ = nullptr;
    Arena* previous_ = nullptr;
  };
};

}  // namespace detail

// Shares equal key texts while one document is read.
class KeyInterner {
 public:
  Key intern(StringView text);

 private:
  struct Hash { size_t operator()(const Key& k) const noexcept { return k.hash(); } };
  struct Equal { bool operator()(const Key& a, const Key& b) const noexcept { return a == b; } };
  std::unordered_set<Key, Hash, Equal> keys_;
};

inline bool isUndefined(const Value& v) noexcept { return v.isUndefined(); }

// Turns a result into plain JSON: Undefined becomes null (also inside arrays
// and object members, keeping lengths), lists and maps are rebuilt.
Value normalizeResult(const Value& v);

}  // namespace orvane
