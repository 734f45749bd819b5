#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT (Ctrl+C) and SIGTERM as a Qt signal on the event loop: the handler only writes a
// byte to a pipe, the loop reads it. A second signal while the first is handled ends the
// program at once with the status the shell expects (128 + the signal's number).
class StopSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StopSignals)

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // The end the handler wakes, for a wait outside the event loop (poll() it for reading
    // and read the signal's number, one byte, from it); -1 when there is none.
    int wakeDescriptor() const;

signals:
    void stopRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};
