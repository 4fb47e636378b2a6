// The byte store and its blocks.
#include "stream/stream_storage.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "stream/bit_stream.h"
#include "stream/pool.h"

namespace packetyard {

// ---- the pool -----------------------------------------------------------------------------------
namespace pool {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with this macro. Clang answers through __has_feature, which
// is tested in a nested #if because a preprocessor without it could not parse the call.
#define PACKETYARD_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PACKETYARD_POOL_OFF 1
#endif
#endif

#ifdef PACKETYARD_POOL_OFF
// Every allocation on its own, so that the sanitizer sees each use of freed memory.
void* Allocate(std::size_t size) noexcept { return std::malloc(std::max<std::size_t>(size, 1)); }
void Free(void* p) noexcept { std::free(p); }
#else
namespace {

// Each allocation is preceded by 16 bytes that hold its size class (0: not kept for reuse).
constexpr std::size_t kHeader = 16;
// Classes 1..64: 16-byte steps up to 1 KiB. Above that four classes per power of two, each a
// quarter of the power wider, up to 16 MiB; larger memory is not kept.
constexpr uint32_t kSmallClasses = 64;
// Must equal kSmallClasses * 16, since ClassOf divides by 16 to get the class and 1024 bytes has
// to give class 64.
constexpr std::size_t kSmallMax = 1024;
constexpr std::size_t kLargeMax = std::size_t{16} << 20;
// 14 powers of two, from 2^10 up to 2^23, with four classes each, plus one slot for class 0. The
// highest class is 64 + 56 = 120. Changing kSmallMax or kLargeMax means changing this count too,
// or the arrays in Lists are indexed past their end.
constexpr uint32_t kClasses = kSmallClasses + 4 * 14 + 1;
// How much one thread keeps: small objects by count per class, larger memory by bytes in all.
constexpr uint32_t kSmallKept = 1024;
constexpr uint32_t kLargeKeptPerClass = 256;
constexpr std::size_t kLargeKeptBytes = std::size_t{16} << 20;

// The link is stored in the freed memory itself, in the bytes handed to the caller. The smallest
// class has 16 bytes, so a pointer always fits.
struct FreeItem {
  FreeItem* next;
};

// Gives the class for a size and the usable bytes of that class. Size 0 counts as 1, so it gets
// class 1 with 16 bytes; 17 gets class 2 with 32. Class 0 means the exact size, never kept.
uint32_t ClassOf(std::size_t size, std::size_t* capacity) {
  if (size <= kSmallMax) {
    const uint32_t c = static_cast<uint32_t>((std::max<std::size_t>(size, 1) + 15) / 16);
    *capacity = c * std::size_t{16};
    return c;
  }
  if (size > kLargeMax) {
    *capacity = size;
    return 0;
  }
  // Taking size - 1 puts an exact power of two at the top of the group below it. For 1500, power
  // is 10, base 1024, quarter 256 and steps 2, which gives 1536 bytes and class 66. For 2048,
  // power is still 10 and steps is 4, which gives class 68 with exactly 2048 bytes.
  const int power = 63 - __builtin_clzll(static_cast<unsigned long long>(size - 1));  // 2^power < size
  const std::size_t base = std::size_t{1} << power, quarter = base / 4;
  const std::size_t steps = (size - base + quarter - 1) / quarter;  // 1..4
  *capacity = base + steps * quarter;
  return kSmallClasses + static_cast<uint32_t>(power - 10) * 4 + static_cast<uint32_t>(steps);
}

// The inverse of ClassOf for classes 1 and up; the two must agree, or largeBytes drifts, as Free
// adds this value and Allocate subtracts the one from ClassOf. Class 66 gives k = 1, base 1024 and
// 1024 + 2 * 256 = 1536.
std::size_t CapacityOf(uint32_t c) {
  if (c <= kSmallClasses) return c * std::size_t{16};
  const uint32_t k = c - kSmallClasses - 1;
  const std::size_t base = std::size_t{1024} << (k / 4);
  return base + (k % 4 + 1) * (base / 4);
}

// One thread's kept memory. Trivially destructible, so that reaching it costs one look-up of
// the thread's storage; the memory is handed back to the heap at the thread's end by a Reaper,
// made the first time the thread keeps something.
struct Lists {
  FreeItem* head[kClasses];
  uint32_t count[kClasses];
  std::size_t largeBytes;
  uint8_t phase;  // 0 nothing kept yet, 1 the reaper is registered, 2 the thread is ending
};

// Thread storage starts zeroed, which is the valid initial state: empty lists, zero counts and
// phase 0.
static thread_local Lists tLists;

struct Reaper {
  ~Reaper() {
    Lists& lists = tLists;
    // Set before the lists are emptied. Destructors of other thread-local objects may still call
    // Free after this one, and phase 2 sends their memory straight to the heap instead of into
    // lists that nobody would empty again.
    lists.phase = 2;
    for (FreeItem*& h : lists.head) {
      while (FreeItem* item = h) {
        h = item->next;
        std::free(reinterpret_cast<uint8_t*>(item) - kHeader);
      }
    }
  }
};

}  // namespace

// Takes the most recently freed item of the class from this thread's list, or asks the heap. The
// memory is not cleared, and a reused item still holds an old link in its first bytes. Returns
// null when the heap has none.
void* Allocate(std::size_t size) noexcept {
  std::size_t capacity = 0;
  const uint32_t c = ClassOf(size, &capacity);
  if (c) {
    Lists& lists = tLists;
    if (FreeItem* item = lists.head[c]) {
      lists.head[c] = item->next;
      --lists.count[c];
      if (c > kSmallClasses) lists.largeBytes -= capacity;
      // The header in front of the item still holds its class from the first allocation, so it is
      // not written again.
      return item;
    }
  }
  // The heap block has the full capacity of the class, not just the requested size, so that it can
  // later serve any size of that class. The caller's memory starts 16 bytes in, which preserves a
  // 16-byte alignment of the heap block.
  auto* base = static_cast<uint8_t*>(std::malloc(kHeader + capacity));
  if (!base) return nullptr;
  std::memcpy(base, &c, sizeof c);
  return base + kHeader;
}

// The class comes from the header, so no size is needed, and memory may be freed on another thread
// than the one that allocated it; it then joins the freeing thread's list. Only pointers from
// Allocate may come here, because the 16 bytes before p are read.
void Free(void* p) noexcept {
  if (!p) return;
  uint8_t* base = static_cast<uint8_t*>(p) - kHeader;
  uint32_t c = 0;
  std::memcpy(&c, base, sizeof c);
  if (c) {
    Lists& lists = tLists;
    if (lists.phase == 0) {
      // Constructing this object is what registers its destructor to run at the thread's end. It
      // happens here, not in Allocate, so a thread that never frees pooled memory never pays for
      // it.
      static thread_local Reaper reaper;
      (void)reaper;
      lists.phase = 1;
    }
    // Small classes are limited by count alone. Larger ones must meet both limits: fewer than 256
    // items in the class and at most 16 MiB over all large classes, so a single item of 16 MiB
    // fills the allowance.
    const bool keep = lists.phase == 1 &&
                      (c <= kSmallClasses ? lists.count[c] < kSmallKept
                                          : lists.count[c] < kLargeKeptPerClass &&
                                                lists.largeBytes + CapacityOf(c) <= kLargeKeptBytes);
    if (keep) {
      auto* item = static_cast<FreeItem*>(p);
      item->next = lists.head[c];
      lists.head[c] = item;
      ++lists.count[c];
      if (c > kSmallClasses) lists.largeBytes += CapacityOf(c);
      return;
    }
  }
  std::free(base);
}
#endif

}  // namespace pool

// ---- blocks -------------------------------------------------------------------------------------
ULONG CStreamAllocBlock::Release() {
  // The release half publishes this owner's writes to the block, and the acquire half lets the
  // last owner see them all before it frees the memory.
  const int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return static_cast<ULONG>(left);
  switch (kind_) {
    case BlockKind::Heap:
      // Pool memory begins 16 bytes into its heap block, so it must go back through the pool;
      // memory handed over by a caller has no header and goes to free.
      if (pooled_) pool::Free(address_);
      else std::free(address_);
      break;
    case BlockKind::Held:
      if (array_) SafeArrayDestroy(array_);
      if (holder_) holder_->Release();
      break;
    case BlockKind::View:
      // A view owns only its reference to the inner block. The memory goes when the last view
      // drops the inner block, which then runs this same switch with its own kind.
      if (inner_) inner_->Release();
      break;
    default:
      break;
  }
  delete this;
  return 0;
}

// On failure this block is unchanged and data still belongs to the caller, which InitHeapBlock and
// AddBufferAsSafeArray rely on for their clean-up.
bool CStreamAllocBlock::InitMemoryView(uint8_t* data, int32_t size, BlockKind kind) {
  auto* inner = new (std::nothrow) CStreamAllocBlock();
  if (!inner) return false;
  inner->address_ = data;
  inner->size_ = size;
  inner->kind_ = kind;
  // A new block has count 0; this is the reference that the view gives back in Release.
  inner->AddRef();
  inner_ = inner;
  address_ = data;
  size_ = size;
  offset_ = 0;
  kind_ = BlockKind::View;
  return true;
}

bool CStreamAllocBlock::InitHeapBlock(int32_t size) {
  auto* memory = static_cast<uint8_t*>(pool::Allocate(static_cast<size_t>(std::max(size, 1))));
  if (!memory) return false;
  if (!InitMemoryView(memory, size, BlockKind::Heap)) {
    pool::Free(memory);
    return false;
  }
  // Set only now, since InitMemoryView creates every Heap block as memory for std::free.
  inner_->pooled_ = true;
  return true;
}

bool CStreamAllocBlock::ViewOfCopy(const uint8_t* from, int32_t size) {
  if (!InitHeapBlock(size)) return false;
  if (size > 0) std::memcpy(address_, from, static_cast<size_t>(size));
  return true;
}

// The position is not taken over, since the new view gets its own when it is appended.
bool CStreamAllocBlock::InitCopyOf(const CStreamAllocBlock& source) {
  if (source.inner_ && source.inner_->kind_ == BlockKind::Borrowed)
    return ViewOfCopy(source.inner_->address_ + source.offset_, source.size_);
  address_ = source.address_;
  offset_ = source.offset_;
  size_ = source.size_;
  kind_ = source.kind_;
  inner_ = source.inner_;
  if (inner_) inner_->AddRef();
  return true;
}

// The position must lie inside the source view. With a source at position 100, offset 20 and size
// 50, asking for position 110 and length 100 gives into 10, k 30 and n 40, so the new view has
// offset 30 and 40 bytes. The caller reads size() to learn how far it got.
bool CStreamAllocBlock::InitPartOf(const CStreamAllocBlock& source, int64_t position, int64_t length) {
  const int64_t into = position - source.position_;
  const int64_t k = source.offset_ + into;
  const int64_t n = source.size_ - into;
  const int32_t size = static_cast<int32_t>(std::min(length, n));
  if (source.inner_ && source.inner_->kind_ == BlockKind::Borrowed)
    return ViewOfCopy(source.inner_->address_ + k, size);
  offset_ = static_cast<int32_t>(k);
  // Computed from the inner block's start, because offset_ counts from there and not from the
  // source view. A part of a part therefore stays one step away from the memory.
  address_ = source.inner_ ? source.inner_->address_ + k : source.address_ + into;
  size_ = size;
  kind_ = source.kind_;
  inner_ = source.inner_;
  if (inner_) inner_->AddRef();
  return true;
}

// ---- the cache ------------------------------------------------------------------------------------
template <class Owner>
uint32_t CCache<Owner>::Touch(int32_t index) {
  // A block already in the list holds its lock, so it only moves to the recent end. With 3 and 4
  // cached, touching 3 gives 4, 3; touching 5 then unlocks 4 and leaves 3, 5.
  auto it = std::find(indexes_.begin(), indexes_.end(), index);
  if (it != indexes_.end()) {
    indexes_.erase(it);
    indexes_.push_back(index);
    return 0;
  }
  const uint32_t r = owner_->block(index)->Lock();
  indexes_.push_back(index);
  while (static_cast<int32_t>(indexes_.size()) > limit_) {
    const int32_t j = indexes_.front();
    if (j >= 0 && j < owner_->block_count()) owner_->UnlockBlock(j);
    indexes_.erase(indexes_.begin());
  }
  return r;
}

template <class Owner>
void CCache<Owner>::UnlockAll() {
  for (int32_t j : indexes_)
    if (j >= 0 && j < owner_->block_count()) owner_->UnlockBlock(j);
  indexes_.clear();
}

// ---- the store -------------------------------------------------------------------------------------
CStreamStorage::~CStreamStorage() {
  // Runs first, while the readers are still listed, so that each one hears that the content is
  // gone.
  Empty();
  readers_.clear();
  cache_.UnlockAll();
}

ULONG CStreamStorage::Release() {
  const int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// Gives the low 32 bits of the total; GetSize64 gives all of it.
uint32_t CStreamStorage::GetSize(uint32_t* size) {
  *size = static_cast<uint32_t>(total_);
  return kStoreOk;
}
uint32_t CStreamStorage::GetSize64(int64_t* size) {
  *size = total_;
  return kStoreOk;
}
// The store's other methods do not take this mutex themselves; callers sharing a store bracket
// their calls with Lock and Unlock. It is not recursive, so a second Lock on the same thread must
// not happen.
uint32_t CStreamStorage::Lock() {
  mutex_.lock();
  return kStoreOk;
}
uint32_t CStreamStorage::Unlock() {
  mutex_.unlock();
  return kStoreOk;
}

// All appends end here. The list takes over the view's first reference, and a view without bytes
// is refused. Since each view starts at the old total_, neighbouring blocks leave no gap, which
// Search depends on.
template <class Init>
uint32_t CStreamStorage::AppendView(Init&& init) {
  auto* view = new (std::nothrow) CStreamAllocBlock();
  if (!view) return kStoreNoMemory;
  view->AddRef();
  if (!init(view) || view->size() < 1) {
    view->Release();
    return kStoreNoMemory;
  }
  view->set_position(total_);
  blocks_.push_back(view);
  total_ += view->size();
  return kStoreOk;
}

// Three kinds of ownership: with copy set, the bytes are duplicated; with a holder, they stay
// where they are and the holder is kept referenced; with neither, the store takes data over and
// later passes it to std::free, so it must come from malloc. If the append fails, data remains the
// caller's.
uint32_t CStreamStorage::AddBuffer(uint8_t* data, int32_t size, int32_t copy, IUnknown* holder) {
  if (size < 1) return kStoreOk;
  if (copy) {
    return AppendView([&](CStreamAllocBlock* b) {
      if (!b->InitHeapBlock(size)) return false;
      std::memcpy(b->address(), data, static_cast<size_t>(size));
      return true;
    });
  }
  if (holder) {
    return AppendView([&](CStreamAllocBlock* b) {
      if (!b->InitMemoryView(data, size, BlockKind::Held)) return false;
      holder->AddRef();
      b->set_held(nullptr, holder);
      return true;
    });
  }
  return AppendView([&](CStreamAllocBlock* b) { return b->InitMemoryView(data, size, BlockKind::Heap); });
}

uint32_t CStreamStorage::AllocBuffer(int32_t size) {
  if (size < 1) return kStoreOk;
  return AppendView([&](CStreamAllocBlock* b) { return b->InitHeapBlock(size); });
}

uint32_t CStreamStorage::AddBufferAsSafeArray(const uint8_t* data, int32_t size) {
  if (size < 1) return kStoreOk;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  if (!array) return kStoreNoMemory;
  std::memcpy(array->pvData, data, static_cast<size_t>(size));
  const uint32_t r = AppendView([&](CStreamAllocBlock* b) {
    if (!b->InitMemoryView(static_cast<uint8_t*>(array->pvData), size, BlockKind::Held)) return false;
    b->set_held(array, nullptr);
    return true;
  });
  // Here the append failed before set_held, so no block owns the array yet.
  if (r != kStoreOk) SafeArrayDestroy(array);
  return r;
}

// On a successful append the store owns the array and destroys it with the last view. For a null
// array, a size below 1 or a failure, it stays with the caller.
uint32_t CStreamStorage::AddSafeArray(SAFEARRAY* array, int32_t size) {
  if (size < 1 || !array) return kStoreOk;
  return AppendView([&](CStreamAllocBlock* b) {
    if (!b->InitMemoryView(static_cast<uint8_t*>(array->pvData), size, BlockKind::Held)) return false;
    b->set_held(array, nullptr);
    return true;
  });
}

// The bytes must stay valid while this store holds the block, and Write changes them in place.
uint32_t CStreamStorage::AttachBuffer(uint8_t* data, int32_t size) {
  if (size < 1) return kStoreOk;
  return AppendView([&](CStreamAllocBlock* b) { return b->InitMemoryView(data, size, BlockKind::Borrowed); });
}

uint32_t CStreamStorage::AddStorage(CStreamStorage* other) { return AddStorageRange(other, 0, other->total_); }

uint32_t CStreamStorage::AddStorageRange(CStreamStorage* other, int64_t position, int64_t length) {
  // Subtracting from the total cannot overflow, whereas position + length could for large values.
  if (position < 0 || length < 0 || position > other->total_ - length) return kStoreOutside;
  if (length == 0) return kStoreOk;
  while (length > 0) {
    const int32_t i = other->Search(position);
    if (i < 0) return kStoreOutside;
    CStreamAllocBlock* source = other->blocks_[static_cast<size_t>(i)];
    // One view per source block touched, so a range over three blocks appends three views. Those
    // appended before a failure stay in the store.
    const uint32_t r = AppendView([&](CStreamAllocBlock* b) { return b->InitPartOf(*source, position, length); });
    if (r != kStoreOk) return r;
    const int32_t got = blocks_.back()->size();
    position += got;
    length -= got;
    if (length > 0) other->cursor_ = i + 1;
  }
  return kStoreOk;
}

uint32_t CStreamStorage::AddStorageBlock(CStreamStorage* other, int32_t index) {
  if (index < 0 || index >= other->block_count()) return kStoreOutside;
  CStreamAllocBlock* source = other->blocks_[static_cast<size_t>(index)];
  return AppendView([&](CStreamAllocBlock* b) { return b->InitCopyOf(*source); });
}

// Releases whole blocks only. With blocks 0..99 and 100..199, position 150 releases the first and
// keeps the second complete. total_ does not change, so later positions remain valid.
uint32_t CStreamStorage::DiscardBefore(int64_t position) {
  // The cache remembers blocks by index, so it must let go before the erase shifts the indexes.
  cache_.UnlockAll();
  size_t n = 0;
  while (n < blocks_.size() && blocks_[n]->end() <= position) ++n;
  if (n == 0) return kStoreOk;
  for (CStreamReader* reader : readers_) reader->OnBlocksDiscarded(static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) blocks_[i]->Release();
  blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<ptrdiff_t>(n));
  // The cursor counts blocks; keep it on the same block where that block stays.
  cursor_ = std::max<int32_t>(0, cursor_ - static_cast<int32_t>(n));
  return kStoreOk;
}

uint32_t CStreamStorage::Empty() {
  cache_.UnlockAll();
  // Walks a copy of the list, so that a reader may remove itself during the call.
  for (CStreamReader* reader : SmallList<CStreamReader*, 2>(readers_)) reader->OnStorageEmptied();
  for (CStreamAllocBlock* b : blocks_) b->Release();
  blocks_.clear();
  total_ = 0;
  cursor_ = 0;
  return kStoreOk;
}

uint32_t CStreamStorage::GetBlockCount(uint32_t* count) {
  *count = static_cast<uint32_t>(blocks_.size());
  return kStoreOk;
}

// An index outside the list is no error here: the result is 0 with a null address and size 0.
uint32_t CStreamStorage::GetBlock(int32_t index, uint8_t** address, int32_t* size) {
  if (index < 0 || index >= block_count()) {
    *address = nullptr;
    *size = 0;
    return kStoreOk;
  }
  *address = blocks_[static_cast<size_t>(index)]->address();
  *size = blocks_[static_cast<size_t>(index)]->size();
  return kStoreOk;
}

// Walks block by block from the one found last, so access in sequence takes few steps. With three
// blocks of 100 bytes and the cursor on 0, position 250 moves it to 1, then 2. Returns -1 before
// the first held block, past the end, or when there are no blocks.
int32_t CStreamStorage::Search(int64_t position) {
  const int32_t count = block_count();
  if (cursor_ < 0 || cursor_ >= count) cursor_ = 0;
  for (;;) {
    const int32_t i = cursor_;
    if (i >= count) return -1;
    const CStreamAllocBlock* b = blocks_[static_cast<size_t>(i)];
    if (position < b->position()) {
      if (i == 0) return -1;
      cursor_ = i - 1;
    } else if (position >= b->end()) {
      if (i + 1 >= count) return -1;
      cursor_ = i + 1;
    } else {
      return i;
    }
  }
}

// The pointer covers only the rest of that one block: position 130 in a block 100..199 gives left
// = 70. It is good only as long as the store keeps the block.
uint32_t CStreamStorage::GetPointer(uint8_t** address, int64_t position, int32_t* left) {
  const int32_t i = position >= 0 && position < total_ ? Search(position) : -1;
  if (i < 0) {
    *address = nullptr;
    *left = 0;
    return kStoreOutside;
  }
  const CStreamAllocBlock* b = blocks_[static_cast<size_t>(i)];
  *address = b->address() + (position - b->position());
  *left = static_cast<int32_t>(b->end() - position);
  return kStoreOk;
}

uint32_t CStreamStorage::Copy(void* buffer, int64_t position, int32_t length, bool toStore) {
  if (position < 0 || length < 0 || position > total_ - length) return kStoreOutside;
  if (length == 0) return kStoreOk;
  auto* p = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    const int32_t i = Search(position);
    if (i < 0) return kStoreOutside;  // before the first block still held
    const uint32_t r = LockBlock(i);
    if (r) return r;
    CStreamAllocBlock* b = blocks_[static_cast<size_t>(i)];
    // Limits each step to the current block. For position 90 and length 30 over blocks of 100
    // bytes, the steps are 10 and 20.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(length, b->end() - position));
    uint8_t* at = b->address() + (position - b->position());
    if (toStore) std::memcpy(at, p, static_cast<size_t>(n));
    else std::memcpy(p, at, static_cast<size_t>(n));
    UnlockBlock(i);
    p += n;
    position += n;
    length -= n;
    // A hint that the next search starts at the following block, which holds the next byte.
    if (length > 0) cursor_ = i + 1;
  }
  return kStoreOk;
}

uint32_t CStreamStorage::Read(void* destination, int64_t position, int32_t length) {
  return Copy(destination, position, length, false);
}
// The cast only lets both directions share Copy, which just reads the buffer when toStore is true.
// Blocks shared with another store show the new bytes there too.
uint32_t CStreamStorage::Write(const void* source, int64_t position, int32_t length) {
  return Copy(const_cast<void*>(source), position, length, true);
}

// The destination needs room for all bytes still held, size() - first().
uint32_t CStreamStorage::ReadAll(void* destination) {
  if (total_ == 0) return kStoreOk;
  auto* p = static_cast<uint8_t*>(destination);
  for (int32_t i = 0; i < block_count(); ++i) {
    const uint32_t r = LockBlock(i);
    if (r) return r;
    CStreamAllocBlock* b = blocks_[static_cast<size_t>(i)];
    if (b->size() < 1) {
      UnlockBlock(i);
      return kStoreOk;
    }
    std::memcpy(p, b->address(), static_cast<size_t>(b->size()));
    p += b->size();
    UnlockBlock(i);
  }
  return kStoreOutside;
}

namespace {
// write may accept only part of the bytes, so the loop carries on with the rest; a result of zero
// or below ends it as a failure.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
}  // namespace

// Writes at the descriptor's current file offset. Pieces written before a failure stay in the
// file.
uint32_t CStreamStorage::SaveRange(int fd, int64_t position, int32_t length) {
  if (position < 0 || length < 0 || position > total_ - length) return kStoreOutside;
  while (length > 0) {
    const int32_t i = Search(position);
    if (i < 0) return kStoreOutside;
    const uint32_t r = LockBlock(i);
    if (r) return r;
    CStreamAllocBlock* b = blocks_[static_cast<size_t>(i)];
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(length, b->end() - position));
    const bool ok = WriteAll(fd, b->address() + (position - b->position()), static_cast<size_t>(n));
    UnlockBlock(i);
    if (!ok) return kStoreShortWrite;
    position += n;
    length -= n;
    if (length > 0) cursor_ = i + 1;
  }
  return kStoreOk;
}

uint32_t CStreamStorage::SaveAll(int fd) {
  if (total_ == 0) return kStoreOk;
  for (int32_t i = 0; i < block_count(); ++i) {
    const uint32_t r = LockBlock(i);
    if (r) return r;
    CStreamAllocBlock* b = blocks_[static_cast<size_t>(i)];
    const bool ok = WriteAll(fd, b->address(), static_cast<size_t>(b->size()));
    UnlockBlock(i);
    if (!ok) return kStoreShortWrite;
  }
  return kStoreOutside;
}

// Keeps a plain pointer without a reference, so a reader has to be removed before it is destroyed.
uint32_t CStreamStorage::AddReader(CStreamReader* reader) {
  readers_.push_back(reader);
  return kStoreOk;
}
uint32_t CStreamStorage::RemoveReader(CStreamReader* reader) {
  auto it = std::find(readers_.begin(), readers_.end(), reader);
  if (it == readers_.end()) return kStoreNoMutex;
  readers_.erase(it);
  return kStoreOk;
}

uint32_t CStreamStorage::LockBlock(int32_t index) {
  if (index < 0 || index >= block_count()) return static_cast<uint32_t>(E_INVALIDARG);
  const uint32_t r = blocks_[static_cast<size_t>(index)]->Lock();
  // The cache takes a lock of its own on the block, so the block stays locked after the caller's
  // UnlockBlock until two other blocks have been touched or the cache is cleared.
  if (r == 0) cache_.Touch(index);
  return r;
}

// A negative index, such as the -1 that Search gives for no block, is accepted and does nothing.
uint32_t CStreamStorage::UnlockBlock(int32_t index) {
  if (index < 0) return kStoreOk;
  if (index >= block_count()) return static_cast<uint32_t>(E_INVALIDARG);
  return blocks_[static_cast<size_t>(index)]->Unlock();
}

}  // namespace packetyard
