#pragma once

// What the properties and versions windows decide without a window: where a server path splits,
// which picture an extension gets, how a version line reads, which permission value permits and
// what a downloaded version may be called. Pure functions, tested without a display.

#include "connector/ZVRequest.h"  // recordValue: a missing key reads as empty

#include <string>

namespace Zarvex {

/// A server path split into its folder and its last component. The folder ends before the last
/// "/" or "\" ("" for an item directly under the root, the whole path when there is none); the
/// name is what follows that separator (the whole path when there is none).
struct ServerPathParts {
    std::string folder;
    std::string name;
};
ServerPathParts splitServerPath(const std::string& serverPath);

/// The type picture of an item by its extension (compared exactly); "" keeps the picture it has.
std::string typePictureFor(const std::string& extension, bool isFolder);

/// The line of one version in the properties window, for the signed-in user `user`.
std::string versionLine(const std::string& createdBy, const std::string& createdOn, const std::string& user);

/// Only "1" permits.
inline bool permits(const std::string& value) { return value == "1"; }

/// A reply's "total" as a decimal integer read from its start (leading blanks and a sign allowed),
/// 0 when no digit comes first.
long metadataTotal(const std::string& text);

/// The local name a downloaded version is saved under: the last component of the server's file
/// name; "" when that is empty, "." or "..", which are refused.
std::string downloadName(const std::string& serverFileName);

}  // namespace Zarvex
