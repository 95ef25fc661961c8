/*
 * Tests an emulation of window messages: names register case-insensitively to ids from 0xC000 up,
 * SendMessage runs the target's handler at once and returns its result, and PostMessage queues the
 * message and calls the post notifier until DispatchPostedMessages delivers it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/winmsg.h"

TEST(WindowMessages, RegisteredNamesShareIds) {
    unsigned a = plat::RegisterWindowMessage("KLOD_OPMS_LOG_DP");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(plat::RegisterWindowMessage("klod_opms_log_dp"), a);
    EXPECT_NE(plat::RegisterWindowMessage("OTHER"), a);
    // An empty name registers nothing and yields 0.
    EXPECT_EQ(plat::RegisterWindowMessage(""), 0u);
}

TEST(WindowMessages, SendIsSynchronousAndPostIsQueued) {
    std::vector<std::pair<unsigned, uintptr_t>> seen;
    plat::HWND w = plat::CreateWindowTarget([&](unsigned msg, uintptr_t wp, intptr_t) {
        seen.emplace_back(msg, wp);
        return intptr_t{7};
    });
    EXPECT_EQ(plat::SendMessage(w, 0xC100, 50, 0), 7);
    ASSERT_EQ(seen.size(), 1u);
    int notified = 0;
    plat::SetPostNotifier([&] { ++notified; });
    EXPECT_TRUE(plat::PostMessage(w, 0xC101, 1, 0));
    EXPECT_TRUE(plat::PostMessage(w, 0xC101, 2, 0));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(plat::DispatchPostedMessages(), 2u);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].second, 2u);
    plat::SetPostNotifier({});

    EXPECT_TRUE(plat::PostMessage(w, 0xC101, 3, 0));
    // Destroying the target drops its queued message; afterwards sends return 0 and posts fail.
    plat::DestroyWindowTarget(w);
    EXPECT_EQ(plat::DispatchPostedMessages(), 0u);
    EXPECT_FALSE(plat::IsWindow(w));
    EXPECT_EQ(plat::SendMessage(w, 0xC100, 0, 0), 0);
    EXPECT_FALSE(plat::PostMessage(w, 0xC100, 0, 0));
}
