#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class CredentialStore;
class Transfer;

// The program's one HTTP client. Every request ends with a document notification in
// state 5 (End), also after a failure or a cancel.
//
// A request goes: DocOutput(Begin), emitted inside GetDoc before it returns, so a wait
// that starts after the call never sees the state a previous request left behind; then
// Headers, Data any number of times, and End. A failed document raises Error, is added
// to the errors collection and gets a DocOutput in state 4 (DocError) before its End.
// A cancel is not an error: the document simply ends (LastOutcome() tells).
//
// Failures: a connection or TLS failure (certificate errors are never ignored), a
// status of 400 or more ("HTTP 404 Not Found"), a redirect loop or a redirect from https
// to http, the time-out, a page over MaxPageBytes, a file that cannot be written.
//
// Underneath, each request is a Transfer on the thread's TransferEngine (libcurl), which
// keeps connections open from one request to the next.
class HTTPClient : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HTTPClient)

public:
    // Document states handed to DocOutput; any other value is a failed document.
    enum DocState { DocBegin = 1, DocHeaders = 2, DocData = 3, DocError = 4, DocEnd = 5 };
    // Connection states (State()).
    enum ConnectionState { Disconnected = 0, ResolvingHost = 1, Connecting = 2, Connected = 3 };
    // Protocol states (ProtocolState()).
    enum ProtocolStateValue {
        ProtocolIdle = 0,
        SendingRequest = 1,
        WaitingForResponse = 2,
        ReceivingResponse = 3,
        FollowingRedirect = 4,
        RequestCancelled = 5,
    };
    // How the last request ended.
    enum class Outcome { None, Running, Succeeded, Failed, Cancelled, TimedOut };

    // A page (a request without an output file) is held in memory; past this it fails.
    static constexpr qint64 MaxPageBytes = qint64(64) * 1024 * 1024;
    // Error number of a failure that is not an HTTP status (those carry the status).
    static constexpr int RequestFailedNumber = 1004;

    struct DocumentOutput {
        int State = 0;
        qint64 BytesTotal = 0;       // 0 when the length is not announced
        qint64 BytesTransferred = 0; // so far; at the end, what reached the page or the file
        QString Data;                // the current block, as text (page requests only)
        QString GetData() const { return Data; }
        QUrl Url;            // the document's URL (at the end: after redirects)
        bool ToFile = false; // written to an output file rather than handed out as text
    };

    explicit HTTPClient(QObject *parent = nullptr);
    ~HTTPClient() override;

    // Document request. Without an output file the document is page text handed out
    // through DocOutput; with one, the component writes the file itself: it appears,
    // complete, only when the whole document has arrived; after a failure or a cancel
    // nothing is left and a file that was already there is untouched. In blocking mode the
    // call returns when the document is complete, failed or cancelled, window events
    // running meanwhile. A request made while another runs cancels the other first.
    // `headers`: optional extra request header lines ("Name: value", CR LF separated).
    void GetDoc(const QString &url, const QString &headers = {}, const QString &outputFile = {});
    void Cancel();
    bool Busy() const;
    bool Blocking() const;
    void setBlocking(bool blocking);
    // Whether a completed output file is flushed to the disk before it takes its name
    // (on by default). A batch of files turns it off and flushes the file system once at
    // its end instead (AtomicFileWriter::syncFileSystem).
    bool syncOutputFiles() const;
    void setSyncOutputFiles(bool sync);
    // The port of the last host:port site text. A URL's own port, or else its scheme's
    // default port, is the one connected to.
    qint32 RemotePort() const;
    void setRemotePort(qint32 port);
    // Index 2: milliseconds without progress before the request fails; 0 = none.
    qint32 Timeout(int index) const;
    void setTimeout(int index, qint32 milliseconds);

    // An HTTP proxy used for every request while enabled with a host.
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
    // A failure of a transfer made beside the client on the same engine (the transfer
    // queue's files) joins the errors collection and is reported as the client's own are.
    void addError(int number, const QString &description);

    int State() const;
    QString StateText() const;
    int ProtocolState() const;
    QString ProtocolStateText() const;

    // URL of the last document after redirects (the base for its relative links). Never
    // with a login: a document asked for at "http://user:pw@host/" is "http://host/".
    QUrl FinalUrl() const;
    // The logins its requests use (those of its transfer engine); null once the engine ended.
    CredentialStore *credentials() const;
    // The logins for the HTTP proxy (those of its transfer engine); null once it ended.
    CredentialStore *proxyCredentials() const;

    // How the last request ended; for a file, Succeeded means the file is complete.
    Outcome LastOutcome() const;
    bool LastSucceeded() const;
    // Why the last request did not succeed ("HTTP 404 Not Found", "Cancelled", ...).
    QString LastErrorText() const;
    // While on, a page request whose answer is no page (PageType) ends at its headers,
    // as cancelled, reading none of it; LastFileType() then names its type.
    void setStopAtFiles(bool stop);
    // The Content-Type of the file the last page request stopped at; empty otherwise.
    QByteArray LastFileType() const;

    static QString connectionStateText(int state);
    static QString protocolStateText(int state);

signals:
    void DocOutput(const HTTPClient::DocumentOutput &doc);
    void Error(int number, const QString &description);
    void StateChanged(int state);
    void ProtocolStateChanged(int state);

private:
    struct Private;
    Private *d;

    void restoreStoredSettings();
    Transfer *newTransfer();
    // Takes the running transfer off the ended document.
    void releaseTransfer();
    void start(quint64 generation, const QString &url, const QString &headers);
    void onHeaders(quint64 generation);
    void onData(quint64 generation);
    void fail(quint64 generation, int number, const QString &description);
    void finish(quint64 generation);
    // How the request ended (HTTPClientPrivate.h); finish() works it out, settles the
    // output with it and reports it.
    struct Ending;
    Ending ending() const;
    void settleOutput(Ending &end);
    void reportEnding(const Ending &end, bool toFile);
    void waitFor(quint64 generation);
    void setConnectionState(int state);
    void setProtocolState(int state);
    bool current(quint64 generation) const;
};
