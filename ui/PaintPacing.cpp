#include "ui/PaintPacing.h"

#include <QCoreApplication>

PaintPacing::PaintPacing()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { release(false); });
    qApp->installEventFilter(this);
}

PaintPacing::~PaintPacing()
{
    qApp->removeEventFilter(this);
    release(true);
}

bool PaintPacing::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::UpdateRequest && type != QEvent::LayoutRequest) ||
        !watched->isWidgetType())
        return false;
    const std::pair key(watched, type);
    QElapsedTimer &last = m_last[key];
    if (!last.isValid() || last.elapsed() >= FrameMs) {
        last.start();
        return false;
    }
    // A widget asks no more until its request is answered, so it is answered later.
    const Held held{QPointer<QObject>(watched), type};
    if (!m_held.contains(held))
        m_held.append(held);
    if (!m_timer.isActive())
        m_timer.start(int(qMax<qint64>(1, FrameMs - last.elapsed())));
    return true;
}

void PaintPacing::release(bool all)
{
    // Only what has waited out its own frame: one timer serves every widget, and a widget
    // drawn a moment ago waits for the rest of its frame.
    const QList<Held> held = std::exchange(m_held, {});
    qint64 soonest = -1;
    // Layouts first: the drawing that follows shows their result.
    for (const QEvent::Type type : {QEvent::LayoutRequest, QEvent::UpdateRequest}) {
        for (const Held &h : held) {
            if (h.type != type || !h.widget)
                continue;
            const auto key = std::pair(h.widget.data(), type);
            const auto last = m_last.constFind(key);
            if (!all && last != m_last.cend() && last->isValid() && last->elapsed() < FrameMs) {
                m_held.append(h);
                const qint64 left = FrameMs - last->elapsed();
                soonest = soonest < 0 ? left : qMin(soonest, left);
                continue;
            }
            m_last.remove(key);
            QCoreApplication::postEvent(h.widget.data(), new QEvent(type),
                                        type == QEvent::UpdateRequest ? Qt::LowEventPriority
                                                                      : Qt::NormalEventPriority);
        }
    }
    if (soonest >= 0)
        m_timer.start(int(qMax<qint64>(1, soonest)));
}
