/*
 * Reads one line from the controlling terminal with echo off, while its own handlers for SIGINT
 * and SIGTERM only record the signal's number, so that the terminal and the earlier handlers are
 * restored on the way out.
 */
#include "cli/TerminalPassword.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace TerminalPassword {

namespace {

volatile sig_atomic_t stopped = 0;

void onStop(int number)
{
    stopped = number;
}

} // namespace

std::optional<QString> ask(const QString &question, int *interruptedBy)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        return std::nullopt;
    const QByteArray q = question.toLocal8Bit();
    [[maybe_unused]] auto w = ::write(tty, q.constData(), size_t(q.size()));
    termios before{};
    const bool isTerminal = ::tcgetattr(tty, &before) == 0;
    if (isTerminal) {
        termios quiet = before;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    // Ctrl+C while the echo is off must not leave the terminal without it: the read is
    // interrupted (no restart), the echo comes back, and the caller ends.
    struct sigaction stop = {};
    // sa_flags stays zero, without SA_RESTART, so a signal makes the blocked read() return -1
    // instead of resuming.
    stop.sa_handler = onStop;
    sigemptyset(&stop.sa_mask);
    struct sigaction oldInt = {};
    struct sigaction oldTerm = {};
    stopped = 0;
    ::sigaction(SIGINT, &stop, &oldInt);
    ::sigaction(SIGTERM, &stop, &oldTerm);
    QByteArray line;
    bool ended = false;
    char c = 0;
    for (;;) {
        const auto n = ::read(tty, &c, 1);
        if (n <= 0 || stopped != 0) {
            // Input that ends after some text still counts as an answer; with nothing read it
            // gives nullopt, unlike a bare Enter, which gives an empty password.
            ended = line.isEmpty() || stopped != 0;
            break;
        }
        if (c == '\n' || c == '\r')
            break;
        line.append(c);
    }
    // The echo returns before the old handlers do, so a signal arriving in between cannot end the
    // program with the terminal still silent.
    if (isTerminal)
        ::tcsetattr(tty, TCSAFLUSH, &before);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    if (interruptedBy)
        *interruptedBy = stopped;
    if (stopped != 0) {
        [[maybe_unused]] auto nl = ::write(tty, "\n", 1);
    }
    ::close(tty);
    if (ended)
        return std::nullopt;
    const QString password = QString::fromLocal8Bit(line);
    line.fill('\0');
    return password;
}

} // namespace TerminalPassword
