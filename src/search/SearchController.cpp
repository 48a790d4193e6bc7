#include "search/SearchController.h"

#include "common/ZVLog.h"
#include "search/SearchDialog.h"
#include "search/SearchDialogFolderSelector.h"
#include "shell/ShellSeams.h"

#include <Poco/Logger.h>

#include <cstdlib>
#include <set>

namespace Zarvex {

namespace {

Poco::Logger& logger() { return Poco::Logger::get(ZVLoggers::DIALOGS); }

const char* const IN_PROGRESS = "INPROGRESS";
const std::string PAGE_SIZE = "50";

/// The leading decimal number of a text, 0 when it does not begin with one.
long long leadingNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

std::string shown(const std::optional<std::string>& value) { return value ? *value : "-"; }

}  // namespace

void SearchController::Run::requestCancel() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        cancel = true;
    }
    wake.notify_all();
}

bool SearchController::Run::pause(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(mutex);
    return wake.wait_for(lock, period, [this] { return cancel.load(); });
}

SearchController::SearchController() = default;

SearchController::~SearchController() { shutdown(); }

ZVConnectorPtr SearchController::connector() const { return connector_; }

bool SearchController::idle() const { return !currentRun_ || currentRun_->ended; }

void SearchController::initializeSearchWidget(RecordList settings, std::string productName, std::string serverPath,
                                              CookieList cookies) {
    const std::string path = serverPath.size() > 1 ? serverPath : std::string();
    if (searchDialog_) {
        searchDialog_->setPath(path);
        searchDialog_->Show(true);
    } else {
        searchDialog_ = new SearchDialog(productName, settings, serverPath, [this] { return startSearch(); });
    }
    searchDialog_->setBrowseFolderCallback([this] { return showBrowseFolderDialog(); });
    searchDialog_->setFileEntryDoubleClickCallback(resultEntryDoubleClickCallback_);
    searchDialog_->setStopSearchCallback([this] { stopSearch(); });
    if (logger().debug()) logger().debug("initializeSearchWidgetfor path " + serverPath);

    std::string message;
    const bool ok = initializeConnection(settings, productName, message, cookies);
    if (ok && connector_ && connector_->isAuthenticated())
        searchDialog_->Show(true);
    else if (!ok)
        searchDialog_->showMessageBox(message);
}

bool SearchController::initializeConnection(RecordList& settings, const std::string&, std::string& message,
                                            const CookieList&) {
    logger().information("initializeConnection");
    bool ok = false;
    connector_ = initializeConnectionToServer(settings, ok);
    if (ok && connector_) return true;
    message = "Unable to communicate with the server to perform search!";
    if (!connector_) return false;
    logger().error("initializeConnection" + connector_->getLastError());
    if (connector_->is2FARequired()) {
        logger().information("initializeConnection: 2FA Code required to proceed");
        message = "2FA required. Please restart app and relogin.";
    } else if (connector_->isDevAuthSessionTimeout()) {
        logger().information("initializeConnection: Auth timed out. User relogin in browser required to proceed");
        message = "Authentication timed out. User relogin in browser required to proceed";
    } else if (connector_->isDevAuthInvalidCode()) {
        logger().information("initializeConnection: Auth code is invalid. Device reauthorization required");
        message = "Authentication code is invalid. Device re-authorization required";
    }
    return false;
}

bool SearchController::startSearch() {
    Poco::Mutex::ScopedLock lock(searchMutex_);
    if (!connector_ || !connector_->isAuthenticated()) {
        logger().error("startSearchConnector is not Authenticated! ");
        return false;
    }
    if (logger().debug()) logger().debug("startSearchstart Serach ");
    SearchQuery query;
    query.text = searchDialog_->getSearchString();
    query.location = searchDialog_->getSearchChloc();
    query.minSize = searchDialog_->getSizeMin();
    query.maxSize = searchDialog_->getSizeMax();
    query.modifiedStart = searchDialog_->getModifiedStart();
    query.modifiedEnd = searchDialog_->getModifiedEnd();
    query.scope = searchDialog_->getSearchScope();
    query.resultType = searchDialog_->getSearchType();
    query.maxEntries = searchDialog_->getResultsCount();
    query.refresh = searchDialog_->getRefreshState();
    query.conditions = searchDialog_->getMetadataSearchConditions();
    query.conditionCount = searchDialog_->GetMDSearchConditionCount();

    // A search still waiting on its request is cancelled; the new one waits for it on its own
    // thread, so the window is never held up by a request in flight.
    if (currentRun_) currentRun_->requestCancel();
    auto run = std::make_shared<Run>();
    run->generation = ++nextGeneration_;
    currentRun_ = run;
    searchDialog_->beginGeneration(run->generation);
    std::shared_ptr<std::thread> previous(searchThread_.release());
    ZVConnectorPtr connector = connector_;
    try {
        searchThread_ = std::make_unique<std::thread>([this, query, run, connector, previous] {
            if (previous && previous->joinable()) previous->join();
            doAsyncSearch(query, run, connector);
        });
    } catch (const std::system_error& e) {
        logger().error(std::string("startSearch") + "cannot start the search thread: " + e.what());
        if (previous && previous->joinable()) previous->join();
        return false;
    }
    return true;
}

void SearchController::stopSearch() {
    if (currentRun_) currentRun_->requestCancel();
}

void SearchController::shutdown() {
    Poco::Mutex::ScopedLock lock(searchMutex_);
    if (currentRun_) currentRun_->requestCancel();
    if (searchThread_ && searchThread_->joinable()) searchThread_->join();
    searchThread_.reset();
}

void SearchController::doAsyncSearch(const SearchQuery& query, const std::shared_ptr<Run>& run,
                                  const ZVConnectorPtr& connector) {
    const SearchTiming timing = timing_;
    const std::uint64_t generation = run->generation;
    bool refresh = query.refresh;
    std::string start = "0";
    const long long step = leadingNumber(PAGE_SIZE) - 1;
    bool unfinished = false;
    std::set<std::string> seenPaths;
    std::optional<std::chrono::steady_clock::time_point> inProgressSince;
    std::string inProgressStart;

    if (logger().debug())
        logger().debug("doAsyncSearchstring: " + query.text + "\nsearchpath: " + query.location + "\nminSize: " +
                       shown(query.minSize) + "\nmaxSize: " + shown(query.maxSize) +
                       "\nmodifiedStart << " + shown(query.modifiedStart));
    while (!run->cancel) {
        RecordList entries, meta;
        if (!connector->doSearch(query.text, query.location, query.minSize, query.maxSize, query.modifiedStart,
                                 query.modifiedEnd, query.scope, start, query.resultType, query.conditions,
                                 query.conditionCount, PAGE_SIZE, query.maxEntries, refresh, entries, meta)) {
            logger().error("doAsyncSearchConnector error !");
            break;
        }
        logger().information("doAsyncSearch search successfull\nentries size: " + std::to_string(entries.size()) +
                             "\nmetadata size: " + std::to_string(meta.size()));
        if (meta.empty() || !meta.front()) {
            logger().error("doAsyncSearchReturned metadata error: size 0");
            break;
        }
        refresh = false;
        const Record& first = meta.front();
        std::string state;
        bool newResult = false;
        for (const Record& entry : entries) {
            if (!entry || !entry->count("path") || seenPaths.insert(entry->at("path")).second) newResult = true;
        }
        if (first->count("status")) {
            state = first->at("status");
            if (logger().debug()) logger().debug("doAsyncSearchSearch status: " + state);
            searchDialog_->callMe(new RecordList(entries), generation);
        } else {
            logger().error("doAsyncSearchReturned metadata error: status not found.");
        }
        const bool serverSearching = state == IN_PROGRESS;
        if (first->count("total")) {
            const long long at = leadingNumber(start), total = leadingNumber(first->at("total"));
            if (at < total) {
                if (!serverSearching && !newResult) {
                    // Nothing new below the total. Pages overlap by one entry, so a last page may
                    // hold only a result already shown: the search is complete once every result
                    // of the total is in; otherwise the total cannot be reached.
                    unfinished = static_cast<long long>(seenPaths.size()) < total;
                    break;
                }
                start = std::to_string(at + step);
                state = IN_PROGRESS;
            }
        } else {
            logger().error("doAsyncSearchReturned metadata error: total not found.");
        }
        if (state != IN_PROGRESS) break;
        if (serverSearching) {
            const auto now = std::chrono::steady_clock::now();
            if (!inProgressSince || inProgressStart != start) {
                inProgressSince = now;
                inProgressStart = start;
            } else if (now - *inProgressSince >= timing.inProgressCap) {
                logger().error("doAsyncSearchthe server did not finish the search in time");
                unfinished = true;
                break;
            }
        }
        if (run->pause(timing.pause)) break;
    }
    if (run->cancel && logger().debug()) logger().debug("doAsyncSearchCanceled by User");
    run->ended = true;
    SearchDialog* dialog = searchDialog_;
    dialog->CallAfter([dialog, generation, unfinished] { dialog->searchEnded(generation, unfinished); });
}

bool SearchController::showBrowseFolderDialog() {
    if (!connector_) {
        searchDialog_->showMessageBox("Unable to communicate with the server to perform search!");
        return true;
    }
    auto* picker = new SearchDialogFolderSelector(connector_, searchDialog_, SearchDialogFolderSelector::ID_DIALOG,
                                                  wxGetTranslation("Select Remote Folder"), wxDefaultPosition,
                                                  wxSize(600, 400), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    if (Seams::runModal(*picker) == wxID_OK) searchDialog_->setBrowsedPath(picker->getSelectedPath());
    picker->Destroy();
    return true;
}

}  // namespace Zarvex
