#pragma once

// The dispatcher: runs the handler bound to a request's operation code as a task of its own (on a
// thread kept from an earlier request, or a new one), so requests run concurrently with each other
// and with the journal worker.

#include "engine/ZVTypes.h"

#include <functional>
#include <future>
#include <map>

namespace Zarvex {

class ZVController {
public:
    using Handler = std::function<OutPayloadPtr(const InPayloadPtr&)>;

    static ZVController& instance();

    /// Starts the request's task and returns its future; the handler's result or exception
    /// becomes its value. Throws std::system_error when no thread can be started.
    std::future<OutPayloadPtr> processRequest(const InPayloadPtr& request);

    void initialize();
    void setupCallmap();
    /// Binds op to handler (nullptr: the built-in binding again). Tests only, while no request runs.
    void setHandlerForTests(int op, Handler handler);

private:
    ZVController();
    std::map<int, Handler> callMap_;  // written during construction only
};

}  // namespace Zarvex
