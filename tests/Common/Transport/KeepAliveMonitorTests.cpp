// The reader's keep-alive verdicts and how long it may wait for the next one.

#include <gtest/gtest.h>

#include "KeepAliveMonitor.h"

using tavrelo::KeepAliveMonitor;

namespace {

TEST(KeepAliveMonitor, ReaderWaitsExactlyUntilTheNextVerdict)
{
    // A display's time-out: silence past 15000 ms expires, without the warning.
    KeepAliveMonitor display;
    EXPECT_EQ(15001u, display.SilenceLeftMs(15000));
    EXPECT_EQ(KeepAliveMonitor::ALIVE, display.AddSilence(15000, 15000));
    EXPECT_EQ(1u, display.SilenceLeftMs(15000));
    EXPECT_EQ(KeepAliveMonitor::EXPIRED, display.AddSilence(1, 15000));

    // The directory service's: the warning once at 15100 ms, expiry past 120000 ms.
    KeepAliveMonitor directory;
    EXPECT_EQ(15100u, directory.SilenceLeftMs(120000));
    EXPECT_EQ(KeepAliveMonitor::LONG_SILENCE, directory.AddSilence(15100, 120000));
    EXPECT_EQ(104901u, directory.SilenceLeftMs(120000));
    EXPECT_EQ(KeepAliveMonitor::ALIVE, directory.AddSilence(104900, 120000));
    EXPECT_EQ(KeepAliveMonitor::EXPIRED, directory.AddSilence(1, 120000));

    // A ping starts the silence over, warning included.
    directory.Reset();
    EXPECT_EQ(15100u, directory.SilenceLeftMs(120000));

    // A wait that data ended counts its whole 100 ms windows only.
    KeepAliveMonitor busy;
    EXPECT_EQ(KeepAliveMonitor::ALIVE, busy.AddWaitBeforeData(99, 15000));
    EXPECT_EQ(15001u, busy.SilenceLeftMs(15000));
    EXPECT_EQ(KeepAliveMonitor::ALIVE, busy.AddWaitBeforeData(250, 15000));
    EXPECT_EQ(14801u, busy.SilenceLeftMs(15000));
}

}  // namespace
