// Text helpers of the stand-in server: XML bodies, percent-decoding, strict form parsing, the
// request-log accessors, fault constructors and the openssl certificate maker.

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "testserver/TestServer.h"
#include "testserver/TestServerImpl.h"

namespace zvtest {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string fieldValue(const Fields& fields, const std::string& name) {
    for (const auto& f : fields)
        if (f.first == name) return f.second;
    return "";
}

}  // namespace

std::string xmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\r': out += "&#13;"; break;  // a raw CR would reach the reader as LF
            default: out += c;
        }
    }
    return out;
}

std::string recordsXml(const std::string& rootName, const std::string& recordName,
                       const std::vector<Fields>& records, const std::vector<Fields>& metaRecords) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + rootName + ">\n";
    auto emit = [&out](const std::string& element, const Fields& record) {
        out += "<" + element + ">\n";
        for (const auto& [key, value] : record) out += "<" + key + ">" + xmlEscape(value) + "</" + key + ">\n";
        out += "</" + element + ">\n";
    };
    for (const auto& meta : metaRecords) emit("meta", meta);
    for (const auto& record : records) emit(recordName, record);
    out += "</" + rootName + ">\n";
    return out;
}

std::string commandXml(const std::string& result, const std::string& message) {
    return recordsXml("commands", "command", {{{"result", result}, {"message", message}}});
}

std::string percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

namespace {
/// One name or value of a form: '+' is a blank, then percent-decoded once.
std::string formDecode(std::string text) {
    std::replace(text.begin(), text.end(), '+', ' ');
    return percentDecode(text);
}
}  // namespace

Fields parseForm(const std::string& text) {
    Fields fields;
    if (text.empty()) return fields;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        std::size_t eq = piece.find('=');
        if (eq == std::string::npos) {
            if (!piece.empty()) fields.emplace_back(formDecode(piece), "");
        } else {
            fields.emplace_back(formDecode(piece.substr(0, eq)), formDecode(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

std::string LoggedRequest::header(const std::string& name) const {
    for (const auto& h : headers)
        if (detail::iequals(h.first, name)) return h.second;
    return "";
}

bool LoggedRequest::hasHeader(const std::string& name) const {
    for (const auto& h : headers)
        if (detail::iequals(h.first, name)) return true;
    return false;
}

Fields LoggedRequest::form() const { return parseForm(body); }
std::string LoggedRequest::formValue(const std::string& name) const { return fieldValue(form(), name); }
std::string LoggedRequest::queryValue(const std::string& name) const {
    return fieldValue(parseForm(query), name);
}

namespace {
Fault faultOn(FaultKind kind, const std::string& path) {
    Fault f;
    f.kind = kind;
    f.path = path;
    return f;
}
Fault faultOn(FaultKind kind, const std::string& path, std::size_t bytes) {
    Fault f = faultOn(kind, path);
    f.bytes = bytes;
    return f;
}
}  // namespace

Fault Fault::delay(const std::string& path, int ms) {
    Fault f = faultOn(FaultKind::Delay, path);
    f.delayMs = ms;
    return f;
}
Fault Fault::dropAfterBytes(const std::string& path, std::size_t bytes) {
    return faultOn(FaultKind::DropAfterBytes, path, bytes);
}
Fault Fault::dropBeforeStatus(const std::string& path) { return faultOn(FaultKind::DropBeforeStatus, path); }
Fault Fault::failUploadChunk(int nthUpload) { return faultOn(FaultKind::FailUploadChunk, "/upload").onNth(nthUpload); }
Fault Fault::dropUpload() { return faultOn(FaultKind::DropUpload, "/upload"); }
Fault Fault::statusOverride(const std::string& path, int status) {
    Fault f = faultOn(FaultKind::Status, path);
    f.status = status;
    return f;
}
Fault Fault::truncateXml(const std::string& path, std::size_t bytes) {
    return faultOn(FaultKind::TruncateXml, path, bytes);
}
Fault Fault::malformedXml(const std::string& path) { return faultOn(FaultKind::MalformedXml, path); }
Fault Fault::expireSession(const std::string& path) { return faultOn(FaultKind::ExpireSession, path); }
Fault Fault::chunkedWithoutLastChunk(const std::string& path, std::size_t bytes) {
    return faultOn(FaultKind::ChunkedWithoutLastChunk, path, bytes);
}
Fault Fault::chunkedCutInChunk(const std::string& path, std::size_t bytes) {
    return faultOn(FaultKind::ChunkedCutInChunk, path, bytes);
}
Fault Fault::goAway(const std::string& path) { return faultOn(FaultKind::GoAway, path); }
Fault Fault::onNth(int n) const {
    Fault f = *this;
    f.nth = n;
    return f;
}

namespace detail {

bool iequals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<std::string> splitNonEmpty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace detail

namespace {

void runOpenssl(const std::string& args, const std::string& dir) {
    std::string cmd = "cd " + detail::shellQuote(dir) + " && openssl " + args + " >openssl.log 2>&1";
    int rc = std::system(cmd.c_str());
    if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
        std::ifstream log(dir + "/openssl.log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        throw std::runtime_error("openssl " + args + " failed: " + text);
    }
}

}  // namespace

TestCertificates makeTestCertificates(const std::string& dirText) {
    namespace fs = std::filesystem;
    fs::create_directories(dirText);
    std::string dir = fs::absolute(dirText).string();
    {
        std::ofstream ext(dir + "/server.ext");
        ext << "basicConstraints=CA:FALSE\n"
               "keyUsage=digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    }
    runOpenssl(
        "req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout ca.key -out ca.pem "
        "-subj '/CN=ZarvexDrive Test CA' -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign",
        dir);
    runOpenssl("req -newkey rsa:2048 -nodes -sha256 -keyout server.key -out server.csr -subj '/CN=127.0.0.1'",
               dir);
    runOpenssl(
        "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days 3650 "
        "-out server.pem -extfile server.ext",
        dir);
    runOpenssl(
        "req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout untrusted.key -out untrusted.pem "
        "-subj '/CN=127.0.0.1' -addext subjectAltName=IP:127.0.0.1,DNS:localhost",
        dir);
    TestCertificates c;
    c.dir = dir;
    c.caCert = dir + "/ca.pem";
    c.caKey = dir + "/ca.key";
    c.serverCert = dir + "/server.pem";
    c.serverKey = dir + "/server.key";
    c.untrustedCert = dir + "/untrusted.pem";
    c.untrustedKey = dir + "/untrusted.key";
    return c;
}

}  // namespace zvtest
