#pragma once

// Reads an XML property list into a flat map of its string values: each <key> followed by a
// <string> gives one entry (the first value of a key wins); other value types are skipped and
// nested dictionaries land in the same map.

#include <Poco/SAX/DefaultHandler.h>

#include <istream>
#include <map>
#include <string>

namespace Zarvex {

/// Fills the caller's map in place (held by reference; must outlive the parse). One parse at a time.
class PLISTHandler : public Poco::XML::DefaultHandler {
public:
    explicit PLISTHandler(std::map<std::string, std::string>& out) : out_(out) {}
    ~PLISTHandler() override = default;

    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) override;
    void endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname) override;
    void characters(const Poco::XML::XMLChar ch[], int start, int length) override;

private:
    std::map<std::string, std::string>& out_;
    std::string text_;        // characters since the last element end
    std::string pendingKey_;  // the last <key> seen
};

/// Parses a property list from `in` into `out` (namespaces on, external entities and DTDs never
/// loaded). Throws the XML library's exceptions; entries read before an error stay in `out`.
void readPlist(std::istream& in, std::map<std::string, std::string>& out);

}  // namespace Zarvex
