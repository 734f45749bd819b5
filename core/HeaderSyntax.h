#pragma once

#include <QByteArray>

// Pieces of the syntax that HTTP header values share (Content-Disposition, WWW-Authenticate).
namespace HeaderSyntax {

// Space or tab, the blanks a header value may hold between its parts.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The quoted string whose opening quote is at value[at], with its backslash escapes undone.
// `at` ends past the closing quote, or at the end of the value when the quote is not closed.
QByteArray quotedString(const QByteArray &value, qsizetype &at);

} // namespace HeaderSyntax
