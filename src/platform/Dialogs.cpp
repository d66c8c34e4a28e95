/*
 * Every box shortcut runs on the window thread through OnWindowThread, and OnWindow carries the
 * answer back to the caller. Each one first offers its text to the unattended hook, which may take
 * it and give the default answer. Otherwise it wraps the box in a Watched, so the box watch's
 * before and after parts surround it. It then asks the installed Dialogs, or the standard-error
 * fallback when none is installed.
 */
#include "platform/Dialogs.h"

#include <cstdio>

#include "platform/AsideWork.h"

namespace vondrel::platform {

Reply DefaultReply(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok: return Reply::Ok;
        case Buttons::YesNo: return Reply::No;
        case Buttons::OkCancel:
        case Buttons::YesNoCancel: return Reply::Cancel;
    }
    // Reached only for a Buttons value outside the enum, for example one made by a cast.
    return Reply::Cancel;
}

namespace {
// Only prints. Input always gives nullopt, so InputBox and PasswordBox give "" without an
// installed implementation.
class StderrDialogs final : public Dialogs {
public:
    Reply Message(const std::string& text, Buttons buttons, const std::string&) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        return DefaultReply(buttons);
    }
    std::optional<std::string> Input(const std::string& prompt, const std::string&, const std::string&) override {
        std::fprintf(stderr, "%s\n", prompt.c_str());
        return std::nullopt;
    }
};

StderrDialogs g_fallback;
Dialogs* g_current = nullptr;
BoxWatch g_box_watch;
UnattendedBoxes g_unattended;

// What a box gives, got on the window thread: a box asked for by work
// running aside is shown by the window thread, and that work waits for its
// answer.
template <class Show>
auto OnWindow(Show show) {
    // Value-initialized, so it holds a defined value. The lambda writes it through the reference
    // capture, and the box's answer is there once OnWindowThread has run it.
    decltype(show()) answer{};
    OnWindowThread([&] { answer = show(); });
    return answer;
}

bool TakenUnattended(const std::string& text) { return g_unattended && g_unattended(text); }

// The watch's "after" part runs when the box is answered, also when the box
// ends by an exception.
class Watched {
public:
    Watched() {
        // The watch is called before the box is shown, and the function it returns is kept for the
        // destructor.
        if (g_box_watch) after_ = g_box_watch();
    }
    ~Watched() {
        if (after_) after_();
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

private:
    std::function<void()> after_;
};
}  // namespace

void SetBoxWatch(BoxWatch watch) { g_box_watch = std::move(watch); }
void SetUnattendedBoxes(UnattendedBoxes take) { g_unattended = std::move(take); }

Dialogs& CurrentDialogs() { return g_current ? *g_current : g_fallback; }
void SetDialogs(Dialogs* d) { g_current = d; }

void MsgBox(const std::string& text, const std::string& title) {
    OnWindowThread([&] {
        // The unattended check comes before Watched, so a taken text never calls the box watch.
        if (TakenUnattended(text)) return;
        Watched watched;
        CurrentDialogs().Message(text, Buttons::Ok, title);
    });
}

bool AskYesNo(const std::string& text, const std::string& title) {
    return OnWindow([&] {
        if (TakenUnattended(text)) return false;
        Watched watched;
        return CurrentDialogs().Message(text, Buttons::YesNo, title) == Reply::Yes;
    });
}

Reply Ask(const std::string& text, Buttons buttons, const std::string& title) {
    return OnWindow([&] {
        if (TakenUnattended(text)) return DefaultReply(buttons);
        Watched watched;
        return CurrentDialogs().Message(text, buttons, title);
    });
}

std::string InputBox(const std::string& prompt, const std::string& title, const std::string& defaultText) {
    return OnWindow([&]() -> std::string {
        if (TakenUnattended(prompt)) return "";
        Watched watched;
        // A cancelled box (nullopt) becomes "".
        return CurrentDialogs().Input(prompt, title, defaultText).value_or("");
    });
}

std::string PasswordBox(const std::string& prompt, const std::string& title) {
    return OnWindow([&]() -> std::string {
        if (TakenUnattended(prompt)) return "";
        Watched watched;
        return CurrentDialogs().Password(prompt, title).value_or("");
    });
}

}  // namespace vondrel::platform
