// Packing memo files: the live memos of a table copied one after another into a new memo file,
// which a pack switches in with the table (pack.cpp, pack_journal.cpp); and PackMemofile, the
// memo file packed on its own.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/memo_file.h"
#include "engine/memo_format.h"
#include "engine/pack.h"
#include "engine/pack_internal.h"

namespace qx {
namespace {

using platform::WinError;

using namespace detail;

constexpr const char* kOp = "PackMemofile";

// Where the first memo goes in a new memo file of m's layout that is `size` bytes long.
std::uint64_t firstMemoOffset(const MemoContext& m, std::uint64_t size) {
    // A new dBASE III file's 0x1A at 512 is written over.
    if (m.layout == MemoLayout::Dbase3 && size == kDbase3NewFileSize) return kDbase3BlockSize;
    return std::max(size, std::uint64_t{m.firstDataBlock} * m.blockSize);
}

// The bytes the memo at `offset` of m's file occupies, its header included; 0 for a text
// without a group header, which runs to its first 0x1A. False for a header that cannot be read
// or a group that runs past `fileSize`.
bool memoGroupLength(const MemoContext& m, std::uint64_t offset, std::uint64_t fileSize,
                     std::uint64_t& length) {
    length = 0;
    std::uint8_t head[kGroupHeaderSize];
    std::size_t got = 0;
    if (offset >= fileSize || m.file.readAt(offset, head, sizeof head, got) != 0) return false;
    const bool marked = m.layout != MemoLayout::FoxPro && got >= kGroupMark.size() &&
                        std::memcmp(head, kGroupMark.data(), kGroupMark.size()) == 0;
    if (m.layout != MemoLayout::FoxPro && !marked) return true;
    if (got < sizeof head) return false;
    // FoxPro stores the text length; dBASE the group's, its header included.
    length = m.layout == MemoLayout::FoxPro
                 ? std::uint64_t{codec::getBe32(head + 4)} + kGroupHeaderSize
                 : codec::getLe32(head + 4);
    return length >= kGroupHeaderSize && length <= fileSize - offset;
}

// Writes the header's first (next) free block of a memo file of m's layout.
WinError writeFirstFree(const MemoContext& m, platform::File& file, std::uint32_t block) {
    std::uint8_t field[4];
    if (m.layout == MemoLayout::FoxPro)
        codec::putBe32(field, block);
    else
        codec::putLe32(field, block);
    std::size_t done = 0;
    return file.writeAt(kFirstFreeOffset, field, sizeof field, done);
}

}  // namespace

namespace detail {

bool MemoRepack::error(std::uint16_t code, const std::string& message) {
    ReleaseMemoLock(m_);
    SetEngineError(code, message);
    return false;
}

bool MemoRepack::begin(const std::string& fileName) {
    const std::string name = m_.fileName + " [" + kOp + "]";
    if (const WinError err = m_.file.size(oldSize_); err != 0)
        return error(static_cast<std::uint16_t>(err), name);
    const std::int64_t freeKb =
        platform::diskFreeKB(std::filesystem::path(m_.fileName).parent_path().string());
    if (freeKb >= 0 && static_cast<std::uint64_t>(freeKb) < oldSize_ / 1024)
        return error(1012, name);
    CreateMemoFileLike(m_, fileName, kOp, out_);
    if (EngineErrorCode() != 0) return false;
    std::uint64_t size = 0;
    if (const WinError err = out_.size(size); err != 0)
        return error(static_cast<std::uint16_t>(err), name);
    outEnd_ = firstMemoOffset(m_, size);
    chunk_.resize(kCopyChunk);
    return true;
}

bool MemoRepack::copy(std::int32_t pointer, std::int32_t record, std::int32_t& moved) {
    const std::int64_t block = pointer < 0 ? -static_cast<std::int64_t>(pointer) : pointer;
    const std::string where = m_.fileName + " Memo block # " + std::to_string(block) +
                              " Record # " + std::to_string(record) + " [PackMemo]";
    const std::uint64_t offset = static_cast<std::uint64_t>(block) * m_.blockSize;
    if (block < m_.firstDataBlock || oldSize_ == 0 || offset >= oldSize_ - 1)
        return error(1003, where);
    std::uint64_t length = 0;  // bytes to copy; 0: up to and with the first 0x1A
    if (!memoGroupLength(m_, offset, oldSize_, length)) return error(30, where);
    const std::uint64_t start = RoundUp(outEnd_, m_.blockSize);
    // Block numbers must stay below 0x7FFFFFFF, which marks an open length.
    if (start / m_.blockSize >= kOpenLengthLink) return error(1004, where);
    if (start > outEnd_) {
        const std::vector<char> zeros(start - outEnd_, 0);
        std::size_t done = 0;
        if (out_.writeAt(outEnd_, zeros.data(), zeros.size(), done) != 0)
            return error(1005, m_.fileName);
    }
    outEnd_ = start;
    for (std::uint64_t at = offset;;) {
        std::size_t want = chunk_.size();
        if (length != 0)
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, offset + length - at));
        if (want == 0) break;
        std::size_t got = 0;
        if (m_.file.readAt(at, chunk_.data(), want, got) != 0) return error(30, where);
        bool ended = got < want;
        if (length == 0) {
            if (const void* p = std::memchr(chunk_.data(), kEndOfFile, got)) {
                got = static_cast<std::size_t>(static_cast<const char*>(p) - chunk_.data()) + 1;
                ended = true;
            } else if (ended) {
                // The old text ran to the end of the file: the copy gets its terminator.
                chunk_[got++] = static_cast<char>(kEndOfFile);
            }
        } else if (ended) {
            return error(30, where);
        }
        std::size_t done = 0;
        if (out_.writeAt(outEnd_, chunk_.data(), got, done) != 0) return error(1005, m_.fileName);
        outEnd_ += got;
        at += got;
        if (ended) break;
    }
    const auto to = static_cast<std::int32_t>(start / m_.blockSize);
    moved = pointer < 0 ? -to : to;
    return true;
}

bool MemoRepack::finish() {
    // The first free block lies past the last memo.
    const std::uint64_t blocks = RoundUp(outEnd_, m_.blockSize) / m_.blockSize;
    WinError err = writeFirstFree(m_, out_, static_cast<std::uint32_t>(blocks));
    if (err == 0) err = out_.flush();
    const WinError closed = out_.close();
    if (err == 0) err = closed;
    if (err != 0) return error(29, m_.fileName + " [UpdateMemoHeader()]");
    return true;
}

}  // namespace detail

void PackMemofile() {
    ClearEngineError();
    const MemoTarget t = RequireMemo(kOp);
    if (!t) return;
    WorkArea& a = *t.area;
    const std::string name = t.memo->fileName;
    // The table is rewritten as a whole: it must be ours alone meanwhile.
    const bool reopen = !a.exclusive;
    if (reopen) {
        if (const std::uint32_t err = ReopenTable(true); err != 0) {
            SetEngineError(static_cast<std::uint16_t>(err), name + " [" + kOp + "]");
            return;
        }
    }
    detail::PackFailure failure;
    bool closed = false;
    detail::RepackTable(a, false, failure, closed);
    if (reopen && !closed) {
        if (const std::uint32_t err = ReopenTable(false); err != 0 && failure.code == 0) {
            failure.code = static_cast<std::uint16_t>(err);
            failure.message =
                "Cannot re-open database sharable. " + a.dbf.fileName + " [" + kOp + "]";
        }
    }
    ClearEngineError();
    if (failure.code != 0) SetEngineError(failure.code, failure.message);
}

}  // namespace qx
