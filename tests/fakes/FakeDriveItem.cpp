/*
 * Builds the JSON resource for one item: the keys Drive always sends come first, then each
 * optional key if its field holds something.
 */
#include "fakes/FakeDriveItem.h"

namespace fakes {

nlohmann::json FakeDriveItem::toJson() const
{
    nlohmann::json json = {
        {"kind", "drive#file"},
        {"id", id},
        {"name", name},
        {"mimeType", mimeType},
        {"modifiedTime", modifiedTime},
        {"createdTime", createdTime},
        {"trashed", trashed},
        {"starred", starred},
        {"shared", sharedWithMe},
        {"ownedByMe", ownedByMe},
        {"version", std::to_string(version)},
        {"webViewLink", "https://drive.google.com/file/d/" + id + "/view"},
    };
    // My Drive's top folder is the one folder Drive gives no parents at all.
    if (id != kMyDriveRootId)
        json["parents"] = parents;
    // Folders and Google-native files report neither a size nor a checksum.
    if (!isFolder() && !isGoogleNative()) {
        json["size"] = std::to_string(size()); // Drive sends 64-bit numbers as text
        // A preset md5Checksum wins over the content's own MD5. The test before it guarantees that
        // content is non-null whenever the checksum text is empty; with neither, the key is
        // absent.
        if (reportsMd5 && (!md5Checksum.empty() || content))
            json["md5Checksum"] = md5Checksum.empty() ? content->md5Hex() : md5Checksum;
    }
    if (!driveId.empty())
        json["driveId"] = driveId;
    if (!sharedWithMeTime.empty())
        json["sharedWithMeTime"] = sharedWithMeTime;
    if (!resourceKey.empty())
        json["resourceKey"] = resourceKey;
    if (!thumbnailLink.empty())
        json["thumbnailLink"] = thumbnailLink;
    if (!appProperties.empty())
        json["appProperties"] = appProperties;
    return json;
}

}
