// Which request each answer of one DoRead belongs to.
//
// The module serves each request it took exactly once: the parameter requests (code 300)
// first, then the value requests (code 500), each newest first (the request appended
// last is served first). A request ends in exactly one answer, a value delivered or a
// failure reported; only a parameter write with the read-back off ends in none when it
// succeeds, so it is left out here. The k-th answer therefore belongs to the k-th request
// in serving order, and a delivered value's key confirms it (a failure carries no key).
#pragma once

#include <vector>

#include "host/channel_table.h"
#include "host/port_session.h"

// The requests in the order the module serves them, as indices into `requests`.
std::vector<std::size_t> ServingOrder(const std::vector<ChannelRow>& requests);

// The answers of one DoRead, put in the order of `requests` (appended in that order, each
// ending in one answer). HostFailure (HostFault) when the module gave another number of
// answers or a value under another request's key.
std::vector<ModuleAnswer> AnswersInRequestOrder(const std::vector<ChannelRow>& requests,
                                                std::vector<ModuleAnswer> answers);
