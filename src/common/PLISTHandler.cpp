#include "common/PLISTHandler.h"

#include <Poco/SAX/EntityResolver.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/XML/XMLException.h>

#include <locale>

namespace Zarvex {
namespace {

std::string trimmed(const std::string& text) {
    const std::locale loc;
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(text[begin], loc)) ++begin;
    while (end > begin && std::isspace(text[end - 1], loc)) --end;
    return text.substr(begin, end - begin);
}

// Property lists name a DTD on the web; it must never be fetched or read.
class NoExternalEntities : public Poco::XML::EntityResolver {
public:
    Poco::XML::InputSource* resolveEntity(const Poco::XML::XMLString*, const Poco::XML::XMLString& systemId) override {
        throw Poco::XML::XMLException("external entity refused: " + systemId);
    }
    void releaseInputSource(Poco::XML::InputSource* source) override { delete source; }
};

}  // namespace

void PLISTHandler::startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString& localName,
                                const Poco::XML::XMLString&, const Poco::XML::Attributes&) {
    if (localName == "key") pendingKey_.clear();
}

void PLISTHandler::endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString& localName,
                              const Poco::XML::XMLString&) {
    const std::string value = trimmed(text_);
    if (localName == "key") {
        pendingKey_ = value;
    } else if (localName == "string") {
        if (!pendingKey_.empty() && out_.find(pendingKey_) == out_.end()) out_[pendingKey_] = value;
    }
    text_.clear();
}

void PLISTHandler::characters(const Poco::XML::XMLChar ch[], int start, int length) {
    text_.append(ch + start, static_cast<std::size_t>(length));
}

void readPlist(std::istream& in, std::map<std::string, std::string>& out) {
    PLISTHandler handler(out);
    NoExternalEntities resolver;
    Poco::XML::SAXParser parser;
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    parser.setEntityResolver(&resolver);
    parser.setContentHandler(&handler);
    parser.setProperty(Poco::XML::XMLReader::PROPERTY_LEXICAL_HANDLER,
                       static_cast<Poco::XML::LexicalHandler*>(&handler));
    Poco::XML::InputSource source(in);
    parser.parse(&source);
}

}  // namespace Zarvex
