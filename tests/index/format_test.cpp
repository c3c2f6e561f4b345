// The index file's bytes: header, tag table and name tree, anchors, nodes, and the key encodings.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "index/format.h"
#include "index_fixture.h"

namespace qx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::IndexTest;

// Reads four bytes starting at offset `at`. Nothing here checks the length, so the caller must
// know that the whole value lies inside `b`.
std::uint32_t le32(const Bytes& b, std::size_t at) { return codec::getLe32(b.data() + at); }
std::uint16_t le16(const Bytes& b, std::size_t at) { return codec::getLe16(b.data() + at); }

class FormatTest : public IndexTest {};

// Pins absolute offsets in a file of 512-byte blocks: the tag table starts at block 1 with 32-byte
// entries, so entry 1 is at 512 + 32 = 544. The root leaf takes blocks 4 and 5 (1024 bytes) and
// the anchor starts at block 6.
TEST_F(FormatTest, FortyByteKeyOverThreeRecordsLaysOutTheWholeFile) {
    const std::string table = create("notes.dbf", {{"name", 'C', 40, 0}});
    use(table);
    appendNames({"charlie", "alpha", "bravo"});
    ASSERT_TRUE(MakeIndex({{"NAME", "name", "", false, false}})) << ErrorMessage();
    const Bytes f = readFile(dir_.file("notes.mdx"));
    // Fatal on purpose: the checks below index as far as 6 * 512 + 245 = 3317, which a shorter
    // file would not hold.
    ASSERT_EQ(f.size(), 4096u);
    EXPECT_EQ(f[0], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[4])), "notes");
    EXPECT_EQ(le16(f, 20), 2);
    EXPECT_EQ(le16(f, 22), 1024);
    EXPECT_EQ(f[24], 1);
    EXPECT_EQ(f[25], 48);
    EXPECT_EQ(le16(f, 26), 32);
    EXPECT_EQ(f[28], 1);
    EXPECT_EQ(le32(f, 32), 8u) << "the block count is the file's true size in blocks";
    // Only the agreement of the two bytes is tested, not their value.
    EXPECT_EQ(f[44], f[1]);
    // Tag table entry 1, and entry 0 carrying the name tree's root.
    EXPECT_EQ(f[512 + 17], 1);
    // An entry begins with the block number of its tag's anchor, followed at offset 4 by the
    // zero-terminated tag name.
    EXPECT_EQ(le32(f, 544), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[548])), "NAME");
    EXPECT_EQ(f[544 + 19], 2);
    EXPECT_EQ(f[544 + 20], 'C');
    // The root leaf at block 4: three 44-byte entries in key order, then a zero pointer.
    const std::size_t leaf = 4 * 512;
    EXPECT_EQ(le32(f, leaf), 3u);
    // The records went in as charlie, alpha, bravo, so key order gives record numbers 2, 3, 1.
    // Each entry is the record number in four bytes, then the key padded with spaces to 40.
    const std::vector<std::pair<int, std::string>> want = {{2, "alpha"}, {3, "bravo"}, {1, "charlie"}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::size_t item = leaf + 8 + 44 * i;
        EXPECT_EQ(le32(f, item), static_cast<std::uint32_t>(want[i].first));
        std::string key(reinterpret_cast<const char*>(&f[item + 4]), 40);
        EXPECT_EQ(key, want[i].second + std::string(40 - want[i].second.size(), ' '));
    }
    EXPECT_EQ(le32(f, leaf + 8 + 44 * 3), 0u);
    // The anchor at block 6.
    const std::size_t anchor = 6 * 512;
    // The anchor points back to the root leaf at block 4, which closes the path from table entry
    // to anchor to root.
    EXPECT_EQ(le32(f, anchor), 4u);
    EXPECT_EQ(f[anchor + 8], 0x10);
    EXPECT_EQ(f[anchor + 9], 'C');
    EXPECT_EQ(le16(f, anchor + 12), 40);
    // The capacity fits a 1024-byte node less 8 bytes before the first entry and 4 for the pointer
    // after the last one: 1012 / 44 gives 23.
    EXPECT_EQ(le16(f, anchor + 14), 23);
    EXPECT_EQ(le16(f, anchor + 16), 0);
    EXPECT_EQ(le16(f, anchor + 18), 44);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[anchor + 24])), "name");
    EXPECT_EQ(f[anchor + 245], 0);
    // The table's header says it has a production index.
    EXPECT_EQ(readFile(table)[28], 1);
}

// Bytes 16, 17 and 18 of a table entry link it to its left child, right child and parent by entry
// number, with 0 for none. Entry 0 holds no tag; its right link names the root.
TEST_F(FormatTest, NameTreeFollowsTheOrderTagsWereBuilt) {
    create("notes.dbf", {{"board", 'C', 10, 0}, {"handle", 'N', 10, 0}, {"showing", 'C', 1, 0},
                         {"alarmact", 'C', 1, 0}, {"expireact", 'C', 1, 0}});
    use(dir_.file("notes.dbf"));
    struct Case {
        std::vector<std::string> names;
        // For entries 0..n: left, right, parent.
        std::vector<std::array<int, 3>> tree;
    };
    // In the second case BOARD is the root and HANDLE goes to its right. EXPIREACT, added last as
    // entry 5, sorts after BOARD but before HANDLE, so it becomes HANDLE's left child. The first
    // tag stays the root, so the same names in another order would give another tree.
    const std::vector<Case> cases = {
        {{"BOARD", "ALARM"}, {{0, 1, 0}, {2, 0, 0}, {0, 0, 1}}},
        {{"BOARD", "HANDLE", "SHOWING", "ALARMACT", "EXPIREACT"},
         {{0, 1, 0}, {4, 2, 0}, {5, 3, 1}, {0, 0, 2}, {0, 0, 1}, {0, 0, 2}}},
    };
    for (const Case& c : cases) {
        std::vector<TagDef> tags;
        // The tags share one key expression, so only their names and their order can shape the
        // links.
        for (const std::string& n : c.names) tags.push_back({n, "showing", "", false, false});
        ASSERT_TRUE(MakeIndex(tags)) << ErrorMessage();
        const Bytes f = readFile(dir_.file("notes.mdx"));
        EXPECT_EQ(f[28], c.names.size());
        for (std::size_t e = 0; e < c.tree.size(); ++e) {
            const std::size_t at = 512 + 32 * e;
            EXPECT_EQ(f[at + 16], c.tree[e][0]) << c.names.size() << " tags, entry " << e;
            EXPECT_EQ(f[at + 17], c.tree[e][1]) << c.names.size() << " tags, entry " << e;
            EXPECT_EQ(f[at + 18], c.tree[e][2]) << c.names.size() << " tags, entry " << e;
        }
    }
}

// Covers one tag for each key type tested, reaching each anchor through the tag table instead of
// assuming its block.
TEST_F(FormatTest, KeyLengthsItemLengthsAndNodeCapacities) {
    create("notes.dbf", {{"noteboard", 'C', 50, 0}, {"handle", 'N', 10, 0}, {"showing", 'C', 1, 0},
                         {"alarmdate", 'D', 8, 0}});
    use(dir_.file("notes.dbf"));
    ASSERT_TRUE(MakeIndex({{"BOARD", "upper(Noteboard)", "", false, false},
                           {"HANDLE", "handle", "", false, false},
                           {"SHOWING", "showing", "", false, false},
                           {"ALARM", "alarmdate", "", true, true}}))
        << ErrorMessage();
    const Bytes f = readFile(dir_.file("notes.mdx"));
    struct Want {
        char type;
        int keyLength, itemLength, maxEntries, keyClass, format;
    };
    // The rows must stay in the order of the tags above, since entry n is checked against want[n -
    // 1]. The capacities follow from 1012 bytes of room: 1012 / 56 = 18, 1012 / 20 = 50, 1012 / 8
    // = 126, 1012 / 12 = 84. ALARM is both descending and unique, so its 0x58 does not show which
    // bit belongs to which setting.
    const Want want[] = {{'C', 50, 56, 18, 0, 0x10},
                         {'N', 12, 20, 50, 1, 0x10},
                         {'C', 1, 8, 126, 0, 0x10},
                         {'D', 8, 12, 84, 1, 0x58}};
    for (int n = 1; n <= 4; ++n) {
        const std::size_t anchor = le32(f, 512 + 32 * n) * 512;
        const Want& w = want[n - 1];
        EXPECT_EQ(f[anchor + 9], w.type) << n;
        EXPECT_EQ(le16(f, anchor + 12), w.keyLength) << n;
        EXPECT_EQ(le16(f, anchor + 18), w.itemLength) << n;
        EXPECT_EQ(le16(f, anchor + 14), w.maxEntries) << n;
        EXPECT_EQ(le16(f, anchor + 16), w.keyClass) << n;
        EXPECT_EQ(f[anchor + 8], w.format) << n;
        EXPECT_EQ(f[512 + 32 * n + 20], w.type) << n;
    }
}

// Equal numbers must give equal bytes however they are written: "10" and "10.00" share a key, as
// do "0" and "0.00". 123.45 and -123.45 differ only in the second byte, where the negative one is
// larger, so plain byte order would not sort the keys.
TEST(DecimalKey, EncodesAsStored) {
    struct Case {
        const char* text;
        int decimals;
        Bytes key;
    };
    const Case cases[] = {
        {"5", 0, {0x35, 0x29, 0x50}},
        {"123.45", 2, {0x37, 0x15, 0x12, 0x34, 0x50}},
        {"-123.45", 2, {0x37, 0x95, 0x12, 0x34, 0x50}},
        {"-0.05", 2, {0x33, 0x85, 0x50}},
        {"0.00", 2, {0x34, 0x01}},
        {"0", 0, {0x34, 0x01}},
        {"10", 0, {0x36, 0x29, 0x10}},
        {"10.00", 2, {0x36, 0x29, 0x10}},
    };
    for (const Case& c : cases) {
        std::uint8_t key[12];
        mdx::EncodeDecimalKey(c.text, c.decimals, key);
        Bytes want = c.key;
        // The table lists only the leading bytes. The rest of the 12 must be zero, and since `key`
        // starts uninitialised the encoder has to write them itself.
        want.resize(12, 0);
        EXPECT_EQ(Bytes(key, key + 12), want) << c.text;
    }
    std::uint8_t fromValue[12], fromText[12];
    // The overloads for a double and for text must agree byte for byte.
    mdx::EncodeDecimalKey(-123.45, 2, fromValue);
    mdx::EncodeDecimalKey("-123.45", 2, fromText);
    EXPECT_EQ(Bytes(fromValue, fromValue + 12), Bytes(fromText, fromText + 12));
}

// Checks CompareDecimalKeys against the order of the numbers, and decoding against the rounded
// value. The generator's seed is fixed, so the engine's output repeats from run to run.
TEST(DecimalKey, OrdersLikeTheNumbers) {
    std::mt19937 rng(7);
    std::vector<double> values = {0, -0.05, 0.05, 5, -5, 10, 123.45, -123.45, 1e9, -1e9, 0.001,
                                  99999.99, -0.01, 1, 1.5, 15};
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    for (int i = 0; i < 300; ++i) values.push_back(std::round(any(rng) * 100) / 100);
    for (int decimals : {0, 2}) {
        for (double a : values) {
            for (double b : {values[0], values[3], values[7], values[20], values[100]}) {
                // A key holds the number rounded to the tag's decimals, so the expected order
                // comes from the rounded values. With 0 decimals, 0.05 and -0.05 both round to
                // zero and must compare equal to 0, while 1.5 becomes 2.
                const double ra = std::round(a * std::pow(10, decimals));
                const double rb = std::round(b * std::pow(10, decimals));
                std::uint8_t ka[12], kb[12];
                mdx::EncodeDecimalKey(a, decimals, ka);
                mdx::EncodeDecimalKey(b, decimals, kb);
                // The comparison must return exactly -1, 0 or 1, not just a value with the right
                // sign.
                const int want = ra < rb ? -1 : (ra > rb ? 1 : 0);
                EXPECT_EQ(mdx::CompareDecimalKeys(ka, kb), want) << a << " vs " << b;
                EXPECT_NEAR(mdx::DecodeDecimalKey(ka), ra / std::pow(10, decimals), 1e-6);
            }
        }
    }
}

TEST(StoredExpression, NormalisedWithoutJoiningTokens) {
    // Spaces go and letters outside quotes become capitals, but the spaces around dotted operators
    // stay, so A .AND. B does not run together. Text inside quotes keeps its case and spaces.
    // Single quotes become double ones unless the text itself contains a double quote.
    const std::pair<const char*, const char*> cases[] = {
        {"upper( Noteboard )", "UPPER(NOTEBOARD)"},
        {"A .AND. B", "A .AND. B"},
        {"showing = 'T' .and. .not. deleted()", "SHOWING=\"T\" .AND. .NOT. DELETED()"},
        {"'a b' + name", "\"a b\"+NAME"},
        {"'say \"hi\"'", "'say \"hi\"'"},
        {"dtos( alarmdate ) + str( handle, 10 )", "DTOS(ALARMDATE)+STR(HANDLE,10)"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(mdx::NormalizeStoredExpression(in), out) << in;
}

}  // namespace
}  // namespace qx
