// A board as the two-board test runs it, without screens: the idle screen's part (a CMailWorkers
// activated at every tick) and a stream of messages written the way the writing screen writes
// them, on the server store named on the command line. Test-only; never part of the program.
//
//   test_board CONNINFO WRITER RECIPIENT OTHER COUNT PERIOD_MS LEASE_S
// writes COUNT messages from WRITER (one a few milliseconds, text "<WRITER>-<n>"), every fifth to
// RECIPIENT and the others to OTHER, while its workers run every PERIOD_MS with claims of LEASE_S
// seconds, and runs until killed.

#include "mail/DeliveryOptions.h"
#include "mail/MailWorkers.h"
#include "runtime/DateTime.h"
#include "store/DataStore.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: test_board CONNINFO WRITER RECIPIENT OTHER COUNT PERIOD_MS LEASE_S\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const StoreLocation location{.dataDir = "", .password = "", .server = MdbServer{argv[1]}};
    const std::string writer = argv[2];
    const std::string recipient = argv[3];
    const std::string other = argv[4];
    const int count = std::atoi(argv[5]);
    const auto period = static_cast<std::uint32_t>(std::atoi(argv[6]));

    CMailWorkers workers(location);
    DeliveryOptions options;
    options.claimLease = std::chrono::seconds(std::atoi(argv[7]));
    workers.SetDeliveryOptions(options);
    workers.ReadNotifier().SetPeriod(period);
    workers.NewMessageNotifier().SetPeriod(period);
    workers.Receiver().SetPeriod(period);
    QTimer idleTick;
    QObject::connect(&idleTick, &QTimer::timeout, [&workers] { workers.Activate(); });
    idleTick.start(200);

    // The writing screens, on one connection of their own.
    std::thread writing([&] {
        CDataStore store(location);
        for (int i = 0; i < count; ++i) {
            const std::string text = writer + "-" + std::to_string(i);
            const std::string& to = i % 5 == 0 ? recipient : other;
            while (store.addMemora(writer, to, StoreTimestampNow().GetText(), text, false) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // busy: as a screen, try again
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::printf("written\n");
        std::fflush(stdout);
    });
    writing.detach();
    return QCoreApplication::exec();
}
