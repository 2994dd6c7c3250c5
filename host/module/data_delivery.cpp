#include "host/module/data_delivery.h"

#include "dataobjects/raw_data.h"
#include "host/base/time_text.h"

void DataDelivery::Delivered(int port, CRawData* data) {
  // The object is the host's from here on. The outputs get it with the record, which
  // keeps it until the last of them (on the fan-out's writer thread) has had it.
  DeliveredData read;
  read.Object.reset(data);
  try {
    if (!reader_.Read(read.Object.get(), &read)) {
      control_.Fail(
          HostFailure::HostFault("port " + std::to_string(port) + ": the module delivered a " +
                                 ClassNameOf(read.Object.get()) + " where a CRawData belongs"));
      return;
    }
    reports_.Data(port, std::move(read));
  } catch (const HostFailure& failure) {
    control_.Fail(failure);
  } catch (const std::exception& exception) {
    control_.Fail(
        HostFailure::HostFault(std::string("cannot show a delivered value: ") + exception.what()));
  }
}

void DataDelivery::Reported(int port, std::string gbkText, bool cutByStop) {
  try {
    if (cutByStop) {
      reports_.Interrupted(port, HostTime(), FailureText(std::move(gbkText)));
    } else {
      reports_.Failure(port, HostTime(), FailureText(std::move(gbkText)));
    }
  } catch (const HostFailure& failure) {
    control_.Fail(failure);
  } catch (const std::exception& exception) {
    control_.Fail(
        HostFailure::HostFault(std::string("cannot show a failure: ") + exception.what()));
  }
}
