#pragma once

#include <QString>

#include <optional>

// A password asked on the controlling terminal with its echo off, as login programs ask:
// never read from the command line, where every user of the machine could see it.
namespace TerminalPassword {

// Writes `question` to the terminal and reads one line with echo off; nullopt without a
// terminal (cron, a pipe with no terminal behind it), at its end, or after Ctrl+C or
// SIGTERM (its number in `interruptedBy`, else 0), the echo back on in every case.
std::optional<QString> ask(const QString &question, int *interruptedBy = nullptr);

} // namespace TerminalPassword
