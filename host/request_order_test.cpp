/*
 * Checks the serving order for mixed request codes, then the reordering of answers and the two
 * ways it refuses them. Small builders set just the fields a case needs, and the answers of a case
 * are listed in serving order, not append order.
 */
#include "host/request_order.h"

#include <gtest/gtest.h>

#include "host/testing/failure_of.h"

namespace {

ChannelRow Request(int key, int code) {
  ChannelRow row;
  row.Key = key;
  row.Code = code;
  return row;
}

ModuleAnswer Delivered(int key) {
  ModuleAnswer answer;
  answer.Delivered = true;
  answer.Data.ChannelKey = key;
  return answer;
}

// Delivered keeps its default, which the failure test expects to be false, and no key is set
// because a failure's key is not compared.
ModuleAnswer Reported(const std::string& text) {
  ModuleAnswer answer;
  answer.FailureGbk = text;
  return answer;
}

TEST(RequestOrderTest, ParametersAreServedFirstThenValuesEachNewestFirst) {
  struct Case {
    std::vector<int> Codes;  // in append order
    std::vector<std::size_t> Served;
  };
  // In the mixed case the 300s sit at indices 1 and 3 and go first as 3, 1; the 500s follow as 2,
  // 0.
  const Case cases[] = {
      {{500, 500, 500}, {2, 1, 0}},
      {{300, 300}, {1, 0}},
      {{500, 300, 500, 300}, {3, 1, 2, 0}},
      {{500}, {0}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<ChannelRow> requests;
    for (int code : c.Codes) requests.push_back(Request(static_cast<int>(requests.size()), code));
    EXPECT_EQ(ServingOrder(requests), c.Served);
  }
}

TEST(RequestOrderTest, FailuresTakeThePlaceOfTheRequestServedWhenTheyCame) {
  // A, B, C appended; served C, B, A: C delivered, B failed, A delivered.
  const std::vector<ChannelRow> requests = {Request(1, 500), Request(2, 500), Request(3, 500)};
  std::vector<ModuleAnswer> ordered =
      AnswersInRequestOrder(requests, {Delivered(3), Reported("B failed"), Delivered(1)});
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(ordered[0].Data.ChannelKey, 1);
  EXPECT_FALSE(ordered[1].Delivered);
  EXPECT_EQ(ordered[1].FailureGbk, "B failed");
  EXPECT_EQ(ordered[2].Data.ChannelKey, 3);
}

TEST(RequestOrderTest, AnswersThatDoNotFitTheRequestsAreTheModulesFault) {
  const std::vector<ChannelRow> requests = {Request(1, 500), Request(2, 500)};
  struct Case {
    std::vector<ModuleAnswer> Answers;
    std::string Message;
  };
  // Keys 1, 2 are served as 2, 1. In the last case the failure takes key 2's turn unchecked, so
  // the mismatch shows at the second answer.
  const Case cases[] = {
      {{Delivered(2)}, "the module gave 1 answers to 2 requests"},
      {{Delivered(2), Delivered(1), Delivered(1)}, "the module gave 3 answers to 2 requests"},
      // Served in append order would put key 1 first: not how the module serves.
      {{Delivered(1), Delivered(2)}, "the module delivered key 1 where key 2 was served"},
      {{Reported("x"), Delivered(2)}, "the module delivered key 2 where key 1 was served"},
  };
  for (const Case& c : cases) {
    // Starts as Success so that a status left unset cannot pass for HostFault.
    ExitStatus status = ExitStatus::Success;
    EXPECT_EQ(FailureOf([&] { AnswersInRequestOrder(requests, c.Answers); }, &status), c.Message);
    EXPECT_EQ(status, ExitStatus::HostFault);
  }
}

}  // namespace
