#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

// SHA-256 through OpenSSL, fed piece by piece: the fingerprint of a file's
// samples before every chunk, and the upload keys. The text form is two lowercase
// hexadecimal digits per byte.
class Sha256Digest
{
public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest &) = delete;
    Sha256Digest &operator=(const Sha256Digest &) = delete;

    void addData(QByteArrayView bytes);
    // The lowercase hexadecimal text of the digest; the object is spent afterwards.
    QString hexResult();

    static QString hexOf(QByteArrayView bytes);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};
