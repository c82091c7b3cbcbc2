#pragma once
// CEndSignals: SIGTERM, SIGINT and SIGHUP (a session logging out, systemctl stop, Ctrl+C) as a
// request to end the program the way its end button does, instead of dying by the signal with the
// store open and the workers in the middle of a pass. The handler only writes a byte to a pipe;
// the pipe's other end wakes the GUI thread's event loop (the nested loop of a modal screen as
// well), and `onEnd` runs there.
//
// One at a time; construct and destroy it on the GUI thread. The destructor puts the default
// actions back.

#include <QObject>

#include <functional>

class QSocketNotifier;

class CEndSignals : public QObject {
public:
    explicit CEndSignals(std::function<void()> onEnd);
    ~CEndSignals() override;
    CEndSignals(const CEndSignals&) = delete;
    CEndSignals& operator=(const CEndSignals&) = delete;

    // False when the pipe or a handler could not be set up: the signals then end the program as
    // before.
    bool IsInstalled() const { return m_installed; }

private:
    void OnSignalled();

    int m_pipe[2] = {-1, -1};
    bool m_installed = false;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_onEnd;
};
