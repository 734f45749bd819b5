/*
 * Sends each question to the prompt currently set. Until one is set, a fallback logs the question
 * as a warning and gives the declining answer at once, so code that asks never waits for a user
 * who is not there.
 */
#include "core/Prompt.h"

#include "core/AppInfo.h"

#include <QDebug>

namespace {

class SafePrompt final : public Prompt
{
public:
    Answer message(const QString &text, Buttons buttons, Icon, const QString &title) override
    {
        qWarning().noquote() << "unanswered box:" << title << text;
        // OkOnly offers nothing to decline, so it alone gets Ok.
        switch (buttons) {
        case YesNo:
            return No;
        case AbortRetryIgnore:
            return Abort;
        case OkOnly:
            break;
        }
        return Ok;
    }
    std::optional<QString> input(const QString &promptText, const QString &, const QString &) override
    {
        qWarning().noquote() << "unanswered input box:" << promptText;
        return std::nullopt;
    }
    QString openFile(const QString &title, const QString &, bool) override
    {
        qWarning().noquote() << "unanswered file dialog:" << title;
        return {};
    }
    std::optional<Login> login(const QString &text, const QString &, const QString &) override
    {
        qWarning().noquote() << "unanswered login box:" << text;
        return std::nullopt;
    }
};

SafePrompt safePrompt;
Prompt *current = &safePrompt;

} // namespace

// A prompt that does not override this gives no login.
std::optional<Prompt::Login> Prompt::login(const QString &, const QString &, const QString &)
{
    return std::nullopt;
}

Prompt &prompt()
{
    return *current;
}

// The caller keeps ownership. Null brings the fallback back, and null is returned when the
// fallback was in use, so passing the result in again restores the earlier state.
Prompt *setPrompt(Prompt *p)
{
    Prompt *previous = current;
    current = p ? p : &safePrompt;
    return previous == &safePrompt ? nullptr : previous;
}

Prompt::Answer msgBox(const QString &text, Prompt::Buttons buttons, Prompt::Icon icon)
{
    return prompt().message(text, buttons, icon, AppInfo::title());
}
