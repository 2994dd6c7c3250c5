#include "host/module/data_delivery.h"

#include "dataobjects/raw_data.h"
#include "host/base/time_text.h"

void DataDelivery::Delivered(int port, CRawData* data) {
  OwnedObject owned(data);  // the host's from here on
  try {
    DeliveredData read;
    if (!reader_.Read(owned.get(), &read)) {
      control_.Fail(HostFailure::HostFault("port " + std::to_string(port) +
                                           ": the module delivered a " + ClassNameOf(owned.get()) +
                                           " where a CRawData belongs"));
      return;
    }
    // The outputs get the object with the record, which keeps it alive until the last
    // of them (on the fan-out's writer thread) has had it.
    read.Object = std::shared_ptr<const CObject>(owned.release(), DeleteThroughVirtualDestructor());
    reports_.Data(port, std::move(read));
  } catch (const HostFailure& failure) {
    control_.Fail(failure);
  } catch (const std::exception& exception) {
    control_.Fail(
        HostFailure::HostFault(std::string("cannot show a delivered value: ") + exception.what()));
  }
}

void DataDelivery::Reported(int port, const std::string& gbkText) {
  try {
    reports_.Failure(port, HostTime(), gbkText);
  } catch (const HostFailure& failure) {
    control_.Fail(failure);
  } catch (const std::exception& exception) {
    control_.Fail(
        HostFailure::HostFault(std::string("cannot show a failure: ") + exception.what()));
  }
}
