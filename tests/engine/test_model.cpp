// The model test: random sequences of file and folder changes driven through the engine's facade
// against zvtestserver. After every step the drive's listings must show exactly the model; after
// the replay the server's folder must equal the model byte for byte, with nothing in Recovered.
// Behind the drive's back the server only lets one file grow, which the drive reads but never
// changes, so there is no conflict; every read of it must give one whole version.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "common/ZVConnectorDefs.h"
#include "engine/ZVFacade.h"
#include "engine/ZVFSEntry.h"
#include "engine/ZVRemoteFS.h"
#include "support/EngineTestEnv.h"
#include "support/Watchdog.h"

using namespace Zarvex;

namespace {

const std::string kRoot = "/My Files";
// The same name composed, as the volume gives it, and decomposed, as the server may keep it.
const std::string kComposed = "\xC3\xA9", kDecomposed = "e\xCC\x81";
const std::string kGrowing = kRoot + "/growing.log";

std::string composed(std::string name) {
    for (std::size_t at; (at = name.find(kDecomposed)) != std::string::npos;)
        name.replace(at, kDecomposed.size(), kComposed);
    return name;
}

struct Model {
    std::set<std::string> folders = {kRoot};
    std::map<std::string, std::string> files;  // drive path -> content

    static std::string parent(const std::string& p) { return p.substr(0, p.rfind('/')); }
    bool exists(const std::string& p) const { return folders.count(p) || files.count(p); }
    bool emptyFolder(const std::string& p) const {
        for (const auto& f : folders)
            if (parent(f) == p && f != p) return false;
        for (const auto& [f, c] : files)
            if (parent(f) == p) return false;
        return true;
    }
    // name -> size ("d" for folders) of a folder's items
    std::map<std::string, std::string> listing(const std::string& folder) const {
        std::map<std::string, std::string> out;
        for (const auto& f : folders)
            if (f != folder && parent(f) == folder) out[f.substr(folder.size() + 1)] = "d";
        for (const auto& [f, c] : files)
            if (parent(f) == folder) out[f.substr(folder.size() + 1)] = std::to_string(c.size());
        return out;
    }
};

class ModelTest : public zvtest::EngineTest {
protected:
    std::map<std::string, std::string> extraSettings() override { return {{"cachevalidationseconds", "3600"}}; }

    std::map<std::string, std::string> driveListing(const std::string& folder) {
        OutPayloadPtr out = ZVFacade::instance().getFileList(folder, true);
        if (!out->success) return {{"<listing failed>", ""}};
        // Compared composed, as the volume shows names; a name listed in both forms shows twice.
        std::map<std::string, std::string> shown;
        for (const auto& [listed, size] : zvtest::entrySizes(out->entries)) {
            const std::string name = composed(listed);
            shown[shown.count(name) ? name + " <twice>" : name] = size;
        }
        return shown;
    }

    std::map<std::string, std::string> serverTree() {
        std::map<std::string, std::string> out;
        const std::string root = server().localPath("/user1");
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::string rel = composed(kRoot + it->path().string().substr(root.size()));
            if (out.count(rel)) rel += " <twice>";
            out[rel] = it->is_directory() ? "<dir>" : zvtest::readWholeFile(it->path().string());
        }
        return out;
    }

    // The journal and the server as they stand, for a failure's message.
    std::string state() {
        std::ostringstream out;
        out << "pending:\n";
        for (const auto& e : ZVJournal::instance().getJournalEntries())
            out << "  " << ZVUtil::getOpString(e->op) << (e->serverDone ? " (done)" : "") << " " << e->path
                << (e->toPath.empty() ? "" : " -> " + e->toPath) << (e->skip ? " skip" : "") << "\n";
        out << "server:\n";
        for (const auto& [path, content] : serverTree()) out << "  " << path << " [" << content.size() << "]\n";
        return out.str();
    }

    static std::map<std::string, std::string> modelTree(const Model& m) {
        std::map<std::string, std::string> out;
        for (const auto& f : m.folders)
            if (f != kRoot) out[f] = "<dir>";
        for (const auto& [f, c] : m.files) out[f] = c;
        return out;
    }

    void runSeed(unsigned seed, int steps) {
        std::mt19937 rng(seed);
        Model m;
        std::vector<std::string> log;
        auto pick = [&rng](const std::vector<std::string>& v) {
            return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
        };
        // "c" is a file's name and a folder's: the two take turns under it. "\\" is a character of a
        // name like any other, "..\\" in one included. The server starts with one name decomposed.
        const std::vector<std::string> names = {"a", "b", "c", "d\\..\\x", kComposed};
        const std::vector<std::string> folderNames = {"F", "G", "c"};
        auto anyFolder = [&] {
            return pick(std::vector<std::string>(m.folders.begin(), m.folders.end()));
        };
        auto history = [&] {
            std::ostringstream out;
            out << "seed " << seed << ":\n";
            for (const auto& l : log) out << "  " << l << "\n";
            return out.str();
        };
        auto& facade = ZVFacade::instance();
        // Files the server holds before the drive sees anything: never read, never listed.
        for (const std::string name : {"a", "F/b", "c"}) {
            if (name[0] == 'F') m.folders.insert(kRoot + "/F");
            const std::string content(std::uniform_int_distribution<std::size_t>(1, 50)(rng), 'A' + name.size());
            serverWrite("/user1/" + name, content);
            m.files[kRoot + "/" + name] = content;
        }
        // What the server changes meanwhile draws on its own generator, so the drive's steps stay
        // the ones each seed always made, bar those the extra files and name lead elsewhere.
        std::mt19937 serverRng(seed + 1000);
        serverWrite("/user1/F/" + kDecomposed, "decomposed");
        m.files[kRoot + "/F/" + kComposed] = "decomposed";
        // Every version the growing file had: a read or a listing may give any of them, whole.
        std::vector<std::string> grown = {"grown from here\n"};
        serverWrite("/user1/growing.log", grown.back());
        m.files[kGrowing] = grown.back();
        auto growOnServer = [&](int step) {
            grown.push_back(grown.back() +
                            std::string(std::uniform_int_distribution<std::size_t>(1, 30)(serverRng), 'a' + step % 26) + "\n");
            // Whole or not at all, as a saving program replaces a file, so a download never meets
            // half an append.
            const auto next = std::filesystem::path(server().localPath("/user1")).parent_path() / "growing.next";
            zvtest::writeWholeFile(next, grown.back());
            std::filesystem::rename(next, server().localPath("/user1/growing.log"));
            m.files[kGrowing] = grown.back();
            log.push_back("(the server appends to growing.log, now " + std::to_string(grown.back().size()) + " bytes)");
        };
        auto isVersion = [&](const std::string& bytes) {
            return std::find(grown.begin(), grown.end(), bytes) != grown.end();
        };
        // The drive's listing with the growing file's size taken as the model's when it is one of
        // the versions' sizes.
        auto listingOf = [&](const std::string& folder) {
            std::map<std::string, std::string> listed = driveListing(folder);
            const std::string name = kGrowing.substr(kRoot.size() + 1);
            if (folder == kRoot && listed.count(name))
                for (const auto& v : grown)
                    if (listed[name] == std::to_string(v.size())) listed[name] = std::to_string(grown.back().size());
            return listed;
        };
        for (int step = 0; step < steps; ++step) {
            if (std::uniform_int_distribution<int>(0, 5)(serverRng) == 0) growOnServer(step);
            const int kind = std::uniform_int_distribution<int>(0, 11)(rng);
            const std::string folder = anyFolder();
            std::vector<std::string> filesHere;  // the files the drive may change
            for (const auto& [f, c] : m.files)
                if (f != kGrowing) filesHere.push_back(f);
            std::string line;
            bool ok = true, expected = true;
            if (kind <= 1) {  // create
                const std::string p = folder + "/" + pick(names);
                if (m.exists(p)) continue;
                line = "create " + p;
                ok = facade.create(p, false)->success;
                m.files[p] = "";
            } else if (kind <= 3 && !filesHere.empty()) {  // write
                const std::string p = pick(filesHere);
                std::string& content = m.files[p];
                const std::size_t offset = std::uniform_int_distribution<std::size_t>(0, content.size())(rng);
                std::string data(std::uniform_int_distribution<std::size_t>(1, 40)(rng), 'a' + step % 26);
                line = "write " + p + " @" + std::to_string(offset) + " +" + std::to_string(data.size());
                ok = facade.writeFile(p, static_cast<std::int64_t>(offset), static_cast<int>(data.size()), data.data())
                         ->success;
                if (content.size() < offset + data.size()) content.resize(offset + data.size());
                content.replace(offset, data.size(), data);
            } else if (kind == 4 && !filesHere.empty()) {  // truncate
                const std::string p = pick(filesHere);
                const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 30)(rng);
                line = "truncate " + p + " " + std::to_string(size);
                ok = facade.setSize(p, static_cast<std::int64_t>(size))->success;
                m.files[p].resize(size, '\0');
            } else if (kind <= 6 && !filesHere.empty()) {  // rename a file
                const std::string from = pick(filesHere);
                const std::string to = anyFolder() + "/" + pick(names);
                if (from == to || m.folders.count(to)) continue;
                line = "mv " + from + " " + to;
                ok = facade.rename(from, to)->success;
                const std::string content = m.files[from];
                m.files.erase(from);
                m.files[to] = content;
            } else if (kind == 7 && !filesHere.empty()) {  // delete a file
                const std::string p = pick(filesHere);
                line = "rm " + p;
                ok = facade.deleteFile(p)->success;
                m.files.erase(p);
            } else if (kind == 8) {  // mkdir, or rename a folder
                const std::string name = pick(folderNames);
                const std::string p = (folder.size() > kRoot.size() ? kRoot : folder) + "/" + name;
                if (!m.exists(p)) {
                    line = "mkdir " + p;
                    ok = facade.create(p, true)->success;
                    m.folders.insert(p);
                } else if (m.folders.count(p)) {
                    const std::string to = kRoot + "/" + pick(folderNames);
                    // Onto a folder: only an empty one is replaced; a file the kernel refuses itself.
                    if (to == p || m.files.count(to)) continue;
                    line = "mv " + p + " " + to;
                    ok = facade.rename(p, to)->success;
                    if (m.folders.count(to)) expected = m.emptyFolder(to);
                    if (expected) {
                        m.folders.erase(to);
                        std::set<std::string> folders;
                        for (const auto& f : m.folders) folders.insert(f == p ? to : f);
                        m.folders = folders;
                        std::map<std::string, std::string> files;
                        for (const auto& [f, c] : m.files)
                            files[Model::parent(f) == p ? to + f.substr(p.size()) : f] = c;
                        m.files = files;
                    }
                } else {
                    continue;
                }
            } else if (kind == 9 && folder != kRoot) {  // rmdir
                line = "rmdir " + folder;
                expected = m.emptyFolder(folder);
                ok = facade.deleteFile(folder)->success;
                if (expected) m.folders.erase(folder);
            } else if (kind == 10 && !filesHere.empty()) {  // read a whole file through the drive
                std::vector<std::string> readable = filesHere;
                readable.push_back(kGrowing);
                const std::string p = pick(readable);
                log.push_back("read " + p);
                std::string buffer(8192, '?');
                OutPayloadPtr out = facade.readFile(p, 0, static_cast<int>(buffer.size()), buffer.data());
                ASSERT_TRUE(out->success) << p << "\n" << history();
                const std::string got = buffer.substr(0, static_cast<std::size_t>(out->result));
                if (p == kGrowing)
                    ASSERT_TRUE(isVersion(got)) << "read " << got.size() << " bytes of growing.log\n" << history();
                else
                    ASSERT_EQ(got, m.files[p]) << p << "\n" << history();
                continue;
            } else if (kind == 11) {  // let the journal drain, so later steps meet a replayed state
                log.push_back("(replay)");
                ASSERT_TRUE(replayed(std::chrono::seconds(60))) << history();
                continue;
            } else {
                continue;
            }
            log.push_back(line);
            ASSERT_EQ(ok, expected) << line << "\n" << history();
            for (const auto& f : m.folders)
                ASSERT_EQ(listingOf(f), m.listing(f)) << "listing of " << f << "\n" << history() << state();
        }
        std::cerr << "seed " << seed << " ran " << log.size() << " steps\n";
        ASSERT_TRUE(replayed(std::chrono::seconds(60))) << history();
        ASSERT_EQ(serverTree(), modelTree(m)) << history() << "recovered: " << ::testing::PrintToString(recoveredFiles());
        ASSERT_EQ(recoveredFiles(), std::vector<std::string>{}) << history();
    }
};

TEST_F(ModelTest, RandomSequencesEndOnTheServerAsTheDriveShowedThem) {
    zvtest::Watchdog watchdog(std::chrono::seconds(std::getenv("ZV_MODEL_SEEDS") ? 3600 : 280), "model test");
    // ZV_MODEL_SEEDS=N explores more seeds by hand; CI runs the fixed first twelve.
    const char* more = std::getenv("ZV_MODEL_SEEDS");
    const unsigned seeds = more ? static_cast<unsigned>(std::atoi(more)) : 12u;
    const char* only = std::getenv("ZV_MODEL_SEED");  // one seed alone, while debugging it
    const unsigned first = only ? static_cast<unsigned>(std::atoi(only)) : 1;
    for (unsigned seed = first; seed <= (only ? first : seeds); ++seed) {
        SCOPED_TRACE(seed);
        runSeed(seed, 250);
        if (HasFatalFailure()) return;
        // The next seed starts on an empty server and a fresh session.
        ZVUtil::instance().processExiting(true);
        std::filesystem::remove_all(ZVUtil::instance().getCachePath(false));
        std::filesystem::remove_all(server().localPath("/user1"));
        std::filesystem::create_directories(server().localPath("/user1"));
        signIn();
    }
}

}  // namespace
