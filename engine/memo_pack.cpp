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
#include "engine/memo_internal.h"
#include "engine/pack.h"
#include "engine/pack_internal.h"

namespace qx {
namespace {

using platform::WinError;

constexpr const char* kOp = "PackMemofile";
constexpr std::size_t kCopyChunk = 1 << 16;
// Block numbers are 31-bit (the dBASE IV header's open-length mark is the largest).
constexpr std::uint64_t kBlockLimit = 0x7FFFFFFF;

std::uint64_t roundUp(std::uint64_t value, std::uint32_t unit) {
    return (value + unit - 1) / unit * unit;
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
    outEnd_ = FirstMemoOffset(m_, size);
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
    if (!MemoGroupLength(m_, offset, oldSize_, length)) return error(30, where);
    const std::uint64_t start = roundUp(outEnd_, m_.blockSize);
    if (start / m_.blockSize >= kBlockLimit) return error(1004, where);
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
    const std::uint64_t blocks = roundUp(outEnd_, m_.blockSize) / m_.blockSize;
    WinError err = WriteFirstFree(m_, out_, static_cast<std::uint32_t>(blocks));
    if (err == 0) err = out_.flush();
    const WinError closed = out_.close();
    if (err == 0) err = closed;
    if (err != 0) return error(29, m_.fileName + " [UpdateMemoHeader()]");
    return true;
}

}  // namespace detail

void PackMemofile() {
    ClearEngineError();
    MemoContext* m = detail::RequireMemo(kOp);
    if (!m) return;
    WorkArea& a = *CurrentArea();
    const std::string name = m->fileName;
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
