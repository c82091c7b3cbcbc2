#pragma once
// The screens' benchmarks run a program at rest, made once: the offscreen application, a real
// store of 50 users and 100,000 messages, the simulated reader and message boxes that answer by
// themselves. The benchmarks differ only in how the messages are spread among the users.

#include "BenchMeasures.h"
#include "mail/BenchStore.h"

#include "card/FeliCaReader.h"
#include "card/SimCardBackend.h"
#include "store/MdbAccess.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"
#include "ui/user/CardWaitDlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

inline constexpr int kBenchUsers = 50;
inline constexpr int kBenchMessages = 100'000;

// The id of user i: "00000000000000" and i as two hexadecimal digits.
inline std::string BenchUserId(int i)
{
    char id[17];
    std::snprintf(id, sizeof id, "00000000000000%02X", i);
    return id;
}

class CBenchScreenProgram {
public:
    // `messagesSelect` chooses the columns of message i (1 to kBenchMessages) of `messagesColumns`
    // in the memora table; users get `address(i)` as their mail address.
    CBenchScreenProgram(const std::string& messagesColumns, const std::string& messagesSelect,
                        std::string (*address)(int user))
        : m_cardFile(SimCardStateFile(m_store.GetLocation().dataDir)), m_reader(std::make_unique<CSimCardBackend>(m_cardFile))
    {
        static int argc = 1;
        static char name[] = "memora-bench";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);  // lives until the process ends
        m_ready = m_store.IsReady() && Fill(messagesColumns, messagesSelect, address) && m_reader.OpenCardLibrary();
        SetDefaultStoreLocation(m_store.GetLocation());
        SetApplicationCardReader(&m_reader);
        CMessageBox::SetAutoAnswer(true);
    }
    ~CBenchScreenProgram() { SetApplicationCardReader(nullptr); }
    CBenchScreenProgram(const CBenchScreenProgram&) = delete;
    CBenchScreenProgram& operator=(const CBenchScreenProgram&) = delete;

    bool IsReady() const { return m_ready; }
    bool PutCard(const std::string& id) { return WriteSimCardState(m_cardFile, SimCardAction::Put, id); }
    bool RemoveCard() { return WriteSimCardState(m_cardFile, SimCardAction::Remove); }
    CMdbAccess OpenDatabase() const { return CMdbAccess(m_store.GetPath(), m_store.GetConnectText()); }

private:
    bool Fill(const std::string& columns, const std::string& select, std::string (*address)(int user))
    {
        CDataStore store(m_store.GetLocation());
        for (int i = 0; i < kBenchUsers; ++i) {
            store.saveUser(BenchUserId(i), "user" + std::to_string(i), address(i), i + 1);
        }
        return OpenDatabase().insertMdb("INSERT INTO memora (" + columns +
                                        ") WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                        std::to_string(kBenchMessages) + ") " + select + " FROM n") == kBenchMessages;
    }

    CBenchStore m_store;
    std::string m_cardFile;
    CFeliCaReader m_reader;
    bool m_ready = false;
};

// Shows the card wait screen, lets it wait a while (the card comes at a different point of its tick
// for each step), lays the card and runs until the screen ends. The moment the card was laid, or
// nothing when the screen did not hand over to the top screen within 5 s.
inline std::optional<std::chrono::steady_clock::time_point> LayCardOnWaitingScreen(CBenchScreenProgram& program,
                                                                                   CCardWaitDlg& screen,
                                                                                   const std::string& id, int step)
{
    program.RemoveCard();
    screen.show();
    RunEventLoopFor(std::chrono::milliseconds(500 + 37 * (step % 6)));
    QEventLoop loop;
    QObject::connect(&screen, &QDialog::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    const auto laid = std::chrono::steady_clock::now();
    program.PutCard(id);
    loop.exec();
    if (screen.result() != ScreenCode::Top) {
        return std::nullopt;
    }
    return laid;
}
