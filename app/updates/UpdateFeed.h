#pragma once
// The update feed: a small JSON object that names the newest version and the page it is
// downloaded from,
//
//     {"version": "1.4.0", "downloadURL": "https://example.org/tonvista/download"}
//
// Other members are ignored. The download page must be an https address: the program only
// ever opens it in the browser, and never downloads or runs anything itself.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <variant>

namespace tonvista {

struct UpdateFeedEntry {
    QString version;
    QUrl downloadURL;
    bool operator==(const UpdateFeedEntry&) const = default;
};

// What is wrong with a feed, as the end of "Couldn't check for updates: …".
struct UpdateFeedError {
    QString message;
    bool operator==(const UpdateFeedError&) const = default;
};

// Reads a feed body: the entry, or what makes it unreadable.
std::variant<UpdateFeedEntry, UpdateFeedError> parseUpdateFeed(const QByteArray& body);

// An address the download button may open: https with a host, nothing else.
bool isSecureDownloadURL(const QUrl& url);

} // namespace tonvista
