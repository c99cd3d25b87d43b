/*
 * Checks how TModelObserver splits messages between a handler called at once and the queue it was
 * given. A send on the thread that made the observer reaches the handler, while a send from
 * another thread and a post go to TFallback, which notes their ids.
 */
#include "winvyn/shell/ModelObserver.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// A queue that keeps what reaches it.
class TFallback final : public KovLibrary::TObserver
{
public:
    std::vector<std::uint16_t> posted;
    // Clears the lowest bit of the inherited m_flags; the last part of the test depends on the
    // observer noticing it.
    void Disable() { m_flags &= ~1; }
    std::uint32_t DeleteMessages(const KovLibrary::TBaseClass*) override { return 0; }
    std::uint32_t FlushMessages(const KovLibrary::TBaseClass*) override { return 0; }
    std::uint32_t PostMessageA(std::uint16_t id, std::uint32_t, const KovLibrary::T_MessageData*,
                               KovLibrary::TBaseClass*) override
    {
        posted.push_back(id);
        return 1;
    }
    using KovLibrary::TObserver::PostMessageA;
};
} // namespace

TEST(ModelObserver, SentOnItsThreadIsHandledBeforeTheSendReturns)
{
    TFallback fallback;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> handled;
    TModelObserver observer(
        [&](KovLibrary::TMessage* message) { handled.emplace_back(message->id, message->param); }, &fallback);

    EXPECT_EQ(observer.SendMessageA(477, 0x60007, nullptr, nullptr), 1u);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], std::make_pair(std::uint16_t(477), std::uint32_t(0x60007)));
    EXPECT_TRUE(fallback.posted.empty());

    // Another thread's message waits in the queue; a post always does.
    std::thread([&] { observer.SendMessageA(478, 1, nullptr, nullptr); }).join();
    // The join has ended the other thread, so 478 stands before 475 and the unguarded vector is
    // never touched by two threads at once.
    observer.PostMessageA(475, 2, nullptr, nullptr);
    EXPECT_EQ(handled.size(), 1u);
    EXPECT_EQ(fallback.posted, (std::vector<std::uint16_t>{478, 475}));

    // A disabled queue drops what it would have delivered.
    fallback.Disable();
    // This send comes from the observer's own thread, yet the queue's state decides: it returns 0
    // and the handler stays at one call.
    EXPECT_EQ(observer.SendMessageA(477, 3, nullptr, nullptr), 0u);
    EXPECT_EQ(handled.size(), 1u);
}
