#pragma once

#include "net/BatchRun.h"

#include <QString>

// What a batch run says on the console. On a terminal: one progress line redrawn in place
// (files done of total, bytes, rate, the files running), errors above it. Elsewhere (a
// pipe, a file, cron): one line per file ended, nothing redrawn. Errors always go to the
// standard error; names from a server with their control characters made visible.
class ConsoleOutput final
{
public:
    // `terminal`: the standard output is a terminal (redraw in place).
    ConsoleOutput(bool terminal, bool quiet);
    ~ConsoleOutput();
    Q_DISABLE_COPY_MOVE(ConsoleOutput)

    bool isTerminal() const { return m_terminal; }
    void setWidth(int columns) { m_width = columns; }

    void progress(const BatchRun::Snapshot &snapshot);
    // `name` as the log names it (below the chosen directory).
    void fileEnded(const QString &name, const TransferQueue::Result &result);
    // Whether fileEnded() writes a line of this result, with the file's name (a failure
    // always; the rest only line by line, not quiet).
    bool namesFile(const TransferQueue::Result &result) const;
    void error(const QString &text);
    void note(const QString &text); // ordinary output, not an error (silent when quiet)
    void report(const QString &text);

    // The progress line for `width` columns: never longer, never two lines. `arrived`: the
    // bytes of the files completed so far.
    static QString progressLine(const BatchRun::Snapshot &snapshot, qint64 arrived, int width);
    static QString sizeText(qint64 bytes);
    // The columns a terminal gives the text: two for a wide or fullwidth character (CJK,
    // most emoji), none for a combining mark, one for any other.
    static int columns(QStringView text);
    // The longest beginning of `text` that fits in `columns`, never cut inside a character.
    static QString leftColumns(const QString &text, int columns);

private:
    void clearLine();
    void write(int fd, const QString &text);

    bool m_terminal;
    bool m_quiet;
    int m_width = 80;
    bool m_lineShown = false;
    bool m_outputClosed = false;
    bool m_errorClosed = false;
    qint64 m_arrived = 0;
};
