/*
 * Builds one response head at a time from successive read() calls. A status line discards what was
 * gathered before and opens the fields, a blank line closes them, and other lines outside that
 * span are ignored. Lookups scan the list in order of arrival, since names may repeat.
 */
#include "net/ResponseHead.h"

void ResponseHead::clear()
{
    m_status = 0;
    m_reason.clear();
    m_version.clear();
    m_fields.clear();
    m_inFields = false;
}

bool ResponseHead::read(QByteArrayView line)
{
    // Without its line ending, the line that closes the fields is simply empty.
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    if (isStatusLine(line)) {
        clear();
        m_inFields = true;
        // "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; "HTTP/2 200" has no second space, so
        // the reason stays empty.
        const qsizetype space = line.indexOf(' ');
        m_version = line.first(space < 0 ? line.size() : space).toByteArray();
        if (space >= 0) {
            QByteArrayView rest = line.sliced(space + 1);
            const qsizetype end = rest.indexOf(' ');
            m_status = rest.first(end < 0 ? rest.size() : end).toInt();
            if (end >= 0)
                m_reason = rest.sliced(end + 1).trimmed().toByteArray();
        }
        return false;
    }
    if (!m_inFields)
        return false; // trailers after a chunked body
    if (line.isEmpty()) {
        m_inFields = false;
        return true;
    }
    // A folded line continues the previous field's value, joined by one space.
    if ((line.front() == ' ' || line.front() == '\t') && !m_fields.isEmpty()) {
        m_fields.last().second += ' ' + line.trimmed().toByteArray();
        return false;
    }
    const qsizetype colon = line.indexOf(':');
    // Skips a line with no colon or with nothing before it.
    if (colon <= 0)
        return false;
    m_fields.append({line.first(colon).trimmed().toByteArray(),
                     line.sliced(colon + 1).trimmed().toByteArray()});
    return false;
}

QByteArray ResponseHead::value(QByteArrayView name) const
{
    for (auto it = m_fields.crbegin(); it != m_fields.crend(); ++it)
        if (QByteArrayView(it->first).compare(name, Qt::CaseInsensitive) == 0)
            return it->second;
    return {};
}

QList<QByteArray> ResponseHead::values(QByteArrayView name) const
{
    QList<QByteArray> found;
    for (const auto &[field, value] : m_fields)
        if (QByteArrayView(field).compare(name, Qt::CaseInsensitive) == 0)
            found.append(value);
    return found;
}
