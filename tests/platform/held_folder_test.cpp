#include "platform/held_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qx::platform {
namespace {

using test::ChildProcess;
namespace fs = std::filesystem;

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class HeldFolderTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir_.file(name); }

    test::TempDir dir_;
};

TEST_F(HeldFolderTest, APrivatePathIsMadeForTheUserAloneWithItsFiles) {
    const std::string base = path("state/deeper");
    const mode_t old = ::umask(0);  // a careless umask must not open anything up
    HeldFolder folder;
    std::string why;
    const bool made = folder.openPrivate(base, {"tackvelle", "recovery"}, why);
    ::umask(old);
    ASSERT_TRUE(made) << why;
    EXPECT_EQ(folder.path(), base + "/tackvelle/recovery/");
    for (const char* made :
         {"state", "state/deeper", "state/deeper/tackvelle", "state/deeper/tackvelle/recovery"})
        EXPECT_EQ(modeOf(path(made)), 0700u) << made;

    ASSERT_EQ(folder.replaceFile("note", "note.tmp", "first"), kErrSuccess);
    ASSERT_EQ(folder.replaceFile("note", "note.tmp", "second"), kErrSuccess);
    EXPECT_EQ(readText(folder.path() + "note"), "second");
    EXPECT_EQ(modeOf(folder.path() + "note"), 0600u);
    EXPECT_FALSE(fs::exists(folder.path() + "note.tmp"));
    // And it is trusted the next time.
    HeldFolder again;
    EXPECT_TRUE(again.openPrivate(base, {"tackvelle", "recovery"}, why)) << why;
}

TEST_F(HeldFolderTest, WhatStandsInAPrivatePathIsRefusedAndNothingGoesThroughIt) {
    struct Case {
        const char* name;
        std::function<void(const std::string& base, const std::string& elsewhere)> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"a link to a folder of the user's",
         [](const std::string& base, const std::string& elsewhere) {
             fs::create_directories(base);
             ASSERT_EQ(::symlink(elsewhere.c_str(), (base + "/tackvelle").c_str()), 0);
         },
         "tackvelle is a link"},
        {"a link one folder further down",
         [](const std::string& base, const std::string& elsewhere) {
             ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
             ASSERT_EQ(::mkdir((base + "/tackvelle").c_str(), 0700), 0);
             ASSERT_EQ(::symlink(elsewhere.c_str(), (base + "/tackvelle/recovery").c_str()), 0);
         },
         "recovery is a link"},
        {"a folder open to others",
         [](const std::string& base, const std::string&) {
             ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
             ASSERT_EQ(::mkdir((base + "/tackvelle").c_str(), 0700), 0);
             ASSERT_EQ(::chmod((base + "/tackvelle").c_str(), 01777), 0);
         },
         "open to other users"},
        {"a file",
         [](const std::string& base, const std::string&) {
             ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
             writeText(base + "/tackvelle", "x");
         },
         "not a folder"},
        {"another user's folder",
         [](const std::string& base, const std::string&) {
             ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
             ASSERT_EQ(::mkdir((base + "/tackvelle").c_str(), 0700), 0);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown((base + "/tackvelle").c_str(), 65534, 65534), 0);
             }
         },
         "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.reason) == "belongs to another user" && ::geteuid() != 0) continue;
        const std::string base = path(std::to_string(&c - cases));
        const std::string elsewhere = base + "-elsewhere";
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
        c.plant(base, elsewhere);
        HeldFolder folder;
        std::string why;
        EXPECT_FALSE(folder.openPrivate(base, {"tackvelle", "recovery"}, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_FALSE(folder.isOpen());
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

TEST_F(HeldFolderTest, TheFolderHeldStaysTheOneOpened) {
    ASSERT_EQ(::mkdir(path("Recovery").c_str(), 0755), 0);
    HeldFolder folder;
    ASSERT_EQ(folder.open(path("Recovery")), HeldFolder::Open::Done);
    // Somebody moves it away and puts a link to another folder in its place.
    ASSERT_EQ(::rename(path("Recovery").c_str(), path("moved").c_str()), 0);
    ASSERT_EQ(::mkdir(path("work").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(path("work").c_str(), path("Recovery").c_str()), 0);
    ASSERT_EQ(folder.replaceFile("note", "note.tmp", "text"), kErrSuccess);
    EXPECT_EQ(readText(path("moved/note")), "text");
    EXPECT_TRUE(fs::is_empty(path("work")));

    HeldFolder link;
    EXPECT_EQ(link.open(path("Recovery")), HeldFolder::Open::Link);
    EXPECT_EQ(link.open(path("none")), HeldFolder::Open::Missing);
    writeText(path("file"), "");
    EXPECT_EQ(link.open(path("file")), HeldFolder::Open::NotAFolder);
}

TEST_F(HeldFolderTest, OnlyRegularFilesAreReadAndNeverPastTheLimit) {
    constexpr std::size_t kLimit = 1000;
    ASSERT_EQ(::mkdir(path("f").c_str(), 0700), 0);
    const std::string f = path("f") + "/";
    ASSERT_EQ(::symlink("/dev/zero", (f + "zero").c_str()), 0);
    writeText(path("outside"), "outside");
    ASSERT_EQ(::symlink(path("outside").c_str(), (f + "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((f + "pipe").c_str(), 0600), 0);  // an open for reading would wait
    ASSERT_EQ(::mkdir((f + "folder").c_str(), 0700), 0);
    writeText(f + "huge", "");
    fs::resize_file(f + "huge", std::uintmax_t{1} << 32);  // four gigabytes, none of them on disk
    writeText(f + "over", std::string(kLimit + 1, 'o'));
    writeText(f + "full", std::string(kLimit, 'f'));
    struct Case {
        const char* name;
        HeldFolder::Read expected;
    };
    const Case cases[] = {
        {"zero", HeldFolder::Read::NotAFile}, {"link", HeldFolder::Read::NotAFile},
        {"pipe", HeldFolder::Read::NotAFile}, {"folder", HeldFolder::Read::NotAFile},
        {"huge", HeldFolder::Read::TooLarge}, {"over", HeldFolder::Read::TooLarge},
        {"full", HeldFolder::Read::Done},     {"missing", HeldFolder::Read::Missing},
    };
    HeldFolder folder;
    ASSERT_EQ(folder.open(f), HeldFolder::Open::Done);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = "left over";
        FileIdentity id;
        EXPECT_EQ(folder.readFile(c.name, kLimit, bytes, &id), c.expected);
        EXPECT_EQ(bytes, c.expected == HeldFolder::Read::Done ? std::string(kLimit, 'f') : "");
        if (c.expected != HeldFolder::Read::Missing) {
            EXPECT_TRUE(id.ours);
        }
    }
}

TEST_F(HeldFolderTest, OnlyTheRegularFileNamedIsRemoved) {
    ASSERT_EQ(::mkdir(path("f").c_str(), 0700), 0);
    const std::string f = path("f") + "/";
    writeText(path("target"), "kept");
    ASSERT_EQ(::symlink(path("target").c_str(), (f + "a.tmp").c_str()), 0);
    ASSERT_EQ(::mkdir((f + "b.tmp").c_str(), 0700), 0);
    writeText(f + "c.tmp", "mine");
    HeldFolder folder;
    ASSERT_EQ(folder.open(f), HeldFolder::Open::Done);
    EXPECT_NE(folder.removeFile("a.tmp"), kErrSuccess);
    EXPECT_NE(folder.removeFile("b.tmp"), kErrSuccess);
    EXPECT_TRUE(fs::is_symlink(f + "a.tmp"));
    EXPECT_EQ(readText(path("target")), "kept");
    EXPECT_TRUE(fs::is_directory(f + "b.tmp"));

    // With the file read, only that file: one put in its place since stays.
    std::string bytes;
    FileIdentity read;
    ASSERT_EQ(folder.readFile("c.tmp", 100, bytes, &read), HeldFolder::Read::Done);
    ASSERT_EQ(::rename((f + "c.tmp").c_str(), (f + "c.old").c_str()), 0);
    writeText(f + "c.tmp", "someone else's");
    EXPECT_NE(folder.removeFile("c.tmp", &read), kErrSuccess);
    EXPECT_EQ(readText(f + "c.tmp"), "someone else's");
    ASSERT_EQ(folder.readFile("c.tmp", 100, bytes, &read), HeldFolder::Read::Done);
    EXPECT_EQ(folder.removeFile("c.tmp", &read), kErrSuccess);
    EXPECT_FALSE(fs::exists(f + "c.tmp"));

    // A rename never replaces, and moves a link itself.
    EXPECT_EQ(folder.renameFile("a.tmp", "c.old"), kErrFileExists);
    EXPECT_EQ(folder.renameFile("a.tmp", "a.aside"), kErrSuccess);
    EXPECT_TRUE(fs::is_symlink(f + "a.aside"));
    EXPECT_EQ(readText(path("target")), "kept");
}

TEST_F(HeldFolderTest, ALockIsHeldUntilItsProcessEnds) {
    HeldFolder folder;
    std::string why;
    ASSERT_TRUE(folder.openPrivate(path("state"), {"locks"}, why)) << why;
    ChildProcess holder([&](const ChildProcess::Report& report) {
        HeldLock lock;
        report(lock.tryLock(folder, "copy.lock", "holder") == HeldLock::Result::Locked ? 1 : 0);
    });
    ASSERT_EQ(holder.result(), 1u);
    HeldLock lock;
    EXPECT_EQ(lock.tryLock(folder, "copy.lock"), HeldLock::Result::HeldElsewhere);
    EXPECT_EQ(readText(folder.path() + "copy.lock"), "holder");
    holder.kill();
    // A killed holder leaves its file, which the next one takes over, and removes on release.
    ASSERT_EQ(lock.tryLock(folder, "copy.lock", "next"), HeldLock::Result::Locked);
    EXPECT_EQ(readText(folder.path() + "copy.lock"), "next");
    lock.release();
    EXPECT_FALSE(fs::exists(folder.path() + "copy.lock"));

    // A link in the lock file's place is never followed.
    writeText(path("elsewhere"), "kept");
    ASSERT_EQ(::symlink(path("elsewhere").c_str(), (folder.path() + "link.lock").c_str()), 0);
    EXPECT_EQ(lock.tryLock(folder, "link.lock", "x"), HeldLock::Result::Failed);
    EXPECT_EQ(readText(path("elsewhere")), "kept");
}

}  // namespace
}  // namespace qx::platform
