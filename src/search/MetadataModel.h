#pragma once

// The metadata model that the server's set records carry, read once for every window that shows
// metadata: a set record is a flat map ("id", "name", "write", "attributes_total",
// "attribute<i>_<field>" ...), and its attributes come out of it in attribute order.

#include "common/ZVConnectorXmlParser.h"

#include <string>
#include <vector>

namespace Zarvex {

/// One attribute of a metadata set.
struct attributeParams {
    std::string attributeId;
    std::string name;
    std::string description;
    std::string disabled;
    std::string required;
    std::string type;  ///< a MetadataAttributeType code
    std::string defaultValue;
    std::string value;
    std::string enumValues;  ///< comma-separated, predefined values in the order of their number
};

/// Attribute type codes as the server sends them.
struct MetadataAttributeType {
    static constexpr const char* TEXT = "1";
    static constexpr const char* INTEGER = "2";
    static constexpr const char* DECIMAL = "3";
    static constexpr const char* BOOLEAN = "4";
    static constexpr const char* DATE = "5";
    static constexpr const char* CHOICE = "6";
    static constexpr const char* LIST = "7";
};

/// The attributes of a set record, attribute 0 to "attributes_total" less one; missing keys read
/// as empty, a missing or non-numeric total as none.
std::vector<attributeParams> readMetadataAttributes(const Record& set);

/// "a,b,,c" into its pieces, empty ones kept; the empty text gives none.
std::vector<std::string> splitValues(const std::string& text, char separator = ',');

}  // namespace Zarvex
