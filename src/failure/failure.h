#pragma once

#include <QMetaType>
#include <QString>

// What kind of failure ended a fetch, a write or a lesson, set where the failure is found. The
// kind decides what the user reads and whether a run goes on; the detail is for standard error.
enum class FailureKind {
    None,
    DiskFull,            // the download folder's disk, or the user's quota, takes nothing more
    FolderUnwritable,    // the download folder refuses a write: rights, read-only, in the way
    ServerRefused,       // a final 4xx status
    ServerError,         // a 5xx status, after every try
    Unreachable,         // the server stayed out of reach for the outage limit
    TimedOut,            // connected, but no answer within the time-out, try after try
    ConnectionBroken,    // the connection broke or the answer came cut short, try after try
    InsecureConnection,  // TLS: the handshake or the server's certificate failed
    ProtocolError,       // any other transfer error, such as a redirect elsewhere than http(s)
    ProxyRefused,        // the proxy could not be reached or would not pass the request on
    ProxyNeedsPassword,  // the proxy asks for a user and password
    NotVideo,            // an answer that is no playlist, no media or cannot be decoded
    NoPlayAddress,       // the play answer names no playlist to fetch
    BadKey,              // an AES-128 key that is not 16 bytes
    TooLarge,            // a body above its cap
    CannotMakeVideo,     // the segments in hand could not be made into the video
    RecordUnreadable,    // ydown.txt could not be read, so the lesson's record is unknown
    EngineBusy,          // another caller's lesson holds the download engine
    Other,
};

struct Failure {
    FailureKind kind = FailureKind::None;
    long http_status = 0;  // ServerRefused and ServerError
    QString detail;        // in English, with the address or file it concerns

    // The same failure, with what it concerns before its detail ("segment 3: ...").
    Failure within(const QString& what) const;
};

Q_DECLARE_METATYPE(Failure)

Failure make_failure(FailureKind kind, const QString& detail);

// Whether every later lesson of a run would fail the same way: the run stops after it.
bool stops_run(FailureKind kind);
