// Site request and the HTTP client's document events.
#include "ui/frmClient.h"

#include "app/modClient.h"
#include "core/ErrorTrap.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

void frmClient::connectSiteHandlers()
{
    connect(cmbSiteList, &QComboBox::editTextChanged, this, &frmClient::cmbSiteList_Change);
    connect(cmbSiteList, &QComboBox::activated, this, [this] {
        // Enter in the text is the key handler's; only a choice from the list is a click.
        if (!m_siteEnterDown)
            cmbSiteList_Click();
    });
    connect(cmdConnect, &QPushButton::clicked, this, &frmClient::cmdConnect_Click);
    connect(HTTPClient, &::HTTPClient::DocOutput, this, &frmClient::HTTPClient_DocOutput);
    connect(HTTPClient, &::HTTPClient::Error, this, &frmClient::HTTPClient_Error);
    connect(HTTPClient, &::HTTPClient::StateChanged, this, &frmClient::HTTPClient_StateChanged);
    connect(HTTPClient, &::HTTPClient::ProtocolStateChanged, this,
            &frmClient::HTTPClient_ProtocolStateChanged);
}

void frmClient::cmbSiteList_Change()
{
    cmdConnect->setEnabled(!cmbSiteList->currentText().trimmed().isEmpty());
}

void frmClient::cmbSiteList_Click()
{
    cmdConnect->setEnabled(true);
    cmdConnect_Click();
}

void frmClient::cmbSitelist_KeyUp(int KeyCode, int Shift)
{
    Q_UNUSED(Shift);
    ErrorTrap trap(QStringLiteral(": frmClient: cmbSiteList_KeyUp"));
    trap.step(1, [&] {
        if (KeyCode == 13)
            cmdConnect_Click();
    });
}

void frmClient::cmdConnect_Click() {}

void frmClient::itmCancel_Click() {}

void frmClient::HTTPClient_DocOutput(const ::HTTPClient::DocumentOutput &doc)
{
    Q_UNUSED(doc);
}

void frmClient::HTTPClient_Error(int number, const QString &description)
{
    Q_UNUSED(number);
    Q_UNUSED(description);
}

void frmClient::HTTPClient_StateChanged(int state)
{
    Q_UNUSED(state);
}

void frmClient::HTTPClient_ProtocolStateChanged(int state)
{
    Q_UNUSED(state);
}

void frmClient::waitForDocument() {}
