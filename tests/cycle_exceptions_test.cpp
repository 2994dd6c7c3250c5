// Exceptions inside a poll cycle: from a host port service, or from memory running out.
// Each ends the cycle and reaches the host unchanged, with the port and DriverLock free,
// the data object in hand destroyed and nothing leaked.
#include <gtest/gtest.h>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/exceptions.h"
#include "tests/module_fixture.h"

namespace {

class CycleExceptions : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    StartWithFakeHost();
    MakeRoomInTheLists();
  }
};

TEST_F(CycleExceptions, APortServiceExceptionEndsTheCycleAndPassesOnUnchanged) {
  enum class Failing { ReadPortUntil, WritePort };
  struct Case {
    const char* phase;
    int requestCode;
    int writeFlag;
    Failing failing;
  };
  const Case cases[] = {
      {"value read", 500, 0, Failing::ReadPortUntil},
      {"parameter read", 300, 0, Failing::ReadPortUntil},
      {"parameter write", 300, 1, Failing::WritePort},
  };
  for (const Case& c : cases) {
    Host().Reset();
    AllocationWatch watch;
    CFileException* const thrown = new CFileException(CFileException::hardIO, 5);
    if (c.failing == Failing::ReadPortUntil) {
      Host().OnReadPortUntil([thrown](int, int, CString*) { throw thrown; });
    } else {
      Host().OnWritePort([thrown](int, const CString*, int) { throw thrown; });
    }
    AppendRead(3, 9, 1, 500, 1005, 0, 0, 0, 0, "", "", 0, "", "other port");
    for (int key = 1; key <= 3; ++key) {
      AppendRead(7, key, 1, c.requestCode, 2020, 0, 0, 0, 0, "300", "", c.writeFlag, "", "ch");
    }
    CException* caught = nullptr;
    try {
      DoRead(7);
    } catch (CException* exception) {
      caught = exception;
    }
    EXPECT_EQ(caught, thrown) << c.phase;
    thrown->Delete();

    EXPECT_FALSE(Host().PortHeld(7)) << c.phase;
    EXPECT_EQ(Host().CallCount(HostService::LockPort), 2) << c.phase << ": one exchange, released";
    EXPECT_TRUE(Host().Delivered().empty()) << c.phase;
    EXPECT_TRUE(Host().Reports().empty()) << c.phase << ": no report for an exception";

    // The other port's request waits in its list; the cycle's own ones are dropped.
    Host().OnReadPortUntil(nullptr);
    Host().OnWritePort(nullptr);
    const long heldBeforeOtherPort = watch.Held();
    EXPECT_EQ(DoReadOnOtherThread(3), 1) << c.phase << ": DriverLock is free";
    EXPECT_EQ(DeliveredKeys(), (std::vector<int>{9})) << c.phase;
    EXPECT_EQ(DoRead(7), 1);
    EXPECT_EQ(DeliveredKeys(), (std::vector<int>{9})) << c.phase << ": nothing queued again";
    Host().Reset();
    EXPECT_EQ(watch.Held(), 0) << c.phase;
    EXPECT_GT(heldBeforeOtherPort, 0) << c.phase << ": the other port's request was still queued";
  }
}

TEST_F(CycleExceptions, RunningOutOfMemoryAnywhereInACycleLeaksNothing) {
  // Every allocation of one cycle in turn fails; the sweep ends with the first cycle that
  // needs no more allocations than the one set to fail.
  int failures = 0;
  for (long failing = 1; failing < 1000; ++failing) {
    Host().Reset();
    AllocationWatch watch;
    AppendRead(3, 9, 1, 500, 1005, 0, 0, 0, 0, "", "", 0, "", "other port");
    AppendValue(7, 1, 1, 1005);
    AppendValue(7, 2, 1, 1006);
    AppendValue(7, 3, 2, 2007);
    AppendParameter(7, 4, 1, 2020, 1, "300");
    AppendParameter(7, 5, 1, 1010, 0, "");

    AfxFailNthAllocation(failing);
    bool threw = false;
    try {
      EXPECT_EQ(DoRead(7), 1);
    } catch (CMemoryException*) {
      threw = true;
    }
    AfxFailNthAllocation(0);

    EXPECT_FALSE(Host().PortHeld(7)) << "allocation " << failing;
    EXPECT_EQ(DoReadOnOtherThread(3), 1) << "allocation " << failing;
    // Requests that were still in the lists when memory ran out are served now.
    EXPECT_EQ(DoRead(7), 1);
    Host().Reset();  // deletes what was delivered
    EXPECT_EQ(watch.Held(), 0) << "allocation " << failing;
    if (!threw) break;
    ++failures;
  }
  EXPECT_GT(failures, 5) << "the sweep reached into both phases";
}

}  // namespace
