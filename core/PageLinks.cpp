#include "core/PageLinks.h"

#include "core/CharacterReferences.h"

namespace {

bool isSchemeChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'-' || c == u'.';
}

bool isTagBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The value of the attribute `name` (lower case) in the tag text, as the tag writes it.
std::optional<QString> attributeValue(QStringView tag, QLatin1StringView name)
{
    qsizetype i = 0;
    const qsizetype n = tag.size();
    while (i < n) {
        while (i < n && (isTagBlank(tag[i]) || tag[i] == u'/'))
            ++i;
        const qsizetype nameStart = i;
        while (i < n && !isTagBlank(tag[i]) && tag[i] != u'/' && tag[i] != u'=')
            ++i;
        const QStringView attr = tag.mid(nameStart, i - nameStart);
        while (i < n && isTagBlank(tag[i]))
            ++i;
        QStringView value;
        if (i < n && tag[i] == u'=') {
            ++i;
            while (i < n && isTagBlank(tag[i]))
                ++i;
            if (i < n && (tag[i] == u'"' || tag[i] == u'\'')) {
                const QChar quote = tag[i++];
                const qsizetype start = i;
                while (i < n && tag[i] != quote)
                    ++i;
                value = tag.mid(start, i - start);
                ++i;
            } else {
                const qsizetype start = i;
                while (i < n && !isTagBlank(tag[i]))
                    ++i;
                value = tag.mid(start, i - start);
            }
        }
        if (!attr.isEmpty() && attr.compare(name, Qt::CaseInsensitive) == 0)
            return value.toString();
        if (attr.isEmpty() && i < n && tag[i] != u'=')
            ++i; // a stray character: step over it
    }
    return std::nullopt;
}

// Where "<base" (any letter case) begins at or after `from`, -1 when nowhere: a skip
// search (Horspool), since it runs over every page beside the scan and must cost next to
// nothing.
qsizetype findBaseTag(const char16_t *d, qsizetype n, qsizetype from)
{
    static constexpr char16_t pattern[] = u"<base";
    const auto fold = [](char16_t c) -> char16_t {
        return (c >= u'A' && c <= u'Z') ? char16_t(c | 0x20) : c;
    };
    const auto skip = [](char16_t c) -> qsizetype {
        switch (c) {
        case u'e':
            return 0;
        case u's':
            return 1;
        case u'a':
            return 2;
        case u'b':
            return 3;
        case u'<':
            return 4;
        default:
            return 5;
        }
    };
    for (qsizetype i = from + 4; i < n;) {
        const qsizetype step = skip(fold(d[i]));
        if (step > 0) {
            i += step;
            continue;
        }
        if (d[i - 4] == u'<' && fold(d[i - 3]) == u'b' && fold(d[i - 2]) == u'a' &&
            fold(d[i - 1]) == u's')
            return i - 4;
        ++i;
    }
    return -1;
}

} // namespace

namespace PageLinks {

// The link an attribute value names, as a browser reads it: the value ends at its closing
// double quote (a leading one is dropped), its character references are decoded, outer
// blanks and control characters go and tabs and newlines inside are dropped. The scan
// then cuts it before its query ("?") and fragment ("#"), decoded ones included.
QString linkOf(QString value)
{
    qsizetype cut = value.indexOf(u'"');
    if (cut == 0) {
        value.remove(0, 1);
        cut = value.indexOf(u'"');
    }
    if (cut >= 0)
        value.truncate(cut);
    // One pass: where a query or fragment begins, and whether anything is left to do.
    const char16_t *d = reinterpret_cast<const char16_t *>(value.constData());
    const qsizetype n = value.size();
    bool references = false;
    bool blanks = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i];
        // "&#" begins a numeric reference, not a fragment.
        if (c == u'?' || (c == u'#' && (i == 0 || d[i - 1] != u'&'))) {
            value.truncate(i);
            break;
        }
        references |= c == u'&';
        blanks |= c <= 0x20;
    }
    if (!references && !blanks)
        return value; // most links
    if (references)
        value = CharacterReferences::decodedAttribute(value);
    qsizetype first = 0;
    qsizetype last = value.size();
    while (first < last && value.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && value.at(last - 1).unicode() <= 0x20)
        --last;
    QString r;
    r.reserve(last - first);
    for (qsizetype i = first; i < last; ++i) {
        const char16_t c = value.at(i).unicode();
        if (c == u'?' || c == u'#')
            break; // decoded from a reference
        if (c != u'\t' && c != u'\n' && c != u'\r')
            r += QChar(c);
    }
    return r;
}

// True for a link of a scheme other than http and https (mailto:, javascript:, ftp:...):
// nothing this program fetches.
bool hasOtherScheme(QStringView link)
{
    if (link.isEmpty() || !isSchemeChar(link[0].unicode()) || link[0].isDigit() ||
        link[0] == u'+' || link[0] == u'-' || link[0] == u'.')
        return false;
    for (qsizetype i = 1; i < link.size(); ++i) {
        const char16_t c = link[i].unicode();
        if (c == u':') {
            const QStringView scheme = link.left(i);
            return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
                   scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        }
        if (!isSchemeChar(c))
            return false;
    }
    return false;
}

BaseElements findBaseElements(const QString &page)
{
    BaseElements found;
    const QStringView text(page);
    const char16_t *d = text.utf16();
    const qsizetype n = text.size();
    qsizetype from = 0;
    for (qsizetype lt = findBaseTag(d, n, from); lt >= 0 && lt + 5 < n;
         lt = findBaseTag(d, n, from)) {
        from = lt + 1;
        const QChar after = text[lt + 5];
        if (!isTagBlank(after) && after != u'/' && after != u'>')
            continue;
        qsizetype end = text.indexOf(u'>', lt + 5);
        if (end < 0)
            end = n;
        found.tags.append({lt, end});
        if (!found.href)
            if (std::optional<QString> href =
                    attributeValue(text.mid(lt + 5, end - lt - 5), QLatin1String("href")))
                found.href = CharacterReferences::decodedAttribute(*href);
        // A "<base" before this tag's ">" is text inside it, as a browser reads it; looking
        // at each as a tag of its own went over the rest of the page once per "<base".
        from = end;
    }
    return found;
}

} // namespace PageLinks
