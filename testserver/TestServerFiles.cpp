// The stand-in server's file side: path confinement, listings, file information, locks, folder
// operations, downloads and uploads over the backing folder.

#include <Poco/DeflatingStream.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "testserver/TestServerImpl.h"

namespace fs = std::filesystem;

namespace zvtest {

namespace {

/// Upload answers are judged by the client on their text alone: a refusal must never contain the
/// words "OK" or "Succeeded", so no user-supplied text goes into it.
Reply uploadText(const std::string& text, int status = 200) {
    Reply r;
    r.status = status;
    r.body = text;
    r.contentType = "text/plain; charset=utf-8";
    return r;
}

// Divides by 1024 until the value drops below 1024 or TB is reached: 1023 gives "1023 B", 1536
// gives "1.5 KB". Larger amounts stay in TB, since the bound on u stops at the last unit.
std::string sizeText(std::uint64_t bytes) {
    static const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    int u = 0;
    while (v >= 1024.0 && u < 4) {
        v /= 1024.0;
        ++u;
    }
    char buf[32];
    if (u == 0)
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

// True for the prefix itself and for what lies below it. The '/' test stops "/a/bc" from counting
// as under "/a/b". Both arguments must have the form resolve gives serverPath, without a trailing
// slash.
bool isUnder(const std::string& path, const std::string& prefix) {
    return path == prefix || (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                              path[prefix.size()] == '/');
}

// Accepts a single path component only. Handlers append the name to a folder path, where a '/'
// would add levels and ".." would climb to the parent.
bool validName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

/// The root and the top-level areas the root listing shows: never renamed, replaced or deleted.
bool isArea(const Resolved& r, const ServerSettings& s) {
    // Fewer than two parts covers the root, the homes, "/SHARED" and "/EXTERNAL". The team folder
    // lies one level deeper and needs its own test.
    return r.parts.size() < 2 || (s.teamFolderEnabled && r.serverPath == "/SHARED/" + s.teamFolderAccount);
}

/// Temporary files the server itself writes inside the served tree during a commit.
bool isInternalName(const std::string& name) { return name.rfind(".zvupload-", 0) == 0; }

// The counterpart of detail::timeText. The whole text must match, so "2024-01-02 03:04:05Z" is
// refused for its last character, and out stays untouched on failure. timegm reads the fields as
// UTC, where mktime would apply the local zone.
bool parseUtc(const std::string& text, std::time_t& out) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    if (!end || *end != '\0') return false;
    out = timegm(&tm);
    return true;
}

// utimensat takes the access time first and the modification time second; both are set to t, in
// whole seconds.
bool setMtime(const fs::path& p, std::time_t t) {
    struct timespec times[2];
    times[0].tv_sec = t;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return utimensat(AT_FDCWD, p.c_str(), times, 0) == 0;
}

/// Form encoders write a quote, CR and LF in a part's file name as %22, %0D and %0A (and leave
/// '%' itself alone): only those three are turned back.
std::string unescapeFileName(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Needs two characters after the '%', so a name ending in "%2" is copied as it is.
        if (name[i] == '%' && i + 2 < name.size()) {
            std::string hex = name.substr(i + 1, 2);
            for (auto& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            // '\0' stands for "not one of the three": "a%22b" becomes a"b, while "a%41b" passes
            // through unchanged.
            char decoded = hex == "22" ? '"' : hex == "0D" ? '\r' : hex == "0A" ? '\n' : '\0';
            if (decoded) {
                out += decoded;
                i += 2;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

/// The "filedata" part of a multipart/form-data body. False when the body is not one.
bool parseMultipart(const std::string& contentType, const std::string& body, std::string& filename,
                    std::size_t& dataStart, std::size_t& dataLength) {
    // The lowered copy serves only to find the keywords. The boundary is cut from the original
    // text because its case matters, and both strings have the same length, so the position b fits
    // either.
    std::string lower;
    for (char ch : contentType) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::size_t b = lower.find("boundary=");
    if (lower.rfind("multipart/form-data", 0) != 0 || b == std::string::npos) return false;
    std::string boundary = contentType.substr(b + 9);
    boundary = boundary.substr(0, boundary.find(';'));
    // A quoted boundary loses its first and last character, the two quotes.
    if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
    if (boundary.empty()) return false;
    const std::string delim = "--" + boundary;
    std::size_t pos = body.find(delim);
    // At the top of each round pos stands on a delimiter; the round examines the part behind it.
    while (pos != std::string::npos) {
        pos += delim.size();
        if (body.compare(pos, 2, "--") == 0) return false;  // closing delimiter: no filedata part
        std::size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos) return false;
        std::string headers = body.substr(pos, headersEnd - pos);
        std::size_t start = headersEnd + 4;
        // The line break before the next delimiter belongs to the delimiter, not to the data.
        // Leaving it out of dataLength keeps two extra bytes from being stored with each upload or
        // chunk.
        std::size_t next = body.find("\r\n" + delim, start);
        if (next == std::string::npos) return false;  // truncated body
        bool isFile = headers.find("name=\"filedata\"") != std::string::npos;
        std::size_t f = headers.find("filename=\"");
        if (isFile && f != std::string::npos) {
            std::size_t lineEnd = headers.find("\r\n", f);
            std::string rest = headers.substr(f + 10, lineEnd == std::string::npos ? std::string::npos : lineEnd - f - 10);
            // The last quote on the line ends the name, so a bare quote inside it survives:
            // filename="a"b.txt" yields a"b.txt.
            std::size_t q = rest.rfind('"');
            filename = unescapeFileName(q == std::string::npos ? rest : rest.substr(0, q));
            // The data is reported as a position in body, not copied. The three outputs are set
            // only here, so they mean something only when the result is true.
            dataStart = start;
            dataLength = next - start;
            return true;
        }
        // Steps over the line break, which puts pos on the next delimiter as the loop expects.
        pos = next + 2;
    }
    return false;
}

// onDownload turns these into a full reply, a 206 with the chosen bytes, or a 416. The first and
// last outputs of parseRange count only for Part.
enum class RangeKind { Whole, Part, Unsatisfiable };

/// One "bytes=" range against a file of `size` bytes: "a-b", "a-" or the suffix "-n". Anything else
/// (several ranges, other units, bad syntax) is ignored and the whole file is sent.
RangeKind parseRange(const std::string& header, std::uint64_t size, std::uint64_t& first, std::uint64_t& last) {
    if (header.rfind("bytes=", 0) != 0) return RangeKind::Whole;
    const std::string bounds = header.substr(6);
    const std::size_t dash = bounds.find('-');
    if (dash == std::string::npos) return RangeKind::Whole;
    const std::string a = bounds.substr(0, dash), b = bounds.substr(dash + 1);
    auto number = [](const std::string& t) {
        // At most 19 digits always fit into 64 bits, so the std::stoull calls below cannot throw.
        // A list such as "0-1,5-6" fails here on its comma and is ignored.
        return !t.empty() && t.size() <= 19 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if ((!a.empty() && !number(a)) || (!b.empty() && !number(b)) || (a.empty() && b.empty())) return RangeKind::Whole;
    if (a.empty()) {  // the last n bytes
        const std::uint64_t n = std::stoull(b);
        if (n == 0 || size == 0) return RangeKind::Unsatisfiable;
        // For 1000 bytes, "-200" gives 800 to 999. A suffix longer than the file starts at 0,
        // which also avoids wrapping below zero.
        first = n >= size ? 0 : size - n;
        last = size - 1;
        return RangeKind::Part;
    }
    first = std::stoull(a);
    // A reversed range such as "5-3" counts as bad syntax and is ignored, not answered as
    // unsatisfiable.
    if (!b.empty() && std::stoull(b) < first) return RangeKind::Whole;
    // Catches an empty file too, since no start lies below a size of 0; that makes size - 1 on the
    // next line valid.
    if (first >= size) return RangeKind::Unsatisfiable;
    // last is inclusive and cut to the end of the file: "900-5000" on 1000 bytes ends at 999.
    last = b.empty() ? size - 1 : std::min<std::uint64_t>(std::stoull(b), size - 1);
    return RangeKind::Part;
}

// Looks at each Accept-Encoding header, as a request may carry several, and ignores case in both
// name and value.
bool acceptsGzip(const LoggedRequest& req) {
    for (const auto& h : req.headers) {
        if (!detail::iequals(h.first, "Accept-Encoding")) continue;
        std::string v;
        for (char ch : h.second) v += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (v.find("gzip") != std::string::npos) return true;
    }
    return false;
}

std::string gzip(const std::string& text) {
    std::ostringstream out;
    Poco::DeflatingOutputStream z(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
    z.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing writes the remaining compressed data and the gzip trailer; reading out before this
    // would give a truncated stream.
    z.close();
    return out.str();
}

}  // namespace

// ---- paths ----

Resolved TestServer::Impl::resolve(const std::string& serverPath, const std::string& user) const {
    // Three steps: normalise the parts, check the first one as an area, then check where symlinks
    // lead. On refusal error is set although parts and paths may already be filled, so callers
    // test ok() first. stateMutex_ is taken inside, so no caller may hold it.
    Resolved r;
    // Normalised before anything looks at it: every check (areas, read-only folders, locks) sees
    // the path the request really names, so "/user1/../SHARED/x" is "/SHARED/x" everywhere.
    for (const std::string& part : detail::splitNonEmpty(serverPath, '/')) {
        if (part == ".") continue;
        // Climbing above the top is refused, not clamped: "/a/.." is the root, "/a/../.." is an
        // error. A NUL is refused because system calls would end the path there.
        if (part.find('\0') != std::string::npos || (part == ".." && r.parts.empty())) {
            r.error = "Invalid path: it leaves the served folder";
            return r;
        }
        if (part == "..")
            r.parts.pop_back();
        else
            r.parts.push_back(part);
    }
    r.local = root_;
    for (const auto& p : r.parts) {
        r.serverPath += "/" + p;
        r.local /= p;
    }
    // The root passes without an area check and keeps an empty serverPath. Handlers that cannot
    // work on it test isRoot() or the number of parts.
    if (r.parts.empty()) return r;

    auto areaAllowed = [&](const std::string& area) {
        if (area == "SHARED" || area == "EXTERNAL") return true;
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Without a user, or with isolation off, the home of any known account is allowed;
        // otherwise only the caller's own.
        return user.empty() || !opt_.isolateAccounts ? accounts_.count(area) > 0 : area == user;
    };
    if (!areaAllowed(r.parts[0])) {
        r.error = "Access denied: " + r.serverPath + " is not in your folders";
        return r;
    }
    // Symlinks are followed only while they stay inside the served folder, and inside an area the
    // caller may use: a link in one home must not open another account's home or the root itself.
    std::error_code ec;
    // weakly_canonical accepts a path whose end does not exist yet, which new folders and uploads
    // need.
    fs::path canonical = fs::weakly_canonical(r.local, ec);
    // The comparison is purely textual, so root_ must itself be in canonical form. A failure is
    // turned into ".." and is refused by the test below.
    fs::path rel = ec ? fs::path("..") : canonical.lexically_relative(root_);
    if (rel.empty() || *rel.begin() == ".." || rel == ".")
        r.error = "Invalid path: it leaves the served folder";
    else if (!areaAllowed(rel.begin()->string()))
        r.error = "Access denied: " + r.serverPath + " is not in your folders";
    return r;
}

// An entry in readOnly_ also covers everything below it. This takes stateMutex_, so it must be
// called without it.
bool TestServer::Impl::writable(const std::string& serverPath) const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    for (const auto& ro : readOnly_)
        if (isUnder(serverPath, ro)) return false;
    return true;
}

// Finds a lock of another user on the path or anywhere below it: a lock on "/u/a/b.txt" also
// blocks deleting "/u/a". The caller's own locks do not count, and an empty result means the way
// is free.
std::string TestServer::Impl::lockedByOther(const std::string& serverPath, const std::string& user) const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    for (const auto& [path, owner] : locks_)
        if (owner != user && isUnder(path, serverPath)) return owner;
    return "";
}

// Describes one item as the client expects it. stat follows links, so a link shows its target's
// type and size. If stat fails the result is empty, which callers take as "leave this item out".
// It must run without stateMutex_, which writable takes.
Fields TestServer::Impl::entryFor(const Resolved& r, const std::string& user) const {
    struct stat st {};
    if (::stat(r.local.c_str(), &st) != 0) return {};
    const bool dir = S_ISDIR(st.st_mode);
    std::string name = r.parts.empty() ? "" : r.parts.back();
    std::string dirpath = "/";
    // Builds the parent with a closing slash: "/u/docs/a.txt" gives "/u/docs/". Writing i + 1 on
    // the left avoids the unsigned wrap that size() - 1 would cause for the root.
    for (std::size_t i = 0; i + 1 < r.parts.size(); ++i) dirpath += r.parts[i] + "/";
    // The areas carry their display names, as the client shows them.
    const ServerSettings& s = opt_.settings;
    // Only the name is replaced; path and fullfilename keep the real server path, which later
    // requests have to use. Another account's home keeps its own name.
    if (r.parts.size() == 1 && r.parts[0] == user) name = "My Files";
    if (r.serverPath == "/SHARED") name = "Shared with Me";
    if (r.serverPath == "/EXTERNAL") name = s.networkFolderName;
    if (s.teamFolderEnabled && r.serverPath == "/SHARED/" + s.teamFolderAccount) name = s.teamFolderName;

    Fields e = {{"name", name},
                {"path", r.serverPath},
                {"dirpath", dirpath},
                {"fullfilename", r.serverPath},
                {"type", dir ? "dir" : "file"}};
    if (!dir) {
        // fullsize is the exact byte count, size the rounded text for display. A folder gets an
        // empty size and no fullsize.
        e.emplace_back("fullsize", std::to_string(static_cast<std::uint64_t>(st.st_size)));
        e.emplace_back("size", sizeText(static_cast<std::uint64_t>(st.st_size)));
    } else {
        e.emplace_back("size", "");
    }
    e.emplace_back("modified", detail::timeText(st.st_mtime));
    e.emplace_back("modifiedepochutc", std::to_string(static_cast<long long>(st.st_mtime)));
    e.emplace_back("modifiedepoch", std::to_string(static_cast<long long>(st.st_mtime)));
    std::size_t dot = name.rfind('.');
    // Takes what follows the last dot, so "a.tar.gz" gives "gz". A leading dot does not count:
    // ".profile" has no extension.
    e.emplace_back("ext", !dir && dot != std::string::npos && dot > 0 ? name.substr(dot + 1) : "");
    e.emplace_back("canupload", writable(r.serverPath) ? "1" : "0");
    return e;
}

// Applies the changes registered for a path in listedFields_: first holds fields to set, second
// the names of fields to drop. onFileInfo calls entryFor directly, so these changes show in
// listings only. entryFor has to finish before the lock is taken, as it locks stateMutex_ itself.
Fields TestServer::Impl::listedEntryFor(const Resolved& r, const std::string& user) const {
    Fields e = entryFor(r, user);
    std::lock_guard<std::mutex> lock(stateMutex_);
    auto changed = listedFields_.find(r.serverPath);
    if (!e.empty() && changed != listedFields_.end()) {
        for (const auto& [key, value] : changed->second.first) {
            auto it = std::find_if(e.begin(), e.end(), [&](const auto& kv) { return kv.first == key; });
            if (it != e.end()) it->second = value;
            else e.emplace_back(key, value);
        }
        // Dropping comes after setting, so a field named in both ends up absent.
        for (const std::string& key : changed->second.second)
            e.erase(std::remove_if(e.begin(), e.end(), [&](const auto& kv) { return kv.first == key; }), e.end());
    }
    return e;
}

// ---- listings and information ----

Reply TestServer::Impl::onFileList(Call& c) {
    Resolved dir = resolve(c.value("path"), c.user);
    if (!dir.ok()) return refuse(dir.error);
    std::vector<Fields> entries;
    if (dir.isRoot()) {
        // The root is not read from disk: it shows these areas in this fixed order, and one that
        // does not exist yields an empty entry and is skipped.
        std::vector<std::string> areas = {"/" + c.user};
        if (opt_.settings.teamFolderEnabled) areas.push_back("/SHARED/" + opt_.settings.teamFolderAccount);
        areas.push_back("/SHARED");
        areas.push_back("/EXTERNAL");
        for (const auto& a : areas) {
            Fields e = listedEntryFor(resolve(a, c.user), c.user);
            if (!e.empty()) entries.push_back(std::move(e));
        }
    } else {
        std::error_code ec;
        if (!fs::is_directory(dir.local, ec)) return refuse("Folder not found");
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(dir.local, ec)) {
            std::string name = item.path().filename().string();
            // Hides the temporary file that commit may have in this folder at the moment.
            if (!isInternalName(name)) names.push_back(name);
        }
        // An unreadable folder gives an iterator that is already at its end, so the loop runs zero
        // times and only ec tells this apart from an empty folder.
        if (ec) return refuse("Folder cannot be read");
        // The directory iterator promises no order; sorting makes listings repeatable.
        std::sort(names.begin(), names.end());
        // The team folders are an area of their own, not an item of "Shared with Me".
        const ServerSettings& st = opt_.settings;
        if (st.teamFolderEnabled && dir.serverPath == "/SHARED")
            names.erase(std::remove(names.begin(), names.end(), st.teamFolderAccount), names.end());
        for (const auto& name : names) {
            // Each child goes through the same checks as if it had been requested directly.
            Resolved child = resolve(dir.serverPath + "/" + name, c.user);
            if (!child.ok()) continue;  // a symlink leading out is never shown
            Fields e = listedEntryFor(child, c.user);
            // An empty entry means stat failed, for instance because the item vanished after the
            // folder was read.
            if (!e.empty()) entries.push_back(std::move(e));
        }
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Extra entries are added before the total is computed, so it counts them. Those for the
        // root are kept under the empty string, its serverPath.
        auto extra = listedExtras_.find(dir.serverPath);
        if (extra != listedExtras_.end()) entries.insert(entries.end(), extra->second.begin(), extra->second.end());
    }
    Reply r = xmlReply(recordsXml("entries", "entry", entries, {{{"total", std::to_string(entries.size())}}}));
    bool gz;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        gz = gzipListings_;
    }
    // Compression needs both the server's switch and a client that announces gzip.
    if (gz && acceptsGzip(c.req)) {
        r.body = gzip(r.body);
        r.headers.emplace_back("Content-Encoding", "gzip");
    }
    return r;
}

// A missing item, like the root, is answered with an empty list and not with a refusal, so the
// caller must look at the number of entries.
Reply TestServer::Impl::onFileInfo(Call& c) {
    Resolved item = resolve(c.value("file"), c.user);
    if (!item.ok()) return refuse(item.error);
    std::vector<Fields> entries;
    if (!item.isRoot()) {
        Fields e = entryFor(item, c.user);
        if (!e.empty()) entries.push_back(std::move(e));
    }
    return xmlReply(recordsXml("entries", "entry", entries));
}

// Reports only a lock on exactly this path, the caller's own included, and does not test whether
// the item exists.
Reply TestServer::Impl::onLockInfo(Call& c) {
    Resolved item = resolve(c.value("path"), c.user);
    if (!item.ok()) return refuse(item.error);
    std::string owner;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        auto it = locks_.find(item.serverPath);
        if (it != locks_.end()) owner = it->second;
    }
    return xmlReply(recordsXml("filelockinfos", "filelockinfo",
                               {{{"path", item.serverPath}, {"locked", owner.empty() ? "0" : "1"}, {"lockedby", owner}}}));
}

// Starts from full rights, with write following the read-only folders, then lets accessDetails_
// replace single values. Keys there that are not among these fields are ignored. writable runs
// before the lock is taken, since it locks the same mutex.
Reply TestServer::Impl::onAccessDetails(Call& c) {
    Resolved item = resolve(c.value("fullpath"), c.user);
    if (!item.ok()) return refuse(item.error);
    Fields permission = {{"read", "1"}, {"write", writable(item.serverPath) ? "1" : "0"}, {"share", "1"},
                         {"sync", "1"}, {"emailnotifications", "1"}};
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (auto set = accessDetails_.find(item.serverPath); set != accessDetails_.end())
            for (auto& [key, value] : permission)
                if (auto v = set->second.find(key); v != set->second.end()) value = v->second;
    }
    return xmlReply(recordsXml("permissions", "permission", {permission}));
}

// ---- locks ----

Reply TestServer::Impl::onLock(Call& c) {
    // A lock is just an entry from path to owner in locks_: nothing is written to disk and the
    // item need not exist. resolve must come before the lock, as it takes stateMutex_ itself.
    Resolved item = resolve(c.value("path"), c.user);
    if (!item.ok()) return refuse(item.error);
    if (item.parts.size() < 2) return refuse("A top-level folder cannot be locked");
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (locksDisabled_) return refuse("Lock has been disabled by admin");
    auto it = locks_.find(item.serverPath);
    // The holder may lock again and gets the same success.
    if (it != locks_.end() && it->second != c.user) return refuse("File is locked by " + it->second);
    locks_[item.serverPath] = c.user;
    return succeed("File locked");
}

// Releases a lock for its owner only. Unlocking a path without a lock succeeds, so a repeated
// request does no harm.
Reply TestServer::Impl::onUnlock(Call& c) {
    Resolved item = resolve(c.value("path"), c.user);
    if (!item.ok()) return refuse(item.error);
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (locksDisabled_) return refuse("Lock has been disabled by admin");
    // While this text is set, each unlock is refused with it, even for a path that is not locked.
    if (!unlockRefusal_.empty()) return refuse(unlockRefusal_);
    auto it = locks_.find(item.serverPath);
    if (it == locks_.end()) return succeed("File is not locked");
    if (it->second != c.user) return refuse("File is locked by " + it->second);
    locks_.erase(it);
    return succeed("File unlocked");
}

// ---- folder operations ----

Reply TestServer::Impl::onCreateFolder(Call& c) {
    const std::string name = c.value("name");
    if (!validName(name)) return refuse("Invalid folder name");
    Resolved parent = resolve(c.value("path"), c.user);
    if (!parent.ok()) return refuse(parent.error);
    if (parent.isRoot()) return refuse("Folders cannot be created at the top level");
    Resolved target = resolve(parent.serverPath + "/" + name, c.user);
    if (!target.ok()) return refuse(target.error);
    // Held from the first check to the change, so that another folder operation cannot slip in
    // between. fsMutex_ is always taken before stateMutex_ in these handlers; the reverse order
    // could deadlock.
    std::lock_guard<std::mutex> fsLock(fsMutex_);
    std::error_code ec;
    if (!fs::is_directory(parent.local, ec)) return refuse("Parent folder does not exist");
    if (!writable(parent.serverPath)) return refuse("The folder is read-only");
    // symlink_status does not follow links, so a dangling link also counts as a taken name. An
    // existing folder is a success, which lets a client repeat the request.
    if (fs::exists(fs::symlink_status(target.local, ec)))
        return fs::is_directory(target.local, ec) ? succeed("Folder already exists")
                                                  : refuse("A file with that name already exists");
    if (!fs::create_directory(target.local, ec) || ec) return refuse("Folder could not be created: " + ec.message());
    return succeed("Folder created");
}

// Moves an item together with its locks. Path rules come first, then the checks on disk under
// fsMutex_, and the lock table is changed only after the rename has succeeded.
Reply TestServer::Impl::onRename(Call& c) {
    Resolved from = resolve(c.value("fromname"), c.user);
    if (!from.ok()) return refuse(from.error);
    Resolved to = resolve(c.value("toname"), c.user);
    if (!to.ok()) return refuse(to.error);
    if (isArea(from, opt_.settings) || isArea(to, opt_.settings))
        return refuse("A top-level folder cannot be renamed or replaced");
    // Refuses "/u/a" to "/u/a/b". Equal paths pass here and are answered further down, once the
    // source is known to exist.
    if (isUnder(to.serverPath, from.serverPath) && to.serverPath != from.serverPath)
        return refuse("A folder cannot be moved into itself");
    const bool overwrite = c.value("overwrite") == "1";
    std::lock_guard<std::mutex> fsLock(fsMutex_);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(from.local, ec))) return refuse("The source does not exist");
    if (!fs::is_directory(to.local.parent_path(), ec)) return refuse("The target folder does not exist");
    // Must stay ahead of the overwrite step: with equal paths and overwrite set, that step would
    // delete the source itself.
    if (from.serverPath == to.serverPath) return succeed("Renamed");
    // isArea has ensured at least two parts, so cutting at the last slash leaves a real folder and
    // never the root.
    Resolved fromParent = resolve(from.serverPath.substr(0, from.serverPath.rfind('/')), c.user);
    Resolved toParent = resolve(to.serverPath.substr(0, to.serverPath.rfind('/')), c.user);
    if (!writable(fromParent.serverPath) || !writable(toParent.serverPath) || !writable(from.serverPath))
        return refuse("The folder is read-only");
    // Locks are checked at both ends, as an overwritten target disappears just like the source.
    for (const auto* p : {&from, &to}) {
        std::string owner = lockedByOther(p->serverPath, c.user);
        if (!owner.empty()) return refuse("File is locked by " + owner);
    }
    if (fs::exists(fs::symlink_status(to.local, ec))) {
        if (!overwrite) return refuse("The target already exists");
        // The target is cleared first because a rename cannot replace a folder that still has
        // contents.
        fs::remove_all(to.local, ec);
        if (ec) return refuse("The target could not be replaced: " + ec.message());
    }
    fs::rename(from.local, to.local, ec);
    if (ec) return refuse("Rename failed: " + ec.message());
    // Taken only now, since resolve, writable and lockedByOther above each lock this mutex
    // themselves.
    std::lock_guard<std::mutex> lock(stateMutex_);
    std::map<std::string, std::string> moved;
    for (auto it = locks_.begin(); it != locks_.end();) {
        if (isUnder(it->first, from.serverPath)) {
            // Swaps the old prefix for the new one: renaming "/u/a" to "/u/b" turns a lock on
            // "/u/a/x.txt" into one on "/u/b/x.txt". The results wait in moved so that the loop
            // does not meet them again.
            moved[to.serverPath + it->first.substr(from.serverPath.size())] = it->second;
            it = locks_.erase(it);
        } else {
            ++it;
        }
    }
    locks_.insert(moved.begin(), moved.end());
    return succeed("Renamed");
}

// The item is named either by path alone or by a folder in path plus a name. A folder goes with
// all its contents, and locks at or below the item are dropped so that a later item of the same
// name does not start out locked.
Reply TestServer::Impl::onDelete(Call& c) {
    std::string path = c.value("path"), name = c.value("name");
    if (!name.empty() && !validName(name)) return refuse("Invalid name");
    Resolved item = resolve(name.empty() ? path : path + "/" + name, c.user);
    if (!item.ok()) return refuse(item.error);
    if (isArea(item, opt_.settings)) return refuse("A top-level folder cannot be deleted");
    std::lock_guard<std::mutex> fsLock(fsMutex_);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(item.local, ec))) return refuse("No such file or folder");
    Resolved parent = resolve(item.serverPath.substr(0, item.serverPath.rfind('/')), c.user);
    if (!writable(parent.serverPath) || !writable(item.serverPath)) return refuse("The folder is read-only");
    std::string owner = lockedByOther(item.serverPath, c.user);
    if (!owner.empty()) return refuse("File is locked by " + owner);
    // A symlink is removed as such; what it points to stays.
    fs::remove_all(item.local, ec);
    if (ec) return refuse("Delete failed: " + ec.message());
    std::lock_guard<std::mutex> lock(stateMutex_);
    for (auto it = locks_.begin(); it != locks_.end();)
        it = isUnder(it->first, item.serverPath) ? locks_.erase(it) : std::next(it);
    return succeed("Deleted");
}

// ---- transfers ----

Reply TestServer::Impl::onDownload(Call& c) {
    // filepath names the file itself, or a folder when filename is also given. Failures here carry
    // HTTP codes 403 and 404 besides the refusal text.
    Resolved item = resolve(c.value("filepath"), c.user);
    if (!item.ok()) return refuse(item.error, 403);
    std::error_code ec;
    const std::string filename = c.value("filename");
    if (fs::is_directory(item.local, ec) && !filename.empty()) {
        if (!validName(filename)) return refuse("Invalid file name", 403);
        // Resolved again so that the joined path, which may be a link, passes the same checks as
        // any other.
        item = resolve(item.serverPath + "/" + filename, c.user);
        if (!item.ok()) return refuse(item.error, 403);
    }
    std::shared_ptr<const OpenFile> file = OpenFile::open(item.local);
    if (!file) return refuse("File not found", 404);

    bool redirect;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        redirect = redirectDownloads_;
    }
    // Only the main listener redirects; the same request arriving at another listener gets the
    // file, which prevents a loop.
    if (redirect && c.req.listener == "main" && redirect_.port) {
        std::string origin = c.req.target;
        // Cuts scheme and host from an absolute target: the search starts behind "://", so the
        // next '/' begins the path.
        if (c.req.absoluteForm) origin = origin.substr(origin.find('/', origin.find("://") + 3));
        std::string ticket;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            ticket = randomHex(16);
            // Stores the target as it is before the ticket parameter is appended below.
            downloadTickets_[ticket] = {c.user, origin};
        }
        origin += (origin.find('?') == std::string::npos ? "?" : "&") + std::string("ticket=") + ticket;
        Reply r = xmlReply(commandXml("1", "Moved"), 302);
        r.headers.emplace_back("Location", std::string(redirect_.https ? "https" : "http") + "://127.0.0.1:" +
                                               std::to_string(redirect_.port) + origin);
        return r;
    }

    // Read before the pointer is moved into the reply, which leaves file empty.
    const std::uint64_t size = file->size;
    Reply r;
    r.file = std::move(file);
    r.fileLength = size;
    r.contentType = "application/octet-stream";
    r.headers.emplace_back("Accept-Ranges", "bytes");
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + item.parts.back() + "\"");
    std::uint64_t first = 0, last = 0;
    switch (parseRange(c.req.header("Range"), size, first, last)) {
        case RangeKind::Whole: break;
        case RangeKind::Unsatisfiable: {
            Reply bad = xmlReply(commandXml("0", "Requested range not satisfiable"), 416);
            bad.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            return bad;
        }
        case RangeKind::Part:
            r.status = 206;
            r.fileOffset = first;
            // Both ends are inclusive: bytes 0 to 99 are 100 bytes.
            r.fileLength = last - first + 1;
            r.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                        std::to_string(size));
            break;
    }
    return r;
}

// Puts a finished upload in place and returns an empty string, or the reason it failed. The date
// is set before the rename, so the file never appears with a wrong time; a date that cannot be
// parsed is ignored. onUpload calls it with fsMutex_ held and stateMutex_ free.
std::string TestServer::Impl::commit(const fs::path& staged, const Resolved& target, const std::string& date) {
    std::error_code ec;
    std::time_t when;
    if (!date.empty() && parseUtc(date, when)) setMtime(staged, when);
    fs::rename(staged, target.local, ec);
    if (ec == std::errc::cross_device_link) {
        // The staging folder is on another file system: copy next to the target, then rename there.
        std::string tmpName;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            tmpName = ".zvupload-" + randomHex(8) + ".part";
        }
        // In the target's own folder, so the last step is again a rename within one file system
        // and readers see the old or the new file, not half a copy.
        fs::path tmp = target.local.parent_path() / tmpName;
        ec.clear();
        fs::copy_file(staged, tmp, fs::copy_options::overwrite_existing, ec);
        // The copy is a new file with its own time, so the date is applied once more.
        if (!ec && !date.empty() && parseUtc(date, when)) setMtime(tmp, when);
        if (!ec) fs::rename(tmp, target.local, ec);
        if (ec) fs::remove(tmp);
        // A second error code keeps this clean-up from overwriting ec, which decides the result.
        std::error_code ignore;
        fs::remove(staged, ignore);
    }
    return ec ? "the file could not be stored (" + ec.message() + ")" : "";
}

// Collects the chunks of a file in the staging folder and commits them with the last one. For 150
// bytes: offset 0 with 100 bytes is staged, then offset 100 with 50 bytes and complete=1 stores
// the file. Without offset and complete the request is the whole file.
Reply TestServer::Impl::onUpload(Call& c) {
    // Both switches act before the body is looked at: the first answers a preset text, the second
    // claims success without storing anything.
    if (c.failUpload) return uploadText(c.failUploadBody);
    if (c.dropUpload) return uploadText("OK");
    std::string filename;
    std::size_t dataStart = 0, dataLength = 0;
    if (!parseMultipart(c.req.header("Content-Type"), c.req.body, filename, dataStart, dataLength))
        return uploadText("Upload failed: the body is not multipart/form-data with a filedata part", 400);
    if (!validName(filename)) return uploadText("Upload failed: invalid file name", 400);
    Resolved folder = resolve(c.value("path"), c.user);
    if (!folder.ok()) return uploadText("Upload failed: " + folder.error, 403);
    if (folder.isRoot()) return uploadText("Upload failed: files cannot be stored at the top level", 403);
    Resolved target = resolve(folder.serverPath + "/" + filename, c.user);
    if (!target.ok()) return uploadText("Upload failed: " + target.error, 403);
    const bool chunked = c.has("offset") || c.has("complete");
    const bool complete = !chunked || c.value("complete") == "1";
    std::uint64_t offset = 0;
    if (chunked) {
        std::string o = c.value("offset");
        // Digits only and at most 19 of them, so std::stoull can neither throw nor accept a sign.
        if (o.empty() || o.find_first_not_of("0123456789") != std::string::npos || o.size() > 19)
            return uploadText("Upload failed: the offset is not a number", 400);
        offset = std::stoull(o);
    }

    // Covers staged_ and stagedCounter_ as well as the disk for the rest of the handler. The
    // checks below run for each chunk, so a lock set in the middle of an upload stops it.
    std::lock_guard<std::mutex> fsLock(fsMutex_);
    std::error_code ec;
    if (!fs::is_directory(folder.local, ec)) return uploadText("Upload failed: the target folder does not exist");
    if (!writable(folder.serverPath) || !writable(target.serverPath))
        return uploadText("Upload failed: the folder is read-only");
    std::string owner = lockedByOther(target.serverPath, c.user);
    if (!owner.empty()) return uploadText("Upload failed: the file is locked by another user");
    if (fs::is_directory(target.local, ec)) return uploadText("Upload failed: a folder of that name exists");
    // Replacing is the default here and only "0" forbids it, whereas onRename replaces only on
    // "1".
    if (c.value("overwrite") == "0" && fs::exists(target.local, ec))
        return uploadText("Upload failed: the file exists and overwrite was not asked for");

    // Includes the user, so two users sending to the same path do not mix their chunks.
    const std::string key = c.user + "\n" + target.serverPath;
    auto it = staged_.find(key);
    if (offset == 0) {
        // Offset 0 starts over: what an abandoned attempt left behind is deleted first.
        if (it != staged_.end()) {
            fs::remove(it->second.file, ec);
            staged_.erase(it);
        }
        Staged s;
        // The counter gives each attempt its own file name, free of anything the client sent.
        s.file = staging_ / (std::to_string(++stagedCounter_) + ".part");
        it = staged_.emplace(key, s).first;
    } else if (it == staged_.end() || it->second.size != offset) {
        // A chunk must begin exactly where the last one ended; gaps and repeats are refused. What
        // is staged stays, and the answer names the byte count to continue from.
        std::uint64_t have = it == staged_.end() ? 0 : it->second.size;
        return uploadText("Upload failed: offset " + std::to_string(offset) + " does not match the " +
                          std::to_string(have) + " bytes received so far");
    }
    {
        std::ofstream out(it->second.file, std::ios::binary | (offset == 0 ? std::ios::trunc : std::ios::app));
        out.write(c.req.body.data() + dataStart, static_cast<std::streamsize>(dataLength));
        // Closed before the test so that an error while flushing the last bytes is seen too.
        out.close();
        if (!out) {
            // After a failed write the staged length is unknown, so the attempt is dropped and the
            // client must begin again at offset 0.
            fs::remove(it->second.file, ec);
            staged_.erase(it);
            return uploadText("Upload failed: the chunk could not be staged", 500);
        }
    }
    // Counted only after a successful write, since the next offset is compared with it.
    it->second.size += dataLength;
    if (!complete) return uploadText("OK");
    // Copied out first, because erasing the entry invalidates it.
    fs::path file = it->second.file;
    staged_.erase(it);
    // Must be fetched before commit replaces the file, and is kept as a version only if the commit
    // succeeds.
    std::optional<StoredVersion> previous = liveAsVersion(target, c.user);
    std::string error = commit(file, target, c.value("date"));
    if (!error.empty()) return uploadText("Upload failed: " + error, 500);
    if (previous) keepVersion(target.serverPath, std::move(*previous), c.user);
    return uploadText("OK");
}

Reply TestServer::Impl::onCustomImage(Call& c) {
    if (c.value("type") != "login") return refuse("No such image", 404);
    static const char png[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
        "\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xdf\xc0\xf0\x1f\x00\x06\x80"
        "\x02\x7f\x10\x4c\x1b\xe1\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    static_assert(sizeof(png) - 1 == 70, "the login image is a 70-byte PNG");
    Reply r;
    // The length is given because the data contains zero bytes, where a plain string assignment
    // would stop; minus one leaves out the literal's terminator.
    r.body.assign(png, sizeof(png) - 1);
    r.contentType = "image/png";
    return r;
}

namespace detail {
// Formats in UTC, in the pattern parseUtc reads: 0 gives "1970-01-01 00:00:00". gmtime_r fills a
// local buffer, so concurrent requests do not share one.
std::string timeText(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}
}  // namespace detail

}  // namespace zvtest
