#pragma once

#include <QString>

#include <cstdint>

// The limits of the one cache of small web resources (thumbnails, avatars) that
// the image loaders share: 10,000,000 bytes in memory and 50,000,000 bytes on
// disk, in the caches folder. Start-up installs it before any loader exists;
// loaders read it from here and never size a cache of their own.
namespace SharedUrlCache {

inline constexpr std::int64_t memoryCapacity = 10'000'000;
inline constexpr std::int64_t diskCapacity = 50'000'000;

struct Settings {
    std::int64_t memoryCapacity = 0;
    std::int64_t diskCapacity = 0;
    QString directory;
};

// Sets the limits above with the folder "URLCache" of the caches folder.
void install();
// What is installed; zero capacities before install().
Settings current();

}
