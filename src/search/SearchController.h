#pragma once

// The search of the server's files: owns the one search window, a session of its own and the one
// search thread, which asks the server page by page (and again while the server is still
// searching) and hands each page to the window.
//
// Threads: every member is called on the GUI thread except doAsyncSearch, which runs on the
// search thread. Each search has a run of its own (generation number, cancel flag, pause wake-up)
// shared with its thread; the window drops pages and end notices of older generations. The GUI
// thread never waits for a request in flight: a new search whose predecessor is still running
// cancels it and waits for it on its own thread. searchMutex_ is held for the whole of
// startSearch and shutdown; the run's mutex only guards the pause's wait.

#include "common/ZVConnectorXmlParser.h"
#include "connector/ZVConnector.h"
#include "connector/ZVRequest.h"

#include <Poco/Mutex.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Zarvex {

class SearchDialog;

/// The values of one search, read from the window when it starts.
struct SearchQuery {
    std::string text;
    std::string location;
    std::optional<std::string> minSize, maxSize, modifiedStart, modifiedEnd, scope, resultType, maxEntries;
    bool refresh = false;
    std::map<std::string, std::string> conditions;
    int conditionCount = 0;
};

/// The periods of a search; tests shorten them.
struct SearchTiming {
    std::chrono::milliseconds pause{1000};  ///< between two requests
    /// How long one start may keep answering "INPROGRESS" before the search gives up on it.
    std::chrono::milliseconds inProgressCap{std::chrono::minutes(10)};
};

class SearchController {
public:
    using ResultOpener = std::function<void(std::map<std::string, std::string>)>;

    SearchController();
    /// Stops and joins the search thread (the window is not destroyed here).
    ~SearchController();
    SearchController(const SearchController&) = delete;
    SearchController& operator=(const SearchController&) = delete;

    void setResultEntryDoubleClickCallback(ResultOpener opener) { resultEntryDoubleClickCallback_ = std::move(opener); }
    void initializeSearchWidget(RecordList settings, std::string productName, std::string serverPath,
                                CookieList cookies);
    bool initializeConnection(RecordList& settings, const std::string& productName, std::string& message,
                              const CookieList& cookies);
    /// The window's start callback: false when the session is not signed in.
    bool startSearch();
    /// The window's stop callback.
    void stopSearch();
    /// The window's browse callback: the server folder picker; always true.
    bool showBrowseFolderDialog();
    /// Cancels the running search and waits for its thread (at exit, before the windows go).
    void shutdown();

    SearchDialog* dialog() const { return searchDialog_; }
    ZVConnectorPtr connector() const;
    void setTimingForTests(SearchTiming timing) { timing_ = timing; }
    /// Whether the last search's thread has ended (tests).
    bool idle() const;

private:
    struct Run {
        std::uint64_t generation = 0;
        std::atomic<bool> cancel{false};
        std::atomic<bool> ended{false};
        std::mutex mutex;
        std::condition_variable wake;
        void requestCancel();
        /// Waits `period` unless cancelled first; true when cancelled.
        bool pause(std::chrono::milliseconds period);
    };

    /// The paged search (search thread): pages while the server is searching or results remain
    /// below its total, then queues the end notice.
    void doAsyncSearch(const SearchQuery& query, const std::shared_ptr<Run>& run, const ZVConnectorPtr& connector);

    ZVConnectorPtr connector_;  // GUI thread only
    std::unique_ptr<std::thread> searchThread_;
    Poco::Mutex searchMutex_;
    SearchDialog* searchDialog_ = nullptr;
    ResultOpener resultEntryDoubleClickCallback_;
    std::shared_ptr<Run> currentRun_;  // GUI thread only
    std::uint64_t nextGeneration_ = 0;
    SearchTiming timing_;
};

}  // namespace Zarvex
