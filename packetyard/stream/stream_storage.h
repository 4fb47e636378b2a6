#pragma once
// The byte store of the library and its blocks.
//
// A CStreamStorage is one run of bytes addressed by a signed 64-bit position, made of an ordered
// list of CStreamAllocBlock views. Bytes are appended at the end, read or overwritten anywhere,
// and released from the front once consumed; positions never move. A view refers to an inner
// block that holds the memory, so a byte range handed from one store to another is shared, not
// copied (memory borrowed from a caller is the exception: a second store gets its own copy).
//
// Results: 0 done, 1 a position, range or index outside the content (or, for ReadAll and
// SaveAll, the end after the last block), 2 Lock without a mutex, 3 a short write to a file.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "qxcom/com.h"
#include "stream/pool.h"

namespace packetyard {

constexpr uint32_t kStoreOk = 0;
constexpr uint32_t kStoreOutside = 1;
constexpr uint32_t kStoreNoMutex = 2;
constexpr uint32_t kStoreShortWrite = 3;
// An append whose block or memory cannot be allocated: nothing is appended.
constexpr uint32_t kStoreNoMemory = 0x8007000E;

// Memory is always addressable: Lock and Unlock change nothing.
struct IStreamAllocBlock : IUnknown {
  virtual HRESULT Lock() = 0;
  virtual HRESULT Unlock() = 0;
  virtual ~IStreamAllocBlock() = default;
};

enum class BlockKind : uint8_t {
  Heap = 1,      // owns heap memory, freed when the block goes
  Held = 2,      // bytes inside a byte array and/or owned by a holder object
  Borrowed = 3,  // the caller's bytes, never freed
  New = 16,      // right after construction
  View = 32,     // view of a block of kind 1, 2 or 3
};

class CStreamAllocBlock final : public IStreamAllocBlock, public PoolAllocated {
 public:
  CStreamAllocBlock() = default;
  CStreamAllocBlock(const CStreamAllocBlock&) = delete;
  CStreamAllocBlock& operator=(const CStreamAllocBlock&) = delete;

  HRESULT QueryInterface(REFIID, void**) override { return S_OK; }  // no lookup, writes nothing
  ULONG AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
  ULONG Release() override;
  HRESULT Lock() override { return S_OK; }
  HRESULT Unlock() override { return S_OK; }

  // Turn this new block into a view of a new inner block of `kind` over data (all of it).
  // False when the inner block cannot be allocated.
  bool InitMemoryView(uint8_t* data, int32_t size, BlockKind kind);
  // The same over new uninitialised heap memory of the size (from the pool).
  bool InitHeapBlock(int32_t size);
  // A second view of the source view's inner block (borrowed memory is copied).
  bool InitCopyOf(const CStreamAllocBlock& source);
  // A view of the part of the source view that starts at store position `position`, at most
  // `length` bytes, stopping at the source's end (borrowed memory is copied).
  bool InitPartOf(const CStreamAllocBlock& source, int64_t position, int64_t length);

  uint8_t* address() const { return address_; }
  int32_t size() const { return size_; }
  int32_t offset() const { return offset_; }
  int64_t position() const { return position_; }
  int64_t end() const { return position_ + size_; }
  BlockKind kind() const { return kind_; }
  const CStreamAllocBlock* inner() const { return inner_; }
  void set_position(int64_t p) { position_ = p; }
  // Held blocks: the array destroyed and the holder released with the inner block.
  void set_held(SAFEARRAY* array, IUnknown* holder) {
    inner_->array_ = array;
    inner_->holder_ = holder;
  }

 private:
  ~CStreamAllocBlock() override = default;
  bool ViewOfCopy(const uint8_t* from, int32_t size);

  uint8_t* address_ = nullptr;
  SAFEARRAY* array_ = nullptr;
  IUnknown* holder_ = nullptr;
  int32_t offset_ = 0;
  int64_t position_ = 0;
  int32_t size_ = 0;
  BlockKind kind_ = BlockKind::New;
  bool pooled_ = false;  // a heap block whose memory came from the pool
  std::atomic<int32_t> refs_{0};
  CStreamAllocBlock* inner_ = nullptr;
};

class CStreamReader;
class CStreamStorage;

// The two most recently locked blocks of a store, kept locked.
template <class Owner>
class CCache {
 public:
  explicit CCache(Owner* owner) : owner_(owner) {}
  uint32_t Touch(int32_t index);
  void UnlockAll();
  std::vector<int32_t> indexes() const { return {indexes_.begin(), indexes_.end()}; }

 private:
  Owner* owner_;
  int32_t limit_ = 2;
  SmallList<int32_t, 3> indexes_;  // least recently touched first
};

struct IStreamStorage : IUnknown {
  virtual uint32_t GetSize(uint32_t* size) = 0;
  virtual uint32_t GetSize64(int64_t* size) = 0;
  virtual uint32_t Lock() = 0;
  virtual uint32_t Unlock() = 0;
  virtual uint32_t AddBuffer(uint8_t* data, int32_t size, int32_t copy, IUnknown* holder) = 0;
  virtual uint32_t AllocBuffer(int32_t size) = 0;
  virtual uint32_t AddBufferAsSafeArray(const uint8_t* data, int32_t size) = 0;
  virtual uint32_t AddSafeArray(SAFEARRAY* array, int32_t size) = 0;
  virtual uint32_t AttachBuffer(uint8_t* data, int32_t size) = 0;
  virtual uint32_t AddStorage(CStreamStorage* other) = 0;
  virtual uint32_t AddStorageRange(CStreamStorage* other, int64_t position, int64_t length) = 0;
  virtual uint32_t AddStorageBlock(CStreamStorage* other, int32_t index) = 0;
  virtual uint32_t DiscardBefore(int64_t position) = 0;
  virtual uint32_t Empty() = 0;
  virtual uint32_t GetBlockCount(uint32_t* count) = 0;
  virtual uint32_t GetBlock(int32_t index, uint8_t** address, int32_t* size) = 0;
  virtual uint32_t GetPointer(uint8_t** address, int64_t position, int32_t* left) = 0;
  virtual uint32_t Read(void* destination, int64_t position, int32_t length) = 0;
  virtual uint32_t ReadAll(void* destination) = 0;
  virtual uint32_t Write(const void* source, int64_t position, int32_t length) = 0;
  virtual uint32_t SaveRange(int fd, int64_t position, int32_t length) = 0;
  virtual uint32_t SaveAll(int fd) = 0;
  virtual ~IStreamStorage() = default;
};

class CStreamStorage final : public IStreamStorage, public PoolAllocated {
 public:
  CStreamStorage() = default;
  CStreamStorage(const CStreamStorage&) = delete;
  CStreamStorage& operator=(const CStreamStorage&) = delete;

  HRESULT QueryInterface(REFIID, void**) override { return S_OK; }
  ULONG AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
  ULONG Release() override;

  uint32_t GetSize(uint32_t* size) override;
  uint32_t GetSize64(int64_t* size) override;
  uint32_t Lock() override;
  uint32_t Unlock() override;
  uint32_t AddBuffer(uint8_t* data, int32_t size, int32_t copy, IUnknown* holder) override;
  uint32_t AllocBuffer(int32_t size) override;
  uint32_t AddBufferAsSafeArray(const uint8_t* data, int32_t size) override;
  uint32_t AddSafeArray(SAFEARRAY* array, int32_t size) override;
  uint32_t AttachBuffer(uint8_t* data, int32_t size) override;
  uint32_t AddStorage(CStreamStorage* other) override;
  uint32_t AddStorageRange(CStreamStorage* other, int64_t position, int64_t length) override;
  uint32_t AddStorageBlock(CStreamStorage* other, int32_t index) override;
  uint32_t DiscardBefore(int64_t position) override;
  uint32_t Empty() override;
  uint32_t GetBlockCount(uint32_t* count) override;
  uint32_t GetBlock(int32_t index, uint8_t** address, int32_t* size) override;
  uint32_t GetPointer(uint8_t** address, int64_t position, int32_t* left) override;
  uint32_t Read(void* destination, int64_t position, int32_t length) override;
  uint32_t ReadAll(void* destination) override;
  uint32_t Write(const void* source, int64_t position, int32_t length) override;
  uint32_t SaveRange(int fd, int64_t position, int32_t length) override;
  uint32_t SaveAll(int fd) override;

  // Used by the bit readers.
  uint32_t AddReader(CStreamReader* reader);
  uint32_t RemoveReader(CStreamReader* reader);
  uint32_t LockBlock(int32_t index);
  uint32_t UnlockBlock(int32_t index);

  int64_t size() const { return total_; }
  // Position of the first byte still held (the total size when empty).
  int64_t first() const { return blocks_.empty() ? total_ : blocks_.front()->position(); }
  int32_t block_count() const { return static_cast<int32_t>(blocks_.size()); }
  CStreamAllocBlock* block(int32_t i) const { return blocks_[static_cast<size_t>(i)]; }
  std::vector<int32_t> cached() const { return cache_.indexes(); }

 private:
  ~CStreamStorage() override;
  friend class CCache<CStreamStorage>;
  // Appends a view made by init (which receives the new block); kStoreNoMemory when it fails.
  template <class Init>
  uint32_t AppendView(Init&& init);
  // The block index holding position, or -1; moves the cursor as it searches.
  int32_t Search(int64_t position);
  uint32_t Copy(void* buffer, int64_t position, int32_t length, bool toStore);

  CCache<CStreamStorage> cache_{this};
  std::atomic<int32_t> refs_{0};
  std::mutex mutex_;
  int32_t cursor_ = 0;
  SmallList<CStreamReader*, 2> readers_;
  SmallList<CStreamAllocBlock*, 4> blocks_;
  int64_t total_ = 0;
};

}  // namespace packetyard
