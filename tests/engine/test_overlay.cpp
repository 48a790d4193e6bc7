// The journal laid over listings, called directly with made-up lists and journals: pending
// renames, deletes and creations over server entries and content-cache entries, protected records,
// and the redirection of file information to the source of pending renames.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/ZVConnectorDefs.h"
#include "engine/ZVFS.h"
#include "engine/ZVFSEntry.h"
#include "engine/ZVJournal.h"
#include "engine/ZVUtil.h"
#include "support/EngineTestEnv.h"

using namespace Zarvex;

namespace {

const std::string kFolder = "/My Files/F/";
const std::string kServerFolder = "/user1/F/";

// "mv a b", "rm a", "create a", "mkdir a", "write a": names in /My Files/F.
InPayloadPtr journalEntry(const std::string& text) {
    std::istringstream in(text);
    std::string verb, path, to;
    in >> verb >> path >> to;
    const std::map<std::string, ZVOP> ops = {{"write", ZVOP_WRITE_FILE}, {"create", ZVOP_CREATE_FILE},
                                             {"mkdir", ZVOP_CREATE_FOLDER}, {"mv", ZVOP_RENAME},
                                             {"rm", ZVOP_DELETE_FILE}};
    auto e = std::make_shared<InPayload>();
    e->op = ops.at(verb);
    e->path = kFolder + path;
    if (e->op == ZVOP_RENAME) e->toPath = kFolder + to;
    return e;
}

// "a:10" (a file of 10 bytes in /user1/F), "a:10:2" with "invalidate" "2".
ZVFSEntryPtr listEntry(const std::string& text, bool fromCache) {
    std::istringstream in(text);
    std::string name, size, invalidate;
    std::getline(in, name, ':');
    std::getline(in, size, ':');
    std::getline(in, invalidate);
    auto r = std::make_shared<RecordMap>();
    (*r)[NAME_KEY] = name;
    (*r)[PATH_KEY] = kServerFolder + name;
    (*r)[FULLFILENAME_KEY] = kServerFolder + name;
    (*r)[DIRPATH_KEY] = kServerFolder;
    (*r)[TYPE_KEY] = "file";
    (*r)[FULL_SIZE_KEY] = size;
    if (!invalidate.empty()) (*r)[INVALIDATE_KEY] = invalidate;
    return std::make_shared<ZVFSEntry>(r, fromCache);
}

class OverlayTest : public zvtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Only the test's own entries are pending: the worker is stopped.
        ZVJournal::instance().setExiting(true);
    }
    void TearDown() override {
        ZVJournal::instance().setEntriesForTests({});
        EngineTest::TearDown();
    }
    /// The journal holds exactly these entries; returns its snapshot.
    JournalSnapshot pendingEntries(const std::vector<std::string>& lines) {
        JournalSnapshot entries;
        for (const auto& l : lines) entries.push_back(journalEntry(l));
        ZVJournal::instance().setEntriesForTests(entries);
        return ZVJournal::instance().getJournalEntries();
    }
};

struct OverlayCase {
    const char* name;
    std::vector<std::string> server;   // entries of the listing cache
    std::vector<std::string> cache;    // entries of the content cache
    std::vector<std::string> journal;  // pending, in order
    std::vector<std::string> shown;    // "name:size", sorted
    bool sentMeanwhile = false;        // the journal emptied between the gather and the overlay
};

TEST_F(OverlayTest, PendingChangesShowOverTheListedEntries) {
    const std::vector<OverlayCase> cases = {
        {"rename, target not listed", {"a:10"}, {}, {"mv a b"}, {"b:10"}},
        {"rename over a server entry", {"a:10", "b:20"}, {}, {"mv a b"}, {"b:10"}},
        {"rename over a server entry listed first", {"b:20", "a:10"}, {}, {"mv a b"}, {"b:10"}},
        {"rename onto a cached copy", {"a:10"}, {"b:30"}, {"mv a b"}, {"b:30"}},
        {"rename onto a cached copy of a server entry", {"a:10", "b:20"}, {"b:30"}, {"mv a b"}, {"b:30"}},
        {"rename chain", {"a:10"}, {}, {"mv a b", "mv b c"}, {"c:10"}},
        {"delete", {"a:10", "b:20"}, {}, {"rm a"}, {"b:20"}},
        {"delete then create", {"a:10"}, {"a:0"}, {"rm a", "create a"}, {"a:0"}},
        {"rename away then create", {"a:10"}, {"a:0"}, {"mv a b", "create a"}, {"a:0", "b:10"}},
        {"swap through a temp name", {"a:10", "b:20"}, {}, {"mv a t", "mv b a", "mv t b"}, {"a:20", "b:10"}},
        {"protected under a delete", {"a:10:2"}, {}, {"rm a"}, {"a:10"}},
        {"protected under a rename over it", {"a:10", "b:20:2"}, {}, {"mv a b"}, {"b:20"}},
        {"protected listed first under a rename over it", {"b:20:2", "a:10"}, {}, {"mv a b"}, {"b:20"}},
        {"only writes pending", {"a:10"}, {}, {"write a"}, {"a:10"}},
        {"an entry that matches nothing", {"a:10"}, {}, {"mv x y", "rm z"}, {"a:10"}},
        // The list was merged for a pending journal: the overlay must sort it out even when the
        // journal has sent everything since.
        {"the last entry sent after the gather", {"a:10"}, {"a:12"}, {"write a"}, {"a:12"}, true},
    };
    for (const OverlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZVFSEntryList server, local, list;
        for (const auto& s : c.server) server.push_back(listEntry(s, false));
        for (const auto& s : c.cache) local.push_back(listEntry(s, true));
        std::vector<RecordMap> before;
        for (const auto& e : server) before.push_back(*e->record);

        const JournalSnapshot snapshot = pendingEntries(c.journal);
        if (c.sentMeanwhile) ZVJournal::instance().setEntriesForTests({});
        auto request = std::make_shared<InPayload>();
        request->path = "/My Files/F";
        ZVFS::buildList(snapshot, request, server, local, list);
        ZVFS::applyJournalOnResult(request, list, snapshot);

        std::vector<std::string> shown;
        for (const auto& e : list) {
            shown.push_back(e->value(NAME_KEY) + ":" + e->value(FULL_SIZE_KEY));
            EXPECT_EQ(e->value(PATH_KEY), kServerFolder + e->value(NAME_KEY));
            EXPECT_EQ(e->value(FULLFILENAME_KEY), e->value(PATH_KEY));
            EXPECT_EQ(e->value(DIRPATH_KEY), kServerFolder);
        }
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, c.shown);
        for (std::size_t i = 0; i < server.size(); ++i)
            EXPECT_EQ(*server[i]->record, before[i]) << "the listing cache's records carry no marks";
    }
}

// The overlay as a walk of the whole list for every pending entry: the first visible server entry,
// in list order, whose effective path is the one asked.
struct LinearOverlay {
    static ZVFSEntry* find(ZVFSEntryList& list, const std::string& path, const ZVFSEntry* other) {
        for (auto& e : list) {
            if (!e->record || e->fromCache || e->value(INVALIDATE_KEY) == "1" || e.get() == other) continue;
            if (ZVFS::effectivePath(*e) == path) return e.get();
        }
        return nullptr;
    }
    static void hide(ZVFSEntry* e) {
        if (e && e->value(INVALIDATE_KEY) != "2") (*e->record)[INVALIDATE_KEY] = "1";
    }
    static void apply(const JournalSnapshot& snapshot, ZVFSEntryList& list) {
        ZVUtil& util = ZVUtil::instance();
        for (const auto& j : snapshot) {
            if (j->skip || j->serverDone) continue;
            if (j->op == ZVOP_RENAME) {
                const std::string from = util.x2Remote(j->path), to = util.x2Remote(j->toPath);
                ZVFSEntry* source = find(list, from, nullptr);
                hide(find(list, to, source));
                if (!source) continue;
                std::string name;
                const std::string folder = ZVUtil::getFolderPath(j->toPath, name);
                (*source->record)[PENDING_PATH_KEY] = to;
                (*source->record)[PENDING_FULLFILENAME_KEY] = to;
                (*source->record)[PENDING_NAME_KEY] = name;
                (*source->record)[PENDING_DIRPATH_KEY] = util.x2Remote(folder);
            } else if (j->op == ZVOP_DELETE_FILE || j->op == ZVOP_CREATE_FILE || j->op == ZVOP_CREATE_FOLDER) {
                hide(find(list, util.x2Remote(j->path), nullptr));
            }
        }
    }
};

std::vector<std::string> describeList(const ZVFSEntryList& list) {
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(std::string(e->fromCache ? "local " : "server ") + e->value(PATH_KEY) + " " +
                      e->value(FULL_SIZE_KEY) + " " + e->value(INVALIDATE_KEY));
    return out;
}

TEST_F(OverlayTest, TheIndexedOverlayMatchesAWalkOfTheListForEveryPendingEntry) {
    // Several server entries of one name (the overlay takes the first in list order), protected
    // ones, local copies, and pending renames that move entries onto names others still hold.
    const std::vector<std::string> names = {"a", "b", "c", "ab", "a b", "a\\b"};
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto name = [&] { return names[rng() % names.size()]; };
        ZVFSEntryList server, local;
        for (unsigned i = 0, n = 1 + rng() % 6; i < n; ++i)
            server.push_back(listEntry(name() + ":" + std::to_string(i) + (rng() % 5 == 0 ? ":2" : ""), false));
        for (unsigned i = 0, n = rng() % 2; i < n; ++i) local.push_back(listEntry(name() + ":9" + std::to_string(i), true));
        std::vector<std::string> journal;
        for (unsigned i = 0, n = 1 + rng() % 6; i < n; ++i) {
            const unsigned pick = rng() % 5;
            const std::string a = name(), b = name();
            journal.push_back(pick < 3 ? "mv " + a + " " + b : pick == 3 ? "rm " + a : "create " + a);
        }
        const JournalSnapshot snapshot = pendingEntries(journal);
        auto request = std::make_shared<InPayload>();
        request->path = "/My Files/F";
        ZVFSEntryList list, expected;
        ZVFS::buildList(snapshot, request, server, local, list);
        // The reference works on copies of the records, as the overlay does.
        for (const auto& e : list)
            expected.push_back(std::make_shared<ZVFSEntry>(std::make_shared<RecordMap>(*e->record), e->fromCache));
        ZVFS::applyJournalOnResult(request, list, snapshot);
        LinearOverlay::apply(snapshot, expected);
        // Then the overlay's own tidying, with nothing left to apply (the journal still holds
        // entries, so it runs).
        ZVFS::applyJournalOnResult(request, expected, JournalSnapshot());
        EXPECT_EQ(describeList(list), describeList(expected)) << ::testing::PrintToString(journal);
    }
}

TEST_F(OverlayTest, AnEmptyListOrANoPendingJournalLeavesTheListAsItIs) {
    auto request = std::make_shared<InPayload>();
    request->path = "/My Files/F";
    ZVFSEntryList list;
    ZVFS::applyJournalOnResult(request, list, pendingEntries({"mv a b"}));
    EXPECT_TRUE(list.empty());

    // Without pending entries even a record marked hidden is left alone.
    list = {listEntry("a:10:1", false), listEntry("b:20", false)};
    const ZVFSEntryList same = list;
    ZVFS::applyJournalOnResult(request, list, pendingEntries({}));
    EXPECT_EQ(list, same);
    EXPECT_EQ(list[0]->value(INVALIDATE_KEY), "1");
}

TEST_F(OverlayTest, InformationForARenameTargetAsksForItsFirstSourceUnlessItHasACopy) {
    struct Row {
        const char* name;
        std::vector<std::string> journal;
        std::string asked;
        bool cached;  // the asked path has a content-cache copy
        std::string asks;
    };
    const std::vector<Row> rows = {
        {"rename target", {"mv a b"}, "b", false, "a"},
        {"rename target with a cache copy", {"mv a b"}, "b", true, "b"},
        {"cancelled by a later delete", {"mv a b", "rm b"}, "b", false, "b"},
        {"cancelled by a later creation", {"mv a b", "create b"}, "b", false, "b"},
        {"end of a chain", {"mv a b", "mv b c"}, "c", false, "a"},
        {"middle of a chain", {"mv a b", "mv b c"}, "b", false, "b"},
        {"unrelated rename", {"mv x y"}, "b", false, "b"},
        {"nothing pending", {}, "b", false, "b"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string copy = cacheFile(kFolder + r.asked);
        if (r.cached) zvtest::writeWholeFile(copy, "local");
        auto request = std::make_shared<InPayload>();
        request->op = ZVOP_GET_FILE_INFO;
        request->path = kFolder + r.asked;
        ZVFS::applyJournalOnRequest(request, pendingEntries(r.journal));
        EXPECT_EQ(request->path, kFolder + r.asks);
        std::filesystem::remove(copy);
    }
}

}  // namespace
