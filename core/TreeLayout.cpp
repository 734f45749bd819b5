/*
 * Reduces URLs to one comparable text and decides by plain prefix tests what belongs to a tree.
 * directoryOf() yields the prefix that isBelow() and segmentsBelow() expect; its closing "/" keeps
 * "/ab/" from counting as below "/a". makeDirectories() works on the local disk alone and needs
 * names already checked by the caller.
 */
#include "core/TreeLayout.h"

#include "core/AppInfo.h"
#include "core/RemoteName.h"
#include "core/TransferRules.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString upperEscapes(QString path)
{
    static const QRegularExpression escape(QStringLiteral("%[0-9a-fA-F]{2}"));
    // Each replacement is as long as what it replaces, so the positions of later matches stay
    // right.
    for (auto it = escape.globalMatch(path); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        path.replace(m.capturedStart(), 3, m.captured().toUpper());
    }
    return path;
}

int defaultPort(const QString &scheme)
{
    return scheme == QLatin1String("https") ? 443 : 80;
}

} // namespace

namespace TreeLayout {

QString canonical(const QUrl &url)
{
    const QUrl c = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                QUrl::NormalizePathSegments);
    const QString scheme = c.scheme().toLower();
    QString path = upperEscapes(c.path(QUrl::FullyEncoded));
    if (path.isEmpty())
        path = QStringLiteral("/");
    return scheme + QStringLiteral("://") + c.host(QUrl::FullyEncoded).toLower() +
           QLatin1Char(':') + QString::number(c.port(defaultPort(scheme))) + path;
}

QString directoryOf(const QUrl &url)
{
    const QString text = canonical(url);
    return text.left(text.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isBelow(const QUrl &url, const QString &prefix)
{
    // Every text starts with an empty prefix, so that one is ruled out first.
    return !prefix.isEmpty() && canonical(url).startsWith(prefix);
}

QStringList segmentsBelow(const QUrl &url, const QString &prefix)
{
    const QString text = canonical(url);
    if (prefix.isEmpty() || !text.startsWith(prefix))
        return {};
    // Split before decoding, so an escaped slash stays inside its segment: "a%2Fb" is one part,
    // "a/b". The directory itself gives one empty part, not an empty list.
    QStringList parts = text.mid(prefix.size()).split(QLatin1Char('/'));
    for (QString &part : parts)
        part = RemoteName::decoded(part);
    return parts;
}

QString directoryName(const QUrl &url)
{
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // A site's root leaves an empty name here, which localName() refuses by raising.
    return TransferRules::localName(RemoteName::decoded(path.mid(path.lastIndexOf('/') + 1)));
}

bool makeDirectories(const QString &root, const QString &relative, QString *reason)
{
    // The root itself is not checked. Directories made before a failure stay.
    QString path = root;
    for (const QString &segment : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = AppInfo::joinPath(path, segment);
        const QFileInfo info(path);
        // Asked first, since exists() and isDir() answer for a link's target: a link to a
        // directory would pass as one.
        if (info.isSymLink()) {
            *reason = QStringLiteral("a symbolic link stands where the directory ") +
                      RemoteName::visible(path) + QStringLiteral(" goes");
            return false;
        }
        if (info.exists() && !info.isDir()) {
            *reason = RemoteName::visible(path) + QStringLiteral(" is not a directory");
            return false;
        }
        if (!info.exists() && !QDir().mkdir(path)) {
            *reason = QStringLiteral("the directory ") + RemoteName::visible(path) +
                      QStringLiteral(" cannot be made");
            return false;
        }
    }
    return true;
}

} // namespace TreeLayout
