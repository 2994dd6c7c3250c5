/*
 * Copies, decodes and scales event records; a failure text is converted on first use and kept,
 * with Meaning going through Utf8.
 */
#include "host/base/event_records.h"

#include "host/base/failure_meaning.h"
#include "host/base/text_encoding.h"
#include "platform/classlib/object.h"

void DeleteThroughVirtualDestructor::operator()(const CObject* object) const { delete object; }

DeliveredData DeliveredData::Reading() const {
  DeliveredData reading;
  reading.ChannelKey = ChannelKey;
  reading.Time = Time;
  reading.Values = Values;
  return reading;
}

const std::string& FailureText::Utf8() const {
  if (!utf8_) utf8_ = GbkToUtf8(gbk_);
  return *utf8_;
}

const std::string& FailureText::Meaning() const {
  if (!meaning_) meaning_ = MeaningOfReport(Utf8()).Meaning;
  return *meaning_;
}

void ToEngineeringUnits(const EventRequest& request, DeliveredData& data) {
  if (!request.HasScale()) return;
  for (DeliveredValue& value : data.Values) {
    // Raw must be taken before Value is overwritten: with Scale 0.1 and Offset 5, 200 stays as Raw
    // and Value becomes 25.
    value.Raw = value.Value;
    value.Value = value.Value * request.Scale + request.Offset;
  }
}
