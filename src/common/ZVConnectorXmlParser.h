#pragma once

// The one XML reader of the client, whatever the file name says: besides the connector's server
// replies it reads the deployment files "config.xml" and "custom.xml" and the update file. It turns
// a document into flat records: each element named like the record element opens a Record, each
// leaf below it becomes one key with its text, untrimmed. "meta" elements are collected apart.

#include <Poco/SAX/DefaultHandler.h>

#include <boost/container/flat_map.hpp>

#include <cstdint>
#include <istream>
#include <ostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// A record's key: it reads as the std::string it stands for, but takes one pointer, since the same
/// few names recur in every record. Names are kept once per process; past a bound on how many
/// distinct names are kept (a reply may make up any number), a key keeps its own copy.
class RecordKey {
public:
    RecordKey(const std::string& text);  // NOLINT: a key is written as its text
    RecordKey(const char* text) : RecordKey(std::string(text)) {}  // NOLINT
    RecordKey(const RecordKey& other) : text_(other.owned() ? tag(new std::string(other.str())) : other.text_) {}
    RecordKey(RecordKey&& other) noexcept : text_(other.text_) { other.text_ = shared(blank()); }
    RecordKey& operator=(RecordKey other) noexcept {
        std::swap(text_, other.text_);
        return *this;
    }
    ~RecordKey() {
        if (owned()) delete text();
    }

    const std::string& str() const { return *text(); }
    operator const std::string&() const { return str(); }  // NOLINT
    std::size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }
    const char* c_str() const { return str().c_str(); }
    int compare(std::size_t pos, std::size_t n, const std::string& other) const { return str().compare(pos, n, other); }

    /// Distinct names kept for the whole process at most.
    static constexpr std::size_t MAX_SHARED = 4096;

private:
    static const std::string* blank();
    static std::uintptr_t shared(const std::string* s) { return reinterpret_cast<std::uintptr_t>(s); }
    static std::uintptr_t tag(std::string* s) { return reinterpret_cast<std::uintptr_t>(s) | 1u; }
    bool owned() const { return (text_ & 1u) != 0; }
    const std::string* text() const { return reinterpret_cast<const std::string*>(text_ & ~std::uintptr_t(1)); }
    std::uintptr_t text_;  // the kept name, or with its low bit set a copy of its own
};

inline bool operator==(const RecordKey& a, const RecordKey& b) { return a.str() == b.str(); }
inline bool operator!=(const RecordKey& a, const RecordKey& b) { return !(a == b); }
inline bool operator<(const RecordKey& a, const RecordKey& b) { return a.str() < b.str(); }
inline bool operator==(const RecordKey& a, const std::string& b) { return a.str() == b; }
inline bool operator==(const std::string& a, const RecordKey& b) { return a == b.str(); }
inline bool operator!=(const RecordKey& a, const std::string& b) { return a.str() != b; }
inline bool operator!=(const std::string& a, const RecordKey& b) { return a != b.str(); }
inline bool operator==(const RecordKey& a, const char* b) { return a.str() == b; }
inline bool operator!=(const RecordKey& a, const char* b) { return a.str() != b; }
inline std::string operator+(const RecordKey& a, const char* b) { return a.str() + b; }
inline std::string operator+(const RecordKey& a, const std::string& b) { return a.str() + b; }
inline std::string operator+(const std::string& a, const RecordKey& b) { return a + b.str(); }
inline std::string operator+(const char* a, const RecordKey& b) { return a + b.str(); }
inline std::ostream& operator<<(std::ostream& out, const RecordKey& k) { return out << k.str(); }

/// Orders keys by their text; finds by any text without making a key of it.
struct RecordKeyLess {
    using is_transparent = void;
    static std::string_view text(const RecordKey& k) { return k.str(); }
    static std::string_view text(const std::string& s) { return s; }
    static std::string_view text(const char* s) { return s; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return text(a) < text(b);
    }
};

/// One record's keys and values, sorted in one block: a listing holds one record per entry, and a
/// tree node per key would cost more than the texts themselves.
using RecordMap = boost::container::flat_map<RecordKey, std::string, RecordKeyLess>;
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
