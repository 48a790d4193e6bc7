// The XML reader of server replies and of "config.xml", "custom.xml" and the update file, and the
// safe parser set-up every XML document of the client goes through.

#include "common/ZVConnectorXmlParser.h"

#include <Poco/Exception.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/SAX/EntityResolver.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/XML/XMLException.h>

#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "common/ZVLog.h"

namespace {

std::mutex& keptNamesMutex() {
    static std::mutex m;
    return m;
}
// Never destroyed: keys in static records may outlive any order of destruction.
std::unordered_set<std::string>& keptNames() {
    static auto* names = new std::unordered_set<std::string>();
    return *names;
}

}  // namespace

const std::string* RecordKey::blank() {
    static const std::string* none = new std::string();
    return none;
}

RecordKey::RecordKey(const std::string& text) {
    // Most keys are made by the thread that read the last dozen ones: asked of its own map first.
    thread_local std::unordered_map<std::string, const std::string*> seen;
    if (auto it = seen.find(text); it != seen.end()) {
        text_ = shared(it->second);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(keptNamesMutex());
        auto& names = keptNames();
        auto it = names.find(text);
        if (it == names.end() && names.size() < MAX_SHARED) it = names.insert(text).first;
        if (it != names.end()) {
            text_ = shared(&*it);
            if (seen.size() < 64) seen.emplace(text, &*it);  // a reply's own names, not every name
            return;
        }
    }
    text_ = tag(new std::string(text));
}

ZVXmlHandler::ZVXmlHandler(const std::string& recordName) : recordName_(recordName) {}

bool ZVXmlHandler::isRecordElement(const std::string& localName) const {
    return localName == recordName_ || localName == "meta";
}

void ZVXmlHandler::startDocument() {
    records_.clear();
    metaRecords_.clear();
}

void ZVXmlHandler::startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString& localName,
                                const Poco::XML::XMLString&, const Poco::XML::Attributes&) {
    if (isRecordElement(localName)) {
        if (inRecord_) {
            // A record inside the open one: its whole subtree is skipped, and the open record's
            // element and text carry on after it as if it had not been there.
            if (nestedRecordDepth_++ == 0) {
                outerElement_ = currentElement_;
                outerText_ = currentText_;
            }
            return;
        }
        current_ = std::make_shared<RecordMap>();
        inRecord_ = true;
        return;
    }
    if (nestedRecordDepth_ > 0) return;
    currentElement_ = localName;
    currentText_.clear();
}

void ZVXmlHandler::endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString& localName,
                              const Poco::XML::XMLString&) {
    if (nestedRecordDepth_ > 0) {
        if (isRecordElement(localName) && --nestedRecordDepth_ == 0) {
            currentElement_ = outerElement_;
            currentText_ = outerText_;
        }
        return;
    }
    if (localName == recordName_) {
        inRecord_ = false;
        if (current_) {
            current_->shrink_to_fit();
            records_.push_back(current_);
        }
    } else if (localName == "meta") {
        inRecord_ = false;
        if (current_) metaRecords_.push_back(current_);
    } else if (inRecord_ && current_) {
        (*current_)[currentElement_] = currentText_;
    }
}

void ZVXmlHandler::characters(const Poco::XML::XMLChar ch[], int start, int length) {
    if (nestedRecordDepth_ > 0) return;
    currentText_.append(ch + start, static_cast<std::size_t>(length));
}

void ZVXmlHandler::printParsedData() const {
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    if (!log.debug()) return;
    log.debug(" === META DATA  ===");
    for (const auto& rec : metaRecords_)
        for (const auto& [k, v] : *rec) log.debug(k + " : " + v);
    log.debug(" === RECORD DATA  ===");
    for (const auto& rec : records_) {
        for (const auto& [k, v] : *rec) log.debug(k + " : " + v);
        log.debug(" ********************************** ");
    }
}

namespace MorvixXmlParser {
namespace {

// Refuses every external entity and DTD: a reply must never make us read a file or fetch a URL.
class NoExternalEntities : public Poco::XML::EntityResolver {
public:
    Poco::XML::InputSource* resolveEntity(const Poco::XML::XMLString*, const Poco::XML::XMLString& systemId) override {
        throw Poco::XML::XMLException("external entity refused: " + systemId);
    }
    void releaseInputSource(Poco::XML::InputSource* source) override { delete source; }
};

}  // namespace

void parseSafely(Poco::XML::ContentHandler& content, std::istream& in) {
    Poco::XML::InputSource source(in);
    NoExternalEntities resolver;
    Poco::XML::SAXParser parser;
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    parser.setEntityResolver(&resolver);
    parser.setContentHandler(&content);
    parser.parse(&source);
}

void parseStream(ZVXmlHandler& handler, std::istream& in) { parseSafely(handler, in); }

void parseText(ZVXmlHandler& handler, const std::string& text) {
    std::istringstream in(text);
    parseStream(handler, in);
}

void parseFile(ZVXmlHandler& handler, const std::string& path) {
    Poco::FileInputStream in(path);
    parseStream(handler, in);
}

RecordList parseMorvixXML(const std::string& recordName, std::istream& in) {
    ZVXmlHandler handler(recordName);
    try {
        parseStream(handler, in);
    } catch (const Poco::Exception& e) {
        Poco::Logger::get(ZVLoggers::ROOT).error("parseMorvixXML : " + e.displayText());
    }
    return handler.getParsedData();
}

}  // namespace MorvixXmlParser

namespace Zarvex {

std::string escapeMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace Zarvex
