#include "host/module/data_delivery.h"

#include <memory>

#include "dataobjects/raw_data.h"
#include "host/module/raw_data_reading.h"

void DataDelivery::Delivered(int port, CRawData* data) {
  // The host owns the object from here on; it is deleted once shown and stored.
  struct DeleteThroughVirtualDestructor {
    void operator()(CObject* object) const { delete object; }
  };
  std::unique_ptr<CObject, DeleteThroughVirtualDestructor> owned(data);
  try {
    DeliveredData read;
    if (!ReadRawData(owned.get(), &read)) {
      control_.Fail("port " + std::to_string(port) + ": the module delivered a " +
                    ClassNameOf(owned.get()) + " where a CRawData belongs");
      return;
    }
    output_.Data(port, read);
    std::string error;
    if (archive_ != nullptr && !archive_->Store(owned.get(), &error)) control_.Fail(error);
  } catch (const OutputFailure& failure) {
    control_.Fail(failure.what());
  } catch (const std::exception& exception) {
    control_.Fail(std::string("cannot show a delivered value: ") + exception.what());
  }
}

void DataDelivery::Reported(int port, const std::string& gbkText) {
  try {
    output_.Failure(port, HostTime(), gbkText);
  } catch (const OutputFailure& failure) {
    control_.Fail(failure.what());
  } catch (const std::exception& exception) {
    control_.Fail(std::string("cannot show a failure: ") + exception.what());
  }
}
