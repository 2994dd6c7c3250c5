/*
 * Collects pointers into `cycles`, not copies, so `cycles` must outlive `ordered` and stay
 * unchanged meanwhile.
 */
#include "host/outputs/database/cycle_records.h"

#include <algorithm>

void OrderSamplesByKey(const std::vector<CycleRecords>& cycles,
                       std::vector<const SampleRecord*>* ordered) {
  ordered->clear();
  for (const CycleRecords& records : cycles) {
    for (const SampleRecord& sample : records.Samples) ordered->push_back(&sample);
  }
  // Stable, because the comparison ignores Time: equal port and key keep their cycle order.
  std::stable_sort(ordered->begin(), ordered->end(),
                   [](const SampleRecord* a, const SampleRecord* b) {
                     return a->Port != b->Port ? a->Port < b->Port : a->Key < b->Key;
                   });
}
