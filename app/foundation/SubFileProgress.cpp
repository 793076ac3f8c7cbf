#include "foundation/SubFileProgress.h"

#include "foundation/ByteCountText.h"

std::optional<QString> SubFileProgress::sizeText() const
{
    if (totalBytes >= 1)
        return ByteCountText::fileStyle(totalBytes);
    if (bytesReceived >= 1)
        return ByteCountText::fileStyle(bytesReceived);
    return fileSize;
}
