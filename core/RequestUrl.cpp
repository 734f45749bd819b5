#include "core/RequestUrl.h"

#include "core/WebUrl.h"

RequestUrl::RequestUrl(const QUrl &url) : m_host(url.host()), m_url(url)
{
    // An invalid URL leaves both texts empty and isHttp() false.
    if (!url.isValid())
        return;
    m_text = url.toString(QUrl::FullyEncoded | QUrl::RemoveFragment);
    m_sent = url.toString(QUrl::FullyEncoded | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    const QString scheme = url.scheme().toLower();
    m_http = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
             !url.host().isEmpty();
}

RequestUrl::RequestUrl(const WebUrl &url) : m_sent(url.sentText()), m_host(url.host()), m_http(true)
{
    // Without a login the address listed is the one sent: made once.
    m_text = url.username().isEmpty() && url.password().isEmpty() ? m_sent : url.requestText();
    // The text is ASCII: every other character is escaped.
    m_url = QUrl::fromEncoded(m_text.toLatin1(), QUrl::TolerantMode);
    if (!m_url.isValid() || m_url.host().isEmpty())
        m_url = QUrl();
}
