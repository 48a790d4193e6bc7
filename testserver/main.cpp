// zvtestserver: serves a folder with the file-sharing server's interface, for the demo and for
// trying the client by hand. Runs until SIGINT or SIGTERM.

#include <Poco/Exception.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testserver/TestServer.h"

namespace {

const char* kUsage =
    "Usage: zvtestserver --root DIR --user NAME --password PW [options]\n"
    "\n"
    "Serves DIR as the file-sharing server: DIR/<account>/ is an account's \"My Files\",\n"
    "DIR/SHARED/ and DIR/EXTERNAL/ the shared and network areas.\n"
    "\n"
    "Server:\n"
    "  --root DIR                 backing folder (created when missing)\n"
    "  --config FILE              read settings and [account] sections from FILE\n"
    "  --bind ADDR                listen address (default 127.0.0.1)\n"
    "  --port N                   port (default 0: a free port, printed at start)\n"
    "  --threads N                handler threads per listener (default 16, at least 16)\n"
    "  --https                    serve TLS (needs --cert/--key or --make-certs)\n"
    "  --cert FILE, --key FILE    PEM server certificate and unencrypted key\n"
    "  --make-certs DIR           make a test CA, a server certificate and an untrusted one\n"
    "                             with openssl in DIR (used by --https when --cert is absent)\n"
    "  --staging DIR              where upload chunks are staged (outside --root)\n"
    "  --team-folders             enable the team folders area (/SHARED/teamfolders)\n"
    "\n"
    "Accounts (the options after --user apply to that account; repeat --user for more):\n"
    "  --user NAME                add an account\n"
    "  --password PW              its password\n"
    "  --email ADDR               its e-mail address\n"
    "  --display-name TEXT        its display name\n"
    "  --two-factor CODE          require this second-factor code after the password\n"
    "  --device-code CODE         accept this code at the device-code sign-in\n"
    "  --device-approval user|admin  who approves a new device (default user)\n"
    "\n"
    "Behaviour and faults (PATH is a request path such as /core/getfilelist; PATH@N hits only\n"
    "the N-th request to that path):\n"
    "  --redirect-downloads       answer downloads with 302 to a second listener (single-use ticket)\n"
    "  --redirect-port N          port of that listener (default: a free one)\n"
    "  --no-gzip                  never compress listings\n"
    "  --chunked                  send every reply with Transfer-Encoding: chunked\n"
    "  --locks-disabled           every lock answers \"Lock has been disabled by admin\"\n"
    "  --refuse-unlock MESSAGE    every unlock answers \"0\" with MESSAGE; the lock stays\n"
    "  --refuse-rmc-registration  the remote-management client registration answers \"0\"\n"
    "  --search-in-progress N     the first N searches answer \"INPROGRESS\" (total 0)\n"
    "  --proxy-auth USER:PW       proxy requests (absolute targets) need these credentials\n"
    "  --unauthorized MODE        reply without a session: command401 (default), html401,\n"
    "                             command200, empty200\n"
    "  --rmc CLIENT:CODE:MESSAGE[:PAYLOAD]  queue a remote command for a client id\n"
    "  --script PATH:STATUS:FILE  answer PATH with STATUS and the bytes of FILE\n"
    "  --delay PATH:MS            wait MS milliseconds before answering\n"
    "  --drop-after PATH:BYTES    announce the full length, send BYTES body bytes, close\n"
    "  --drop-before-status PATH  close without answering\n"
    "  --status PATH:CODE         answer with HTTP status CODE\n"
    "  --truncate-xml PATH:BYTES  send only the first BYTES bytes of the body\n"
    "  --malformed-xml PATH       send a body that does not parse\n"
    "  --expire-session PATH      drop the caller's session first\n"
    "  --chunked-no-last PATH:BYTES  answer chunked: BYTES body bytes as one chunk (all of a\n"
    "                             shorter body), then close without the last chunk\n"
    "  --chunked-cut PATH:BYTES   answer chunked: BYTES body bytes as one chunk, then close\n"
    "                             halfway through the next chunk\n"
    "  --fail-chunk N             refuse the N-th upload request\n"
    "  --drop-uploads             answer every upload \"OK\" and keep nothing of it\n"
    "\n"
    "Output:\n"
    "  --log                      print every request (method and target) on stdout\n"
    "  --print-sso USER           print a single-sign-on cookie string for USER at start\n"
    "  --help                     show this text\n";

struct Cli {
    zvtest::Options options;
    std::vector<zvtest::Fault> faults;
    std::vector<std::pair<std::string, zvtest::ScriptedReply>> scripts;
    std::vector<std::pair<std::string, zvtest::RmcCommand>> rmc;
    std::vector<std::string> printSso;
    std::string makeCerts;
    bool redirectDownloads = false, noGzip = false, locksDisabled = false, log = false, chunked = false;
    bool refuseRmcRegistration = false;
    int searchInProgressPolls = 0;
    std::string proxyAuth, unlockRefusal;
    zvtest::UnauthorizedReply unauthorized = zvtest::UnauthorizedReply::Command401;
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "zvtestserver: " << message << "\nTry 'zvtestserver --help'.\n";
    std::exit(2);
}

std::uint16_t parsePort(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(text) > 65535)
        fail("not a port number: " + text);
    return static_cast<std::uint16_t>(std::stoul(text));
}

long parseNumber(const std::string& text, const std::string& what) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        fail(what + " is not a number: " + text);
    return std::stol(text);
}

/// "PATH[@N]:VALUE" -> path, nth, value (value may be absent when `needValue` is false).
void splitFault(const std::string& arg, bool needValue, std::string& path, int& nth, std::string& value) {
    std::string head = arg;
    if (needValue) {
        std::size_t colon = arg.rfind(':');
        if (colon == std::string::npos) fail("expected PATH:VALUE, got " + arg);
        head = arg.substr(0, colon);
        value = arg.substr(colon + 1);
    }
    std::size_t at = head.rfind('@');
    nth = 0;
    if (at != std::string::npos) {
        nth = static_cast<int>(parseNumber(head.substr(at + 1), "the request number"));
        head = head.substr(0, at);
    }
    if (head.empty() || head[0] != '/') fail("a request path starts with '/': " + head);
    path = head;
}

zvtest::Account& lastAccount(Cli& cli, const std::string& option) {
    if (cli.options.accounts.empty()) fail(option + " must follow --user NAME");
    return cli.options.accounts.back();
}

void setAccountKey(zvtest::Account& a, const std::string& key, const std::string& value) {
    if (key == "password") a.password = value;
    else if (key == "email") a.email = value;
    else if (key == "displayname" || key == "display-name") a.displayName = value;
    else if (key == "twofactor" || key == "two-factor") a.twoFactorCode = value;
    else if (key == "devicecode" || key == "device-code") a.deviceCode = value;
    else if (key == "deviceapproval" || key == "device-approval") {
        if (value == "user") a.deviceApproval = zvtest::DeviceApproval::User;
        else if (value == "admin") a.deviceApproval = zvtest::DeviceApproval::Admin;
        else fail("device approval is 'user' or 'admin', not " + value);
    } else {
        fail("unknown account setting: " + key);
    }
}

/// Config file: "key = value" lines; "#" comments; each "[account]" starts an account whose keys
/// are name, password, email, displayname, twofactor, devicecode, deviceapproval. Top-level keys:
/// root, bind, port, threads, https, cert, key, staging.
void readConfig(Cli& cli, const std::string& file) {
    std::ifstream in(file);
    if (!in) fail("cannot read the config file " + file);
    std::string line;
    bool inAccount = false;
    int lineNo = 0;
    auto trim = [](std::string s) {
        std::size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    while (std::getline(in, line)) {
        ++lineNo;
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line == "[account]") {
            cli.options.accounts.emplace_back();
            inAccount = true;
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) fail(file + ":" + std::to_string(lineNo) + ": expected key = value");
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (inAccount) {
            if (key == "name") cli.options.accounts.back().name = value;
            else setAccountKey(cli.options.accounts.back(), key, value);
        } else if (key == "root") cli.options.root = value;
        else if (key == "bind") cli.options.bindAddress = value;
        else if (key == "port") cli.options.port = parsePort(value);
        else if (key == "threads") cli.options.threads = static_cast<int>(parseNumber(value, "threads"));
        else if (key == "https") cli.options.https = value == "1" || value == "true" || value == "yes";
        else if (key == "cert") cli.options.certFile = value;
        else if (key == "key") cli.options.keyFile = value;
        else if (key == "staging") cli.options.stagingDir = value;
        else fail(file + ":" + std::to_string(lineNo) + ": unknown setting " + key);
    }
}

Cli parse(int argc, char** argv) {
    Cli cli;
    cli.options.logRequests = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= args.size()) fail(a + " needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "--root") cli.options.root = next();
        else if (a == "--config") readConfig(cli, next());
        else if (a == "--bind") cli.options.bindAddress = next();
        else if (a == "--port") cli.options.port = parsePort(next());
        else if (a == "--threads") cli.options.threads = static_cast<int>(parseNumber(next(), "threads"));
        else if (a == "--https") cli.options.https = true;
        else if (a == "--cert") cli.options.certFile = next();
        else if (a == "--key") cli.options.keyFile = next();
        else if (a == "--make-certs") cli.makeCerts = next();
        else if (a == "--staging") cli.options.stagingDir = next();
        else if (a == "--team-folders") cli.options.settings.teamFolderEnabled = true;
        else if (a == "--user") {
            cli.options.accounts.emplace_back();
            cli.options.accounts.back().name = next();
        } else if (a == "--password") lastAccount(cli, a).password = next();
        else if (a == "--email") lastAccount(cli, a).email = next();
        else if (a == "--display-name") lastAccount(cli, a).displayName = next();
        else if (a == "--two-factor") lastAccount(cli, a).twoFactorCode = next();
        else if (a == "--device-code") lastAccount(cli, a).deviceCode = next();
        else if (a == "--device-approval") setAccountKey(lastAccount(cli, a), "deviceapproval", next());
        else if (a == "--redirect-downloads") cli.redirectDownloads = true;
        else if (a == "--redirect-port") cli.options.redirectPort = parsePort(next());
        else if (a == "--no-gzip") cli.noGzip = true;
        else if (a == "--chunked") cli.chunked = true;
        else if (a == "--locks-disabled") cli.locksDisabled = true;
        else if (a == "--refuse-unlock") cli.unlockRefusal = next();
        else if (a == "--refuse-rmc-registration") cli.refuseRmcRegistration = true;
        else if (a == "--search-in-progress")
            cli.searchInProgressPolls = static_cast<int>(parseNumber(next(), "search-in-progress"));
        else if (a == "--proxy-auth") {
            cli.proxyAuth = next();
            if (cli.proxyAuth.find(':') == std::string::npos) fail("--proxy-auth wants USER:PASSWORD");
        } else if (a == "--unauthorized") {
            std::string m = next();
            if (m == "command401") cli.unauthorized = zvtest::UnauthorizedReply::Command401;
            else if (m == "html401") cli.unauthorized = zvtest::UnauthorizedReply::Html401;
            else if (m == "command200") cli.unauthorized = zvtest::UnauthorizedReply::Command200;
            else if (m == "empty200") cli.unauthorized = zvtest::UnauthorizedReply::Empty200;
            else fail("unknown --unauthorized mode " + m);
        } else if (a == "--rmc") {
            std::string v = next();
            std::size_t c1 = v.find(':'), c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
            if (c2 == std::string::npos) fail("--rmc wants CLIENT:CODE:MESSAGE[:PAYLOAD]");
            zvtest::RmcCommand cmd;
            cmd.remoteCommandId = v.substr(c1 + 1, c2 - c1 - 1);
            std::string rest = v.substr(c2 + 1);
            std::size_t c3 = rest.find(':');
            cmd.message = rest.substr(0, c3);
            if (c3 != std::string::npos) cmd.payload = rest.substr(c3 + 1);
            cli.rmc.emplace_back(v.substr(0, c1), cmd);
        } else if (a == "--script") {
            std::string v = next();
            std::size_t c1 = v.find(':'), c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
            if (c2 == std::string::npos) fail("--script wants PATH:STATUS:FILE");
            zvtest::ScriptedReply r;
            r.status = static_cast<int>(parseNumber(v.substr(c1 + 1, c2 - c1 - 1), "the status"));
            std::ifstream in(v.substr(c2 + 1), std::ios::binary);
            if (!in) fail("cannot read " + v.substr(c2 + 1));
            r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            cli.scripts.emplace_back(v.substr(0, c1), r);
        } else if (a == "--delay" || a == "--drop-after" || a == "--status" || a == "--truncate-xml" ||
                   a == "--chunked-no-last" || a == "--chunked-cut") {
            std::string path, value;
            int nth;
            splitFault(next(), true, path, nth, value);
            long n = parseNumber(value, a);
            const auto bytes = static_cast<std::size_t>(n);
            zvtest::Fault f = a == "--delay"             ? zvtest::Fault::delay(path, static_cast<int>(n))
                              : a == "--drop-after"      ? zvtest::Fault::dropAfterBytes(path, bytes)
                              : a == "--status"          ? zvtest::Fault::statusOverride(path, static_cast<int>(n))
                              : a == "--truncate-xml"    ? zvtest::Fault::truncateXml(path, bytes)
                              : a == "--chunked-no-last" ? zvtest::Fault::chunkedWithoutLastChunk(path, bytes)
                                                         : zvtest::Fault::chunkedCutInChunk(path, bytes);
            cli.faults.push_back(f.onNth(nth));
        } else if (a == "--drop-before-status" || a == "--malformed-xml" || a == "--expire-session") {
            std::string path, value;
            int nth;
            splitFault(next(), false, path, nth, value);
            zvtest::Fault f = a == "--drop-before-status" ? zvtest::Fault::dropBeforeStatus(path)
                              : a == "--malformed-xml"    ? zvtest::Fault::malformedXml(path)
                                                          : zvtest::Fault::expireSession(path);
            cli.faults.push_back(f.onNth(nth));
        } else if (a == "--fail-chunk") {
            cli.faults.push_back(zvtest::Fault::failUploadChunk(static_cast<int>(parseNumber(next(), a))));
        } else if (a == "--drop-uploads") {
            cli.faults.push_back(zvtest::Fault::dropUpload());
        } else if (a == "--log") cli.log = true;
        else if (a == "--print-sso") cli.printSso.push_back(next());
        else fail("unknown option " + a);
    }
    if (cli.options.root.empty()) fail("--root DIR is required");
    for (const auto& acc : cli.options.accounts) {
        if (acc.name.empty()) fail("an account has no name");
        // The name is a folder under --root: only a plain name stays inside it.
        if (acc.name == "." || acc.name == ".." || acc.name.find('/') != std::string::npos ||
            acc.name.find('\\') != std::string::npos)
            fail("account name " + acc.name + " is not a plain name (no '/', '.' or '..')");
        if (acc.password.empty() && acc.deviceCode.empty()) fail("account " + acc.name + " has no --password");
    }
    if (cli.options.accounts.empty()) fail("at least one --user NAME --password PW is required");
    return cli;
}

}  // namespace

int main(int argc, char** argv) {
    Cli cli = parse(argc, argv);
    try {
        if (!cli.makeCerts.empty()) {
            zvtest::TestCertificates certs = zvtest::makeTestCertificates(cli.makeCerts);
            std::cout << "test CA: " << certs.caCert << "\nserver certificate: " << certs.serverCert
                      << "\nserver key: " << certs.serverKey << "\nuntrusted certificate: " << certs.untrustedCert
                      << "\n";
            if (cli.options.certFile.empty()) {
                cli.options.certFile = certs.serverCert;
                cli.options.keyFile = certs.serverKey;
            }
        }
        if (cli.options.https && (cli.options.certFile.empty() || cli.options.keyFile.empty()))
            fail("--https needs --cert and --key, or --make-certs DIR");
        std::mutex printMutex;
        if (cli.log)
            cli.options.observer = [&printMutex](const zvtest::LoggedRequest& r) {
                std::lock_guard<std::mutex> lock(printMutex);
                std::cout << r.method << " " << r.target << std::endl;
            };

        // Block the stop signals before any thread starts, so that only sigwait sees them.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        zvtest::TestServer server(cli.options);
        for (const auto& f : cli.faults) server.addFault(f);
        for (const auto& [path, reply] : cli.scripts) server.script(path, reply);
        for (const auto& [client, cmd] : cli.rmc) server.queueRmcCommand(client, cmd);
        server.setRedirectDownloads(cli.redirectDownloads);
        server.setGzipListings(!cli.noGzip);
        server.setChunkedReplies(cli.chunked);
        server.setLocksDisabled(cli.locksDisabled);
        server.setUnlockRefusal(cli.unlockRefusal);
        server.setRmcRegistrationRefused(cli.refuseRmcRegistration);
        server.setSearchInProgressPolls(cli.searchInProgressPolls);
        server.setUnauthorizedReply(cli.unauthorized);
        if (!cli.proxyAuth.empty()) {
            std::size_t colon = cli.proxyAuth.find(':');
            server.setProxyCredentials(cli.proxyAuth.substr(0, colon), cli.proxyAuth.substr(colon + 1));
        }
        server.start();
        std::cout << "zvtestserver listening on " << server.baseUrl() << " (serving " << server.root() << ")\n";
        if (server.redirectPort()) std::cout << "redirected downloads on " << server.redirectBaseUrl() << "\n";
        for (const auto& user : cli.printSso) std::cout << "sso cookie for " << user << ": " << server.mintSsoCookie(user) << "\n";
        std::cout << std::flush;

        int sig = 0;
        sigwait(&stopSignals, &sig);
        std::cout << "zvtestserver stopping\n" << std::flush;
        server.stop();
    } catch (const Poco::Exception& e) {
        std::cerr << "zvtestserver: " << e.displayText() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "zvtestserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
