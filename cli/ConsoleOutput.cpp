#include "cli/ConsoleOutput.h"

#include "core/RemoteName.h"

#include <QLocale>

#include <cerrno>

#include <sys/ioctl.h>
#include <unistd.h>

ConsoleOutput::ConsoleOutput(bool terminal, bool quiet) : m_terminal(terminal), m_quiet(quiet)
{
    winsize size{};
    if (m_terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        m_width = size.ws_col;
}

ConsoleOutput::~ConsoleOutput()
{
    clearLine();
}

QString ConsoleOutput::sizeText(qint64 bytes)
{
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
        if (f.waiting)
            one += QStringLiteral(" (retry %1 of %2)").arg(f.retry + 1).arg(f.retries);
        else if (f.total > 0)
            one += QStringLiteral(" %1%").arg(qMin<qint64>(100, f.received * 100 / f.total));
        line += one;
    }
    // One column kept free: a line that fills the terminal wraps on some terminals.
    const int room = qMax(10, width - 1);
    if (line.size() > room)
        line = line.left(room - 3) + QStringLiteral("...");
    return line;
}

void ConsoleOutput::write(int fd, const QString &text)
{
    bool &closed = fd == STDERR_FILENO ? m_errorClosed : m_outputClosed;
    if (closed)
        return;
    const QByteArray bytes = text.toLocal8Bit();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            closed = true; // a closed pipe: nothing more can be said there
            return;
        }
        done += n;
    }
}

void ConsoleOutput::clearLine()
{
    if (!m_lineShown)
        return;
    write(STDOUT_FILENO, QStringLiteral("\r\x1b[K"));
    m_lineShown = false;
}

void ConsoleOutput::progress(const BatchRun::Snapshot &snapshot)
{
    if (!m_terminal || m_quiet)
        return;
    write(STDOUT_FILENO, QStringLiteral("\r") + progressLine(snapshot, m_arrived, m_width) +
                             QStringLiteral("\x1b[K"));
    m_lineShown = true;
}

void ConsoleOutput::fileEnded(const QString &name, const TransferQueue::Result &result)
{
    const QString shown = RemoteName::visible(name);
    switch (result.outcome) {
    case TransferQueue::Outcome::Completed:
        m_arrived += result.bytes;
        if (!m_terminal)
            note(QStringLiteral("copied ") + shown + QStringLiteral(" (") +
                 QString::number(result.bytes) + QStringLiteral(" bytes") +
                 (result.verified.isEmpty() ? QString()
                                            : QStringLiteral(", verified ") + result.verified) +
                 QLatin1Char(')'));
        break;
    case TransferQueue::Outcome::Skipped:
        if (!m_terminal)
            note(QStringLiteral("skipped ") + shown + QStringLiteral(" (exists)"));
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
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    note(plain);
}
