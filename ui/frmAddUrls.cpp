/*
 * Takes pasted text from the user and shows what could not be used. Add only emits addRequested
 * and leaves the box open; the receiver is expected to answer with showResult, which closes the
 * box or puts the skipped lines back for another try. That round can repeat until nothing is
 * skipped.
 */
#include "ui/frmAddUrls.h"

#include "core/RemoteName.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

frmAddUrls::frmAddUrls(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAddUrls"));
    setWindowTitle(QStringLiteral("Add URLs"));
    auto *layout = new QVBoxLayout(this);
    lblUrls = new QLabel(
        QStringLiteral("Paste text with http or https URLs, one or more a line. A numeric range "
                       "in brackets (photo[001-120].jpg) gives one entry per number."),
        this);
    lblUrls->setWordWrap(true);
    lblUrls->setTextFormat(Qt::PlainText);
    txtUrls = new QPlainTextEdit(this);
    txtUrls->setObjectName(QStringLiteral("txtUrls"));
    // Without wrapping, a long URL stays on one visible line.
    txtUrls->setLineWrapMode(QPlainTextEdit::NoWrap);
    lblUrls->setBuddy(txtUrls);
    lblSkipped = new QLabel(this);
    lblSkipped->setTextFormat(Qt::PlainText);
    lblSkipped->setWordWrap(true);
    txtSkipped = new QPlainTextEdit(this);
    txtSkipped->setObjectName(QStringLiteral("txtSkipped"));
    txtSkipped->setReadOnly(true);
    txtSkipped->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Hidden until showResult has something to report; the layout gives their room to the text box
    // meanwhile.
    lblSkipped->hide();
    txtSkipped->hide();
    cmdAdd = new QPushButton(QStringLiteral("&Add"), this);
    cmdAdd->setDefault(false);
    cmdAdd->setAutoDefault(false); // Enter is a new line in the text box
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdAdd);
    buttons->addWidget(cmdClose);
    layout->addWidget(lblUrls);
    layout->addWidget(txtUrls, 3);
    layout->addWidget(lblSkipped);
    layout->addWidget(txtSkipped, 1);
    layout->addLayout(buttons);
    resize(560, 360);
    connect(cmdAdd, &QPushButton::clicked, this,
            [this] { emit addRequested(txtUrls->toPlainText()); });
    // Close ends the dialog as rejected, whatever earlier rounds added.
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
}

frmAddUrls::~frmAddUrls() = default;

void frmAddUrls::showResult(int added, const QList<UrlList::Skipped> &skipped)
{
    // Nothing skipped counts as success, even when added is 0.
    if (skipped.isEmpty()) {
        accept();
        return;
    }
    QStringList lines;
    QStringList reasons;
    // The reason and the text are filled in by one two-argument arg() call, so a "%1" or "%20"
    // inside a URL is not taken for a place marker.
    for (const UrlList::Skipped &s : skipped) {
        lines.append(s.text);
        // Remote text: shown as plain text, a control character never breaks a line.
        reasons.append(QStringLiteral("Line %1: %2: %3")
                           .arg(s.line)
                           .arg(s.reason, RemoteName::visible(s.text)));
    }
    // The raw text replaces the whole content, so lines that were accepted are gone and a second
    // Add does not send them again.
    txtUrls->setPlainText(lines.join(u'\n'));
    lblSkipped->setText(QStringLiteral("%1 added. These lines were skipped:").arg(added));
    txtSkipped->setPlainText(reasons.join(u'\n'));
    lblSkipped->show();
    txtSkipped->show();
}
