// WWW-Authenticate: the challenge a transfer answers, whatever the server sends, and the
// login box's text naming its realm (never a forged line).

#include "FuzzSupport.h"

#include "net/CredentialStore.h"

#include <QUrl>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietPrompts(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One field per line: a response may carry several.
    const QByteArray input = fuzz::bytes(data, size);
    const QList<QByteArray> fields = input.split('\n');
    const CredentialStore::Challenge c = CredentialStore::challengeOf(fields);
    if (c.scheme == CredentialStore::Scheme::Unknown)
        fuzz::check(c.realm.isEmpty(), "a realm without a scheme", c.realm);
    fuzz::check(c.realm.size() <= input.size(), "a realm longer than the fields", c.realm);

    CredentialStore::Question q;
    q.origin = QUrl(QStringLiteral("http://127.0.0.1:8080"));
    q.realm = c.realm;
    q.scheme = c.scheme;
    q.again = !input.isEmpty() && (input.front() & 1);
    const QString text = CredentialStore::questionText(q);
    // The box's own lines only: the realm cannot add one or carry a control character.
    const QString withoutBreaks = QString(text).remove(QLatin1Char('\n'));
    fuzz::check(!fuzz::hasControl(withoutBreaks), "the login box holds a control character", text);
    const qsizetype lines = 1 + (q.again ? 1 : 0) + (c.realm.isEmpty() ? 0 : 1);
    fuzz::check(text.count(QLatin1Char('\n')) == lines - 1,
                "the realm added a line to the login box", text);
    return 0;
}
