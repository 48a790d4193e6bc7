#pragma once

// Translation catalogues: gettext ".po" texts, one per language, read from a zip archive that
// ships with the program. The shell's English texts are the keys.

#include <Poco/Types.h>

#include <boost/shared_ptr.hpp>

#include <istream>
#include <map>
#include <set>
#include <string>

namespace Zarvex {

/// One catalogue: source text (msgid) to translation (msgstr). Not thread-safe; filled once.
class PoLoader {
public:
    /// An empty catalogue, not loaded, kept under its catalogue name.
    explicit PoLoader(const std::string& name = "");

    /// Reads a ".po" text line by line (at most 999 characters a line); the first entry of an id
    /// wins and an empty translation stands for the id itself. Always true.
    bool load(std::istream& in);

    bool isLoaded() const { return loaded_; }
    const std::string& getName() const { return name_; }
    const std::map<std::string, std::string>& getEntries() const { return entries_; }
    /// Entries read, duplicates included.
    Poco::Int32 getCount() const { return count_; }

private:
    bool loaded_ = false;
    std::string name_;
    std::map<std::string, std::string> entries_;
    Poco::Int32 count_ = 0;
};

/// The catalogues of the current language, one per registered archive. No lock: registration,
/// language changes and lookups all run on the GUI thread. Never throws towards the shell.
class PoManager {
public:
    /// Language "english", nothing registered.
    PoManager();

    /// Once only: takes the language names from the archive's member names, then registers it.
    /// False when called again, when the archive cannot be read or its catalogue is missing.
    bool addMasterPoVfs(const std::string& archive, const std::string& name);
    /// Registers one archive; false when it is already registered or its catalogue did not load.
    bool addPoVfs(const std::string& archive, const std::string& name);
    /// A freshly read catalogue of the current language from archive; not loaded on any failure.
    boost::shared_ptr<PoLoader> changeLanguage(const std::string& archive, const std::string& name);
    /// Switches language and re-reads every registered catalogue. Always true.
    bool setLanguage(const std::string& language);
    /// Selects language, or "english" when it is empty.
    void initLanguage(const std::string& language);
    /// The first non-empty translation of text in path order, else text itself.
    std::string getTranslation(const std::string& text) const;
    /// The languages of the master archive, in ascending order.
    const std::set<std::string>& getTranslationLanguageList() const { return languageNames_; }

private:
    std::map<std::string, boost::shared_ptr<PoLoader>> catalogues_;  // by archive path
    std::string language_;
    bool masterAdded_ = false;
    std::set<std::string> languageNames_;
};

}  // namespace Zarvex
