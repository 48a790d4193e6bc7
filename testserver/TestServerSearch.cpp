// The stand-in server's search: "/core/dosearch" over the backing folder. Names holding the text
// in any case, below "searchloc" (empty: every area of the caller), filtered by type, size (KB) and
// modification day, sorted by server path and answered in pages of "size" from "start".

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "testserver/TestServerImpl.h"

namespace fs = std::filesystem;

namespace zvtest {

namespace {

// Used on both the search text and each name, so the comparison ignores case. The unsigned char
// parameter keeps std::tolower within its defined range.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

/// A decimal field, `fallback` when it is empty or not a number.
long long numberField(const Call& c, const std::string& name, long long fallback) {
    const std::string text = c.value(name);
    // Needed on its own: for empty text strtoll stops at the terminator straight away, and the
    // test below would accept that as 0.
    if (text.empty()) return fallback;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be used up, so "12" gives 12 while "12k" gives the fallback.
    return end && *end == '\0' ? v : fallback;
}

// gmtime_r fills the local struct, not a static one shared between threads. The fixed-width
// result, such as "2024-03-09", sorts as text in date order.
std::string utcDay(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// All conditions must hold together; a field left at its default does not restrict the search.
struct SearchFilter {
    std::string text;  // lowered; empty matches every name
    std::string type;  // "file", "dir" or "" for both
    long long minBytes = 0, maxBytes = 0;  // 0: no bound
    std::string fromDay, toDay;            // "YYYY-MM-DD", inclusive; "" = open

    bool matches(const std::string& name, const struct stat& st) const {
        const bool dir = S_ISDIR(st.st_mode);
        if (!type.empty() && type != (dir ? "dir" : "file")) return false;
        if (!text.empty() && lowered(name).find(text) == std::string::npos) return false;
        if (minBytes > 0 || maxBytes > 0) {
            // Folders drop out as soon as either size bound is set, even if the type filter asks
            // for them.
            if (dir) return false;
            if (st.st_size < minBytes) return false;
            if (maxBytes > 0 && st.st_size > maxBytes) return false;
        }
        const std::string day = utcDay(st.st_mtime);
        // Plain text comparison is enough for this format: "2024-03-09" sorts before "2024-03-10".
        // Both ends count as inside the range.
        if (!fromDay.empty() && day < fromDay) return false;
        if (!toDay.empty() && day > toDay) return false;
        return true;
    }
};

}  // namespace

// Each later search uses up one: after a call with 2, two searches answer INPROGRESS and the third
// COMPLETED.
void TestServer::setSearchInProgressPolls(int polls) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->searchInProgressPolls_ = polls;
}

// Collects all hits, then sorts, caps and cuts out one page, so every page request repeats the
// whole search. The mutex is held only for the metadata lookup and the poll counter, not during
// the folder walk.
Reply TestServer::Impl::onSearch(Call& c) {
    SearchFilter filter;
    const std::string scope = c.value("searchscope");
    // The metadata scope matches the metadata store's values instead of names.
    const bool metadataScope = scope == "3";
    filter.text = lowered(c.value("searchstring"));
    filter.type = c.value("searchresulttype");
    // Kilobytes become bytes: "2" gives 2048, and a file of exactly 2048 bytes passes as either
    // bound.
    filter.minBytes = numberField(c, "minsize", 0) * 1024;
    filter.maxBytes = numberField(c, "maxsize", 0) * 1024;
    filter.fromDay = c.value("modifiedstart");
    filter.toDay = c.value("modifiedend");

    std::vector<std::string> bases;
    const std::string location = c.value("searchloc");
    if (location.empty() || location == "/") {
        bases = {"/" + c.user, "/SHARED", "/EXTERNAL"};
    } else {
        Resolved where = resolve(location, c.user);
        if (!where.ok()) return refuse(where.error);
        bases = {where.serverPath};
    }

    std::vector<std::string> hits;
    if (!metadataScope) {
        for (const std::string& base : bases) {
            Resolved top = resolve(base, c.user);
            std::error_code ec;
            // An area that does not resolve or has no folder is skipped, so the others are still
            // searched.
            if (!top.ok() || !fs::is_directory(top.local, ec)) continue;
            // Symbolic links are neither followed nor reported: nothing outside the root is read.
            for (auto it = fs::recursive_directory_iterator(top.local, fs::directory_options::skip_permission_denied, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                const fs::path& p = it->path();
                struct stat st {};
                // lstat describes the link itself where stat would describe its target, so links
                // can be recognised here. An entry that vanished during the walk fails the call
                // and is passed over.
                if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
                const std::string name = p.filename().string();
                // rfind with position 0 is a prefix test: names that start this way are not
                // reported.
                if (name.rfind(".zvupload-", 0) == 0) continue;
                if (!filter.matches(name, st)) continue;
                // The path below the area is put behind its server path: "docs/a.txt" found under
                // "/ann" becomes "/ann/docs/a.txt".
                hits.push_back(top.serverPath + "/" + fs::relative(p, top.local, ec).string());
            }
        }
    }
    if (metadataScope) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // metadataMatches relies on the lock taken here. The filter above is applied only in the
        // folder walk.
        hits = metadataMatches(c, bases);
    }
    // Directory order is unspecified, so without sorting the cap and the pages could cut
    // differently from one request to the next.
    std::sort(hits.begin(), hits.end());
    const long long maxEntries = numberField(c, "maxsearchentries", 50);
    // A cap of 0 or less means no cap. The reported total is taken after this, so 120 hits with a
    // cap of 50 count as 50.
    if (maxEntries > 0 && static_cast<long long>(hits.size()) > maxEntries) hits.resize(static_cast<std::size_t>(maxEntries));

    const long long start = std::max(0LL, numberField(c, "start", 0));
    // A page holds at least one entry; a size of 0 would never show a client anything.
    const long long size = std::max(1LL, numberField(c, "size", 50));
    std::vector<Fields> page;
    // With 120 hits left after the cap, start 50 and size 50 give indexes 50 to 99, and start 100
    // gives the last 20.
    for (long long i = start; i < static_cast<long long>(hits.size()) && i < start + size; ++i) {
        Resolved item = resolve(hits[static_cast<std::size_t>(i)], c.user);
        // Metadata can be attached to a path that has no file, so a hit may yield no entry. The
        // page is then shorter, while the total still counts the hit.
        if (!item.ok()) continue;
        Fields e = entryFor(item, c.user);
        if (!e.empty()) page.push_back(std::move(e));
    }

    bool inProgress = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (searchInProgressPolls_ > 0) {
            --searchInProgressPolls_;
            inProgress = true;
        }
    }
    const Fields meta = inProgress ? Fields{{"status", "INPROGRESS"}, {"total", "0"}}
                                   : Fields{{"status", "COMPLETED"}, {"total", std::to_string(hits.size())}};
    return xmlReply(recordsXml("entries", "entry", page, {meta}));
}

}  // namespace zvtest
