// The new-message announcements of a store server: every way a message is added announces its
// recipients at the commit, to a listener on a connection of its own, and only then; a lost
// listener connection is known as lost and listens again after Start.

#include "StoreFixture.h"

#include "store/NewMessageListener.h"

#include <poll.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

class NewMessageListenerTest : public StoreTest {
protected:
    StoreBackend Backend() const override { return StoreBackend::Postgres; }

    void SetUp() override
    {
        StoreTest::SetUp();
        SaveUsers();
        m_listener = NewMessageListenerFor(m_location);
        ASSERT_NE(m_listener, nullptr);
        ASSERT_TRUE(m_listener->Start()) << m_listener->GetLastError();
        ASSERT_TRUE(Listening());
    }

    // Steps the listener as its socket asks until it listens or the time is up.
    bool Listening()
    {
        std::vector<std::string> ignored;
        Steps(ignored, 5s, [this](const std::vector<std::string>&) {
            return m_listener->GetState() == CNewMessageListener::State::Listening;
        });
        return m_listener->GetState() == CNewMessageListener::State::Listening;
    }

    // The recipients announced until `count` came or `wait` passed.
    std::vector<std::string> Announced(std::size_t count, std::chrono::milliseconds wait = 5s)
    {
        std::vector<std::string> recipients;
        Steps(recipients, wait, [count](const std::vector<std::string>& got) { return got.size() >= count; });
        return recipients;
    }

    template <class Done>
    void Steps(std::vector<std::string>& recipients, std::chrono::milliseconds wait, Done done)
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (!done(recipients) && std::chrono::steady_clock::now() < end) {
            pollfd socket{m_listener->Socket(), static_cast<short>(m_listener->WantsWrite() ? POLLOUT : POLLIN), 0};
            if (socket.fd < 0) {
                return;
            }
            if (::poll(&socket, 1, 50) > 0 && !m_listener->Step(recipients)) {
                return;
            }
        }
    }

    std::unique_ptr<CNewMessageListener> m_listener;
};

TEST_F(NewMessageListenerTest, EveryAddedMessageIsAnnouncedWithItsRecipientAtTheCommit)
{
    const auto other = Open();  // another board's connection
    ASSERT_EQ(other->addMemora(kAnn, kBob, "20240401120000000", "one", false), 0);
    EXPECT_EQ(Announced(1), std::vector<std::string>{kBob});
    ASSERT_EQ(other->addMemoraToAll(kBob, {kAnn, kCy}, "20240401120000001", "two", true), 0);
    EXPECT_EQ(Announced(2), (std::vector<std::string>{kAnn, kCy}));
    // A unit that is rolled back announces nothing; the listener goes on.
    InjectFailure("INSERT ON memora");
    EXPECT_EQ(other->addMemoraToAll(kBob, {kAnn, kCy}, "20240401120000002", "lost", true), -1);
    EXPECT_EQ(other->addMemora(kAnn, kBob, "20240401120000003", "lost", false), -1);
    EXPECT_TRUE(Announced(1, 300ms).empty());
    ClearFailure("INSERT ON memora");
    ASSERT_EQ(other->addMemora(kCy, kAnn, "20240401120000004", "three", false), 0);
    EXPECT_EQ(Announced(1), std::vector<std::string>{kAnn});
    EXPECT_EQ(QueryValue("SELECT count(*) AS n FROM memora"), "4");
}

TEST_F(NewMessageListenerTest, ALostListenerIsKnownAsLostAndListensAgainAfterStart)
{
    ASSERT_TRUE(TestCluster()->Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
                                    std::string(kListenerName) + "'"));
    std::vector<std::string> recipients;
    Steps(recipients, 5s, [this](const std::vector<std::string>&) {
        return m_listener->GetState() == CNewMessageListener::State::Closed;
    });
    EXPECT_EQ(m_listener->GetState(), CNewMessageListener::State::Closed);
    EXPECT_EQ(m_listener->Socket(), -1);
    std::vector<std::string> none;
    EXPECT_FALSE(m_listener->Step(none));

    ASSERT_TRUE(m_listener->Start()) << m_listener->GetLastError();
    ASSERT_TRUE(Listening()) << m_listener->GetLastError();
    ASSERT_EQ(Open()->addMemora(kAnn, kBob, "20240401120000000", "after", false), 0);
    EXPECT_EQ(Announced(1), std::vector<std::string>{kBob});
}

TEST_F(NewMessageListenerTest, AStoreFileHasNoListenerAndARefusedTextDoesNotStart)
{
    EXPECT_EQ(NewMessageListenerFor({m_dir.Path(), kTestPassword}), nullptr);
    CNewMessageListener refused(MdbServer{"host=/nonexistent password=secret"});
    EXPECT_FALSE(refused.Start());
    EXPECT_EQ(refused.GetState(), CNewMessageListener::State::Closed);
}

}  // namespace
