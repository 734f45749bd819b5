#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// The program's one HTTP client. Every request ends with a document notification in
// state 5 (End), also after a failure or a cancel.
class HTTPClient : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HTTPClient)

public:
    // Document states handed to DocOutput; any other value is a failed document.
    enum DocState { DocBegin = 1, DocHeaders = 2, DocData = 3, DocError = 4, DocEnd = 5 };

    struct DocumentOutput
    {
        int State = 0;
        qint64 BytesTotal = 0;       // 0 when the length is not announced
        qint64 BytesTransferred = 0; // so far
        QString Data;                // the current block, as text (page requests only)
        QString GetData() const { return Data; }
    };

    explicit HTTPClient(QObject *parent = nullptr);
    ~HTTPClient() override;

    // Document request. Without an output file the document is page text handed out
    // through DocOutput; with one, the component writes the file itself. In blocking
    // mode the call returns when the document is complete, failed or cancelled.
    void GetDoc(const QString &url, const QString &headers = {}, const QString &outputFile = {});
    void Cancel();
    bool Busy() const;
    bool Blocking() const;
    void setBlocking(bool blocking);
    qint32 RemotePort() const;
    void setRemotePort(qint32 port);
    // Index 2: milliseconds without progress before the request fails; 0 = none.
    qint32 Timeout(int index) const;
    void setTimeout(int index, qint32 milliseconds);

    bool ProxyEnabled() const;
    void setProxyEnabled(bool enabled);
    QString ProxyHost() const;
    void setProxyHost(const QString &host);
    qint32 ProxyPort() const;
    void setProxyPort(qint32 port);

    // The errors collection: items count from 1 and stay until cleared.
    int ErrorCount() const;
    QString ErrorDescription(int item) const;
    void ClearErrors();

    int State() const;
    QString StateText() const;
    int ProtocolState() const;
    QString ProtocolStateText() const;

    // URL of the last document after redirects (the base for its relative links).
    QUrl FinalUrl() const;

signals:
    void DocOutput(const HTTPClient::DocumentOutput &doc);
    void Error(int number, const QString &description);
    void StateChanged(int state);
    void ProtocolStateChanged(int state);

private:
    struct Private;
    Private *d;
};
