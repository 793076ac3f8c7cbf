#pragma once

#include <QString>

// Free names for the `rename` answer. A name handed out is held for its
// requester until the reservation goes, so two transfers that look for a free
// name in the same folder at the same time (the social queue runs three at
// once, and Drive downloads can share its folder) never receive the same one.
// The requester keeps the reservation until its file is on disk (from then on
// the file itself keeps the name taken) or until it gives the name up.

class FileNameReservation {
public:
    FileNameReservation() = default;
    FileNameReservation(FileNameReservation &&other) noexcept;
    FileNameReservation &operator=(FileNameReservation &&other) noexcept;
    FileNameReservation(const FileNameReservation &) = delete;
    FileNameReservation &operator=(const FileNameReservation &) = delete;
    ~FileNameReservation();

    // Empty when the requested name was not a single file name.
    explicit operator bool() const { return !m_path.isEmpty(); }
    const QString &name() const { return m_name; }
    const QString &path() const { return m_path; }

    // Lets the name go; later reservations may receive it again.
    void release();

private:
    friend FileNameReservation uniqueFileName(const QString &name, const QString &folder);
    FileNameReservation(QString name, QString path) : m_name(std::move(name)), m_path(std::move(path)) {}

    QString m_name;
    QString m_path;
};

// The name itself when nothing has it in the folder and no other requester
// holds it; else the first free "stem (n).ext" ("stem (n)" without an
// extension), n = 2, 3, ... (extension rule of FileNameRules::splitExtension).
// A name that is not a single file name gets an empty reservation.
FileNameReservation uniqueFileName(const QString &name, const QString &folder);
