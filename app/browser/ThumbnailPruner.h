#pragma once

// The thumbnail cache's housekeeping: deletes thumbnail files created more than
// `days` days ago. Called once after launch on a worker thread.
class ThumbnailPruner {
public:
    virtual ~ThumbnailPruner() = default;
    virtual void pruneDiskCache(int days) = 0;
};
