// The stand-in server's share store: shares by id (and by account and path), their settings,
// links, passwords and members, the server's groups, and an outbox of the mails it was asked to
// send. Every request about a share checks that the share exists and belongs to the caller.

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "testserver/TestServerImpl.h"

namespace fs = std::filesystem;

namespace zvtest {

namespace {

// The permission fields of a new member, in the order they are added to its record.
const std::string PERMISSIONS[] = {"read", "write", "share", "sync", "download"};

// Returns the first match. A missing key and an empty value both give "", so callers cannot tell
// them apart.
std::string get(const Fields& fields, const std::string& key) {
    for (const auto& f : fields)
        if (f.first == key) return f.second;
    return "";
}

// Fields is a list of pairs, not a map: an existing key is changed in place and keeps its
// position, and only a new key is appended. This keeps keys from being doubled.
void put(Fields& fields, const std::string& key, const std::string& value) {
    for (auto& f : fields)
        if (f.first == key) {
            f.second = value;
            return;
        }
    fields.emplace_back(key, value);
}

// The empty test is needed because all_of is true for an empty range. Callers that allow an empty
// field have to test for that themselves.
bool digitsOnly(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

/// A link id the server hands out: letters, digits, "-" and "_", 1 to 64 of them.
bool goodLinkId(const std::string& id) {
    return !id.empty() && id.size() <= 64 &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

/// "YYYY-MM-DD HH:MM:SS" with plausible numbers.
bool goodValidity(const std::string& text) {
    // The length is settled first, so the loop and the substr calls below stay within the text.
    if (text.size() != 19) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Here '0' stands for any digit; the other characters must appear exactly, such as '-' at
        // positions 4 and 7 and ':' at 13 and 16.
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (expected == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != expected) return false;
    }
    // std::stoi cannot throw here, as the loop has already shown that both pieces are two digits.
    const int month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Takes what follows the last slash, so a link ending in "/url/7" gives "7". Text without a slash
// is returned whole.
std::string linkIdOf(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// An answer with no share records and one meta record. The update request reports its errors this
// way, where most others use refuse.
Reply metaReply(const Fields& meta) { return xmlReply(recordsXml("shares", "share", {}, {meta})); }

/// The member list entry of `id` under key `idKey`, or end.
std::vector<Fields>::iterator findMember(std::vector<Fields>& members, const std::string& idKey, const std::string& id) {
    return std::find_if(members.begin(), members.end(), [&](const Fields& m) { return get(m, idKey) == id; });
}

}  // namespace

std::string StoredShare::value(const std::string& key) const { return get(record, key); }

// Takes no lock, as onShareRequest already holds stateMutex_ when it calls this. An empty message
// adds no meta record at all.
Reply TestServer::Impl::shareReply(const StoredShare& share, const std::string& message) const {
    std::vector<Fields> meta;
    if (!message.empty()) meta.push_back({{"message", message}});
    return xmlReply(recordsXml("shares", "share", {share.record}, meta));
}

// Returns nullopt for a path outside the list. The branches go from the general to the specific:
// requests without a share, lookup or creation by path, requests on one share of the caller, and
// last those on one member of it. Later branches rely on the lookups and refusals before them, so
// their order matters.
std::optional<Reply> TestServer::Impl::onShareRequest(Call& c) {
    static const std::set<std::string> paths = {
        "/app/relaydeck/quickshare",   "/core/getshareforpath",        "/core/getshareforid",
        "/core/deleteshare",           "/core/setallowpublicaccess",   "/app/relaydeck/updateshare",
        "/core/updatesharelink",       "/core/getsharepassword",       "/core/getuseraccessforshare",
        "/core/getgroupaccessforshare", "/core/searchgroups",          "/core/addusertoshare",
        "/core/addgrouptoshare",       "/core/deleteuserfromshare",    "/core/deletegroupfromshare",
        "/core/setuseraccessforshare", "/core/setgroupaccessforshare", "/core/sendsharetoemail",
        "/core/sendemail",             "/core/createprofileoninvite"};
    const std::string& p = c.req.path;
    if (!paths.count(p)) return std::nullopt;
    if (c.user.empty()) return unauthorized();

    if (p == "/core/sendemail" || p == "/core/sendsharetoemail") {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // No mail leaves the server: the path and the form are kept for sentMails, and the answer
        // reports success for any input.
        sentMails_.push_back({p, c.form});
        return xmlReply(recordsXml("emailstatuses", "emailstatus", {{{"status", "1"}, {"reason", ""}}}));
    }
    if (p == "/core/createprofileoninvite") {
        const std::string email = c.value("email");
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Recorded before the checks, so profileCreations also lists attempts that are refused
        // below.
        profileCreations_.push_back(email);
        if (!opt_.settings.createAccountOnShareInvite) return refuse("Accounts are not created on invitation");
        const auto at = email.find('@');
        // An "@" in first position is refused too, because the text before it becomes the account
        // name and would be empty.
        if (at == std::string::npos || at == 0) return refuse("Not an e-mail address");
        for (const auto& [name, a] : accounts_)
            if (a.email == email) return refuse("An account with this e-mail address exists");
        Account account;
        account.name = email.substr(0, at);
        account.email = email;
        accounts_[account.name] = account;
        return succeed("Account created");
    }
    if (p == "/core/searchgroups") {
        std::lock_guard<std::mutex> lock(stateMutex_);
        return xmlReply(recordsXml("groups", "group", groups_));
    }

    if (p == "/app/relaydeck/quickshare" || p == "/core/getshareforpath") {
        // Both requests look for an existing share first. They differ in the field that holds the
        // path and in what happens when nothing is found.
        const bool create = p == "/app/relaydeck/quickshare";
        Resolved item = resolve(c.value(create ? "sharelocation" : "path"), c.user);
        if (!item.ok()) return refuse(item.error);
        std::error_code ec;
        // Only creation looks at this result, so a share whose file has since been deleted is
        // still found by its path. The root counts as not existing and therefore gets no share.
        const bool exists = !item.isRoot() && fs::exists(item.local, ec);
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Keeps one share per account and path: a second quickshare for the same item returns the
        // first share with its current settings.
        for (const auto& [id, share] : shares_)
            if (share.owner == c.user && share.value("sharelocation") == item.serverPath)
                return shareReply(share, create ? "Share exists" : "");
        // A path without a share is a normal answer with an empty list, not an error.
        if (!create) return xmlReply(recordsXml("shares", "share", {}));
        if (!exists) return metaReply({{"message", "No such file or folder"}});
        StoredShare share;
        // The counter only moves forward and is read under the lock, so the id of a deleted share
        // is not handed out again.
        share.id = std::to_string(nextShareId_++);
        share.owner = c.user;
        // The link id starts out equal to the share id. updatesharelink can change the link later,
        // while the share id and the key in shares_ stay.
        const std::string url =
            std::string(main_.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(main_.port) + "/url/" + share.id;
        // A new share is public but read-only for visitors, with "0" for no limit. The password is
        // deliberately absent: it lives in share.password, so replies built from the record show
        // only through "ispublicsecure" that there is one.
        share.record = {{"shareid", share.id},
                        {"sharename", item.parts.back()},
                        {"sharelocation", item.serverPath},
                        {"shareurl", url},
                        {"sharedobjname", item.parts.back()},
                        {"isdir", fs::is_directory(item.local, ec) ? "1" : "0"},
                        {"ispublicsecure", "0"},
                        {"hidenotifications", "0"},
                        {"sharesizelimit", "0"},
                        {"maxdownloads", "0"},
                        {"downloadcount", "0"},
                        {"allowpublicaccess", "1"},
                        {"allowpublicupload", "0"},
                        {"allowpublicviewonly", "0"},
                        {"allowpublicuploadonly", "0"},
                        {"validityperiod", ""}};
        // Built before the move on the next line, which leaves `share` without its contents.
        Reply reply = shareReply(share, "Share created");
        shares_[share.id] = std::move(share);
        return reply;
    }

    // Every other request names a share of the caller.
    std::lock_guard<std::mutex> lock(stateMutex_);
    auto it = shares_.find(c.value("shareid"));
    // A share of another account is treated just like an unknown id, so the answers do not reveal
    // that it exists. The end test must come first, as it guards the dereference.
    const bool mine = it != shares_.end() && it->second.owner == c.user;
    if (p == "/core/getshareforid")
        return mine ? shareReply(it->second, "") : xmlReply(recordsXml("shares", "share", {}));
    // This request reports the failure as an "error" field in a meta record, so it has to be
    // caught ahead of the general refusal.
    if (p == "/app/relaydeck/updateshare" && !mine) return metaReply({{"error", "Share not found"}});
    if (!mine) return refuse("Share not found");
    // A reference into the store: the changes below take effect without writing the share back.
    // From here on the share is known to exist and to belong to the caller.
    StoredShare& share = it->second;

    if (p == "/core/deleteshare") {
        // Ends the life of `share` and `it`, so nothing may use them afterwards.
        shares_.erase(it);
        return succeed("Share removed");
    }
    if (p == "/core/setallowpublicaccess") {
        const char* keys[] = {"allowpublicaccess", "allowpublicupload", "allowpublicviewonly", "allowpublicuploadonly"};
        // Every field is checked before the second loop writes any, so one bad value leaves all
        // four options unchanged. Fields not sent keep their values.
        for (const char* key : keys)
            if (c.has(key) && c.value(key) != "0" && c.value(key) != "1") return refuse("Invalid value for " + std::string(key));
        for (const char* key : keys)
            if (c.has(key)) put(share.record, key, c.value(key));
        return succeed("Share options updated");
    }
    if (p == "/app/relaydeck/updateshare") {
        // An empty limit is no limit; anything else must be digits.
        for (const char* key : {"sharesizelimit", "maxdownloads"})
            if (c.has(key) && !c.value(key).empty() && !digitsOnly(c.value(key)))
                return metaReply({{"error", "Invalid value for " + std::string(key)}});
        // A "validityperiod" that is sent but empty fails this test too. To remove the expiry date
        // the field has to be left out.
        if (c.has("validityperiod") && !goodValidity(c.value("validityperiod")))
            return metaReply({{"error", "Invalid expiry date"}});
        if (c.has("sharename")) put(share.record, "sharename", c.value("sharename"));
        // These fields keep their old values when they are not sent, unlike the password and the
        // expiry date below. A limit sent as empty text is stored as "0".
        for (const char* key : {"hidenotifications", "sharesizelimit", "maxdownloads"})
            if (c.has(key)) put(share.record, key, c.value(key).empty() ? "0" : c.value(key));
        // No password field means the share is not protected (any more).
        share.password = c.has("sharepassword") ? c.value("sharepassword") : "";
        // Derived from the password, so it has to be set again whenever the password changes.
        put(share.record, "ispublicsecure", share.password.empty() ? "0" : "1");
        // Leaving the field out clears the expiry date, so a client that wants to keep it must
        // send it with every update.
        put(share.record, "validityperiod", c.has("validityperiod") ? c.value("validityperiod") : "");
        return metaReply({{"total", "1"}});
    }
    if (p == "/core/updatesharelink") {
        const std::string oldLink = c.value("oldsharelink"), newLink = c.value("newsharelink");
        // The client has to name the current link: for a share URL ending in "/7" that is "url7".
        // A request based on a link that has since changed is refused.
        if (oldLink != "url" + linkIdOf(share.value("shareurl"))) return refuse("The old link does not match");
        // Removes the "url" prefix, so "urlreport" becomes "report". Without the prefix the id is
        // empty, which goodLinkId refuses.
        const std::string newId = newLink.rfind("url", 0) == 0 ? newLink.substr(3) : "";
        if (!goodLinkId(newId)) return refuse("Invalid link");
        // Links must be unique across the shares of all accounts. The share itself is left out, so
        // setting its present link again succeeds.
        for (const auto& [otherId, other] : shares_)
            if (otherId != share.id && linkIdOf(other.value("shareurl")) == newId)
                return refuse("The link is already in use");
        std::string url = share.value("shareurl");
        // Keeps everything up to and including the last slash, so scheme, host, port and "/url/"
        // stay as they were.
        url = url.substr(0, url.rfind('/') + 1) + newId;
        put(share.record, "shareurl", url);
        return succeed("Link updated");
    }
    // The text is empty when the share has no password.
    if (p == "/core/getsharepassword") return succeed(share.password);
    if (p == "/core/getuseraccessforshare")
        return xmlReply(recordsXml("users", "user", share.users, {{{"ispublic", share.value("allowpublicaccess")}}}));
    if (p == "/core/getgroupaccessforshare") return xmlReply(recordsXml("groups", "group", share.groups));

    // The remaining requests come in pairs, and only the user variant has "user" in its path. The
    // four values below let one piece of code serve both kinds of member.
    const bool forUser = p.find("user") != std::string::npos;
    // Users are stored under "name" although the request calls the field "userid"; groups use
    // "groupid" in both places.
    const std::string idKey = forUser ? "name" : "groupid";
    const std::string memberId = c.value(forUser ? "userid" : "groupid");
    std::vector<Fields>& members = forUser ? share.users : share.groups;
    // Looked up once for all the requests below: adding needs the member to be absent, removing
    // and changing need it to be present.
    auto member = findMember(members, idKey, memberId);

    if (p == "/core/addusertoshare" || p == "/core/addgrouptoshare") {
        if (member != members.end()) return refuse("Already a member of the share");
        Fields added;
        if (forUser) {
            // A user only has to look like an e-mail address and needs no account, while a group
            // must be in the server's list.
            if (memberId.find('@') == std::string::npos) return refuse("Not an e-mail address");
            added = {{"name", memberId}};
        } else {
            auto group = findMember(groups_, "groupid", memberId);
            if (group == groups_.end()) return refuse("No such group");
            // The group name is copied, so a later setGroups call does not rename members already
            // added.
            added = {{"groupid", memberId}, {"groupname", get(*group, "groupname")}};
        }
        // New members start with read and download as "true" and write, share and sync as "false".
        for (const std::string& perm : PERMISSIONS) added.emplace_back(perm, perm == "read" || perm == "download" ? "true" : "false");
        members.push_back(std::move(added));
        return succeed("Added to the share");
    }
    // Past this line `member` points to an existing entry, which both erase and the permission
    // writes need.
    if (member == members.end()) return refuse("Not a member of the share");
    if (p == "/core/deleteuserfromshare" || p == "/core/deletegroupfromshare") {
        members.erase(member);
        return succeed("Removed from the share");
    }
    // The permission requests: read is not a field; the others are "true" or "false".
    for (const char* key : {"write", "share", "sync", "download"})
        if (c.has(key) && c.value(key) != "true" && c.value(key) != "false")
            return refuse("Invalid value for " + std::string(key));
    // Runs only after all four fields have passed, so a refused request changes nothing.
    // Permissions that were not sent stay as they are.
    for (const char* key : {"write", "share", "sync", "download"})
        if (c.has(key)) put(*member, key, c.value(key));
    return succeed("Permissions updated");
}

// ------------------------------------------------------------------ control API

std::vector<StoredShare> TestServer::shares() const {
    // Copies are made under the lock, so the caller can read them while requests go on changing
    // the store.
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    std::vector<StoredShare> out;
    for (const auto& entry : impl_->shares_) out.push_back(entry.second);
    return out;
}

// An unknown id makes at() throw std::out_of_range. The returned copy does not follow later
// changes.
StoredShare TestServer::share(const std::string& id) const {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    return impl_->shares_.at(id);
}

// Writes the record directly, without the checks the requests make and for any owner. Setting
// "ispublicsecure" here does not touch the stored password. An unknown id throws, as in share().
void TestServer::setShareValue(const std::string& id, const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    put(impl_->shares_.at(id).record, key, value);
}

// Replaces the whole list. Shares keep the groups already added to them, even ones missing from
// the new list.
void TestServer::setGroups(const std::vector<Fields>& groups) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->groups_ = groups;
}

// One entry per request, in order of arrival, whether or not an account was created.
std::vector<std::string> TestServer::profileCreations() const {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    return impl_->profileCreations_;
}

// Holds both kinds of mail request in order of arrival; the stored path tells them apart.
std::vector<SentMail> TestServer::sentMails() const {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    return impl_->sentMails_;
}

}  // namespace zvtest
