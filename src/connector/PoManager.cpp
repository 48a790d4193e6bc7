#include "connector/PoManager.h"

#include <Poco/Logger.h>

#include <list>
#include <sstream>
#include <stdexcept>

#include "common/ZVLog.h"
#include "connector/VirtualFS.h"

namespace Zarvex {

namespace {

// Catalogue lines: one keyword, one blank, a double-quoted value, no carriage return. These
// positions are where the values start in that format.
constexpr std::size_t LINE_BUFFER = 1000;
constexpr std::size_t MSGID_VALUE_AT = 7;        // msgid "...
constexpr std::size_t MSGSTR_VALUE_AT = 8;       // msgstr "...
constexpr std::size_t MSGID_MULTILINE_LEN = 8;   // msgid ""
constexpr std::size_t MSGSTR_MULTILINE_LEN = 9;  // msgstr ""

const std::string DEFAULT_LANGUAGE = "english";
const std::string CATALOGUE_EXTENSION = ".po";

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

/// The line from index `from` on without its last character (the closing quote); empty when the
/// line is too short to hold a value, so a truncated line never reads out of range.
std::string valueFrom(const std::string& line, std::size_t from) {
    if (line.size() <= from + 1) return std::string();
    return line.substr(from, line.size() - from - 1);
}

/// Reads one line into `line`; a line longer than the buffer leaves the stream failed.
void readLine(std::istream& in, std::string& line) {
    char buffer[LINE_BUFFER];
    buffer[0] = '\0';
    in.getline(buffer, LINE_BUFFER);
    line.assign(buffer);
}

}  // namespace

PoLoader::PoLoader(const std::string& name) : name_(name) {}

bool PoLoader::load(std::istream& in) {
    std::string line;
    std::size_t lineNumber = 0;
    auto readNext = [&] {
        readLine(in, line);
        ++lineNumber;
        // The buffer's limit ends the reading; say so, or the missing entries would go unnoticed.
        if (in.fail() && !in.eof())
            Poco::Logger::get(ZVLoggers::PO_MANAGER)
                .warning("Catalogue " + name_ + ": line " + std::to_string(lineNumber) + " is longer than " +
                         std::to_string(LINE_BUFFER - 1) + " characters; the entries after it are not read");
    };
    while (in.good()) {
        readNext();
        if (line.empty() || line[0] == '#') continue;

        std::string id;
        std::string text;
        if (startsWith(line, "msgid")) {
            if (line.size() == MSGID_MULTILINE_LEN) {
                bool dropped = false;
                for (;;) {
                    readNext();
                    if (!in.good()) {
                        dropped = true;
                        break;
                    }
                    if (startsWith(line, "msgstr")) break;
                    if (!line.empty() && line[0] == '"') id += valueFrom(line, 1);
                }
                if (dropped) break;
            } else {
                id = valueFrom(line, MSGID_VALUE_AT);
                readNext();
            }
        }
        if (startsWith(line, "msgstr")) {
            if (line.size() == MSGSTR_MULTILINE_LEN) {
                for (;;) {
                    readNext();
                    if (!in.good() || line.empty()) break;
                    text += valueFrom(line, 1);
                }
            } else {
                text = valueFrom(line, MSGSTR_VALUE_AT);
            }
        }
        if (!id.empty()) {
            if (text.empty()) text = id;
            entries_.emplace(id, text);  // keeps the first entry of an id
            ++count_;
        }
    }
    loaded_ = true;
    return true;
}

PoManager::PoManager() : language_(DEFAULT_LANGUAGE) {}

boost::shared_ptr<PoLoader> PoManager::changeLanguage(const std::string& archive, const std::string& name) {
    boost::shared_ptr<PoLoader> catalogue(new PoLoader(name));
    const std::string member = language_ + CATALOGUE_EXTENSION;
    std::ostringstream text;
    try {
        VirtualFS vfs;
        Poco::UInt32 size = 0;
        vfs.setArchive(archive);
        vfs.readFile(member, text, size);
    } catch (const std::exception&) {
        return catalogue;  // not loaded: lookups fall back to the source texts
    }
    std::istringstream in(text.str());
    catalogue->load(in);
    Poco::Logger::get(ZVLoggers::PO_MANAGER)
        .trace("Loaded Po File " + member + " with " + std::to_string(catalogue->getCount()) +
               " strings successfully!");
    return catalogue;
}

bool PoManager::addPoVfs(const std::string& archive, const std::string& name) {
    if (catalogues_.count(archive) != 0) return false;
    auto catalogue = changeLanguage(archive, name);
    catalogues_[archive] = catalogue;
    return catalogue->isLoaded();
}

bool PoManager::addMasterPoVfs(const std::string& archive, const std::string& name) {
    if (masterAdded_) return false;
    std::list<std::string> members;
    try {
        VirtualFS vfs;
        vfs.setArchive(archive);
        vfs.getArchiveMembers(members, "");
    } catch (const std::exception& e) {
        Poco::Logger::get(ZVLoggers::PO_MANAGER).error(std::string("addMasterPoVfs") + "Exception " + e.what());
        return false;
    }
    for (const auto& member : members) {
        // Member names come from the archive: only top-level members are catalogues, so folders
        // and names with a path in them are never offered as languages.
        if (member.find_first_of("/\\") != std::string::npos) continue;
        const auto dot = member.rfind('.');
        const std::string language = dot == std::string::npos ? member : member.substr(0, dot);
        if (!language.empty()) languageNames_.insert(language);
    }
    masterAdded_ = true;
    return addPoVfs(archive, name);
}

bool PoManager::setLanguage(const std::string& language) {
    language_ = language;
    for (auto& [archive, catalogue] : catalogues_) catalogue = changeLanguage(archive, catalogue->getName());
    return true;
}

void PoManager::initLanguage(const std::string& language) {
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::PO_MANAGER);
    log.information("Default Language : " + DEFAULT_LANGUAGE);
    const std::string chosen = language.empty() ? DEFAULT_LANGUAGE : language;
    log.trace("Setting language to " + chosen);
    setLanguage(chosen);
}

std::string PoManager::getTranslation(const std::string& text) const {
    for (const auto& [archive, catalogue] : catalogues_) {
        if (!catalogue->isLoaded()) continue;
        const auto& entries = catalogue->getEntries();
        auto it = entries.find(text);
        if (it != entries.end() && !it->second.empty()) return it->second;
    }
    return text;
}

}  // namespace Zarvex
