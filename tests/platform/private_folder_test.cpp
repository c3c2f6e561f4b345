#include "platform/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qx::platform {
namespace {

class PrivateFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qx-private-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;  // a folder left in /tmp fails no test
        std::filesystem::remove_all(root_, ignored);
    }

    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    std::string root_;
};

TEST_F(PrivateFolderTest, AMissingFolderIsMadeForTheUserAlone) {
    const std::string folder = root_ + "/locks";
    const mode_t old = ::umask(0);  // a careless umask must not open the folder up
    std::string why;
    const bool made = MakePrivateFolder(folder, why);
    ::umask(old);
    ASSERT_TRUE(made) << why;
    EXPECT_EQ(modeOf(folder), 0700u);
    // And it is trusted the next time.
    EXPECT_TRUE(MakePrivateFolder(folder, why)) << why;
}

TEST_F(PrivateFolderTest, WhatCannotBeTrustedIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path, const std::string& root);
        const char* reason;
    };
    const Case cases[] = {
        {"open to others",
         [](const std::string& p, const std::string&) {
             ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
         },
         "open to other users"},
        {"writable by everyone",
         [](const std::string& p, const std::string&) {
             ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(p.c_str(), 01777), 0);
         },
         "open to other users"},
        {"a link to a private folder",
         [](const std::string& p, const std::string& root) {
             const std::string target = root + "/target";
             ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
             ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0);
         },
         "not a folder"},
        {"a file",
         [](const std::string& p, const std::string&) {
             ASSERT_EQ(std::system(("touch '" + p + "'").c_str()), 0);
         },
         "not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root_ + "/" + std::to_string(&c - cases);
        c.make(path, root_);
        const unsigned before = modeOf(path);
        std::string why;
        EXPECT_FALSE(MakePrivateFolder(path, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(modeOf(path), before);
    }
}

TEST_F(PrivateFolderTest, AnotherUsersFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    const std::string folder = root_ + "/theirs";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    std::string why;
    EXPECT_FALSE(MakePrivateFolder(folder, why));
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
}

}  // namespace
}  // namespace qx::platform
