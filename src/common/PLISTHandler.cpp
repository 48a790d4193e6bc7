#include "common/PLISTHandler.h"

#include <locale>

#include "common/ZVConnectorXmlParser.h"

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
    // Property lists name a DTD on the web; the safe set-up never fetches or reads it.
    PLISTHandler handler(out);
    MorvixXmlParser::parseSafely(handler, in);
}

}  // namespace Zarvex
