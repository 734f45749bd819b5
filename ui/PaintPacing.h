#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <utility>

// During a batch the windows change several times per file (status texts, labels, the
// progress bars, the file list). Each change would be laid out and drawn at the next turn
// of the event loop: thousands of times a second for small files, far more often than
// anyone can read. While a batch runs, a widget is laid out and drawn at most once
// per pacing interval (FrameMs); what changes meanwhile is laid out and drawn at the end of the
// interval. Nothing is dropped: every text is set as before, and whatever is held is
// released when the batch ends.
class PaintPacing final : public QObject
{
    Q_DISABLE_COPY_MOVE(PaintPacing)

public:
    // How often a busy window is drawn: 20 times a second shows moving figures and bars
    // smoothly enough, and costs a third of drawing at a screen's every frame (across a slow
    // network, drawing at every frame took most of the program's time during a batch).
    static constexpr qint64 FrameMs = 50;

    PaintPacing();
    ~PaintPacing() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Held {
        QPointer<QObject> widget;
        QEvent::Type type;
        bool operator==(const Held &other) const
        {
            return widget == other.widget && type == other.type;
        }
    };

    // Posts what was held back: all of it, or what has waited out its frame.
    void release(bool all);

    QTimer m_timer;
    QHash<std::pair<QObject *, QEvent::Type>, QElapsedTimer> m_last;
    QList<Held> m_held;
};
