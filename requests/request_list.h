// RequestList: a growable array of ChannelRequest records held by value, in index order.
//
// The list grows by the class library's array rule: the first allocation from empty storage
// is exactly the size needed; after that the step is size / 8, at least 4 and at most 1024,
// and the new capacity is the larger of the needed size and capacity + step. Only
// SetSize(0) and destruction free the storage; removal never shrinks it. Running out of
// memory while growing raises the memory exception and leaves the list as it was.
//
// REQUIRES for every operation except SizeUnlocked: the caller holds the lock that guards
// the list (or no other thread can reach it). SizeUnlocked may be called from any thread
// at any time: it reads an atomic mirror of the size, so a poll cycle can see whether there
// is anything to do without taking the lock. Its answer may be stale by the time the
// caller acts on it.
//
// Like the class library's array template, the list is a CObject and has no run-time class
// record of its own.
#pragma once

#include <atomic>

#include "platform/classlib/arrays.h"
#include "platform/classlib/object.h"
#include "requests/channel_request.h"

class RequestList : public CObject {
 public:
  RequestList() noexcept;
  ~RequestList() override;  // destroys the records still held

  int GetSize() const noexcept { return records_.GetSize(); }
  int GetCapacity() const noexcept { return records_.GetCapacity(); }
  int SizeUnlocked() const noexcept { return publishedSize_.load(std::memory_order_acquire); }

  // Exactly `newSize` records: new ones are default records, surplus ones are destroyed;
  // 0 destroys all and frees the storage.
  void SetSize(int newSize);
  // A copy of record `index` (0 <= index < GetSize()).
  ChannelRequest GetAt(int index) const noexcept { return records_.GetAt(index); }
  // Record `index` itself (0 <= index < GetSize()), for handing it over without a copy.
  ChannelRequest& ElementAt(int index) noexcept { return records_.ElementAt(index); }
  void SetAt(int index, const ChannelRequest& request) noexcept;
  // Appends a copy and returns its index.
  int Add(const ChannelRequest& request);
  // Appends the record itself, moved in (its texts change hands without being copied or
  // counted), and returns its index; `request` is left with empty texts.
  int Add(ChannelRequest&& request);
  // Destroys `count` records from `index`; the later ones move down, keeping their order.
  void RemoveAt(int index, int count = 1) noexcept;
  // Destroys all records and frees the storage.
  void RemoveAll() noexcept;

  // Moves every record whose PortId is `port` to the end of `batch`, exactly as walking
  // this list from its last index down to 0 and taking each match out would: the batch
  // receives them newest first, and the records left behind keep their order. One pass
  // over the list, however many records are taken. When the batch cannot grow, the memory
  // exception is raised before anything moves.
  void TakeRequestsOfPort(int port, RequestList& batch);

 private:
  void PublishSize() noexcept {
    publishedSize_.store(records_.GetSize(), std::memory_order_release);
  }

  CArray<ChannelRequest> records_;
  std::atomic<int> publishedSize_{0};
};
