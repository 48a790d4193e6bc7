#pragma once

// The sharing controller's model: the current share, its users and its groups, each the records
// of the server reply that filled it. Records are shared by pointer: a copy handed to a window
// stays readable after the controller replaced its own list.

#include "common/ZVConnectorXmlParser.h"

namespace Zarvex {

/// The share requests' "share" records; the first is the share record. Empty: no share loaded.
struct ShareData {
    RecordList shares;
};

/// The share's "user" records and the meta records of the same reply (the first carries ispublic).
struct UserPermissionsData {
    RecordList users;
    RecordList meta;
};

/// The share's "group" records.
struct GroupPermissionsData {
    RecordList groups;
};

/// The value that stands for a missing share record or key in every text getter.
inline const std::string SHARE_NOT_FOUND = "not found";

}  // namespace Zarvex
