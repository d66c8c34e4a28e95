/*
 * Answers the program's boxes from a script. The constructor installs the object as the platform's
 * dialogs, and each box shown is recorded and checked against the front of a queue of expected
 * steps. A matching step is popped, its WhenShown hook runs, and its reply or answer is returned.
 * Steps still queued fail the test when the object is destroyed.
 */
#include "ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <thread>

namespace vondrel::testing {

using platform::Buttons;
using platform::Reply;

ScriptedDialogs::ScriptedDialogs() { platform::SetDialogs(this); }

ScriptedDialogs::~ScriptedDialogs() {
    platform::SetDialogs(nullptr);
    for (const auto& step : script_)
        ADD_FAILURE() << "expected " << (step.input ? "input box" : "message box") << " never shown: \""
                      << step.text << "\"";
}

ScriptedDialogs& ScriptedDialogs::ExpectMessage(const std::string& text, Reply reply) {
    script_.push_back({false, text, reply, std::nullopt, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::ExpectInput(const std::string& prompt, std::optional<std::string> answer) {
    script_.push_back({true, prompt, Reply::Ok, std::move(answer), {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::WhenShown(std::function<void()> f) {
    if (script_.empty()) ADD_FAILURE() << "WhenShown without an expected box";
    else script_.back().whenShown = std::move(f);
    return *this;
}

ScriptedDialogs& ScriptedDialogs::AllowAnyMessages(bool allow) {
    allowAny_ = allow;
    return *this;
}

Reply ScriptedDialogs::Message(const std::string& text, Buttons buttons, const std::string&) {
    // Boxes are the window thread's: one asked for by work running aside is
    // handed to it.
    EXPECT_EQ(std::this_thread::get_id(), thread_) << "a box shown off the window thread: " << text;
    shown_.push_back(text);
    // Only the front step can match, so boxes must come in script order. With steps A then B,
    // showing B first fails the test (unless AllowAnyMessages is on) and leaves both steps queued.
    if (!script_.empty() && !script_.front().input && script_.front().text == text) {
        Step step = std::move(script_.front());
        // The step is popped before its hook runs, so a box the hook shows is matched against the
        // next step.
        script_.pop_front();
        if (step.whenShown) step.whenShown();
        const Reply r = step.reply;
        return r;
    }
    if (!allowAny_) {
        ADD_FAILURE() << "unexpected message box: \"" << text << "\""
                      << (script_.empty() ? std::string() : " (expected \"" + script_.front().text + "\")");
    }
    // An unscripted box gets its most cautious answer: Ok when Ok is the only button, No for
    // yes/no, and Cancel otherwise.
    switch (buttons) {
        case Buttons::Ok: return Reply::Ok;
        case Buttons::YesNo: return Reply::No;
        default: return Reply::Cancel;
    }
}

std::optional<std::string> ScriptedDialogs::Input(const std::string& prompt, const std::string& title,
                                                  const std::string& defaultText) {
    return Answer({prompt, title, defaultText, false});
}

std::optional<std::string> ScriptedDialogs::Password(const std::string& prompt, const std::string& title) {
    return Answer({prompt, title, "", true});
}

std::optional<std::string> ScriptedDialogs::Answer(InputShown box) {
    EXPECT_EQ(std::this_thread::get_id(), thread_) << "a box shown off the window thread: " << box.prompt;
    const std::string prompt = box.prompt;
    shown_.push_back(prompt);
    inputs_.push_back(std::move(box));
    // Plain and masked boxes match by prompt alone, so ExpectInput serves both.
    if (!script_.empty() && script_.front().input && script_.front().text == prompt) {
        Step step = std::move(script_.front());
        script_.pop_front();
        if (step.whenShown) step.whenShown();
        auto answer = step.answer;
        return answer;
    }
    // AllowAnyMessages does not cover input boxes, so an unexpected one always fails and is
    // answered as Cancel.
    ADD_FAILURE() << "unexpected input box: \"" << prompt << "\"";
    return std::nullopt;
}

}  // namespace vondrel::testing
