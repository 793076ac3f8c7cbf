#pragma once

#include "fakes/ByteSource.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

inline constexpr const char *kDriveFolderMime = "application/vnd.google-apps.folder";

// The id of My Drive's top folder. Requests may name it by the alias "root" (in a
// path, in `parents`, in a query, in addParents), but Drive never answers with the
// alias: every reply, `parents` included, carries this id.
inline constexpr const char *kMyDriveRootId = "0AExampleRootIdUk9PVA";

// The folder an id names: the alias "root" is My Drive's top folder.
inline std::string canonicalFolderId(const std::string &id)
{
    return id == "root" ? kMyDriveRootId : id;
}

// One file or folder of the fake Drive.
struct FakeDriveItem
{
    std::string id;
    std::string name;
    std::string mimeType = "application/octet-stream";
    std::vector<std::string> parents;
    std::shared_ptr<const ByteSource> content;  // bytes of a binary file
    std::map<std::string, std::shared_ptr<const ByteSource>> exports; // Google-native: mime -> bytes
    std::string md5Checksum;                   // empty: the MD5 of `content`, as Drive computes it
    bool reportsMd5 = true;                    // false: metadata without md5Checksum
    std::string modifiedTime = "2024-01-02T03:04:05.000Z";
    std::string createdTime = "2024-01-01T00:00:00.000Z";
    bool trashed = false;
    bool starred = false;
    bool sharedWithMe = false;
    std::string sharedWithMeTime;              // RFC 3339; orders the shared-with-me view
    bool ownedByMe = true;
    std::string driveId;
    std::string resourceKey;
    std::string thumbnailLink;                 // empty: none (folders, most Google-native files)
    bool resourceKeyRequired = false;          // media/metadata need X-Goog-Drive-Resource-Keys (or ?resourcekey=)
    bool anyoneWithLink = false;               // shared publicly: readable with an API key, with all below it
    nlohmann::json appProperties = nlohmann::json::object();
    std::int64_t version = 1;

    bool isFolder() const { return mimeType == kDriveFolderMime; }
    bool isGoogleNative() const { return mimeType.rfind("application/vnd.google-apps.", 0) == 0; }
    std::int64_t size() const { return content ? content->size() : 0; }
    // The full resource as Drive v3 returns it with fields=*.
    nlohmann::json toJson() const;
};

}
