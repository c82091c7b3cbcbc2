// The RC-S380's commands over the simulated reader, byte for byte as the host writes them: the
// open sequence with the settings for FeliCa, a poll of an empty reader and of the sample card, a
// swap, the retry after a spoilt answer, an unplug in the middle of a command, and closing.

#include "CardTestSupport.h"

#include "card/Rcs380Session.h"
#include "card/SimulatedRcs380.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Fault = CSimulatedRcs380::Fault;

// Carries no data. The session writes it to reset the reader: first in Start, between the two
// tries of a poll, and last in Stop.
const Rcs380Bytes kAck = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
// A command frame is 00 00 FF FF FF, the data length in two bytes with the low one first, a length
// checksum, the data, a data checksum and 00. Each checksum brings its sum to zero modulo 256:
// here length 3 gives FD, and D6 + 2A + 01 = 0x101 gives FF. Changing a data byte means changing
// the checksum too.
const Rcs380Bytes kSetCommandType = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0xFD, 0xD6, 0x2A, 0x01, 0xFF, 0x00};
const Rcs380Bytes kGetFirmwareVersion = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0xFE, 0xD6, 0x20, 0x0A, 0x00};
const Rcs380Bytes kGetPdDataVersion = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0xFE, 0xD6, 0x22, 0x08, 0x00};
const Rcs380Bytes kRfOff = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0xFD, 0xD6, 0x06, 0x00, 0x24, 0x00};
const Rcs380Bytes kInSetRf212 = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x06, 0x00, 0xFA, 0xD6,
                                 0x00, 0x01, 0x01, 0x0F, 0x01, 0x18, 0x00};
const Rcs380Bytes kInSetProtocolDefaults = {
    0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x28, 0x00, 0xD8, 0xD6, 0x02, 0x00, 0x18, 0x01, 0x01, 0x02, 0x01, 0x03,
    0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x08, 0x08, 0x00, 0x09, 0x00, 0x0A, 0x00, 0x0B, 0x00,
    0x0C, 0x00, 0x0E, 0x04, 0x0F, 0x00, 0x10, 0x00, 0x11, 0x00, 0x12, 0x00, 0x13, 0x06, 0x4B, 0x00};
const Rcs380Bytes kInSetProtocolGuardTime = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x04, 0x00, 0xFC,
                                             0xD6, 0x02, 0x00, 0x18, 0x10, 0x00};
const Rcs380Bytes kSensfReq = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0xF6, 0xD6, 0x04,
                               0x6E, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0xB3, 0x00};

using Idm = std::array<std::uint8_t, 8>;

class Rcs380SessionTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. Taking the writes empties the
    // reader's log, so a later TakeWrites shows only what the test itself caused.
    void SetUp() override
    {
        ASSERT_EQ(m_transport->Open(), Rcs380OpenResult::Ok);
        ASSERT_EQ(m_session.Start(), Rcs380Outcome::Ok);
        m_writes = m_reader.TakeWrites();
    }

    // One poll that must reach the reader; its reading.
    CardPoll Poll()
    {
        CardPoll reading;
        EXPECT_EQ(m_session.PollFeliCa(reading), Rcs380Outcome::Ok);
        return reading;
    }

    // The order of these members matters: the transport comes from the reader and the session is
    // built on the transport, so they are made in this order and destroyed in reverse.
    CSimulatedRcs380 m_reader;
    std::unique_ptr<IRcs380Transport> m_transport = m_reader.Connect();
    CRcs380Session m_session{*m_transport};
    std::vector<Rcs380Bytes> m_writes;  // what Start wrote
};

TEST_F(Rcs380SessionTest, StartResetsRunsTheOpenSequenceAndSetsUpFeliCa)
{
    EXPECT_EQ(m_writes, (std::vector<Rcs380Bytes>{kAck, kSetCommandType, kGetFirmwareVersion, kGetPdDataVersion, kRfOff,
                                                  kInSetRf212, kInSetProtocolDefaults, kInSetProtocolGuardTime}));
    EXPECT_TRUE(m_reader.RfOn());
}

TEST_F(Rcs380SessionTest, PollsWithSensfReqAndReadsNoCardTheSampleCardAndASwap)
{
    // An empty reader is a reading and not a failure: the outcome is Ok, with one write and no
    // retry.
    EXPECT_EQ(Poll().state, CardPollState::NoCard) << "receive time-out";
    EXPECT_EQ(m_reader.TakeWrites(), std::vector<Rcs380Bytes>{kSensfReq});

    // Counted from 0, byte 5 is 0x14 = 20, the length of itself and the 19 bytes after it. The
    // eight bytes from 7 to 14 are the IDm expected below.
    m_reader.SetSensfAnswer({0x00, 0x00, 0x00, 0x00, 0x08, 0x14, 0x01, 0x01, 0x01, 0x07, 0x01, 0x26, 0x0C,
                             0xCA, 0x02, 0x0F, 0x0D, 0x23, 0x04, 0x2F, 0x77, 0x83, 0xFF, 0x12, 0xFC});
    CardPoll reading = Poll();
    EXPECT_EQ(reading.state, CardPollState::Card);
    EXPECT_EQ(reading.idm, (Idm{0x01, 0x01, 0x07, 0x01, 0x26, 0x0C, 0xCA, 0x02}));

    m_reader.LayCard(kIdmA);
    EXPECT_EQ(Poll().idm, kIdmA);
    m_reader.LayCard(kIdmB);
    reading = Poll();
    EXPECT_EQ(reading.state, CardPollState::Card);
    EXPECT_EQ(reading.idm, kIdmB) << "a card swapped between two polls";
}

struct FaultCase {
    const char* name;
    std::vector<Fault> faults;
    Rcs380Outcome outcome;
    std::vector<Rcs380Bytes> writes;

    friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
};

class Rcs380FaultTest : public Rcs380SessionTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Rcs380FaultTest, RetriesOnceAfterAnAbort)
{
    const FaultCase& c = GetParam();
    m_reader.LayCard(kIdmA);
    // Faults add up over the calls, and a try uses up one: of two, the first spoils the poll and
    // the second its retry.
    for (const Fault fault : c.faults) {
        m_reader.InjectFaults({fault});
    }
    CardPoll reading;
    EXPECT_EQ(m_session.PollFeliCa(reading), c.outcome);
    EXPECT_EQ(m_reader.TakeWrites(), c.writes);
    if (c.outcome == Rcs380Outcome::Ok) {
        EXPECT_EQ(reading.idm, kIdmA);
    }
}

// The expected writes also fix the number of tries. In "spoilt twice" the bad checksum leads to
// kAck and a second kSensfReq; the error frame then ends the poll as Failed, with no third try and
// no further abort. After an unplug the poll ends as Gone at once, without kAck, since there is no
// reader left to reset.
INSTANTIATE_TEST_SUITE_P(
    Faults, Rcs380FaultTest,
    ::testing::Values(FaultCase{"bad checksum once", {Fault::BadChecksum}, Rcs380Outcome::Ok, {kSensfReq, kAck, kSensfReq}},
                      FaultCase{"error frame once", {Fault::ErrorFrame}, Rcs380Outcome::Ok, {kSensfReq, kAck, kSensfReq}},
                      FaultCase{"missing ack once", {Fault::Silence}, Rcs380Outcome::Ok, {kSensfReq, kAck, kSensfReq}},
                      FaultCase{"spoilt twice",
                                {Fault::BadChecksum, Fault::ErrorFrame},
                                Rcs380Outcome::Failed,
                                {kSensfReq, kAck, kSensfReq}},
                      FaultCase{"unplugged mid-command", {Fault::UnplugAfterWrite}, Rcs380Outcome::Gone, {kSensfReq}}));

TEST_F(Rcs380SessionTest, StartFailsOnAReaderThatStopsAnswering)
{
    // Two silences are needed, since a single one is made good by the retry. SetUp has already
    // started this session, so this is a second Start.
    m_reader.InjectFaults({Fault::Silence, Fault::Silence});
    EXPECT_EQ(m_session.Start(), Rcs380Outcome::Failed);
    m_reader.InjectFaults({Fault::UnplugAfterWrite});
    EXPECT_EQ(m_session.Start(), Rcs380Outcome::Gone);
}

TEST_F(Rcs380SessionTest, StopSwitchesTheRfOffAndResets)
{
    EXPECT_TRUE(m_session.Stop());
    EXPECT_EQ(m_reader.TakeWrites(), (std::vector<Rcs380Bytes>{kRfOff, kAck}));
    EXPECT_FALSE(m_reader.RfOn());
}

}  // namespace
