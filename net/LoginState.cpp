/*
 * Carries one login through a request and its challenge. choose() picks what goes out first,
 * await() gives the store the challenge along with the login now held, answered() swaps in the
 * next one and accepted() hands the current one back. The challenge must be filled in before those
 * last three, which read it.
 */
#include "net/LoginState.h"

#include "net/Transfer.h"

#include <curl/curl.h>

void LoginState::reset()
{
    // The login and its scheme stay; choose() is what replaces them.
    challenge = {};
    challenged = false;
    answersTried = 0;
}

void LoginState::choose(const CredentialStore *store, const QUrl &url)
{
    login.reset();
    scheme = Scheme::Unknown;
    if (!store)
        return;
    if (const auto kept = store->preferred(url)) {
        login = kept->login;
        scheme = kept->scheme;
    }
}

bool LoginState::mayAsk() const
{
    return answersTried < Transfer::MaxLoginQuestions;
}

quint64 LoginState::await(CredentialStore *store, const QUrl &url, quint64 startMark,
                          CredentialStore::Answer answer) const
{
    return store->await(url, challenge.realm, challenge.scheme, login, startMark,
                        std::move(answer));
}

void LoginState::answered(Prompt::Login answer, bool asked)
{
    // An answer with asked false leaves the count that mayAsk() checks unchanged.
    if (asked)
        ++answersTried;
    login = std::move(answer);
    scheme = challenge.scheme;
}

void LoginState::accepted(CredentialStore *store, const QUrl &url) const
{
    // Needs a login to be set, which ProxyConnection::accepted() tests before calling.
    store->accepted(url, challenge.realm, challenge.scheme, *login);
}

long LoginState::curlSchemes() const
{
    // The scheme the origin asked for: Basic goes with the first request. Unknown: libcurl
    // waits for the challenge and answers it.
    return scheme == Scheme::Basic    ? long(CURLAUTH_BASIC)
           : scheme == Scheme::Digest ? long(CURLAUTH_DIGEST)
                                      : long(CURLAUTH_BASIC | CURLAUTH_DIGEST);
}
