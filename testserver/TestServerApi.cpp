// The stand-in server's built-in behaviour: one handler per request path, over the backing folder.

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "testserver/TestServerImpl.h"

namespace fs = std::filesystem;

namespace zvtest {

// Matches the request path exactly against one table. A path outside it is offered to the share,
// version and metadata handlers in turn, where an empty optional means "not mine", and onDefault
// answers what is left. Handlers behind authGate can rely on c.user being set.
Reply TestServer::Impl::dispatch(Call& c) {
    using H = Reply (Impl::*)(Call&);
    struct Route {
        H handler;
        // True makes dispatch answer unauthorized() before the handler runs. The sign-in routes
        // carry false because a caller has no session yet; onRegisterRmc carries false too, but
        // tests c.user itself and answers with a refusal.
        bool authGate;
    };
    // Built once, on the first call, and only read afterwards, so concurrent calls can share it
    // without a lock.
    static const std::map<std::string, Route> routes = {
        {"/core/loginguest", {&Impl::onLogin, false}},
        {"/core/2falogin", {&Impl::onTwoFactor, false}},
        {"/core/requestdeviceaccess", {&Impl::onRequestDeviceAccess, false}},
        {"/core/registerclientforrmc", {&Impl::onRegisterRmc, false}},
        {"/auth/samlsso.php", {&Impl::onSsoPage, false}},
        {"/core/getsystemstatus", {&Impl::onSystemStatus, true}},
        {"/core/getfilelist", {&Impl::onFileList, true}},
        {"/core/fileinfo", {&Impl::onFileInfo, true}},
        {"/core/getfilelockinfo", {&Impl::onLockInfo, true}},
        {"/core/getaccessdetailsforpath", {&Impl::onAccessDetails, true}},
        {"/core/lock", {&Impl::onLock, true}},
        {"/core/unlock", {&Impl::onUnlock, true}},
        {"/app/explorer/createfolder", {&Impl::onCreateFolder, true}},
        {"/app/explorer/renameormove", {&Impl::onRename, true}},
        {"/app/explorer/deletefile", {&Impl::onDelete, true}},
        {"/core/downloadfile", {&Impl::onDownload, true}},
        {"/upload", {&Impl::onUpload, true}},
        {"/core/getcustomimage", {&Impl::onCustomImage, true}},
        {"/core/getrmccommands", {&Impl::onGetRmc, true}},
        {"/core/ackrmccommands", {&Impl::onAckRmc, true}},
        {"/core/dosearch", {&Impl::onSearch, true}},
    };
    auto it = routes.find(c.req.path);
    if (it == routes.end()) {
        // These fallbacks are reached without the authGate test, so a demand for a signed-in user
        // has to be made inside them, as onDefault does.
        if (std::optional<Reply> share = onShareRequest(c)) return std::move(*share);
        if (std::optional<Reply> version = onVersionRequest(c)) return std::move(*version);
        if (std::optional<Reply> metadata = onMetadataRequest(c)) return std::move(*metadata);
        return onDefault(c);
    }
    if (it->second.authGate && c.user.empty()) return unauthorized();
    return (this->*(it->second.handler))(c);
}

// Appends one record per call and merges nothing: a password login followed by the second factor
// leaves two records if both forms carry client fields. A form without them leaves none. It takes
// stateMutex_, so callers must not hold it yet.
void TestServer::Impl::recordClient(const std::string& user, const Fields& fields) {
    RemoteClient client;
    client.user = user;
    for (const auto& f : fields) {
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        if (f.first.rfind("remote_client_", 0) != 0) continue;
        client.fields.push_back(f);
        if (f.first == "remote_client_id") client.clientId = f.second;
    }
    if (client.fields.empty()) return;
    std::lock_guard<std::mutex> lock(stateMutex_);
    remoteClients_.push_back(std::move(client));
}

// Opens a session and hands its three values to the client, each in its own Set-Cookie header. The
// sign-in handlers call it only after their stateMutex_ scope has closed.
Reply TestServer::Impl::signedIn(const std::string& user, const std::string& message) {
    const Session s = newSession(user);
    Reply r = succeed(message);
    r.headers.emplace_back("Set-Cookie", "morvix-login-user=" + s.user + "; Path=/; HttpOnly");
    r.headers.emplace_back("Set-Cookie", "morvix-login-hash=" + s.hash + "; Path=/; HttpOnly");
    r.headers.emplace_back("Set-Cookie", "morvix-login-seed=" + s.seed + "; Path=/; HttpOnly");
    return r;
}

// A "dsc" field selects the device-code form, otherwise the password is checked. The client fields
// are recorded before any check, so refused attempts show up as well. The account is copied under
// the lock and judged on the copy, which leaves the mutex free for the later steps.
Reply TestServer::Impl::onLogin(Call& c) {
    const std::string user = c.value("userid");
    recordClient(user, c.form);
    std::optional<Account> account;
    bool timedOut = false, approved = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        auto it = accounts_.find(user);
        if (it != accounts_.end()) account = it->second;
        timedOut = timedOutDevices_.count(user) > 0;
        approved = approvedDevices_.count(user) > 0;
    }
    if (c.has("dsc")) {  // device-code form
        if (!account) return refuse("Invalid device code");
        // Tested before the code itself, so a timed-out device gets this answer even with the
        // right code.
        if (timedOut) return xmlReply(commandXml("10", "Device approval session timed out, sign in again"));
        // The empty() test keeps an account without a device code from being opened by an empty
        // "dsc" value.
        if (account->deviceCode.empty() || c.value("dsc") != account->deviceCode)
            return refuse("Invalid device code");
        if (account->deviceApproval == DeviceApproval::Admin && !approved)
            return refuse("The device has not been approved by an administrator");
        return signedIn(user, "Login successful");
    }
    // Unknown user, account without a password and wrong password share one answer.
    if (!account || account->password.empty() || c.value("password") != account->password)
        return refuse("Invalid username or password");
    // With a second factor the password alone opens no session: the reply carries "3" and a fresh
    // token, which the client must send back to onTwoFactor together with the code.
    if (!account->twoFactorCode.empty()) {
        std::string token;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            token = randomHex(12);
            twoFactorTokens_[token] = user;
        }
        return xmlReply(commandXml("3", token));
    }
    return signedIn(user, "Login successful");
}

// Finishes a login that onLogin answered with a token. The token must belong to the same user. A
// wrong code leaves it in place for another try, while the right one erases it, so it signs in
// once.
Reply TestServer::Impl::onTwoFactor(Call& c) {
    const std::string user = c.value("userid");
    recordClient(user, c.form);
    std::string expected;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        auto t = twoFactorTokens_.find(c.value("token"));
        if (t == twoFactorTokens_.end() || t->second != user) return refuse("Invalid or expired verification token");
        expected = accounts_[user].twoFactorCode;
        if (expected.empty() || c.value("code") != expected) return refuse("Invalid verification code");
        twoFactorTokens_.erase(t);
    }
    return signedIn(user, "Login successful");
}

// Answers "2" while an account that needs an administrator is not in approvedDevices_, and "1" in
// the other cases. It grants nothing itself. recordClient has to run before the lock is taken
// here, because std::mutex cannot be locked twice by one thread.
Reply TestServer::Impl::onRequestDeviceAccess(Call& c) {
    const std::string user = c.value("userid");
    recordClient(user, c.form);
    std::lock_guard<std::mutex> lock(stateMutex_);
    auto it = accounts_.find(user);
    if (it == accounts_.end()) return refuse("Unknown account");
    if (it->second.deviceApproval == DeviceApproval::Admin && !approvedDevices_.count(user))
        return xmlReply(commandXml("2", "An administrator must approve this device before you can sign in"));
    return xmlReply(commandXml("1", "Approve this device in the web portal, then enter the code shown there"));
}

// The userid field is optional, but when given it must equal the session's user. Unlike the
// sign-in handlers, this one records the client only after the registration is accepted.
Reply TestServer::Impl::onRegisterRmc(Call& c) {
    if (c.user.empty()) return refuse("Not signed in");
    if (!c.value("userid").empty() && c.value("userid") != c.user) return refuse("The account does not match the session");
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (rmcRegistrationRefused_) return refuse("Client registration refused by the administrator");
    }
    recordClient(c.user, c.form);
    return succeed("Client registered");
}

// Mixes the configured settings with two fields of the caller's account, which is copied so that
// the XML is built outside the lock. Switches are sent as "1" or "0", and each format fills both
// its current and its default field.
Reply TestServer::Impl::onSystemStatus(Call& c) {
    Account account;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        account = accounts_[c.user];
    }
    const ServerSettings& s = opt_.settings;
    Fields status = {
        {"appversion", s.appVersion},
        {"currentprofile", c.user},
        {"apilevel", s.apiLevel},
        {"dateformat", s.dateFormat},
        {"defaultdateformat", s.dateFormat},
        {"timeformat", s.timeFormat},
        {"defaulttimeformat", s.timeFormat},
        {"teamfolderenabled", s.teamFolderEnabled ? "1" : "0"},
        {"teamfoldername", s.teamFolderName},
        {"teamfolderaccount", s.teamFolderAccount},
        {"networkfoldername", s.networkFolderName},
        {"displayname", account.displayName},
        {"email", account.email},
        {"createaccountonshareinvite", s.createAccountOnShareInvite ? "1" : "0"},
    };
    return xmlReply(recordsXml("systemstatus", "status", {status}));
}

// One page for both steps: without a user it shows the form, with wrong credentials the same form
// under status 403, and with the right ones a page holding the cookie text in the "ssocookie"
// element.
Reply TestServer::Impl::onSsoPage(Call& c) {
    Reply r;
    r.contentType = "text/html; charset=utf-8";
    std::string user = c.value("user"), password = c.value("password");
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        auto it = accounts_.find(user);
        ok = it != accounts_.end() && !password.empty() && it->second.password == password;
    }
    if (!ok) {
        r.body =
            "<!DOCTYPE html>\n<html><head><title>Single sign-on</title></head><body>\n"
            "<form method=\"get\" action=\"/auth/samlsso.php\">\n"
            "<label>User <input name=\"user\"></label> <label>Password <input name=\"password\" "
            "type=\"password\"></label>\n<button type=\"submit\">Sign in</button></form>\n</body></html>\n";
        if (!user.empty()) r.status = 403;
        return r;
    }
    r.body = "<!DOCTYPE html>\n<html><head><title>Single sign-on</title></head><body>\n<pre id=\"ssocookie\">" +
             xmlEscape(ssoCookie(user)) + "</pre>\n</body></html>\n";
    return r;
}

// Reading removes nothing: a client sees the same commands on each poll until onAckRmc takes them
// out. An unknown client id gets an empty list.
Reply TestServer::Impl::onGetRmc(Call& c) {
    std::vector<Fields> records;
    std::lock_guard<std::mutex> lock(stateMutex_);
    auto it = rmcPending_.find(c.value("remote_client_id"));
    if (it != rmcPending_.end())
        for (const auto& cmd : it->second)
            records.push_back({{"rid", cmd.rid},
                               {"remote_command_id", cmd.remoteCommandId},
                               {"message", cmd.message},
                               {"payload", cmd.payload}});
    return xmlReply(recordsXml("rmc_commands", "rmc_command", records));
}

// Takes several ids joined by '#', so "7#9" acknowledges 7 and 9. Each id is logged in rmcAcked_
// even if no pending command carries it; operator[] creates the client's entries on first use.
Reply TestServer::Impl::onAckRmc(Call& c) {
    const std::string client = c.value("remote_client_id"), rids = c.value("command_rids");
    if (rids.empty()) return refuse("No command ids given");
    std::lock_guard<std::mutex> lock(stateMutex_);
    auto& acked = rmcAcked_[client];
    auto& pending = rmcPending_[client];
    for (const std::string& rid : detail::splitNonEmpty(rids, '#')) {
        acked.push_back(rid);
        pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const RmcCommand& r) { return r.rid == rid; }),
                      pending.end());
    }
    return succeed("Commands acknowledged");
}

// The requests whose models arrive with the dialogs: each answers a well-formed reply of the form
// its caller reads, so that the client's success paths run.
Reply TestServer::Impl::onDefault(Call& c) {
    const std::string& p = c.req.path;
    // The share requests are answered by the share store (TestServerShares.cpp).
    // The metadata requests are answered by the metadata store (TestServerMetadata.cpp).
    static const std::set<std::string> known = {
        "/core/getsharedlink", "/core/getrandompassword", "/core/searchprofiles", "/core/getprofilesettings"};
    // The path is judged before the user, so an unknown path gives 404 even without a session.
    if (!known.count(p)) return refuse("Unknown request " + p, 404);
    if (c.user.empty()) return unauthorized();

    if (p == "/core/getrandompassword") {
        // randomHex is called with stateMutex_ held, as in the other handlers here that use it.
        std::lock_guard<std::mutex> lock(stateMutex_);
        return succeed("Pw-" + randomHex(6));
    }
    if (p == "/core/getsharedlink") {
        Resolved item = resolve(c.value("sharelocation"), c.user);
        if (!item.ok()) return refuse(item.error);
        std::error_code ec;
        if (item.isRoot() || !fs::exists(item.local, ec)) return refuse("No such file or folder");
        // The id is computed from the normalised path and not stored, so asking twice in one run
        // gives the same link, however the path was spelled. The modulo keeps it below 1000000007.
        const std::string id = std::to_string(std::hash<std::string>{}(item.serverPath) % 1000000007u);
        const std::string url = std::string(main_.https ? "https" : "http") + "://127.0.0.1:" +
                                std::to_string(main_.port) + "/url/" + id;
        return succeed(url);
    }
    if (p == "/core/searchprofiles") {
        const std::string filter = c.value("filter");
        std::vector<Fields> profiles;
        std::lock_guard<std::mutex> lock(stateMutex_);
        // A case-sensitive substring match on name or address. An empty filter finds nobody
        // instead of listing all accounts.
        for (const auto& [name, a] : accounts_)
            if (!filter.empty() && (name.find(filter) != std::string::npos || a.email.find(filter) != std::string::npos))
                profiles.push_back({{"emailid", a.email}, {"userid", name}});
        return xmlReply(recordsXml("profiles", "profile", profiles));
    }
    if (p == "/core/getprofilesettings") {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // A reference into the shared map, valid to read because the lock is held until the reply
        // is built.
        const Account& a = accounts_[c.user];
        return xmlReply(recordsXml("profilesettingslist", "profilesettings", {{{"displayname", a.displayName}, {"email", a.email}}}));
    }
    return refuse("Unknown request " + p, 404);
}

}  // namespace zvtest
