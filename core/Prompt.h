#pragma once

#include <QString>

#include <optional>

// Every message box, input box and file dialog is asked through this interface, so
// the windows can be driven by scripted answers in tests and never block there.
class Prompt
{
public:
    enum Buttons { OkOnly, YesNo, AbortRetryIgnore };
    enum Icon { NoIcon, Question, Information, Warning, Critical };
    enum Answer { Ok, Cancel, Abort, Retry, Ignore, Yes, No };

    virtual ~Prompt() = default;
    // Remote text may appear in `text`: implementations show it as plain text only.
    virtual Answer message(const QString &text, Buttons buttons, Icon icon,
                           const QString &title) = 0;
    // std::nullopt when the user cancelled.
    virtual std::optional<QString> input(const QString &promptText, const QString &title,
                                         const QString &defaultText) = 0;
    // Empty when cancelled. `mayNotExist`: a name of a file that does not exist yet is accepted.
    virtual QString openFile(const QString &title, const QString &startPath, bool mayNotExist) = 0;

    struct Login {
        QString user;
        QString password;
        friend bool operator==(const Login &, const Login &) = default;
    };
    // One box asking for a user name (starting as `user`) and a password, which is hidden as
    // it is typed. `text` names the site and may hold remote text: plain text only.
    // std::nullopt when the user cancelled; a prompt that cannot ask declines.
    virtual std::optional<Login> login(const QString &text, const QString &title,
                                       const QString &user);
};

// The installed prompt; before one is installed, a prompt that answers every question
// with its safest answer (No, Abort, Cancel) and logs it.
Prompt &prompt();
// Installs a prompt (not owned); nullptr restores the default. Returns the previous one.
Prompt *setPrompt(Prompt *p);

// Shorthand for the program's own boxes, titled with the application title.
Prompt::Answer msgBox(const QString &text, Prompt::Buttons buttons = Prompt::OkOnly,
                      Prompt::Icon icon = Prompt::NoIcon);
