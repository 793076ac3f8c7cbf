#pragma once

#include "foundation/SocialPlatform.h"

#include <QString>

// Where the home screen's one box sends what the user typed or pasted: share
// links of Google Drive, Dropbox and OneDrive to the link sheet, everything else
// to the social section (a media link to its platform, plain words to a YouTube
// search). The box shows no message of its own: the sheet and the social screen
// check what they are given. Pure.
struct HomeLinkRoute {
    enum class Target { linkSheet, social };
    Target target = Target::linkSheet;
    // Trimmed; empty only for an empty box (the sheet then opens empty).
    QString text;
    // The social platform; meaningful for the social target only.
    SocialPlatform platform = SocialPlatform::youtube;

    bool operator==(const HomeLinkRoute &) const = default;

    static HomeLinkRoute of(const QString &typed);
};
