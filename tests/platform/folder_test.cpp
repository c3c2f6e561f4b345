// A data folder shared with another user: what that user plants where the program makes, writes
// or removes its files is refused, never followed, and nothing outside the folder changes; what
// the program makes in a folder its group shares gets the group's access whatever the umask.
#include "platform/folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/profile.h"
#include "platform/whole_file.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

namespace qx::platform {
namespace {

namespace fs = std::filesystem;
using Kind = Obstacle::Kind;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Entry {
    bool exists = false;
    bool link = false;
    unsigned mode = 0;
    gid_t group = 0;
};

Entry entryAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {true, S_ISLNK(st.st_mode), st.st_mode & 07777u, st.st_gid};
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SharedWithAnotherUser : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::canActAsAnotherUser()) GTEST_SKIP() << "only root can act as another user";
        shared_ = test::SharedFolder(dir_.path().string(), "shared");
        ASSERT_FALSE(shared_.empty());
        // What the user has outside the shared folder: a file and a folder that only the user
        // may reach, named by whatever the other user plants.
        outside_ = dir_.file("outside");
        ASSERT_EQ(::mkdir(outside_.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((outside_ + "/folder").c_str(), 0700), 0);
        writeText(victim(), "the user's own file");
    }

    std::string in(const std::string& name) const { return shared_ + "/" + name; }
    std::string victim() const { return outside_ + "/victim"; }
    // Nothing outside changed: the file as it was, nothing new beside it or in the folder.
    void expectOutsideUntouched() const {
        EXPECT_EQ(readText(victim()), "the user's own file");
        EXPECT_EQ(namesIn(outside_), (std::vector<std::string>{"folder", "victim"}));
        EXPECT_TRUE(namesIn(outside_ + "/folder").empty());
    }
    // The other user puts a link named `name` in the shared folder, leading to `target`.
    void plantLink(const std::string& name, const std::string& target) const {
        const std::string path = in(name);
        ASSERT_TRUE(
            test::asOtherUser([&] { return ::symlink(target.c_str(), path.c_str()) == 0; }));
    }
    // The other user makes a file or a folder of its own named `name`, with `mode`.
    void plantOwn(const std::string& name, bool folder, mode_t mode) const {
        const std::string path = in(name);
        ASSERT_TRUE(test::asOtherUser([&] {
            if (folder) {
                if (::mkdir(path.c_str(), 0700) != 0) return false;
            } else if (!(std::ofstream(path) << "theirs")) {
                return false;
            }
            return ::chmod(path.c_str(), mode) == 0;
        }));
    }
    // The shared folder emptied for the next case.
    void clearShared() const {
        for (const auto& entry : fs::directory_iterator(shared_)) fs::remove_all(entry.path());
    }

    test::TempDir dir_;
    std::string shared_;
    std::string outside_;
};

TEST_F(SharedWithAnotherUser, LinksWhereTheProgramWritesAreRefusedAndNotFollowed) {
    struct Case {
        const char* what;
        const char* name;
        bool toFolder;  // the link leads to the user's folder outside, else to the file
        bool dangling;  // it leads to a name outside that does not exist yet
        // What the user's program does there; the Windows number it ends with.
        std::function<WinError(const std::string& shared, const std::string& name)> act;
        WinError expected;
    };
    const Case cases[] = {
        {"a table made over a link to a file", "notes.dbf", false, false,
         [](const std::string& s, const std::string& n) { return File().create(s + "/" + n); },
         kErrStoppedOnSymlink},
        {"a table made over a link to nowhere", "notes.dbf", false, true,
         [](const std::string& s, const std::string& n) { return File().create(s + "/" + n); },
         kErrStoppedOnSymlink},
        {"a table of the folder opened for writing", "notes.dbt", false, false,
         [](const std::string& s, const std::string& n) {
             return File().open(s + "/" + n, kAccessReadWrite | kShareDenyNone);
         },
         kErrStoppedOnSymlink},
        {"the settings written", "config.cfg", false, false,
         [](const std::string& s, const std::string& n) {
             ProfileFile config(s + "/" + n);
             return config.writeString("Status", "TerminatedOK", "0") ? kErrSuccess
                                                                      : config.problem().code;
         },
         kErrStoppedOnSymlink},
        {"a file written whole", "xpad-imported", false, true,
         [](const std::string& s, const std::string& n) {
             return replaceWithText(s + "/" + n, "text");
         },
         kErrStoppedOnSymlink},
        {"the folder's lock", kFolderLockFile, false, true,
         [](const std::string& s, const std::string&) {
             const FolderLock lock(s);
             return lock.held() ? kErrSuccess : lock.problem().code;
         },
         kErrStoppedOnSymlink},
        {"the backup folder", "Backup", true, false,
         [](const std::string& s, const std::string& n) {
             Folder data;
             Folder backup;
             if (const Obstacle problem = data.open(s)) return problem.code;
             return backup.openSub(data, n).code;
         },
         kErrStoppedOnSymlink},
        {"a file deleted goes as the link", "notes.mdx", false, false,
         [](const std::string& s, const std::string& n) { return deleteFile(s + "/" + n); },
         kErrSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = c.toFolder   ? outside_ + "/folder"
                                   : c.dangling ? outside_ + "/made-through-the-link"
                                                : victim();
        plantLink(c.name, target);
        EXPECT_EQ(c.act(shared_, c.name), c.expected);
        expectOutsideUntouched();
        // A refusal leaves the link where it was; a delete takes the link, never its file.
        EXPECT_EQ(entryAt(in(c.name)).link, c.expected != kErrSuccess);
        clearShared();
    }
}

TEST_F(SharedWithAnotherUser, AnotherUsersEntriesAreUsedOnlyWhereAnOrdinaryUserCouldWrite) {
    struct Case {
        const char* what;
        const char* name;
        bool folder;
        mode_t mode;
        bool usable;
    };
    // Root may write anything; the program does not, for root either. The other user's group is
    // not root's, so the permissions of everybody decide.
    const Case cases[] = {
        {"lock file that only its owner may write", kFolderLockFile, false, 0644, false},
        {"lock file that everybody may write", kFolderLockFile, false, 0666, true},
        {"lock file of the other user's group", kFolderLockFile, false, 0660, false},
        {"backup folder that only its owner may write", "Backup", true, 0755, false},
        {"backup folder of the other user's group", "Backup", true, 02770, false},
        {"backup folder that everybody may write", "Backup", true, 0777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plantOwn(c.name, c.folder, c.mode);
        Obstacle problem;
        if (c.folder) {
            Folder data;
            Folder backup;
            ASSERT_FALSE(data.open(shared_));
            problem = backup.openSub(data, c.name);
            if (!problem) {
                File copy;
                EXPECT_EQ(copy.create(backup, "Notes.dbf"), kErrSuccess);
            }
        } else {
            const FolderLock lock(shared_);
            EXPECT_EQ(lock.held(), c.usable);
            problem = lock.problem();
        }
        if (c.usable) {
            EXPECT_FALSE(problem) << problem.path;
        } else {
            EXPECT_EQ(problem.kind, Kind::Foreign);
            EXPECT_EQ(problem.path, in(c.name));
            EXPECT_EQ(problem.folder, c.folder);
            EXPECT_EQ(userName(problem.owner), "nobody");
            // Nothing was written into it.
            if (c.folder)
                EXPECT_TRUE(namesIn(in(c.name)).empty());
            else
                EXPECT_EQ(readText(in(c.name)), "theirs");
        }
        clearShared();
    }
}

TEST_F(SharedWithAnotherUser, ATableOfAnotherUserIsNeitherEmptiedNorMadeAnew) {
    plantOwn("notes.dbf", false, 0644);
    File table;
    EXPECT_EQ(table.create(in("notes.dbf")), kErrAccessDenied);
    EXPECT_EQ(readText(in("notes.dbf")), "theirs");
    Folder shared;
    ASSERT_FALSE(shared.open(shared_));
    const Obstacle problem = shared.refusal("notes.dbf", kErrAccessDenied);
    EXPECT_EQ(problem.kind, Kind::Foreign);
    EXPECT_EQ(problem.owner, test::kOtherUser);
}

TEST(Links, TheUsersOwnLinksStillLead) {
    // The data folder may be a link the user made, and so may a table the user linked in; what
    // the program makes is made by its name all the same.
    test::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("real", dir.file("data").c_str()), 0);
    File made;
    ASSERT_EQ(made.create(dir.file("data/notes.dbf")), kErrSuccess);
    made.close();
    EXPECT_TRUE(entryAt(dir.file("real/notes.dbf")).exists);
    ASSERT_EQ(::symlink("../real/notes.dbf", dir.file("real/linked.dbf").c_str()), 0);
    File linked;
    EXPECT_EQ(linked.open(dir.file("data/linked.dbf"), kAccessReadWrite | kShareDenyNone),
              kErrSuccess);
    EXPECT_TRUE(linked.stillAtPath());
    linked.close();
    EXPECT_EQ(File().create(dir.file("data/linked.dbf")), kErrStoppedOnSymlink);
    EXPECT_EQ(replaceWithText(dir.file("data/linked.dbf"), "x"), kErrStoppedOnSymlink);
    EXPECT_EQ(readText(dir.file("real/notes.dbf")), "");
}

TEST(TeamFolders, WhatIsMadeGetsTheFoldersGroupAndGroupAccessWhateverTheUmask) {
    if (!test::canActAsAnotherUser()) GTEST_SKIP() << "only root can give a folder a group";
    struct Case {
        const char* what;
        mode_t folderMode;
        bool team;
    };
    const Case cases[] = {
        {"a team folder, setgid", 02770, true},
        {"a team folder without setgid", 0770, true},
        {"a folder of the user alone", 0700, false},
        {"a folder everybody may write", 01777, false},
    };
    const mode_t oldMask = ::umask(077);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string folder = test::SharedFolder(dir.path().string(), "data", c.folderMode);
        ASSERT_FALSE(folder.empty());
        writeText(folder + "/kept.cfg", "[S]\n");
        ASSERT_EQ(::chmod((folder + "/kept.cfg").c_str(), 0600), 0);

        File table;
        ASSERT_EQ(table.create(folder + "/notes.dbf"), kErrSuccess);
        Folder data;
        ASSERT_FALSE(data.open(folder));
        File temp;
        std::string tempName;
        ASSERT_EQ(temp.createUnique(data, ".part-", tempName), kErrSuccess);
        {
            const FolderLock lock(folder);
            ASSERT_TRUE(lock.held());
        }
        ASSERT_EQ(replaceWithText(folder + "/config.cfg", "[S]\n"), kErrSuccess);
        ASSERT_EQ(replaceWithText(folder + "/kept.cfg", "[T]\n"), kErrSuccess);
        Folder backup;
        ASSERT_FALSE(backup.openSub(data, "Backup"));
        File copy;
        ASSERT_EQ(copy.create(backup, "Notes.dbf"), kErrSuccess);

        const gid_t group = c.team ? test::kOtherGroup : ::getegid();
        const mode_t file = c.team ? 0660 : 0600;
        for (const std::string name : {"notes.dbf", tempName.c_str(), kFolderLockFile, "config.cfg",
                                       "kept.cfg", "Backup/Notes.dbf"}) {
            SCOPED_TRACE(name);
            const Entry entry = entryAt(folder + "/" + name);
            EXPECT_EQ(entry.mode, file);
            EXPECT_EQ(entry.group, group);
        }
        const Entry made = entryAt(folder + "/Backup");
        EXPECT_EQ(made.mode, c.team ? 0770 | (c.folderMode & S_ISGID) : 0700);
        EXPECT_EQ(made.group, group);
    }
    ::umask(oldMask);
}

}  // namespace
}  // namespace qx::platform
