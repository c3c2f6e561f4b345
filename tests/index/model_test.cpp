// Random appends, replaces, deletions, packs and finds, each followed by a comparison of every tag
// with a model of what it must hold, and now and then by the full structural check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "engine/pack.h"
#include "index_fixture.h"

namespace qx {
namespace {

using test::IndexTest;

// The model's copy of one table record. Record n is recs_[n - 1], and the text fields keep their
// padding so that they compare as the stored fields do.
struct Rec {
    std::string word;  // 6 characters
    double num = 0;    // one decimal
    std::string day;   // YYYYMMDD, or blanks
    std::string code;  // 3 characters, the unique tag's key
    bool deleted = false;
};

// One tag: its key as a sortable value, its FOR condition, unique or not.
struct TagModel {
    // The tests use this name to select the tag, and the expression and condition below to build
    // it. The two functions further down restate that expression and condition in C++, so a change
    // to one side needs the same change to the other.
    std::string name;
    std::string expression;
    std::string forCondition;
    bool descending = false;
    bool unique = false;
    // A key that sorts as the tag sorts (numbers as fixed-width text).
    std::function<std::string(const Rec&)> key;
    std::function<bool(const Rec&)> qualifies = [](const Rec&) { return true; };
    // Kept ascending even for a descending tag; compare() reverses it. A record that fails the
    // condition, or loses a unique key to an earlier record, is absent.
    std::multimap<std::string, int> held{};  // key -> record number
};

std::string numberKey(double v) {
    // Sortable text of a number with one decimal in a small range.
    char buf[32];
    // The offset keeps negative numbers positive, so that text order is number order: -200.0 gives
    // 000099998000, 0 gives 000100000000 and 0.1 gives 000100000001.
    std::snprintf(buf, sizeof buf, "%012lld", static_cast<long long>(std::llround(v * 10)) + 100000000LL);
    return buf;
}

// A blank date must sort after the real ones, and "~" is above the digits in ASCII.
std::string dayKey(const std::string& ymd) { return ymd == "        " ? "~" : ymd; }

// Runs the same random operation on the engine's table and on recs_, then updates each tag's
// `held` set by simple rules, so that compare() can set the index against an independent answer.
class ModelTest : public IndexTest, public ::testing::WithParamInterface<int> {
protected:
    // The base class must set up first, since the table is created in its folder. The test
    // parameter seeds the generator, so a failing seed can be run again with the same operations.
    void SetUp() override {
        IndexTest::SetUp();
        rng_.seed(static_cast<unsigned>(GetParam()));
        create("model.dbf", {{"word", 'C', 6, 0},
                             {"num", 'N', 7, 1},
                             {"day", 'D', 8, 0},
                             {"code", 'C', 3, 0},
                             {"long", 'C', 100, 0}});
        use(dir_.file("model.dbf"));
        tags_ = {
            {"WORD", "word", "", false, false, [](const Rec& r) { return r.word; }},
            {"WORDDESC", "word", "", true, false, [](const Rec& r) { return r.word; }},
            {"NUM", "num", "", false, false, [](const Rec& r) { return numberKey(r.num); }},
            {"DAY", "day", "", false, false, [](const Rec& r) { return dayKey(r.day); }},
            {"CODE", "code", "", false, true, [](const Rec& r) { return r.code; }},
            {"LATE", "word", "word >= 'm'", false, false, [](const Rec& r) { return r.word; }},
            // 100-byte keys: nine to a node, so the tree grows deep and splits often.
            {"LONG", "long", "", false, false, [](const Rec& r) { return r.word; }},
        };
        // Index 5 is LATE in the list above; this must move with it if the list is reordered.
        // "mango " qualifies and "lemon " does not.
        tags_[5].qualifies = [](const Rec& r) { return r.word >= "m"; };
    }

    std::string randomWord() {
        static const char* kWords[] = {"apple ", "bread ", "cheese", "dates ", "eggs  ", "figs  ",
                                       "grapes", "honey ", "kiwi  ", "lemon ", "mango ", "nuts  ",
                                       "olives", "pears ", "quince", "rice  ", "salt  ", "tea   "};
        std::string w = kWords[rng_() % std::size(kWords)];
        // A third of the words get a digit in the last position, such as "chees7", which adds keys
        // that sort close together and words that find() may miss.
        if (rng_() % 3 == 0) w[5] = static_cast<char>('0' + rng_() % 10);
        return w;
    }
    std::string randomDay() {
        if (rng_() % 6 == 0) return "        ";
        char buf[16];
        // Days stop at 28 so that they are valid in each month. The years run from 1990 to 2029,
        // so the two-digit year that put() writes stands for only one of them.
        std::snprintf(buf, sizeof buf, "%04u%02u%02u", 1990 + static_cast<unsigned>(rng_() % 40),
                      1 + static_cast<unsigned>(rng_() % 12), 1 + static_cast<unsigned>(rng_() % 28));
        return buf;
    }
    double randomNum() {
        return static_cast<double>(static_cast<int>(rng_() % 4001) - 2000) / 10.0;
    }
    std::string freshCode() {
        for (;;) {
            std::string c(3, ' ');
            for (char& ch : c) ch = static_cast<char>('A' + rng_() % 26);
            bool used = false;
            // Deleted records still count as users of their code, because they stay in the table
            // and its tags until a pack.
            for (const Rec& r : recs_) used |= r.code == c;
            if (!used) return c;
        }
    }

    // The record buffer from a model record.
    static void put(const Rec& r) {
        setC(1, r.word);
        setNum(2, r.num);
        std::uint8_t* slot = FieldAddress(3);
        const std::string text =
            r.day == "        " ? "  /  /  " : r.day.substr(4, 2) + "/" + r.day.substr(6, 2) + "/" + r.day.substr(2, 2);
        // The date slot takes a length byte followed by the text as MM/DD/YY, so 20050317 is
        // written as 03/17/05.
        slot[0] = static_cast<std::uint8_t>(text.size());
        std::memcpy(slot + 1, text.data(), text.size());
        setC(4, r.code);
        // The 94 dots fill the field to 100 characters. They are the same in each record, so the
        // word alone decides the order of LONG.
        setC(5, r.word + std::string(94, '.'));
    }

    // The record must already be in recs_. For a unique tag the first holder of a key keeps it,
    // and a later duplicate is left out.
    void modelInsert(TagModel& t, int recno) {
        const Rec& r = recs_[static_cast<std::size_t>(recno - 1)];
        if (!t.qualifies(r)) return;
        const std::string k = t.key(r);
        if (t.unique && t.held.count(k)) return;
        t.held.emplace(k, recno);
    }
    // Several records may share a key, so the record number picks the entry. Nothing happens if
    // the record was not held, as when it failed the condition.
    void modelRemove(TagModel& t, int recno, const std::string& k) {
        auto [lo, hi] = t.held.equal_range(k);
        for (auto it = lo; it != hi; ++it) {
            if (it->second == recno) {
                t.held.erase(it);
                return;
            }
        }
    }
    void rebuildModel() {
        for (TagModel& t : tags_) {
            t.held.clear();
            // Going up in record order gives a shared unique key to the lowest record number.
            for (int n = 1; n <= static_cast<int>(recs_.size()); ++n) modelInsert(t, n);
        }
    }

    void append() {
        Rec r{randomWord(), randomNum(), randomDay(), "", false};
        // About a third of the appends repeat an existing code, which exercises the unique tag.
        // The first record has nothing to repeat and gets a fresh one.
        r.code = rng_() % 3 == 0 && !recs_.empty() ? recs_[rng_() % recs_.size()].code : freshCode();
        ASSERT_TRUE(ALock());
        ClearRecord();
        put(r);
        Append();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        Unlock();
        // The push comes before the model inserts, because they look the record up by number and
        // the new number is the new size.
        recs_.push_back(r);
        for (TagModel& t : tags_) modelInsert(t, static_cast<int>(recs_.size()));
    }

    void replace() {
        const int recno = 1 + static_cast<int>(rng_() % recs_.size());
        Rec& r = recs_[static_cast<std::size_t>(recno - 1)];
        // A copy, not a reference: `r` is changed in place below, and the old keys are needed to
        // find the entries to remove.
        const Rec old = r;
        switch (rng_() % 5) {
            case 0: r.word = randomWord(); break;
            case 1: r.num = randomNum(); break;
            case 2: r.day = randomDay(); break;
            case 3: {
                // A unique key moves only when no other record shares it.
                const auto shared = std::count_if(recs_.begin(), recs_.end(),
                                                  [&](const Rec& o) { return o.code == r.code; });
                // The count includes the record itself, so 1 means nobody else has the code. If a
                // holder with duplicates moved away, the model would lose the key, since it does
                // not promote another record.
                if (shared == 1) r.code = freshCode();
                break;
            }
            default: break;  // nothing that any tag sees
        }
        GO(recno);
        ASSERT_TRUE(RLock());
        put(r);
        Replace();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        Unlock();
        for (TagModel& t : tags_) {
            const std::string before = t.key(old);
            // An unchanged key needs no work, not even for LATE, whose condition depends on the
            // same word as its key.
            if (before == t.key(r)) continue;
            modelRemove(t, recno, before);
            modelInsert(t, recno);
        }
    }

    void remove() {
        const int recno = 1 + static_cast<int>(rng_() % recs_.size());
        GO(recno);
        ASSERT_TRUE(RLock());
        DeleteRec();
        Unlock();
        // The record is only marked. It stays in the model's tags, so compare() expects to meet
        // deleted records until pack() removes them.
        recs_[static_cast<std::size_t>(recno - 1)].deleted = true;
    }

    void pack() {
        ASSERT_TRUE(Pack()) << ErrorMessage();
        // Removal keeps the order of the survivors, so their new positions match the packed
        // table's record numbers. The old numbers in `held` are stale, hence the full rebuild.
        std::erase_if(recs_, [](const Rec& r) { return r.deleted; });
        rebuildModel();
    }

    void find() {
        const std::string word = randomWord();
        SetOrderToTag("WORD");
        Find(word);
        // Deleted records count as matches here, as they are still in the tag.
        const bool exists = std::any_of(recs_.begin(), recs_.end(),
                                        [&](const Rec& r) { return r.word == word; });
        ASSERT_EQ(Found(), exists) << word;
        if (exists) {
            EXPECT_EQ(getC(1), word);
        }
    }

    // Every tag read in key order must hold the model's records, keys ascending.
    void compare(const std::string& step) {
        for (TagModel& t : tags_) {
            SetOrderToTag(t.name);
            ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
            std::vector<int> order;
            GoTop();
            while (!dEOF()) {
                order.push_back(RecNo());
                SKIP(1);
                ASSERT_EQ(EngineErrorCode(), 0) << step << " " << ErrorMessage();
            }
            std::vector<std::string> keys;
            // The keys come from the model's own records, looked up by the record numbers the
            // index returned, so an entry at the wrong place shows up as a key out of order.
            for (int n : order) keys.push_back(t.key(recs_[static_cast<std::size_t>(n - 1)]));
            std::vector<std::string> want;
            for (const auto& [k, n] : t.held) want.push_back(k);
            if (t.descending) std::reverse(want.begin(), want.end());
            ASSERT_EQ(keys, want) << step << ": tag " << t.name;
            // Records with equal keys may come in either order, so the numbers are compared as
            // multisets, which still catch a missing or repeated record.
            std::multiset<int> got(order.begin(), order.end());
            std::multiset<int> held;
            for (const auto& [k, n] : t.held) held.insert(n);
            ASSERT_EQ(got, held) << step << ": tag " << t.name;
        }
    }

    std::mt19937 rng_;
    std::vector<Rec> recs_;
    std::vector<TagModel> tags_;
};

TEST_P(ModelTest, TagsFollowRandomUpdates) {
    // These records go in before the index exists, so the build starts from data; later changes
    // reach the tags through maintenance.
    for (int i = 0; i < 5; ++i) append();
    std::vector<TagDef> defs;
    for (const TagModel& t : tags_)
        defs.push_back({t.name, t.expression, t.forCondition, t.descending, t.unique});
    index(defs);
    const int steps = 400;
    for (int step = 0; step < steps; ++step) {
        // Out of 100 draws, 45 append, 35 replace, 10 delete, 2 pack and 8 find, so the table
        // tends to grow between packs.
        const unsigned op = rng_() % 100;
        if (op < 45)
            append();
        else if (op < 80)
            replace();
        else if (op < 90)
            remove();
        else if (op < 92)
            pack();
        else
            find();
        // A failed ASSERT returns only from the helper it is in, so the loop has to stop itself
        // before the model and the table drift apart.
        if (HasFatalFailure()) return;
        if (step % 10 == 0 || step == steps - 1) {
            compare("step " + std::to_string(step));
            if (HasFatalFailure()) return;
        }
        if (step % 50 == 0 || step == steps - 1) expectSound();
    }
    // A fresh build from the table agrees with what maintenance made.
    CloseIndex();
    // Opens the production index again so that Reindex() has the tags to rebuild.
    SetIndexTo();
    rebuildModel();
    Reindex();
    compare("after reindex");
    expectSound();
}

// Each seed runs as its own test, with a new table and its own series of operations.
INSTANTIATE_TEST_SUITE_P(Seeds, ModelTest, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace qx
