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
