// Who a server lets in when strangers fill it, on a clock of the test's own.

#include "kov/net/Admission.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace
{
using KovLibrary::TAdmission;

TAdmission::T_Limits Small()
{
    TAdmission::T_Limits limits;
    limits.links = 6;
    limits.strangers = 4;
    limits.perAddress = 3;
    limits.loginTimeoutMs = 1000;
    limits.idleTimeoutMs = 5000;
    return limits;
}

// Strangers fill it, one has logged in: each newcomer is let in and the stranger that came
// first goes, those that never sent a byte before those that did; the one logged in stays.
TEST(Admission, ANewcomerTakesThePlaceOfTheStrangerLongestWithoutALogin)
{
    TAdmission admission(Small());
    ASSERT_TRUE(admission.Admit(1, 10, 0).admitted);
    admission.LoggedIn(1, 1);
    for (TAdmission::T_Link link = 2; link <= 5; ++link)
        EXPECT_EQ(admission.Admit(link, 10 + link, link), (TAdmission::T_Verdict{true, 0}));
    admission.Heard(2, 6);
    EXPECT_EQ(admission.Admit(6, 20, 7), (TAdmission::T_Verdict{true, 3})) << "3 never spoke";
    EXPECT_EQ(admission.Admit(7, 21, 8), (TAdmission::T_Verdict{true, 4}));
    EXPECT_EQ(admission.Admit(8, 22, 9), (TAdmission::T_Verdict{true, 5}));
    for (TAdmission::T_Link link = 6; link <= 8; ++link)
        admission.Heard(link, 10);
    EXPECT_EQ(admission.Admit(9, 23, 11), (TAdmission::T_Verdict{true, 2}))
        << "all spoke: 2 came first, whenever it spoke";
    EXPECT_TRUE(admission.Contains(1));
    EXPECT_EQ(admission.Strangers(), 4u);
}

// Links logged in fill it: a newcomer is refused, none of them goes. Per address the same
// holds within the address, and a full address takes no place of another's.
TEST(Admission, LinksLoggedInNeverGoAndAnAddressHoldsItsShareOnly)
{
    TAdmission::T_Limits limits = Small();
    limits.perAddress = 6;
    TAdmission full(limits);
    for (TAdmission::T_Link link = 1; link <= 6; ++link)
    {
        ASSERT_TRUE(full.Admit(link, 10, 0).admitted);
        full.LoggedIn(link, 0);
    }
    EXPECT_EQ(full.Admit(7, 11, 1), (TAdmission::T_Verdict{false, 0}));
    EXPECT_EQ(full.Links(), 6u);

    TAdmission admission(Small());
    for (TAdmission::T_Link link = 1; link <= 3; ++link)
        ASSERT_TRUE(admission.Admit(link, 10, link).admitted);
    admission.LoggedIn(1, 4);
    EXPECT_EQ(admission.Admit(4, 10, 5), (TAdmission::T_Verdict{true, 2})) << "its own stranger goes";
    ASSERT_TRUE(admission.Admit(5, 11, 6).admitted);
    admission.LoggedIn(3, 7);
    admission.LoggedIn(4, 7);
    EXPECT_EQ(admission.Admit(6, 10, 8), (TAdmission::T_Verdict{false, 0}))
        << "its links logged in, the address is full; the other's stranger stays";
    EXPECT_TRUE(admission.Contains(5));
}

// Without a login, every link is a stranger and the one quiet longest goes; one heard within
// the grace does not.
TEST(Admission, WithoutALoginTheLinkQuietLongestGoesOutsideItsGrace)
{
    TAdmission::T_Limits limits;
    limits.links = 1;
    limits.logins = false;
    limits.graceMs = 500;
    TAdmission admission(limits);
    ASSERT_TRUE(admission.Admit(1, 10, 0).admitted);
    EXPECT_EQ(admission.Admit(2, 11, 1), (TAdmission::T_Verdict{true, 1})) << "an idle first client goes";
    admission.Heard(2, 2);
    EXPECT_EQ(admission.Admit(3, 12, 100), (TAdmission::T_Verdict{false, 0})) << "at work";
    EXPECT_EQ(admission.Admit(3, 12, 502), (TAdmission::T_Verdict{true, 2}));
}

// A client that logged in before (or, without a login, was served) is not crowded out: its
// newcomer takes a stranger's place from elsewhere even within the grace, and strangers from
// elsewhere go before it however they came, the refused first of all.
TEST(Admission, AnAddressThatProvedItselfGoesLast)
{
    TAdmission::T_Limits limits = Small();
    limits.links = 3;
    limits.strangers = 3;
    TAdmission admission(limits);
    ASSERT_TRUE(admission.Admit(1, 10, 0).admitted);
    admission.LoggedIn(1, 1);
    admission.Closed(1);
    EXPECT_TRUE(admission.Known(10));
    for (TAdmission::T_Link link = 2; link <= 4; ++link)
        ASSERT_TRUE(admission.Admit(link, 10 + link, link).admitted);
    admission.Heard(2, 5);
    admission.Refused(4);
    EXPECT_EQ(admission.Admit(5, 10, 6), (TAdmission::T_Verdict{true, 4})) << "the refused first";
    for (TAdmission::T_Link link = 6; link <= 9; ++link)
    {
        const TAdmission::T_Verdict verdict = admission.Admit(link, 20 + link, 7 + link);
        EXPECT_TRUE(verdict.admitted) << link;
        EXPECT_NE(verdict.evicted, 5u) << link;
    }
    EXPECT_TRUE(admission.Contains(5)) << "its first bytes were not read yet, strangers came since";

    TAdmission::T_Limits without;
    without.links = 2;
    without.logins = false;
    without.graceMs = 500;
    TAdmission served(without);
    ASSERT_TRUE(served.Admit(1, 10, 0).admitted);
    served.Served(1, 1);
    served.Closed(1);
    ASSERT_TRUE(served.Admit(2, 11, 2).admitted);
    ASSERT_TRUE(served.Admit(3, 12, 2).admitted);
    served.Heard(2, 3);
    served.Heard(3, 4);
    EXPECT_EQ(served.Admit(4, 13, 5), (TAdmission::T_Verdict{false, 0})) << "both within the grace";
    EXPECT_EQ(served.Admit(4, 10, 5), (TAdmission::T_Verdict{true, 2})) << "a known client's turn";
    EXPECT_EQ(served.Admit(5, 14, 6), (TAdmission::T_Verdict{false, 0}));

    // One address for all (a server that admits only that one): a newcomer takes the place of a
    // link not yet heard, never of one served within the grace; a link served goes after one
    // that only dripped, however lately that dripped.
    without.links = 1;
    TAdmission one(without);
    ASSERT_TRUE(one.Admit(1, 10, 0).admitted);
    one.Served(1, 1);
    one.Closed(1);
    ASSERT_TRUE(one.Admit(2, 10, 2).admitted);
    EXPECT_EQ(one.Admit(3, 10, 3), (TAdmission::T_Verdict{true, 2}));
    one.Served(3, 4);
    EXPECT_EQ(one.Admit(4, 10, 5), (TAdmission::T_Verdict{false, 0}));
    without.links = 2;
    without.graceMs = 0;
    TAdmission drips(without);
    ASSERT_TRUE(drips.Admit(1, 10, 0).admitted);
    ASSERT_TRUE(drips.Admit(2, 10, 0).admitted);
    drips.Served(2, 1);
    drips.Heard(1, 2);
    EXPECT_EQ(drips.Admit(3, 10, 3), (TAdmission::T_Verdict{true, 1}));
}

// A link proves its address for the links that come after it, not for itself: a stranger
// served on its own link (a relay carries any byte) does not outrank the newcomer of a client
// that proved itself before, whose first bytes are not read yet, and goes before it when a
// stranger from elsewhere comes next.
TEST(Admission, AStrangerServedOnItsOwnLinkGoesBeforeAClientKnownBeforeIt)
{
    TAdmission::T_Limits limits;
    limits.links = 2;
    limits.logins = false;
    TAdmission admission(limits);
    ASSERT_TRUE(admission.Admit(1, 10, 0).admitted);
    admission.Served(1, 1);
    admission.Closed(1);
    ASSERT_TRUE(admission.Admit(2, 11, 2).admitted);
    ASSERT_TRUE(admission.Admit(3, 12, 2).admitted);
    admission.Served(2, 3);
    admission.Served(3, 4);
    EXPECT_EQ(admission.Admit(4, 10, 5), (TAdmission::T_Verdict{true, 2})) << "the known client's turn";
    EXPECT_EQ(admission.Admit(5, 13, 6), (TAdmission::T_Verdict{true, 3}))
        << "not the known client's newcomer";
    EXPECT_TRUE(admission.Contains(4));
}

// Strangers time out from when they came, whatever they drip; links logged in (all links,
// without a login) from their last byte.
TEST(Admission, StrangersTimeOutAfterTheyCameAndOthersAfterTheirLastByte)
{
    TAdmission admission(Small());
    ASSERT_TRUE(admission.Admit(1, 10, 0).admitted);
    ASSERT_TRUE(admission.Admit(2, 11, 0).admitted);
    admission.LoggedIn(2, 10);
    EXPECT_EQ(admission.MillisecondsToOverdue(0), 1000);
    admission.Heard(1, 900);
    EXPECT_TRUE(admission.Overdue(999).empty());
    EXPECT_EQ(admission.Overdue(1000), std::vector<TAdmission::T_Link>{1});
    EXPECT_EQ(admission.MillisecondsToOverdue(1000), 4010);
    admission.Heard(2, 3000);
    EXPECT_TRUE(admission.Overdue(7999).empty());
    EXPECT_EQ(admission.Overdue(8000), std::vector<TAdmission::T_Link>{2});
    EXPECT_EQ(admission.MillisecondsToOverdue(8000), -1);
    EXPECT_EQ(admission.Links(), 0u);
}

// The caps are never above what the descriptor limit leaves.
TEST(Admission, TheCapsStayWithinTheDescriptorLimit)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    TAdmission::T_Limits limits;
    limits.links = 1u << 30;
    limits.strangers = 1u << 30;
    const TAdmission admission(limits, 2, 64);
    if (limit.rlim_cur != RLIM_INFINITY)
    {
        EXPECT_LE(admission.Limits().links * 2 + 64, limit.rlim_cur);
    }
    EXPECT_LE(admission.Limits().strangers, admission.Limits().links);
    EXPECT_EQ(admission.Limits().links, TAdmission::DescriptorRoom(2, 64));
}
} // namespace
