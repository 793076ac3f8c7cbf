#include "shell/update/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace UpdateSignature {

QByteArray signedMessage(const QString &version, const QByteArray &artifactSha256Hex)
{
    return QByteArrayLiteral("kovi-update-v1\n") + version.toUtf8() + '\n' + artifactSha256Hex.toLower();
}

bool verify(const QString &version, const QByteArray &artifactSha256Hex, const QByteArray &signatureBase64,
            const QByteArray &publicKeyBase64)
{
    const auto decode = [](const QByteArray &text) {
        return QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto keyResult = decode(publicKeyBase64);
    const auto signatureResult = decode(signatureBase64);
    if (!keyResult || !signatureResult)
        return false;
    const QByteArray key = keyResult.decoded;
    const QByteArray signature = signatureResult.decoded;
    if (key.size() != 32 || signature.size() != 64 || artifactSha256Hex.size() != 64)
        return false;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                    size_t(key.size())),
        EVP_PKEY_free);
    if (!publicKey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    const QByteArray message = signedMessage(version, artifactSha256Hex);
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size()))
        == 1;
}

}
