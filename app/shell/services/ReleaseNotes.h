#pragma once

// The built-in release notes of this version, for the Help menu's "Novidades
// desta versão…". Main thread.
class ReleaseNotes {
public:
    virtual ~ReleaseNotes() = default;
    // Whether this build carries notes of its own version.
    virtual bool hasCurrentNotes() const = 0;
    // Presents them whatever version the user saw last.
    virtual void presentCurrentNotes() = 0;
};
