#pragma once

// The search window's rules that need no window: the order of a page, the test for a result
// already shown, and the web address of a result's folder.

#include "common/ZVConnectorXmlParser.h"
#include "connector/ZVRequest.h"

#include <Poco/Timestamp.h>

#include <string>

namespace Zarvex {

/// Orders result records by their "modified" time, read with the settings' date format. Records
/// whose time is missing or does not parse all share the time the comparator was made.
class SortSearchResults {
public:
    explicit SortSearchResults(const RecordList& settings);
    bool operator()(const Record& a, const Record& b) const;

private:
    Poco::Timestamp timeOf(const Record& record) const;
    std::string format_;
    Poco::Timestamp now_;
};

/// Orders result records by "path", byte-wise; records without "path" come first, by identity, so
/// such a record is never taken for a duplicate.
struct SharedPtrFilePathComparator {
    bool operator()(const Record& a, const Record& b) const;
};

/// The address that shows a result's folder in the server's web interface: the settings' "url",
/// "/ui/core/index.html#expl-tabl." and the folder ("dirpath", else the settings' "profile")
/// percent-encoded. Empty when "url" is not an http or https address.
std::string browserAddressFor(const Record& result, const RecordList& settings);

/// Whether the folder of a result lies in the recycle bin, where it cannot be opened.
bool isInRecycleBin(const Record& result, const RecordList& settings);

}  // namespace Zarvex
