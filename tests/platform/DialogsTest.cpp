// The boxes of a copy nobody attends: a box whose text the unattended hook
// takes is not shown and gets its default answer; any other box is shown
// and answered as before.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace vondrel::platform {
namespace {

// Answers every box with Yes or with "typed", recording what was shown.
class Answering final : public Dialogs {
public:
    Reply Message(const std::string& text, Buttons, const std::string&) override {
        shown.push_back(text);
        return Reply::Yes;
    }
    std::optional<std::string> Input(const std::string& prompt, const std::string&, const std::string&) override {
        shown.push_back(prompt);
        return "typed";
    }
    std::vector<std::string> shown;
};

TEST(UnattendedBoxes, TakenBoxesAreNotShownAndGetTheirDefaultAnswers) {
    Answering person;
    SetDialogs(&person);
    std::vector<std::string> said;
    SetUnattendedBoxes([&](const std::string& text) {
        if (text.starts_with("shown")) return false;
        said.push_back(text);
        return true;
    });
    const struct {
        const char* text;
        std::function<std::string(const std::string&)> box;
        std::string unattended;  // the answer when the hook takes the box
        std::string attended;    // the answer the person gives
    } cases[] = {
        {"message", [](const std::string& t) { MsgBox(t); return std::string("-"); }, "-", "-"},
        {"yes/no", [](const std::string& t) { return std::string(AskYesNo(t) ? "yes" : "no"); }, "no", "yes"},
        {"ok", [](const std::string& t) { return std::string(Ask(t, Buttons::Ok) == Reply::Ok ? "ok" : "other"); },
         "ok", "other"},
        {"ok/cancel",
         [](const std::string& t) { return std::string(Ask(t, Buttons::OkCancel) == Reply::Cancel ? "cancel" : "other"); },
         "cancel", "other"},
        {"yes/no/cancel",
         [](const std::string& t) {
             return std::string(Ask(t, Buttons::YesNoCancel) == Reply::Cancel ? "cancel" : "other");
         },
         "cancel", "other"},
        {"input", [](const std::string& t) { return InputBox(t, "", "default"); }, "", "typed"},
        {"password", [](const std::string& t) { return PasswordBox(t); }, "", "typed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        person.shown.clear();
        said.clear();
        EXPECT_EQ(c.box(c.text), c.unattended);
        EXPECT_EQ(said, std::vector<std::string>{c.text});
        EXPECT_TRUE(person.shown.empty());

        said.clear();
        const std::string attended = std::string("shown ") + c.text;
        EXPECT_EQ(c.box(attended), c.attended);
        EXPECT_EQ(person.shown, std::vector<std::string>{attended});
        EXPECT_TRUE(said.empty());
    }
    SetUnattendedBoxes({});
    SetDialogs(nullptr);
}

}  // namespace
}  // namespace vondrel::platform
