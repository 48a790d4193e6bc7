/*
 * Turns raw option texts and flags into values to send or refusals to show, with no state kept
 * between calls. The two limit checks share one checker and differ in their texts and in how they
 * treat zero. The public-access functions convert between four flags and one bit code.
 */
#include "sharing/ShareOptionRules.h"

#include <cctype>
#include <regex>

namespace Zarvex {

namespace {

bool allDigits(const std::string& text) {
    static const std::regex DIGITS("[0-9]+");
    // regex_match must cover the whole text, so "", "-1", "1.5" and " 5" all fail.
    return std::regex_match(text, DIGITS);
}

/// The value of a digits-only text, capped just above the largest limit (no overflow).
long long cappedValue(const std::string& digits) {
    long long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Stopping here keeps value small however long the text is: "1000000" gives 1000000, while
        // "1000001" or a hundred nines give 1000001.
        if (value > 1000000) return 1000001;
    }
    return value;
}

}  // namespace

namespace {

/// The texts of one limit field; zeroText asks when zeroAsks, else refuses.
struct LimitTexts {
    const char* empty;
    const char* notNumber;
    const char* tooLarge;
    const char* zeroText;
    bool zeroAsks;
};

// The order of the tests matters: cappedValue subtracts '0' from each character and so needs a
// text that allDigits has passed. An accepted value goes out as typed, so "007" stays "007".
LimitCheck checkLimit(bool applies, const std::string& text, const LimitTexts& texts) {
    LimitCheck check;
    if (!applies) {
        check.value = "0";
        return check;
    }
    check.value = text;
    check.outcome = LimitCheck::Refused;
    if (text.empty())
        check.message = texts.empty;
    else if (!allDigits(text))
        check.message = texts.notNumber;
    else if (cappedValue(text) > 1000000)
        check.message = texts.tooLarge;
    else if (cappedValue(text) == 0) {
        // "0" and "000" both land here. The upload limit asks, the download limit refuses.
        check.message = texts.zeroText;
        if (texts.zeroAsks) check.outcome = LimitCheck::AskZero;
    } else
        check.outcome = LimitCheck::Accepted;
    return check;
}

}  // namespace

LimitCheck checkUploadSize(bool limited, const std::string& text) {
    static const LimitTexts TEXTS{
        "Upload size text box is empty. Please provide a value.", "Upload Limit is not a valid number. ",
        "Maximum Upload Size Limit is 1 TB.",
        "Setting Upload Size Limit to 0 is equivalent to setting limit to 'Unlimited'. Do you want to continue?", true};
    return checkLimit(limited, text, TEXTS);
}

LimitCheck checkDownloadLimit(bool restricted, const std::string& text) {
    static const LimitTexts TEXTS{"Restrict Downloads Limit text box is empty. Please provide a value.",
                                  "Restrict Downloads Limit is not a valid number. ",
                                  "Maximum Restrict Downloads Limit is 1 million.",
                                  "Restrict Downloads Limit cannot be 0. ", false};
    return checkLimit(restricted, text, TEXTS);
}

const std::vector<PublicAccessChoice>& publicAccessChoices() {
    // The codes are sums of the bits in publicAccessCode: 11 is 1 + 2 + 8, and 5 is 1 + 4.
    static const std::vector<PublicAccessChoice> choices = {{"View + Download", 1},
                                                           {"View + Upload", 11},
                                                           {"View + Download + Upload", 3},
                                                           {"View Only", 9},
                                                           {"Upload Only", 5}};
    return choices;
}

int publicAccessCode(int access, int upload, int viewOnly, int uploadOnly) {
    return (access != 0 ? 1 : 0) + (upload != 0 ? 2 : 0) + (viewOnly != 0 ? 8 : 0) + (uploadOnly != 0 ? 4 : 0);
}

PublicAccessFlags publicAccessFlags(int code) {
    // The order is that of the struct, so bit 8 comes before bit 4. Code 9 gives access 1, upload
    // 0, viewOnly 1, uploadOnly 0.
    return {code & 1 ? 1 : 0, code & 2 ? 1 : 0, code & 8 ? 1 : 0, code & 4 ? 1 : 0};
}

std::string linkFront(const std::string& link) {
    // "host/s/abc" gives "host/s", and so does "host/s/".
    const auto slash = link.rfind('/');
    return slash == std::string::npos ? link : link.substr(0, slash);
}

bool validRecipients(const std::string& text) {
    static const std::regex PATTERN(
        "^[A-Z0-9._%+-]+@[A-Z0-9.-]+.[A-Z]{2,}(,[A-Z0-9._%+-]+@[A-Z0-9.-]+.[A-Z]{2,})*$", std::regex::icase);
    return std::regex_match(text, PATTERN);
}

long long leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Once value reaches this bound, further digits are read but dropped, so it cannot
        // overflow. " -42abc" gives -42 and "abc" gives 0.
        if (value < 1000000000000LL) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace Zarvex
