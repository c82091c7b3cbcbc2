// The libusb transport of the RC-S380 where no reader is attached (as on a build machine): the
// wait for a reader to be plugged in keeps to its limit and ends at once when the backend stops,
// from another thread, so closing never hangs on an absent reader.

#include "card/Rcs380UsbTransport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

std::chrono::steady_clock::duration TimeWait(CRcs380UsbTransport& transport, std::chrono::milliseconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    transport.WaitForDevice(limit);
    return std::chrono::steady_clock::now() - start;
}

TEST(Rcs380UsbTransportTest, WaitForDeviceKeepsItsLimitAndEndsWhenStopping)
{
    CRcs380UsbTransport transport;
    const auto waited = TimeWait(transport, 300ms);
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 3s);

    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        transport.SetStopping(true);
    });
    EXPECT_LT(TimeWait(transport, 30s), 3s) << "a stop from another thread ends the wait";
    stopper.join();
    EXPECT_LT(TimeWait(transport, 30s), 1s) << "while stopping, a wait returns at once";

    transport.SetStopping(false);
    EXPECT_GE(TimeWait(transport, 300ms), 250ms);
}

TEST(Rcs380UsbTransportTest, TransfersWithoutAnOpenReaderAreGone)
{
    CRcs380UsbTransport transport;
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(transport.Write({0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00}, 10ms), Rcs380Io::Gone);
    EXPECT_EQ(transport.Read(bytes, 10ms), Rcs380Io::Gone);
}

}  // namespace
