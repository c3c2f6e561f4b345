// Index tests: a fresh engine with the index engine and the expression parser attached, and
// helpers to make a table, build its production index and read a tag back in key order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "index/check.h"
#include "index/index.h"
#include "index/semaphore.h"
#include "support/engine_fixture.h"

namespace qx::test {

class IndexTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        InitIndexEngine();
        ResetIndexEngine();
        ResetSemaphores();
    }
    void TearDown() override {
        EngineTest::TearDown();
        ResetIndexEngine();
        ResetSemaphores();
    }

    // Builds the production index and opens it; the test fails on any error.
    static void index(const std::vector<TagDef>& tags) {
        ASSERT_TRUE(MakeIndex(tags)) << ErrorMessage();
        SetIndexTo();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    }

    // The first field of every visible record in the current order, top to bottom.
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        GoTop();
        while (!dEOF() && EngineErrorCode() == 0) {
            out.push_back(name());
            SKIP(1);
        }
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        return out;
    }
    // Record numbers of every visible record in the current order.
    static std::vector<int> recnos() {
        std::vector<int> out;
        GoTop();
        while (!dEOF() && EngineErrorCode() == 0) {
            out.push_back(RecNo());
            SKIP(1);
        }
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        return out;
    }
    // The same bottom to top.
    static std::vector<int> recnosBackward() {
        std::vector<int> out;
        GoBottom();
        while (!dBOF() && !dEOF() && EngineErrorCode() == 0) {
            out.push_back(RecNo());
            SKIP(-1);
        }
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        return out;
    }
    static void expectSound() {
        const std::vector<std::string> problems = CheckIndex();
        std::string all;
        for (const std::string& p : problems) all += p + "\n";
        EXPECT_TRUE(problems.empty()) << all;
    }
};

}  // namespace qx::test
