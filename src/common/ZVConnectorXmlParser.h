#pragma once

// The one XML reader of the client, whatever the file name says: besides the connector's server
// replies it reads the deployment files "config.xml" and "custom.xml" and the update file. It turns
// a document into flat records: each element named like the record element opens a Record, each
// leaf below it becomes one key with its text, untrimmed. "meta" elements are collected apart.

#include <Poco/SAX/DefaultHandler.h>

#include <boost/container/flat_map.hpp>

#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

/// One record's keys and values, sorted in one block: a listing holds one record per entry, and a
/// tree node per key would cost more than the texts themselves.
using RecordMap = boost::container::flat_map<std::string, std::string>;
using Record = std::shared_ptr<RecordMap>;
using RecordList = std::vector<Record>;

/// One handler serves one parse; each thread parses with its own. Only the four content events
/// below do anything; comments, DTD and CDATA boundaries are never asked for.
class ZVXmlHandler : public Poco::XML::DefaultHandler {
public:
    explicit ZVXmlHandler(const std::string& recordName);
    ~ZVXmlHandler() override = default;

    void startDocument() override;
    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) override;
    void endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname) override;
    void characters(const Poco::XML::XMLChar ch[], int start, int length) override;

    RecordList getParsedData() const { return records_; }
    RecordList getMetaData() const { return metaRecords_; }
    /// Writes the collected records to the logger "root" at debug priority.
    void printParsedData() const;

private:
    bool isRecordElement(const std::string& localName) const;

    std::string recordName_;
    RecordList records_;
    RecordList metaRecords_;
    Record current_;
    bool inRecord_ = false;
    // Depth of record or meta elements opened inside the open record. Everything inside them is
    // ignored, so the open record keeps only its own fields and records never mix.
    int nestedRecordDepth_ = 0;
    std::string outerElement_;  // currentElement_ and currentText_ of the open record while inside one
    std::string outerText_;
    std::string currentElement_;
    std::string currentText_;
};

namespace MorvixXmlParser {

/// Parses with the standard set-up and returns the records; on a parse error logs
/// "parseMorvixXML : <error>" to "root" and returns the records completed before it.
RecordList parseMorvixXML(const std::string& recordName, std::istream& in);

/// The standard set-up around one handler (namespaces and prefixes on, the handler as content
/// handler) with external entities and DTDs never loaded, since the documents come from outside.
/// Each throws the XML library's exceptions on malformed input.
void parseStream(ZVXmlHandler& handler, std::istream& in);
/// The same safe set-up for any other SAX content handler.
void parseSafely(Poco::XML::ContentHandler& content, std::istream& in);
void parseText(ZVXmlHandler& handler, const std::string& text);
void parseFile(ZVXmlHandler& handler, const std::string& path);

}  // namespace MorvixXmlParser

namespace Zarvex {

/// Text with &, <, >, " and ' replaced by their entities: safe inside HTML and XML alike.
std::string escapeMarkup(const std::string& text);

}  // namespace Zarvex
