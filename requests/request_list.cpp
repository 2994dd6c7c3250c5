#include "requests/request_list.h"

#include <utility>

RequestList::RequestList() noexcept = default;

RequestList::~RequestList() = default;

void RequestList::SetSize(int newSize) {
  records_.SetSize(newSize);
  PublishSize();
}

void RequestList::SetAt(int index, const ChannelRequest& request) noexcept {
  records_.ElementAt(index) = request;
}

int RequestList::Add(const ChannelRequest& request) {
  const int index = records_.Add(request);
  PublishSize();
  return index;
}

int RequestList::Add(ChannelRequest&& request) {
  const int index = records_.Add(std::move(request));
  PublishSize();
  return index;
}

void RequestList::RemoveAt(int index, int count) noexcept {
  records_.RemoveAt(index, count);
  PublishSize();
}

void RequestList::RemoveAll() noexcept {
  records_.RemoveAll();
  PublishSize();
}

void RequestList::TakeRequestsOfPort(int port, RequestList& batch) {
  const int size = records_.GetSize();
  int matching = 0;
  for (int index = 0; index < size; ++index) {
    if (records_[index].PortId == port) ++matching;
  }
  if (matching == 0) return;

  // Room for every match first, so that running out of memory takes nothing.
  const int batchStart = batch.records_.GetSize();
  batch.records_.SetSize(batchStart + matching);

  // A forward pass that compacts the kept records in place. The backwards walk would take
  // the last match first, so the k-th match from the front lands k places before the end of
  // the new batch entries. Moving records cannot fail.
  int kept = 0;
  int taken = 0;
  for (int index = 0; index < size; ++index) {
    ChannelRequest& request = records_.ElementAt(index);
    if (request.PortId == port) {
      batch.records_.ElementAt(batchStart + matching - 1 - taken) = std::move(request);
      ++taken;
    } else {
      if (kept != index) records_.ElementAt(kept) = std::move(request);
      ++kept;
    }
  }
  records_.RemoveAt(kept, size - kept);
  PublishSize();
  batch.PublishSize();
}
