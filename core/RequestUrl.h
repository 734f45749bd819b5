#pragma once

#include <QString>
#include <QUrl>

class WebUrl;

// An address a request goes to, in two forms. The text is what is sent, exactly as the link
// resolved (WebUrl): "%41" stays "%41" and a host such as "." is still asked for. The QUrl is
// the same address for what the program keeps per server and per login (origins, limits,
// logs); QUrl spells some addresses differently ("%41" as "A") and cannot hold a few hosts,
// so it never goes to the server in place of the text.
//
//     RequestUrl r = TransferRules::requestUrl("a%41.zip", QUrl("http://h/d/"));
//     r.text()     -> "http://h/d/a%41.zip"     (the list's URL column)
//     r.sentText() -> "http://h/d/a%41.zip"     (the request line, without any login)
//     r.url()      -> QUrl("http://h/d/aA.zip")
class RequestUrl final
{
public:
    RequestUrl() = default;
    // An address the program holds as a QUrl already (typed, redirected to, an origin's):
    // its text is QUrl's own.
    RequestUrl(const QUrl &url); // NOLINT(google-explicit-constructor): every QUrl is one
    explicit RequestUrl(const WebUrl &url);

    // Empty when there is no address (a link a browser refuses).
    bool isEmpty() const { return m_text.isEmpty(); }
    // An http or https address with a host: something a request can ask for.
    bool isHttp() const { return m_http; }
    // The whole address with its login, as listed.
    const QString &text() const { return m_text; }
    // What is asked of the server: the address without its login and fragment.
    const QString &sentText() const { return m_sent; }
    // The host as the text names it, also one QUrl cannot hold.
    const QString &host() const { return m_host; }
    // Empty (not valid) for the few hosts QUrl cannot hold.
    const QUrl &url() const { return m_url; }
    operator const QUrl &() const { return m_url; } // NOLINT: read as a QUrl where one is kept

    friend bool operator==(const RequestUrl &a, const RequestUrl &b)
    {
        return a.m_text == b.m_text;
    }

private:
    QString m_text;
    QString m_sent;
    QString m_host;
    QUrl m_url;
    bool m_http = false;
};
