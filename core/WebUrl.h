#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// An http or https URL read the way a browser reads a link (the WHATWG URL Standard's
// basic URL parser for these two schemes): outer blanks and control characters stripped,
// tabs and newlines dropped, "\" read as "/", "//host/x", "/x", "x", "http:x" and
// "http:/host/x" resolved against a base, "." and ".." segments removed, the host read by
// WebHost, the port checked, and every character that cannot stand in a URL escaped as
// UTF-8 %XX. The link's own %XX escapes are kept exactly as written.
//
// One deliberate difference: a "%" that does not begin a %XX escape is written as "%25"
// (a browser passes it on bare, which leaves the server to guess).
//
//     parse(" sub\\a b.zip ", base "http://Host:80/dir/x.htm") -> "http://host/dir/sub/a%20b.zip"
//     parse("http:x.zip", base "http://host/d/")            -> "http://host/d/x.zip"
//     parse("//0x7F.1/x", base "https://h/")                 -> "https://127.0.0.1/x"
//     parse("http://h:99999/")                               -> std::nullopt
//     parse("mailto:a@b") or parse("ftp://h/")              -> std::nullopt (other schemes)
class WebUrl final
{
public:
    // The URL the text names, read against `base` when it is relative; std::nullopt when
    // a browser would refuse it, or when it is not an http or https URL.
    static std::optional<WebUrl> parse(QStringView input, const WebUrl *base = nullptr);
    // The same with the base given as text (which is parsed first, without a base).
    static std::optional<WebUrl> parse(QStringView input, QStringView base);

    // The whole URL as text: scheme, login, host, port, path, query and fragment.
    QString href() const;
    // What is asked of the server: the URL without its fragment.
    QString requestText() const;
    // What a request line names: requestText() without the login, which goes in a header.
    QString sentText() const;

    const QString &scheme() const { return m_scheme; }
    const QString &username() const { return m_username; }
    const QString &password() const { return m_password; }
    const QString &host() const { return m_host; }
    // -1 for the scheme's default port (80, 443), which is never written.
    int port() const { return m_port; }
    // "/" followed by the segments joined with "/".
    QString path() const;
    bool hasQuery() const { return m_hasQuery; }
    const QString &query() const { return m_query; }
    bool hasFragment() const { return m_hasFragment; }
    const QString &fragment() const { return m_fragment; }

private:
    class Parser;
    WebUrl() = default;

    QString m_scheme;
    QString m_username;
    QString m_password;
    QString m_host;
    int m_port = -1;
    QStringList m_path;
    QString m_query;
    QString m_fragment;
    bool m_hasQuery = false;
    bool m_hasFragment = false;
};
