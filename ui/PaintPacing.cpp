#include "ui/PaintPacing.h"

#include <QCoreApplication>

PaintPacing::PaintPacing()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &PaintPacing::release);
    qApp->installEventFilter(this);
}

PaintPacing::~PaintPacing()
{
    qApp->removeEventFilter(this);
    release();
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

void PaintPacing::release()
{
    // Layouts first: the drawing that follows shows their result.
    const QList<Held> held = std::exchange(m_held, {});
    for (const QEvent::Type type : {QEvent::LayoutRequest, QEvent::UpdateRequest}) {
        for (const Held &h : held) {
            if (h.type != type || !h.widget)
                continue;
            m_last.remove(std::pair(h.widget.data(), type));
            QCoreApplication::postEvent(h.widget.data(), new QEvent(type),
                                        type == QEvent::UpdateRequest ? Qt::LowEventPriority
                                                                      : Qt::NormalEventPriority);
        }
    }
}
