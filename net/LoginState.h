#pragma once

#include "core/Prompt.h"
#include "net/CredentialStore.h"

#include <QUrl>

#include <optional>

// The login one transfer sends to a site or to its proxy, and the challenge that asked for
// it: what goes with the first request (kept for that origin), how many answers to
// questions were tried, and the wait for the next answer.
class LoginState final
{
public:
    using Scheme = CredentialStore::Scheme;

    std::optional<Prompt::Login> login;   // sent with the current request
    Scheme scheme = Scheme::Unknown;      // the scheme it is sent with (Unknown: either)
    CredentialStore::Challenge challenge; // the last one this origin answered with
    bool challenged = false;              // the response asks for a login: held back
    int answersTried = 0;

    // A new request: no challenge, no answer tried.
    void reset();
    // What a request to `url` sends before any challenge: the login last kept or accepted
    // for its origin (none without a store).
    void choose(const CredentialStore *store, const QUrl &url);
    // Whether another question may be asked (Transfer::MaxLoginQuestions answers tried).
    bool mayAsk() const;
    // Waits for a login for `url`'s origin and the challenge's realm (CredentialStore::await).
    quint64 await(CredentialStore *store, const QUrl &url, quint64 startMark,
                  CredentialStore::Answer answer) const;
    // The answer to try next.
    void answered(Prompt::Login answer, bool asked);
    // The login got past the challenge: kept with its scheme.
    void accepted(CredentialStore *store, const QUrl &url) const;
    // The schemes libcurl may answer with (CURLAUTH_*).
    long curlSchemes() const;
};
