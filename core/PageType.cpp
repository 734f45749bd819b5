/*
 * Compares the lower-case type before the first semicolon, so "Text/HTML; charset=utf-8" counts as
 * a page.
 */
#include "core/PageType.h"

#include <QByteArray>
#include <QList>

namespace PageType {

bool isPage(QByteArrayView contentType)
{
    const QByteArray type = contentType.toByteArray().split(';').first().trimmed().toLower();
    return type.isEmpty() || type == "text/html" || type == "application/xhtml+xml";
}

} // namespace PageType
