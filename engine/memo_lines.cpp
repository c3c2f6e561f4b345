// Memos as lines and as whole texts: the line table of GetMemo and EditMemo/CloseMemo, the text
// file bound to a record's memo slot (MemoTextFile), and WriteMemoText.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/memo_file.h"
#include "engine/workarea.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace qx {
namespace {

using platform::WinError;
using namespace detail;

// The engine's own limits.
constexpr std::size_t kMaxLineLength = 254;
constexpr std::size_t kMaxLines = 1024;

bool failed() {
    return EngineErrorCode() != 0;
}

std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Splits memo text into the line table: a line ends at CR or at the soft break 0x8D, and an LF
// right after either belongs to the break; a longer line than kMaxLineLength goes on in the next
// line; lines past kMaxLines are dropped.
class LineSplitter {
  public:
    explicit LineSplitter(std::vector<MemoLine>& lines) : lines_(lines) {}
    bool full() const { return lines_.size() >= kMaxLines; }
    void feed(const char* p, std::size_t n) {
        std::size_t i = 0;
        while (i < n && !full()) {
            const char c = p[i];
            if (skipLf_) {
                skipLf_ = false;
                if (c == '\n') {
                    ++i;
                    continue;
                }
            }
            if (c == '\r' || c == kSoftBreak) {
                push(c == kSoftBreak);
                skipLf_ = true;
                ++i;
                continue;
            }
            if (current_.size() == kMaxLineLength) {
                push(false);
                continue;
            }
            // A run of plain text, up to the next break or as far as the line has room.
            const std::size_t stop = std::min(n, i + (kMaxLineLength - current_.size()));
            std::size_t j = i;
            while (j < stop && p[j] != '\r' && p[j] != kSoftBreak) ++j;
            current_.append(p + i, j - i);
            i = j;
        }
    }
    // The text after the last break is a line of its own unless it is empty.
    void finish() {
        if (!current_.empty() && !full()) push(false);
    }

  private:
    void push(bool soft) {
        lines_.push_back({std::move(current_), soft});
        current_.clear();
    }
    std::vector<MemoLine>& lines_;
    std::string current_;
    bool skipLf_ = false;
};

// Stores a whole text as a new memo to replace the one at `oldBlock`, in the file's own layout
// (a group header for dBASE IV and FoxPro, the end byte for dBASE III), in free space: the old
// memo is not touched (its blocks are given back once the record is written with the new block).
// The new block number.
std::int32_t storeText(const MemoTarget& t, std::int32_t oldBlock, std::string text,
                       const char* kOp) {
    MemoContext& m = *t.memo;
    // An empty text is no memo: the record gets 0, a blank pointer in the file.
    if (text.empty()) return 0;
    if (m.layout == MemoLayout::Dbase3) text += kMemoEnd;
    if (text.size() > static_cast<std::size_t>(kMaxTextLength)) {
        SetEngineError(1004, MemoBlockMessage(t, oldBlock, kOp));
        return 0;
    }

    const std::uint64_t needed = text.size() + kGroupHeaderSize + m.blockSize;
    const std::int64_t freeKb = platform::diskFreeKB(folderOf(m.fileName));
    if (freeKb >= 0 && static_cast<std::uint64_t>(freeKb) * 1024 < needed) {
        FailMemo(m, 1004, MemoBlockMessage(t, oldBlock, kOp));
        return 0;
    }
    const bool tookLock = !m.locked;
    std::uint64_t end = 0;
    if (!LockPadAndSeekEof(t, kOp, end)) return 0;
    const auto endBlock = static_cast<std::uint32_t>(end / m.blockSize);
    std::uint32_t start = endBlock;
    std::string bytes;
    const auto length = static_cast<std::uint32_t>(text.size());
    switch (m.layout) {
        case MemoLayout::Dbase4: {
            const std::uint64_t n64 = (std::uint64_t{length} + kGroupHeaderSize) / m.blockSize + 1;
            if (n64 >= kOpenLengthLink) {
                FailMemo(m, 1004, MemoBlockMessage(t, oldBlock, kOp));
                return 0;
            }
            // Never in place: the old memo stays whole until the record points elsewhere.
            if (!AllocateBlocks(t, endBlock, static_cast<std::uint32_t>(n64), kOp, start)) return 0;
            bytes.assign(kGroupMark.begin(), kGroupMark.end());
            bytes.resize(kGroupHeaderSize);
            codec::putLe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 4,
                           length + static_cast<std::uint32_t>(kGroupHeaderSize));
            break;
        }
        case MemoLayout::FoxPro:
            bytes.resize(kGroupHeaderSize);
            codec::putBe32(reinterpret_cast<std::uint8_t*>(bytes.data()), kFoxTextType);
            codec::putBe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 4, length);
            break;
        case MemoLayout::Dbase3:
            break;
    }
    bytes += text;
    std::size_t done = 0;
    if (const WinError err = m.file.writeAt(static_cast<std::uint64_t>(start) * m.blockSize,
                                            bytes.data(), bytes.size(), done);
        err != 0) {
        FailMemo(m, err == platform::kErrDiskFull ? 1004 : 29, MemoNameMessage(m, kOp));
        return 0;
    }
    if (!SetFirstFreeToEnd(t) || !AddToGivenUp(t, m.blocksReadByGetMemo)) return 0;
    m.blocksReadByGetMemo = 0;
    if (tookLock) ReleaseMemoLock(m, kOp, true);
    // On the disk before any record can point at it.
    FlushFile(m.file);
    if (failed()) return 0;
    return static_cast<std::int32_t>(start);
}

}  // namespace

std::vector<MemoLine>& MemoLines() {
    static std::vector<MemoLine> lines;
    return lines;
}

void GetMemo(std::int32_t block) {
    ClearEngineError();
    static constexpr const char* kOp = "GetMemo";
    std::vector<MemoLine>& lines = MemoLines();
    lines.clear();
    const MemoTarget t = RequireMemo(kOp);
    if (!t) return;
    MemoContext& m = *t.memo;
    m.blocksReadByGetMemo = 0;
    if (block == 0) return;
    MemoSpan span;
    if (!LocateMemo(t, block, kOp, span)) return;
    std::uint64_t size = 0;
    if (!MemoFileSize(t, size, MemoBlockMessage(t, span.block, kOp))) return;

    LineSplitter splitter(lines);
    std::int64_t remaining =
        span.length >= 0 ? span.length : static_cast<std::int64_t>(size - span.dataStart);
    std::uint64_t at = span.dataStart;
    std::uint64_t scanned = 0;
    // Read in pieces no larger than the text (a short note needs no large buffer), and no larger
    // than kCopyChunk whatever its length field says.
    const std::size_t chunkSize =
        static_cast<std::size_t>(std::clamp<std::int64_t>(remaining, 1, kCopyChunk));
    const auto chunk = std::make_unique_for_overwrite<char[]>(chunkSize);
    while (remaining > 0 && !splitter.full()) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(remaining, chunkSize));
        std::size_t got = 0;
        if (const WinError err = m.file.readAt(at, chunk.get(), want, got); err != 0) {
            lines.clear();
            FailMemo(m, static_cast<std::uint16_t>(err), MemoBlockMessage(t, span.block, kOp));
            return;
        }
        if (got == 0) break;
        std::size_t text = got;
        bool ended = false;
        if (span.length < 0) {
            if (const void* end = std::memchr(chunk.get(), kMemoEnd, got)) {
                text = static_cast<std::size_t>(static_cast<const char*>(end) - chunk.get());
                got = text + 1;
                ended = true;
            }
        }
        splitter.feed(chunk.get(), text);
        scanned += got;
        at += got;
        remaining -= static_cast<std::int64_t>(got);
        if (ended) break;
    }
    splitter.finish();
    m.blocksReadByGetMemo =
        static_cast<std::uint32_t>(RoundUp(span.headerSize + scanned, m.blockSize) / m.blockSize);
}

std::int32_t EditMemo_CloseMemo(std::int32_t oldBlock) {
    ClearEngineError();
    static constexpr const char* kOp = "EditMemo/CloseMemo";
    const MemoTarget t = RequireMemo(kOp);
    if (!t) return 0;
    const std::vector<MemoLine>& lines = MemoLines();
    if (lines.size() > kMaxLines) {
        SetEngineError(101, MemoNameMessage(*t.memo, kOp));
        return 0;
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i].text;
        if (i + 1 < lines.size()) text += lines[i].softBreak ? "\x8D\n" : "\r\n";
    }
    return storeText(t, oldBlock, std::move(text), kOp);
}

std::int32_t WriteMemoText(std::int32_t oldBlock, std::string text, bool translate) {
    ClearEngineError();
    static constexpr const char* kOp = "WriteMemoText";
    const MemoTarget t = RequireMemo(kOp);
    if (!t) return 0;
    if (translate) platform::ansiToOem(text.data(), text.size());
    // dBASE III itself ends a memo with two end bytes, and some readers look for both; ours stop
    // at the first, which storeText adds.
    if (t.memo->layout == MemoLayout::Dbase3 && !text.empty()) text += kMemoEnd;
    return storeText(t, oldBlock, std::move(text), kOp);
}

void AssignMemo(MemoTextFile& file, std::uint8_t* memoSlot) {
    file = MemoTextFile{};
    file.slot_ = memoSlot;
}

void MemoTextFile::reset() {
    mode_ = Mode::Closed;
    next_ = 0;
    if (!slot_) {
        SetEngineError(102, " [AssignMemo]");
        return;
    }
    GetMemo(codec::loadUnaligned<std::int32_t>(slot_));
    if (!failed()) mode_ = Mode::Reading;
}

bool MemoTextFile::readLine(std::string& line) {
    const std::vector<MemoLine>& lines = MemoLines();
    if (mode_ != Mode::Reading || next_ >= lines.size()) return false;
    line = lines[next_++].text;
    return true;
}

void MemoTextFile::rewrite() {
    mode_ = Mode::Closed;
    if (!slot_) {
        SetEngineError(102, " [AssignMemo]");
        return;
    }
    MemoLines().clear();
    pending_.clear();
    skipLf_ = softPending_ = failed_ = false;
    mode_ = Mode::Writing;
}

void MemoTextFile::endLine(bool soft) {
    std::vector<MemoLine>& lines = MemoLines();
    if (lines.size() == kMaxLines) {
        failed_ = true;
        SetEngineError(101, "More than 1024 lines [EditMemo/CloseMemo]");
        return;
    }
    lines.push_back({std::move(pending_), soft});
    pending_.clear();
}

void MemoTextFile::addChar(char c) {
    if (pending_.size() == kMaxLineLength) endLine(false);
    if (!failed_) pending_ += c;
}

void MemoTextFile::write(std::string_view text) {
    if (mode_ != Mode::Writing) return;
    for (const char c : text) {
        if (failed_) return;
        if (softPending_) {
            softPending_ = false;
            if (c == '\n') {
                endLine(true);
                continue;
            }
            addChar(kSoftBreak);
        }
        if (skipLf_) {
            skipLf_ = false;
            if (c == '\n') continue;
        }
        if (c == '\r') {
            endLine(false);
            skipLf_ = true;
        } else if (c == '\n') {
            endLine(false);
        } else if (c == kSoftBreak) {
            softPending_ = true;
        } else {
            addChar(c);
        }
    }
}

void MemoTextFile::writeLine(std::string_view line) {
    write(line);
    write("\r\n");
}

void MemoTextFile::close() {
    if (mode_ == Mode::Writing && !failed_) {
        if (softPending_) addChar(kSoftBreak);
        softPending_ = false;
        if (!pending_.empty() && !failed_) endLine(false);
        if (!failed_) {
            const std::int32_t block =
                EditMemo_CloseMemo(codec::loadUnaligned<std::int32_t>(slot_));
            if (!failed()) codec::storeUnaligned(slot_, block);
        }
    }
    mode_ = Mode::Closed;
    next_ = 0;
}

}  // namespace qx
