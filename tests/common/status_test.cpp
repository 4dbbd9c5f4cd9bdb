#include "common/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace gate {
namespace {

TEST(Status, OkHoldsNothingAndAnErrnoOfZeroIsOk) {
  const Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.ToString(), "ok");
  EXPECT_EQ(ok.err(), 0);
  EXPECT_EQ(ok.number(), 0);
  EXPECT_TRUE(Status::FromErrno(0, "write", "profile.dat").ok());
  EXPECT_TRUE(ok.WithStep("sync").ok());
}

TEST(Status, AnErrnoKeepsStepPathAndTheScreensNumber) {
  const Status full = Status::FromErrno(ENOSPC, "write", "profile.dat");
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.step(), "write");
  EXPECT_EQ(full.path(), "profile.dat");
  EXPECT_EQ(full.err(), ENOSPC);
  EXPECT_EQ(full.number(), kDiskFull);
  EXPECT_EQ(full.ToString(), std::string("write profile.dat: ") + std::strerror(ENOSPC));
  // The number is the one the error report has always shown.
  EXPECT_EQ(full.ToFailure("free some space").what(),
            std::string(GateFailure::FromErrno(ENOSPC, "write", "profile.dat", "free some space").what()));
  // A missing folder is "path not found", taken when the call failed.
  EXPECT_EQ(Status::FromErrno(ENOENT, "open", "/no/such/folder/x").number(), kPathNotFound);
}

TEST(Status, AFailureOfItsOwnSaysItsDetailAndAnotherStepKeepsTheRest) {
  const Status cut = Status::Failed(kInputPastEnd, "read", "00000001.PKT", "a message cut short");
  EXPECT_EQ(cut.err(), 0);
  EXPECT_EQ(cut.ToString(), "read 00000001.PKT: a message cut short");
  EXPECT_EQ(Status::Failed(kInputPastEnd, "read").Words(), "Input past end of file");
  const Status renamed = cut.WithStep("toss");
  EXPECT_EQ(renamed.ToString(), "toss 00000001.PKT: a message cut short");
  EXPECT_EQ(cut.step(), "read");  // the original is left as it was
  EXPECT_EQ(cut.ToFailure().number(), kInputPastEnd);
}

}  // namespace
}  // namespace gate
