// The values of a delivered data object, as the host read them.
//
// The module puts one value into each object it delivers, so DeliveredValues keeps one
// value in place and takes memory of its own only for a second: reading a delivered
// object allocates nothing then, and the thread that outputs the values and drops them
// has nothing to free that another thread allocated. It reads like a standard container
// (size, empty, begin/end over contiguous values, push_back), so that the outputs walk
// it as they would a vector.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

// One value of a delivered data object, as the host read it.
struct DeliveredValue {
  DeliveredValue() = default;
  DeliveredValue(int deviceNumber, int requestCode, int channelNumber, double value,
                 std::optional<double> raw = std::nullopt)
      : DeviceNumber(deviceNumber),
        RequestCode(requestCode),
        ChannelNumber(channelNumber),
        Value(value),
        Raw(raw) {}

  int DeviceNumber = 0;
  int RequestCode = 0;
  int ChannelNumber = 0;
  double Value = 0;  // in the channel's engineering units (see EventRequest)
  // The value as the module delivered it, when Value was converted from it; empty while
  // Value is the module's own.
  std::optional<double> Raw;

  double RawValue() const { return Raw ? *Raw : Value; }
};

class DeliveredValues {
 public:
  DeliveredValues() = default;
  DeliveredValues(std::initializer_list<DeliveredValue> values) {
    reserve(values.size());
    for (const DeliveredValue& value : values) push_back(value);
  }

  // Room for `count` values; one is always there.
  void reserve(std::size_t count) {
    if (count > 1) many_.reserve(count);
  }
  void clear() {
    many_.clear();
    holdsOne_ = false;
  }
  void push_back(const DeliveredValue& value) {
    if (!many_.empty()) {
      many_.push_back(value);
    } else if (holdsOne_) {
      many_.reserve(2);
      many_.push_back(one_);
      many_.push_back(value);
      holdsOne_ = false;
    } else {
      one_ = value;
      holdsOne_ = true;
    }
  }

  std::size_t size() const { return many_.empty() ? (holdsOne_ ? 1 : 0) : many_.size(); }
  bool empty() const { return size() == 0; }
  const DeliveredValue* data() const { return many_.empty() ? &one_ : many_.data(); }
  const DeliveredValue* begin() const { return data(); }
  const DeliveredValue* end() const { return data() + size(); }
  const DeliveredValue& operator[](std::size_t index) const { return data()[index]; }
  DeliveredValue* data() { return many_.empty() ? &one_ : many_.data(); }
  DeliveredValue& operator[](std::size_t index) { return data()[index]; }
  DeliveredValue* begin() { return data(); }
  DeliveredValue* end() { return data() + size(); }

 private:
  DeliveredValue one_;                // the value, while there is one
  bool holdsOne_ = false;             // one_ is the value (and many_ is empty)
  std::vector<DeliveredValue> many_;  // from the second value on: all of them
};
