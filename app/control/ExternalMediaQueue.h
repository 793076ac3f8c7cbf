#pragma once

#include "social/SocialDownloadItem.h"

#include <QString>

#include <optional>

// What the URL intake needs of the social download queue and of the status
// records that outside requesters read (chrome-bridge-status.json). The shell
// hands the intake one over the social queue; an intake without one refuses
// media requests. Main thread only.
class ExternalMediaQueue {
public:
    // A request the intake refused, recorded for the requester under its id.
    struct RefusedRequest {
        QString requestID;
        std::optional<QString> batchID;
        QString source;
        QString url;   // empty when the request had none
        QString title; // the request's title, else its link, else "Link externo"
    };

    virtual ~ExternalMediaQueue() = default;

    // Puts the item first in the list, writes the list, records the status
    // "queued" for a requester with an id, and starts the queue.
    virtual void enqueueExternal(SocialDownloadItem item) = 0;
    // Writes (or overwrites in place, keeping its reception time) the failed
    // record "URL externa não suportada" of the request's id.
    virtual void recordRefused(const RefusedRequest &request) = 0;
};
