// The change journal: dedupe, lookups, collation, the worker's decision, and the rescue of what
// cannot be sent when a session ends.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <random>

#include "engine/ZVJournal.h"
#include "engine/ZVUtil.h"
#include "support/EngineTestEnv.h"

using namespace Zarvex;

namespace {

// "write /a", "create /a", "mkdir /d", "mv /a /b", "rm /a"; "!" after the verb: done on the server
// when requested; " skip" at the end: superseded.
InPayloadPtr entry(const std::string& text) {
    std::istringstream in(text);
    std::string verb, path, to;
    in >> verb >> path >> to;
    auto e = std::make_shared<InPayload>();
    if (!verb.empty() && verb.back() == '!') {
        e->serverDone = true;
        verb.pop_back();
    }
    const std::map<std::string, ZVOP> ops = {{"write", ZVOP_WRITE_FILE},  {"create", ZVOP_CREATE_FILE},
                                             {"mkdir", ZVOP_CREATE_FOLDER}, {"mv", ZVOP_RENAME},
                                             {"rm", ZVOP_DELETE_FILE}};
    e->op = ops.at(verb);
    e->path = path;
    e->toPath = e->op == ZVOP_RENAME ? to : "";
    return e;
}

InPayloadPtr entryOf(ZVOP op, const std::string& path, const std::string& to = "") {
    auto e = std::make_shared<InPayload>();
    e->op = op;
    e->path = path;
    e->toPath = to;
    return e;
}

std::vector<std::string> describe(const JournalSnapshot& entries) {
    const std::map<int, std::string> verbs = {{ZVOP_WRITE_FILE, "write"}, {ZVOP_CREATE_FILE, "create"},
                                              {ZVOP_CREATE_FOLDER, "mkdir"}, {ZVOP_RENAME, "mv"},
                                              {ZVOP_DELETE_FILE, "rm"}};
    std::vector<std::string> out;
    for (const auto& e : entries) {
        std::string line = verbs.at(e->op) + (e->serverDone ? "!" : "") + " " + e->path;
        if (e->op == ZVOP_RENAME) line += " " + e->toPath;
        if (e->skip) line += " skip";
        out.push_back(line);
    }
    return out;
}

// The journal with its worker stopped, so only the test moves its entries.
class JournalTables : public ::testing::Test {
protected:
    void SetUp() override {
        zvtest::engineSettingsHome();
        ZVJournal::instance().setExiting(true);
        ZVJournal::instance().setEntriesForTests({});
    }
    void TearDown() override { ZVJournal::instance().setEntriesForTests({}); }
    void add(const std::vector<std::string>& lines) {
        for (const auto& l : lines) ZVJournal::instance().addJournalEntry(entry(l));
    }
    std::vector<std::string> now() { return describe(ZVJournal::instance().entriesForTests()); }
};

struct DigestCase {
    const char* name;
    std::vector<std::string> added;     // through addJournalEntry, as requests journal them
    std::vector<std::string> digested;  // the queue the replay then works through
};

TEST_F(JournalTables, DigestOrdersTheReplaySoTheServerEndsWithWhatTheDriveShowed) {
    const std::vector<DigestCase> cases = {
        // New content of a renamed file goes up after the rename, never before it.
        {"write then rename", {"write /a", "mv /a /b"}, {"mv /a /b", "write /b"}},
        {"write then rename twice", {"write /a", "mv /a /b", "mv /b /c"}, {"mv /a /b", "mv /b /c", "write /c"}},
        // The target's old content is replaced on the server by the rename itself.
        {"write then rename over it", {"write /p", "mv /q /p"}, {"write /p", "mv /q /p"}},
        {"rename chain", {"mv /a /b", "mv /b /c"}, {"mv /a /b", "mv /b /c"}},
        {"create, write, rename, delete", {"create /x", "write /x", "mv /x /y", "rm /y"},
         {"mv /x /y", "create /y", "rm /y"}},
        // A swap keeps its three renames in order: compressing any pair loses a file.
        {"swap through a temp name", {"mv /a /t", "mv /b /a", "mv /t /b"}, {"mv /a /t", "mv /b /a", "mv /t /b"}},
        {"swap with writes", {"write /a", "mv /a /t", "mv /b /a", "mv /t /b"},
         {"mv /a /t", "mv /b /a", "mv /t /b", "write /b"}},
        // A folder rename the server already did moves older entries at once.
        {"writes inside a renamed folder", {"write /F/x", "mv /F/y /F/z", "mv! /F /G"},
         {"write /G/x", "mv /G/y /G/z", "mv! /F /G"}},
        {"folder deleted, file of the same name created", {"rm! /d", "create /d", "write /d"},
         {"rm! /d", "create /d"}},
        {"nested deletes", {"rm /d/f", "rm /dx", "rm /d"}, {"rm /d/f skip", "rm /dx", "rm /d"}},
        // A folder the server already deleted: a delete that a later folder rename moved under
        // its name is still sent.
        {"delete moved under a deleted name", {"rm /G/a", "rm! /F", "mv! /G /F"}, {"rm /F/a", "rm! /F", "mv! /G /F"}},
        // A folder of the same name made after the delete: what is deleted in it later is sent.
        {"delete in a new folder of a deleted name", {"rm! /d", "mkdir! /d", "create /d/x", "rm /d/x"},
         {"rm! /d", "mkdir! /d", "create /d/x", "rm /d/x"}},
        // Folder operations already done are not moved by a later folder rename.
        {"a folder deleted, another renamed to its name and on",
         {"rm! /F", "mv! /G /F", "write /F/b", "rm /F/b", "mv! /F /G"},
         {"rm! /F", "mv! /G /F", "write /G/b", "rm /G/b", "mv! /F /G"}},
        {"a later write of the same content", {"write /a", "write /b", "write /a"}, {"write /a", "write /b"}},
        // Content written after a rename onto the path belongs to the new file: it is kept.
        {"write, rename over, write", {"write /p", "mv /q /p", "write /p"}, {"write /p", "mv /q /p", "write /p"}},
        {"create then write", {"create /n", "write /n"}, {"create /n"}},
        // Content of an earlier file of the same name stays before the delete that ended it.
        {"a second file of one name renamed", {"create /d", "rm /d", "create /d", "mv /d /a"},
         {"create /d", "rm /d", "mv /d /a", "create /a"}},
        {"renamed away, made anew, renamed again", {"write /d", "mv /d /x", "create /d", "mv /d /a"},
         {"mv /d /x", "write /x", "mv /d /a", "create /a"}},
    };
    for (const auto& c : cases) {
        ZVJournal::instance().setEntriesForTests({});
        add(c.added);
        ZVJournal::instance().digest();
        EXPECT_EQ(now(), c.digested) << c.name;
    }
}

TEST_F(JournalTables, CollationSkipsOnlyWhatAnotherEntrySends) {
    // Entries as collation may meet them (two writes of one path after an older rename moved one).
    ZVJournal::instance().setEntriesForTests({entry("write /a"), entry("write /a"), entry("create /c"),
                                              entry("mv /c /d"), entry("write /c")});
    ZVJournal::instance().digest();
    EXPECT_EQ(now(), (std::vector<std::string>{"write /a", "write /a skip", "mv /c /d", "create /d", "write /c"}));
}

TEST_F(JournalTables, AWriteDuringItsOwnUploadIsJournalledAgain) {
    // A pending create or write of the path makes a new write redundant...
    add({"create /f", "write /f", "write /g", "write /g"});
    EXPECT_EQ(now(), (std::vector<std::string>{"create /f", "write /g"}));
    // ...but a rename of the path in between gives the new content a file of its own.
    add({"mv /g /h", "write /g"});
    EXPECT_EQ(now(), (std::vector<std::string>{"create /f", "write /g", "mv /g /h", "write /g"}));
}

TEST_F(JournalTables, LookupsAndPendingUploads) {
    add({"write /a/b/file", "mv /x/a /x/b", "rm /gone"});
    ZVJournal& j = ZVJournal::instance();
    // Plain prefixes both ways, no separator check: "/gone2/x" begins with the pending "/gone".
    for (const std::string p : {"/a", "/a/b/file", "/a/b/file/deeper", "/x/a", "/x/b", "/gone", "/gone2/x", "", "/"})
        EXPECT_TRUE(j.isJournalProcessingRequired(p)) << p;
    for (const std::string p : {"/b", "/x/c", "/y"}) EXPECT_FALSE(j.isJournalProcessingRequired(p)) << p;
    // Before any sign-in a drive path and its server path are the same text.
    EXPECT_TRUE(j.isPendingUpload("/a/b/file"));
    EXPECT_TRUE(j.isPendingUpload("/x/b"));     // a rename onto it sends content there
    EXPECT_FALSE(j.isPendingUpload("/x/a"));    // a rename away does not
    EXPECT_FALSE(j.isPendingUpload("/gone"));   // neither does a delete
    j.setEntriesForTests({});
    EXPECT_FALSE(j.isJournalProcessingRequired(""));
}

TEST_F(JournalTables, RenameSourcesAreFollowedToTheFirstName) {
    const JournalSnapshot snap = {entry("mv /a /b"), entry("mv /b /c"), entry("create /n"), entry("mv /n /m"),
                                  entry("mv /x /y"), entry("rm /y"), entry("mv! /F /G")};
    struct Row {
        std::string asked, source;
    };
    for (const Row& r : std::vector<Row>{{"/c", "/a"}, {"/b", "/b"}, {"/m", "/n"}, {"/y", "/y"}, {"/G", "/G"},
                                         {"/other", "/other"}})
        EXPECT_EQ(ZVJournal::resolveRenameSource(snap, r.asked), r.source) << r.asked;
}

TEST(JournalWorker, DecidesToReplayOnQuietLongOrOldQueues) {
    struct Row {
        std::size_t pending, lastCount;
        bool activity;
        double waited;
        bool replay;
    };
    for (const Row& r : std::vector<Row>{{0, 0, false, 1000, false},
                                         {1, 0, false, 0, false},   // new count: wait once more
                                         {1, 1, false, 0, true},    // same count, quiet
                                         {1, 1, true, 0, false},    // same count, busy
                                         {100, 100, true, 300, false},
                                         {100, 100, true, 301, true},
                                         {101, 0, true, 0, true}})
        EXPECT_EQ(ZVJournal::shouldReplay(r.pending, r.lastCount, r.activity, r.waited), r.replay)
            << r.pending << " " << r.lastCount << " " << r.activity << " " << r.waited;
}

class JournalSession : public zvtest::EngineTest {};

TEST_F(JournalSession, EndingTheSessionSavesEveryPendingFileInRecoveredWithOneNotice) {
    ZVJournal::instance().setExiting(true);  // keep the entries pending
    for (const std::string name : {"a.txt", "b.txt", "c.txt"})
        zvtest::writeWholeFile(cacheFile("/My Files/" + name), "local " + name);
    ZVJournal::instance().setEntriesForTests(
        {entryOf(ZVOP_WRITE_FILE, "/My Files/a.txt"), entryOf(ZVOP_CREATE_FILE, "/My Files/b.txt"),
         entryOf(ZVOP_RENAME, "/My Files/x.txt", "/My Files/c.txt"), entryOf(ZVOP_DELETE_FILE, "/My Files/gone.txt"),
         entryOf(ZVOP_WRITE_FILE, "/My Files/a.txt")});
    ui().clear();
    ZVUtil::instance().processExiting();
    EXPECT_EQ(recoveredFiles(),
              (std::vector<std::string>{"/My Files/a.txt", "/My Files/b.txt", "/My Files/c.txt"}));
    EXPECT_EQ(zvtest::readWholeFile(recovered() + "/My Files/c.txt"), "local c.txt");
    const auto notes = ui().notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("3 changes"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find(recovered()), std::string::npos) << notes[0];
    EXPECT_TRUE(ZVJournal::instance().getJournalEntries().empty());
}

TEST_F(JournalSession, AWipeDiscardsPendingChangesWithoutCopies) {
    ZVJournal::instance().setExiting(true);
    zvtest::writeWholeFile(cacheFile("/My Files/a.txt"), "x");
    ZVJournal::instance().setEntriesForTests({entryOf(ZVOP_WRITE_FILE, "/My Files/a.txt")});
    ZVUtil::instance().processExiting(true);
    EXPECT_TRUE(recoveredFiles().empty());
    EXPECT_TRUE(ZVJournal::instance().getJournalEntries().empty());
}

TEST_F(JournalSession, ANewSessionStartsACleanWorkerThatReplays) {
    ZVUtil::instance().processExiting(true);
    signIn();
    zvtest::writeWholeFile(cacheFile("/My Files/new.txt"), "fresh");
    ZVJournal::instance().addJournalEntry(entryOf(ZVOP_CREATE_FILE, "/My Files/new.txt"));
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/new.txt"), "fresh");
}

}  // namespace

namespace {

// A wake that reaches the worker after it has already counted the new entry (the entry came in
// just before it ended a wait) must not pass for the quiet second: the change goes up only once
// the drive has been quiet that long.
TEST_F(JournalSession, AWakeDoesNotCutTheQuietSecondShort) {
    ZVJournal& journal = ZVJournal::instance();
    ZVJournal::setSecondForTests(std::chrono::hours(1));
    zvtest::writeWholeFile(cacheFile("/My Files/q.txt"), "quiet");
    journal.addJournalEntry(entryOf(ZVOP_CREATE_FILE, "/My Files/q.txt"));
    // Each wake finds the count unchanged and the drive idle, as after the race.
    for (int i = 0; i < 5; ++i) {
        journal.wakeForTests();
        EXPECT_FALSE(journal.waitUntilEmpty(std::chrono::milliseconds(60))) << "sent before a quiet second";
    }
    EXPECT_FALSE(serverHas("/user1/q.txt"));
    ZVJournal::setSecondForTests(std::chrono::milliseconds(10));
    journal.wakeForTests();
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/q.txt"), "quiet");
}

}  // namespace

// The indexed questions and the digest of only what changed, against a plain reference that walks
// the whole queue every time: random runs of creations, writes, folders, renames and deletes over
// names that are prefixes of each other, with replays taken from the front between digests and
// writes added while one is in flight.
namespace {

bool isContent(const InPayload& e) { return e.op == ZVOP_WRITE_FILE || e.op == ZVOP_CREATE_FILE; }

bool atOrBelow(const std::string& path, const std::string& base) {
    if (base.empty() || path.compare(0, base.size(), base) != 0) return false;
    return path.size() == base.size() || path[base.size()] == '/' || base.back() == '/';
}

// The queue as the journal kept it before the index: every question walks all of it, and every
// digest collates all of it.
struct Reference {
    std::deque<InPayloadPtr> entries;
    InPayloadPtr replaying;

    JournalSnapshot snapshot() const { return JournalSnapshot(entries.begin(), entries.end()); }

    void add(const InPayloadPtr& entry) {
        if (entry->op == ZVOP_WRITE_FILE) {
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                const InPayload& e = **it;
                if (*it == replaying) continue;
                if (!e.serverDone && !e.skip &&
                    ((e.op == ZVOP_RENAME && (e.path == entry->path || e.toPath == entry->path)) ||
                     (e.op == ZVOP_DELETE_FILE && e.path == entry->path)))
                    break;
                if (!e.skip && isContent(e) && e.path == entry->path) return;
            }
        }
        if (entry->op == ZVOP_RENAME && entry->serverDone)
            for (auto& e : entries) {
                if (e->serverDone) continue;
                for (std::string* f : {&e->path, &e->toPath})
                    if (atOrBelow(*f, entry->path)) *f = entry->toPath + f->substr(entry->path.size());
            }
        entries.push_back(entry);
    }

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

    void renameUpto(std::size_t i) {
        const InPayloadPtr rename = entries[i];
        std::size_t first = 0;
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

    void digest() {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const InPayloadPtr& d = entries[i];
            if (d->op != ZVOP_DELETE_FILE || d->skip || d->serverDone) continue;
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
                i = static_cast<std::size_t>(std::find(entries.begin(), entries.end(), rename) - entries.begin());
            }
        }
        std::map<std::string, InPayload*> uploader;
        for (const auto& ptr : entries) {
            InPayload& e = *ptr;
            if (e.skip) continue;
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

// Names that are prefixes of one another, with and without a separator, and one with a backslash.
const std::vector<std::string> kNames = {"/a", "/ab", "/a/b", "/a/b/c", "/a/bc", "/a\\b", "/b", "/b/a", "/ab/c"};

// Random entries, each made twice: one for the journal, one for the reference.
struct Generator {
    std::mt19937 rng;
    explicit Generator(unsigned seed) : rng(seed) {}
    const std::string& name() { return kNames[rng() % kNames.size()]; }
    std::pair<InPayloadPtr, InPayloadPtr> next(bool contentOnly) {
        auto e = std::make_shared<InPayload>();
        const unsigned pick = rng() % (contentOnly ? 3 : 10);
        if (pick < 2) e->op = ZVOP_WRITE_FILE;
        else if (pick < 3) e->op = ZVOP_CREATE_FILE;
        else if (pick < 4) e->op = ZVOP_CREATE_FOLDER;
        else if (pick < 7) e->op = ZVOP_RENAME;
        else e->op = ZVOP_DELETE_FILE;
        e->path = name();
        if (e->op == ZVOP_RENAME) {
            e->toPath = name();
            if (e->toPath == e->path) e->toPath += "x";
        }
        // Folders made, renamed or deleted on the server when asked.
        if (e->op == ZVOP_CREATE_FOLDER || e->op == ZVOP_RENAME || e->op == ZVOP_DELETE_FILE)
            e->serverDone = rng() % 5 == 0;
        return {e, e->journalCopy()};
    }
};

TEST_F(JournalTables, QuestionsAndDigestsMatchAWalkOfTheWholeQueue) {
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
            ASSERT_EQ(describe(j.entriesForTests()), describe(ref.snapshot())) << "after adding, round " << round;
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
            ASSERT_EQ(describe(j.entriesForTests()), describe(ref.snapshot())) << "after digest, round " << round;
            EXPECT_EQ(describe(j.getJournalEntries()), describe(ref.snapshot()));
            EXPECT_EQ(describe(held), heldText);
            // The worker replays one or two entries; writes arrive while the first is in flight.
            const int taken = static_cast<int>(gen.rng() % 3);
            for (int t = 0; t < taken && !ref.entries.empty(); ++t) {
                j.beginReplayForTests();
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
            ASSERT_EQ(describe(j.getJournalEntries()), describe(ref.snapshot())) << "after replays, round " << round;
        }
    }
}

TEST_F(JournalTables, AnEntryLeavingTheFrontIsCollatedAgainForItsPathAsAWholeDigestWould) {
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
    EXPECT_EQ(describe(j.entriesForTests()), (std::vector<std::string>{"create /f skip", "create /f", "write /f"}));
    j.beginReplayForTests();
    j.takeFirstForTests();
    j.digest();
    EXPECT_EQ(describe(j.entriesForTests()), (std::vector<std::string>{"create /f skip", "write /f"}));
}

}  // namespace
