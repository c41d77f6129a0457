// SPDX-License-Identifier: LGPL-2.1-or-later
// The message registry and windows, as the searches and their callers use them.
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "winmsg.h"

namespace {

using namespace std::chrono_literals;

// One delivery as a receiver saw it, including the thread it ran on; the defaulted comparison lets
// a test compare whole lists of deliveries at once.
struct Received {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::thread::id thread;
    bool operator==(const Received &) const = default;
};

// Passed as the context of a window, so that each window records into its own list and deliveries
// to different windows can be told apart.
struct Recorder {
    std::vector<Received> got;
    static void Receive(void *context, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    {
        static_cast<Recorder *>(context)->got.push_back({message, wParam, lParam, std::this_thread::get_id()});
    }
};

TEST(WinMsgRegister, OneIdPerNameWithoutRegardToAsciiCase)
{
    const std::uint32_t ports = WinMsg_Register("SX_SearchAvailableCOMPorts");
    const std::uint32_t devices = WinMsg_Register("SX_SearchAvailableDevices");
    // Registered ids fall in the range 0xC000 to 0xFFFF.
    EXPECT_GE(ports, 0xC000u);
    EXPECT_LE(ports, 0xFFFFu);
    EXPECT_NE(ports, devices);
    EXPECT_EQ(WinMsg_Register("sx_searchavailablecomports"), ports);
    EXPECT_EQ(WinMsg_Register("SX_SEARCHAVAILABLEDEVICES"), devices);
    // The library's own wrapper sees the same registry.
    EXPECT_EQ(devlink::platform::RegisterMessage("SX_SearchAvailableDevices"), devices);

    // Ids go out in order of first registration; only ASCII letters fold (Windows-1251 А, а).
    const std::uint32_t first = WinMsg_Register("winmsg test \xC0");
    // The two names differ only in a byte outside ASCII, so they are distinct names and take
    // consecutive ids.
    EXPECT_EQ(WinMsg_Register("winmsg test \xE0"), first + 1);
    EXPECT_EQ(WinMsg_Register("WINMSG TEST \xC0"), first);

    // A null or empty name gets 0, the same value the death test reads as no id left.
    EXPECT_EQ(WinMsg_Register(nullptr), 0u);
    EXPECT_EQ(WinMsg_Register(""), 0u);
}

// The range 0xC000 to 0xFFFF holds 16384 ids, and the loop tries 0x5000 (20480) names, so it must
// reach a 0. The last id given out is then 0xFFFF, and a name registered earlier still resolves
// afterwards.
TEST(WinMsgRegisterDeathTest, RunsOutAfter16384Names)
{
    // In a child process, so that the full registry does not reach other tests.
    EXPECT_EXIT(
        {
            const std::uint32_t kept = WinMsg_Register("kept");
            std::uint32_t last = kept;
            for (unsigned i = 0; i < 0x5000; ++i) {
                const std::uint32_t id = WinMsg_Register(("name " + std::to_string(i)).c_str());
                if (id == 0)
                    break;
                last = id;
            }
            const bool ok = last == 0xFFFF && WinMsg_Register("one more") == 0 && WinMsg_Register("KEPT") == kept;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Both windows are created by member initializers before the test body runs, so each test checks
// them for null. TearDown destroys both, which is why a test that destroys one itself sets its
// pointer to null.
class WinMsgPost : public ::testing::Test {
protected:
    void TearDown() override
    {
        WinMsg_DestroyWindow(a);
        WinMsg_DestroyWindow(b);
    }
    Recorder ra, rb;
    WinMsgWindow *a = WinMsg_CreateWindow(Recorder::Receive, &ra);
    WinMsgWindow *b = WinMsg_CreateWindow(Recorder::Receive, &rb);
    const std::thread::id self = std::this_thread::get_id();
};

TEST_F(WinMsgPost, ReachesOneWindowOrEveryWindowOnThePostingThread)
{
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The post returns 1 when it reached a window and 0 when it reached none.
    EXPECT_EQ(WinMsg_Post(a, 0xC001, 64, 64), 1);
    EXPECT_EQ(ra.got, (std::vector<Received>{{0xC001, 64, 64, self}}));
    EXPECT_TRUE(rb.got.empty());

    // A null target reaches every live window, yet the result is still 1, not the number of
    // windows reached.
    EXPECT_EQ(WinMsg_Post(nullptr, 0xC002, 3, 0xFFFF), 1);
    EXPECT_EQ(ra.got.back(), (Received{0xC002, 3, 0xFFFF, self}));
    EXPECT_EQ(rb.got, (std::vector<Received>{{0xC002, 3, 0xFFFF, self}}));

    // Through the library's wrapper, with a value that needs the full width.
    devlink::platform::PostMessageTo(b, 0xC003, UINTPTR_MAX, -1);
    // UINTPTR_MAX and -1 show that neither parameter is narrowed on the way.
    EXPECT_EQ(rb.got.back(), (Received{0xC003, UINTPTR_MAX, -1, self}));
    // Still 2: the wrapper posted to b alone.
    EXPECT_EQ(ra.got.size(), 2u);
}

TEST_F(WinMsgPost, ADestroyedWindowGetsNothing)
{
    WinMsg_DestroyWindow(a);
    EXPECT_EQ(WinMsg_Post(a, 0xC001, 1, 1), 0);
    EXPECT_EQ(WinMsg_Post(nullptr, 0xC001, 2, 2), 1);
    EXPECT_TRUE(ra.got.empty());
    EXPECT_EQ(rb.got.size(), 1u);
    a = nullptr;

    WinMsg_DestroyWindow(b);
    b = nullptr;
    EXPECT_EQ(WinMsg_Post(nullptr, 0xC001, 3, 3), 0) << "no window is left to reach";
    EXPECT_EQ(WinMsg_CreateWindow(nullptr, &ra), nullptr);
    // Destroying a null window is accepted, as TearDown relies on.
    WinMsg_DestroyWindow(nullptr);
}

// A receiver may post, register and destroy its own window while it runs.
struct Relay {
    WinMsgWindow *self = nullptr;
    WinMsgWindow *next = nullptr;
    static void Receive(void *context, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    {
        auto *relay = static_cast<Relay *>(context);
        WinMsg_Register("registered from a receiver");
        // Here next is b, so 0xC010 arrives there as 0xC011.
        WinMsg_Post(relay->next, message + 1, wParam, lParam);
        // The window destroys itself inside its own receive, so the second post to it returns 0.
        WinMsg_DestroyWindow(relay->self);
    }
};

TEST_F(WinMsgPost, AReceiverMayPostAndDestroyItsOwnWindow)
{
    Relay relay{nullptr, b};
    relay.self = WinMsg_CreateWindow(Relay::Receive, &relay);
    EXPECT_EQ(WinMsg_Post(relay.self, 0xC010, 7, 8), 1);
    EXPECT_EQ(rb.got, (std::vector<Received>{{0xC011, 7, 8, self}}));
    EXPECT_EQ(WinMsg_Post(relay.self, 0xC010, 7, 8), 0);
}

TEST(PauseMs, PausesAtLeastThatLong)
{
    const auto start = std::chrono::steady_clock::now();
    devlink::platform::PauseMs(30);
    // Only a lower bound is checked, since a pause may run long on a busy machine.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

}  // namespace
