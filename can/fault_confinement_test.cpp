#include "can/fault_confinement.h"

#include <gtest/gtest.h>

#include "can/can_registers.h"

namespace can {
namespace {

TEST(FaultConfinementTest, NoAcknowledgementClimbsToErrorPassiveAndStaysThere) {
  FaultConfinement errors;
  struct Step {
    int errors;  // acknowledgement errors so far
    uint8_t tx_count;
    uint8_t status;
  };
  const Step steps[] = {
      {1, 8, 0x00},
      {12, 96, kTxWarning | kErrorWarning},
      {15, 120, kTxWarning | kErrorWarning},
      {16, 128, kTxPassive | kTxWarning | kErrorWarning},
      {1000, 128, kTxPassive | kTxWarning | kErrorWarning},  // the acknowledgement exception
  };
  int done = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.errors);
    for (; done < step.errors; ++done) errors.TransmitError(/*acknowledgement_error=*/true);
    EXPECT_EQ(errors.tx_count(), step.tx_count);
    EXPECT_EQ(errors.StatusBits(), step.status);
    EXPECT_FALSE(errors.bus_off());
  }
}

TEST(FaultConfinementTest, OtherErrorsWhilePassiveGoOnToBusOff) {
  FaultConfinement errors;
  for (int i = 0; i < 16; ++i) errors.TransmitError(true);
  for (int i = 0; i < 15; ++i) errors.TransmitError(false);
  EXPECT_EQ(errors.tx_count(), 248);
  EXPECT_FALSE(errors.bus_off());
  errors.TransmitError(false);
  EXPECT_TRUE(errors.bus_off());
  EXPECT_EQ(errors.tx_count(), 255);
  EXPECT_EQ(errors.StatusBits(), kTxBusOff | kTxPassive | kTxWarning | kErrorWarning);
  errors.TransmitSuccess();  // nothing is sent while bus off
  EXPECT_TRUE(errors.bus_off());
  errors.Clear();
  EXPECT_EQ(errors.StatusBits(), 0);
}

TEST(FaultConfinementTest, SuccessesCountDownAndReportedCountsSetTheState) {
  FaultConfinement errors;
  for (int i = 0; i < 16; ++i) errors.TransmitError(true);
  errors.TransmitSuccess();
  EXPECT_EQ(errors.tx_count(), 127);
  EXPECT_EQ(errors.StatusBits(), kTxWarning | kErrorWarning);
  for (int i = 0; i < 130; ++i) errors.ReceiveError();
  EXPECT_EQ(errors.rx_count(), 130);
  EXPECT_TRUE(errors.StatusBits() & kRxPassive);
  errors.ReceiveSuccess();
  EXPECT_EQ(errors.rx_count(), 119);
  errors.Set(100, 0);
  EXPECT_EQ(errors.StatusBits(), kTxWarning | kErrorWarning);
  errors.Set(300, 0);
  EXPECT_TRUE(errors.bus_off());
}

}  // namespace
}  // namespace can
