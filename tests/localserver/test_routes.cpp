// The loopback endpoint's route table as its callers see it through a real HTTP client: which
// prefix reaches which handler, the reply texts, the events posted, the query decoding, what a
// missing key does, and that echoed input comes back escaped.

#include "support/LocalServerTestEnv.h"
#include "support/LogCapture.h"

#include "localserver/RequestHandlers.h"

using namespace zvtest;
using namespace Zarvex;

namespace {

class LocalServerRoutes : public LocalServerTest {};

constexpr const char* kNotFoundLog = "URL Handler not found for ";

TEST_F(LocalServerRoutes, EachUriReachesItsHandlerByPrefix) {
    struct Case {
        const char* uri;
        bool replied;
        int status;
        const char* contentType;
        std::string body;
        std::vector<UiEvent> events;
        bool loggedUnknown;
    };
    const std::string props = PROPERTIES_RESULT;
    const Case cases[] = {
        {"/", true, 404, "text/html", NOT_FOUND_BODY, {}, false},
        {"/unknown", true, 404, "text/html", NOT_FOUND_BODY, {}, true},
        {"/SHARE?path=a", true, 404, "text/html", NOT_FOUND_BODY, {}, true},
        {"/shar", true, 404, "text/html", NOT_FOUND_BODY, {}, true},
        {"/share?path=a", true, 200, "text/html", "Sharing for path: a", {{SHOW_QUICKSHARE_DIALOG, "a", 1}}, false},
        // Prefixes are compared character for character: "/shari..." is not "/share".
        {"/sharing?path=a", true, 404, "text/html", NOT_FOUND_BODY, {}, true},
        {"/shareX?path=a", true, 200, "text/html", "Sharing for path: a", {{SHOW_QUICKSHARE_DIALOG, "a", 1}}, false},
        {"/share?path=", true, 200, "text/html", "Sharing for path: ", {{SHOW_QUICKSHARE_DIALOG, "", 1}}, false},
        {"/search?path=%2FMy%20Files", true, 200, "text/html", "Searching in path: /My Files",
         {{SHOW_SEARCH_DIALOG, "/My Files", 1}}, false},
        {"/props?path=p", true, 200, "text/xml", props, {{SHOW_ZVPROPERTIES_DIALOG, "p", 1}}, false},
        {"/getdlink?path=x", true, 200, "text/html", "Direct link for path: x", {}, false},  // no session
        // A missing key: no reply at all for the reply-and-post handlers, 403 for the others.
        {"/share", false, 0, "", "", {}, false},
        {"/search?other=1", false, 0, "", "", {}, false},
        {"/getdlink", false, 0, "", "", {}, false},
        {"/share?path=%zz", false, 0, "", "", {}, false},
        {"/props", true, 403, "text/html", FORBIDDEN_BODY, {}, false},
        {"/excon?other=1", true, 403, "text/html", FORBIDDEN_BODY, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        ui().clear();
        LogCapture log;
        const LocalReply reply = get(c.uri);
        EXPECT_EQ(reply.replied, c.replied);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.contentType, c.contentType);
        EXPECT_EQ(reply.body, c.body);
        // The handler has returned once the reply ended with its connection: posts are in.
        EXPECT_EQ(ui().events(), c.events);
        EXPECT_EQ(log.contains(kNotFoundLog + std::string(c.uri)), c.loggedUnknown);
        if (!c.loggedUnknown) {
            EXPECT_FALSE(log.contains(kNotFoundLog));
        }
    }
}

TEST_F(LocalServerRoutes, QueriesAreDecodedAsFormData) {
    struct Case {
        const char* uri;
        std::string posted;
    };
    const Case cases[] = {
        {"/share?path=My+Files%2Fa.txt", "My Files/a.txt"},
        {"/search?x=1&path=%C3%A9t%C3%A9&y=2", "\xC3\xA9t\xC3\xA9"},
        {"/props?path=a%2Bb+c", "a+b c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        ui().clear();
        ASSERT_EQ(get(c.uri).status, 200);
        const auto events = ui().events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].text, c.posted);
    }
}

TEST_F(LocalServerRoutes, EchoedInputComesBackEscapedAndIsPostedAsGiven) {
    const std::string raw = "<script>alert('x')</script>&\"";
    const std::string escaped = "&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt;&amp;&quot;";
    const std::string query = "?path=%3Cscript%3Ealert(%27x%27)%3C%2Fscript%3E%26%22";
    struct Case {
        std::string uri, body;
    };
    const Case cases[] = {
        {"/share" + query, "Sharing for path: " + escaped},
        {"/search" + query, "Searching in path: " + escaped},
        {"/getdlink" + query, "Direct link for path: " + escaped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        ui().clear();
        const LocalReply reply = get(c.uri);
        EXPECT_EQ(reply.body, c.body);
        if (c.uri.rfind("/getdlink", 0) != 0) {
            ASSERT_EQ(ui().events().size(), 1u);
            EXPECT_EQ(ui().events()[0].text, raw);
        }
    }
}

TEST_F(LocalServerRoutes, ManyCallersAtOnceAreAllServed) {
    constexpr int kCallers = 10;  // as many as are served at once
    std::vector<std::thread> callers;
    std::atomic<int> served{0};
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&, i] {
            if (get("/share?path=p" + std::to_string(i)).status == 200) ++served;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(served.load(), kCallers);
    EXPECT_EQ(eventsOf(SHOW_QUICKSHARE_DIALOG).size(), static_cast<std::size_t>(kCallers));
}

}  // namespace
