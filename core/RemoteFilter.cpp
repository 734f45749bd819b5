#include "core/RemoteFilter.h"

namespace RemoteFilter {

std::optional<QString> word(const QString &filter)
{
    const QString f = filter.trimmed();
    if (f.isEmpty() || f == u"*" || f == u"*.*" || f == u".")
        return QString();
    // As the list reads it: a "*." typed after blanks is a word like any other.
    if (filter.startsWith(QLatin1String("*."))) {
        if (filter.size() > 2)
            return filter.mid(2).trimmed();
        return std::nullopt;
    }
    return f;
}

bool accepts(const QString &filter, const QString &key)
{
    const std::optional<QString> w = word(filter);
    if (!w)
        return false;
    return w->trimmed().isEmpty() || key.contains(*w, Qt::CaseInsensitive);
}

} // namespace RemoteFilter
