#include "core/TransferRules.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"

#include <QDir>
#include <QFileInfo>

namespace TransferRules {

QUrl requestUrl(const QString &key, const QUrl &pageUrl)
{
    // An absolute link keeps its own scheme and host.
    QUrl relative;
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    const bool hasScheme = colon > 0 && (slash < 0 || colon < slash);
    if (hasScheme) {
        relative = QUrl(key, QUrl::TolerantMode);
    } else {
        // The key is already decoded text: encode what cannot stand literally in a path.
        QString path = key;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        relative.setPath(path, QUrl::DecodedMode);
    }
    return pageUrl.resolved(relative);
}

QString localPath(const QString &directory, const QString &displayText)
{
    QString text = displayText;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QChar(0)))
        raiseError(ErrNo::BadFileName,
                   QStringLiteral("Bad file name or number: \"%1\" is not a file name").arg(displayText));
    const QString path = AppInfo::joinPath(directory, name);
    const QString cleanDir = QDir::cleanPath(directory);
    if (QFileInfo(QDir::cleanPath(path)).absolutePath() != QFileInfo(cleanDir + QStringLiteral("/x")).absolutePath())
        raiseError(ErrNo::BadFileName,
                   QStringLiteral("Bad file name or number: \"%1\" leaves the directory").arg(displayText));
    return path;
}

Policy policy(bool skipFile, bool overwrite)
{
    if (skipFile)
        return Policy::Skip;
    return overwrite ? Policy::Overwrite : Policy::Rename;
}

QString renamedPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    return path.left(path.size() - 1) + QLatin1Char('_');
}

} // namespace TransferRules
