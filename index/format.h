// The multiple-index file, byte for byte.
//
// All integers are little-endian; block numbers count 512-byte blocks from the start of the file.
//
// File header, blocks 0-3 (2048 bytes):
//   0      1    version, 2
//   1      3    creation date: year % 100, month, day
//   4      16   the table's file name without folder and extension, NUL-padded
//   20     2    blocks per node, 2
//   22     2    bytes per node, 1024
//   24     1    production index flag, 1
//   25     1    tag table slots, 48
//   26     2    bytes per tag table entry, 32
//   28     1    tags in use
//   32     4    number of 512-byte blocks in the file (the next block to write)
//   44     3    last-update date, set to the creation date
//   512    1536 tag table: 48 entries of 32 bytes
//
// Tag table entry n (tags in entries 1..count, at most 47; entry 0 only carries the root of the
// name tree, byte 17 = 1):
//   0      4    block of the tag's anchor node
//   4      11   tag name, upper case, NUL-terminated
//   16     1    name tree: left child entry (lower names), 0 if none
//   17     1    name tree: right child entry (equal or higher), 0 if none
//   18     1    name tree: parent entry, 0 for the root (entry 1)
//   19     1    2
//   20     1    key type "C", "D" or "N"
//
// Anchor node (1024 bytes; the engine reads and rewrites the first 983):
//   0      4    root node block
//   8      1    key format: 0x10, + 0x08 descending, + 0x40 unique
//   9      1    key type
//   12     2    key length: C 1..100, N 12, D 8
//   14     2    entries per node: 1012 / item length
//   16     2    key class: 0 for C, 1 for N and D
//   18     2    item length: 4 + key length rounded up to 4 (+ 4 more for N)
//   23     1    unique flag
//   24     221  key expression, NUL-terminated
//   245    1    1 when the tag has a FOR condition
//   246    1    1 once a record has satisfied the FOR condition
//   762    221  FOR condition, NUL-terminated
//
// Tree node (1024 bytes): a 4-byte entry count, 4 zero bytes, then `count` items of (4-byte
// pointer, key bytes zero-padded to the item length), then one more pointer: a branch's rightmost
// child, 0 in a leaf. Leaf pointers are record numbers; a branch entry points to a child whose
// subtree's highest key is the entry's key. Nodes and anchors start on even blocks and are only
// ever appended; a node that falls empty is zeroed and left where it is.
//
// Key bytes: C keys are the expression's text (OEM text when the table translates), compared as
// unsigned bytes; D keys are the Julian day number as a double, the blank date 1.0E+100; N keys are
// the 12-byte decimal form below. A descending tag stores the same bytes and reverses the
// comparison.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "engine/codec.h"

namespace qx::mdx {

inline constexpr std::size_t kBlockSize = 512;
inline constexpr std::size_t kNodeSize = 1024;
inline constexpr std::size_t kHeaderSize = 2048;
inline constexpr std::size_t kAnchorSize = 983;  // what is read and rewritten of an anchor node
inline constexpr std::size_t kMinFileSize = kHeaderSize + kNodeSize;
inline constexpr int kMaxTags = 47;
inline constexpr std::size_t kTagTableOffset = 512;
inline constexpr std::size_t kTagEntrySize = 32;
inline constexpr std::size_t kTagNameLength = 10;
inline constexpr std::size_t kMaxKeyLength = 100;
inline constexpr std::size_t kMaxExpression = 220;
inline constexpr std::size_t kNumKeyLength = 12;
inline constexpr std::size_t kDateKeyLength = 8;
inline constexpr std::size_t kNodeDataSize = 1012;  // what items and the last pointer may fill

inline constexpr std::uint8_t kFormatBase = 0x10;
inline constexpr std::uint8_t kFormatDescending = 0x08;
inline constexpr std::uint8_t kFormatUnique = 0x40;

inline constexpr std::size_t kTagCountOffset = 28;
inline constexpr std::size_t kBlockCountOffset = 32;

// The anchor lock, the one lock region of an index file: byte 0, held by a program that shares
// the index while it writes the changed anchors of its tags as it closes the index. DO NOT CHANGE
// THIS VALUE: every program sharing the index uses it.
inline constexpr std::uint64_t kAnchorLockOffset = 0;

// The header with its tag table.
struct Header {
    std::array<std::uint8_t, kHeaderSize> bytes{};

    int tagCount() const { return bytes[kTagCountOffset]; }
    std::uint8_t* entry(int n) { return bytes.data() + kTagTableOffset + kTagEntrySize * n; }
    const std::uint8_t* entry(int n) const {
        return bytes.data() + kTagTableOffset + kTagEntrySize * n;
    }
    std::uint32_t anchorBlock(int n) const { return codec::getLe32(entry(n)); }
    std::string tagName(int n) const;
    void setBlockCount(std::uint32_t blocks) {
        codec::putLe32(bytes.data() + kBlockCountOffset, blocks);
    }

    // A fresh header for the table `tableFileName`, dated `year`-`month`-`day`.
    static Header create(const std::string& tableFileName, int year, int month, int day);
    // Enters a tag (replacing one of the same name) and rebuilds the name tree.
    void addTag(std::string_view name, std::uint32_t anchorBlock, char keyType);
    void removeTag(int n);
    void rebuildNameTree();
};

// A tag's anchor node.
struct Anchor {
    std::array<std::uint8_t, kNodeSize> bytes{};

    std::uint32_t root() const { return codec::getLe32(bytes.data()); }
    void setRoot(std::uint32_t block) { codec::putLe32(bytes.data(), block); }
    std::uint8_t keyFormat() const { return bytes[8]; }
    char keyType() const { return static_cast<char>(bytes[9]); }
    std::uint16_t keyLength() const { return codec::getLe16(bytes.data() + 12); }
    std::uint16_t maxEntries() const { return codec::getLe16(bytes.data() + 14); }
    std::uint16_t itemLength() const { return codec::getLe16(bytes.data() + 18); }
    bool unique() const { return bytes[23] != 0 || (bytes[8] & kFormatUnique) != 0; }
    bool descending() const { return (bytes[8] & kFormatDescending) != 0; }
    std::string keyExpression() const;
    bool hasFor() const { return bytes[245] != 0; }
    bool forNotEmpty() const { return bytes[246] != 0; }
    void setForNotEmpty(bool on) { bytes[246] = on ? 1 : 0; }
    std::string forExpression() const;

    // A complete anchor for a tag built with these properties (root set later).
    static Anchor create(char keyType, std::uint16_t keyLength, bool descending, bool unique,
                         std::string_view keyExpression, std::string_view forExpression,
                         bool forNotEmpty);
};

// 4 + the key length rounded up to 4, and 4 more for N keys.
std::uint16_t ItemLength(char keyType, std::uint16_t keyLength);
inline std::uint16_t MaxEntries(std::uint16_t itemLength) {
    return static_cast<std::uint16_t>(kNodeDataSize / itemLength);
}

// A tree node in memory.
struct Node {
    std::array<std::uint8_t, kNodeSize> bytes{};

    std::uint32_t count() const { return codec::getLe32(bytes.data()); }
    void setCount(std::uint32_t n) { codec::putLe32(bytes.data(), n); }
    std::uint8_t* item(std::size_t i, std::size_t itemLength) {
        return bytes.data() + 8 + i * itemLength;
    }
    const std::uint8_t* item(std::size_t i, std::size_t itemLength) const {
        return bytes.data() + 8 + i * itemLength;
    }
    // Entry i's pointer; i == count is the pointer after the last entry.
    std::uint32_t pointer(std::size_t i, std::size_t itemLength) const {
        return codec::getLe32(item(i, itemLength));
    }
    void setPointer(std::size_t i, std::size_t itemLength, std::uint32_t p) {
        codec::putLe32(item(i, itemLength), p);
    }
    const std::uint8_t* key(std::size_t i, std::size_t itemLength) const {
        return item(i, itemLength) + 4;
    }
    std::uint8_t* key(std::size_t i, std::size_t itemLength) { return item(i, itemLength) + 4; }
    bool leaf(std::size_t itemLength) const { return pointer(count(), itemLength) == 0; }
    void clear() { bytes.fill(0); }
};

// The 12-byte decimal key of a number written as text (`-123.45`) for an expression with
// `decimals` decimals.
void EncodeDecimalKey(std::string_view text, int decimals, std::uint8_t* out);
// The decimal key of `value` as the fixed-point text with `decimals` decimals gives it.
void EncodeDecimalKey(double value, int decimals, std::uint8_t* out);
int CompareDecimalKeys(const std::uint8_t* a, const std::uint8_t* b);
// The number a decimal key stands for (tools and checks).
double DecodeDecimalKey(const std::uint8_t* key);

// Key comparison by key type, ascending; negative, 0 or positive.
int CompareKeys(char keyType, const std::uint8_t* a, const std::uint8_t* b, std::size_t length);

// A stored key or FOR expression as it is compiled on open: upper case and double quotes outside
// string literals, blanks removed except where two tokens would run together.
std::string NormalizeStoredExpression(std::string_view text);

}  // namespace qx::mdx
