/*
 * Turns the result of a failed libcurl request into an error kind and a sentence for the user. A
 * refused proxy tunnel is looked for first, and only then is the result code sorted into groups,
 * since the code alone does not tell such a refusal apart. Lost connections get their wording from
 * a helper that also says how far the body came. Nothing is kept between calls, but the easy
 * handle must still hold the failed request's information.
 */
#include "net/TransferFailure.h"

#include "core/Origin.h"
#include "net/ProxyConnection.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>

namespace {

using Error = Transfer::Error;

QString closedText(const TransferFailure::Facts &f)
{
    // Through a proxy the connection that went away is the proxy's: whether the proxy
    // ended or the server behind it, the proxy is named.
    const QString closed =
        !f.proxy->isSet()
            ? QStringLiteral("Connection closed by the server")
            : QStringLiteral("Connection through the proxy %1 closed").arg(f.proxy->name());
    // A length of -1 (unknown) or 0 leaves out the total: 500 received of 2000 reads "after 500 of
    // 2000 bytes", without a length "after 500 bytes".
    return f.contentLength > 0 ? QStringLiteral("%1 after %2 of %3 bytes")
                                     .arg(closed)
                                     .arg(f.received)
                                     .arg(f.contentLength)
                               : QStringLiteral("%1 after %2 bytes").arg(closed).arg(f.received);
}

} // namespace

// The proxy pointer must be set even for a direct connection, because isSet() is asked through it.
QPair<Transfer::Error, QString> TransferFailure::describe(const Facts &f)
{
    const CURLcode result = CURLcode(f.result);
    const bool viaProxy = f.proxy->isSet();
    const QString proxy = f.proxy->name();
    // The server as "host:port".
    const QString site = Origin(f.url).site();
    // The error buffer is more specific than the code's general text, which stands in when the
    // buffer is null or empty.
    const QString detail = f.errorBuffer && f.errorBuffer[0]
                               ? QString::fromLocal8Bit(f.errorBuffer)
                               : QString::fromLatin1(curl_easy_strerror(result));
    // Stays 0 if no proxy answered a CONNECT. A 407 ends here as ProxyTunnelRefused; a 200 goes on
    // to the switch.
    long tunnel = 0;
    curl_easy_getinfo(f.easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    if (viaProxy && tunnel >= 300)
        return {Error::ProxyTunnelRefused,
                QStringLiteral("The proxy %1 refused a tunnel to %2: HTTP %3")
                    .arg(proxy, site)
                    .arg(tunnel)};
    long osError = 0;
    curl_easy_getinfo(f.easy, CURLINFO_OS_ERRNO, &osError);
    switch (result) {
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {Error::ProxyNotFound,
                QStringLiteral("Proxy host %1 not found").arg(f.proxy->host())};
    case CURLE_COULDNT_RESOLVE_HOST:
        return {Error::HostNotFound, QStringLiteral("Host %1 not found").arg(f.host)};
    // The error kind is the same whatever the system error; only the text sets a plain refusal
    // apart from, say, a timeout.
    case CURLE_COULDNT_CONNECT:
        if (viaProxy)
            return {Error::ProxyRefused,
                    osError == ECONNREFUSED
                        ? QStringLiteral("Connection to the proxy %1 refused").arg(proxy)
                        : QStringLiteral("No connection to the proxy %1: %2")
                              .arg(proxy, QString::fromLocal8Bit(strerror(int(osError))))};
        return {Error::ConnectionRefused,
                osError == ECONNREFUSED
                    ? QStringLiteral("Connection refused by %1").arg(site)
                    : QStringLiteral("No connection to %1: %2")
                          .arg(site, QString::fromLocal8Bit(strerror(int(osError))))};
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return {Error::ConnectionClosed, closedText(f)};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return {Error::SecureChannel,
                QStringLiteral("Secure connection to %1 failed: %2").arg(site, detail)};
    // bodyPiece() returns 0 both when the sink refuses data and when it stops discarding an
    // unwanted body; sinkFailed tells the two apart.
    case CURLE_WRITE_ERROR:
        if (f.sinkFailed)
            return {Error::Write, QStringLiteral("The received data could not be stored")};
        return {Error::Other, detail};
    default:
        return {Error::Other, detail};
    }
}
