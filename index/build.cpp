// Building index files: every record's key is computed in one sequential pass over the table,
// sorted in runs (spilled to a temporary file when there are more keys than one run holds),
// merged, and written bottom-up as a tree at the end of the index file, each node exactly once.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/area_checks.h"
#include "engine/codec.h"
#include "engine/error.h"
#include "engine/pack.h"
#include "engine/workarea.h"
#include "index/index.h"
#include "index/open_index.h"
#include "index/semaphore.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace qx {
using namespace mdx;

namespace {

// Turns a table into an index file, tag by tag, for a direct build, for a reindex and for a pack.
// Each tag passes its record entries through an external sort into a bottom-up tree writer, then
// gets an anchor block naming the root and an entry in the in-memory header. The header has to be
// on the disk before the first tag, because each tree and anchor is placed by the current file
// size; it is written again at the end with the tags in it. Build failures travel in a BuildError
// until the table is repositioned, and become engine errors after that.
constexpr std::size_t kRunEntries = 8189;
// Bytes asked for in one read of the table. buildTree rounds this down to whole records, so with
// 100-byte records a read takes 262144 / 100 = 2621 of them.
constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::size_t kMergeBudget = 1 << 20;  // bytes of merge buffers shared by all runs
// Nodes collected in memory before one write to the index file; TreeWriter::finish writes a
// smaller rest.
constexpr std::size_t kStagedNodes = 63;

// Shared by every build in the process and kept until SetMakeIndexProgress replaces it. An empty
// callback or zero steps means no calls.
struct Progress {
    std::function<void()> callback;
    int steps = 0;
};

Progress& progress() {
    static Progress p;
    return p;
}

// Calls the progress callback exactly `steps` times over a build.
class ProgressCounter {
public:
    // A build ticks twice over the records, once while reading and once while taking sorted
    // entries, hence the factor 2. With 1000 records and 10 steps the interval is 200, which gives
    // 5 calls in each half. The floor of 2 also keeps the modulo in at() away from zero when there
    // are fewer records than steps.
    explicit ProgressCounter(std::int64_t records) {
        const Progress& p = progress();
        steps_ = p.callback ? p.steps : 0;
        interval_ = std::max<std::int64_t>(2, steps_ > 0 ? records / steps_ * 2 : 2);
    }
    // Stops at the step limit, so a rounded-down interval cannot cause extra calls.
    void at(std::int64_t n) {
        if (calls_ < steps_ && n % interval_ == 0) call();
    }
    // Makes up the calls that did not come due, for instance because a FOR condition left few
    // entries for the second half. A build that fails does not get here and has made fewer calls.
    void finish() {
        while (calls_ < steps_) call();
    }

private:
    void call() {
        ++calls_;
        progress().callback();
    }
    int steps_ = 0;
    int calls_ = 0;
    std::int64_t interval_ = 2;
};

// A failure inside a build, reported once the table is back where it was.
struct BuildError {
    std::uint16_t code = 0;
    std::string message;
};

// The temporary file of the sort, removed whatever happens.
class SpillFile {
public:
    // Closes before deleting, since Windows normally refuses to delete a file that is still open.
    ~SpillFile() {
        if (!path_.empty()) {
            file_.close();
            platform::deleteFile(path_);
        }
    }
    // Creates the file on the first spill and returns at once on later ones. A sort that fits in
    // memory never calls this, which is how used() tells the two cases apart.
    bool open(BuildError& error) {
        if (!path_.empty()) return true;
        std::string path;
        platform::WinError err = platform::uniqueTempFile("", "QXP", path);
        if (err == 0) {
            // Set before the file is opened, so that the destructor removes the temporary file
            // even if opening it fails.
            path_ = path;
            err = file_.open(path, 2);
        }
        if (err != 0) error = {static_cast<std::uint16_t>(err), " [MakeIndex]"};
        return err == 0;
    }
    platform::File& file() { return file_; }
    bool used() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    platform::File file_;
};

// Writes the tree bottom-up: full nodes are written as the sorted entries arrive, and each
// written node's highest key goes one level up.
class TreeWriter {
public:
    TreeWriter(IndexState& ix, Tag& tag, std::uint32_t firstBlock)
        : ix_(ix), tag_(tag), next_(firstBlock), levels_(1) {}

    // Entries must arrive in final order, because a node is not revisited once written. A full
    // leaf goes out only when one more entry arrives, so the last leaf stays in memory for
    // finish(), even when it is exactly full.
    bool add(std::uint32_t record, const std::uint8_t* key) {
        Node& leaf = levels_[0];
        if (leaf.count() == tag_.maxEntries) {
            // The highest key is copied out because write() clears the node, and up() needs the
            // key afterwards.
            const std::vector<std::uint8_t> last(leaf.key(leaf.count() - 1, tag_.itemLength),
                                                 leaf.key(leaf.count() - 1, tag_.itemLength) +
                                                     tag_.keyLength);
            std::uint32_t block = 0;
            if (!write(leaf, block)) return false;
            leaf.clear();
            if (!up(1, block, last.data())) return false;
        }
        // Growing a level may have moved the levels: take the leaf afresh.
        append(levels_[0], record, key);
        return true;
    }

    // Writes what is left; the root's block.
    bool finish(std::uint32_t& root) {
        std::uint32_t block = 0;
        if (!write(levels_[0], block)) return false;
        for (std::size_t l = 1; l < levels_.size(); ++l) {
            Node& node = levels_[l];
            // A level whose last node went out full has nothing open; the block from below passes
            // unchanged to the next level that has entries.
            if (node.count() == 0) continue;
            node.setPointer(node.count(), tag_.itemLength, block);
            if (!write(node, block)) return false;
        }
        root = block;
        return flush();
    }

    const BuildError& error() const { return error_; }

private:
    // Leaves the pointer after the new entry at 0. In a leaf it stays 0; on a higher level it is
    // overwritten with the rightmost child just before the node is written. The node therefore
    // needs room for one pointer more than it has keys.
    void append(Node& node, std::uint32_t pointer, const std::uint8_t* key) {
        const std::uint32_t n = node.count();
        node.setPointer(n, tag_.itemLength, pointer);
        std::memcpy(node.key(n, tag_.itemLength), key, tag_.keyLength);
        node.setCount(n + 1);
        node.setPointer(n + 1, tag_.itemLength, 0);
    }

    // Puts a written block and its highest key into the parent level, creating the level if
    // needed. With maxEntries 3, the fourth leaf finds three separators, becomes the fourth child,
    // and the parent is written. The loop then carries the parent's block upward with the same
    // key: the key of the last child is also the highest key of the whole parent.
    bool up(std::size_t level, std::uint32_t block, const std::uint8_t* key) {
        for (;; ++level) {
            if (levels_.size() <= level) levels_.emplace_back();
            Node& node = levels_[level];
            if (node.count() < tag_.maxEntries) {
                append(node, block, key);
                return true;
            }
            // A full level takes the pointer as its rightmost and goes to the file.
            node.setPointer(node.count(), tag_.itemLength, block);
            if (!write(node, block)) return false;
            node.clear();
        }
    }

    // Gives the node its block number at once but only stages its bytes, so a parent can point to
    // a child that is not on the disk yet. Clears the node for reuse; anything needed from it must
    // be taken before the call.
    bool write(Node& node, std::uint32_t& block) {
        block = next_;
        // A node covers two blocks, so block numbers advance by two.
        next_ += 2;
        staged_.insert(staged_.end(), node.bytes.begin(), node.bytes.end());
        node.clear();
        return staged_.size() < kStagedNodes * kNodeSize || flush();
    }

    bool flush() {
        if (staged_.empty()) return true;
        // Staged nodes have consecutive numbers and end just before next_, so their start follows
        // from their total size. With three nodes staged from block 8, next_ is 14 and the write
        // begins at block 8. Changing next_ without staging a node would shift the write.
        const std::uint64_t offset =
            std::uint64_t{next_} * kBlockSize - staged_.size();
        std::size_t done = 0;
        const platform::WinError err = ix_.file.writeAt(offset, staged_.data(), staged_.size(), done);
        staged_.clear();
        if (err != 0) {
            error_ = {static_cast<std::uint16_t>(err), " [MakeIndex]"};
            return false;
        }
        return true;
    }

    IndexState& ix_;
    Tag& tag_;
    // Block number the next node will get. Nothing else may extend the index file while the writer
    // is in use, or the two would overlap.
    std::uint32_t next_;
    // One open node per level, with the leaf at index 0. Adding a level can reallocate the vector
    // and invalidate references to its nodes.
    std::vector<Node> levels_;
    std::vector<std::uint8_t> staged_;
    BuildError error_;
};

// The sort: runs of sorted (key, record) entries, merged in order.
class KeySorter {
public:
    // An entry is the key followed by the record number in four little-endian bytes. Reserving a
    // whole run up front avoids reallocating while it fills.
    explicit KeySorter(const Tag& tag) : tag_(tag), entry_(tag.keyLength + 4) {
        run_.reserve(kRunEntries * entry_);
    }

    // Spills as soon as the run is full, not when the next entry comes. Exactly 8189 entries
    // therefore already make one run on the disk and leave the memory run empty.
    bool add(const std::uint8_t* key, std::uint32_t record, BuildError& error) {
        const std::size_t at = run_.size();
        run_.resize(at + entry_);
        std::memcpy(run_.data() + at, key, tag_.keyLength);
        codec::putLe32(run_.data() + at + tag_.keyLength, record);
        if (run_.size() == kRunEntries * entry_) return spill(error);
        return true;
    }

    std::size_t runs() const { return runCount_; }

    // Hands every entry in sorted order to `emit`.
    bool drain(const std::function<bool(const std::uint8_t*)>& emit, BuildError& error) {
        if (!spill_.used()) {
            for (const std::uint8_t* e : sortedRun())
                if (!emit(e)) return false;
            return true;
        }
        if (!run_.empty() && !spill(error)) return false;
        run_.clear();
        run_.shrink_to_fit();
        return merge(emit, error);
    }

    const std::string& spillPath() const { return spill_.path(); }

private:
    bool less(const std::uint8_t* a, const std::uint8_t* b) const {
        const int c = tag_.compare(a, b);
        if (c != 0) return c < 0;
        // Equal keys are ordered by record number. This makes the order fully determined, and it
        // decides which record a unique tag keeps: the lowest one.
        return codec::getLe32(a + tag_.keyLength) < codec::getLe32(b + tag_.keyLength);
    }

    // Sorts pointers instead of moving whole entries. They point into run_, so they are valid only
    // until run_ changes.
    std::vector<const std::uint8_t*> sortedRun() const {
        std::vector<const std::uint8_t*> order;
        order.reserve(run_.size() / entry_);
        for (std::size_t at = 0; at < run_.size(); at += entry_) order.push_back(run_.data() + at);
        std::sort(order.begin(), order.end(),
                  [this](const std::uint8_t* a, const std::uint8_t* b) { return less(a, b); });
        return order;
    }

    // Appends the sorted run to the temporary file and records where it ends; the start is the end
    // of the run before it. run_ is emptied but keeps its capacity for the next run.
    bool spill(BuildError& error) {
        if (!spill_.open(error)) return false;
        std::vector<std::uint8_t> out;
        out.reserve(run_.size());
        for (const std::uint8_t* e : sortedRun()) out.insert(out.end(), e, e + entry_);
        std::size_t done = 0;
        const platform::WinError err =
            spill_.file().writeAt(spilled_, out.data(), out.size(), done);
        if (err != 0) {
            error = {static_cast<std::uint16_t>(err), " [MakeIndex]"};
            return false;
        }
        runEnds_.push_back(spilled_ + out.size());
        spilled_ += out.size();
        ++runCount_;
        run_.clear();
        return true;
    }

    // Read position of one run during the merge. An empty buffer means the run is exhausted, and
    // head() may be used only while the buffer is not empty.
    struct Run {
        std::uint64_t next = 0;  // file offset of the next unread entry
        std::uint64_t end = 0;
        std::vector<std::uint8_t> buffer;
        std::size_t pos = 0;
        const std::uint8_t* head() const { return buffer.data() + pos; }
    };

    // Loads the next part of a run over the old one. At the end of the run it succeeds with an
    // empty buffer, which merge() takes as the sign to drop the run. A read that comes back short
    // is an error, reported as end of file when the system gave no code.
    bool refill(Run& run, std::size_t entries, BuildError& error) {
        const std::uint64_t left = run.end - run.next;
        const std::size_t bytes =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, entries * entry_));
        run.buffer.resize(bytes);
        run.pos = 0;
        if (bytes == 0) return true;
        std::size_t got = 0;
        const platform::WinError err = spill_.file().readAt(run.next, run.buffer.data(), bytes, got);
        if (err != 0 || got != bytes || got % entry_ != 0) {
            error = {static_cast<std::uint16_t>(err ? err : platform::kErrHandleEof),
                     " [MakeIndex]"};
            return false;
        }
        run.next += bytes;
        return true;
    }

    bool merge(const std::function<bool(const std::uint8_t*)>& emit, BuildError& error) {
        // Splits the budget evenly, with at least one entry per run. With 14-byte entries and 10
        // runs, 1048576 / 14 / 10 gives 7489 entries each, so a full run of 8189 is read in parts
        // of 7489 and 700.
        const std::size_t perRun =
            std::max<std::size_t>(1, kMergeBudget / entry_ / std::max<std::size_t>(1, runCount_));
        std::vector<Run> runs(runCount_);
        std::uint64_t start = 0;
        for (std::size_t k = 0; k < runCount_; ++k) {
            runs[k].next = start;
            runs[k].end = runEnds_[k];
            start = runEnds_[k];
            if (!refill(runs[k], perRun, error)) return false;
        }
        // A heap of the runs by their head entries; the smallest on top.
        std::vector<Run*> heap;
        for (Run& r : runs)
            if (!r.buffer.empty()) heap.push_back(&r);
        // The standard heap keeps the largest element on top, so the comparison is reversed to
        // bring up the smallest head.
        const auto after = [this](const Run* a, const Run* b) { return less(b->head(), a->head()); };
        std::make_heap(heap.begin(), heap.end(), after);
        while (!heap.empty()) {
            // Takes the run out of heap order before its head changes; advancing a run still
            // inside the heap would break the order. It then sits at the back, where it is either
            // pushed in again with its new head or removed when exhausted.
            std::pop_heap(heap.begin(), heap.end(), after);
            Run* r = heap.back();
            if (!emit(r->head())) return false;
            r->pos += entry_;
            if (r->pos == r->buffer.size() && !refill(*r, perRun, error)) return false;
            if (r->buffer.empty()) {
                heap.pop_back();
            } else {
                std::push_heap(heap.begin(), heap.end(), after);
            }
        }
        return true;
    }

    const Tag& tag_;
    std::size_t entry_;
    std::vector<std::uint8_t> run_;
    SpillFile spill_;
    std::uint64_t spilled_ = 0;
    std::vector<std::uint64_t> runEnds_;
    std::size_t runCount_ = 0;
};

// Runs spilled for the tag built last, not a total over the tags; 0 when its sort stayed in
// memory.
std::size_t lastSpilledRuns = 0;

// Reads every record once and builds the tag's tree; the root block, or 0 after `error`.
std::uint32_t buildTree(IndexState& ix, Tag& tag, bool& forNotEmpty, BuildError& error) {
    WorkArea& a = Area();
    DbfDescriptor& d = a.dbf;
    const std::int64_t count = d.recordCount;
    lastSpilledRuns = 0;

    // Room for the sort entries and every level of the tree.
    std::uint64_t needed = static_cast<std::uint64_t>(count) * (tag.keyLength + 4);
    for (std::int64_t n = count; n > 0; n /= tag.maxEntries) needed += kNodeSize * (n + 1);
    needed += kNodeSize;
    const std::int64_t freeKB =
        platform::diskFreeKB(std::filesystem::path(ix.fileName).parent_path().string());
    // A negative figure skips the check, so an unknown amount of free space does not stop the
    // build.
    if (freeKB >= 0 && static_cast<std::uint64_t>(freeKB) < needed / 1024) {
        error = {227, "Available disk space: " + std::to_string(freeKB) + " KBytes;needed: " +
                          std::to_string(needed / 1024) + " KBytes [MakeIndex]"};
        return 0;
    }

    ProgressCounter progressCalls(count);
    KeySorter sorter(tag);
    std::vector<char> chunk;
    // At least one record per read, even if a record is longer than the chunk size.
    const std::size_t perRead = std::max<std::size_t>(1, kReadChunk / d.recordLength);
    chunk.resize(perRead * d.recordLength);
    std::uint8_t key[kMaxKeyLength];
    for (std::int64_t first = 1; first <= count; first += static_cast<std::int64_t>(perRead)) {
        // The last read takes only the records that remain. Records count from 1, so record r
        // begins at headerLength + (r - 1) * recordLength.
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(perRead), count - first + 1));
        std::size_t got = 0;
        const std::uint64_t offset =
            d.headerLength + static_cast<std::uint64_t>(first - 1) * d.recordLength;
        const platform::WinError err =
            d.file.readAt(offset, chunk.data(), n * d.recordLength, got);
        // Fewer bytes than the record count promises is a failure too, with code 213 when the read
        // itself reported none.
        if (err != 0 || got < n * d.recordLength) {
            error = {static_cast<std::uint16_t>(err ? err : 213),
                     "File:  " + d.fileName + " [MakeIndex]"};
            return 0;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t r = static_cast<std::int32_t>(first + static_cast<std::int64_t>(i));
            // The FOR condition and the key expression work on the area's current record, so each
            // record is put there and decoded before they are evaluated. This moves the table's
            // position, which addIndexTag puts back afterwards.
            TakeRecordBytes(d, r, chunk.data() + i * d.recordLength);
            DecodeRecord(d, a.buffer);
            progressCalls.at(r);
            if (!ForTrue(tag)) continue;
            // Set as soon as one record qualifies; the anchor stores it.
            forNotEmpty = true;
            if (!BuildKey(ix, tag, key, "AddIndexTag()")) {
                // Moved out of the engine's error state because addIndexTag clears that state
                // after repositioning the table.
                error = {EngineErrorCode(), TakeLastMessage()};
                return 0;
            }
            if (!sorter.add(key, static_cast<std::uint32_t>(r), error)) return 0;
        }
    }

    std::uint64_t size = 0;
    if (const platform::WinError err = ix.file.size(size); err != 0) {
        error = {static_cast<std::uint16_t>(err), " [MakeIndex]"};
        return 0;
    }
    // Rounds the file size up to a whole node and counts in blocks, two per node. A file of
    // exactly four nodes starts the tree at block 8; one byte more starts it at block 10.
    TreeWriter writer(ix, tag, static_cast<std::uint32_t>((size + kNodeSize - 1) / kNodeSize * 2));
    std::int64_t emitted = 0;
    std::vector<std::uint8_t> previous;
    const bool ok = sorter.drain(
        [&](const std::uint8_t* e) {
            progressCalls.at(++emitted);
            if (tag.unique) {
                // Equal keys are adjacent after the sort, so comparing with the last accepted key
                // finds every duplicate. Returning true skips the entry and goes on. The key is
                // copied into `previous` because `e` may point into a merge buffer that is
                // refilled later.
                if (!previous.empty() && tag.compare(previous.data(), e) == 0) return true;
                previous.assign(e, e + tag.keyLength);
            }
            return writer.add(codec::getLe32(e + tag.keyLength), e);
        },
        error);
    lastSpilledRuns = sorter.runs();
    if (!ok) {
        // No code from the sorter means the writer stopped the drain, so its error is the one to
        // report.
        if (error.code == 0) error = writer.error();
        return 0;
    }
    progressCalls.finish();
    std::uint32_t root = 0;
    if (!writer.finish(root)) {
        error = writer.error();
        return 0;
    }
    return root;
}

// Builds one tag into the index file being made.
bool addIndexTag(IndexState& ix, const TagDef& def) {
    std::string name(codec::trimBlanks(def.name));
    name = platform::ansiUpper(name.substr(0, kTagNameLength));
    std::string forText = def.forCondition;
    while (!forText.empty() && (forText.back() == ' ' || forText.back() == '\t')) forText.pop_back();
    const auto fail = [](std::uint16_t code, const std::string& message) {
        SetEngineError(code, message + " [AddIndexTag()]");
        return false;
    };
    if (!forText.empty()) {
        if (const std::uint16_t code = FilterCheck(forText); code != 0)
            return fail(code, "Invalid FOR expression for " + name);
    }
    if (def.expression.size() > kMaxExpression)
        return fail(300, "Expression length exceeds 100 bytes");
    if (ix.header.tagCount() >= kMaxTags) {
        bool replaces = false;
        // A full header still accepts a name it already holds.
        for (int n = 1; n <= ix.header.tagCount(); ++n) replaces |= ix.header.tagName(n) == name;
        if (!replaces) return fail(254, "An index file holds at most 47 tags; " + name);
    }
    Tag tag;
    tag.name = name;
    tag.key = AssignExpr(def.expression);
    if (!tag.key) return false;
    tag.keyType = ExprType(*tag.key);
    if (tag.keyType != 'C' && tag.keyType != 'D' && tag.keyType != 'N')
        return fail(254, "Wrong parser return type");
    if (tag.keyType == 'C') {
        // The length of a character key is that of the expression's value at the record the area
        // stands on now. An empty or null value gives 0 and is refused by the length check below.
        const void* value = Evaluate(tag.key);
        tag.keyLength = value ? std::strlen(static_cast<const char*>(value)) : 0;
    } else {
        tag.keyLength = tag.keyType == 'N' ? kNumKeyLength : kDateKeyLength;
    }
    // The upper limit also protects the fixed key buffer in buildTree.
    if (tag.keyLength < 1 || tag.keyLength > kMaxKeyLength)
        return fail(266, "Incorrect key length: Must be 1 to 100.");
    // Item length and node capacity follow from the key length and must be set before buildTree,
    // which sorts and fills nodes by them.
    tag.itemLength = ItemLength(tag.keyType, static_cast<std::uint16_t>(tag.keyLength));
    tag.maxEntries = MaxEntries(static_cast<std::uint16_t>(tag.itemLength));
    tag.descending = def.descending;
    tag.unique = def.unique;
    if (!forText.empty()) {
        tag.forCondition = AssignExpr(forText);
        if (!tag.forCondition) return false;
    }

    WorkArea& a = Area();
    const std::int32_t recno = a.dbf.recordNumber;
    BuildError error;
    bool forNotEmpty = false;
    const std::uint32_t root = buildTree(ix, tag, forNotEmpty, error);
    // The table goes back to the record it was on.
    if (a.dbf.recordCount > 0) {
        // A position outside the table, such as end of file, is restored as one past the last
        // record.
        if (recno >= 1 && recno <= a.dbf.recordCount)
            Dbf4RawGo(recno);
        else
            Dbf4RawGo(a.dbf.recordCount + 1);
        // Drops whatever the repositioning reported; the result of the build itself is kept in
        // `error`.
        ClearEngineError();
    }
    if (root == 0) return fail(error.code, error.message);

    Anchor anchor =
        Anchor::create(tag.keyType, static_cast<std::uint16_t>(tag.keyLength), tag.descending,
                       tag.unique, def.expression, forText, forNotEmpty);
    anchor.setRoot(root);
    std::uint64_t size = 0;
    // The size is asked for again because the tree has extended the file; the anchor goes behind
    // it.
    platform::WinError err = ix.file.size(size);
    const std::uint32_t anchorBlock = static_cast<std::uint32_t>((size + kNodeSize - 1) / kNodeSize * 2);
    std::size_t done = 0;
    if (err == 0)
        err = ix.file.writeAt(std::uint64_t{anchorBlock} * kBlockSize, anchor.bytes.data(),
                              kNodeSize, done);
    if (err != 0) return fail(static_cast<std::uint16_t>(err), " [MakeIndex]");
    ix.header.addTag(name, anchorBlock, tag.keyType);
    ix.header.setBlockCount(anchorBlock + 2);
    ix.headerChanged = true;
    return true;
}

// Sets the flag in the header held in memory and in the file, so that both agree. The old layout
// is left alone.
void markProductionIndex(WorkArea& a) {
    if (a.dbf.layout == DbfLayout::Old) return;
    a.dbf.header[kMdxFlagOffset] = 1;
    const std::uint8_t one = 1;
    std::size_t done = 0;
    a.dbf.file.writeAt(kMdxFlagOffset, &one, 1, done);
}

// The definitions of TagListing's lines: "NAME,F,T,expression" (descending, unique), then the
// FOR condition.
std::vector<TagDef> tagDefsOf(const std::vector<std::string>& lines) {
    std::vector<TagDef> defs;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        const std::string& line = lines[i];
        const std::size_t c1 = line.find(',');
        // For "CITY,F,T,UPPER(CITY)" the first comma is at 4, the flags are at 5 and 7, and the
        // expression starts at 9. Only the first comma is searched for, so commas inside the
        // expression do no harm. Lines too short for both flags are skipped.
        if (c1 == std::string::npos || line.size() < c1 + 5) continue;
        TagDef def;
        def.name = line.substr(0, c1);
        def.descending = line[c1 + 1] == 'T';
        def.unique = line[c1 + 3] == 'T';
        def.expression = line.substr(c1 + 5);
        def.forCondition = lines[i + 1];
        defs.push_back(std::move(def));
    }
    return defs;
}

// The index a pack builds anew (IndexHooks::indexPackPlan).
bool packPlan(IndexRebuild& plan) {
    WorkArea* a = CurrentArea();
    if (!a) return false;
    const auto trimmed = [](const std::string& s) { return std::string(codec::trimBlanks(s)); };
    plan = IndexRebuild{};
    if (IndexState* ix = CurrentIndex()) {
        // The open index (an index without tags has nothing to build).
        if (!ix->slots[1]) return false;
        // Goes by tag number, not slot position, so that the rebuilt file gets its tags in the
        // same order.
        for (int n = 1; n <= ix->tagCount; ++n) {
            for (auto& slot : ix->slots) {
                if (!slot || slot->number != n) continue;
                const Anchor& an = slot->anchor;
                plan.tags.push_back(trimmed(slot->name) + (an.descending() ? ",T," : ",F,") +
                                    (an.unique() ? "T," : "F,") + trimmed(an.keyExpression()));
                plan.tags.push_back(trimmed(an.forExpression()));
            }
        }
        plan.file = ix->fileName;
        plan.controlling = CurrentTagName();
        plan.open = true;
    } else {
        // None open: the production index that the table's header names, which every writer
        // keeps in step.
        const std::string file = ProductionIndexName();
        if (!MdxFlag() || !platform::fileExists(file)) return false;
        plan.tags = TagListing(file);
        if (EngineErrorCode() != 0 || plan.tags.empty()) {
            // An unreadable production index counts as nothing to rebuild, and its error must not
            // remain for the caller to find.
            ClearEngineError();
            return false;
        }
        plan.file = file;
    }
    plan.production = plan.file == ProductionIndexName();
    return true;
}

// Builds a pack's index file (IndexHooks::indexBuildFile): MakeIndex without its name rules and
// without touching the area's open index; the file is on the disk when this returns true.
bool packBuildFile(const IndexRebuild& plan, const std::string& file) {
    ClearEngineError();
    WorkArea* a = detail::RequireArea("MakeIndex");
    if (!a) return false;
    // A local state keeps the build apart from whatever index the area has open.
    IndexState ix;
    ix.fileName = file;
    if (const platform::WinError err = ix.file.create(file); err != 0) {
        SetEngineError(static_cast<std::uint16_t>(err),
                       "Cannot create index file " + file + " [MakeIndex]");
        return false;
    }
    const platform::LocalDateTime now = platform::clock().localNow();
    ix.header = Header::create(a->dbf.fileName, now.year, now.month, now.day);
    ix.headerChanged = true;
    // Has to come before the first tag: tree positions are taken from the file size, so the
    // header's space must already be occupied.
    WriteHeader(ix);
    bool ok = EngineErrorCode() == 0;
    for (const TagDef& def : tagDefsOf(plan.tags)) {
        if (!ok) break;
        ok = addIndexTag(ix, def);
    }
    if (ok) {
        // The second write brings in the tag entries and block count that addIndexTag changed in
        // memory.
        WriteHeader(ix);
        ok = EngineErrorCode() == 0;
    }
    if (ok) {
        if (const platform::WinError err = ix.file.flush(); err != 0) {
            SetEngineError(static_cast<std::uint16_t>(err), "Error writing index file: " + file);
            ok = false;
        }
    }
    ix.file.close();
    return ok;
}

// Opens the index a rebuild closed with its login kept, and takes the login over; an index that
// does not open gives it up.
void reopenKeepingLogin(WorkArea& a, const std::string& file) {
    try {
        SetIndexTo(file);
    } catch (const EQuorvexError&) {
        DropKeptLogin(a);
        throw;
    }
    DropKeptLogin(a);
}

// Opens a pack's index again (IndexHooks::indexReopen).
void packReopen(const IndexRebuild& plan) {
    reopenKeepingLogin(Area(), plan.file);
    if (EngineErrorCode() == 0) SetOrderToTag(plan.controlling);
}

}  // namespace

// Connects the three steps of a pack's index rebuild. The plan comes first, since building and
// reopening both work from it.
void mdx::InstallPackHooks() {
    IndexHooks& h = engineHooks().index;
    h.indexPackPlan = packPlan;
    h.indexBuildFile = packBuildFile;
    h.indexReopen = packReopen;
}

std::size_t LastBuildRuns() { return lastSpilledRuns; }

// Negative step counts become 0, which turns the calls off. The steps apply to each tag anew,
// because every tree build makes its own counter.
void SetMakeIndexProgress(std::function<void()> callback, int steps) {
    progress() = Progress{std::move(callback), std::max(steps, 0)};
}

// Closes the area's open index, replaces the file and builds the tags in the given order. A shared
// table may be reopened exclusively for the build, so every exit after that point has to go
// through reopenShared. The new index is not opened here.
bool MakeIndex(const std::vector<TagDef>& tags, const std::string& fileName) {
    ClearEngineError();
    WorkArea* a = detail::RequireArea("MakeIndex");
    if (!a) return false;
    const std::string file = platform::resolveName(CompleteIndexName(*a, fileName));
    if (a->index) CloseIndexOf(*a);
    ClearEngineError();
    bool reopened = false;
    if (!a->exclusive) {
        // With a shared table, deleting the old file shows whether it is held. Only a denied or
        // shared-access error leads to exclusive reopening; other errors are left to the delete
        // and create further down.
        const platform::WinError err = platform::deleteFile(file);
        if (err == platform::kErrAccessDenied || err == platform::kErrSharingViolation) {
            if (ReopenTable(true) != 0) {
                SetEngineError(225, a->dbf.fileName + " MakeIndex(" + file + ")");
                return false;
            }
            reopened = true;
        }
    }
    // Returns the table to shared use if this call made it exclusive, and otherwise does nothing.
    const auto reopenShared = [&]() {
        if (!reopened) return true;
        if (const std::uint32_t err = ReopenTable(false); err != 0) {
            SetEngineError(static_cast<std::uint16_t>(err),
                           "Cannot_Reopen_Database_Sharable MakeIndex(" + file + ")");
            return false;
        }
        return true;
    };
    IndexState ix;
    ix.fileName = file;
    platform::WinError err = 0;
    if (platform::fileExists(file)) err = platform::deleteFile(file);
    if (err == 0) err = ix.file.create(file);
    if (err != 0) {
        SetEngineError(static_cast<std::uint16_t>(err), "Cannot create index file " + file +
                                                            " [MakeIndex]");
        reopenShared();
        return false;
    }
    const platform::LocalDateTime now = platform::clock().localNow();
    ix.header = Header::create(a->dbf.fileName, now.year, now.month, now.day);
    ix.headerChanged = true;
    WriteHeader(ix);
    bool ok = !EngineErrorCode();
    for (const TagDef& def : tags) {
        // A blank name ends the list without an error, and definitions after it are ignored.
        if (!ok || codec::trimBlanks(def.name).empty()) break;
        ok = addIndexTag(ix, def);
    }
    // Saved here because writing the header and reopening the table can change the engine's error
    // state; it is put back just before returning.
    const std::uint16_t code = EngineErrorCode();
    const std::string message = code ? TakeLastMessage() : std::string();
    // Written even after a failed tag, so the file lists the tags that were completed before it.
    WriteHeader(ix);
    ix.file.close();
    if (file == ProductionIndexName()) markProductionIndex(*a);
    if (!reopenShared()) return false;
    if (code != 0) NoteEngineError(code, message);
    return ok && code == 0;
}

// Rebuilds the open index in place from the definitions in its own anchors. Definitions,
// controlling tag and file name are copied first, because closing the index ends the use of `ix`.
// If the build fails the kept login is given up and the index stays closed.
void Reindex() {
    ClearEngineError();
    WorkArea* a = detail::RequireArea("Reindex");
    if (!a) return;
    IndexState* ix = CurrentIndex();
    if (!ix || !ix->slots[1])
        RaiseEngineError(221, "Index not open. (DBF=" + a->dbf.fileName + ") [Reindex]");
    std::vector<TagDef> defs;
    for (int n = 1; n <= ix->tagCount; ++n) {
        for (auto& slot : ix->slots) {
            if (!slot || slot->number != n) continue;
            const Anchor& an = slot->anchor;
            // The values follow the field order of TagDef. The two flags at the end are both bool,
            // so swapping them would still compile.
            defs.push_back({slot->name, an.keyExpression(), an.forExpression(), an.descending(),
                            an.unique()});
        }
    }
    const std::string controlling = CurrentTagName();
    const std::string file = ix->fileName;
    // The area stays logged in to the semaphore file while the index is built anew.
    CloseIndexOf(*a, true);
    if (!MakeIndex(defs, file)) {
        DropKeptLogin(*a);
        return;
    }
    reopenKeepingLogin(*a, file);
    // The controlling tag is selected again only if the index opened without an error.
    if (EngineErrorCode() == 0) SetOrderToTag(controlling);
}

// Gives two lines per tag, the second one empty when there is no FOR condition, because tagDefsOf
// steps through them in pairs. A file that cannot be opened gives an empty list and sets no error
// here.
std::vector<std::string> TagListing(const std::string& fileName) {
    std::vector<std::string> lines;
    platform::File file;
    if (file.open(fileName, 64) != 0) return lines;
    Header header;
    std::size_t got = 0;
    // The tag count is checked before use, so a damaged header cannot send the loop through
    // entries past the tag limit.
    if (file.readAt(0, header.bytes.data(), kHeaderSize, got) != 0 || got < kHeaderSize ||
        header.tagCount() > kMaxTags) {
        SetEngineError(222, "Invalid index file " + fileName + " [TagListing]");
        return lines;
    }
    const auto trimmed = [](const std::string& s) { return std::string(codec::trimBlanks(s)); };
    for (int n = 1; n <= header.tagCount(); ++n) {
        Anchor an;
        if (file.readAt(std::uint64_t{header.anchorBlock(n)} * kBlockSize, an.bytes.data(),
                        kAnchorSize, got) != 0 ||
            got < kAnchorSize) {
            // The tags read so far are still returned, so a caller has to look at the engine error
            // to know the list is incomplete.
            SetEngineError(222, "Invalid index file " + fileName + " [TagListing]");
            break;
        }
        lines.push_back(trimmed(header.tagName(n)) + (an.descending() ? ",T," : ",F,") +
                        (an.unique() ? "T," : "F,") + trimmed(an.keyExpression()));
        lines.push_back(trimmed(an.forExpression()));
    }
    return lines;
}

}  // namespace qx
