/*
 * Runs the migration on a worker thread behind a modal progress window and reduces its outcome to
 * whether start-up may go on. The worker reports to ProgressRelay, which keeps each report as a
 * closure; the window's timer tick takes the closures and runs them on the presenter. The end of
 * the work travels separately in m_workEnded, and the tick that sees it closes the window. Run
 * then joins the thread, and just after that is the result read.
 */
#include "ui/common/MigrationDlg.h"

#include "ui/common/AppTexts.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ProgressPresenter.h"
#include "ui/common/WidgetText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

QLabel* CentredLabel(const char* text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

// Collects the migration's progress on its thread; the window applies it at its timer ticks. A
// plain mutex hands the updates over, so nothing of Qt is touched off the window's thread.
class CMigrationDlg::ProgressRelay : public IMigrationProgress {
public:
    using Update = std::function<void(CProgressPresenter&)>;

    void OnStepText(const std::string& text) override
    {
        // The text is copied into the closure, since it runs at a later tick, when the caller's
        // string may be gone. The presenter expects Shift_JIS, hence the conversion; a text
        // without such a form is dropped and the label keeps the one before.
        push([text](CProgressPresenter& presenter) {
            std::string sjis;
            if (ToSjis(QString::fromUtf8(text.c_str()), sjis)) {
                presenter.OnProgressText(sjis);
            }
        });
    }
    void OnStepProgress(int position, int count) override
    {
        push([position, count](CProgressPresenter& presenter) { presenter.OnProgressShow(position, count); });
    }
    void OnStepEnd() override
    {
        push([](CProgressPresenter& presenter) { presenter.OnProgressHide(); });
    }

    // The updates reported so far, in order.
    std::vector<Update> Take()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // The list is swapped for an empty one under the lock and its closures run after the lock
        // is released, so slow drawing does not hold up the worker.
        return std::exchange(m_updates, {});
    }

private:
    void push(Update update)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_updates.push_back(std::move(update));
    }

    std::mutex m_lock;
    std::vector<Update> m_updates;
};

CMigrationDlg::CMigrationDlg(QWidget* parent) : CBaseDialog(kTemplateId, parent)
{
    setWindowTitle(QString::fromUtf8(kAppName) + QString::fromUtf8(" ～ データ移行中"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CentredLabel("データの移行中．．．", "migratingLabel", this));
    layout->addWidget(CentredLabel("しばらくお待ちください", "pleaseWaitLabel", this));
    auto* progressRow = new QHBoxLayout;
    m_statusLabel = NameControl(CentredLabel("メール送信中", "statusLabel", this), "statusLabel", 1055);
    m_statusLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_progressBar = NameControl(new QProgressBar(this), "progressBar", 1053);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();
    progressRow->addWidget(m_statusLabel, 1);
    progressRow->addWidget(m_progressBar, 2);
    layout->addLayout(progressRow);
    // With true, a new text also shows the label again, which the end of the step before has
    // hidden.
    m_presenter = std::make_unique<CProgressPresenter>(m_statusLabel, m_progressBar, true);
    m_relay = std::make_unique<ProgressRelay>();
}

CMigrationDlg::~CMigrationDlg() = default;

MigrationResult CMigrationDlg::Run(const Work& work)
{
    // Cleared before the thread starts; otherwise a second Run would close its window at the first
    // tick on the flag of the run before.
    m_workEnded = false;
    MigrationResult result;
    std::thread worker;
    try {
        worker = std::thread([&] {
            // The result is stored before the flag is set, so a set flag means that the work is
            // complete.
            result = work(*m_relay);
            m_workEnded = true;
        });
    } catch (const std::system_error&) {
        // No thread means that the work never began: the window is not opened and the caller gets
        // an ordinary Failed result.
        result.outcome = MigrationOutcome::Failed;
        result.message = "データの移行を始められませんでした。データは移行前のまま残っています。";
        return result;
    }
    exec();
    // The window can close while the thread is still returning from its lambda. Joining waits for
    // that and makes the result readable here; destroying a thread that was not joined would
    // terminate the program.
    worker.join();
    return result;
}

void CMigrationDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    // This timer is what closes the window, as OnCancel does nothing.
    SetTimer(kScreenTimerId, kTimerPeriodMs);
}

void CMigrationDlg::OnScreenTimer()
{
    // Read before taking the updates: a work that has ended has handed over all of them.
    const bool ended = m_workEnded;
    // If the work ends between the reading of the flag and this call, its last updates are shown
    // now and the window closes one tick later.
    for (const ProgressRelay::Update& update : m_relay->Take()) {
        update(*m_presenter);
    }
    if (ended) {
        // Both timers stop with the window: it lives on under the refusal or failure box, where a
        // tick would end it again and the card timer would open the store being replaced.
        KillTimer(kScreenTimerId);
        done(1);
    }
}

// Left empty on purpose of the wait: a window closed early would leave Run blocked in join() with
// the GUI thread frozen.
void CMigrationDlg::OnCancel() {}

bool RunStartupMigration(const StoreLocation& location, QWidget* parent)
{
    if (!MasterFileExists(location)) {
        return true;
    }
    CMigrationDlg window(parent);
    // Capturing the location by reference works because Run does not return before the thread has
    // ended.
    const MigrationResult result = window.Run([&location](IMigrationProgress& progress) {
        MigrationOptions options;
        options.progress = &progress;
        return Migrate(location, options);
    });
    switch (result.outcome) {
    case MigrationOutcome::NoMaster:
    case MigrationOutcome::Migrated:
    case MigrationOutcome::AlreadyMigrated:
        return true;
    // Start-up goes on with the earlier data, and the added line tells the user so.
    case MigrationOutcome::Refused:
    case MigrationOutcome::Failed:
        CMessageBox::Show(parent, QString::fromUtf8(result.message.c_str()) +
                                      QString::fromUtf8("\n以前のデータのまま起動します。"));
        return true;
    // The one outcome that stops start-up; its message is shown without the line about the earlier
    // data.
    case MigrationOutcome::NoStore:
        break;
    }
    CMessageBox::Show(parent, QString::fromUtf8(result.message.c_str()));
    return false;
}
