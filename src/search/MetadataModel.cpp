#include "search/MetadataModel.h"

#include <cstdlib>
#include <map>

namespace Zarvex {

namespace {

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

/// The number after "predefinedvalue" in a key, so value 2 goes before value 10.
long predefinedNumber(const std::string& key) {
    const std::size_t at = key.rfind("predefinedvalue");
    return std::strtol(key.c_str() + at + std::string("predefinedvalue").size(), nullptr, 10);
}

}  // namespace

std::vector<std::string> splitValues(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        pieces.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return pieces;
        from = at + 1;
    }
}

std::vector<attributeParams> readMetadataAttributes(const Record& set) {
    std::vector<attributeParams> result;
    if (!set) return result;
    const auto totalIt = set->find("attributes_total");
    const long total = totalIt == set->end() ? 0 : std::strtol(totalIt->second.c_str(), nullptr, 10);
    for (long i = 0; i < total; ++i) {
        const std::string prefix = "attribute" + std::to_string(i) + "_";
        attributeParams a;
        std::multimap<long, std::string> predefined;
        for (auto it = set->lower_bound(prefix); it != set->end() && it->first.compare(0, prefix.size(), prefix) == 0;
             ++it) {
            const std::string& key = it->first;
            const std::string& value = it->second;
            if (key == prefix + "attributeid") {
                a.attributeId = value;
            } else if (contains(key, "name")) {
                a.name = value;
            } else if (contains(key, "description")) {
                a.description = value;
            } else if (contains(key, "disabled")) {
                a.disabled = value;
            } else if (contains(key, "required")) {
                a.required = value;
            } else if (contains(key, "datatype") || contains(key, "type")) {
                a.type = value;
            } else if (contains(key, "_value")) {
                a.value = value;
            } else if (contains(key, "enumvalues")) {
                a.enumValues = value;
            } else if (contains(key, "predefinedvalue") && !contains(key, "predefinedvalues_total")) {
                predefined.emplace(predefinedNumber(key), value);
            } else if (contains(key, "defaultvalue")) {
                a.defaultValue = value;
            }
        }
        bool first = a.enumValues.empty();
        for (const auto& entry : predefined) {
            a.enumValues += (first ? "" : ",") + entry.second;
            first = false;
        }
        result.push_back(a);
    }
    return result;
}

}  // namespace Zarvex
