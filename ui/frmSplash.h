#pragma once

#include <QDialog>

class QLabel;
class QTimer;

// The splash screen: shown modally at start-up, closes after 5 seconds or on a double
// click in its top right corner.
class frmSplash final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmSplash)

public:
    explicit frmSplash(QWidget *parent = nullptr);

    QLabel *lblProductName = nullptr;
    QLabel *lblHideForm = nullptr;
    QTimer *Timer1 = nullptr;

    void Timer1_Timer();
    void lblHideForm_DblClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
