/*
 * Turns the progress and results of a batch run into console text and writes it straight to the
 * descriptors. progress() draws one line and sets m_lineShown; error() and note() erase that line
 * through clearLine() before they write, so messages and the redrawn line never mix. fileEnded()
 * adds up the bytes of completed files, which progressLine() combines with those of the running
 * ones. Widths are counted in terminal columns, not in characters, because a line that wraps could
 * not be redrawn in place.
 */
#include "cli/ConsoleOutput.h"

#include "core/RemoteName.h"

#include <QLocale>

#include <cerrno>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The East Asian Wide and Fullwidth blocks: a terminal gives their characters two columns.
constexpr char32_t WideRanges[][2] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Zero width is tested first because some combining marks, such as U+3099, lie inside the wide
// ranges. 'A' lies below the first range, so the loop ends at once with 1; U+4E00 gives 2.
int columnsOf(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    // The soft hyphen U+00AD is a format character too, but it is left out here and counts as one
    // column.
    if (c == 0x200B || category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
        (category == QChar::Other_Format && c != 0x00AD))
        return 0;
    for (const auto &range : WideRanges) {
        // This early end relies on WideRanges being sorted in ascending order; a row added out of
        // place would be missed for some characters.
        if (c < range[0])
            break;
        if (c <= range[1])
            return 2;
    }
    return 1;
}

// The code point at `i` and the UTF-16 units it takes (an unpaired surrogate stands alone).
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

} // namespace

int ConsoleOutput::columns(QStringView text)
{
    // 'a' followed by U+4E2D gives 1 + 2 = 3, although both are a single UTF-16 unit.
    int total = 0;
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        total += columnsOf(c);
        i += units;
    }
    return total;
}

QString ConsoleOutput::leftColumns(const QString &text, int columns)
{
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const auto [c, units] = codePointAt(text, i);
        const int width = columnsOf(c);
        // The width is tested before the character is taken: with 3 columns and two wide
        // characters, the second would make 4, so only the first is returned. A combining mark
        // adds 0 and therefore stays with the last character that fits.
        if (used + width > columns)
            break;
        used += width;
        i += units;
    }
    return text.left(i);
}

ConsoleOutput::ConsoleOutput(bool terminal, bool quiet) : m_terminal(terminal), m_quiet(quiet)
{
    // The width is measured once, here. Without a terminal, or when the call fails or reports 0
    // columns, m_width keeps its default of 80.
    winsize size{};
    if (m_terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        m_width = size.ws_col;
}

ConsoleOutput::~ConsoleOutput()
{
    // Leaves no half-drawn progress line for whatever the terminal shows next.
    clearLine();
}

QString ConsoleOutput::sizeText(qint64 bytes)
{
    // The C locale keeps the decimal point the same for every user: 1536 gives "1.5 KiB".
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

QString ConsoleOutput::progressLine(const BatchRun::Snapshot &s, qint64 arrived, int width)
{
    QString line = QStringLiteral("%1/%2 files").arg(s.done).arg(s.total);
    if (s.tree)
        line += QStringLiteral(", %1 directories").arg(s.directoriesRead);
    if (s.failed > 0)
        line += QStringLiteral(", %1 failed").arg(s.failed);
    // Everything that arrived in this run so far, the running files' bytes included.
    line += QStringLiteral(", ") + sizeText(arrived + s.received);
    line += QStringLiteral(", ") + sizeText(s.rate) + QStringLiteral("/s");
    for (const BatchRun::FileState &f : s.running) {
        QString one = QStringLiteral(" | ") + RemoteName::visible(f.name);
        // The retry number is shown counting from one: a retry value of 0 with 3 retries reads
        // "(retry 1 of 3)".
        if (f.waiting)
            one += QStringLiteral(" (retry %1 of %2)").arg(f.retry + 1).arg(f.retries);
        else if (f.total > 0)
            one += QStringLiteral(" %1%").arg(qMin<qint64>(100, f.received * 100 / f.total));
        line += one;
    }
    // One column kept free: a line that fills the terminal wraps on some terminals.
    const int room = qMax(10, width - 1);
    // A width of 80 leaves room for 79 columns: 76 of text and three dots. The minimum of 10 keeps
    // room - 3 positive.
    if (columns(line) > room)
        line = leftColumns(line, room - 3) + QStringLiteral("...");
    return line;
}

void ConsoleOutput::write(int fd, const QString &text)
{
    // Each stream has its own flag, so errors can still be written after the standard output has
    // failed, and the reverse.
    bool &closed = fd == STDERR_FILENO ? m_errorClosed : m_outputClosed;
    if (closed)
        return;
    const QByteArray bytes = text.toLocal8Bit();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A signal that came before any byte was written: the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            closed = true; // a closed pipe: nothing more can be said there
            return;
        }
        // One call may take only part of the bytes; the loop goes on after those already written.
        done += n;
    }
}

void ConsoleOutput::clearLine()
{
    // Only progress() sets this flag, and only on a terminal, so a pipe or a file never receives
    // the escape sequence below.
    if (!m_lineShown)
        return;
    write(STDOUT_FILENO, QStringLiteral("\r\x1b[K"));
    m_lineShown = false;
}

void ConsoleOutput::progress(const BatchRun::Snapshot &snapshot)
{
    if (!m_terminal || m_quiet)
        return;
    // The return to column one draws over the previous line, and the erase at the end removes what
    // is left of it when the new line is shorter. There is no line feed, which would start a new
    // row at each update.
    write(STDOUT_FILENO, QStringLiteral("\r") + progressLine(snapshot, m_arrived, m_width) +
                             QStringLiteral("\x1b[K"));
    m_lineShown = true;
}

bool ConsoleOutput::namesFile(const TransferQueue::Result &result) const
{
    // A cancelled file counts as a failure here, so it is named even when quiet.
    const bool failed = result.outcome == TransferQueue::Outcome::Failed ||
                        result.outcome == TransferQueue::Outcome::Cancelled;
    return failed || (!m_terminal && !m_quiet);
}

void ConsoleOutput::fileEnded(const QString &name, const TransferQueue::Result &result)
{
    // This comes before the early return below, since the total must grow also for files that get
    // no line of their own.
    if (result.outcome == TransferQueue::Outcome::Completed)
        m_arrived += result.bytes;
    if (!namesFile(result))
        return;
    const QString shown = RemoteName::visible(name);
    switch (result.outcome) {
    case TransferQueue::Outcome::Completed:
        if (!m_terminal)
            note(QStringLiteral("copied ") + shown + QStringLiteral(" (") +
                 QString::number(result.bytes) + QStringLiteral(" bytes") +
                 (result.verified.isEmpty() ? QString()
                                            : QStringLiteral(", verified ") + result.verified) +
                 QLatin1Char(')'));
        break;
    case TransferQueue::Outcome::Skipped:
        if (!m_terminal)
            note(QStringLiteral("skipped ") + shown +
                 (result.unchanged ? QStringLiteral(" (unchanged)") : QStringLiteral(" (exists)")));
        break;
    case TransferQueue::Outcome::Failed:
    case TransferQueue::Outcome::Cancelled:
        error(QStringLiteral("failed ") + shown + QStringLiteral(": ") +
              RemoteName::visible(result.reason));
        break;
    }
}

void ConsoleOutput::error(const QString &text)
{
    // The progress line must go first: on a terminal both streams share the screen, and the
    // message would otherwise start behind it. Quiet does not silence errors.
    clearLine();
    write(STDERR_FILENO, QStringLiteral("Tessarin: ") + text + QLatin1Char('\n'));
}

void ConsoleOutput::note(const QString &text)
{
    if (m_quiet)
        return;
    clearLine();
    write(STDOUT_FILENO, text + QLatin1Char('\n'));
}

void ConsoleOutput::report(const QString &text)
{
    QString plain = text;
    // Keeps the carriage returns of CR LF line ends out of the console output. As the text goes
    // through note(), quiet silences the report.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    note(plain);
}
