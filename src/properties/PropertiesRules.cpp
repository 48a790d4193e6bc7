/*
 * Turns server paths, extensions and version fields into the names and texts the windows show,
 * using strings alone; input that does not fit yields a shorter or default result instead of an
 * error.
 */
#include "properties/PropertiesRules.h"

#include <cstdlib>
#include <set>
#include <vector>

namespace Zarvex {

ServerPathParts splitServerPath(const std::string& serverPath) {
    // Both separators count, whichever comes last: "/docs/a.txt" gives "/docs" and "a.txt", "/a"
    // gives "" and "a".
    const std::size_t cut = serverPath.find_last_of("/\\");
    if (cut == std::string::npos) return {serverPath, serverPath};
    return {serverPath.substr(0, cut), serverPath.substr(cut + 1)};
}

std::string typePictureFor(const std::string& extension, bool isFolder) {
    static const std::vector<std::pair<std::set<std::string>, const char*>> table = {
        {{"mp3", "wav", "wma", "m4a", "ogg", "flac", "aac", "m4b"}, "./music.png"},
        {{"avi", "mpg", "mpeg", "mp4", "mov", "wmv", "webm", "mkv", "m4v", "vob", "xvid", "flv", "3gp", "swf", "divx"},
         "./video.png"},
        {{"bmp", "dib", "jpg", "jpeg", "jpe", "jfif", "gif", "tif", "tiff", "png"}, "./image.png"},
        {{"doc", "docx"}, "./doc.png"},
        {{"pdf"}, "./pdf.png"},
        {{"xls", "xlsx", "csv"}, "./xls.png"},
        {{"ppt"}, "./ppt.png"},
    };
    if (extension.empty()) return isFolder ? "./folder.png" : "";
    // No extension appears in two sets, so the order of the rows does not matter.
    for (const auto& [extensions, picture] : table)
        if (extensions.count(extension)) return picture;
    return "./generic.png";
}

std::string versionLine(const std::string& createdBy, const std::string& createdOn, const std::string& user) {
    std::string line;
    if (createdBy.empty())
        line = "at ";
    else if (createdBy == user)
        line = "You created this version at ";
    else
        line = createdBy + " created this version at ";
    const std::size_t blank = createdOn.find(' ');
    // Exactly one blank must separate date and time; otherwise the line ends after "at ".
    if (blank == std::string::npos || createdOn.find(' ', blank + 1) != std::string::npos) return line;
    const std::string date = createdOn.substr(0, blank), time = createdOn.substr(blank + 1);
    // Three date fields exactly; anything else adds nothing rather than a half-read date.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dash = date.find('-', start);
        fields.push_back(date.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (fields.size() != 3) return line;
    // Year-first input is reordered: "Y-M-D T" becomes "T on M D Y". The fields are copied as
    // text, without checking that they are numbers.
    return line + time + " on " + fields[1] + " " + fields[2] + " " + fields[0];
}

// Trailing text is ignored, so "12abc" gives 12, and a value too large or small for long is
// clamped to its limit.
long metadataTotal(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

std::string downloadName(const std::string& serverFileName) {
    const std::string name = splitServerPath(serverFileName).name;
    return name == "." || name == ".." ? "" : name;
}

}  // namespace Zarvex
