// User-interface hooks for tests: what a user would have been shown is recorded, and questions get
// the answers the test queued.
#pragma once

#include <QCoreApplication>
#include <deque>
#include <string>
#include <vector>

#include "platform/ui_hooks.h"

namespace qx::test {

class RecordingUi : public platform::UiHooks {
public:
    void messageBox(const std::string& text, const std::string&, platform::MessageIcon) override {
        messages.push_back(text);
    }
    // Questions are recorded and get the answers queued, first come first served; with none
    // queued, OK and Yes.
    bool confirm(const std::string& text, const std::string&) override {
        questions.push_back(text);
        if (confirmAnswers.empty()) return true;
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    platform::Answer ask(const std::string& text, const std::string&) override {
        questions.push_back(text);
        if (answers.empty()) return platform::Answer::Yes;
        const platform::Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void processMessages() override { QCoreApplication::processEvents(); }
    void requestTerminate() override { ++terminateRequests; }
    std::vector<std::string> messages;
    // How many of the messages contain `part`.
    int told(const char* part) const {
        int n = 0;
        for (const std::string& m : messages) n += m.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> questions;
    std::deque<bool> confirmAnswers;
    std::deque<platform::Answer> answers;
    int terminateRequests = 0;
};

}  // namespace qx::test
