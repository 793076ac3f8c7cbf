#pragma once

#include "social/SocialDownloadItem.h"

// The groups of statuses by which the social queue, its writer and its counts
// decide what an operation may touch. One table, so that pause, the counts and
// the batch actions of the transfers panel always agree.
namespace SocialStatusGroups {

using Case = SocialDownloadStatus::Case;

// A run holds one of the three slots.
inline bool isRunning(Case kind)
{
    return kind == Case::fetchingInfo || kind == Case::downloading || kind == Case::converting;
}
// Queued or running: at launch such an item was interrupted by the quit.
inline bool isActive(Case kind)
{
    return kind == Case::queued || isRunning(kind);
}
inline bool isPausable(Case kind)
{
    return kind == Case::queued || kind == Case::fetchingInfo || kind == Case::downloading;
}
// Not yet ended: cancel (of one item or of all) acts only on these, so a
// finished download is never reported as cancelled.
inline bool isCancellable(Case kind)
{
    return isPausable(kind) || kind == Case::paused;
}
inline bool isFinished(Case kind)
{
    return kind == Case::completed || kind == Case::cancelled || kind == Case::failed;
}
inline bool isUnfinished(Case kind)
{
    return !isFinished(kind);
}
inline bool isRetryable(Case kind)
{
    return kind != Case::queued && kind != Case::completed && kind != Case::paused;
}

}
