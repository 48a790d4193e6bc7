#pragma once

// A small HTTP client for the stand-in server's own tests: one request per call on a fresh
// connection (or on a given session), every failure turned into `error` instead of an exception.

#include <Poco/Exception.h>
#include <Poco/InflatingStream.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPCookie.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/StreamCopier.h>
#include <stdio.h>
#include <sys/wait.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testserver/TestServer.h"

namespace zvtest {

struct HttpAnswer {
    int status = 0;
    std::string body;
    Headers headers;
    std::vector<Poco::Net::HTTPCookie> cookies;
    std::string error;  ///< non-empty: the request failed (connection refused, dropped, ...)

    std::string header(const std::string& name) const {
        for (const auto& h : headers)
            if (Poco::icompare(h.first, name) == 0) return h.second;
        return "";
    }
    /// "name=value; name=value" of the reply's Set-Cookie headers, for a "Cookie" header.
    std::string cookieHeader() const {
        std::string out;
        for (const auto& c : cookies) out += (out.empty() ? "" : "; ") + c.getName() + "=" + c.getValue();
        return out;
    }
};

/// The text of the first `element` in an XML reply, "" when there is none.
inline std::string firstElementText(const std::string& body, const std::string& element) {
    const std::string open = "<" + element + ">", close = "</" + element + ">";
    auto b = body.find(open), e = body.find(close);
    return b == std::string::npos || e == std::string::npos ? "" : body.substr(b + open.size(), e - b - open.size());
}
/// `result` and `message` of a `command` reply.
inline std::string resultOf(const std::string& body) { return firstElementText(body, "result"); }
inline std::string messageOf(const std::string& body) { return firstElementText(body, "message"); }

/// Sends one request on `session` and reads the whole reply.
inline HttpAnswer httpOn(Poco::Net::HTTPClientSession& session, const std::string& method, const std::string& target,
                         const std::string& body = "", const Headers& headers = {},
                         const std::string& contentType = "application/x-www-form-urlencoded") {
    HttpAnswer a;
    try {
        Poco::Net::HTTPRequest req(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
        for (const auto& h : headers) req.add(h.first, h.second);
        if (method == "POST") {
            req.setContentType(contentType);
            req.setContentLength(static_cast<std::streamsize>(body.size()));
        }
        std::ostream& out = session.sendRequest(req);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        Poco::Net::HTTPResponse resp;
        std::istream& in = session.receiveResponse(resp);
        a.status = resp.getStatus();
        for (const auto& h : resp) a.headers.emplace_back(h.first, h.second);
        resp.getCookies(a.cookies);
        Poco::StreamCopier::copyToString(in, a.body);
    } catch (const Poco::Exception& e) {
        a.error = e.displayText().empty() ? std::string(e.name()) : e.displayText();
    } catch (const std::exception& e) {
        a.error = e.what();
    }
    return a;
}

/// One request on a fresh plain connection to 127.0.0.1:port.
inline HttpAnswer http(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body = "", const Headers& headers = {},
                       const std::string& contentType = "application/x-www-form-urlencoded") {
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    session.setTimeout(Poco::Timespan(20, 0));
    return httpOn(session, method, target, body, headers, contentType);
}

/// Signs in with the password form and returns the "Cookie" header value ("" on failure).
inline std::string signIn(TestServer& server, const std::string& user, const std::string& password) {
    HttpAnswer a = http(server.port(), "POST", "/core/loginguest", "userid=" + user + "&password=" + password);
    return a.cookieHeader();
}

inline std::string gunzip(const std::string& bytes) {
    std::istringstream in(bytes);
    Poco::InflatingInputStream z(in, Poco::InflatingStreamBuf::STREAM_GZIP);
    std::string out;
    Poco::StreamCopier::copyToString(z, out);
    return out;
}

/// The multipart body the client sends for one upload chunk.
inline std::string multipartBody(const std::string& filename, const std::string& bytes) {
    return "-----------------------------248221545120005\r\n"
           "Content-Disposition: form-data; name=\"filedata\"; filename=\"" +
           filename +
           "\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           bytes + "\r\n-----------------------------248221545120005--\r\n";
}
inline const char* kMultipartType = "multipart/form-data; boundary=---------------------------248221545120005";

/// Runs a shell command, returns its standard output; `rc` gets the exit status.
inline std::string runCommand(const std::string& command, int* rc = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (rc) *rc = -1;
        return out;
    }
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace zvtest
