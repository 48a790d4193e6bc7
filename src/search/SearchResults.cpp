#include "search/SearchResults.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeParser.h>
#include <Poco/String.h>
#include <Poco/URI.h>

namespace Zarvex {

namespace {

std::string firstSetting(const RecordList& settings, const std::string& key) {
    return settings.empty() ? std::string() : recordValue(settings.front(), key);
}

std::string folderOf(const Record& result, const RecordList& settings) {
    if (result && result->count("dirpath")) return result->at("dirpath");
    return firstSetting(settings, "profile");
}

const std::string WEB_FOLDER_PAGE = "/ui/core/index.html#expl-tabl.";

}  // namespace

SortSearchResults::SortSearchResults(const RecordList& settings)
    : format_(firstSetting(settings, "concatenateddatetimeformat")) {
    if (format_.empty()) format_ = Poco::DateTimeFormat::SORTABLE_FORMAT;
}

Poco::Timestamp SortSearchResults::timeOf(const Record& record) const {
    const std::string text = recordValue(record, "modified");
    // The parser reads leniently: a text without a single digit would come back as year 0.
    if (text.find_first_of("0123456789") == std::string::npos) return now_;
    Poco::DateTime parsed;
    int zone = 0;
    if (!Poco::DateTimeParser::tryParse(format_, text, parsed, zone)) return now_;
    return parsed.timestamp();
}

bool SortSearchResults::operator()(const Record& a, const Record& b) const {
    if (!a) return false;
    if (!b) return true;
    return timeOf(a) < timeOf(b);
}

bool SharedPtrFilePathComparator::operator()(const Record& a, const Record& b) const {
    const bool aHas = a && a->count("path"), bHas = b && b->count("path");
    if (aHas && bHas) return a->at("path") < b->at("path");
    if (aHas != bHas) return bHas;
    return std::less<const RecordMap*>()(a.get(), b.get());
}

std::string browserAddressFor(const Record& result, const RecordList& settings) {
    const std::string url = firstSetting(settings, "url");
    const std::string scheme = Poco::toLower(url.substr(0, url.find(':')));
    // Only a web address goes to the desktop opener: a "file:" or program URL from the settings
    // would open a local file or run a handler instead of the browser.
    if (url.find("://") == std::string::npos || (scheme != "http" && scheme != "https")) return {};
    std::string folder;
    Poco::URI::encode(folderOf(result, settings), "?#[]@!$&'()*+,;=%", folder);
    return url + WEB_FOLDER_PAGE + folder;
}

bool isInRecycleBin(const Record& result, const RecordList& settings) {
    return (firstSetting(settings, "url") + WEB_FOLDER_PAGE + folderOf(result, settings)).find("recyclebin") !=
           std::string::npos;
}

}  // namespace Zarvex
