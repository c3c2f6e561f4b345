#include "platform/ui_hooks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace qx::platform {
namespace {

// What the code under test writes to standard error while `run` runs.
template <typename Run>
std::string standardErrorOf(Run run) {
    test::TempDir dir;
    const std::string path = dir.file("stderr");
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    std::FILE* capture = std::fopen(path.c_str(), "w");
    ::dup2(::fileno(capture), STDERR_FILENO);
    run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(capture);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HeadlessUiHooks, MessageBoxWritesUtf8ToStandardError) {
    const struct {
        std::string text;
        std::string caption;
        std::string expected;
    } cases[] = {
        {"Caf\xE9 closed.", "Program halted.", "Program halted.: Caf\xC3\xA9 closed.\n"},
        {"Tabelle \x84gesperrt\x93", "Notiz", "Notiz: Tabelle \xE2\x80\x9Egesperrt\xE2\x80\x9C\n"},
        {"No caption", "", "No caption\n"},
    };
    for (const auto& c : cases) {
        const std::string written =
            standardErrorOf([&] { uiHooks().messageBox(c.text, c.caption, MessageIcon::Stop); });
        EXPECT_EQ(written, c.expected);
    }
}

TEST(HeadlessUiHooksDeathTest, TerminateEndsTheProcessWithTheCode) {
    EXPECT_EXIT(uiHooks().terminate(3), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(uiHooks().terminate(300), testing::ExitedWithCode(300 & 0xFF), "");
}

TEST(HeadlessUiHooks, QuestionsGetTheAnswerThatDoesNothing) {
    EXPECT_TRUE(uiHooks().confirm("Delete Record ?", ""));
    EXPECT_EQ(uiHooks().ask("Permanently delete all notes contained in the Trash Bin?", ""),
              Answer::Cancel);
}

class RecordingHooks : public UiHooks {
  public:
    void messageBox(const std::string& text, const std::string& caption,
                    MessageIcon icon) override {
        shown += caption + "|" + text + "|" + std::to_string(static_cast<int>(icon));
    }
    std::string shown;
};

TEST(UiHooksHook, InstalledHooksAreUsedUntilRemoved) {
    RecordingHooks recording;
    setUiHooks(&recording);
    uiHooks().messageBox("text", "caption", MessageIcon::Warning);
    EXPECT_EQ(recording.shown, "caption|text|2");
    setUiHooks(nullptr);
    EXPECT_NE(&uiHooks(), &recording);
    EXPECT_FALSE(uiHooks().terminating());
}

}  // namespace
}  // namespace qx::platform
