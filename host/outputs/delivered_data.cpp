// The code of DeliveredData and of its deleter (declared in event_output.h).
#include "host/outputs/event_output.h"

#include "platform/classlib/object.h"

void DeleteThroughVirtualDestructor::operator()(const CObject* object) const { delete object; }

DeliveredData DeliveredData::Reading() const {
  DeliveredData reading;
  reading.ChannelKey = ChannelKey;
  reading.Time = Time;
  reading.Values = Values;
  return reading;
}
