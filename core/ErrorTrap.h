#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>

// Classic error numbers; a failing step raises one of these with a description.
namespace ErrNo {
enum : int {
    Overflow = 6,
    SubscriptOutOfRange = 9,
    TypeMismatch = 13,
    BadFileName = 52,
    FileNotFound = 53,
    PermissionDenied = 70,
    PathFileAccess = 75,
    PathNotFound = 76,
    InvalidPropertyValue = 380,
    RequestFailed = 1004,
};
}

// The one exception type a failing step throws.
class TrapError final : public std::exception
{
public:
    TrapError(int number, QString description);
    int number() const noexcept { return m_number; }
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_number;
    QString m_description;
    QByteArray m_what;
};

[[noreturn]] void raiseError(int number, const QString &description);

enum class TrapAnswer { Abort, Retry, Ignore };

struct TrapReport
{
    int number = 0;
    QString description;
    int line = 0;
    QString location;
    // The box text: "Error n: " CR LF description CR LF "occurred at line n" CR LF "in Tessarin: ..."
    QString message() const;
};

using TrapAnswerer = std::function<TrapAnswer(const TrapReport &)>;

// The answerer decides what a trapped failure does. By default it asks through the
// installed prompt (box "Tessarin Error", Abort / Retry / Ignore); tests may replace it.
TrapAnswerer setTrapAnswerer(TrapAnswerer answerer);
TrapAnswer askTrap(const TrapReport &report);

// A procedure's error trap. Each step runs under it; on a failure the answerer is asked:
// Retry runs the step again, Ignore goes on with the next step, Abort runs the exit steps
// and tells the caller to leave.
//
//     ErrorTrap trap(": frmClient: cmdConnect_Click");
//     trap.onExit([&] { ButtonState(true); });
//     if (!trap.step(1, [&] { ... })) return;
class ErrorTrap final
{
public:
    explicit ErrorTrap(QString location);
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;

    void onExit(std::function<void()> exitSteps) { m_exit = std::move(exitSteps); }
    // Returns false once the trap was answered with Abort: the caller must return.
    bool step(int line, const std::function<void()> &body);
    bool aborted() const { return m_aborted; }
    const QString &location() const { return m_location; }
    // The last failure that was reported through this trap (number 0 when none).
    int lastErrorNumber() const { return m_lastError; }

private:
    QString m_location;
    std::function<void()> m_exit;
    bool m_aborted = false;
    int m_lastError = 0;
};

// Runs a whole procedure body as a single step; handy for short handlers.
bool runTrapped(const QString &location, const std::function<void()> &body);
