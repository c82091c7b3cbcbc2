#pragma once
// CBaseDialog: the frame every screen shares.
//
// - The card timer (200 ms) reads the card on every open screen through the shared ReadCard; while
//   a registered card lies on the reader it keeps the display awake (PressShiftKey).
// - A screen's own timer (id 100, 200 ms) is started with SetTimer and ticks OnScreenTimer.
//   KillTimer stops it and the card timer; the next SetTimer starts both again.
// - When the reader announces a new reading (CCardWake), OnCardChange runs at once what the
//   running timers would run at their next tick; the timers keep their pace.
// - Enter never closes a dialog; Escape and the close box call OnCancel, where each screen ends
//   with its own code.
// - OnInitDialog runs once, just before the screen is first shown; screens call the base first.
// - The About box is in the context menu and on F1; the card timer stops while it is open.
// - SaveWindowCentre/RestoreWindowCentre keep the window's centre in the settings
//   "window_left"/"window_top"; a centre that no screen shows any more is brought back onto the
//   nearest screen. Under Wayland, where a window cannot place itself, neither does anything.
//
// Construct, run and destroy screens on the GUI thread.

#include "store/FieldMap.h"

#include <QDialog>

class QTimer;

class CBaseDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kScreenTimerId = 100;
    static constexpr int kTimerPeriodMs = 200;

    explicit CBaseDialog(int templateId, QWidget* parent = nullptr);
    ~CBaseDialog() override;

    int TemplateId() const { return m_templateId; }
    bool IsCardTimerActive() const;
    bool IsScreenTimerActive() const;

    // Enter: nothing (the "OK" of a dialog never closes it).
    void accept() override;
    // Escape and the close box.
    void reject() override;

    // Stores the centre of the window's normal rectangle in the settings.
    void SaveWindowCentre();
    // Moves the window (its size kept) so that its centre is the stored one, when both settings
    // are there and are numbers.
    void RestoreWindowCentre(const FieldMap& settings);

    // Shows the About box, the card timer stopped meanwhile.
    void ShowAbout();

    // The reader has a new reading: the card timer's and the screen timer's work, for each of
    // them that runs now.
    void OnCardChange();

protected:
    virtual void OnInitDialog();
    // The screen's own timer tick.
    virtual void OnScreenTimer() {}
    // Escape and the close box; the default ends with QDialog::Rejected.
    virtual void OnCancel();

    // Starts timer `id` (only kScreenTimerId exists) and the card timer anew with it (else the card
    // timer only when it is not running).
    void SetTimer(int id = kScreenTimerId, int periodMs = kTimerPeriodMs);
    // Stops timer `id` and the card timer.
    void KillTimer(int id = kScreenTimerId);

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnCardTimer();
    void StartCardTimer();

    int m_templateId;
    bool m_initialised = false;
    QTimer* m_cardTimer;
    QTimer* m_screenTimer;
};
