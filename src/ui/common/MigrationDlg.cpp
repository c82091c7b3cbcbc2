#include "ui/common/MigrationDlg.h"

#include "ui/common/AppTexts.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ProgressPresenter.h"
#include "ui/common/WidgetText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QVBoxLayout>

#include <system_error>
#include <thread>

namespace {

QLabel* CentredLabel(const char* text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

// Hands the migration's progress from its thread to the window's thread, without waiting.
class CMigrationDlg::ProgressRelay : public IMigrationProgress {
public:
    explicit ProgressRelay(CMigrationDlg* window) : m_window(window) {}

    void OnStepText(const std::string& text) override
    {
        std::string sjis;
        if (!ToSjis(QString::fromUtf8(text.c_str()), sjis)) {
            return;
        }
        post([sjis](CProgressPresenter& presenter) { presenter.OnProgressText(sjis); });
    }
    void OnStepProgress(int position, int count) override
    {
        post([position, count](CProgressPresenter& presenter) { presenter.OnProgressShow(position, count); });
    }
    void OnStepEnd() override
    {
        post([](CProgressPresenter& presenter) { presenter.OnProgressHide(); });
    }

private:
    template <class F>
    void post(F show)
    {
        CMigrationDlg* window = m_window;
        QMetaObject::invokeMethod(window, [window, show] { show(*window->m_presenter); },
                                  Qt::QueuedConnection);
    }

    CMigrationDlg* m_window;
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
    m_presenter = std::make_unique<CProgressPresenter>(m_statusLabel, m_progressBar, true);
}

CMigrationDlg::~CMigrationDlg() = default;

MigrationResult CMigrationDlg::Run(const Work& work)
{
    m_workEnded = false;
    ProgressRelay relay(this);
    MigrationResult result;
    std::thread worker;
    try {
        worker = std::thread([&] {
            result = work(relay);
            m_workEnded = true;
        });
    } catch (const std::system_error&) {
        result.outcome = MigrationOutcome::Failed;
        result.message = "データの移行を始められませんでした。データは移行前のまま残っています。";
        return result;
    }
    exec();
    worker.join();
    return result;
}

void CMigrationDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    SetTimer(kScreenTimerId, kTimerPeriodMs);
}

void CMigrationDlg::OnScreenTimer()
{
    if (m_workEnded) {
        done(1);
    }
}

void CMigrationDlg::OnCancel() {}

bool RunStartupMigration(const StoreLocation& location, QWidget* parent)
{
    if (!MasterFileExists(location)) {
        return true;
    }
    CMigrationDlg window(parent);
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
    case MigrationOutcome::Refused:
    case MigrationOutcome::Failed:
        CMessageBox::Show(parent, QString::fromUtf8(result.message.c_str()) +
                                      QString::fromUtf8("\n以前のデータのまま起動します。"));
        return true;
    case MigrationOutcome::NoStore:
        break;
    }
    CMessageBox::Show(parent, QString::fromUtf8(result.message.c_str()));
    return false;
}
