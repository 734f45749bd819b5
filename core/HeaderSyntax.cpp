#include "core/HeaderSyntax.h"

namespace HeaderSyntax {

QByteArray quotedString(const QByteArray &value, qsizetype &at)
{
    const qsizetype n = value.size();
    QByteArray text;
    ++at; // the opening quote
    while (at < n && value[at] != '"') {
        if (value[at] == '\\' && at + 1 < n)
            ++at;
        text += value[at++];
    }
    if (at < n)
        ++at; // the closing quote
    return text;
}

} // namespace HeaderSyntax
