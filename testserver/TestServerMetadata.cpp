// The stand-in's metadata store: set definitions put in through the control API, and per server
// path the sets attached to it with their values by attribute id.

#include <algorithm>

#include "testserver/TestServerImpl.h"

namespace fs = std::filesystem;

namespace zvtest {

namespace {

// Works byte by byte, so a multi-byte UTF-8 letter is not folded as one character. The lambda
// takes unsigned char because std::tolower is undefined for negative values, which a plain char
// above 127 can be.
std::string lowerText(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

/// A set as its record: the set's keys, then attribute<i>_ keys; with values when given.
Fields setRecord(const StoredMetadataSet& set, const std::map<std::string, std::string>* values) {
    Fields f = {{"id", set.id},           {"name", set.name},   {"description", set.description},
                {"settype", set.settype}, {"read", set.read},   {"write", set.write},
                {"attributes_total", std::to_string(set.attributes.size())}};
    for (std::size_t i = 0; i < set.attributes.size(); ++i) {
        const StoredMetadataAttribute& a = set.attributes[i];
        // Keys are numbered from 0 at both levels: the first predefined value of the second
        // attribute is "attribute1_predefinedvalue0".
        const std::string k = "attribute" + std::to_string(i) + "_";
        f.insert(f.end(), {{k + "attributeid", a.id},
                           {k + "name", a.name},
                           {k + "description", a.description},
                           {k + "disabled", "0"},
                           {k + "required", a.required},
                           {k + "datatype", a.type},
                           {k + "defaultvalue", a.defaultValue}});
        for (std::size_t v = 0; v < a.predefined.size(); ++v)
            f.emplace_back(k + "predefinedvalue" + std::to_string(v), a.predefined[v]);
        // Written even when the list is empty, so "0" tells a reader that no predefined values
        // follow.
        f.emplace_back(k + "predefinedvalues_total", std::to_string(a.predefined.size()));
        if (values) {
            auto it = values->find(a.id);
            // An attribute can lack a stored value, for example when addMetadataSet replaced the
            // definition with a longer one after the set was attached. It is then reported as
            // empty, not left out.
            f.emplace_back(k + "value", it == values->end() ? "" : it->second);
        }
    }
    return f;
}

}  // namespace

// Returns nullopt only when the path is not one of the six below; every other outcome, errors
// included, is a Reply. The two listings that need a path and the three changes share the checks
// and lookups in the middle, so those must stay ahead of the branches that use them.
std::optional<Reply> TestServer::Impl::onMetadataRequest(Call& c) {
    const std::string& p = c.req.path;
    static const std::set<std::string> paths = {"/core/getavailablemetadatasets", "/core/getmetadatavalues",
                                                "/core/getmetadatasetsforsearch", "/core/addsettofileobject",
                                                "/core/removesetfromfileobject", "/core/saveattributevalues"};
    if (!paths.count(p)) return std::nullopt;
    if (c.user.empty()) return unauthorized();
    // Resolved up front, but its error is looked at only after the search listing, which reports
    // all definitions and needs no valid "fullpath".
    const Resolved item = resolve(c.value("fullpath"), c.user);

    if (p == "/core/getmetadatasetsforsearch") {
        // This lock ends with the branch. The mutex is not recursive, so the branch has to return
        // before the second lock further down is reached.
        std::lock_guard<std::mutex> lock(stateMutex_);
        std::vector<Fields> records;
        for (const StoredMetadataSet& set : metadataSets_) records.push_back(setRecord(set, nullptr));
        return xmlReply(recordsXml("metadatasets", "metadataset", records, {{{"total", std::to_string(records.size())}}}));
    }
    if (!item.ok()) return refuse(item.error);
    std::error_code ec;
    // The root is accepted without a look at the disk. With the error_code overload a failed check
    // gives false and does not throw, so it ends in the same refusal as a missing file.
    if (!item.isRoot() && !fs::exists(item.local, ec)) return refuse("No such file or folder");

    std::lock_guard<std::mutex> lock(stateMutex_);
    // operator[] creates an empty list for a path seen for the first time, even on a read.
    // metadataMatches does not report such a path, because no set in it can meet a condition.
    auto& attached = metadataAttached_[item.serverPath];
    // Returns an iterator into `attached`, or its end. Use it before the list is changed, as
    // adding or erasing entries can invalidate it.
    auto attachedSet = [&](const std::string& id) {
        return std::find_if(attached.begin(), attached.end(), [&](const auto& a) { return a.first == id; });
    };
    // Attachments hold only a set id and values, so names, types and the attribute list have to be
    // looked up here.
    auto defined = [&](const std::string& id) {
        return std::find_if(metadataSets_.begin(), metadataSets_.end(),
                            [&](const StoredMetadataSet& s) { return s.id == id; });
    };

    if (p == "/core/getavailablemetadatasets") {
        std::vector<Fields> records;
        // Available means defined but not yet attached to this item: with sets A, B and C defined
        // and B attached, the answer is A and C with a total of 2.
        for (const StoredMetadataSet& set : metadataSets_)
            if (attachedSet(set.id) == attached.end()) records.push_back(setRecord(set, nullptr));
        return xmlReply(recordsXml("metadatasets", "metadataset", records, {{{"total", std::to_string(records.size())}}}));
    }
    if (p == "/core/getmetadatavalues") {
        std::vector<Fields> records;
        // attachMetadataSet accepts ids without a definition. Those have no record to build, so
        // they are skipped and not counted in the total.
        for (const auto& [id, values] : attached)
            if (auto set = defined(id); set != metadataSets_.end()) records.push_back(setRecord(*set, &values));
        return xmlReply(
            recordsXml("metadatasetvalues", "metadatasetvalue", records, {{{"total", std::to_string(records.size())}}}));
    }

    // The three remaining requests change one set on one item. An unknown id is refused before the
    // attachment is looked at, so `set` can be dereferenced below.
    const std::string setId = c.value("setid");
    const auto set = defined(setId);
    if (set == metadataSets_.end()) return refuse("No such metadata set");
    const auto at = attachedSet(setId);
    if (p == "/core/addsettofileobject") {
        if (at != attached.end()) return refuse("The metadata set is already attached");
        std::map<std::string, std::string> values;
        // The defaults are copied when the set is attached. A later change of the definition does
        // not alter values already stored.
        for (const StoredMetadataAttribute& a : set->attributes) values[a.id] = a.defaultValue;
        attached.emplace_back(setId, std::move(values));
        return succeed("");
    }
    if (at == attached.end()) return refuse("The metadata set is not attached");
    if (p == "/core/removesetfromfileobject") {
        attached.erase(at);
        return succeed("");
    }
    // saveattributevalues: every pair names an attribute of the set, or nothing is stored.
    const long total = std::strtol(c.value("attributes_total").c_str(), nullptr, 10);
    // Starts from the stored values, so attributes the request does not name keep theirs: with a=1
    // and b=2 stored, a request for b=3 alone leaves a=1 and b=3.
    std::map<std::string, std::string> values = at->second;
    // strtol gives 0 for text that does not start with a number, so the loop then does not run and
    // the stored values stay as they are.
    for (long j = 0; j < total; ++j) {
        const std::string k = "attribute" + std::to_string(j) + "_";
        if (!c.has(k + "attributeid")) return refuse("Attribute " + std::to_string(j) + " is missing");
        const std::string id = c.value(k + "attributeid");
        if (std::none_of(set->attributes.begin(), set->attributes.end(),
                         [&](const StoredMetadataAttribute& a) { return a.id == id; }))
            return refuse("No such attribute " + id);
        // If the request names an attribute twice, the later pair wins.
        values[id] = c.value(k + "value");
    }
    // The only write to the store in this branch, reached after every pair has passed.
    at->second = std::move(values);
    return succeed("Attribute values saved");
}

// Takes no lock itself: the caller must hold stateMutex_, as onSearch does. An item has to meet
// all conditions, but different sets attached to it may meet different ones.
std::vector<std::string> TestServer::Impl::metadataMatches(Call& c, const std::vector<std::string>& bases) const {
    const long total = std::strtol(c.value("searchattr_total").c_str(), nullptr, 10);
    std::vector<std::pair<std::string, std::string>> conditions;  // attribute id, lowered value
    for (long i = 0; i < total; ++i) {
        const std::string k = "searchattr" + std::to_string(i) + "_";
        conditions.emplace_back(c.value(k + "id"), lowerText(c.value(k + "value")));
    }
    std::vector<std::string> hits;
    // Without this return a search with no conditions would match every path below the bases,
    // since all_of is true for an empty range.
    if (conditions.empty()) return hits;
    for (const auto& [path, sets] : metadataAttached_) {
        const bool under = std::any_of(bases.begin(), bases.end(), [&](const std::string& base) {
            // The slash test keeps siblings apart: base "/ann" takes "/ann/x" but neither
            // "/anna/x" nor "/ann" itself. The size test comes first so that the index is in
            // range.
            return path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
        });
        if (!under) continue;
        const bool all = std::all_of(conditions.begin(), conditions.end(), [&](const auto& cond) {
            return std::any_of(sets.begin(), sets.end(), [&](const auto& set) {
                auto v = set.second.find(cond.first);
                // An attribute without a value never matches, not even for an empty search text,
                // which find would otherwise locate at position 0.
                return v != set.second.end() && !v->second.empty() &&
                       lowerText(v->second).find(cond.second) != std::string::npos;
            });
        });
        if (all) hits.push_back(path);
    }
    return hits;
}

// A set with a known id is replaced in its old position, so the listing order stays. Attachments
// refer to sets by id and keep their values.
void TestServer::addMetadataSet(const StoredMetadataSet& set) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    auto& sets = impl_->metadataSets_;
    auto it = std::find_if(sets.begin(), sets.end(), [&](const StoredMetadataSet& s) { return s.id == set.id; });
    if (it != sets.end()) *it = set;
    else sets.push_back(set);
}

// Unlike the add request, this checks neither the path nor the set id and fills in no defaults:
// `values` is stored as given.
void TestServer::attachMetadataSet(const std::string& serverPath, const std::string& setId,
                                   const std::map<std::string, std::string>& values) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    auto& attached = impl_->metadataAttached_[serverPath];
    // Dropping an earlier attachment first keeps each set id at most once per path. A set attached
    // again moves to the end of the list.
    attached.erase(std::remove_if(attached.begin(), attached.end(), [&](const auto& a) { return a.first == setId; }),
                   attached.end());
    attached.emplace_back(setId, values);
}

std::vector<std::string> TestServer::attachedMetadataSets(const std::string& serverPath) const {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    std::vector<std::string> ids;
    // Uses find, not operator[], so asking about an unknown path leaves no entry behind.
    auto it = impl_->metadataAttached_.find(serverPath);
    if (it != impl_->metadataAttached_.end())
        for (const auto& a : it->second) ids.push_back(a.first);
    return ids;
}

// The result is empty for an unknown path, for a set that is not attached and for a set attached
// without values; attachedMetadataSets tells the last case apart.
std::map<std::string, std::string> TestServer::metadataValues(const std::string& serverPath,
                                                              const std::string& setId) const {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    auto it = impl_->metadataAttached_.find(serverPath);
    if (it != impl_->metadataAttached_.end())
        for (const auto& a : it->second)
            if (a.first == setId) return a.second;
    return {};
}

}  // namespace zvtest
