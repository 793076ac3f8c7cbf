#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The notes of one version, built into the application and shown once after an
// update.
struct WhatsNew {
    struct Feature {
        QString icon; // a symbol name of the shared icon table
        QString title;
        QString text;
        bool operator==(const Feature &) const = default;
    };

    QString version;
    QString title;
    QString subtitle;
    QList<Feature> features;
    QStringList examples;
    QString privacy;

    bool operator==(const WhatsNew &) const = default;

    // The notes of this build, under this build's version (the one "Sobre"
    // shows); none in a build without notes (the menu command is then hidden
    // and nothing is ever presented).
    static std::optional<WhatsNew> current();
};
