/*
 * Makes control characters visible first and escapes markup second, so whatever visible() returns
 * is escaped too.
 */
#include "ui/PlainText.h"

#include "core/RemoteName.h"

namespace PlainText {

QString toolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") +
           RemoteName::visible(text).toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace PlainText
