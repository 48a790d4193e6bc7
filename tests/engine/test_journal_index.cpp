// The journal's indexed questions and its digest of only what changed, against a plain reference
// that walks the whole queue every time: random runs of creations, writes, folders, renames and
// deletes over names that are prefixes of each other, with replays taken from the front between
// digests and entries added while one is in flight.

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "engine/ZVJournal.h"
#include "support/EngineTestEnv.h"

using namespace Zarvex;

namespace {

bool isContent(const InPayload& e) { return e.op == ZVOP_WRITE_FILE || e.op == ZVOP_CREATE_FILE; }

// Matches whole path components, so "/a/b" is below "/a" while "/ab" and "/a\b" are not. An empty
// base matches nothing, which also keeps base.back() from being called on an empty string.
bool atOrBelow(const std::string& path, const std::string& base) {
    if (base.empty() || path.compare(0, base.size(), base) != 0) return false;
    return path.size() == base.size() || path[base.size()] == '/' || base.back() == '/';
}

// The queue as the journal kept it before the index: every question walks all of it, and every
// digest collates all of it.
struct Reference {
    std::deque<InPayloadPtr> entries;
    // The entry in flight, compared by pointer, so another entry with the same operation and path
    // is not mistaken for it.
    InPayloadPtr replaying;

    void add(const InPayloadPtr& entry) {
        // A write is dropped when a live content entry for its path is already queued. The search
        // runs from the newest entry and stops at a live rename or delete touching the path: after
        // write /a, delete /a, a new write /a gets its own entry, because the older write belongs
        // to the deleted file.
        if (entry->op == ZVOP_WRITE_FILE) {
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                const InPayload& e = **it;
                // The entry in flight cannot absorb a new write, so a write arriving during its
                // replay is queued separately.
                if (*it == replaying) continue;
                if (!e.serverDone && !e.skip &&
                    ((e.op == ZVOP_RENAME && (e.path == entry->path || e.toPath == entry->path)) ||
                     (e.op == ZVOP_DELETE_FILE && e.path == entry->path)))
                    break;
                if (!e.skip && isContent(e) && e.path == entry->path) return;
            }
        }
        // The server already has the new name, so entries still to be replayed must follow it in
        // both path fields. With /a renamed to /b, a pending write of /a/b/c becomes /b/b/c, while
        // /ab stays as it is.
        if (entry->op == ZVOP_RENAME && entry->serverDone)
            for (auto& e : entries) {
                if (e->serverDone) continue;
                for (std::string* f : {&e->path, &e->toPath})
                    if (atOrBelow(*f, entry->path)) *f = entry->toPath + f->substr(entry->path.size());
            }
        entries.push_back(entry);
    }

    // A plain character prefix in either direction counts, not a path component: an entry for
    // /ab/c answers yes for /a, and an entry for /a answers yes for /a/z. Skipped and finished
    // entries count too.
    bool processingRequired(const std::string& p) const {
        for (const auto& e : entries)
            for (const std::string* f : {&e->path, &e->toPath})
                if (!f->empty() && (f->compare(0, p.size(), p) == 0 || p.compare(0, f->size(), *f) == 0)) return true;
        return false;
    }

    bool pendingUpload(const std::string& p) const {
        for (const auto& e : entries)
            if ((isContent(*e) && e->path == p) || (e->op == ZVOP_RENAME && e->toPath == p)) return true;
        return false;
    }

    // Moves content entries from before the rename to just behind it, under the new name: write
    // /a/b, rename /a to /b becomes rename /a to /b, write /b/b.
    void renameUpto(std::size_t i) {
        // Copied rather than referenced, since erasing and inserting below invalidates references
        // into the deque.
        const InPayloadPtr rename = entries[i];
        std::size_t first = 0;
        // The nearest earlier live delete or rename touching the source bounds the move. In create
        // /a, delete /a, create /a, rename /a to /b, the second creation moves and the first stays
        // before the delete it belongs to.
        for (std::size_t j = i; j-- > 0;) {
            const InPayload& e = *entries[j];
            if (!e.skip && !e.serverDone && (e.op == ZVOP_DELETE_FILE || e.op == ZVOP_RENAME) &&
                (atOrBelow(e.path, rename->path) || (e.op == ZVOP_RENAME && atOrBelow(e.toPath, rename->path)))) {
                first = j + 1;
                break;
            }
        }
        std::vector<InPayloadPtr> moved;
        for (std::size_t j = first; j < i; ++j) {
            const InPayloadPtr& e = entries[j];
            if (e->skip || !isContent(*e) || !atOrBelow(e->path, rename->path)) continue;
            e->path = rename->toPath + e->path.substr(rename->path.size());
            moved.push_back(e);
        }
        for (const auto& e : moved) entries.erase(std::find(entries.begin(), entries.end(), e));
        entries.insert(std::next(std::find(entries.begin(), entries.end(), rename)), moved.begin(), moved.end());
    }

    // Three passes whose order matters: a delete skipped by the first no longer bounds a move in
    // the second, and the third collates content under the paths the second has rewritten.
    void digest() {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const InPayloadPtr& d = entries[i];
            if (d->op != ZVOP_DELETE_FILE || d->skip || d->serverDone) continue;
            // The trailing slash keeps a delete of /a from covering an earlier delete of /ab.
            const std::string folder = d->path.back() == '/' ? d->path : d->path + "/";
            for (std::size_t j = 0; j < i; ++j)
                if (entries[j]->op == ZVOP_DELETE_FILE && entries[j]->path != d->path &&
                    entries[j]->path.compare(0, folder.size(), folder) == 0)
                    entries[j]->skip = true;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const InPayload& e = *entries[i];
            if (e.op == ZVOP_RENAME && !e.serverDone && !e.skip && i > 0) {
                const InPayloadPtr rename = entries[i];
                renameUpto(i);
                // Moving entries shifts the rename towards the front, so its place is looked up
                // again. The moved entries now lie ahead of the scan and a later rename carries
                // them on: write /a, rename /a to /b, rename /b to /ab ends as both renames
                // followed by write /ab.
                i = static_cast<std::size_t>(std::find(entries.begin(), entries.end(), rename) - entries.begin());
            }
        }
        // Maps each path to the entry that will upload its content at this point of the queue.
        std::map<std::string, InPayload*> uploader;
        for (const auto& ptr : entries) {
            InPayload& e = *ptr;
            if (e.skip) continue;
            // Content queued after a live rename or delete needs an uploader of its own, so both
            // names of a rename are forgotten.
            if (!e.serverDone && (e.op == ZVOP_RENAME || e.op == ZVOP_DELETE_FILE)) {
                uploader.erase(e.path);
                if (e.op == ZVOP_RENAME) uploader.erase(e.toPath);
                continue;
            }
            if (!isContent(e)) continue;
            auto it = uploader.find(e.path);
            if (it == uploader.end()) {
                uploader[e.path] = &e;
            } else if (e.op == ZVOP_WRITE_FILE) {
                // A write replaces a creation as uploader, but a write following a write is itself
                // skipped. A second creation changes nothing here and stays unskipped.
                if (it->second->op == ZVOP_CREATE_FILE) {
                    it->second->skip = true;
                    it->second = &e;
                } else {
                    e.skip = true;
                }
            }
        }
    }
};

std::vector<std::string> describe(const std::deque<InPayloadPtr>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(std::to_string(e->op) + (e->serverDone ? "!" : " ") + e->path + " " + e->toPath +
                      (e->skip ? " skip" : ""));
    return out;
}

std::vector<std::string> describe(const JournalSnapshot& s) { return describe(std::deque<InPayloadPtr>(s.begin(), s.end())); }

// Names that are prefixes of one another, with and without a separator, and one with a backslash.
const std::vector<std::string> kNames = {"/a", "/ab", "/a/b", "/a/b/c", "/a/bc", "/a\\b", "/b", "/b/a", "/ab/c"};

// The journal is a single shared instance, so its queue is emptied before and after each test.
class JournalIndex : public ::testing::Test {
protected:
    void SetUp() override {
        zvtest::engineSettingsHome();
        ZVJournal::instance().setExiting(true);
        ZVJournal::instance().setEntriesForTests({});
    }
    void TearDown() override { ZVJournal::instance().setEntriesForTests({}); }
};

// Random entries, each made twice: one for the journal, one for the reference.
struct Generator {
    std::mt19937 rng;
    explicit Generator(unsigned seed) : rng(seed) {}
    const std::string& name() { return kNames[rng() % kNames.size()]; }
    std::pair<InPayloadPtr, InPayloadPtr> next(bool contentOnly) {
        auto e = std::make_shared<InPayload>();
        // Content only gives two writes to one creation; otherwise, of ten picks, two are writes,
        // one a creation, one a folder, three renames and three deletes.
        const unsigned pick = rng() % (contentOnly ? 3 : 10);
        if (pick < 2) e->op = ZVOP_WRITE_FILE;
        else if (pick < 3) e->op = ZVOP_CREATE_FILE;
        else if (pick < 4) e->op = ZVOP_CREATE_FOLDER;
        else if (pick < 7) e->op = ZVOP_RENAME;
        else e->op = ZVOP_DELETE_FILE;
        e->path = name();
        if (e->op == ZVOP_RENAME) {
            e->toPath = name();
            // Keeps a rename from having the same source and target.
            if (e->toPath == e->path) e->toPath += "x";
        }
        // Folders made, renamed or deleted on the server when asked.
        if (e->op == ZVOP_CREATE_FOLDER || e->op == ZVOP_RENAME || e->op == ZVOP_DELETE_FILE)
            e->serverDone = rng() % 5 == 0;
        // The reference changes paths and skip flags in place, so a shared object could carry its
        // edits into the journal's queue and hide a difference.
        return {e, e->journalCopy()};
    }
};

TEST_F(JournalIndex, QuestionsAndDigestsMatchAWalkOfTheWholeQueue) {
    ZVJournal& j = ZVJournal::instance();
    for (unsigned seed = 1; seed <= 500; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        j.setEntriesForTests({});
        Reference ref;
        Generator gen(seed);
        // Half of the runs are mostly bursts of new files, which the digest takes incrementally.
        const bool bursts = seed % 2 == 0;
        JournalSnapshot held;
        std::vector<std::string> heldText;
        for (int round = 0; round < 12; ++round) {
            const int adds = 1 + static_cast<int>(gen.rng() % 6);
            for (int i = 0; i < adds; ++i) {
                auto [mine, theirs] = gen.next(bursts && gen.rng() % 4 != 0);
                j.addJournalEntry(mine);
                ref.add(theirs);
            }
            // Fatal, because once the two queues differ every later comparison of this seed would
            // fail as well.
            ASSERT_EQ(describe(j.entriesForTests()), describe(ref.entries)) << "after adding, round " << round;
            for (const std::string& p : kNames) {
                EXPECT_EQ(j.isJournalProcessingRequired(p), ref.processingRequired(p)) << p;
                EXPECT_EQ(j.isPendingUpload(p), ref.pendingUpload(p)) << p;
                EXPECT_EQ(j.isJournalProcessingRequired(p + "/z"), ref.processingRequired(p + "/z")) << p;
            }
            EXPECT_EQ(j.isJournalProcessingRequired(""), !ref.entries.empty());
            // A snapshot taken before the collation reads the same afterwards.
            if (round % 3 == 0) {
                held = j.getJournalEntries();
                heldText = describe(held);
            }
            j.digest();
            ref.digest();
            ASSERT_EQ(describe(j.entriesForTests()), describe(ref.entries)) << "after digest, round " << round;
            EXPECT_EQ(describe(j.getJournalEntries()), describe(ref.entries));
            // The snapshot is replaced every third round, so it is checked against up to three
            // digests and the additions and replays between them.
            EXPECT_EQ(describe(held), heldText);
            // The worker replays one or two entries; writes arrive while the first is in flight.
            const int taken = static_cast<int>(gen.rng() % 3);
            for (int t = 0; t < taken && !ref.entries.empty(); ++t) {
                j.beginReplayForTests();
                // Set before the write below is added, so that the reference passes over the same
                // entry the journal has in flight.
                ref.replaying = ref.entries.front();
                if (gen.rng() % 2 == 0) {
                    auto w = std::make_shared<InPayload>();
                    w->op = ZVOP_WRITE_FILE;
                    w->path = ref.replaying->path;
                    j.addJournalEntry(w);
                    ref.add(w->journalCopy());
                }
                j.takeFirstForTests();
                ref.entries.pop_front();
                ref.replaying.reset();
            }
            ASSERT_EQ(describe(j.getJournalEntries()), describe(ref.entries)) << "after replays, round " << round;
        }
    }
}

TEST_F(JournalIndex, AnEntryLeavingTheFrontIsCollatedAgainForItsPathAsAWholeDigestWould) {
    // The skipped first creation leaves: the second creation is then followed by a write, which
    // uploads the file, so a digest of the whole queue skips the creation too.
    ZVJournal& j = ZVJournal::instance();
    auto make = [](ZVOP op) {
        auto e = std::make_shared<InPayload>();
        e->op = op;
        e->path = "/f";
        return e;
    };
    j.setEntriesForTests({make(ZVOP_CREATE_FILE), make(ZVOP_CREATE_FILE), make(ZVOP_WRITE_FILE)});
    j.digest();
    // The first creation becomes the uploader, the second leaves it in place, and the write then
    // skips the first and takes over. The two spaces before "skip" come from the empty toPath.
    EXPECT_EQ(describe(j.entriesForTests()), (std::vector<std::string>{"5 /f  skip", "5 /f ", "3 /f "}));
    j.beginReplayForTests();
    j.takeFirstForTests();
    j.digest();
    EXPECT_EQ(describe(j.entriesForTests()), (std::vector<std::string>{"5 /f  skip", "3 /f "}));
}

}  // namespace
