#pragma once

// The operation handlers: where the listing cache, the content cache and the journal meet. Each
// runs on its request's thread and returns a fresh result. Listings and file information merge
// the server's view with the content cache's and lay the pending journal over the result, so the
// drive shows local changes before the server has them.

#include "engine/ZVTypes.h"

#include <functional>
#include <string>

namespace Zarvex {

class ZVFS {
public:
    static ZVFS& instance();

    OutPayloadPtr getFileList(const InPayloadPtr& request);
    OutPayloadPtr getFileInfo(const InPayloadPtr& request);
    OutPayloadPtr readFile(const InPayloadPtr& request);
    OutPayloadPtr writeFile(const InPayloadPtr& request);
    OutPayloadPtr createFolder(const InPayloadPtr& request);
    OutPayloadPtr createFile(const InPayloadPtr& request);
    OutPayloadPtr rename(const InPayloadPtr& request);
    OutPayloadPtr deleteFile(const InPayloadPtr& request);
    OutPayloadPtr setSize(const InPayloadPtr& request);
    OutPayloadPtr openFile(const InPayloadPtr& request);
    OutPayloadPtr closeFile(const InPayloadPtr& request);

    // The overlay. Lists hold the answer's own copies of the records (cloned by
    // applyJournalOnResult under the listing cache's mutex), so marks never outlive the answer.
    /// The local entries, then the remote ones whose "fullfilename" none of them has (all of them
    /// while changes are pending: the overlay then decides).
    static void buildList(const JournalSnapshot& snapshot, const InPayloadPtr& request, const ZVFSEntryList& remote,
                          const ZVFSEntryList& local, ZVFSEntryList& out);
    /// File information for the target of pending renames asks for their first source instead
    /// (unless the target has a cache copy).
    static void applyJournalOnRequest(const InPayloadPtr& request, const JournalSnapshot& snapshot);
    static void applyJournalOnResult(const InPayloadPtr& request, ZVFSEntryList& list, const JournalSnapshot& snapshot);
    static void pruneRecords(ZVFSEntryList& list);
    /// The record's "pending_path" when present, else its "path".
    static std::string effectivePath(const ZVFSEntry& entry);

    /// Called with a rename's request once the cache copy moved, before its journal entry is added.
    using RenameHook = std::function<void(const InPayload&)>;
    static void setRenameHookForTests(RenameHook hook);

    /// Passes of a listing or information gather before the journal is taken as it stands.
    static constexpr int MAX_GATHER_PASSES = 8;

private:
    ZVFS() = default;
    /// The folder's overlaid listing, as getFileList answers it; listed false when unknown.
    ZVFSEntryList listFolder(const InPayloadPtr& request, bool& listed);
    /// What the volume shows in a folder, with the server's listing fetched now when the server
    /// has the folder (serverKnown; a cached listing may miss what others added): None when it is
    /// empty, NotEmpty, or Io when it cannot be listed.
    ZVError folderContent(const std::string& drivePath, bool serverKnown);
    /// Sends the pending changes at or below drivePath before a change the server carries out at
    /// once; false (with the request's failure set) when the journal cannot send them now.
    static bool sendPendingFirst(const InPayloadPtr& request, const std::string& drivePath, const char* tag);
};

}  // namespace Zarvex
