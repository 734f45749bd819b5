#include "core/SiteScheme.h"

#include <QRegularExpression>

namespace SiteScheme {

QString unsupported(const QString &typed)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(.?)"));
    const QString text = typed.trimmed();
    const QRegularExpressionMatch m = scheme.match(text);
    if (!m.hasMatch())
        return {};
    const QString name = m.captured(1);
    if (name.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return {};
    // After the colon a port (blanks may come first) or nothing yet: "host:8080", "host:".
    const QString next = m.captured(2);
    if (next.isEmpty() || next.at(0).isDigit() || next.at(0).isSpace())
        return {};
    return name + QLatin1Char(':');
}

} // namespace SiteScheme
