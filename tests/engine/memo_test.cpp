// Memo files: the three layouts byte by byte, streams, the dBASE IV free chain, the line-oriented
// interface, packing, the memo lock, and damaged files.
#include "engine/memo.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>

#include "engine/pack.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "support/engine_fixture.h"

namespace qx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bounds-checks the field's last byte with at() and then steps back three, so a file that is too
// short throws std::out_of_range instead of being read past its end.
std::uint32_t le32(const Bytes& f, std::size_t at) {
    return codec::getLe32(&f.at(at + 3) - 3);
}
// The bytes are widened to 32 unsigned bits before the shift. Left as they are they would promote
// to int, and a high byte of 0x80 or more shifted by 24 would not fit there.
std::uint32_t be32(const Bytes& f, std::size_t at) {
    return (std::uint32_t{f.at(at)} << 24) | (std::uint32_t{f.at(at + 1)} << 16) |
           (std::uint32_t{f.at(at + 2)} << 8) | f.at(at + 3);
}
// Clamps n to what is left of the file, so a caller that passes more than it expects, such as 100
// for "kept\x1A", also proves that nothing follows the text. The start must lie inside the file,
// or at() throws.
std::string textAt(const Bytes& f, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(&f.at(at)), std::min(n, f.size() - at));
}

// A memo file of the dBASE IV layout laid out by hand: header, free groups, live groups.
class Dbt4 {
  public:
    // The buffer holds at least 24 bytes whatever the arguments, because the body writes up to
    // byte 21. With a block size of 0 the product is 0 and the file still gets its bare header.
    Dbt4(std::uint32_t firstFree, std::uint32_t blocks, std::uint16_t blockSize = 512)
        : bytes_(std::max<std::size_t>(std::size_t{blocks} * blockSize, 24), 0),
          blockSize_(blockSize) {
        put32(0, firstFree);
        bytes_[18] = 0x02;
        bytes_[19] = 0x01;
        codec::putLe16(&bytes_[20], blockSize);
    }
    // A free group starts with the block number of the next group, followed by its own length in
    // blocks. Nothing grows here, so the block must lie within the size given to the constructor.
    Dbt4& freeGroup(std::uint32_t block, std::uint32_t next, std::uint32_t count) {
        put32(offset(block), next);
        put32(offset(block) + 4, count);
        return *this;
    }
    // The stored length counts the 8-byte group header too: "live memo" has 9 characters and is
    // stored as 17. The file grows just to the end of the text, not to a block boundary.
    Dbt4& group(std::uint32_t block, const std::string& text) {
        const std::size_t at = offset(block);
        grow(at + 8 + text.size());
        const std::uint8_t mark[4] = {0xFF, 0xFF, 0x08, 0x00};
        std::memcpy(&bytes_[at], mark, 4);
        put32(at + 4, static_cast<std::uint32_t>(text.size() + 8));
        std::memcpy(&bytes_[at + 8], text.data(), text.size());
        return *this;
    }
    // Overwrites bytes at a file offset and leaves the rest alone, which lets a case damage one
    // field of a valid group. raw(516, "\xFF\x7F") over a length of 108 replaces the two low bytes
    // and gives 0x7FFF, that is 32767.
    Dbt4& raw(std::size_t at, const std::string& text) {
        grow(at + text.size());
        std::memcpy(&bytes_[at], text.data(), text.size());
        return *this;
    }
    // Belongs last in a chain of calls, since group() and raw() would extend the file again.
    Dbt4& truncate(std::size_t size) {
        bytes_.resize(size);
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }

  private:
    std::size_t offset(std::uint32_t block) const { return std::size_t{block} * blockSize_; }
    void grow(std::size_t size) {
        if (bytes_.size() < size) bytes_.resize(size, 0);
    }
    // No bounds check: the caller has to have the four bytes in place, through the constructor's
    // size or a grow() before it.
    void put32(std::size_t at, std::uint32_t v) { codec::putLe32(&bytes_[at], v); }
    Bytes bytes_;
    std::uint32_t blockSize_;
};

class MemoTest : public test::EngineTest {
  protected:
    // The files a pack writes beside the table before it switches them in (none once it ended).
    std::vector<std::string> packFilesLeft() const {
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            // The extension is upper-cased first, so a leftover file is found whichever case it
            // was written in.
            const std::string ext = platform::ansiUpper(e.path().extension().string());
            if (ext == ".DB$" || ext == ".DT$" || ext == ".MX$" || ext == ".PK$" || ext == ".$$$")
                left.push_back(e.path().filename().string());
        }
        return left;
    }
    // A fresh engine for the next case of a table of cases.
    static void restart() {
        ResetEngine();
        SetErrorReporting(false);
    }
    // NAME C(10), NOTE M; one record per pointer (0: none). The table stays closed.
    std::string table(const std::string& name, const std::vector<std::int32_t>& pointers = {}) {
        // The memo layout follows engineSettings(), so a test that wants another version byte or
        // block size sets it before calling this. Without pointers the table has no records.
        const std::string path = create(name, {{"name", 'C', 10, 0}, {"note", 'M', 10, 0}});
        if (pointers.empty()) return path;
        use(path + " EXCLUSIVE");
        for (std::size_t i = 0; i < pointers.size(); ++i) {
            ClearRecord();
            setC(1, "r" + std::to_string(i + 1));
            // The pointer is stored as given and not compared with the memo file, which lets a
            // test point a record at a block that it lays out afterwards.
            setInt(2, pointers[i]);
            Append();
            EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        }
        USE("");
        return path;
    }
    std::string memoFile(const std::string& tablePath, const char* ext = ".dbt") const {
        return std::filesystem::path(tablePath).replace_extension(ext).string();
    }

    // Writes one memo through the stream and returns its block, but leaves the record alone;
    // storePointer() does that. The text is taken by value because WriteBlobStream() may convert
    // the buffer it is handed. Mode 2 opens for writing, mode 1 for reading.
    static std::int32_t streamWrite(std::int32_t oldBlock, std::string text,
                                    bool translate = false) {
        const std::int32_t block = CreateBlobDescriptor(translate, oldBlock, 2);
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        EXPECT_EQ(WriteBlobStream(text.data(), static_cast<std::int32_t>(text.size())),
                  static_cast<std::int32_t>(text.size()));
        DestroyBlobDescriptor();
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        return block;
    }
    // Reads until a piece comes back empty. An error would end the loop in the same way, so the
    // error code is checked after it. Block 0 passes as well and gives an empty string.
    static std::string streamRead(std::int32_t block, bool translate = false) {
        EXPECT_EQ(CreateBlobDescriptor(translate, block, 1), block) << ErrorMessage();
        std::string text;
        char piece[700];  // not a multiple of any block size
        for (std::int32_t n; (n = ReadBlobStream(piece, sizeof piece)) > 0;) text.append(piece, n);
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        DestroyBlobDescriptor();
        return text;
    }
    // EditMemo_CloseMemo() takes its text from the shared table behind MemoLines(), so what an
    // earlier read or write left there is cleared first. The flag false marks a hard break; lines
    // are joined by CR LF, with none after the last.
    static std::int32_t lineWrite(const std::vector<std::string>& lines, std::int32_t oldBlock) {
        MemoLines().clear();
        for (const std::string& line : lines) MemoLines().push_back({line, false});
        const std::int32_t block = EditMemo_CloseMemo(oldBlock);
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        return block;
    }
    static std::vector<std::string> lineTexts() {
        std::vector<std::string> texts;
        for (const MemoLine& line : MemoLines()) texts.push_back(line.text);
        return texts;
    }
    // Replace() is the moment at which the engine may give the blocks of the old memo back, so
    // tests compare the memo file before and after this call. The ASSERT macros need a function
    // returning void and leave just this helper, not the test.
    static void storePointer(std::int32_t record, std::int32_t block) {
        GO(record);
        ASSERT_TRUE(RLock());
        setInt(2, block);
        Replace();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        Unlock();
    }
};

// --- the dBASE IV layout --------------------------------------------------------------------

TEST_F(MemoTest, NewMemoFileIsTheTwentyFourByteHeader) {
    const std::string path = table("notes.dbf");
    EXPECT_EQ(readFile(path)[0], 0x8B);
    const Bytes f = readFile(dir_.file("notes.dbt"));
    ASSERT_EQ(f.size(), 24u);
    // Block 0 belongs to the header, so the first free block of a new file is 1 although the file
    // ends at byte 24, long before block 1 would start.
    EXPECT_EQ(le32(f, 0), 1u);
    EXPECT_EQ(le32(f, 4), 0u);
    // The table's base name without its extension, filled up with zeros. The explicit length keeps
    // those zeros in the expected string.
    EXPECT_EQ(textAt(f, 8, 8), std::string("notes\0\0\0", 8));
    EXPECT_EQ(f[16], 0);
    EXPECT_EQ(f[17], 0);
    EXPECT_EQ(f[18], 0x02);
    EXPECT_EQ(f[19], 0x01);
    EXPECT_EQ(codec::getLe16(&f[20]), 512);
    EXPECT_EQ(codec::getLe16(&f[22]), 0);
    use(path);
    EXPECT_EQ(GetMemoType(), 0x8B);
}

TEST_F(MemoTest, StreamedMemoGoesToBlockOneWithAGroupHeader) {
    const std::string path = table("notes.dbf", {0});
    use(path);
    std::string text(1000, ' ');
    // The alphabet repeats every 26 characters, which does not divide the block size, so a piece
    // stored at the wrong place would show up in the comparison.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    const std::int32_t block = streamWrite(0, text);
    EXPECT_EQ(block, 1);
    storePointer(1, block);
    EXPECT_EQ(Peek(2, 1), "         1");

    const Bytes f = readFile(dir_.file("notes.dbt"));
    // Block 0 is now filled to 512 bytes, then come the group header and the text, and the file
    // ends there unpadded. The 1008 bytes occupy blocks 1 and 2, so the next memo starts at block
    // 3.
    ASSERT_EQ(f.size(), 512u + 8 + 1000);
    // 0x7FFFFFFF is the end-of-chain mark: after a streamed write to a new file there is no free
    // group. A line-oriented write leaves the block number of the file's end here instead.
    EXPECT_EQ(le32(f, 0), 0x7FFFFFFFu);
    EXPECT_EQ(le32(f, 512), 0x0008FFFFu);  // FF FF 08 00
    EXPECT_EQ(le32(f, 516), 1008u);
    EXPECT_EQ(textAt(f, 520, 1000), text);
    EXPECT_EQ(streamRead(getInt(2)), text);
}

// The old memo stays whole until the record points at the new one; only then do its blocks
// become a free group. (Before, the stream gave them back when it was created, and a record
// written later, or never, pointed at a free group meanwhile.)
TEST_F(MemoTest, RewriteThroughTheStreamAppendsAndGivesTheOldBlocksBackOnceTheRecordIsWritten) {
    use(table("notes.dbf", {0}));
    const std::int32_t first = streamWrite(0, std::string(1000, 'a'));
    ASSERT_EQ(first, 1);
    storePointer(1, first);
    const std::int32_t second = streamWrite(first, "the new text");
    // The old group has 1008 bytes and fills blocks 1 and 2, so the append lands on block 3.
    EXPECT_EQ(second, 3);

    Bytes f = readFile(dir_.file("notes.dbt"));
    ASSERT_EQ(f.size(), 3u * 512 + 8 + 12);
    // The counter at byte 32 grows by the blocks of the memo being replaced, here two, and does so
    // at the write, before the record changes. Freeing the blocks is a separate, later step.
    EXPECT_EQ(le32(f, 32), 2u);
    EXPECT_EQ(le32(f, 0), 0x7FFFFFFFu);
    EXPECT_EQ(le32(f, 3 * 512 + 4), 20u);
    // Not yet given back: the record still points at it.
    EXPECT_EQ(le32(f, 512), 0x0008FFFFu);
    EXPECT_EQ(le32(f, 516), 1008u);
    EXPECT_EQ(streamRead(first), std::string(1000, 'a'));

    storePointer(1, second);
    f = readFile(dir_.file("notes.dbt"));
    // The old group became a free group of two blocks, the whole chain.
    EXPECT_EQ(le32(f, 0), 1u);
    EXPECT_EQ(le32(f, 512), 0x7FFFFFFFu);
    EXPECT_EQ(le32(f, 516), 2u);
    EXPECT_EQ(le32(f, 32), 2u);
    EXPECT_EQ(streamRead(second), "the new text");
    // Again: the counter keeps adding.
    storePointer(1, streamWrite(second, "third"));
    f = readFile(dir_.file("notes.dbt"));
    // The replaced memo had 8 + 12 = 20 bytes, one block, so the counter goes from 2 to 3 and
    // block 3 becomes a free group of one block at the head of the chain.
    EXPECT_EQ(le32(f, 32), 3u);
    EXPECT_EQ(le32(f, 0), 3u);
    EXPECT_EQ(le32(f, 3 * 512 + 4), 1u);
}

TEST_F(MemoTest, StreamThatWritesNothingLeavesNoGroupHeader) {
    use(table("notes.dbf"));
    // The block number is handed out before anything is written, so a caller gets 1 even though no
    // group ever appears there. Opening for writing already pads the header to a full block.
    const std::int32_t block = CreateBlobDescriptor(false, 0, 2);
    EXPECT_EQ(block, 1);
    DestroyBlobDescriptor();
    EXPECT_EQ(EngineErrorCode(), 0);
    const Bytes f = readFile(dir_.file("notes.dbt"));
    EXPECT_EQ(f.size(), 512u);  // filled to the block boundary, nothing after it
    EXPECT_EQ(le32(f, 0), 0x7FFFFFFFu);
}

TEST_F(MemoTest, BlockZeroReadsAsAnEmptyMemo) {
    use(table("notes.dbf"));
    // Here 0 is the block asked for, not a failure. As a failed call returns 0 too, the error code
    // is what tells the two apart.
    EXPECT_EQ(CreateBlobDescriptor(false, 0, 1), 0);
    EXPECT_EQ(EngineErrorCode(), 0);
    char buffer[8];
    EXPECT_EQ(ReadBlobStream(buffer, sizeof buffer), 0);
    EXPECT_EQ(SeekBlobStream(0, 2), 0);
    DestroyBlobDescriptor();
    GetMemo(0);
    EXPECT_EQ(EngineErrorCode(), 0);
    EXPECT_TRUE(MemoLines().empty());
}

TEST_F(MemoTest, ReadStopsAtTheEndOfTheMemo) {
    use(table("notes.dbf"));
    const std::string text(1000, 'r');
    const std::int32_t block = streamWrite(0, text);
    // The first memo fills blocks 1 and 2 and this one starts at block 3, byte 1536. A read of
    // 1500 bytes from byte 520 would run into it if the stored length were ignored.
    streamWrite(0, std::string(600, 'x'));  // a neighbour right after it
    ASSERT_EQ(CreateBlobDescriptor(false, block, 1), block);
    std::string buffer(1500, '\0');
    EXPECT_EQ(ReadBlobStream(buffer.data(), 1500), 1000);
    EXPECT_EQ(buffer.substr(0, 1000), text);
    EXPECT_EQ(ReadBlobStream(buffer.data(), 1500), 0);
    EXPECT_EQ(EngineErrorCode(), 0);
    DestroyBlobDescriptor();
}

TEST_F(MemoTest, SeekFromStartCurrentAndEnd) {
    use(table("notes.dbf"));
    std::string text(1000, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('0' + i % 10);
    const std::int32_t block = streamWrite(0, text);
    ASSERT_EQ(CreateBlobDescriptor(false, block, 1), block);
    char buffer[32];
    // The second argument is the origin: 0 the start, 1 the current position, 2 the end. Seeking
    // to the end by 0 therefore returns the length of the memo.
    EXPECT_EQ(SeekBlobStream(0, 2), 1000);
    EXPECT_EQ(SeekBlobStream(13, 0), 13);
    ASSERT_EQ(ReadBlobStream(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), text.substr(13, 5));
    // The position was 13, the read moved it to 18, and 2 more make 20.
    EXPECT_EQ(SeekBlobStream(2, 1), 20);
    EXPECT_EQ(SeekBlobStream(-100, 1), 0);  // never below the start
    // Ten bytes before the end of 1000, so the request for 32 bytes that follows gets just the
    // last 10.
    EXPECT_EQ(SeekBlobStream(-10, 2), 990);
    EXPECT_EQ(ReadBlobStream(buffer, 32), 10);
    EXPECT_EQ(std::string(buffer, 10), text.substr(990));
    DestroyBlobDescriptor();
}

TEST_F(MemoTest, MemoWithoutGroupHeaderRunsToTheFirstEndMarker) {
    const std::string path = table("notes.dbf", {1});
    // The literal is split after \x1A because the "a" of "after" is a hex digit and would become
    // part of the escape. With no group header there is no stored length, and the reader has to
    // find the 0x1A.
    writeFile(dir_.file("notes.dbt"), Dbt4(3, 2)
                                          .raw(512,
                                               "plain text\x1A"
                                               "after the end")
                                          .bytes());
    use(path);
    EXPECT_EQ(streamRead(1), "plain text");
    ASSERT_EQ(CreateBlobDescriptor(false, 1, 1), 1);
    // The length comes from the search for the end marker: 10 characters, although the file goes
    // on after it.
    EXPECT_EQ(SeekBlobStream(0, 2), 10);
    DestroyBlobDescriptor();
    GetMemo(1);
    EXPECT_EQ(lineTexts(), std::vector<std::string>{"plain text"});
}

// --- the free chain -------------------------------------------------------------------------

struct ChainCase {
    const char* name;
    std::uint32_t firstFree;
    std::vector<std::array<std::uint32_t, 3>> free;   // block, next, count
    std::uint32_t live;                               // a live memo the write must not touch
    std::uint32_t blocks;                             // file size in blocks
    // The group header comes on top: the write needs length + 8 bytes, rounded up to blocks of
    // 512. So 5 takes one block, 600 takes two (608 bytes) and 1100 takes three (1108 bytes).
    std::size_t length;                               // of the new text
    std::uint32_t start;                              // where the new memo must go
    std::vector<std::array<std::uint32_t, 3>> after;  // free groups (block, next, count) after it
};

TEST_F(MemoTest, LineOrientedWriteTakesFreedBlocksFromTheChain) {
    // In the first case one block is taken from the group of three at block 1, so the rest starts
    // at block 2 with a count of 2 and keeps the link 5. In the third, 600 bytes need the two
    // blocks at 3, and the link of group 1 moves from 3 to 6. Where nothing fits, the last group
    // is linked to the new end of the file: appending three blocks at 6 gives 9.
    const std::vector<ChainCase> cases = {
        {"first group, surplus stays free", 1, {{1, 5, 3}}, 4, 5, 5, 1, {{2, 5, 2}}},
        {"exact fit", 1, {{1, 5, 3}}, 4, 5, 1100, 1, {}},
        {"first too small, second fits", 1, {{1, 3, 1}, {3, 6, 2}}, 5, 6, 600, 3, {{1, 6, 1}}},
        {"nothing fits: end of file", 1, {{1, 6, 2}}, 3, 6, 1100, 6, {{1, 9, 2}}},
        {"link past the end ends the chain", 1, {{1, 0x7FFFFFFF, 2}}, 3, 4, 1100, 4, {{1, 7, 2}}},
        {"empty chain", 4, {}, 1, 4, 5, 4, {}},
        {"a live group stops the walk", 1, {{1, 3, 1}}, 3, 4, 600, 4, {{1, 6, 1}}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // The distance from the start of the vector is the case's index, which needs c to be a
        // reference and not a copy. It gives each case files of its own.
        const std::string name = "chain" + std::to_string(&c - cases.data());
        const std::string path = table(name + ".dbf", {static_cast<std::int32_t>(c.live)});
        Dbt4 file(c.firstFree, c.blocks);
        for (const auto& g : c.free) file.freeGroup(g[0], g[1], g[2]);
        file.group(c.live, "live memo");
        Bytes bytes = file.bytes();
        bytes.resize(std::size_t{c.blocks} * 512);
        // table() has created a memo file already; the hand-made one replaces it while the table
        // is closed, so the engine sees it from the next open on.
        writeFile(dir_.file(name + ".dbt"), bytes);

        use(path);
        const std::string text(c.length, 'n');
        const std::int32_t block = lineWrite({text}, 0);
        EXPECT_EQ(block, static_cast<std::int32_t>(c.start));
        const Bytes f = readFile(dir_.file(name + ".dbt"));
        EXPECT_EQ(le32(f, c.start * 512u), 0x0008FFFFu);
        EXPECT_EQ(le32(f, c.start * 512u + 4), c.length + 8);
        // The groups are looked up by block number and not by following the header, because after
        // the write the header holds the end of the file, rounded up to whole blocks: 6 * 512 +
        // 1108 bytes give 9.
        for (const auto& g : c.after) {
            EXPECT_EQ(le32(f, g[0] * 512u), g[1]) << "next of free group " << g[0];
            EXPECT_EQ(le32(f, g[0] * 512u + 4), g[2]) << "count of free group " << g[0];
        }
        // A line-oriented write ends with the first free block at the end of the file.
        EXPECT_EQ(le32(f, 0), (f.size() + 511) / 512);
        EXPECT_EQ(streamRead(block), text);
        // The one record's own memo must have survived, whichever blocks the write took.
        EXPECT_EQ(streamRead(static_cast<std::int32_t>(c.live)), "live memo");
    }
}

// Never in place: a rewrite goes to new blocks, and the old memo stays whole until the record
// points elsewhere. (Before, a memo whose group was big enough was written over, so that a write
// that stopped half way left the record on a mix of both texts.)
TEST_F(MemoTest, LineOrientedRewriteGoesToNewBlocksAndCountsTheBlocksGetMemoRead) {
    use(table("notes.dbf", {0}));
    const std::int32_t block = streamWrite(0, std::string(1000, 'o'));
    storePointer(1, block);
    // This read is what lets the line-oriented write know how many blocks it replaces: 1008 bytes
    // make two, the value expected at byte 32 further down.
    GetMemo(block);  // two blocks
    ASSERT_EQ(EngineErrorCode(), 0);
    const std::int32_t rewritten = lineWrite({"short"}, block);
    EXPECT_EQ(rewritten, 3);
    Bytes f = readFile(dir_.file("notes.dbt"));
    EXPECT_EQ(le32(f, 3 * 512 + 4), 13u);
    EXPECT_EQ(textAt(f, 3 * 512 + 8, 5), "short");
    EXPECT_EQ(le32(f, 516), 1008u);
    EXPECT_EQ(streamRead(block), std::string(1000, 'o'));
    // The new group ends at byte 1536 + 13 = 1549, in block 3, so the end of the file counted in
    // blocks is 4.
    EXPECT_EQ(le32(f, 0), 4u);
    EXPECT_EQ(le32(f, 32), 2u);
    // The record takes the new memo; the chain is empty (the first free block is the end of the
    // file), so the old blocks stay unused until a pack.
    storePointer(1, rewritten);
    EXPECT_EQ(readFile(dir_.file("notes.dbt")), f);
    // The count is used once.
    lineWrite({"again"}, rewritten);
    // No GetMemo() came before this second rewrite, and the first one used the count up, so the
    // counter stays at 2.
    EXPECT_EQ(le32(readFile(dir_.file("notes.dbt")), 32), 2u);
}

// --- the line-oriented interface ------------------------------------------------------------

TEST_F(MemoTest, GetMemoSplitsLines) {
    use(table("notes.dbf"));
    const std::string text =
        std::string("first\r\nsecond\x8D\nthird\rfourth\r\n") + std::string(300, 'x') + "\r\nlast";
    // Written through the stream, which stores the bytes as they are; the splitting below is the
    // work of GetMemo() alone.
    const std::int32_t block = streamWrite(0, text);
    GetMemo(block);
    ASSERT_EQ(EngineErrorCode(), 0);
    const std::vector<MemoLine>& lines = MemoLines();
    ASSERT_EQ(lines.size(), 7u);
    // CR LF, 0x8D LF and a lone CR each end a line. The run of 300 characters has no break in it
    // and is cut at the limit of 254, leaving 46.
    const std::vector<std::string> expected = {
        "first", "second", "third", "fourth", std::string(254, 'x'), std::string(46, 'x'), "last"};
    EXPECT_EQ(lineTexts(), expected);
    EXPECT_FALSE(lines[0].softBreak);
    EXPECT_TRUE(lines[1].softBreak);

    // Through the text file.
    setInt(2, block);
    // The text file works on the field in the record buffer: it finds the memo through the pointer
    // just set there, so neither a record nor a Replace() is needed.
    MemoTextFile file;
    AssignMemo(file, FieldAddress(2));
    file.reset();
    std::vector<std::string> read;
    for (std::string line; file.readLine(line);) read.push_back(line);
    file.close();
    EXPECT_EQ(read, expected);
}

TEST_F(MemoTest, GetMemoKeepsTheFirst1024Lines) {
    use(table("notes.dbf"));
    std::string text;
    for (int i = 0; i < 1100; ++i) text += "line " + std::to_string(i) + "\r\n";
    GetMemo(streamWrite(0, text));
    ASSERT_EQ(MemoLines().size(), 1024u);
    EXPECT_EQ(MemoLines().back().text, "line 1023");
}

TEST_F(MemoTest, TextFileWritesLinesWithHardAndSoftBreaks) {
    use(table("notes.dbf", {0}));
    MemoTextFile file;
    AssignMemo(file, FieldAddress(2));
    file.rewrite();
    file.writeLine("alpha");
    file.write("be");
    // A CR at the end of one write and the LF at the start of the next are one line break. Were
    // each taken by itself, an empty line would appear after "beta". The soft break 0x8D is split
    // over two writes in the same way.
    file.write("ta\r");  // the LF comes with the next write
    file.write("\ngam\x8D");
    // The lone LF after "ma" ends the line as well and is stored as CR LF.
    file.write("\nma\n");
    // Longer than a line may be, so it is cut after 254 characters and the memo gets a CR LF there
    // that was not written: text with such lines does not come back unchanged.
    file.write(std::string(300, 'y'));
    file.close();
    ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    // close() has stored the memo and put its block number into the record buffer. The record in
    // the table stays as it was until a Replace().
    const std::int32_t block = getInt(2);
    EXPECT_EQ(block, 1);
    EXPECT_EQ(streamRead(block), "alpha\r\nbeta\r\ngam\x8D\nma\r\n" + std::string(254, 'y') +
                                     "\r\n" + std::string(46, 'y'));
}

TEST_F(MemoTest, MoreThan1024LinesIsAWriteErrorAndStoresNothing) {
    use(table("notes.dbf", {0}));
    MemoTextFile file;
    AssignMemo(file, FieldAddress(2));
    file.rewrite();
    // Exactly 1024 lines fit without an error; the next one sets code 101. close() then stores
    // nothing: the pointer stays 0 and the file remains the bare 24-byte header.
    for (int i = 0; i < 1024; ++i) file.writeLine("l");
    EXPECT_EQ(EngineErrorCode(), 0);
    file.write("one more");
    file.writeLine("");
    EXPECT_EQ(EngineErrorCode(), 101);
    file.close();
    EXPECT_EQ(getInt(2), 0);
    EXPECT_EQ(readFile(dir_.file("notes.dbt")).size(), 24u);
}

TEST_F(MemoTest, EmptyLineTableStoresNoMemo) {
    use(table("notes.dbf"));
    MemoLines().clear();
    // With no lines the call returns 0 before it touches the file, which is not even padded to a
    // full block as opening the stream for writing would do.
    EXPECT_EQ(EditMemo_CloseMemo(0), 0);
    EXPECT_EQ(EngineErrorCode(), 0);
    EXPECT_EQ(readFile(dir_.file("notes.dbt")).size(), 24u);
}

// --- other layouts --------------------------------------------------------------------------

TEST_F(MemoTest, DbaseThreeLayout) {
    // Has to be set before the table is created, as the version byte in the table and the layout
    // of the memo file both come from it.
    engineSettings().memoVersionByte = 0x83;
    const std::string path = table("old.dbf");
    EXPECT_EQ(readFile(path)[0], 0x83);
    Bytes f = readFile(dir_.file("old.dbt"));
    ASSERT_EQ(f.size(), 513u);
    EXPECT_EQ(le32(f, 0), 1u);
    EXPECT_EQ(std::count(f.begin() + 4, f.begin() + 512, 0), 508);
    EXPECT_EQ(f[512], 0x1A);

    use(path);
    EXPECT_EQ(GetMemoType(), 0x83);
    // Line-oriented: the text and one 0x1A, over the new file's end marker.
    const std::int32_t lines = lineWrite({"hello", "world"}, 0);
    // The end marker of the new file at byte 512 is overwritten, so the first memo gets block 1
    // and not block 2.
    EXPECT_EQ(lines, 1);
    f = readFile(dir_.file("old.dbt"));
    EXPECT_EQ(textAt(f, 512, 100), "hello\r\nworld\x1A");
    EXPECT_EQ(le32(f, 0), 2u);
    // Streamed: the dBASE IV group header, and a negative block number.
    const std::int32_t streamed = streamWrite(0, "streamed");
    // The sign tells a reader how the memo is stored: a positive number means text up to a 0x1A, a
    // negative one a group header with a length at block 2.
    EXPECT_EQ(streamed, -2);
    f = readFile(dir_.file("old.dbt"));
    EXPECT_EQ(le32(f, 1024), 0x0008FFFFu);
    EXPECT_EQ(le32(f, 1028), 16u);
    EXPECT_EQ(textAt(f, 1032, 100), "streamed");
    EXPECT_EQ(le32(f, 0), 3u);  // others append at the next free block: past this memo

    EXPECT_EQ(streamRead(lines), "hello\r\nworld");
    EXPECT_EQ(streamRead(streamed), "streamed");
    GetMemo(lines);
    EXPECT_EQ(lineTexts(), (std::vector<std::string>{"hello", "world"}));
    GetMemo(streamed);
    EXPECT_EQ(lineTexts(), std::vector<std::string>{"streamed"});
}

TEST_F(MemoTest, FoxProLayoutIsBigEndian) {
    engineSettings().memoVersionByte = 0xF5;
    // Small blocks make the block arithmetic visible: the 512-byte header takes eight of them, so
    // the first memo goes to block 8.
    engineSettings().memoBlockSize = 64;
    const std::string path = table("fox.dbf");
    EXPECT_EQ(readFile(path)[0], 0xF5);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("fox.dbt")));
    Bytes f = readFile(dir_.file("fox.fpt"));
    ASSERT_EQ(f.size(), 512u);
    EXPECT_EQ(be32(f, 0), 8u);  // 511 div 64 + 1
    EXPECT_EQ((f[6] << 8) | f[7], 64);

    use(path);
    EXPECT_EQ(GetMemoType(), 0xF5);
    const std::int32_t streamed = streamWrite(0, "fox");
    EXPECT_EQ(streamed, 8);
    f = readFile(dir_.file("fox.fpt"));
    EXPECT_EQ(be32(f, 512), 1u);
    // The length here counts the text alone, 3 for "fox", while the dBASE IV layout adds its 8
    // header bytes. Reading one by the rule of the other would be off by 8.
    EXPECT_EQ(be32(f, 516), 3u);
    EXPECT_EQ(textAt(f, 520, 10), "fox");
    // 8 + 3 bytes fit into one block of 64, so the next free block is 9, at byte 576.
    EXPECT_EQ(be32(f, 0), 9u);

    const std::int32_t lines = lineWrite({"line one", "line two"}, 0);
    EXPECT_EQ(lines, 9);
    f = readFile(dir_.file("fox.fpt"));
    EXPECT_EQ(be32(f, 576), 1u);
    // "line one" and "line two" have 8 characters each and the CR LF between them adds 2.
    EXPECT_EQ(be32(f, 580), 18u);
    EXPECT_EQ(textAt(f, 584, 100), "line one\r\nline two");
    EXPECT_EQ(be32(f, 0), 10u);

    EXPECT_EQ(streamRead(streamed), "fox");
    GetMemo(lines);
    EXPECT_EQ(lineTexts(), (std::vector<std::string>{"line one", "line two"}));
    // A pointer into the 512-byte header is no memo.
    EXPECT_EQ(CreateBlobDescriptor(false, 3, 1), 0);
    // Block 3 of 64 bytes would start at byte 192, before the first possible memo at 512.
    EXPECT_EQ(EngineErrorCode(), 1003);
}

// --- translation ----------------------------------------------------------------------------

TEST_F(MemoTest, OemTableStoresOemAndReadsAnsi) {
    use(table("notes.dbf"));
    // Split after \xE9 because the "e" that follows is a hex digit and would be read as part of
    // the escape.
    const std::string ansi =
        "Cr\xE8me br\xFBl\xE9"
        "e f\xFCr Zo\xEB";
    const std::int32_t block = streamWrite(0, ansi, true);
    const Bytes f = readFile(dir_.file("notes.dbt"));
    EXPECT_EQ(textAt(f, 520, ansi.size()), platform::ansiToOem(ansi));
    // Keeps the test meaningful: if the conversion changed nothing, the comparisons around it
    // would pass without any translation taking place.
    EXPECT_NE(platform::ansiToOem(ansi), ansi);
    EXPECT_EQ(streamRead(block, true), ansi);
    EXPECT_EQ(streamRead(block, false), platform::ansiToOem(ansi));
}

// Binary pieces (with a byte 0) pass untouched until a piece without one decides for text.
TEST_F(MemoTest, TranslationIsDecidedByTheFirstPieceWithoutAZeroByte) {
    use(table("notes.dbf"));
    ASSERT_EQ(CreateBlobDescriptor(true, 0, 2), 1);
    // The explicit lengths keep the zero bytes in the strings. Of the second string just one byte
    // is written, so that piece has no zero and switches the translation on.
    std::string binary("a\0\xE9", 3);
    std::string text("\xE9\0", 2);
    EXPECT_EQ(WriteBlobStream(binary.data(), 3), 3);
    EXPECT_EQ(WriteBlobStream(text.data(), 1), 1);
    EXPECT_EQ(text[0], '\x82');  // the caller's buffer, converted in place
    DestroyBlobDescriptor();
    EXPECT_EQ(textAt(readFile(dir_.file("notes.dbt")), 520, 4), std::string("a\0\xE9\x82", 4));

    ASSERT_EQ(CreateBlobDescriptor(true, 1, 1), 1);
    char buffer[4];
    // The reader decides piece by piece too, so it has to ask for the same 3 and 1 bytes. One read
    // of four bytes would contain the zero and leave the last byte as 0x82.
    ASSERT_EQ(ReadBlobStream(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), std::string("a\0\xE9", 3));
    ASSERT_EQ(ReadBlobStream(buffer, 1), 1);
    EXPECT_EQ(buffer[0], '\xE9');
    DestroyBlobDescriptor();
}

// Record translation hooks reach the memo a 512-byte unit at a time.
void positionalXor(char* data, std::size_t len) {
    // The value depends on the byte's position in the piece handed over, so a unit starting at the
    // wrong place gives wrong bytes. XOR undoes itself, which is why the same function serves for
    // both directions.
    for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<char>(data[i] ^ (0x5A + i));
}

TEST_F(MemoTest, TranslationHooksApplyToEachUnitOfTheText) {
    const std::string path = table("hooked.dbf");
    USE(path, nullptr, 0, positionalXor, positionalXor);
    ASSERT_EQ(EngineErrorCode(), 0);
    std::string text(1300, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
    ASSERT_EQ(CreateBlobDescriptor(false, 0, 2), 1);
    std::string copy = text;
    // Uneven pieces, one of them back over text already written.
    EXPECT_EQ(WriteBlobStream(copy.data(), 700), 700);
    // The first write ended at 700, in the middle of the second unit. Bytes 100 to 699 are now
    // written again, and each must end up translated once, since a second pass of the XOR would
    // bring back the plain text.
    EXPECT_EQ(SeekBlobStream(100, 0), 100);
    EXPECT_EQ(WriteBlobStream(copy.data() + 100, 1200), 1200);
    DestroyBlobDescriptor();
    ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();

    const Bytes f = readFile(dir_.file("hooked.dbt"));
    // The length reads as a plain 1300 + 8: the hooks apply to the text and not to the group
    // header.
    ASSERT_EQ(le32(f, 516), 1308u);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Units are counted from the first byte of the text, at 520 in the file, and not from the
        // file's blocks. Byte 512 of the text is therefore combined with 0x5A again.
        const auto stored = static_cast<char>(text[i] ^ (0x5A + i % 512));
        ASSERT_EQ(static_cast<char>(f[520 + i]), stored) << "byte " << i;
    }
    EXPECT_EQ(streamRead(1), text);
    ASSERT_EQ(CreateBlobDescriptor(false, 1, 1), 1);
    char buffer[100];
    // The 100 bytes from 480 on cross the unit boundary at 512, so two units have to be translated
    // for one read.
    EXPECT_EQ(SeekBlobStream(480, 0), 480);
    ASSERT_EQ(ReadBlobStream(buffer, 100), 100);
    EXPECT_EQ(std::string(buffer, 100), text.substr(480, 100));
    DestroyBlobDescriptor();
}

// --- packing --------------------------------------------------------------------------------

TEST_F(MemoTest, PackKeepsOnlyLiveMemosFromBlockOne) {
    const std::string path = table("pack.dbf", {0, 0, 0, 0, 0, 0});
    use(path);
    storePointer(1, streamWrite(0, "first memo"));
    storePointer(2, streamWrite(0, std::string(1000, 'b')));
    storePointer(3, streamWrite(0, "deleted with its record"));
    std::int32_t fourth = 0;
    // Leaves two outdated drafts in the file that no record points at; the pack has to drop them
    // like the memo of the deleted record.
    for (const char* text : {"draft one", "draft two", "fourth"})
        fourth = streamWrite(fourth, text);
    storePointer(4, fourth);
    // record 5 has no memo
    storePointer(6, lineWrite({"six", "lines"}, 0));
    GO(3);
    ASSERT_TRUE(RLock());
    DeleteRec();
    Unlock();
    const std::uint64_t before = readFile(dir_.file("pack.dbt")).size();

    ASSERT_TRUE(Pack()) << ErrorMessage();
    ASSERT_EQ(RecCount(), 5);
    // Memos are copied in record order: one block for the first, blocks 2 and 3 for the 1000
    // characters, then 4 and 5. The record without a memo gets a blank pointer, not a zero.
    const std::vector<std::string> pointers = {"         1", "         2", "         4",
                                               "          ", "         5"};
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(Peek(2, r), pointers[r - 1]) << "record " << r;
    const Bytes f = readFile(dir_.file("pack.dbt"));
    EXPECT_LT(f.size(), before);
    EXPECT_EQ(f.size(), 5u * 512 + 8 + 10);
    EXPECT_EQ(le32(f, 0), 6u);
    // The counter of replaced blocks starts over, as the new file has none.
    EXPECT_EQ(le32(f, 32), 0u);
    const std::vector<std::pair<std::size_t, std::string>> groups = {
        {1, "first memo"}, {2, std::string(1000, 'b')}, {4, "fourth"}, {5, "six\r\nlines"}};
    for (const auto& [block, text] : groups) {
        EXPECT_EQ(le32(f, block * 512 + 4), text.size() + 8) << "block " << block;
        EXPECT_EQ(textAt(f, block * 512 + 8, text.size()), text) << "block " << block;
    }
    GoTop();
    EXPECT_EQ(getInt(2), 1);  // the record buffer holds the new pointers
    const std::vector<std::string> texts = {"first memo", std::string(1000, 'b'), "fourth", "",
                                            "six\r\nlines"};
    for (int r = 1; r <= 5; ++r) {
        GO(r);
        // The blank pointer of record 4 reads as 0 through getInt(), and block 0 as an empty memo.
        EXPECT_EQ(streamRead(getInt(2)), texts[r - 1]) << "record " << r;
    }
    EXPECT_EQ(packFilesLeft(), std::vector<std::string>{});
}

TEST_F(MemoTest, PackCopiesEveryLayoutAndKeepsNegativePointers) {
    engineSettings().memoVersionByte = 0x83;
    const std::string path = table("old.dbf", {0, 0, 0});
    use(path + " EXCLUSIVE");
    // The three memos get the pointers 1, -2 and 3. With record 1 deleted the streamed one moves
    // to block 1 and becomes -1, and the last one becomes 2.
    storePointer(1, lineWrite({"gone"}, 0));
    storePointer(2, streamWrite(0, "streamed"));
    storePointer(3, lineWrite({"kept"}, 0));
    GO(1);
    DeleteRec();
    ASSERT_TRUE(Pack()) << ErrorMessage();
    EXPECT_EQ(Peek(2, 1), "        -1");
    EXPECT_EQ(Peek(2, 2), "         2");
    const Bytes f = readFile(dir_.file("old.dbt"));
    EXPECT_EQ(textAt(f, 1024, 100), "kept\x1A");
    EXPECT_EQ(le32(f, 0), 3u);
    GO(1);
    EXPECT_EQ(streamRead(getInt(2)), "streamed");
    GO(2);
    EXPECT_EQ(streamRead(getInt(2)), "kept");
}

TEST_F(MemoTest, PackThroughTranslationHooksRewritesTheRawRecords) {
    const std::string path = table("hooked.dbf");
    USE(path + " EXCLUSIVE", nullptr, 0, positionalXor, positionalXor);
    ASSERT_EQ(EngineErrorCode(), 0);
    // The records are appended here and not by table(), which opens without hooks and would store
    // them untranslated.
    appendNames({"one", "two"});
    storePointer(1, streamWrite(0, std::string(700, '1')));
    storePointer(2, streamWrite(0, "two's memo"));
    GO(1);
    DeleteRec();
    ASSERT_TRUE(Pack()) << ErrorMessage();
    // Closed and opened again, so that the checks read what the pack left on disk and not what is
    // still in buffers.
    USE("");
    USE(path, nullptr, 0, positionalXor, positionalXor);
    ASSERT_EQ(RecCount(), 1);
    EXPECT_EQ(getC(1), "two       ");
    EXPECT_EQ(getInt(2), 1);
    EXPECT_EQ(streamRead(1), "two's memo");
}

TEST_F(MemoTest, PackStopsAtABadPointerAndChangesNothing) {
    const std::string path = table("bad.dbf", {0, 0});
    use(path + " EXCLUSIVE");
    storePointer(1, streamWrite(0, "good"));
    storePointer(2, 99);
    // Taken after both pointers are stored, so the comparison further down covers the pack alone.
    // From here on the name table means these bytes and hides the helper.
    const Bytes table = readFile(path);
    const Bytes memo = readFile(dir_.file("bad.dbt"));
    PackMemofile();
    EXPECT_EQ(EngineErrorCode(), 1003);
    EXPECT_EQ(TakeLastMessage(), dir_.file("bad.dbt") + " Memo block # 99 Record # 2 [PackMemo]");
    EXPECT_EQ(readFile(path), table);
    EXPECT_EQ(readFile(dir_.file("bad.dbt")), memo);
    EXPECT_EQ(packFilesLeft(), std::vector<std::string>{});
    EXPECT_EQ(streamRead(1), "good");  // the memo file is still open and usable
}

// --- damaged files --------------------------------------------------------------------------

struct DamageCase {
    const char* name;
    // A function and not the bytes themselves, so a file is built just when its case runs.
    std::function<Bytes()> memo;  // the memo file; the table's one record points at block 1
    std::uint16_t code;
    std::string message;  // with {dbt} for the memo file's path; empty: not checked
};

// Opening refuses a header whose block size makes no sense.
TEST_F(MemoTest, DamagedHeaderRefusesTheOpen) {
    // The block size is the 16-bit field at byte 20. A file cut to 20 bytes ends right before it,
    // so there is nothing to check and the open is refused with the same code 30.
    const std::vector<DamageCase> cases = {
        {"block size 0", [] { return Dbt4(1, 1, 0).truncate(24).bytes(); }, 30, ""},
        {"block size 4", [] { return Dbt4(1, 1, 4).truncate(24).bytes(); }, 30, ""},
        {"header cut short", [] { return Dbt4(1, 1).truncate(20).bytes(); }, 30, ""},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const std::string path = table("damaged.dbf", {1});
        writeFile(dir_.file("damaged.dbt"), c.memo());
        USE(path);
        EXPECT_EQ(EngineErrorCode(), c.code);
        EXPECT_EQ(TakeLastMessage(), "Problem with memo [USE(" + path + ",<@Buffer>,0)]");
        // A refused memo file takes the table down with it: no area stays half open.
        EXPECT_EQ(CurrentArea(), nullptr);
    }
    // The same for FoxPro.
    restart();
    engineSettings().memoVersionByte = 0xF5;
    const std::string fox = table("fox.dbf", {8});
    Bytes header(512, 0);
    header[3] = 1;  // next free 1, block size 0
    writeFile(dir_.file("fox.fpt"), header);
    USE(fox);
    EXPECT_EQ(EngineErrorCode(), 30);
    EXPECT_EQ(CurrentArea(), nullptr);
}

// Reading a damaged memo stops with an error, through the stream and through GetMemo alike.
TEST_F(MemoTest, DamagedMemoIsAnErrorNotGarbage) {
    const std::string past = "{block} {dbt} Record # 1 [{op}]";
    // Code 1003 stands for a pointer that leads to no memo, 30 for a memo whose contents do not
    // add up. Dbt4(1, 1) is 512 bytes long, so block 1 would start exactly at its end. In the last
    // case the file stops at byte 517, after the mark and one byte of the length.
    const std::vector<DamageCase> cases = {
        {"pointer past the end", [] { return Dbt4(1, 1).bytes(); }, 1003, past},
        {"pointer at the last byte", [] { return Dbt4(1, 1).raw(512, "x").bytes(); }, 1003, past},
        {"length beyond the file",
         [] { return Dbt4(3, 2).group(1, std::string(100, 'g')).raw(516, "\xFF\x7F").bytes(); }, 30,
         past},
        {"huge length",
         [] { return Dbt4(3, 2).group(1, "t").raw(516, "\xFF\xFF\xFF\xFF").bytes(); }, 30, past},
        {"length below the header",
         [] { return Dbt4(3, 2).group(1, "t").raw(516, "\x04").bytes(); }, 30, past},
        {"group header cut off",
         [] { return Dbt4(3, 1).raw(512, std::string("\xFF\xFF\x08\x00\x10", 5)).bytes(); }, 30,
         past},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const std::string path = table("damaged.dbf", {1});
        const std::string dbt = dir_.file("damaged.dbt");
        writeFile(dbt, c.memo());
        use(path);
        for (const char* op : {"CreateBlobDescriptor", "GetMemo"}) {
            // Converted to std::string because comparing two const char* would compare addresses
            // and not the text.
            if (std::string(op) == "GetMemo")
                GetMemo(1);
            else
                EXPECT_EQ(CreateBlobDescriptor(false, 1, 1), 0);
            EXPECT_EQ(EngineErrorCode(), c.code) << op;
            std::string expected = c.message;
            expected.replace(expected.find("{block}"), 7, "1");
            expected.replace(expected.find("{dbt}"), 5, dbt);
            expected.replace(expected.find("{op}"), 4, op);
            EXPECT_EQ(TakeLastMessage(), expected);
        }
        EXPECT_TRUE(MemoLines().empty());
        char buffer[16];
        EXPECT_EQ(ReadBlobStream(buffer, sizeof buffer), 0);  // the failed descriptor stays closed
    }
}

// A free chain that loops, descends or claims blocks the file does not have stops the write
// with 1003 (no hang), gives up the memo lock and leaves the file as it was.
TEST_F(MemoTest, DamagedFreeChainStopsTheWrite) {
    // In the loop, group 2 links back to 1, and the message names the block at which the walk
    // failed. The group beyond the file claims 7 blocks from block 1 on in a file of 4.
    const std::vector<DamageCase> cases = {
        {"loop", [] { return Dbt4(1, 4).freeGroup(1, 2, 1).freeGroup(2, 1, 1).bytes(); }, 1003,
         "1 {dbt} Record # 1 [EditMemo/CloseMemo]"},
        {"link to itself", [] { return Dbt4(2, 4).freeGroup(2, 2, 1).bytes(); }, 1003,
         "2 {dbt} Record # 1 [EditMemo/CloseMemo]"},
        {"link into the header", [] { return Dbt4(0, 4).bytes(); }, 1003,
         "0 {dbt} Record # 1 [EditMemo/CloseMemo]"},
        {"group beyond the file", [] { return Dbt4(1, 4).freeGroup(1, 9, 7).bytes(); }, 1003,
         "1 {dbt} Record # 1 [EditMemo/CloseMemo]"},
        {"empty group", [] { return Dbt4(1, 4).freeGroup(1, 2, 0).bytes(); }, 1003,
         "1 {dbt} Record # 1 [EditMemo/CloseMemo]"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const std::string path = table("chain.dbf", {0});
        const std::string dbt = dir_.file("chain.dbt");
        const Bytes before = c.memo();
        writeFile(dbt, before);
        use(path);
        // 1108 bytes need three blocks, so the groups of one block are too small and the walk has
        // to go on to the damaged link. The line goes straight into the table, where the limit of
        // 254 is not applied.
        MemoLines() = {{std::string(1100, 'z'), false}};
        EXPECT_EQ(EditMemo_CloseMemo(0), 0);
        EXPECT_EQ(EngineErrorCode(), c.code);
        std::string expected = c.message;
        expected.replace(expected.find("{dbt}"), 5, dbt);
        EXPECT_EQ(TakeLastMessage(), expected);
        EXPECT_EQ(readFile(dbt), before);
        platform::File other;
        // A second handle on the same file: its lock succeeds just when the engine has let go of
        // the byte at kMemoLockOffset.
        ASSERT_EQ(other.open(dbt, 66), 0u);
        EXPECT_EQ(other.lock(kMemoLockOffset, 1), 0u) << "the memo lock was not released";
    }
}

// Giving back a rewritten memo's blocks checks the chain as well: a freed group that would
// overlap a free one (the same blocks freed twice) is not given back. (Before, the write itself
// failed; now the old blocks are given back only after the record was written, and what does
// not verify then is left unused.)
TEST_F(MemoTest, GivingBackBlocksThatAreAlreadyFreeIsRefused) {
    const std::string path = table("twice.dbf", {2});
    const std::string dbt = dir_.file("twice.dbt");
    // The record points at the live group in block 2. The file is four blocks long, so the rewrite
    // below is appended at block 4.
    Bytes bytes = Dbt4(4, 4).group(2, "claimed by a record").bytes();
    bytes.resize(4 * 512);
    writeFile(dbt, bytes);
    use(path);
    const std::int32_t fresh = streamWrite(2, "the new text");
    EXPECT_EQ(fresh, 4);
    // Meanwhile another program links blocks 1 and 2 into the chain.
    bytes = readFile(dbt);
    codec::putLe32(&bytes[0], 1);
    codec::putLe32(&bytes[512], 0x7FFFFFFF);
    codec::putLe32(&bytes[516], 2);
    writeFile(dbt, bytes);
    // Now the engine would free block 2, but the group linked in above already covers blocks 1 and
    // 2. The file must stay byte for byte the same, while the record still takes its new pointer.
    storePointer(1, fresh);
    EXPECT_EQ(readFile(dbt), bytes);
    EXPECT_EQ(streamRead(fresh), "the new text");
    platform::File other;
    ASSERT_EQ(other.open(dbt, 66), 0u);
    EXPECT_EQ(other.lock(kMemoLockOffset, 1), 0u) << "the memo lock was not released";
}

// --- errors of the interface ----------------------------------------------------------------

TEST_F(MemoTest, OperationsNeedATableWithMemo) {
    // An area without a table gives 215 and a message without a path. A table that has no memo
    // field is reported with 1019 and its own path.
    Select(7);
    EXPECT_EQ(CreateBlobDescriptor(false, 1, 1), 0);
    EXPECT_EQ(EngineErrorCode(), 215);
    EXPECT_EQ(TakeLastMessage(), " [CreateBlobDescriptor]");
    const std::string plain = create("plain.dbf", {{"name", 'C', 10, 0}});
    use(plain);
    struct Call {
        const char* op;
        std::function<void()> run;
    };
    char buffer[4] = {};
    const std::vector<Call> calls = {
        {"CreateBlobDescriptor", [] { CreateBlobDescriptor(false, 1, 1); }},
        {"ReadBlobStream", [&] { ReadBlobStream(buffer, 4); }},
        {"WriteBlobStream", [&] { WriteBlobStream(buffer, 4); }},
        {"GetMemo", [] { GetMemo(1); }},
        {"EditMemo/CloseMemo", [] { EditMemo_CloseMemo(0); }},
        {"PackMemofile", [] { PackMemofile(); }},
        {"GetMemoType", [] { GetMemoType(); }},
    };
    for (const Call& c : calls) {
        c.run();
        EXPECT_EQ(EngineErrorCode(), 1019) << c.op;
        EXPECT_EQ(TakeLastMessage(), plain + " No Memo Field [" + c.op + "]");
    }
}

TEST_F(MemoTest, OpenMemofileTwiceAndMissingMemoFile) {
    const std::string path = table("notes.dbf");
    use(path);
    // The memo file is open already, so the second open fails with 1007, and the message names USE
    // although OpenMemofile() was called.
    OpenMemofile(path);
    EXPECT_EQ(EngineErrorCode(), 1007);
    EXPECT_EQ(TakeLastMessage(), dir_.file("notes.dbt") + " [USE]");
    // Closes the memo file and leaves the table open. Until OpenMemofile() runs again, memo calls
    // answer with 1019 like a table that has no memo field.
    CloseMemofile();
    EXPECT_EQ(EngineErrorCode(), 0);
    EXPECT_EQ(CreateBlobDescriptor(false, 0, 1), 0);
    EXPECT_EQ(EngineErrorCode(), 1019);
    OpenMemofile(path);
    EXPECT_EQ(EngineErrorCode(), 0);
    EXPECT_EQ(GetMemoType(), 0x8B);
    // The table is closed before its memo file is deleted, because an open file may refuse that on
    // Windows. The next USE then fails with code 2 and leaves no area open.
    USE("");

    std::filesystem::remove(dir_.file("notes.dbt"));
    USE(path);
    EXPECT_EQ(EngineErrorCode(), 2);
    EXPECT_EQ(TakeLastMessage(), "Problem with memo [USE(" + path + ",<@Buffer>,0)]");
    EXPECT_EQ(CurrentArea(), nullptr);
}

// Two work areas of one process on one table: the memo lock of one keeps the other's writes out.
TEST_F(MemoTest, MemoLockOfOneAreaExcludesTheOthersWrites) {
    const std::string path = table("shared.dbf");
    const std::string dbt = dir_.file("shared.dbt");
    Select(1);
    use(path + " ALIAS ONE");
    Select(2);
    use(path + " ALIAS TWO");

    Select(1);
    // Opening for writing takes the memo lock, and it is held until DestroyBlobDescriptor().
    // Everything between here and there in area 2 runs against it.
    const std::int32_t held = CreateBlobDescriptor(false, 0, 2);
    ASSERT_EQ(held, 1);
    Select(2);
    EXPECT_EQ(CreateBlobDescriptor(false, 0, 2), 0);
    EXPECT_EQ(EngineErrorCode(), 1017);
    EXPECT_EQ(TakeLastMessage(), dbt + " [CreateBlobDescriptor]");
    MemoLines() = {{"line", false}};
    EXPECT_EQ(EditMemo_CloseMemo(0), 0);
    EXPECT_EQ(EngineErrorCode(), 1017);
    EXPECT_EQ(TakeLastMessage(), dbt + " [EditMemo/CloseMemo]");
    // Readers take no lock.
    EXPECT_EQ(CreateBlobDescriptor(false, 0, 1), 0);
    EXPECT_EQ(EngineErrorCode(), 0);

    Select(1);
    std::string text = "from one";
    // The descriptor belongs to its work area: after Select(1) the write goes on where it was
    // opened, undisturbed by the attempts made in area 2.
    WriteBlobStream(text.data(), static_cast<std::int32_t>(text.size()));
    DestroyBlobDescriptor();
    Select(2);
    // The lock is free again and the first memo took one block, so this one gets block 2.
    EXPECT_EQ(streamWrite(0, "from two"), 2);
    EXPECT_EQ(streamRead(held), "from one");
}

TEST_F(MemoTest, ClosingTheAreaFinishesAnOpenWrite) {
    const std::string path = table("notes.dbf");
    use(path);
    ASSERT_EQ(CreateBlobDescriptor(false, 0, 2), 1);
    std::string text = "unfinished";
    WriteBlobStream(text.data(), static_cast<std::int32_t>(text.size()));
    // No DestroyBlobDescriptor() came before this, so closing the table has to complete the group
    // header and release the memo lock. The lines below check both.
    USE("");
    EXPECT_EQ(EngineErrorCode(), 0);
    use(path);
    EXPECT_EQ(streamRead(1), "unfinished");
    platform::File other;
    ASSERT_EQ(other.open(dir_.file("notes.dbt"), 66), 0u);
    EXPECT_EQ(other.lock(kMemoLockOffset, 1), 0u);
}

TEST_F(MemoTest, MemoFileTakesTheCaseOfTheTableExtension) {
    table("lower.dbf");
    table("UPPER.DBF");
    EXPECT_TRUE(std::filesystem::exists(dir_.file("lower.dbt")));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("UPPER.DBT")));
    // Found whatever its case.
    std::filesystem::rename(dir_.file("lower.dbt"), dir_.file("LOWER.DBT"));
    // Opened under the lower-case table name although the memo file is now called LOWER.DBT.
    use(dir_.file("lower.dbf"));
    EXPECT_EQ(streamRead(streamWrite(0, "found")), "found");
}

}  // namespace
}  // namespace qx
