// A transfer's line on its own clock: a download ends after its quiet, an upload never by
// quiet, only with a request that no upload carries or with the link.

#include "tools/panelsim/PanelTransfer.h"

#include <gtest/gtest.h>

namespace
{
using namespace std::chrono_literals;

// Times are handed to the transfer as arguments, so the tests never sleep. An hour past the
// clock's epoch keeps this apart from a time point that was never set.
const TPanelTransfer::T_Clock::time_point start{1h};

TEST(PanelTransfer, ADownloadEndsOnceTheLinkHasBeenQuietLongEnough)
{
    TPanelTransfer transfer;
    transfer.DownloadStarted();
    transfer.Active(start);
    transfer.Sent(3);
    transfer.Sent(4);
    // 100 ms of the quiet have passed and 200 remain, so the quiet is 300 ms, counted from the
    // last Active.
    EXPECT_EQ(transfer.MillisecondsToEnd(start + 100ms), 200);
    // An empty line means that nothing has ended; here one millisecond is still to go.
    EXPECT_EQ(transfer.Ended(start + TPanelTransfer::quiet - 1ms), "");
    EXPECT_EQ(transfer.UploadEnded(), "") << "a download is no upload";
    // The limit itself counts as quiet enough, and the two Sent calls add up: 3 + 4 = 7.
    EXPECT_EQ(transfer.Ended(start + TPanelTransfer::quiet), "download sent 7 entities");
    EXPECT_EQ(transfer.Ended(start + 10 * TPanelTransfer::quiet), "") << "told once";
    EXPECT_EQ(transfer.MillisecondsToEnd(start + 10 * TPanelTransfer::quiet), -1);
}

TEST(PanelTransfer, AnUploadGoesOnPastAnyPauseUntilARequestNoUploadCarries)
{
    TPanelTransfer transfer;
    transfer.UploadStarted();
    transfer.Active(start);
    transfer.Stored(true);
    transfer.Stored(false);
    EXPECT_EQ(transfer.Ended(start + 10 * TPanelTransfer::quiet), "");
    EXPECT_TRUE(transfer.Uploading());
    EXPECT_EQ(transfer.MillisecondsToEnd(start + 10 * TPanelTransfer::quiet), -1) << "nothing to wake for";
    // The upload takes up again after the long pause with its counts kept: one stored and one
    // refused before, one stored now.
    transfer.Active(start + 10 * TPanelTransfer::quiet);
    transfer.Stored(true);
    EXPECT_EQ(transfer.UploadEnded(), "upload ended: 2 entities stored, 1 refused");
    EXPECT_FALSE(transfer.Uploading());
    EXPECT_EQ(transfer.UploadEnded(), "") << "told once";
    // Even with the link closed there is nothing left to tell.
    EXPECT_EQ(transfer.Ended(start + 20 * TPanelTransfer::quiet, true), "");
}

// The time-out counts from the last thing the link sent; only an upload has one.
TEST(PanelTransfer, AnUploadIsIdleOnceItsLinkHasBeenQuietForTheTimeOut)
{
    TPanelTransfer transfer;
    EXPECT_EQ(transfer.MillisecondsToIdle(start, 60s), -1);
    transfer.DownloadStarted();
    transfer.Active(start);
    EXPECT_EQ(transfer.MillisecondsToIdle(start + 1h, 60s), -1) << "a download has none";
    transfer.UploadStarted();
    // UploadStarted does not set the time of the last activity, so it still counts from start: 60
    // s - 59 s leaves 1000 ms.
    EXPECT_EQ(transfer.MillisecondsToIdle(start + 59s, 60s), 1000);
    transfer.Active(start + 59s);
    // The activity at 59 s moves the end to 119 s, which is 59 s away.
    EXPECT_EQ(transfer.MillisecondsToIdle(start + 60s, 60s), 59000);
    EXPECT_EQ(transfer.MillisecondsToIdle(start + 119s, 60s), 0);
    // Long overdue still gives 0, as a negative value would be confused with the -1 for no
    // time-out.
    EXPECT_EQ(transfer.MillisecondsToIdle(start + 2h, 60s), 0);
}

TEST(PanelTransfer, ALinkThatClosesEndsWhateverIsUnderWay)
{
    const struct
    {
        bool upload;
        const char* line;
    } cases[] = {{true, "upload ended: 1 entities stored, 0 refused"}, {false, "download sent 1 entities"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        TPanelTransfer transfer;
        if (c.upload)
            transfer.UploadStarted();
        else
            transfer.DownloadStarted();
        transfer.Active(start);
        // Both counters are fed whatever the direction; the line may show only those of the
        // transfer under way.
        transfer.Stored(true);
        transfer.Sent(1);
        // Well within a download's quiet: the close does not wait for it.
        EXPECT_EQ(transfer.Ended(start + 1ms, true), c.line);
        EXPECT_EQ(transfer.Ended(start + 1ms, true), "");
    }
}

TEST(PanelTransfer, EntitiesOutsideATransferCountForNone)
{
    TPanelTransfer transfer;
    transfer.Sent(5);
    transfer.Stored(true);
    EXPECT_EQ(transfer.Ended(start, true), "");
    transfer.UploadStarted();
    transfer.Sent(5);
    // The entity stored before the start is not carried over, and those sent during the upload do
    // not count as stored.
    EXPECT_EQ(transfer.UploadEnded(), "upload ended: 0 entities stored, 0 refused");
}
} // namespace
