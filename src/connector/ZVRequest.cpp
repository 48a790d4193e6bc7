// The one request path every server request of the connector goes through.

#include "connector/ZVConnector.h"

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "connector/TransferUtils.h"

#include <Poco/InflatingStream.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Stopwatch.h>
#include <Poco/XML/XMLException.h>

#include <boost/core/demangle.hpp>

#include <algorithm>
#include <atomic>
#include <vector>
#include <sstream>
#include <typeinfo>

namespace Zarvex {

namespace {

const std::string INVALID_RESPONSE_TEXT = "Invalid response, check Server.";

std::atomic<std::size_t> replyBufferCap{ZVConnector::DEFAULT_REPLY_BUFFER_CAP};

/// The whole body into out, failing as soon as it grows past cap: an endless reply must not be
/// able to fill the memory.
void readWholeReply(std::istream& in, std::string& out, std::size_t cap) {
    std::vector<char> buffer(64 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > cap - out.size())
            throw Poco::IOException("the reply is larger than " + std::to_string(cap) +
                                    " bytes, the most a reply read whole may hold; not read further");
        out.append(buffer.data(), got);
    }
}

void logAt(Poco::Logger& log, int level, const std::string& text) {
    switch (level) {
        case LEVEL_TRACE: log.trace(text); break;
        case LEVEL_DEBUG: log.debug(text); break;
        case LEVEL_INFORMATION: log.information(text); break;
        case LEVEL_WARNING: log.warning(text); break;
        case LEVEL_ERROR: log.error(text); break;
        default: break;
    }
}

// The same text on every compiler: "class " and the qualified name, as the shell compares it.
// Some compilers' type names already start with "class " or "struct ": that is not doubled.
std::string exceptionClassName(const std::exception& e) {
    std::string name = boost::core::demangle(typeid(e).name());
    for (const char* tag : {"class ", "struct "})
        if (name.rfind(tag, 0) == 0) name.erase(0, std::char_traits<char>::length(tag));
    return "class " + name;
}

}  // namespace

std::string recordValue(const Record& record, const std::string& key) {
    if (!record) return std::string();
    auto it = record->find(key);
    return it == record->end() ? std::string() : it->second;
}

void ZVConnector::setReplyBufferCap(std::size_t bytes) {
    replyBufferCap.store(bytes == 0 ? DEFAULT_REPLY_BUFFER_CAP : bytes);
}

bool ZVConnector::runRequest(const RequestSpec& spec, RecordList& out, std::string& error) {
    RequestReply reply;
    if (runRequest(spec, reply)) {
        out = reply.records;
        return true;
    }
    if (!reply.errorText.empty()) error = reply.errorText;
    return false;
}

namespace {
thread_local bool lastFailureTransient = false;
}  // namespace

bool ZVConnector::lastFailureWasTransient() { return lastFailureTransient; }
void ZVConnector::noteFailure(bool transient) { lastFailureTransient = transient; }

bool ZVConnector::runRequest(const RequestSpec& spec, RequestReply& reply) {
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    reply = RequestReply{};
    lastFailureTransient = false;
    Poco::Stopwatch watch;
    watch.start();
    auto elapsedLine = [&]() {
        const auto micros = std::max<Poco::Timestamp::TimeDiff>(watch.elapsed(), 1);
        const float seconds = static_cast<float>(micros) / 1000000.0f;
        std::ostringstream line;
        line << spec.opName << " : ";
        if (!spec.log.elapsedDetail.empty()) line << "[" << spec.log.elapsedDetail << "] : ";
        line << (spec.log.elapsedDetail.empty() ? "" : " ") << "Elapsed time = " << seconds << " secs";
        logAt(log, spec.log.elapsedLevel, line.str());
    };

    bool setUp = false;  // address and connection ready: failures from here on are the request's
    std::unique_ptr<ZVXmlHandler> ownHandler;
    ZVXmlHandler* handler = spec.reading.handler;
    try {
        const Poco::URI base = baseUri();
        std::unique_ptr<Poco::Net::HTTPClientSession> session = takeSession(base);
        setUp = true;
        if (spec.gate.clearLastError) setLastError(std::string());  // before the gate: a refused call clears it too

        if (spec.gate.requireAuthentication && !authenticated_) {
            if (!spec.gate.notAuthenticatedLog.empty()) log.error(spec.gate.notAuthenticatedLog);
            reply.outcome = RequestReply::Outcome::NotAuthenticated;
            reply.errorText = spec.gate.notAuthenticatedError;
            return false;
        }
        const std::string form = buildForm(spec.fields);
        std::string target = spec.path;
        const bool isGet = spec.method == HttpMethod::Get;
        if (isGet && !form.empty()) target += (target.find('?') == std::string::npos ? "?" : "&") + form;

        Poco::Net::HTTPRequest request(Poco::Net::HTTPMessage::HTTP_1_1);
        if (isGet)
            createGetMessage(request, target);
        else
            createPostMessage(request, target);
        for (const auto& header : spec.headers) request.set(header.first, header.second);
        if (spec.reading.acceptGzip) request.set("Accept-Encoding", "gzip");
        session->setTimeout(Poco::Timespan(spec.timeoutSeconds, 0));

        if (spec.log.requestLine && log.trace())
            log.trace(getSetting(URL_KEY) + spec.path + " " + buildForm(spec.fields, true));

        if (!isGet) {
            request.setContentLength(static_cast<std::streamsize>(form.size()));
            request.setContentType("application/x-www-form-urlencoded");
        }
        if (spec.beforeSend) spec.beforeSend();
        Poco::Net::HTTPResponse response;
        std::ostream& requestBody = session->sendRequest(request);
        if (!isGet) requestBody << form;
        std::istream& in = session->receiveResponse(response);
        reply.httpStatus = static_cast<int>(response.getStatus());
        signedOutByServer_ = reply.httpStatus == Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED;
        reply.reason = response.getReason();
        response.getCookies(reply.cookies);
        if (spec.reading.requireHttpOk && response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK) {
            reply.outcome = RequestReply::Outcome::BadStatus;
            lastFailureTransient = reply.httpStatus >= 500;
            return false;
        }

        // A chunked body is read strictly, so one cut off before its last chunk is a failure even
        // when the XML in it happens to be complete.
        std::unique_ptr<ChunkedBodyStream> chunked = strictChunkedBody(*session, response);
        std::istream& body = chunked ? static_cast<std::istream&>(*chunked) : in;
        // Only exactly "gzip" is inflated: anything else is parsed as it came.
        const bool gzip = spec.reading.acceptGzip && response.get("Content-Encoding", "") == "gzip";
        std::unique_ptr<Poco::InflatingInputStream> inflater;
        if (gzip) inflater = std::make_unique<Poco::InflatingInputStream>(body, Poco::InflatingStreamBuf::STREAM_GZIP);
        std::istream& source = gzip ? static_cast<std::istream&>(*inflater) : body;

        if (!handler) handler = (ownHandler = std::make_unique<ZVXmlHandler>(spec.recordName)).get();
        if (spec.reading.bufferReply) {
            readWholeReply(source, reply.body, replyBufferCap.load());
            MorvixXmlParser::parseText(*handler, reply.body);
        } else {
            MorvixXmlParser::parseStream(*handler, source);
        }
        if (chunked) {
            chunked->drain();  // the inflater stops at the end of its data, before the last chunk
            if (!chunked->complete()) throw Poco::IOException("the chunked reply ended before its last chunk");
        }
        reply.records = handler->getParsedData();
        reply.meta = handler->getMetaData();
        if (spec.log.elapsedLevel != NoLog) elapsedLine();
        // Read whole: the connection may carry this thread's next request.
        if (response.getKeepAlive() && (chunked || !in.good() || in.peek() == std::char_traits<char>::eof()))
            keepSession(base, std::move(session));
    } catch (const std::exception& e) {
        const auto* pocoError = dynamic_cast<const Poco::Exception*>(&e);
        reply.outcome = RequestReply::Outcome::Failed;
        reply.exceptionText = pocoError ? pocoError->displayText() : std::string(e.what());
        reply.exceptionClass = exceptionClassName(e);
        reply.xmlError = dynamic_cast<const Poco::XML::XMLException*>(&e) != nullptr;
        lastFailureTransient = setUp && (!reply.xmlError || reply.httpStatus >= 500);
        reply.errorText = spec.result.exceptionError;
        log.error((spec.log.exceptionNamesOp ? spec.opName + spec.log.exceptionSeparator : std::string()) +
                  reply.exceptionText + spec.log.exceptionSuffix);
        if (setUp && spec.result.exceptionSetsLastError)
            setLastErrorAndClass(reply.xmlError ? INVALID_RESPONSE_TEXT : reply.exceptionText, reply.exceptionClass);
        if (spec.log.elapsedAfterException && spec.log.elapsedLevel != NoLog) elapsedLine();
        return false;
    }

    if (spec.result.rule == ResultRule::HandBack) {
        reply.outcome = RequestReply::Outcome::Ok;
        return true;
    }
    if (reply.records.size() != 1) {
        if (!spec.result.unexpectedCountLog.empty()) log.error(spec.result.unexpectedCountLog);
        if (spec.result.dumpOnUnexpectedCount) handler->printParsedData();
        reply.outcome = RequestReply::Outcome::UnexpectedCount;
        lastFailureTransient = reply.httpStatus >= 500;
        reply.errorText = spec.result.refusedError;
        return false;
    }
    reply.result = recordValue(reply.records.front(), RESULT_KEY);
    reply.message = recordValue(reply.records.front(), MESSAGE_KEY);
    if (spec.result.rule == ResultRule::ExactlyOne || reply.result == SUCCESS_VALUE) {
        reply.outcome = RequestReply::Outcome::Ok;
        return true;
    }
    if (!spec.result.refusedLog.empty())
        log.error(spec.result.refusedLog + " result=" + reply.result + " message: " + reply.message);
    if (spec.result.refusalSetsLastError) setLastError(reply.message);
    reply.outcome = RequestReply::Outcome::Refused;
    reply.errorText = spec.result.refusedError.empty() ? reply.message : spec.result.refusedError;
    return false;
}

}  // namespace Zarvex
