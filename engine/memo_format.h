// The memo file layouts, and the constants of them that the memo unit and the memo check share.
//
// Three layouts, chosen by the table's version byte. Integers are little-endian, except in the
// FoxPro layout, where every integer is big-endian.
//
// dBASE IV (0x8B; the program's own). Block 0 is the header:
//
//   OFFSET  SIZE  DESCRIPTION
//   0       4     first free block: the first group of the free chain, or the block just past
//                 the end of the file when the chain is empty; 0x7FFFFFFF after a streamed write
//   4       4     zero
//   8       8     base name of the memo file, at most 8 characters, padded with bytes 0
//   16      2     zero
//   18      1     0x02
//   19      1     0x01
//   20      2     block size (512 as created)
//   22      2     zero
//   32      4     blocks given up by rewritten memos (added to, never reset)
//
// A new file is the first 24 bytes alone. A memo (a group) starts on a block boundary:
//
//   0       4     FF FF 08 00
//   4       4     length: 8 + the length of the text
//   8       ...   the text, no terminator
//
// and occupies (length - 8) div block size + 1 blocks. A free group starts with the block of the
// next free group and the number of blocks in this one (4 bytes each); the chain ascends and its
// last link points at or past the end of the file.
//
// FoxPro (0xF5; 0x30 too), a header of 512 bytes:
//
//   0       4     next free block (511 div block size + 1 in a new file)
//   4       2     zero
//   6       2     block size
//   8       504   zero
//
// A memo starts on a block boundary: its type (1, text; 4 bytes), the text length (4 bytes), the
// text. Memos are only ever appended.
//
// dBASE III (0x83), blocks of 512 bytes. Block 0 holds the next free block at offset 0 (1 in a
// new file) and zeros; a new file is 513 bytes, the header block and one 0x1A. A memo's text
// starts at its block and ends at the first 0x1A; memos are only ever appended. A memo written
// through a stream carries the dBASE IV group header instead, and its record holds the block
// number negated.
//
// Nothing read from the file is trusted: a pointer is checked against the file size before it is
// followed, a group's length against the bytes the file holds, a free-chain link against the end
// of the file and against the links before it (the chain must ascend, so no walk can loop), and
// every walk is bounded. A text is never read into memory as a whole from its length field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/dbf.h"

namespace qx::detail {

// DO NOT CHANGE THESE VALUES: they are embedded in the memo files.
inline constexpr std::uint8_t kVersionVisualFoxPro = 0x30;
inline constexpr std::size_t kDbase4HeaderSize = 24;
inline constexpr std::uint64_t kFirstFreeOffset = 0;
inline constexpr std::size_t kDbase4NameOffset = 8;
inline constexpr std::size_t kDbase4NameSize = 8;
inline constexpr std::size_t kDbase4MarkOffset = 18;
inline constexpr std::uint8_t kDbase4Mark[2] = {0x02, 0x01};
inline constexpr std::size_t kDbase4BlockSizeOffset = 20;
inline constexpr std::uint64_t kGivenUpOffset = 32;
inline constexpr std::uint64_t kDbase4HeaderExtent = kGivenUpOffset + 4;
inline constexpr std::size_t kFoxHeaderSize = 512;
inline constexpr std::size_t kFoxBlockSizeOffset = 6;
// FoxPro memo types: picture, text, object.
inline constexpr std::uint32_t kFoxTextType = 1;
inline constexpr std::uint32_t kLastFoxType = 2;
inline constexpr std::uint32_t kDbase3BlockSize = 512;
inline constexpr std::uint64_t kDbase3NewFileSize = 513;
inline constexpr std::size_t kGroupHeaderSize = 8;
inline constexpr std::array<std::uint8_t, 4> kGroupMark = {0xFF, 0xFF, 0x08, 0x00};
inline constexpr std::uint32_t kOpenLengthLink = 0x7FFFFFFF;
inline constexpr char kMemoEnd = static_cast<char>(kEndOfFile);
inline constexpr char kSoftBreak = static_cast<char>(0x8D);

}  // namespace qx::detail
