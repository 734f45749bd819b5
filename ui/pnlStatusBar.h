#pragma once

#include <QLabel>
#include <QList>
#include <QStatusBar>

// A status bar with numbered text panels (from 1).
class pnlStatusBar final : public QStatusBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(pnlStatusBar)

public:
    explicit pnlStatusBar(int panels, QWidget *parent = nullptr);
    int panelCount() const { return int(m_panels.size()); }
    QString panelText(int panel) const;
    // Raises 9 (Subscript out of range) for a panel the bar does not have.
    void setPanelText(int panel, const QString &text);
    // A second text in the first panel, at its right end (the remote list's count).
    QString note() const;
    void setNote(const QString &text);

private:
    QList<QLabel *> m_panels;
    QLabel *m_note = nullptr;
};
