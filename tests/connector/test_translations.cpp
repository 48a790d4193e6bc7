// Translation catalogues read from a zip archive built by each test.

#include <gtest/gtest.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/DateTime.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>
#include <Poco/Zip/Compress.h>

#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/ZVLog.h"
#include "connector/PoManager.h"
#include "connector/VirtualFS.h"

using namespace Zarvex;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;  // member name, contents

/// A zip archive in a temporary file, removed when the fixture goes.
class ArchiveFile {
public:
    // Builds the whole archive in the constructor, so path() names a finished zip as soon as the
    // object exists. Poco::TemporaryFile picks the path but creates no file; the output stream
    // does that here.
    explicit ArchiveFile(const Members& members) {
        Poco::FileOutputStream out(file_.path(), std::ios::out | std::ios::binary | std::ios::trunc);
        // The second argument says that out can seek, which lets Compress go back and fill sizes
        // and checksums into the local headers.
        Poco::Zip::Compress zip(out, true);
        for (const auto& [name, text] : members) {
            std::istringstream in(text);
            zip.addFile(in, Poco::DateTime(), Poco::Path(name));
        }
        // Writes the central directory, by which readers find the members. The stream must still
        // be open at this point; it is declared before zip and so outlives it.
        zip.close();
    }
    const std::string& path() const { return file_.path(); }

private:
    Poco::TemporaryFile file_;
};

// Holds one entry for every lookup rule tested through PoManager: a header with an empty id, a
// plain pair, "Cancel" without a translation, an id split over lines, and "Settings" twice, where
// "Einstellungen" has to win over "Optionen".
const std::string GERMAN_PO =
    "# German catalogue\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\n"
    "msgid \"Log in\"\n"
    "msgstr \"Anmelden\"\n"
    "\n"
    "msgid \"Cancel\"\n"
    "msgstr \"\"\n"
    "\n"
    "msgid \"\"\n"
    "\"Hello \"\n"
    "\"world\"\n"
    "msgstr \"Hallo Welt\"\n"
    "\n"
    "msgid \"Settings\"\n"
    "msgstr \"Einstellungen\"\n"
    "\n"
    "msgid \"Settings\"\n"
    "msgstr \"Optionen\"\n"
    "\n";

// The translation differs from its id, so a hit in the English catalogue ("Sign in") can be told
// from a fallback to the source text ("Log in").
const std::string ENGLISH_PO = "msgid \"Log in\"\nmsgstr \"Sign in\"\n\n";
const std::string FRENCH_PO = "msgid \"Log in\"\nmsgstr \"Connexion\"\n\n";

// German is written before French on purpose of the order check: the listing test expects english,
// french, german, which the writing order alone would not give.
Members standardMembers() {
    return {{"english.po", ENGLISH_PO}, {"german.po", GERMAN_PO}, {"french.po", FRENCH_PO}};
}

/// The lines one named logger writes while this lives.
class LoggerCapture {
public:
    // Reads the logger's channel and level before replacing them, so the destructor can put both
    // back. Poco loggers are shared by name across the process, so the change reaches code that
    // fetches the same logger elsewhere.
    explicit LoggerCapture(const std::string& name)
        : logger_(Poco::Logger::get(name)), saved_(logger_.getChannel()), level_(logger_.getLevel()),
          channel_(new Lines) {
        logger_.setChannel(channel_);
        // Trace is the most verbose Poco level, so the logger filters nothing out and contains()
        // decides by priority.
        logger_.setLevel(Poco::Message::PRIO_TRACE);
    }
    // Two captures of one logger may overlap if they end in reverse order: the inner one saved the
    // outer one's channel and hands it back first.
    ~LoggerCapture() {
        logger_.setChannel(saved_);
        logger_.setLevel(level_);
    }
    // The priority must match exactly and the text must lie within a single message; a warning is
    // not found when asked for as an error.
    bool contains(const std::string& text, Poco::Message::Priority priority) const {
        for (const auto& [prio, line] : channel_->lines)
            if (prio == priority && line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::string text;
        for (const auto& entry : channel_->lines) text += entry.second + "\n";
        return text;
    }

private:
    // Stores messages in memory without a lock, so the logger should be written and read from one
    // thread while captured.
    struct Lines : Poco::Channel {
        void log(const Poco::Message& msg) override { lines.emplace_back(msg.getPriority(), msg.getText()); }
        std::vector<std::pair<Poco::Message::Priority, std::string>> lines;
    };
    // Must stay the first member: saved_ and level_ are initialised from it, and members are
    // initialised in declaration order.
    Poco::Logger& logger_;
    // Holds a reference, so the former channel stays alive while the capture's channel stands in
    // for it.
    Poco::Channel::Ptr saved_;
    int level_;
    Poco::AutoPtr<Lines> channel_;
};

// Turns the outcome of an action into text that can be compared. Exceptions not derived from
// std::exception pass through and fail the test. For a Poco exception what() gives the class name,
// not its message.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

}  // namespace

// ---- PoLoader: the catalogue text rules ---------------------------------------------------------

struct LoaderCase {
    const char* label;
    std::string text;
    std::map<std::string, std::string> entries;
    // Counts entries read, not entries kept: two entries for "A" leave one in the map but give a
    // count of 2.
    int count;
};

// Runs catalogue texts through PoLoader and compares both the stored map and the count. The header
// entry adds to neither, while a duplicate id adds to the count alone.
TEST(PoLoader, ReadsEntriesByTheCatalogueRules) {
    const std::vector<LoaderCase> cases = {
        {"single-line pair", "msgid \"Log in\"\nmsgstr \"Anmelden\"\n\n", {{"Log in", "Anmelden"}}, 1},
        {"empty translation stands for the id", "msgid \"Cancel\"\nmsgstr \"\"\n\n", {{"Cancel", "Cancel"}}, 1},
        {"msgid without msgstr", "msgid \"Alone\"\n\nmsgid \"Next\"\nmsgstr \"N\"\n\n",
         {{"Alone", "Alone"}, {"Next", "N"}}, 2},
        {"multi-line id", "msgid \"\"\n\"Hello \"\n\"world\"\nmsgstr \"Hallo Welt\"\n\n",
         {{"Hello world", "Hallo Welt"}}, 1},
        {"multi-line translation ends at the blank line",
         "msgid \"Two\"\nmsgstr \"\"\n\"Zwei \"\n\"Zeilen\"\n\nmsgid \"After\"\nmsgstr \"Danach\"\n\n",
         {{"Two", "Zwei Zeilen"}, {"After", "Danach"}}, 2},
        {"first entry wins, both counted", "msgid \"A\"\nmsgstr \"1\"\n\nmsgid \"A\"\nmsgstr \"2\"\n\n",
         {{"A", "1"}}, 2},
        {"header entry is never stored", "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\n", {}, 0},
        {"comments skipped, escapes kept", "# note\n#, fuzzy\nmsgid \"Say \\\"hi\\\"\"\nmsgstr \"Sag \\\"hallo\\\"\"\n\n",
         {{"Say \\\"hi\\\"", "Sag \\\"hallo\\\""}}, 1},
        {"multi-line id cut off by the end of the text is dropped", "msgid \"\"\n\"Hello\"\nmsgstr \"Hallo\"", {}, 0},
        {"keyword lines too short for a value", "msgid \"\nmsgstr \"\nmsgid\nmsgstr\n\"\n\n", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new loader for each case keeps entries and counts of an earlier text out of the
        // comparison.
        PoLoader loader("core");
        std::istringstream in(c.text);
        // Success means that the text was read, not that it held entries: the header-only and
        // malformed cases expect true with an empty map.
        EXPECT_TRUE(loader.load(in));
        EXPECT_TRUE(loader.isLoaded());
        EXPECT_EQ(loader.getEntries(), c.entries);
        EXPECT_EQ(loader.getCount(), c.count);
    }
}

TEST(PoLoader, OverlongLineEndsTheReadingAndKeepsEarlierEntries) {
    const std::string text = "msgid \"Before\"\nmsgstr \"Vorher\"\n\n" + std::string(1200, 'x') +
                             "\n\nmsgid \"After\"\nmsgstr \"Danach\"\n\n";
    LoggerCapture log(ZVLoggers::PO_MANAGER);
    PoLoader loader("core");
    std::istringstream in(text);
    EXPECT_TRUE(loader.load(in));
    EXPECT_EQ(loader.getEntries(), (std::map<std::string, std::string>{{"Before", "Vorher"}}));
    // The cut is reported with the line it happened at, not left silent.
    EXPECT_TRUE(log.contains("Catalogue core: line 4 is longer than 999 characters", Poco::Message::PRIO_WARNING))
        << log.all();

    // A well-formed catalogue ending without a line feed reports nothing.
    LoggerCapture quiet(ZVLoggers::PO_MANAGER);
    // The second capture has taken over the logger, so the warning from the first load cannot show
    // up in quiet.
    PoLoader plain("core");
    // The text ends right after the closing quote, so the end of input has to complete this pair;
    // compare the multi-line id in the table above, which is dropped there.
    std::istringstream last("msgid \"A\"\nmsgstr \"B\"");
    plain.load(last);
    EXPECT_EQ(plain.getEntries(), (std::map<std::string, std::string>{{"A", "B"}}));
    EXPECT_FALSE(quiet.contains("longer than", Poco::Message::PRIO_WARNING));
}

// ---- VirtualFS ---------------------------------------------------------------------------------

TEST(VirtualFS, ListsMembersInOrderAndReadsOneWhole) {
    ArchiveFile archive(standardMembers());
    VirtualFS vfs;
    vfs.setArchive(archive.path());

    std::list<std::string> all;
    vfs.getArchiveMembers(all, "");
    // Names come back sorted, whatever order they were written in.
    EXPECT_EQ(all, (std::list<std::string>{"english.po", "french.po", "german.po"}));

    // The list starts non-empty to show that getArchiveMembers appends to it and does not clear
    // it. The pattern works as a wildcard, and an empty one, as above, selects everything.
    std::list<std::string> matched{"kept"};
    vfs.getArchiveMembers(matched, "g*.po");
    EXPECT_EQ(matched, (std::list<std::string>{"kept", "german.po"}));

    std::ostringstream out;
    Poco::UInt32 size = 0;
    vfs.readFile("german.po", out, size);
    EXPECT_EQ(out.str(), GERMAN_PO);
    EXPECT_EQ(size, GERMAN_PO.size());

    std::ostringstream none;
    EXPECT_THROW(vfs.readFile("German.po", none, size), std::runtime_error);  // exact names only
}

// Setting the path that is already loaded must be a no-op. Later reads also have to work from what
// the first setArchive kept, since the path no longer exists.
TEST(VirtualFS, SameArchiveIsNotReopened) {
    ArchiveFile archive(standardMembers());
    VirtualFS vfs;
    vfs.setArchive(archive.path());
    // With the file gone, only a reopen would fail.
    Poco::File(archive.path()).remove();
    EXPECT_NO_THROW(vfs.setArchive(archive.path()));
    std::ostringstream out;
    Poco::UInt32 size = 0;
    EXPECT_NO_THROW(vfs.readFile("english.po", out, size));
    EXPECT_EQ(out.str(), ENGLISH_PO);
}

TEST(VirtualFS, MissingArchiveLeavesNothingLoaded) {
    ArchiveFile archive(standardMembers());
    Poco::TemporaryFile missing;  // never created on disk
    for (const std::string& bad : {missing.path(), std::string()}) {
        SCOPED_TRACE(bad);
        VirtualFS vfs;
        // A good archive is loaded first, so the "VFS Not Loaded" below proves that a failed
        // setArchive drops the previous archive as well.
        vfs.setArchive(archive.path());
        EXPECT_EQ(messageOf([&] { vfs.setArchive(bad); }), "VFS Load Failed");
        std::ostringstream out;
        Poco::UInt32 size = 0;
        EXPECT_EQ(messageOf([&] { vfs.readFile("english.po", out, size); }), "VFS Not Loaded");
    }
}

TEST(VirtualFS, DamagedArchiveFailsWithAnExceptionNotACrash) {
    std::string whole;
    {
        // The inner scope copies the archive into memory and then lets the temporary file go; the
        // damaged variants are cut from these bytes.
        ArchiveFile archive(standardMembers());
        Poco::FileInputStream in(archive.path());
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A zip local header has 30 fixed bytes and the name english.po adds 10, so a cut at 60 comes
    // shortly after the first header. A zip's directory stands at the end, so both cuts lose it.
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"not a zip", "this is not a zip archive"},
        {"cut in the first member", whole.substr(0, 60)},
        {"cut before the directory", whole.substr(0, whole.size() / 2)},
    };
    for (const auto& [label, bytes] : damaged) {
        SCOPED_TRACE(label);
        Poco::TemporaryFile file;
        {
            // The scope closes the stream, so the bytes are flushed to disk before VirtualFS opens
            // the file.
            Poco::FileOutputStream out(file.path(), std::ios::out | std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        // Either call may be the one that throws, as damage can surface on opening or on reading;
        // the test asks just for a std::exception from one of them.
        std::string error = messageOf([&] {
            VirtualFS vfs;
            vfs.setArchive(file.path());
            std::ostringstream out;
            Poco::UInt32 size = 0;
            vfs.readFile("german.po", out, size);
        });
        EXPECT_NE(error, "<no exception>");
        PoManager manager;
        // The result is ignored here because the point is the lookup below: whatever the
        // registration made of the file, the source text must come back.
        manager.addMasterPoVfs(file.path(), "core");
        manager.setLanguage("german");
        EXPECT_EQ(manager.getTranslation("Log in"), "Log in");
    }
}

TEST(VirtualFS, MemberDeclaringMoreThanACatalogueMayHoldIsNotInflated) {
    // 17 MiB of line feeds deflate to a few KiB: the archive is small, the member is not.
    ArchiveFile archive({{"english.po", ENGLISH_PO}, {"german.po", std::string(17u * 1024u * 1024u, '\n')}});
    LoggerCapture log(ZVLoggers::VIRTUAL_FS);
    VirtualFS vfs;
    vfs.setArchive(archive.path());
    std::ostringstream out;
    Poco::UInt32 size = 0;
    // The refusal rests on the size declared in the archive, 17 * 1024 * 1024 = 17825792 bytes,
    // and comes before a single byte reaches the output stream.
    EXPECT_EQ(messageOf([&] { vfs.readFile("german.po", out, size); }), "VFS member too large: german.po");
    EXPECT_TRUE(out.str().empty());
    EXPECT_TRUE(log.contains("german.po declares 17825792 bytes", Poco::Message::PRIO_ERROR)) << log.all();

    // The catalogue layer falls back to the source texts; other members still read.
    PoManager manager;
    // Registration succeeds despite the oversized member, because the manager starts in english
    // and that catalogue is readable.
    ASSERT_TRUE(manager.addMasterPoVfs(archive.path(), "core"));
    manager.setLanguage("german");
    EXPECT_EQ(manager.getTranslation("Log in"), "Log in");
    manager.setLanguage("english");
    EXPECT_EQ(manager.getTranslation("Log in"), "Sign in");
}

// ---- PoManager ---------------------------------------------------------------------------------

TEST(PoManager, LanguagesLookupsAndFallbacks) {
    ArchiveFile archive(standardMembers());
    PoManager manager;
    ASSERT_TRUE(manager.addMasterPoVfs(archive.path(), "core"));
    // Languages are the member names without their .po extension.
    EXPECT_EQ(manager.getTranslationLanguageList(), (std::set<std::string>{"english", "french", "german"}));

    // Starts in english.
    EXPECT_EQ(manager.getTranslation("Log in"), "Sign in");

    // Switching after registration is enough: the manager reads the German catalogue from the
    // archive it already knows.
    manager.initLanguage("german");
    const std::vector<std::pair<std::string, std::string>> german = {
        {"Log in", "Anmelden"},
        {"Cancel", "Cancel"},
        {"Hello world", "Hallo Welt"},
        {"Settings", "Einstellungen"},
        {"Not in any catalogue", "Not in any catalogue"},
    };
    for (const auto& [source, expected] : german) EXPECT_EQ(manager.getTranslation(source), expected) << source;

    // A language the archive lacks: every text falls back to itself.
    EXPECT_TRUE(manager.setLanguage("klingon"));
    EXPECT_EQ(manager.getTranslation("Log in"), "Log in");

    // An empty language name selects english again, here after a language without a catalogue.
    manager.initLanguage("");
    EXPECT_EQ(manager.getTranslation("Log in"), "Sign in");
}

TEST(PoManager, MasterIsRegisteredOnceAndBadArchivesFallBack) {
    ArchiveFile archive(standardMembers());
    // Carries its own "Log in" and an extra member "readme", so a wrongly accepted second master
    // would show in the language list.
    ArchiveFile other({{"english.po", "msgid \"Log in\"\nmsgstr \"Other\"\n\n"}, {"readme", "x"}});
    Poco::TemporaryFile missing;

    PoManager manager;
    // A failed attempt must not use up the single master registration, or the good archive below
    // would be refused.
    EXPECT_FALSE(manager.addMasterPoVfs(missing.path(), "core"));  // may try again later
    EXPECT_TRUE(manager.getTranslationLanguageList().empty());
    EXPECT_EQ(manager.getTranslation("Log in"), "Log in");

    ASSERT_TRUE(manager.addMasterPoVfs(archive.path(), "core"));
    EXPECT_FALSE(manager.addMasterPoVfs(other.path(), "core"));
    EXPECT_EQ(manager.getTranslationLanguageList(), (std::set<std::string>{"english", "french", "german"}));
    EXPECT_FALSE(manager.addPoVfs(archive.path(), "core"));  // already registered
}

// The list is built from names alone; the contents of "readme" are not checked for being a
// catalogue.
TEST(PoManager, MemberWithoutExtensionIsOfferedAsALanguage) {
    ArchiveFile archive({{"english.po", ENGLISH_PO}, {"readme", "not a catalogue"}});
    PoManager manager;
    ASSERT_TRUE(manager.addMasterPoVfs(archive.path(), "core"));
    EXPECT_EQ(manager.getTranslationLanguageList(), (std::set<std::string>{"english", "readme"}));
}

// The return value tells whether the current language, english at the start, was loaded. The
// archive is registered even when it is false, so the list already offers german.
TEST(PoManager, MasterWithoutCatalogueOfTheLanguageReportsFalse) {
    ArchiveFile archive({{"german.po", GERMAN_PO}});
    PoManager manager;
    EXPECT_FALSE(manager.addMasterPoVfs(archive.path(), "core"));
    EXPECT_EQ(manager.getTranslationLanguageList(), (std::set<std::string>{"german"}));
    manager.setLanguage("german");  // the registered archive is read again in the new language
    EXPECT_EQ(manager.getTranslation("Log in"), "Anmelden");
}

TEST(PoManager, OnlyTopLevelMembersAreOfferedAsLanguages) {
    // Member names are the archive's, not ours: folders and names with a path are not languages.
    ArchiveFile archive({{"english.po", ENGLISH_PO}, {"german.po", GERMAN_PO}, {"sub/french.po", FRENCH_PO}});
    // Lists the archive through VirtualFS first, so the shorter list below is PoManager's
    // filtering and not a member that was never written.
    std::list<std::string> members;
    {
        VirtualFS vfs;
        vfs.setArchive(archive.path());
        vfs.getArchiveMembers(members, "");
    }
    ASSERT_EQ(members.size(), 3u);  // the nested name really is in the archive
    PoManager manager;
    ASSERT_TRUE(manager.addMasterPoVfs(archive.path(), "core"));
    EXPECT_EQ(manager.getTranslationLanguageList(), (std::set<std::string>{"english", "german"}));
}

TEST(PoManager, EscapingMemberNameIsNotOfferedAsALanguage) {
    // The zip writer refuses such names, so one of the same length is written and then renamed in
    // the bytes (the checksums cover the contents only).
    const std::string stand = "xx/xx/etc/evil.po";
    const std::string escaping = "../../etc/evil.po";
    std::string bytes;
    {
        ArchiveFile archive({{"english.po", ENGLISH_PO}, {stand, FRENCH_PO}});
        Poco::FileInputStream in(archive.path());
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int renamed = 0;
    // Replaces the name in the raw bytes wherever it occurs; the search goes on behind each hit.
    for (auto at = bytes.find(stand); at != std::string::npos; at = bytes.find(stand, at + 1), ++renamed)
        bytes.replace(at, stand.size(), escaping);
    ASSERT_EQ(renamed, 2);  // local header and directory entry
    Poco::TemporaryFile file;
    {
        Poco::FileOutputStream out(file.path(), std::ios::out | std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::list<std::string> members;
    {
        VirtualFS vfs;
        vfs.setArchive(file.path());
        vfs.getArchiveMembers(members, "");
    }
    // It comes first because the listing is sorted and '.' orders before 'e'.
    EXPECT_EQ(members.front(), escaping);  // the reader keeps the name as the archive has it
    PoManager manager;
    ASSERT_TRUE(manager.addMasterPoVfs(file.path(), "core"));
    EXPECT_EQ(manager.getTranslationLanguageList(), (std::set<std::string>{"english"}));
    // The odd member is left out on its own; the rest of the archive stays usable.
    EXPECT_EQ(manager.getTranslation("Log in"), "Sign in");
}
