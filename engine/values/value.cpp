#include "orvane/value.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace orvane {

namespace detail {

// Set in the count of a string, array or object whose block was cut from an
// arena chunk: freeing it hands the block back to its chunk. (A count never
// comes near it: each holder is a value of at least 16 bytes.)
constexpr uint32_t kInArena = 0x80000000u;

// The nodes of one large document read: blocks cut in order from chunks of
// kChunk bytes aligned to their size, so that a node finds its chunk from its
// address. A chunk counts the nodes alive in it and is freed with the last of
// them, whichever thread drops it. The arena's own hold on the chunk it cuts
// from is a bias on that count, so that cutting a block is a pointer bump
// with no atomic operation; it settles the bias when it moves on.
class Arena {
 public:
  static constexpr size_t kChunk = size_t(2) << 20;  // one huge page
  static constexpr size_t kLargest = kChunk / 32;     // larger nodes get a heap block
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { retire(); }

  // A block of at least `bytes`, 8-aligned; nullptr when it is too large
  // for a chunk. Throws std::bad_alloc when no chunk can be had.
  void* cut(size_t bytes) {
    bytes = (bytes + 7) & ~size_t(7);
    if (size_t(end_ - next_) < bytes) {
      if (bytes > kLargest) return nullptr;
      refill();
    }
    void* block = next_;
    next_ += bytes;
    ++cut_;
    return block;
  }
  // Gives back a block that cut returned (its node is destroyed).
  static void release(void* block) noexcept {
    auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t(kChunk - 1));
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) freeChunk(chunk);
  }

 private:
  struct alignas(64) Chunk {
    std::atomic<uint64_t> live;
  };
  static constexpr uint64_t kBias = uint64_t(1) << 62;
  void refill();
  void retire() noexcept;
  static void freeChunk(Chunk* chunk) noexcept {
    chunk->~Chunk();
    ::operator delete(static_cast<void*>(chunk), std::align_val_t(kChunk));
  }

  Chunk* chunk_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  uint64_t cut_ = 0;  // blocks cut from chunk_
};

void Arena::refill() {
  void* memory = ::operator new(kChunk, std::align_val_t(kChunk));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // One page-table entry for the whole chunk: fewer faults while reading,
  // fewer TLB misses while walking the document.
  madvise(memory, kChunk, MADV_HUGEPAGE);
#endif
  auto* chunk = new (memory) Chunk{{kBias}};
  retire();
  chunk_ = chunk;
  next_ = static_cast<char*>(memory) + sizeof(Chunk);
  end_ = static_cast<char*>(memory) + kChunk;
  cut_ = 0;
}

void Arena::retire() noexcept {
  if (!chunk_) return;
  // Alive now: cut_ blocks less those already given back.
  uint64_t bias = kBias - cut_;
  if (chunk_->live.fetch_sub(bias, std::memory_order_acq_rel) == bias) freeChunk(chunk_);
  chunk_ = nullptr;
  next_ = end_ = nullptr;
}

namespace {

thread_local Arena* activeArena = nullptr;

// A block for a node Build makes: from this thread's arena when a scope is
// open and the node fits a chunk (then inArena is set), else from the heap.
void* nodeBlock(size_t bytes, bool& inArena) {
  if (Arena* arena = activeArena) {
    if (void* block = arena->cut(bytes)) {
      inArena = true;
      return block;
    }
  }
  inArena = false;
  return ::operator new(bytes);
}

// Frees a node's block; the count it had says where the block came from.
void freeBlock(void* block, uint32_t count) noexcept {
  if (count & kInArena) Arena::release(block);
  else ::operator delete(block);
}

// The shapes made during the reads open on this thread, found by their key
// sequence so that the objects of one document that have the same keys in
// the same order share one. Direct-mapped; it holds one reference to each
// shape in it and lets them go when the outermost read ends. Plain data, so
// a thread that never reads pays nothing for it.
struct ShapeCache {
  static constexpr size_t kSlots = 256;
  static constexpr size_t kLongest = 64;  // longer key sequences are not shared
  struct Entry {
    uint64_t hash;
    Shape* shape;
  };
  Entry entries[kSlots];
  uint16_t used[kSlots];
  uint32_t usedCount;
  uint32_t scopes;  // Build scopes open on this thread
};

thread_local ShapeCache shapeCache;

void emptyShapeCache() noexcept {
  ShapeCache& cache = shapeCache;
  for (uint32_t i = 0; i < cache.usedCount; ++i) {
    ShapeCache::Entry& entry = cache.entries[cache.used[i]];
    entry.shape->release();
    entry = {0, nullptr};
  }
  cache.usedCount = 0;
}

}  // namespace

Build::Scope::Scope(size_t textSize) : previous_(activeArena) {
  ++shapeCache.scopes;
  if (textSize < 2 * Arena::kChunk) return;
  arena_ = new Arena();
  activeArena = arena_;
}

Build::Scope::~Scope() {
  if (--shapeCache.scopes == 0) emptyShapeCache();
  if (!arena_) return;
  activeArena = previous_;
  delete arena_;
}

// An array read from JSON has its items in the same block, after this header.
struct ArrayData {
  Array items;
  std::atomic<uint32_t> refs{1};
  uintptr_t nextDead = 0;  // while waiting to be freed (see Teardown)
};
static_assert(sizeof(ArrayData) == 32);

// An object a Value holds: one block, this header and then the values. The
// header is the Object itself; its capacity field, which an object that is
// never changed again does not need, counts the holders.
struct ObjectData {
  Object members;
  std::atomic_ref<uint32_t> refs() noexcept { return std::atomic_ref<uint32_t>(members.capacity_); }
  Value* values() noexcept { return reinterpret_cast<Value*>(this + 1); }
  // A block for n values, from this thread's arena when one is open; the
  // count is one holder. Takes over one reference to shape, also when the
  // block cannot be had.
  static ObjectData* make(size_t n, Shape* shape = nullptr) {
    bool inArena;
    void* block;
    try {
      block = nodeBlock(sizeof(ObjectData) + n * sizeof(Value), inArena);
    } catch (...) {
      if (shape) shape->release();
      throw;
    }
    auto* d = new (block) ObjectData();
    d->members.shape_ = shape;
    d->members.values_ = d->values();
    d->members.capacity_ = inArena ? 1 | kInArena : 1;
    return d;
  }
  // Destroys the values and frees the block (the shape is already let go).
  void destroy() noexcept {
    uint32_t count = refs().load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < members.size_; ++i) members.values_[i].~Value();
    members.size_ = 0;
    members.values_ = nullptr;
    members.shape_ = nullptr;
    this->~ObjectData();
    freeBlock(this, count);
  }
};
static_assert(sizeof(ObjectData) == 24);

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

void NumberData::release() noexcept {
  if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    this->~NumberData();
    ::operator delete(this);
  }
}

void StringData::release() noexcept {
  uint32_t was = refs.fetch_sub(1, std::memory_order_acq_rel);
  if ((was & ~kInArena) == 1) {
    this->~StringData();
    freeBlock(this, was);
  }
}

// Frees containers without recursing and without allocating (freeing runs
// in noexcept paths, also when memory has run out): a container whose last
// reference goes joins a list of dead containers threaded through the
// containers themselves, and the outermost release on this thread drains that
// list, so a document nested 100,000 deep is freed with a flat stack.
// Destroying a container's members drops their references; a member whose
// last reference goes only joins the list. Plain thread_local words, so a
// static Value released at exit still finds them.
struct Teardown {
  static void free(ArrayData* a) noexcept {
    a->nextDead = pending_;
    pending_ = reinterpret_cast<uintptr_t>(a);
    drain();
  }
  static void free(ObjectData* o) noexcept {
    // A dead object needs no keys: its shape pointer holds the link.
    Object& members = o->members;
    if (members.shape_) members.shape_->release();
    members.shape_ = reinterpret_cast<Shape*>(pending_);
    pending_ = reinterpret_cast<uintptr_t>(o) | kObjectTag;
    drain();
  }

 private:
  static constexpr uintptr_t kObjectTag = 1;
  static void drain() noexcept {
    if (draining_) return;
    draining_ = true;
    while (pending_ != 0) {
      uintptr_t node = pending_;
      if (node & kObjectTag) {
        auto* o = reinterpret_cast<ObjectData*>(node & ~kObjectTag);
        pending_ = reinterpret_cast<uintptr_t>(o->members.shape_);
        o->destroy();
      } else {
        auto* a = reinterpret_cast<ArrayData*>(node);
        pending_ = a->nextDead;
        uint32_t count = a->refs.load(std::memory_order_relaxed);
        a->~ArrayData();
        freeBlock(a, count);
      }
    }
    draining_ = false;
  }
  static thread_local uintptr_t pending_;
  static thread_local bool draining_;
};

thread_local uintptr_t Teardown::pending_ = 0;
thread_local bool Teardown::draining_ = false;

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

// ---- Array ----

Array::Array(std::initializer_list<Value> items) : Array(items.begin(), items.end()) {}

Array::Array(size_t n) { resize(n); }

Array::Array(size_t n, const Value& value) { resize(n, value); }

Array::Array(const Array& o) : Array(o.begin(), o.end()) {}

Array& Array::operator=(const Array& o) {
  if (this != &o) {
    Array copy(o);
    swap(copy);
  }
  return *this;
}

Array& Array::operator=(Array&& o) noexcept {
  Array taken(std::move(o));
  swap(taken);
  return *this;
}

Array::~Array() {
  clear();
  if (!external()) ::operator delete(data_);
}

Value& Array::at(size_t i) {
  if (i >= size_) throw std::out_of_range("array index out of range");
  return data_[i];
}

const Value& Array::at(size_t i) const {
  if (i >= size_) throw std::out_of_range("array index out of range");
  return data_[i];
}

void Array::clear() noexcept {
  for (uint32_t i = 0; i < size_; ++i) data_[i].~Value();
  size_ = 0;
}

void Array::resize(size_t n) { resize(n, Value()); }

void Array::resize(size_t n, const Value& value) {
  if (n <= size_) {
    while (size_ > n) pop_back();
    return;
  }
  insert(end(), n - size_, value);
}

Array::iterator Array::insert(const_iterator at, const Value& value) {
  Value copy = value;  // value may be one of the items
  return insert(at, std::move(copy));
}

Array::iterator Array::insert(const_iterator at, Value&& value) {
  size_t i = size_t(at - data_);
  Value moved = std::move(value);
  new (openGap(i, 1)) Value(std::move(moved));
  ++size_;
  return data_ + i;
}

Array::iterator Array::insert(const_iterator at, size_t n, const Value& value) {
  size_t i = size_t(at - data_);
  if (n == 0) return data_ + i;
  Value copy = value;
  Value* gap = openGap(i, n);
  for (size_t k = 0; k < n; ++k) new (&gap[k]) Value(copy);
  size_ += uint32_t(n);
  return data_ + i;
}

Array::iterator Array::erase(const_iterator first, const_iterator last) {
  auto i = size_t(first - data_);
  auto n = size_t(last - first);
  if (n == 0) return data_ + i;
  for (size_t k = i; k < i + n; ++k) data_[k].~Value();
  std::memmove(static_cast<void*>(data_ + i), data_ + i + n, (size_ - i - n) * sizeof(Value));
  size_ -= uint32_t(n);
  return data_ + i;
}

void Array::growTo(size_t n) {
  if (n > max_size()) throw std::length_error("array with too many items");
  auto* grown = static_cast<Value*>(::operator new(n * sizeof(Value)));
  if (size_) std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(Value));
  if (!external()) ::operator delete(data_);
  data_ = grown;
  capacity_ = uint32_t(n);
}

void Array::makeRoom(size_t n) {
  if (n > max_size() - size_) throw std::length_error("array with too many items");
  if (size_ + n <= capacity()) return;
  growTo(std::min(max_size(), std::max(size_t(size_) + n, size_t(size_) * 2)));
}

Value* Array::openGap(size_t i, size_t n) {
  makeRoom(n);
  std::memmove(static_cast<void*>(data_ + i + n), data_ + i, (size_ - i) * sizeof(Value));
  return data_ + i;
}

// ---- Shape ----

namespace detail {

namespace {

uint32_t slotCountFor(size_t keys) {
  if (keys <= Shape::kLinearLimit) return 0;
  uint32_t count = 16;
  while (count < keys * 2) count *= 2;
  return count;
}

}  // namespace

Shape* Shape::make(uint32_t capacity) {
  uint32_t slotCount = slotCountFor(capacity);
  size_t bytes = sizeof(Shape) + size_t(capacity) * (sizeof(Key) + sizeof(uint64_t)) +
                 size_t(slotCount) * sizeof(uint32_t);
  auto* shape = new (::operator new(bytes)) Shape{{1}, 0, capacity, slotCount};
  if (slotCount) std::memset(shape->indexSlots(), 0, slotCount * sizeof(uint32_t));
  return shape;
}

Shape* Shape::copyOf(const Shape& from, uint32_t capacity) {
  Shape* shape = make(capacity);
  for (uint32_t i = 0; i < from.size; ++i) shape->append(from.keys()[i]);
  return shape;
}

void Shape::release() noexcept {
  if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  for (uint32_t i = 0; i < size; ++i) keys()[i].~Key();
  ::operator delete(this);
}

int64_t Shape::indexOf(StringView key, uint64_t hash) const noexcept {
  if (!slotCount) {
    const uint64_t* h = hashes();
    for (uint32_t i = 0; i < size; ++i)
      if (h[i] == hash && keys()[i].view() == key) return int64_t(i);
    return -1;
  }
  size_t mask = slotCount - 1;
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    uint32_t slot = indexSlots()[s];
    if (slot == 0) return -1;
    if (hashes()[slot - 1] == hash && keys()[slot - 1].view() == key) return slot - 1;
  }
}

// Interned keys are equal exactly when they are the same text block.
int64_t Shape::indexOf(const StringData* key) const noexcept {
  uint64_t hash = key->hash.load(std::memory_order_relaxed);
  if (!slotCount) {
    for (uint32_t i = 0; i < size; ++i)
      if (keys()[i].d_ == key) return int64_t(i);
    return -1;
  }
  size_t mask = slotCount - 1;
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    uint32_t slot = indexSlots()[s];
    if (slot == 0) return -1;
    if (keys()[slot - 1].d_ == key) return slot - 1;
  }
}

void Shape::append(Key key) noexcept {
  uint64_t hash = key.hash();
  new (&keys()[size]) Key(std::move(key));
  hashes()[size] = hash;
  ++size;
  if (!slotCount) return;
  size_t mask = slotCount - 1;
  size_t s = hash & mask;
  while (indexSlots()[s] != 0) s = (s + 1) & mask;
  indexSlots()[s] = size;
}

}  // namespace detail

// ---- Object ----

Object::Object(const Object& o) : Object() {
  if (o.size_ == 0) return;
  growValues(o.size_);
  for (; size_ < o.size_; ++size_) new (&values_[size_]) Value(o.values_[size_]);
  shape_ = o.shape_;
  shape_->retain();
}

Object::Object(Object&& o) noexcept { swap(o); }

Object& Object::operator=(Object o) noexcept {
  swap(o);
  return *this;
}

void Object::swap(Object& o) noexcept {
  std::swap(shape_, o.shape_);
  std::swap(values_, o.values_);
  std::swap(size_, o.size_);
  std::swap(capacity_, o.capacity_);
}

Object::~Object() {
  for (uint32_t i = 0; i < size_; ++i) values_[i].~Value();
  if (shape_) shape_->release();
  ::operator delete(values_);
}

void Object::growValues(size_t n) {
  if (n > UINT32_MAX / 2) throw std::length_error("object with too many members");
  auto* grown = static_cast<Value*>(::operator new(n * sizeof(Value)));
  // Values are moved bit for bit: a moved-from Value holds nothing.
  if (size_) std::memcpy(static_cast<void*>(grown), values_, size_ * sizeof(Value));
  ::operator delete(values_);
  values_ = grown;
  capacity_ = uint32_t(n);
}

// Gives the object a shape of its own with room for `capacity` keys.
void Object::ownShape(size_t capacity) {
  if (capacity > UINT32_MAX / 2) throw std::length_error("object with too many members");
  detail::Shape* fresh = shape_ ? detail::Shape::copyOf(*shape_, uint32_t(capacity))
                                : detail::Shape::make(uint32_t(capacity));
  if (shape_) shape_->release();
  shape_ = fresh;
}

void Object::reserve(size_t n) {
  if (n <= size_) return;
  if (n > capacity_) growValues(n);
  if (!shape_ || shape_->shared() || shape_->capacity < n) ownShape(n);
}

const Value* Object::find(const Key& key) const noexcept {
  if (!shape_) return nullptr;
  int64_t i = shape_->indexOf(key.view(), key.hash());
  return i < 0 ? nullptr : &values_[size_t(i)];
}

const Value* Object::find(StringView key) const noexcept {
  if (!shape_) return nullptr;
  int64_t i = shape_->indexOf(key, hashText(key));
  return i < 0 ? nullptr : &values_[size_t(i)];
}

void Object::set(Key key, Value value) {
  if (shape_) {
    int64_t i = shape_->indexOf(key.view(), key.hash());
    if (i >= 0) {
      values_[size_t(i)] = std::move(value);
      return;
    }
  }
  size_t grown = std::max<size_t>(4, size_t(size_) * 2);
  if (size_ == capacity_) growValues(grown);
  if (!shape_ || shape_->shared() || shape_->size == shape_->capacity)
    ownShape(std::max<size_t>(grown, shape_ ? shape_->capacity : 0));
  shape_->append(std::move(key));
  new (&values_[size_]) Value(std::move(value));
  ++size_;
}

// ---- Building for the reader ----

namespace detail {

namespace {

uint64_t sequenceHash(StringData* const* keys, size_t n) noexcept {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (size_t i = 0; i < n; ++i) {
    h = (h ^ (reinterpret_cast<uintptr_t>(keys[i]) >> 4)) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  return h;
}

bool sameSequence(const Shape& shape, StringData* const* keys, size_t n) noexcept {
  if (shape.size != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Build::keyData(shape.keys()[i]) != keys[i]) return false;
  return true;
}

// The shape of keys[0..n) with repeats left out (a repeated key keeps its
// first position), and whether there were any.
Shape* shapeOf(StringData* const* keys, size_t n, bool& repeats) {
  Shape* shape = Shape::make(uint32_t(n));
  repeats = false;
  // A small object looks for an earlier equal key only when one bit of the
  // key's hash was already taken (usually none is: keys repeat rarely).
  uint64_t taken = 0;
  for (size_t i = 0; i < n; ++i) {
    StringData* k = keys[i];
    bool maybe = true;
    if (!shape->slotCount) {
      uint64_t bit = uint64_t(1) << (k->hash.load(std::memory_order_relaxed) & 63);
      maybe = (taken & bit) != 0;
      taken |= bit;
    }
    if (maybe && shape->indexOf(k) >= 0) {
      repeats = true;
      continue;
    }
    Build::retainFresh(k);
    shape->append(Build::adoptKey(k));
  }
  return shape;
}

// A shape for keys[0..n), shared with the objects of the same key sequence
// read before it on this thread; the caller owns one reference.
Shape* sharedShape(StringData* const* keys, size_t n, bool& repeats) {
  ShapeCache& cache = shapeCache;
  if (cache.scopes == 0 || n > ShapeCache::kLongest) return shapeOf(keys, n, repeats);
  uint64_t hash = sequenceHash(keys, n);
  size_t slot = hash & (ShapeCache::kSlots - 1);
  ShapeCache::Entry& entry = cache.entries[slot];
  if (entry.shape && entry.hash == hash && sameSequence(*entry.shape, keys, n)) {
    // Only this thread has seen the shape so far.
    entry.shape->refs.store(entry.shape->refs.load(std::memory_order_relaxed) + 1,
                            std::memory_order_relaxed);
    repeats = false;
    return entry.shape;
  }
  Shape* shape = shapeOf(keys, n, repeats);
  if (repeats) return shape;
  if (entry.shape) entry.shape->release();
  else cache.used[cache.usedCount++] = uint16_t(slot);
  shape->retain();
  entry = {hash, shape};
  return shape;
}

}  // namespace

Value Build::object(StringData* const* keys, Value* values, size_t n) {
  if (n > UINT32_MAX / 2) throw std::length_error("object with too many members");
  bool repeats = false;
  Shape* shape = n ? sharedShape(keys, n, repeats) : nullptr;
  uint32_t size = shape ? shape->size : 0;
  ObjectData* data = ObjectData::make(size, shape);
  Object& o = data->members;
  if (!repeats) {
    for (size_t i = 0; i < n; ++i) new (&o.values_[i]) Value(std::move(values[i]));
    o.size_ = size;
  } else {
    // Keys in first-seen order: a key not seen yet is the next position, a
    // repeated one takes the later value.
    for (size_t i = 0; i < n; ++i) {
      auto at = uint32_t(shape->indexOf(keys[i]));
      if (at == o.size_) new (&o.values_[o.size_++]) Value(std::move(values[i]));
      else o.values_[at] = std::move(values[i]);
    }
  }
  return Value::holding(data);
}

namespace {

// The shapes of the objects this thread's evaluations built last, by key
// sequence. Unlike the reader's table it lives as long as the thread, and
// its shapes may be held by objects on other threads.
class BuiltShapes {
 public:
  static constexpr size_t kSlots = 32;
  BuiltShapes() = default;
  BuiltShapes(const BuiltShapes&) = delete;
  BuiltShapes& operator=(const BuiltShapes&) = delete;
  ~BuiltShapes() {
    for (Entry& e : entries_)
      if (e.shape) e.shape->release();
  }
  // A shape of keys[0..n) (distinct texts), with one reference for the caller.
  Shape* find(StringData* const* keys, size_t n) {
    uint64_t hash = sequenceHash(keys, n);
    Entry& entry = entries_[hash & (kSlots - 1)];
    if (entry.shape && entry.hash == hash && sameSequence(*entry.shape, keys, n)) {
      entry.shape->retain();
      return entry.shape;
    }
    Shape* shape = Shape::make(uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
      keys[i]->hashValue();
      keys[i]->retain();
      shape->append(Build::adoptKey(keys[i]));
    }
    if (entry.shape) entry.shape->release();
    shape->retain();
    entry = {hash, shape};
    return shape;
  }

 private:
  struct Entry {
    uint64_t hash = 0;
    Shape* shape = nullptr;
  };
  Entry entries_[kSlots];
};

thread_local BuiltShapes builtShapes;

}  // namespace

Value Build::objectOfStrings(StringData* const* keys, Value* values, size_t n) {
  if (n == 0) return Value::object(Object());
  ObjectData* data = ObjectData::make(n, builtShapes.find(keys, n));
  Object& o = data->members;
  for (size_t i = 0; i < n; ++i) new (&o.values_[i]) Value(std::move(values[i]));
  o.size_ = uint32_t(n);
  return Value::holding(data);
}

Value Build::stringToFill(size_t n, char16_t*& units) {
  if (n > UINT32_MAX) throw std::length_error("string longer than 4294967295 code units");
  bool inArena;
  void* memory = nodeBlock(sizeof(StringData) + n * sizeof(char16_t), inArena);
  auto* d = new (memory) StringData{{inArena ? 1 | kInArena : 1}, static_cast<uint32_t>(n), {0}};
  units = d->units();
  return Value::holding(d);
}

Value Build::realWithText(double value, std::string_view text) {
  if (text.size() > UINT32_MAX) throw std::length_error("number text longer than 4294967295 bytes");
  void* memory = ::operator new(sizeof(NumberData) + text.size());
  auto* d = new (memory) NumberData{{1}, static_cast<uint32_t>(text.size()), value};
  std::memcpy(reinterpret_cast<char*>(d + 1), text.data(), text.size());
  return Value::holding(d);
}

Value Build::string(StringView text) {
  char16_t* units;
  Value v = stringToFill(text.size(), units);
  if (!text.empty()) std::memcpy(units, text.data(), text.size() * sizeof(char16_t));
  return v;
}

Value Build::array(Value* values, size_t n) {
  if (n > Array::max_size()) throw std::length_error("array with too many items");
  bool inArena;
  char* block = static_cast<char*>(nodeBlock(sizeof(ArrayData) + n * sizeof(Value), inArena));
  auto* d = new (block) ArrayData{{}, {inArena ? 1 | kInArena : 1}};
  Array& items = d->items;
  items.data_ = reinterpret_cast<Value*>(block + sizeof(ArrayData));
  items.capacity_ = uint32_t(n) | Array::kExternal;
  for (size_t i = 0; i < n; ++i) new (&items.data_[i]) Value(std::move(values[i]));
  items.size_ = uint32_t(n);
  return Value::holding(d);
}

}  // namespace detail

// ---- Value ----

Value& Value::operator=(const Value& o) noexcept {
  if (this != &o) {
    o.retain();
    release();
    u_ = o.u_;
    kind_ = o.kind_;
    counted_ = o.counted_;
  }
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    release();
    u_ = o.u_;
    kind_ = o.kind_;
    counted_ = o.counted_;
    o.kind_ = ValueKind::Undefined;
    o.counted_ = false;
  }
  return *this;
}

void Value::retainHeap() const noexcept {
  switch (kind_) {
    case ValueKind::String: u_.s->retain(); break;
    case ValueKind::Real: u_.n->retain(); break;
    case ValueKind::Array: u_.a->refs.fetch_add(1, std::memory_order_relaxed); break;
    case ValueKind::Object: u_.o->refs().fetch_add(1, std::memory_order_relaxed); break;
    case ValueKind::Function:
    case ValueKind::Regex: u_.h->retain(); break;
    default: break;
  }
}

void Value::releaseHeap() noexcept {
  switch (kind_) {
    case ValueKind::String: u_.s->release(); break;
    case ValueKind::Real: u_.n->release(); break;
    case ValueKind::Array:
      if ((u_.a->refs.fetch_sub(1, std::memory_order_acq_rel) & ~detail::kInArena) == 1)
        detail::Teardown::free(u_.a);
      break;
    case ValueKind::Object:
      if ((u_.o->refs().fetch_sub(1, std::memory_order_acq_rel) & ~detail::kInArena) == 1)
        detail::Teardown::free(u_.o);
      break;
    case ValueKind::Function:
    case ValueKind::Regex: u_.h->release(); break;
    default: break;
  }
  kind_ = ValueKind::Undefined;
  counted_ = false;
}

// The constructors allocate before they give the value its kind, so an
// allocation that fails leaves no value that points at nothing.
Value Value::string(StringView text) {
  detail::StringData* d = detail::StringData::make(text);
  return Value::holding(d);
}

Value Value::string(const Key& key) noexcept {
  key.d_->retain();
  return holding(key.d_);
}

Key Value::asKey() const noexcept {
  u_.s->hashValue();
  u_.s->retain();
  return Key(u_.s);
}

Value Value::array() { return array(Array()); }

Value Value::array(Array items) {
  auto* d = new detail::ArrayData{std::move(items), {1}};
  return Value::holding(d);
}

// The values move into the object's block as plain bytes, which a Value
// allows; the builder is left empty.
Value Value::object(Object members) {
  detail::ObjectData* d = detail::ObjectData::make(members.size_);
  if (members.size_) std::memcpy(static_cast<void*>(d->values()), members.values_, members.size_ * sizeof(Value));
  d->members.size_ = std::exchange(members.size_, 0);
  d->members.shape_ = std::exchange(members.shape_, nullptr);
  return Value::holding(d);
}

// One line each: they differ only in the union member and the kind.
Value Value::holding(detail::StringData* s) noexcept { Value v; v.u_.s = s; v.kind_ = ValueKind::String; v.counted_ = true; return v; }
Value Value::holding(detail::NumberData* n) noexcept { Value v; v.u_.n = n; v.kind_ = ValueKind::Real; v.counted_ = true; return v; }
Value Value::holding(detail::ArrayData* a) noexcept { Value v; v.u_.a = a; v.kind_ = ValueKind::Array; v.counted_ = true; return v; }
Value Value::holding(detail::ObjectData* o) noexcept { Value v; v.u_.o = o; v.kind_ = ValueKind::Object; v.counted_ = true; return v; }

const Array& Value::asArray() const noexcept { return u_.a->items; }
const Object& Value::asObject() const noexcept { return u_.o->members; }

bool Value::sameInstance(const Value& o) const noexcept {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case ValueKind::Undefined:
    case ValueKind::Null: return true;
    case ValueKind::Boolean: return u_.b == o.u_.b;
    case ValueKind::Integer: return u_.i == o.u_.i;
    case ValueKind::Real: return asReal() == o.asReal();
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
