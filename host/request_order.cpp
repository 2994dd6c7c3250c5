/*
 * Pairs answers with requests by position: ServingOrder predicts the sequence of request indices,
 * and AnswersInRequestOrder walks it, moving the k-th answer into its request's slot and throwing
 * if the count or a delivered key disagrees.
 */
#include "host/request_order.h"

#include "host/base/host_failure.h"

namespace {

constexpr int ParameterRequest = 300;

}  // namespace

std::vector<std::size_t> ServingOrder(const std::vector<ChannelRow>& requests) {
  std::vector<std::size_t> order;
  for (bool parameters : {true, false}) {
    // The index is unsigned, so it is tested before it is decremented: size 3 visits 2, 1, 0, and
    // an empty list is never entered.
    for (std::size_t i = requests.size(); i-- > 0;) {
      if ((requests[i].Code == ParameterRequest) == parameters) order.push_back(i);
    }
  }
  return order;
}

std::vector<ModuleAnswer> AnswersInRequestOrder(const std::vector<ChannelRow>& requests,
                                                std::vector<ModuleAnswer> answers) {
  // Checked first because the loop below indexes answers by serving position, one for each
  // request.
  if (answers.size() != requests.size()) {
    throw HostFailure::HostFault("the module gave " + std::to_string(answers.size()) +
                                 " answers to " + std::to_string(requests.size()) + " requests");
  }
  const std::vector<std::size_t> order = ServingOrder(requests);
  std::vector<ModuleAnswer> inRequestOrder(requests.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const ChannelRow& request = requests[order[k]];
    if (answers[k].Delivered && answers[k].Data.ChannelKey != request.Key) {
      throw HostFailure::HostFault("the module delivered key " +
                                   std::to_string(answers[k].Data.ChannelKey) + " where key " +
                                   std::to_string(request.Key) + " was served");
    }
    inRequestOrder[order[k]] = std::move(answers[k]);
  }
  return inRequestOrder;
}
