#pragma once

#include <QtGlobal>

// A job of a queue waits to be tried again after a passing failure: what the views of a lesson
// show while nothing of it arrives.
struct RetryWait {
    enum class Cause {
        Busy,         // the server said it takes no more for now (429, 503)
        ServerError,  // another passing status (408, 5xx)
        TimedOut,
        Broken,   // the connection broke off
        BadData,  // the answer was cut short, or no media
    };
    Cause cause = Cause::ServerError;
    int retry = 1;       // the try it waits for, from the first retry
    qint64 wait_ms = 0;  // until that try goes out; 0: at once
    // The wait is the one the server asked for (Retry-After).
    bool server_asked = false;
    qint64 received = 0;  // what the queue's fetches had received when the wait began
};
