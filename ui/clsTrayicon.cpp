#include "ui/clsTrayicon.h"

#include <QWidget>

clsTrayicon::clsTrayicon(QObject *parent) : QObject(parent) {}

clsTrayicon::~clsTrayicon() = default;

void clsTrayicon::TrayState(bool bState, QWidget *frmSource, const QString &sTipText)
{
    Q_UNUSED(sTipText);
    if (bState && frmSource)
        frmSource->hide();
    m_InTray = bState;
}
