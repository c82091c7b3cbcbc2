// CFeliCaReader over the simulated reader and over a backend whose open and close answer as told:
// readings, beeps, the failure texts, and ReadCard's shared 100 ms cache on a clock the test moves.

#include "CardTestSupport.h"

#include "card/SimCardBackend.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>

namespace {

using namespace std::chrono_literals;

// Drives CFeliCaReader through CountingReader, which records the beeps and message texts that the
// tests compare with readings. SimReaderTest changes a state file between polls, so each PollCard
// shows what the simulated backend makes of it. OpenFailureTest scripts the results of Open and
// Close, and checks both the texts shown and the number of closes. ReadCardTest registers a reader
// and a hand-moved clock with the free function ReadCard. Both registrations are shared by the
// whole process, so they are set before and cleared after each of those tests.
constexpr const char* kNotFound = "FeRiCaのドライバが見つかりません。";
constexpr const char* kInitFailed = "FeRiCaドライバの初期化に失敗しました。";
constexpr const char* kOpenFailed = "FeRiCaドライバのオープンに失敗しました。";
constexpr const char* kCloseFailed = "FeRiCaドライバのクローズに失敗しました。";
constexpr const char* kNoAccess = "FeRiCaリーダーを開く権限がありません。";
constexpr const char* kInUse = "FeRiCaリーダーは他のプログラムが使用中です。";

// A backend that opens and closes as told and counts what it is asked.
class CScriptedBackend : public ICardBackend {
public:
    // Kept outside the backend because the reader owns the backend through a unique_ptr, while a
    // test needs the numbers in its own scope.
    struct Counts {
        int polls = 0;
        int closes = 0;
    };
    CScriptedBackend(CardOpenResult open, bool closes, Counts& counts) : m_open(open), m_closes(closes), m_counts(counts) {}
    CardOpenResult Open() override { return m_open; }
    CardPoll Poll() override
    {
        ++m_counts.polls;
        return poll;
    }
    bool Close() override
    {
        ++m_counts.closes;
        return m_closes;
    }
    // Public so that a test can change the next answer while the reader holds the backend. It is
    // returned as it stands on every Poll until it is changed again.
    CardPoll poll;

private:
    CardOpenResult m_open;
    bool m_closes;
    // A reference, so the Counts object must outlive the backend. The tests declare it before the
    // CountingReader, which makes it the later one to be destroyed.
    Counts& m_counts;
};

class SimReaderTest : public ::testing::Test {
protected:
    // A failed assertion here leaves this helper only, and the test body runs on with the state
    // file as it was.
    void Put(const std::string& idm) { ASSERT_TRUE(WriteSimCardState(m_stateFile, SimCardAction::Put, idm)); }
    void Set(SimCardAction action) { ASSERT_TRUE(WriteSimCardState(m_stateFile, action)); }

    // These three members depend on their order: the path is built from the directory and the
    // backend from the path. In reverse, the reader goes before the directory it reads from.
    CScopedTempDir m_dir;
    std::string m_stateFile = SimCardStateFile(m_dir.Path());
    CountingReader m_card{std::make_unique<CSimCardBackend>(m_stateFile)};
};

TEST_F(SimReaderTest, BeepsOncePerNewCardAndKeepsLeadingZeros)
{
    ASSERT_TRUE(m_card.reader.OpenCardLibrary());
    EXPECT_EQ(m_card.reader.PollCard(), "no");  // no state file yet: an empty reader

    // Written in lower case and read back in upper case, so the text is normalised on the way. The
    // leading zero must survive, which a conversion to a plain number would lose.
    Put("012e45000000000a");
    EXPECT_EQ(m_card.reader.PollCard(), "012E45000000000A");
    EXPECT_EQ(m_card.reader.PollCard(), "012E45000000000A");
    EXPECT_EQ(m_card.beeps, 1);

    Set(SimCardAction::Remove);
    EXPECT_EQ(m_card.reader.PollCard(), "no");
    Put("012E45000000000A");
    EXPECT_EQ(m_card.reader.PollCard(), "012E45000000000A");
    EXPECT_EQ(m_card.beeps, 2) << "the same card laid again beeps again";

    // The beep hangs on the id differing from the last one, not on a "no" in between. After
    // 012E45000000000A, the id FFFFFFFFFFFFFFFF therefore brings the count from 2 to 3.
    Put("FFFFFFFFFFFFFFFF");  // swapped without an empty poll between
    EXPECT_EQ(m_card.reader.PollCard(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(m_card.beeps, 3);

    Set(SimCardAction::Fail);
    EXPECT_EQ(m_card.reader.PollCard(), "err");
    Put("FFFFFFFFFFFFFFFF");
    EXPECT_EQ(m_card.reader.PollCard(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(m_card.beeps, 4) << "an error empties the last card id";
    EXPECT_TRUE(m_card.texts.empty());
}

TEST_F(SimReaderTest, ReadsErrAfterCloseCardLibrary)
{
    Put("0102030405060708");
    EXPECT_EQ(m_card.reader.PollCard(), "err") << "not opened yet";
    ASSERT_TRUE(m_card.reader.OpenCardLibrary());
    EXPECT_EQ(m_card.reader.PollCard(), "0102030405060708");
    m_card.reader.CloseCardLibrary();
    EXPECT_EQ(m_card.reader.PollCard(), "err");
    m_card.reader.CloseCardLibrary();  // twice is harmless and silent
    EXPECT_TRUE(m_card.texts.empty());
}

TEST_F(SimReaderTest, TheCardFileIsOpenToTheGroupWhateverTheUmask)
{
    // With mask 077, a file created with mode 0660 would end up as 0600. The expected 0660 is
    // reached only if the mode is set in a way the mask does not touch.
    const mode_t previous = ::umask(077);
    Put("0102030405060708");
    ::umask(previous);
    struct stat status {};
    ASSERT_EQ(::stat(m_stateFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
}

struct OpenCase {
    const char* name;
    CardOpenResult open;
    bool closes;
    std::vector<std::string> texts;
    // Close calls expected after the failed open. It is 0 when the service was not found, as
    // nothing was begun, and 1 for the other results.
    int closeCalls;

    // The case's name in the test log instead of its bytes.
    friend void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }
};

class OpenFailureTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenFailureTest, ShowsItsTextAndReadsErr)
{
    const OpenCase& c = GetParam();
    CScriptedBackend::Counts counts;
    CountingReader card(std::make_unique<CScriptedBackend>(c.open, c.closes, counts));
    EXPECT_FALSE(card.reader.OpenCardLibrary());
    EXPECT_EQ(card.texts, c.texts);
    EXPECT_EQ(counts.closes, c.closeCalls);
    EXPECT_EQ(card.reader.PollCard(), "err");
    // The count must stay the same here: a failed open has already done its closing, and a second
    // Close would go to a backend that is no longer open.
    card.reader.CloseCardLibrary();  // as shut-down does: nothing more to close
    EXPECT_EQ(counts.closes, c.closeCalls);
    EXPECT_EQ(counts.polls, 0);
}

// In the last case the close fails as well. Its text comes before the open failure's, so the
// expected order shows that the reader closes first and reports the open afterwards.
INSTANTIATE_TEST_SUITE_P(
    Texts, OpenFailureTest,
    ::testing::Values(OpenCase{"NoService", CardOpenResult::NotFound, true, {kNotFound}, 0},
                      OpenCase{"SessionRefused", CardOpenResult::InitFailed, true, {kInitFailed}, 1},
                      OpenCase{"NoReader", CardOpenResult::OpenFailed, true, {kOpenFailed}, 1},
                      OpenCase{"NoPermission", CardOpenResult::NoAccess, true, {kNoAccess}, 1},
                      OpenCase{"HeldByAnotherProgram", CardOpenResult::InUse, true, {kInUse}, 1},
                      OpenCase{"CloseRefusedToo", CardOpenResult::OpenFailed, false, {kCloseFailed, kOpenFailed}, 1}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

class ReadCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_card.reader.OpenCardLibrary());
        SetApplicationCardReader(&m_card.reader);
        // The lambda captures this fixture, so ReadCard sees each change of m_now at once. It must
        // not stay registered beyond the fixture's life.
        SetCardClock([this] { return m_now; });
    }
    void TearDown() override
    {
        // Both registrations point into this fixture. Left in place, a later ReadCard would use a
        // destroyed clock or reader.
        SetCardClock({});
        SetApplicationCardReader(nullptr);
    }
    // Changes what the backend will answer, not what ReadCard has stored. The id is seven zero
    // bytes and then last, so 7 reads as 0000000000000007.
    void Card(CardPollState state, std::uint8_t last = 0)
    {
        m_backend->poll.state = state;
        m_backend->poll.idm = {0, 0, 0, 0, 0, 0, 0, last};
    }

    CScriptedBackend::Counts m_counts;
    // A plain pointer kept to script the backend after m_card takes ownership in the next member.
    // It must stay declared before m_card and must not be deleted here.
    CScriptedBackend* m_backend = new CScriptedBackend(CardOpenResult::Ok, true, m_counts);
    CountingReader m_card{std::unique_ptr<ICardBackend>(m_backend)};
    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::time_point{} + 1h;
};

TEST_F(ReadCardTest, PollsAtMostOncePer100Milliseconds)
{
    Card(CardPollState::NoCard);
    EXPECT_EQ(ReadCard(), "no");
    EXPECT_EQ(m_counts.polls, 1) << "the first call polls at once";

    // The card is laid just after the first poll, so the text returned tells a stored reading
    // ("no") from a fresh one. The calls come 50, 100 and 150 ms after that poll, and only the
    // last goes to the backend.
    Card(CardPollState::Card, 7);
    m_now += 50ms;
    EXPECT_EQ(ReadCard(), "no") << "50 ms later the stored reading stands";
    EXPECT_EQ(m_counts.polls, 1);

    m_now += 50ms;
    EXPECT_EQ(ReadCard(), "no") << "100 ms is not more than 100 ms";
    m_now += 50ms;
    EXPECT_EQ(ReadCard(), "0000000000000007");
    EXPECT_EQ(m_counts.polls, 2) << "150 ms after the first poll";

    // The stored time is now 10 ms ahead of the clock. The reading counts as expired, since
    // waiting for the clock to catch up could hold an old reading for as long as it was set back.
    m_now -= 10ms;  // a clock behind the stored time
    EXPECT_EQ(ReadCard(), "0000000000000007");
    EXPECT_EQ(m_counts.polls, 3);
}

TEST_F(ReadCardTest, PollsAtOnceAfterTheReaderAnnouncedAChangeAndStoresThatReading)
{
    Card(CardPollState::NoCard);
    EXPECT_EQ(ReadCard(), "no");
    Card(CardPollState::Card, 7);
    m_now += 10ms;
    // Only 10 ms have passed, so without this call ReadCard would still answer "no". The poll it
    // brings about starts a new 100 ms period, which the call 10 ms later falls into.
    ExpireCardReading();
    EXPECT_EQ(ReadCard(), "0000000000000007");
    m_now += 10ms;
    EXPECT_EQ(ReadCard(), "0000000000000007");
    EXPECT_EQ(m_counts.polls, 2) << "the reading after the change is shared again";
}

TEST_F(ReadCardTest, AnswersErrWithoutAReaderAndPollsAnewForANewReader)
{
    Card(CardPollState::Card, 1);
    EXPECT_EQ(ReadCard(), "0000000000000001");
    // The clock stands still in this test, so the 100 ms rule alone would keep the first reading.
    // Both answers below come from the change of reader, which drops what was stored.
    SetApplicationCardReader(nullptr);
    EXPECT_EQ(ReadCard(), "err");
    SetApplicationCardReader(&m_card.reader);
    EXPECT_EQ(ReadCard(), "0000000000000001") << "a reader set anew is polled at once";
    EXPECT_EQ(m_counts.polls, 2);
}

}  // namespace
