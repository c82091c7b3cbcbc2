#pragma once
// CMigrationDlg (dialog 144): the small window that shows the migration's steps at start-up.
// Qt widgets live on the GUI thread, so the migration runs on a thread of its own and the window's
// modal loop on the GUI thread, which waits for it. At each tick of its timer (200 ms) the window
// shows the progress reported since the last one, and after the migration has ended it ends
// itself. Escape and the close box do nothing meanwhile.

#include "store/Migration.h"
#include "ui/common/BaseDialog.h"

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class CProgressPresenter;

class CMigrationDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 144;
    using Work = std::function<MigrationResult(IMigrationProgress& progress)>;

    explicit CMigrationDlg(QWidget* parent = nullptr);
    ~CMigrationDlg() override;

    // Runs `work` on a new thread, its progress shown here, and the window modally until the work
    // has ended (the window then ends with 1); answers the work's result. On the GUI thread.
    MigrationResult Run(const Work& work);

protected:
    void OnInitDialog() override;
    void OnScreenTimer() override;
    void OnCancel() override;

private:
    class ProgressRelay;

    QLabel* m_statusLabel;
    QProgressBar* m_progressBar;
    std::unique_ptr<CProgressPresenter> m_presenter;
    std::unique_ptr<ProgressRelay> m_relay;
    std::atomic<bool> m_workEnded{false};
};

// The migration stage of start-up: when the master file lies in the data directory, migrates the
// store at `location` with the progress window over `parent`, and shows a refusal or failure in a
// message box. Answers whether start-up may go on: true when there was nothing to migrate, the
// migration finished, or it left the store as it was; false when the store does not open. Every
// store connection opened before must be opened again afterwards ("memora.mdb" may be a new file).
bool RunStartupMigration(const StoreLocation& location, QWidget* parent);
