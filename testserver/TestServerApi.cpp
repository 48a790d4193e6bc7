// The stand-in server's built-in behaviour: one handler per request path, over the backing folder.

#include <map>

#include "testserver/TestServerImpl.h"

namespace fs = std::filesystem;

namespace zvtest {

namespace {

Reply xmlReply(std::string body, int status = 200) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply refuse(const std::string& message, int status = 200) { return xmlReply(commandXml("0", message), status); }
Reply succeed(const std::string& message = "") { return xmlReply(commandXml("1", message)); }

}  // namespace

Reply TestServer::Impl::dispatch(Call& c) {
    using H = Reply (Impl::*)(Call&);
    struct Route {
        H handler;
        bool authGate;
    };
    static const std::map<std::string, Route> routes = {
        {"/core/loginguest", {&Impl::onLogin, false}},
        {"/core/2falogin", {&Impl::onTwoFactor, false}},
        {"/core/requestdeviceaccess", {&Impl::onRequestDeviceAccess, false}},
        {"/core/registerclientforrmc", {&Impl::onRegisterRmc, false}},
        {"/auth/samlsso.php", {&Impl::onSsoPage, false}},
        {"/core/getsystemstatus", {&Impl::onSystemStatus, true}},
    };
    auto it = routes.find(c.req.path);
    if (it == routes.end()) return onDefault(c);
    if (it->second.authGate && c.user.empty()) return unauthorized();
    return (this->*(it->second.handler))(c);
}

void TestServer::Impl::recordClient(const std::string& user, const Fields& fields) {
    RemoteClient client;
    client.user = user;
    for (const auto& f : fields) {
        if (f.first.rfind("remote_client_", 0) != 0) continue;
        client.fields.push_back(f);
        if (f.first == "remote_client_id") client.clientId = f.second;
    }
    if (client.fields.empty()) return;
    std::lock_guard<std::mutex> lock(stateMutex_);
    remoteClients_.push_back(std::move(client));
}

Reply TestServer::Impl::signedIn(const std::string& user, const std::string& message) {
    std::string hash;
    mintSession(user, &hash);
    std::string seed;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        seed = sessions_[hash].seed;
    }
    Reply r = succeed(message);
    r.headers.emplace_back("Set-Cookie", "morvix-login-user=" + user + "; Path=/; HttpOnly");
    r.headers.emplace_back("Set-Cookie", "morvix-login-hash=" + hash + "; Path=/; HttpOnly");
    r.headers.emplace_back("Set-Cookie", "morvix-login-seed=" + seed + "; Path=/; HttpOnly");
    return r;
}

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
        if (timedOut) return xmlReply(commandXml("10", "Device approval session timed out, sign in again"));
        if (account->deviceCode.empty() || c.value("dsc") != account->deviceCode)
            return refuse("Invalid device code");
        if (account->deviceApproval == DeviceApproval::Admin && !approved)
            return refuse("The device has not been approved by an administrator");
        return signedIn(user, "Login successful");
    }
    if (!account || account->password.empty() || c.value("password") != account->password)
        return refuse("Invalid username or password");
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

Reply TestServer::Impl::onRegisterRmc(Call& c) {
    if (c.user.empty()) return refuse("Not signed in");
    if (!c.value("userid").empty() && c.value("userid") != c.user) return refuse("The account does not match the session");
    recordClient(c.user, c.form);
    return succeed("Client registered");
}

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
             xmlEscape(mintSession(user)) + "</pre>\n</body></html>\n";
    return r;
}

Reply TestServer::Impl::onDefault(Call& c) { return refuse("Unknown request " + c.req.path, 404); }

Resolved TestServer::Impl::resolve(const std::string& serverPath, const std::string& user) const {
    Resolved r;
    std::size_t start = 0;
    while (start <= serverPath.size()) {
        std::size_t end = serverPath.find('/', start);
        if (end == std::string::npos) end = serverPath.size();
        std::string part = serverPath.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." || part.find('\0') != std::string::npos) {
            r.error = "Invalid path: it leaves the served folder";
            return r;
        }
        r.parts.push_back(part);
    }
    r.local = root_;
    for (const auto& p : r.parts) {
        r.serverPath += "/" + p;
        r.local /= p;
    }
    (void)user;
    return r;
}

}  // namespace zvtest
