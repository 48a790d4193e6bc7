#pragma once

// Reads an XML property list into a flat map of its string values: each <key> followed by a
// <string> gives one entry (the first value of a key wins); other value types are skipped and
// nested dictionaries land in the same map.

#include <Poco/SAX/ContentHandler.h>
#include <Poco/SAX/LexicalHandler.h>

#include <istream>
#include <map>
#include <string>

namespace Zarvex {

/// Fills the caller's map in place (held by reference; must outlive the parse). One parse at a time.
class PLISTHandler : public Poco::XML::ContentHandler, public Poco::XML::LexicalHandler {
public:
    explicit PLISTHandler(std::map<std::string, std::string>& out) : out_(out) {}

    void setDocumentLocator(const Poco::XML::Locator* locator) override { locator_ = locator; }
    void startDocument() override {}
    void endDocument() override {}
    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) override;
    void endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname) override;
    void characters(const Poco::XML::XMLChar ch[], int start, int length) override;
    void ignorableWhitespace(const Poco::XML::XMLChar[], int, int) override {}
    void processingInstruction(const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {}
    void startPrefixMapping(const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {}
    void endPrefixMapping(const Poco::XML::XMLString&) override {}
    void skippedEntity(const Poco::XML::XMLString&) override {}
    ~PLISTHandler() override = default;

    void startDTD(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                  const Poco::XML::XMLString&) override {}
    void endDTD() override {}
    void startEntity(const Poco::XML::XMLString&) override {}
    void endEntity(const Poco::XML::XMLString&) override {}
    void startCDATA() override {}
    void endCDATA() override {}
    void comment(const Poco::XML::XMLChar[], int, int) override {}

private:
    std::map<std::string, std::string>& out_;
    const Poco::XML::Locator* locator_ = nullptr;
    std::string text_;        // characters since the last element end
    std::string pendingKey_;  // the last <key> seen
};

/// Parses a property list from `in` into `out` (namespaces on, external entities and DTDs never
/// loaded). Throws the XML library's exceptions; entries read before an error stay in `out`.
void readPlist(std::istream& in, std::map<std::string, std::string>& out);

}  // namespace Zarvex
