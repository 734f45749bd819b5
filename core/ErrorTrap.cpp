/*
 * Runs steps of a procedure and turns their exceptions into a question: abort, retry or ignore.
 * ErrorTrap::step() catches the failure, builds a TrapReport and passes it through askTrap() to
 * the installed answerer, by default the prompt. That answerer is shared by the whole program,
 * while the aborted state belongs to one trap.
 */
#include "core/ErrorTrap.h"

#include "core/AppInfo.h"
#include "core/Prompt.h"

#include <QDebug>

// The text is built once and kept as bytes, so the pointer what() returns lives as long as the
// exception.
TrapError::TrapError(int number, QString description)
    : m_number(number), m_description(std::move(description)),
      m_what(QStringLiteral("Error %1: %2").arg(number).arg(m_description).toUtf8())
{
}

void raiseError(int number, const QString &description)
{
    throw TrapError(number, description);
}

QString TrapReport::message() const
{
    return QStringLiteral("Error ") + QString::number(number) + QStringLiteral(": \r\n") +
           description + QStringLiteral("\r\noccurred at line ") + QString::number(line) +
           QStringLiteral("\r\nin ") + AppInfo::title() + location;
}

namespace {

TrapAnswer askThroughPrompt(const TrapReport &report)
{
    switch (prompt().message(report.message(), Prompt::AbortRetryIgnore, Prompt::Warning,
                             AppInfo::title() + QStringLiteral(" Error"))) {
    case Prompt::Retry:
        return TrapAnswer::Retry;
    case Prompt::Ignore:
        return TrapAnswer::Ignore;
    default:
        return TrapAnswer::Abort;
    }
}

// A static inside the function is set up on first use, so there is an answerer whenever one is
// asked for.
TrapAnswerer &answerer()
{
    static TrapAnswerer current = askThroughPrompt;
    return current;
}

} // namespace

// An empty function brings back the default prompt. The returned answerer lets the caller restore
// the earlier one.
TrapAnswerer setTrapAnswerer(TrapAnswerer a)
{
    TrapAnswerer previous = answerer();
    answerer() = a ? std::move(a) : TrapAnswerer(askThroughPrompt);
    return previous;
}

TrapAnswer askTrap(const TrapReport &report)
{
    return answerer()(report);
}

ErrorTrap::ErrorTrap(QString location) : m_location(std::move(location)) {}

bool ErrorTrap::step(int line, const std::function<void()> &body)
{
    if (m_aborted)
        return false;
    for (;;) {
        TrapReport report;
        try {
            body();
            return true;
        } catch (const TrapError &e) {
            report = {e.number(), e.description(), line, m_location};
        } catch (const std::exception &e) {
            // Exceptions not derived from std::exception are not caught and leave step().
            report = {51, QString::fromLocal8Bit(e.what()), line, m_location};
        }
        m_lastError = report.number;
        switch (askTrap(report)) {
        case TrapAnswer::Retry:
            // The body starts again from its beginning, so whatever it did before failing is done
            // twice.
            continue;
        case TrapAnswer::Ignore:
            // The same result as success; only lastErrorNumber() shows the failure.
            return true;
        case TrapAnswer::Abort:
            // Set before the exit steps run, so a step() they call on this trap returns false at
            // once. The exit steps run outside the try block: what they throw reaches the caller.
            m_aborted = true;
            if (m_exit)
                m_exit();
            return false;
        }
    }
}

// True after success or Ignore, false after Abort.
bool runTrapped(const QString &location, const std::function<void()> &body)
{
    ErrorTrap trap(location);
    return trap.step(1, body);
}
