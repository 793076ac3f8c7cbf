#pragma once

#include <QByteArray>
#include <QString>

// The signature that makes a downloaded update installable: Ed25519 over a
// message that binds the version to the artifact's SHA-256, so that a feed cannot
// pass an older signed package off as a newer version:
//
//     "kovi-update-v1\n" + version + "\n" + lower-case hex SHA-256 of the artifact
//
// The public key is 32 raw bytes, given as base64; the signature is 64 raw bytes,
// also base64. Anything malformed verifies as false.
namespace UpdateSignature {

QByteArray signedMessage(const QString &version, const QByteArray &artifactSha256Hex);

bool verify(const QString &version, const QByteArray &artifactSha256Hex, const QByteArray &signatureBase64,
            const QByteArray &publicKeyBase64);

}
