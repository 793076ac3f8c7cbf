#include "drive/FileSizeText.h"

#include "foundation/ByteCountText.h"

namespace FileSizeText {

QString format(qint64 bytes)
{
    return ByteCountText::everyUnit(bytes);
}

}
