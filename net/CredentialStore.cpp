#include "net/CredentialStore.h"

#include "core/AppInfo.h"
#include "core/HeaderSyntax.h"
#include "core/Origin.h"
#include "core/RemoteName.h"

#include <QPointer>

namespace {

// A realm longer than this is cut where it is shown.
constexpr qsizetype ShownRealm = 200;

// The auth-schemes and parameters of WWW-Authenticate values (RFC 7235): several
// challenges may share one field, separated by commas like their parameters.
struct ParsedChallenge {
    QByteArray scheme;
    QString realm;
};

// A word followed by '=' is a parameter, and any other word starts a new challenge. So `Digest
// realm="a", nonce=x, Basic realm="b"` gives Digest with "a" and Basic with "b", although the same
// comma separates parameters and challenges.
QList<ParsedChallenge> parseChallenges(const QByteArray &value)
{
    QList<ParsedChallenge> out;
    const qsizetype n = value.size();
    qsizetype i = 0;
    auto skip = [&](bool commas) {
        while (i < n && (HeaderSyntax::isBlank(value[i]) || (commas && value[i] == ',')))
            ++i;
    };
    // May return an empty array without moving `i` when it stands on a '=' or '"'; the main loop
    // has to step over that character itself or it would never end.
    auto token = [&] {
        const qsizetype start = i;
        while (i < n && !HeaderSyntax::isBlank(value[i]) && value[i] != ',' && value[i] != '=' &&
               value[i] != '"')
            ++i;
        return value.mid(start, i - start);
    };
    while (i < n) {
        skip(true);
        if (i >= n)
            break;
        const QByteArray name = token();
        if (name.isEmpty()) {
            ++i; // a stray '=' or '"'
            continue;
        }
        skip(false);
        if (i < n && value[i] == '=') {
            ++i;
            skip(false);
            QByteArray v;
            if (i < n && value[i] == '"') {
                v = HeaderSyntax::quotedString(value, i);
            } else {
                v = token();
                while (i < n && value[i] == '=') // the padding of a token68
                    ++i;
            }
            // A realm before any scheme has no challenge to belong to and is dropped. Within one
            // challenge the first realm stands.
            if (!out.isEmpty() && name.compare("realm", Qt::CaseInsensitive) == 0 &&
                out.last().realm.isNull())
                out.last().realm = QString::fromUtf8(v);
            continue;
        }
        out.append({name, QString()});
    }
    return out;
}

QString displayedOrigin(const QUrl &origin)
{
    // The scheme's own port is not shown.
    return Origin(origin).displayed();
}

} // namespace

// Digest ends the search at once, even when Basic came earlier or in another field. A Basic
// challenge is only noted, the first one winning, and is returned after every field has been
// looked at.
CredentialStore::Challenge CredentialStore::challengeOf(const QList<QByteArray> &wwwAuthenticate)
{
    Challenge basic;
    for (const QByteArray &field : wwwAuthenticate) {
        for (const ParsedChallenge &c : parseChallenges(field)) {
            if (c.scheme.compare("Digest", Qt::CaseInsensitive) == 0)
                return {Scheme::Digest, c.realm};
            if (c.scheme.compare("Basic", Qt::CaseInsensitive) == 0 &&
                basic.scheme == Scheme::Unknown)
                basic = {Scheme::Basic, c.realm};
        }
    }
    return basic;
}

CredentialStore::CredentialStore(QObject *parent) : QObject(parent) {}

CredentialStore::~CredentialStore() = default;

void CredentialStore::setAsker(Asker asker)
{
    m_asker = std::move(asker);
}

QString CredentialStore::questionText(const Question &question)
{
    QString text;
    if (question.again)
        text += QStringLiteral("The user name or password was not accepted.\n");
    // The origin is filled in before the realm is appended, so a "%1" inside the server's realm
    // stays plain text.
    text += (question.proxy ? QStringLiteral("The proxy %1 asks for a user name and a password.")
                            : QStringLiteral("The site %1 asks for a user name and a password."))
                .arg(displayedOrigin(question.origin));
    if (!question.realm.isEmpty()) {
        // Made visible first and cut second, so the limit counts the characters that are shown,
        // whatever visible() made of them.
        QString realm = RemoteName::visible(question.realm);
        if (realm.size() > ShownRealm)
            realm = realm.left(ShownRealm) + QStringLiteral("...");
        text += QStringLiteral("\nRealm: ") + realm;
    }
    return text;
}

std::optional<CredentialStore::Login> CredentialStore::askThroughPrompt(const Question &question)
{
    return prompt().login(questionText(question), AppInfo::title(), question.user);
}

QString CredentialStore::originOf(const QUrl &url)
{
    return Origin(url).toString();
}

// The match is exact: an empty realm finds only the entry kept under the empty realm, and falling
// back to it is left to find(). The pointer refers into m_kept and holds only until that list
// changes.
CredentialStore::Kept *CredentialStore::keptFor(const QString &origin, const QString &realm)
{
    for (Kept &k : m_kept)
        if (k.origin == origin && k.realm == realm)
            return &k;
    return nullptr;
}

const CredentialStore::Kept *CredentialStore::keptFor(const QString &origin,
                                                      const QString &realm) const
{
    return const_cast<CredentialStore *>(this)->keptFor(origin, realm);
}

// The one place where logins enter m_kept, so origin and realm stay unique there. Passing
// Scheme::Unknown means "no news": with an unchanged login the scheme learned earlier stays, as
// when remember() repeats a login that accepted() had marked Digest.
void CredentialStore::keep(const QString &origin, const QString &realm, const Login &login,
                           Scheme scheme)
{
    if (origin.isEmpty())
        return;
    Kept *k = keptFor(origin, realm);
    if (!k) {
        m_kept.append({origin, realm, login, scheme, 0});
        k = &m_kept.last();
    }
    if (k->login != login)
        k->scheme = Scheme::Unknown; // a new login has not met this origin's challenge yet
    k->login = login;
    if (scheme != Scheme::Unknown)
        k->scheme = scheme;
    // Also renewed when nothing else changed, which makes this the login preferred() picks for the
    // origin.
    k->stamp = ++m_clock;
}

void CredentialStore::remember(const QUrl &url, const QString &realm, const Login &login)
{
    keep(originOf(url), realm, login, Scheme::Unknown);
}

std::optional<CredentialStore::Login> CredentialStore::find(const QUrl &url,
                                                            const QString &realm) const
{
    const QString origin = originOf(url);
    if (origin.isEmpty())
        return std::nullopt;
    if (const Kept *k = keptFor(origin, realm))
        return k->login;
    if (const Kept *k = keptFor(origin, QString()))
        return k->login;
    return std::nullopt;
}

std::optional<CredentialStore::Preferred> CredentialStore::preferred(const QUrl &url) const
{
    if (m_kept.isEmpty())
        return std::nullopt; // most runs: no login at all, asked for each request
    const QString origin = originOf(url);
    const Kept *best = nullptr;
    for (const Kept &k : m_kept)
        if (k.origin == origin && (!best || k.stamp > best->stamp))
            best = &k;
    if (!best)
        return std::nullopt;
    return Preferred{best->login, best->scheme};
}

// Removes the logins of all realms of the origin. Recorded declines and open questions are left as
// they are.
void CredentialStore::forget(const QUrl &url)
{
    const QString origin = originOf(url);
    m_kept.removeIf([&](const Kept &k) { return k.origin == origin; });
}

void CredentialStore::clear()
{
    m_kept.clear();
}

int CredentialStore::questionsAsked() const
{
    return m_asked;
}

bool CredentialStore::isAsking() const
{
    return m_asking;
}

// Counts both the answers queued for delivery and the waiters of every question, including the one
// being asked.
int CredentialStore::waitingTransfers() const
{
    int n = int(m_ready.size());
    for (const Pending &p : m_pending)
        n += int(p.waiters.size());
    return n;
}

// The checks run in a fixed order: drop the refused login, look for another kept one, look for a
// decline, join an open question, and only then open a new one. No path calls `answer` before
// returning, so the caller has its ticket by the time the answer comes.
quint64 CredentialStore::await(const QUrl &url, const QString &realm, Scheme scheme,
                               const std::optional<Login> &tried, quint64 startedAt, Answer answer)
{
    const quint64 ticket = ++m_nextTicket;
    const QString origin = originOf(url);
    const QString key = origin + QLatin1Char('\n') + realm;
    if (tried) {
        // Refused: not to be sent again, by this transfer or any other.
        m_kept.removeIf([&](const Kept &k) {
            // An entry for any realm goes too, since find() would otherwise fall back to it and
            // hand out the refused login again. A different login kept meanwhile is not touched.
            return k.origin == origin && k.login == *tried &&
                   (k.realm == realm || k.realm.isEmpty());
        });
    }
    // Another transfer's question was answered meanwhile: try that answer first.
    if (const std::optional<Login> kept = find(url, realm); kept && kept != tried) {
        deliverLater(ticket, [answer = std::move(answer), login = *kept] { answer(login, false); });
        return ticket;
    }
    // The user declined this question after the transfer started (or, under a hold, after
    // the hold began): not asked again for it.
    const quint64 since = m_holds > 0 ? qMin(startedAt, m_heldSince) : startedAt;
    // With a decline stamped 6, a transfer that started at mark 5 is answered without a login,
    // while one started at mark 6 asks again. Under a hold begun at 5 the second one counts as
    // started at 5 and is declined as well.
    if (m_declined.value(key, 0) > since) {
        deliverLater(ticket, [answer = std::move(answer)] { answer(std::nullopt, false); });
        return ticket;
    }
    // One question per origin and realm: join the one that is open.
    for (Pending &p : m_pending) {
        if (p.origin == origin && p.realm == realm) {
            p.waiters.append({ticket, std::move(answer)});
            return ticket;
        }
    }
    Pending p;
    p.origin = origin;
    p.realm = realm;
    p.question.origin = QUrl(origin);
    p.question.realm = realm;
    p.question.scheme = scheme;
    p.question.user = tried ? tried->user : QString();
    p.question.again = tried.has_value();
    p.question.proxy = m_forProxy;
    p.waiters.append({ticket, std::move(answer)});
    m_pending.push_back(std::move(p));
    scheduleAsk();
    return ticket;
}

// One queued call empties the whole list, so further answers added before it runs need no call of
// their own.
void CredentialStore::deliverLater(quint64 ticket, std::function<void()> deliver)
{
    m_ready.append({ticket, std::move(deliver)});
    if (m_readyScheduled)
        return;
    m_readyScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the loop, so an answer that runs a nested event loop can still have
            // later deliveries scheduled.
            m_readyScheduled = false;
            // An answer may start a transfer that comes back here: one at a time.
            while (!m_ready.isEmpty()) {
                // Taken off the list before it is called, because the answer may add entries or
                // cancel others.
                const auto [t, deliver] = m_ready.takeFirst();
                Q_UNUSED(t);
                deliver();
            }
        },
        Qt::QueuedConnection);
}

// A ticket is either in m_ready or with one question, so the search ends at the first question
// that held it. An unknown ticket changes nothing.
void CredentialStore::cancelWait(quint64 ticket)
{
    m_ready.removeIf([&](const auto &r) { return r.first == ticket; });
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        const qsizetype removed =
            it->waiters.removeIf([&](const Waiter &w) { return w.ticket == ticket; });
        if (removed == 0)
            continue;
        // Nobody waits for a question not yet asked: it is not asked. One being asked
        // stays until its box closes.
        if (it->waiters.isEmpty() && !it->asking)
            m_pending.erase(it);
        return;
    }
}

void CredentialStore::accepted(const QUrl &url, const QString &realm, Scheme scheme,
                               const Login &login)
{
    keep(originOf(url), realm, login, scheme);
}

// Does nothing while a question is open; askNext() calls it again at its end for those that
// arrived meanwhile.
void CredentialStore::scheduleAsk()
{
    if (m_askScheduled || m_asking)
        return;
    m_askScheduled = true;
    QMetaObject::invokeMethod(this, &CredentialStore::askNext, Qt::QueuedConnection);
}

void CredentialStore::askNext()
{
    m_askScheduled = false;
    if (m_asking)
        return;
    auto it = m_pending.begin();
    while (it != m_pending.end() && it->waiters.isEmpty())
        it = m_pending.erase(it);
    if (it == m_pending.end())
        return;

    m_asking = true;
    it->asking = true;
    ++m_asked;
    const Question question = it->question;
    // The store may be destroyed while the asker or an answer runs. After each such call this
    // pointer is checked before a member is touched.
    const QPointer<CredentialStore> self(this);
    // May run a nested event loop: more transfers may join this question meanwhile.
    const std::optional<Login> login = m_asker ? m_asker(question) : askThroughPrompt(question);
    if (!self)
        return;
    m_asking = false;
    // Taken only after the asker returned, so transfers that joined during the question get its
    // answer too. All that is needed later is copied out before the entry is erased.
    const QList<Waiter> waiters = std::move(it->waiters);
    const QString origin = it->origin;
    const QString realm = it->realm;
    m_pending.erase(it);
    if (login) {
        // Stored before the waiters are told, so a request started from an answer already finds
        // the login. Dropping the decline lets older transfers use this origin and realm again.
        keep(origin, realm, *login, question.scheme);
        m_declined.remove(origin + QLatin1Char('\n') + realm);
    } else {
        m_declined.insert(origin + QLatin1Char('\n') + realm, ++m_clock);
    }
    for (const Waiter &w : waiters) {
        w.answer(login, true);
        if (!self)
            return;
    }
    if (!m_pending.empty())
        scheduleAsk();
}

// Holds may nest: only the outermost one sets the mark, and inner ones leave it alone. A null
// store is accepted, and one destroyed before the hold is skipped at release.
CredentialStore::DeclineHold::DeclineHold(CredentialStore *store) : m_store(store)
{
    if (m_store && m_store->m_holds++ == 0)
        m_store->m_heldSince = m_store->m_clock;
}

CredentialStore::DeclineHold::~DeclineHold()
{
    if (m_store)
        --m_store->m_holds;
}
