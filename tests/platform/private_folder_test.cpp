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

// Whoever may rename a folder on the way could put a folder of their own in the private one's
// place: every folder above must be the user's or root's, and writable by nobody else unless
// sticky. Links on the way are resolved, and the real path is what the caller gets to use.
TEST_F(PrivateFolderTest, TheFoldersAboveAreJudgedAlongTheRealPath) {
    struct Case {
        const char* name;
        mode_t above;        // the mode of a folder on the way; 0: none made
        const char* reason;  // nullptr: trusted
    };
    const Case cases[] = {
        {"writable by others above", 0757, "can be changed by other users"},
        {"writable by the group above", 0770, "can be changed by other users"},
        {"sticky and writable by all above", 01777, nullptr},
        {"missing folders above", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string above = root_ + "/" + std::to_string(&c - cases);
        if (c.above != 0) {
            ASSERT_EQ(::mkdir(above.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(above.c_str(), c.above), 0);
            ASSERT_EQ(::mkdir((above + "/deeper").c_str(), 0700), 0);
        }
        const std::string folder = above + "/deeper/locks";
        std::string why;
        std::string real;
        EXPECT_EQ(MakePrivateFolder(folder, why, &real), c.reason == nullptr) << why;
        if (c.reason) {
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
            EXPECT_NE(why.find(above), std::string::npos) << why;
        } else {
            EXPECT_EQ(real, folder);
            EXPECT_EQ(modeOf(folder), 0700u);
        }
    }
    // The missing folders on the way were made for the user alone.
    EXPECT_EQ(modeOf(root_ + "/3"), 0700u);
    EXPECT_EQ(modeOf(root_ + "/3/deeper"), 0700u);

    // A link on the way, here in a folder others may write: the private folder is named by where
    // the link leads, so that whoever changes the link later leads nobody astray.
    const std::string shared = root_ + "/shared";
    const std::string mine = root_ + "/mine";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(mine.c_str(), (shared + "/link").c_str()), 0);
    std::string why;
    std::string real;
    ASSERT_TRUE(MakePrivateFolder(shared + "/link/locks", why, &real)) << why;
    EXPECT_EQ(real, mine + "/locks");

    EXPECT_FALSE(MakePrivateFolder("relative/locks", why));
    EXPECT_NE(why.find("not an absolute path"), std::string::npos) << why;
}

TEST_F(PrivateFolderTest, AnotherUsersFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    const std::string folder = root_ + "/theirs";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    std::string why;
    EXPECT_FALSE(MakePrivateFolder(folder, why));
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
    // Nor is a folder of the user's inside one of another user's, who could swap it.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_FALSE(MakePrivateFolder(folder + "/mine", why));
    EXPECT_NE(why.find(folder + " belongs to another user"), std::string::npos) << why;
}

}  // namespace
}  // namespace qx::platform
