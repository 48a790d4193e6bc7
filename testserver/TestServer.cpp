// The stand-in server's plumbing: listeners, the request path every request takes (log, proxy
// check, faults, scripts, built-in handler, sending), and the control API.

#include "testserver/TestServer.h"

#include <Poco/Base64Encoder.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/StreamCopier.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testserver/TestServerImpl.h"

namespace fs = std::filesystem;

namespace zvtest {

namespace {

// Runs the HTTP side of the test server and the API through which tests steer it. Poco asks a
// Factory for a Handler per request, and the Handler passes it to Impl::handle, which reads and
// logs the request, picks faults and scripted replies, finds the session, dispatches and sends the
// reply. Handlers run on many threads; what they share with the control methods is guarded by
// stateMutex_, which is not held while a reply is built by dispatch or sent. lifeMutex_ orders
// start and stop, stopMutex_ wakes delayed requests, and goAwayMutex_ guards the thread that stops
// the server from within.
class Handler : public Poco::Net::HTTPRequestHandler {
public:
    Handler(TestServer::Impl& impl, const std::string& listener) : impl_(impl), listener_(listener) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        impl_.handle(listener_, request, response);
    }

private:
    TestServer::Impl& impl_;
    std::string listener_;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    Factory(TestServer::Impl& impl, const std::string& listener) : impl_(impl), listener_(listener) {}
    // The Poco server deletes the handler after the request. Impl is held by reference, so it must
    // outlive the listeners; its destructor stops them first.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new Handler(impl_, listener_);
    }

private:
    TestServer::Impl& impl_;
    std::string listener_;
};

// SSL setup is global to the process, so call_once keeps several servers or restarts in one
// program from repeating it.
void initSslOnce() {
    static std::once_flag once;
    std::call_once(once, [] { Poco::Net::initializeSSL(); });
}

/// Splits a request target into decoded path and raw query; absolute form ("http://h:p/x?y") too.
void splitTarget(LoggedRequest& req) {
    std::string rest = req.target;
    std::size_t scheme = rest.find("://");
    if (!rest.empty() && rest[0] != '/' && scheme != std::string::npos) {
        req.absoluteForm = true;
        std::size_t slash = rest.find('/', scheme + 3);
        rest = slash == std::string::npos ? "/" : rest.substr(slash);
    }
    // The split at '?' comes before decoding, so an encoded %3F stays part of the path. The query
    // stays raw because parseForm needs its separators still distinguishable from encoded ones.
    std::size_t q = rest.find('?');
    std::string rawPath = q == std::string::npos ? rest : rest.substr(0, q);
    req.query = q == std::string::npos ? "" : rest.substr(q + 1);
    req.path = percentDecode(rawPath);
}

// Looks through all Cookie headers and returns the first match. The header name ignores case, the
// cookie name does not. The value runs from the first '=' to the ';', so "a=b=c" yields "b=c". A
// missing cookie and an empty one both give "".
std::string cookieValue(const LoggedRequest& req, const std::string& name) {
    for (const auto& h : req.headers) {
        if (!detail::iequals(h.first, "Cookie")) continue;
        std::string text = h.second;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find(';', start);
            if (end == std::string::npos) end = text.size();
            std::string piece = text.substr(start, end - start);
            std::size_t b = piece.find_first_not_of(' ');
            if (b != std::string::npos) piece = piece.substr(b);
            std::size_t eq = piece.find('=');
            if (eq != std::string::npos && piece.substr(0, eq) == name) return piece.substr(eq + 1);
            start = end + 1;
        }
    }
    return "";
}

std::string basicCredentials(const std::string& user, const std::string& password) {
    std::ostringstream out;
    Poco::Base64Encoder enc(out);
    // Without this the encoder breaks long output into lines, and long credentials would not equal
    // the client's header. close() below writes the last group with its padding. Example: "u" and
    // "p" give "Basic dTpw".
    enc.rdbuf()->setLineLength(0);
    enc << user << ":" << password;
    enc.close();
    return "Basic " + out.str();
}

// For a body in memory, count must not exceed body.size(); sendReply takes care of that. File
// bodies start at fileOffset, which is how a range is sent.
void writeBody(std::ostream& out, const Reply& reply, std::uint64_t count) {
    if (!reply.file) {
        out.write(reply.body.data(), static_cast<std::streamsize>(count));
        return;
    }
    std::vector<char> buf(256 * 1024);
    std::uint64_t at = reply.fileOffset;
    while (count > 0 && out) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, buf.size()));
        // pread takes the offset as an argument and leaves the descriptor's own position alone. It
        // may return fewer bytes than asked, so the loop advances by what it got; a signal that
        // interrupts it just means another try.
        ssize_t got = ::pread(reply.file->fd, buf.data(), n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the file was truncated in place: the client sees a short body
        out.write(buf.data(), got);
        at += static_cast<std::uint64_t>(got);
        count -= static_cast<std::uint64_t>(got);
    }
}

/// How a reply is framed on the wire.
struct Framing {
    std::optional<std::size_t> dropAfter;  ///< Content-Length announced, only this many body bytes, close
    bool chunked = false;                  ///< Transfer-Encoding: chunked, whole
    std::optional<Fault> chunkCut;         ///< chunked and cut by this fault
};

// sendBytes may take only part of the data, hence the loop. If it reports that nothing was sent,
// the rest is given up silently.
void sendAll(Poco::Net::StreamSocket& socket, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const int n = socket.sendBytes(bytes.data() + at, static_cast<int>(bytes.size() - at));
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

// Chunk sizes are hexadecimal without a prefix: 255 becomes "ff".
std::string hexSize(std::size_t n) {
    std::ostringstream out;
    out << std::hex << n;
    return out.str();
}

/// A chunked reply cut as `fault` says, written by hand: the library's chunked stream would always
/// end with the last chunk. The body is in memory (faults materialise file bodies).
void sendCutChunked(Poco::Net::StreamSocket& socket, const Reply& reply, const Fault& fault) {
    std::string wire = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       Poco::Net::HTTPResponse::getReasonForStatus(
                           static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status)) +
                       "\r\n";
    bool hasType = false;
    // Headers that describe length, encoding or connection are left out, since this function
    // writes its own and two framings in one reply would contradict each other.
    for (const auto& h : reply.headers) {
        if (detail::iequals(h.first, "Content-Length") || detail::iequals(h.first, "Transfer-Encoding") ||
            detail::iequals(h.first, "Connection"))
            continue;
        if (detail::iequals(h.first, "Content-Type")) hasType = true;
        wire += h.first + ": " + h.second + "\r\n";
    }
    if (!hasType && !reply.contentType.empty()) wire += "Content-Type: " + reply.contentType + "\r\n";
    wire += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    const std::string& body = reply.body;
    // Example with a body of 10 bytes and fault.bytes 4: the first chunk is complete with 4 bytes.
    // A cut inside a chunk then announces 6 and sends 3. Without that kind, the reply simply stops
    // after the first chunk.
    const std::size_t first = std::min(fault.bytes, body.size());
    // A chunk of size 0 would be the regular end of the body, so an empty first chunk is not
    // written. For the same reason the cut chunk below announces 1 when nothing is left.
    if (first > 0) wire += hexSize(first) + "\r\n" + body.substr(0, first) + "\r\n";
    if (fault.kind == FaultKind::ChunkedCutInChunk) {
        const std::size_t rest = body.size() - first;
        wire += hexSize(rest > 0 ? rest : 1) + "\r\n" + body.substr(first, rest / 2);
    }
    sendAll(socket, wire);
}

/// Writes `reply` framed as `framing` says; `drop` closes the connection after a cut reply. A
/// client that went away is not an error here.
template <typename Drop>
void sendReply(Poco::Net::HTTPServerResponse& response, Poco::Net::StreamSocket& socket, const Reply& reply,
               const Framing& framing, Drop drop) {
    try {
        // A cut chunked reply bypasses the response object and writes to the socket itself, so it
        // takes precedence over the other framing settings.
        if (framing.chunkCut) {
            sendCutChunked(socket, reply, *framing.chunkCut);
            drop();
            return;
        }
        response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
        bool hasType = false;
        // Length and encoding are decided below from the real body. add() rather than set() keeps
        // repeated headers, such as several cookies.
        for (const auto& h : reply.headers) {
            if (detail::iequals(h.first, "Content-Length") || detail::iequals(h.first, "Transfer-Encoding"))
                continue;
            if (detail::iequals(h.first, "Content-Type")) hasType = true;
            response.add(h.first, h.second);
        }
        if (!hasType && !reply.contentType.empty()) response.setContentType(reply.contentType);
        const std::optional<std::size_t>& dropAfter = framing.dropAfter;
        std::uint64_t length = reply.file ? reply.fileLength : reply.body.size();
        // A reply that is to be cut after some bytes needs a Content-Length, so dropAfter
        // overrides chunked. With a body of 1000 bytes and dropAfter 10, the client is promised
        // 1000 and gets 10. If dropAfter exceeds the length, the whole body goes out and the
        // connection still closes.
        if (framing.chunked && !dropAfter)
            response.setChunkedTransferEncoding(true);  // the last chunk goes out when the response ends
        else
            response.setContentLength64(static_cast<Poco::Int64>(length));
        if (dropAfter) response.setKeepAlive(false);
        std::ostream& out = response.send();
        writeBody(out, reply, dropAfter ? std::min<std::uint64_t>(*dropAfter, length) : length);
        // The bytes must leave the stream buffer before drop() shuts the socket down, or the
        // client would see fewer than asked for.
        out.flush();
        if (dropAfter) drop();
    } catch (const std::exception&) {
        // Bytes may already be on the wire, so no error reply can follow; closing is the one clear
        // signal left.
        drop();
    }
}

}  // namespace

// Size and type come from the open descriptor, not from the path. If an upload renames a new file
// over the path meanwhile, this object still refers to the old file with its matching size. A
// folder, a missing file or a failed fstat gives nullptr, and the destructor closes what was
// opened.
std::shared_ptr<const OpenFile> OpenFile::open(const fs::path& path) {
    auto f = std::make_shared<OpenFile>();
    f->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (f->fd < 0 || ::fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    f->size = static_cast<std::uint64_t>(st.st_size);
    return f;
}

OpenFile::~OpenFile() {
    if (fd >= 0) ::close(fd);
}

// Form fields win over query fields, and the first of several equal names counts. "" can mean
// missing or empty; has() tells the two apart.
std::string Call::value(const std::string& name) const {
    for (const auto& f : form)
        if (f.first == name) return f.second;
    for (const auto& f : query)
        if (f.first == name) return f.second;
    return "";
}

bool Call::has(const std::string& name) const {
    for (const auto& f : form)
        if (f.first == name) return true;
    for (const auto& f : query)
        if (f.first == name) return true;
    return false;
}

// Only checks and copies the options; folders and sockets wait for start(). If two accounts share
// a name, the later one replaces the earlier.
TestServer::Impl::Impl(Options options) : opt_(std::move(options)), random_(std::random_device{}()) {
    if (opt_.root.empty()) throw std::invalid_argument("zvtestserver: the backing folder (root) is required");
    for (const auto& a : opt_.accounts) {
        if (a.name.empty()) throw std::invalid_argument("zvtestserver: an account has no name");
        accounts_[a.name] = a;
    }
    // Poco keeps a connection on one thread for its whole life, idle keep-alive time included, so
    // too few threads would leave new clients waiting behind idle ones.
    if (opt_.threads < 16) opt_.threads = 16;
}

// A handler that was still finishing during stop() may have started another go-away thread, so it
// is joined once more: destroying a joinable std::thread ends the program. The staging folder goes
// last, when no handler uses it, and only if start() made it. The error code keeps remove_all from
// throwing in a destructor.
TestServer::Impl::~Impl() {
    stop();
    joinGoAway();
    if (ownStaging_ && !staging_.empty()) {
        std::error_code ec;
        fs::remove_all(staging_, ec);
    }
}

// Existing folders are left as they are, so this can run at each start. The lock is for accounts_,
// which addAccount may change from another thread.
void TestServer::Impl::createAreaFolders() {
    fs::create_directories(root_ / "SHARED");
    fs::create_directories(root_ / "EXTERNAL");
    if (opt_.settings.teamFolderEnabled) fs::create_directories(root_ / "SHARED" / opt_.settings.teamFolderAccount);
    std::lock_guard<std::mutex> lock(stateMutex_);
    for (const auto& [name, account] : accounts_) fs::create_directories(root_ / name);
}

// Binds, configures and starts one listener. Port 0 lets the system choose, so l.port is read back
// from the bound socket. It throws before l is changed if the certificate is missing or the
// address is taken.
void TestServer::Impl::openListener(Listener& l, bool https, std::uint16_t port) {
    Poco::Net::SocketAddress address(opt_.bindAddress, port);
    std::unique_ptr<Poco::Net::ServerSocket> socket;
    if (https) {
        if (opt_.certFile.empty() || opt_.keyFile.empty())
            throw std::invalid_argument("zvtestserver: https needs a certificate file and a key file");
        initSslOnce();
        Poco::Net::Context::Ptr context = new Poco::Net::Context(
            Poco::Net::Context::TLS_SERVER_USE, opt_.keyFile, opt_.certFile, "", Poco::Net::Context::VERIFY_NONE, 9,
            false, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
        socket = std::make_unique<Poco::Net::SecureServerSocket>(context);
    } else {
        socket = std::make_unique<Poco::Net::ServerSocket>();
    }
    // The address may be taken again at once after a stop, but never shared with a listener
    // still on it (SO_REUSEPORT would let a second server take half of the first one's requests).
    try {
        socket->bind(address, true, false);
    } catch (const Poco::Exception& e) {
        throw std::runtime_error("cannot listen on " + address.toString() + ": address in use or not available (" +
                                 e.displayText() + ")");
    }
    socket->listen(128);
    // A program a test starts must not inherit the listener: it would keep the port listening
    // after stop(), and a restart on the same port would fail.
    ::fcntl(socket->impl()->sockfd(), F_SETFD, FD_CLOEXEC);
    // The parameters are reference-counted and passed on to the server, so they are not deleted
    // here. A keep-alive request limit of 0 means no limit; an idle connection closes after 5
    // seconds.
    auto params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(opt_.threads);
    params->setMaxQueued(512);
    params->setKeepAlive(true);
    params->setMaxKeepAliveRequests(0);
    params->setKeepAliveTimeout(Poco::Timespan(5, 0));
    params->setTimeout(Poco::Timespan(60, 0));
    params->setServerName("zvtestserver");
    params->setSoftwareVersion("zvtestserver");
    l.https = https;
    // Each listener has its own pool, so stopListeners can wait for exactly this listener's
    // handlers.
    l.pool = std::make_unique<Poco::ThreadPool>(2, opt_.threads + 4, 60, 0);
    // The server keeps its own handle on the socket, so the local one may go away at the end. It
    // also takes over the Factory, but only refers to the pool, which must therefore be destroyed
    // after it.
    l.server = std::make_unique<Poco::Net::HTTPServer>(new Factory(*this, l.name), *l.pool, *socket, params);
    l.port = socket->address().port();
    l.server->start();
}

void TestServer::Impl::joinGoAway() {
    // The thread is moved out under the lock but joined without it. The go-away thread waits for
    // running handlers, and such a handler may itself need goAwayMutex_ at the end of handle();
    // joining with the lock held could block all three. A second call finds nothing to join.
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(goAwayMutex_);
        t = std::move(goAwayThread_);
    }
    if (t.joinable()) t.join();
}

void TestServer::Impl::start() {
    // A go-away stop may still be under way. Without waiting for it, running_ could still be true
    // and start() would return although the server is about to stop.
    joinGoAway();
    std::lock_guard<std::mutex> life(lifeMutex_);
    if (running_) return;
    fs::create_directories(opt_.root);
    // canonical() needs an existing folder, hence the creation first. Both root and staging are
    // made canonical so that symbolic links cannot hide one lying inside the other.
    root_ = fs::canonical(opt_.root);
    if (opt_.stagingDir.empty()) {
        std::string templ = (fs::temp_directory_path() / "zvtestserver-staging-XXXXXX").string();
        // mkdtemp replaces the X characters in templ itself, so templ holds the real folder name
        // afterwards.
        if (!mkdtemp(templ.data())) throw std::runtime_error("zvtestserver: cannot create a staging folder");
        staging_ = fs::canonical(templ);
        ownStaging_ = true;
    } else {
        fs::create_directories(opt_.stagingDir);
        staging_ = fs::canonical(opt_.stagingDir);
    }
    // With root /a/root, staging /a/st gives "../st" and passes; /a/root/st gives "st" and the
    // same folder gives ".", and both are refused. Half-finished uploads must not appear in the
    // served tree.
    auto rel = staging_.lexically_relative(root_);
    if (!rel.empty() && *rel.begin() != "..")
        throw std::invalid_argument("zvtestserver: the staging folder must lie outside the backing folder");
    createAreaFolders();
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        // Left set from an earlier stop, this would make a Delay fault end at once with a dropped
        // connection.
        stopping_ = false;
    }
    // These names appear in the request log, and handle() compares with "redirect" to decide
    // whether a download ticket may sign a request in.
    main_.name = "main";
    redirect_.name = "redirect";
    // The second listener opens first: the main listener's handlers read its address.
    // A restart takes the ports it had: the client keeps its configured address.
    if (opt_.redirectListener)
        openListener(redirect_, opt_.redirectHttps, opt_.redirectPort ? opt_.redirectPort : redirect_.port);
    try {
        openListener(main_, opt_.https, opt_.port ? opt_.port : main_.port);
    } catch (...) {
        // A failed start must leave nothing listening, so the second listener, already running, is
        // taken down again.
        if (redirect_.server) {
            redirect_.server->stopAll(true);
            redirect_.pool->joinAll();
            redirect_.server.reset();
            redirect_.pool.reset();
            redirect_.port = 0;
        }
        throw;
    }
    // A GoAway fault sets gone_, and it stays set through the stop. If it were not cleared, the
    // restarted server would go on dropping connections.
    gone_ = false;
    running_ = true;
}

void TestServer::Impl::stop() {
    joinGoAway();
    stopListeners();
}

// Runs from stop() and from the go-away thread; lifeMutex_ lets one through and the other then
// finds running_ false. Do not call it on a handler's own thread: joinAll would wait for that very
// handler.
void TestServer::Impl::stopListeners() {
    std::lock_guard<std::mutex> life(lifeMutex_);
    if (!running_) return;
    {
        // Set under the mutex that the Delay fault waits with, so a request about to wait cannot
        // miss the change.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopChanged_.notify_all();
    // Each listener's acceptor notices the stop only at its next poll: stop both at once.
    std::vector<std::thread> stoppers;
    for (Listener* l : {&main_, &redirect_})
        if (l->server) stoppers.emplace_back([l] { l->server->stopAll(true); });
    for (auto& t : stoppers) t.join();
    for (Listener* l : {&main_, &redirect_}) {
        if (!l->server) continue;
        // Handlers must be finished before the server object goes, and the server before its pool.
        // The ports stay recorded, so a restart can take them again.
        l->pool->joinAll();
        l->server.reset();
        l->pool.reset();
    }
    running_ = false;
}

// Gives two digits per byte: 0xa7 becomes "a7", and 16 bytes make 32 characters. The generator has
// no lock of its own; newSession calls this with stateMutex_ held.
std::string TestServer::Impl::randomHex(std::size_t bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        auto v = random_() & 0xff;
        out += digits[v >> 4];
        out += digits[v & 0xf];
    }
    return out;
}

// Takes stateMutex_ itself, so the caller must not hold it. Sessions are keyed by hash, so one
// account can have several at once.
TestServer::Impl::Session TestServer::Impl::newSession(const std::string& user) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!accounts_.count(user)) throw std::invalid_argument("zvtestserver: unknown account " + user);
    Session s{user, randomHex(16), randomHex(8)};
    sessions_[s.hash] = s;
    return s;
}

// The three parts are joined with commas, while cookieValue splits at semicolons, so this text is
// not yet a Cookie header.
std::string TestServer::Impl::ssoCookie(const std::string& user) {
    Session s = newSession(user);
    return "morvix-login-user=" + s.user + ",morvix-login-hash=" + s.hash + ",morvix-login-seed=" + s.seed;
}

// Handles one request from start to end on a pool thread, many at a time. The order matters: log,
// proxy check, faults that act before handling, script or dispatch, faults that alter the reply,
// sending. An early return sends no regular reply and leaves out the later steps.
void TestServer::Impl::handle(const std::string& listener, Poco::Net::HTTPServerRequest& http,
                              Poco::Net::HTTPServerResponse& response) {
    LoggedRequest req;
    req.method = http.getMethod();
    req.target = http.getURI();
    req.listener = listener;
    req.clientAddress = http.clientAddress().toString();
    for (const auto& h : http) req.headers.emplace_back(h.first, h.second);
    // If the announced length is already too large, the body is not read at all. Bodies without a
    // length are checked after each read below, so the buffer can pass the limit by at most one
    // read of 65536 bytes. A body of exactly maxBodyBytes is accepted.
    bool tooLarge = http.hasContentLength() && static_cast<std::uint64_t>(http.getContentLength64()) > opt_.maxBodyBytes;
    try {
        std::istream& in = http.stream();
        char buf[65536];
        while (!tooLarge && in) {
            in.read(buf, sizeof buf);
            req.body.append(buf, static_cast<std::size_t>(in.gcount()));
            tooLarge = req.body.size() > opt_.maxBodyBytes;
        }
    } catch (const std::exception&) {
        return;  // the client went away while sending its body
    }
    if (tooLarge) {
        req.body.clear();
        // Part of the body may still be unread, and on a kept connection it would be taken for the
        // next request. Requests refused here do not reach the observer, the log or the fault
        // counters.
        response.setKeepAlive(false);
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_REQUESTENTITYTOOLARGE);
        response.setContentType("text/xml; charset=utf-8");
        const std::string body = commandXml("0", "Request body too large");
        try {
            response.sendBuffer(body.data(), body.size());
        } catch (const std::exception&) {
        }
        return;
    }
    splitTarget(req);
    // Called outside stateMutex_, so the observer can use the control API, and possibly from
    // several threads at once.
    if (opt_.observer) opt_.observer(req);
    // Logged before the reply is sent, so a client that has its answer finds its request in
    // requests().
    if (opt_.logRequests) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        log_.push_back(req);
        logChanged_.notify_all();
    }

    // Poco's server creates requests of this type; the cast reaches the raw socket, which the
    // public interface does not offer. shutdown() ends both directions, and it may throw if the
    // client has already left.
    auto& socket = static_cast<Poco::Net::HTTPServerRequestImpl&>(http).socket();
    auto drop = [&] {
        response.setKeepAlive(false);
        try {
            socket.shutdown();
        } catch (...) {
        }
    };

    if (gone_) {
        drop();  // going away: nothing more is handled
        return;
    }

    // Proxy check, faults and scripts are read in one go.
    std::vector<Fault> hits;
    std::optional<ScriptedReply> scripted;
    bool proxyRefused = false;
    Framing framing;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        framing.chunked = chunkedReplies_;
        // Applies to absolute-form targets, the form a client sends to a proxy, and only while a
        // proxy user is set. The header must match exactly.
        if (req.absoluteForm && !proxyUser_.empty() &&
            req.header("Proxy-Authorization") != basicCredentials(proxyUser_, proxyPassword_))
            proxyRefused = true;
        for (auto& rule : faults_) {
            if (!rule.fault.path.empty() && rule.fault.path != req.path) continue;
            // Each rule counts the requests that match its path, an empty path matching any. With
            // nth 2 the second match is hit and no other; with nth 0 each one is. A request
            // refused by the proxy check is counted too.
            ++rule.seen;
            if (rule.fault.nth == 0 || rule.fault.nth == rule.seen) hits.push_back(rule.fault);
        }
        // A queued reply goes before the fixed script and is used up. When the last one is taken
        // the entry disappears, and the fixed script, if there is one, answers again.
        auto seq = sequences_.find(req.path);
        if (seq != sequences_.end() && !seq->second.empty()) {
            scripted = seq->second.front();
            seq->second.pop_front();
            if (seq->second.empty()) sequences_.erase(seq);
        } else if (auto s = scripts_.find(req.path); s != scripts_.end()) {
            scripted = s->second;
        }
    }

    Reply reply;
    if (proxyRefused) {
        reply.status = 407;
        reply.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"zvtestserver\"");
        reply.body = commandXml("0", "Proxy authentication required");
        // The proxy refusal stands for a server the request never reached, so faults and scripts
        // must not change it.
        hits.clear();
        scripted.reset();
    }
    Call call{req, {}, parseForm(req.query), "", "", false, "", false};
    // First pass: faults that act before the request is handled or that steer how it is handled
    // and framed. Those that alter a finished reply follow in the second pass.
    for (const auto& f : hits) {
        switch (f.kind) {
            case FaultKind::DropBeforeStatus: drop(); return;
            case FaultKind::Delay: {
                // A stop must not wait out the delay: the program would ignore SIGTERM that long.
                std::unique_lock<std::mutex> lock(stopMutex_);
                // Returns true if the server began to stop during the delay, and then the request
                // is dropped instead of answered. The lock is released first so that socket work
                // does not hold up other delayed requests.
                if (stopChanged_.wait_for(lock, std::chrono::milliseconds(f.delayMs), [this] { return stopping_; })) {
                    lock.unlock();
                    drop();
                    return;
                }
                break;
            }
            case FaultKind::ExpireSession: {
                // Happens before the session lookup below, so this very request already finds its
                // session gone.
                std::lock_guard<std::mutex> lock(stateMutex_);
                sessions_.erase(cookieValue(req, "morvix-login-hash"));
                break;
            }
            case FaultKind::DropAfterBytes: framing.dropAfter = f.bytes; break;
            case FaultKind::FailUploadChunk:
                call.failUpload = true;
                call.failUploadBody = f.body;
                break;
            case FaultKind::DropUpload: call.dropUpload = true; break;
            default: break;
        }
    }

    if (!proxyRefused) {
        // A scripted reply skips the session check and the built-in handler. The default content
        // type is cleared so that the scripted headers alone decide it.
        if (scripted) {
            reply.status = scripted->status;
            reply.headers = scripted->headers;
            reply.body = scripted->body;
            reply.contentType.clear();
        } else {
            std::string contentType = http.get("Content-Type", "");
            // A multipart body carries file bytes and is not form text, so the form stays empty
            // and the upload code reads the raw body.
            if (contentType.rfind("multipart/", 0) != 0) call.form = parseForm(req.body);
            {
                std::lock_guard<std::mutex> lock(stateMutex_);
                auto s = sessions_.find(cookieValue(req, "morvix-login-hash"));
                std::string cookieUser = cookieValue(req, "morvix-login-user");
                // The hash finds the session; the user cookie may be missing, but if present it
                // must name the same account. Only the second listener falls back to a ticket,
                // because cookies do not follow a redirect to another origin.
                if (s != sessions_.end() && (cookieUser.empty() || cookieUser == s->second.user)) {
                    call.user = s->second.user;
                    call.sessionHash = s->first;
                } else if (listener == "redirect") {
                    redeemDownloadTicket(call);
                }
            }
            try {
                reply = dispatch(call);
            } catch (const std::exception& e) {
                // Starts from a fresh reply so that nothing half-filled before the exception is
                // sent along.
                reply = Reply{};
                reply.status = 500;
                reply.body = commandXml("0", std::string("Internal error: ") + e.what());
            }
        }
    }

    // Second pass: the handler has already done its work, so a changed status or a cut body does
    // not undo an upload or a delete. The client sees a failure for something that happened.
    for (const auto& f : hits) {
        // Reads a file body into memory so that it can be cut. Once reply.file is reset, sendReply
        // takes length and bytes from body.
        auto materialise = [&reply] {
            if (!reply.file) return;
            std::ostringstream out;
            writeBody(out, reply, reply.fileLength);
            reply.body = out.str();
            reply.file.reset();
        };
        switch (f.kind) {
            case FaultKind::Status: reply.status = f.status; break;
            case FaultKind::MalformedXml:
                // Without this reset the file would be sent in place of the broken XML. The
                // closing tag does not match its opening tag, so an XML parser must reject the
                // text.
                reply.file.reset();
                reply.body = "<?xml version=\"1.0\"?>\n<commands><command><result>1</result></comand>";
                break;
            case FaultKind::TruncateXml:
                materialise();
                if (reply.body.size() > f.bytes) reply.body.resize(f.bytes);
                break;
            case FaultKind::ChunkedWithoutLastChunk:
            case FaultKind::ChunkedCutInChunk:
                materialise();
                framing.chunkCut = f;
                break;
            default: break;
        }
    }

    // Gone before the reply leaves: a client that sends its next request the moment this reply
    // arrives must already find the server gone.
    bool goingAway = false;
    for (const auto& f : hits)
        if (f.kind == FaultKind::GoAway) {
            // exchange returns the old value, so of several requests hit at the same time only one
            // starts the stop.
            goingAway = !gone_.exchange(true);
            break;
        }
    sendReply(response, socket, reply, framing, drop);
    if (goingAway) {
        // Stopped from another thread: stopping waits for this handler to return.
        std::lock_guard<std::mutex> lock(goAwayMutex_);
        if (!goAwayThread_.joinable()) goAwayThread_ = std::thread([this] { stopListeners(); });
    }
}

// The caller must hold stateMutex_, which guards downloadTickets_. An entry holds the user and the
// target the ticket was made for.
void TestServer::Impl::redeemDownloadTicket(Call& call) {
    const std::string ticket = call.value("ticket");
    auto t = downloadTickets_.find(ticket);
    if (ticket.empty() || t == downloadTickets_.end()) return;
    // Good for the download it was made for, once: the target minus its own "ticket" field.
    std::string target = call.req.target;
    if (call.req.absoluteForm) target = target.substr(target.find('/', target.find("://") + 3));
    const std::string suffix = "ticket=" + ticket;
    if (target.size() > suffix.size() + 1 && target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0)
        target.resize(target.size() - suffix.size() - 1);
    if (target == t->second.second) call.user = t->second.first;
    // Erased even when the target did not match, so a ticket tried on the wrong download is spent
    // too.
    downloadTickets_.erase(t);
}

// Takes stateMutex_ itself and must not be called with it held. The modes cover the ways a client
// may meet an expired session: a 401 with XML, a 401 with HTML that is not well-formed XML, a
// refusal without an error status, and an empty list that looks like success.
Reply TestServer::Impl::unauthorized() const {
    UnauthorizedReply mode;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        mode = unauthorizedReply_;
    }
    Reply r;
    switch (mode) {
        case UnauthorizedReply::Command401:
            r.status = 401;
            r.body = commandXml("0", "Session expired");
            break;
        case UnauthorizedReply::Html401:
            r.status = 401;
            r.contentType = "text/html; charset=utf-8";
            r.body = "<!DOCTYPE html>\n<html><head><title>401 Unauthorized</title></head><body><p>Session expired<br>"
                     "</body></html>\n";
            break;
        case UnauthorizedReply::Command200: r.body = commandXml("0", "Session expired"); break;
        case UnauthorizedReply::Empty200: r.body = recordsXml("entries", "entry", {}); break;
    }
    return r;
}

// ---- TestServer: forwards to Impl ----

TestServer::TestServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here, where Impl is a complete type, as unique_ptr needs that to delete it.
TestServer::~TestServer() = default;

void TestServer::start() { impl_->start(); }
void TestServer::stop() { impl_->stop(); }
bool TestServer::running() const { return impl_->running_; }
std::uint16_t TestServer::port() const { return impl_->main_.port; }
// Names the loopback address whatever bindAddress says. The port is known once start() has run and
// is kept after a stop.
std::string TestServer::baseUrl() const {
    return std::string(impl_->main_.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->main_.port);
}
std::uint16_t TestServer::redirectPort() const { return impl_->redirect_.port; }
std::string TestServer::redirectBaseUrl() const {
    if (!impl_->redirect_.port) return "";
    return std::string(impl_->redirect_.https ? "https" : "http") + "://127.0.0.1:" +
           std::to_string(impl_->redirect_.port);
}
// Before the first start this is the option made absolute; afterwards it is the canonical path,
// which can differ where links are involved.
std::string TestServer::root() const {
    return impl_->root_.empty() ? fs::absolute(impl_->opt_.root).string() : impl_->root_.string();
}

// The file need not exist, so tests can ask for the place where one must not appear. A path the
// server would not accept throws.
std::string TestServer::localPath(const std::string& serverPath) const {
    Resolved r = impl_->resolve(serverPath, "");
    if (!r.ok()) throw std::invalid_argument("zvtestserver: " + r.error);
    return r.local.string();
}

void TestServer::addAccount(const Account& account) {
    if (account.name.empty()) throw std::invalid_argument("zvtestserver: an account has no name");
    {
        std::lock_guard<std::mutex> lock(impl_->stateMutex_);
        impl_->accounts_[account.name] = account;
    }
    // Before start() the folder is left to createAreaFolders. The lock is released by now, so disk
    // work does not hold up requests.
    if (impl_->running_) fs::create_directories(impl_->root_ / account.name);
}

std::string TestServer::mintSsoCookie(const std::string& user) { return impl_->ssoCookie(user); }

void TestServer::expireSessions(const std::string& user) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    // erase returns the next element, so the loop never advances an iterator that has just become
    // invalid.
    for (auto it = impl_->sessions_.begin(); it != impl_->sessions_.end();)
        it = it->second.user == user ? impl_->sessions_.erase(it) : std::next(it);
}

void TestServer::expireSession(const std::string& hash) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->sessions_.erase(hash);
}

std::size_t TestServer::sessionCount(const std::string& user) const {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    std::size_t n = 0;
    for (const auto& s : impl_->sessions_) n += s.second.user == user;
    return n;
}

void TestServer::approveDevice(const std::string& user) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->approvedDevices_.insert(user);
}

void TestServer::setDeviceSessionTimedOut(const std::string& user, bool timedOut) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    if (timedOut)
        impl_->timedOutDevices_.insert(user);
    else
        impl_->timedOutDevices_.erase(user);
}

void TestServer::setUnauthorizedReply(UnauthorizedReply reply) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->unauthorizedReply_ = reply;
}

std::vector<RemoteClient> TestServer::remoteClients() const {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    return impl_->remoteClients_;
}

// Returns a copy made under the lock, so a test can walk through it while handlers go on logging.
std::vector<LoggedRequest> TestServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    return impl_->log_;
}

std::vector<LoggedRequest> TestServer::requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    std::vector<LoggedRequest> out;
    for (const auto& r : impl_->log_)
        if (r.path == path) out.push_back(r);
    return out;
}

void TestServer::clearRequests() {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->log_.clear();
}

// Counts requests already logged as well; call clearRequests() first to wait for new ones. The
// wait releases stateMutex_, so handlers can add to the log meanwhile. Returns false if the count
// is not reached in time, which with logging switched off happens for any count above 0.
bool TestServer::waitForRequests(const std::string& path, std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(impl_->stateMutex_);
    return impl_->logChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        std::size_t n = 0;
        for (const auto& r : impl_->log_) n += r.path == path;
        return n >= count;
    });
}

void TestServer::script(const std::string& path, const ScriptedReply& reply) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->scripts_[path] = reply;
}

// Replaces what is left of an earlier sequence instead of adding to it. An empty list removes the
// sequence.
void TestServer::scriptSequence(const std::string& path, const std::vector<ScriptedReply>& replies) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    auto& q = impl_->sequences_[path];
    q.assign(replies.begin(), replies.end());
    if (q.empty()) impl_->sequences_.erase(path);
}

void TestServer::clearScript(const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->scripts_.erase(path);
    impl_->sequences_.erase(path);
}

void TestServer::clearScripts() {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->scripts_.clear();
    impl_->sequences_.clear();
}

int TestServer::addFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    int id = impl_->nextFaultId_++;
    // The count starts at 0 here, so nth refers to matching requests from this moment on, not from
    // the start of the server.
    impl_->faults_.push_back({id, fault, 0});
    return id;
}

void TestServer::removeFault(int id) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    auto& f = impl_->faults_;
    f.erase(std::remove_if(f.begin(), f.end(), [id](const Impl::FaultRule& r) { return r.id == id; }), f.end());
}

void TestServer::clearFaults() {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->faults_.clear();
}

void TestServer::setGzipListings(bool on) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->gzipListings_ = on;
}

void TestServer::setChunkedReplies(bool on) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->chunkedReplies_ = on;
}

void TestServer::setRedirectDownloads(bool on) {
    // A redirect needs the second listener's address for its Location, so the mistake is reported
    // here and not at the first download.
    if (on && !impl_->opt_.redirectListener)
        throw std::logic_error("zvtestserver: redirected downloads need the second listener");
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->redirectDownloads_ = on;
}

void TestServer::setLocksDisabled(bool on) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->locksDisabled_ = on;
}

void TestServer::setUnlockRefusal(const std::string& message) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->unlockRefusal_ = message;
}

void TestServer::setRmcRegistrationRefused(bool refused) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->rmcRegistrationRefused_ = refused;
}

// An empty user name switches the proxy check off.
void TestServer::setProxyCredentials(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->proxyUser_ = user;
    impl_->proxyPassword_ = password;
}

void TestServer::setListedFields(const std::string& serverPath, const Fields& fields,
                                 const std::vector<std::string>& omit) {
    Resolved r = impl_->resolve(serverPath, "");
    if (!r.ok()) throw std::invalid_argument("zvtestserver: " + r.error);
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    // Stored under the path as resolve() returns it. A second call for the same path replaces
    // fields and omissions together, while addListedEntry below adds to what is there.
    impl_->listedFields_[r.serverPath] = {fields, omit};
}

void TestServer::addListedEntry(const std::string& serverPath, const Fields& entry) {
    Resolved r = impl_->resolve(serverPath, "");
    if (!r.ok()) throw std::invalid_argument("zvtestserver: " + r.error);
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->listedExtras_[r.serverPath].push_back(entry);
}

void TestServer::clearListingChanges() {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->listedFields_.clear();
    impl_->listedExtras_.clear();
}

void TestServer::setReadOnly(const std::string& serverPath, bool readOnly) {
    Resolved r = impl_->resolve(serverPath, "");
    if (!r.ok()) throw std::invalid_argument("zvtestserver: " + r.error);
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    if (readOnly)
        impl_->readOnly_.insert(r.serverPath);
    else
        impl_->readOnly_.erase(r.serverPath);
}

std::map<std::string, std::string> TestServer::locks() const {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    return impl_->locks_;
}

void TestServer::setLock(const std::string& serverPath, const std::string& owner) {
    Resolved r = impl_->resolve(serverPath, "");
    if (!r.ok()) throw std::invalid_argument("zvtestserver: " + r.error);
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    // An empty owner removes the lock. The owner is not checked against the accounts, so a test
    // can use any name.
    if (owner.empty())
        impl_->locks_.erase(r.serverPath);
    else
        impl_->locks_[r.serverPath] = owner;
}

void TestServer::clearLocks() {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->locks_.clear();
}

std::string TestServer::queueRmcCommand(const std::string& clientId, const RmcCommand& command) {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    RmcCommand c = command;
    // An id given by the caller is kept; otherwise the next number is used. The client need not
    // have a queue yet, as the first command creates it.
    if (c.rid.empty()) c.rid = std::to_string(impl_->nextRid_++);
    impl_->rmcPending_[clientId].push_back(c);
    return c.rid;
}

std::vector<RmcCommand> TestServer::pendingRmc(const std::string& clientId) const {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    // find rather than [] because a const lookup must not create an empty queue for an unknown
    // client.
    auto it = impl_->rmcPending_.find(clientId);
    if (it == impl_->rmcPending_.end()) return {};
    return {it->second.begin(), it->second.end()};
}

std::vector<std::string> TestServer::acknowledgedRmc(const std::string& clientId) const {
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    auto it = impl_->rmcAcked_.find(clientId);
    return it == impl_->rmcAcked_.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace zvtest
