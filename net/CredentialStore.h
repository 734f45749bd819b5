#pragma once

#include "core/Prompt.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <list>
#include <optional>

// User names and passwords for sites that ask for them (HTTP Basic and Digest), kept in
// memory for the running program only: nothing here is ever written to a file, a log or a
// status text.
//
// A login belongs to an origin (scheme, host and port) and a realm, and is sent to that
// origin only: a redirect to another host, or to the same host over plain http when the
// login was given over https, carries none. A login given with a site text
// ("http://user:pw@host/") belongs to its origin and stands for any realm there.
//
// Each TransferEngine has one store, so every Transfer on the engine uses it. A transfer
// whose request is refused with a challenge that no kept login answers waits here; the
// store asks its asker (the program's prompt unless replaced) once per origin and realm,
// however many transfers wait for that answer, and asks from the event loop, never from
// inside libcurl. The asker may run a nested event loop (a modal box). Questions are asked
// one at a time. A cancelled question fails the transfers waiting for it, and those started
// before it was cancelled that meet the same challenge later; a transfer started after it
// asks again.
class CredentialStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CredentialStore)

public:
    using Login = Prompt::Login;
    enum class Scheme { Unknown, Basic, Digest };

    // What a site asked for, as the asker shows it.
    struct Question {
        QUrl origin;   // scheme://host:port
        QString realm; // as the server named it (remote text)
        Scheme scheme = Scheme::Unknown;
        QString user;       // the user name of the login that was refused, if any
        bool again = false; // a login for this origin and realm was just refused
        bool proxy = false; // the HTTP proxy asks (407), not the site
    };
    using Asker = std::function<std::optional<Login>(const Question &)>;

    // The challenge a transfer answers among a response's WWW-Authenticate fields:
    // Digest where offered (as libcurl prefers it), else Basic; Unknown when neither.
    struct Challenge {
        Scheme scheme = Scheme::Unknown;
        QString realm;
    };
    static Challenge challengeOf(const QList<QByteArray> &wwwAuthenticate);

    explicit CredentialStore(QObject *parent = nullptr);
    ~CredentialStore() override;

    // A store of the proxy's logins (a 407 answered): its questions name the proxy.
    void setForProxy(bool forProxy) { m_forProxy = forProxy; }
    bool isForProxy() const { return m_forProxy; }

    // Replaces the asker; an empty function restores the program's prompt.
    void setAsker(Asker asker);
    // The program's asker: one login box through the installed prompt.
    static std::optional<Login> askThroughPrompt(const Question &question);
    // The text of that box: the site and the realm, control characters made visible.
    static QString questionText(const Question &question);

    // "scheme://host:port" in lower case, the scheme's port filled in; empty for an address
    // without an http or https scheme and a host.
    static QString originOf(const QUrl &url);

    // Keeps a login for the origin of `url` and a realm (empty: any realm of that origin),
    // replacing one kept for the same origin and realm.
    void remember(const QUrl &url, const QString &realm, const Login &login);
    // The login kept for the origin of `url` and that realm, else the one kept for any realm.
    std::optional<Login> find(const QUrl &url, const QString &realm) const;
    // What a new request to `url` sends before any challenge: the login last kept or
    // accepted for its origin, and the scheme that origin asked for then.
    struct Preferred {
        Login login;
        Scheme scheme = Scheme::Unknown;
    };
    std::optional<Preferred> preferred(const QUrl &url) const;
    // Drops every login of that origin, or all.
    void forget(const QUrl &url);
    void clear();

    // While held (a batch of files), a question the user cancels is not put again for any
    // transfer started since the hold began: one Cancel covers the batch's other files on
    // that site and realm. The next request after the last release asks again.
    class DeclineHold
    {
        Q_DISABLE_COPY_MOVE(DeclineHold)
    public:
        explicit DeclineHold(CredentialStore *store);
        ~DeclineHold();

    private:
        QPointer<CredentialStore> m_store;
    };

    // Questions put to the asker so far, whether one is being asked now, and the transfers
    // waiting for an answer.
    int questionsAsked() const;
    bool isAsking() const;
    int waitingTransfers() const;

private:
    friend class Transfer;
    friend class LoginState;
    friend class ProxyConnection;

    // For Transfer. `answer` is called once, later, from the event loop: with a login to
    // try (`asked`: it came from a question rather than from what was kept), or with
    // std::nullopt when the question was cancelled. `tried` is the login the refused
    // request sent; a kept login equal to it is dropped. Returns a ticket for cancelWait().
    // `startedAt`: the transfer's start (startMark()).
    using Answer = std::function<void(std::optional<Login> login, bool asked)>;
    quint64 await(const QUrl &url, const QString &realm, Scheme scheme,
                  const std::optional<Login> &tried, quint64 startedAt, Answer answer);
    // For Transfer, at its start: a mark later questions are compared with.
    quint64 startMark() const { return m_clock; }
    // The waiting transfer ends; its answer never comes.
    void cancelWait(quint64 ticket);
    // A request with this login got past the challenge: kept with the scheme it used.
    void accepted(const QUrl &url, const QString &realm, Scheme scheme, const Login &login);

    struct Kept {
        QString origin;
        QString realm; // empty: any realm
        Login login;
        Scheme scheme = Scheme::Unknown;
        quint64 stamp = 0; // when last kept or accepted
    };
    struct Waiter {
        quint64 ticket = 0;
        Answer answer;
    };
    struct Pending {
        QString origin;
        QString realm;
        Question question;
        QList<Waiter> waiters;
        bool asking = false;
    };

    Kept *keptFor(const QString &origin, const QString &realm);
    const Kept *keptFor(const QString &origin, const QString &realm) const;
    void keep(const QString &origin, const QString &realm, const Login &login, Scheme scheme);
    void deliverLater(quint64 ticket, std::function<void()> deliver);
    void scheduleAsk();
    void askNext();

    Asker m_asker;
    QList<Kept> m_kept;
    std::list<Pending> m_pending; // stable while a question runs a nested event loop
    // Kept logins handed out for a retry, delivered from the event loop.
    QList<std::pair<quint64, std::function<void()>>> m_ready;
    // Origin and realm of each cancelled question, and when it was cancelled (m_clock).
    QHash<QString, quint64> m_declined;
    bool m_readyScheduled = false;
    quint64 m_nextTicket = 0;
    quint64 m_clock = 0;
    int m_asked = 0;
    bool m_asking = false;
    bool m_askScheduled = false;
    int m_holds = 0;
    bool m_forProxy = false;
    quint64 m_heldSince = 0; // m_clock when the first hold began
};
