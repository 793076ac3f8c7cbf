#include "conflicts/FileHashing.h"

#include <QFile>

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Closes the descriptor whatever happens; a failing close after a read-only
// pass changes nothing the caller could act on, so its error is dropped.
class ReadDescriptor {
public:
    explicit ReadDescriptor(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~ReadDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadDescriptor(const ReadDescriptor &) = delete;
    ReadDescriptor &operator=(const ReadDescriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

}

FileHash streamHash(const QString &path, HashAlgorithm algorithm)
{
    ReadDescriptor file(path);
    if (file.fd() < 0)
        return {std::nullopt, errno};
    ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    const EVP_MD *kind = algorithm == HashAlgorithm::md5 ? EVP_md5() : EVP_sha256();
    if (!context || EVP_DigestInit_ex(context.get(), kind, nullptr) != 1)
        return {std::nullopt, ENOMEM};

    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(hashReadSize);
    for (;;) {
        const ssize_t count = ::read(file.fd(), buffer.get(), hashReadSize);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return {std::nullopt, errno};
        }
        if (count == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(count));
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    const QByteArray bytes(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(length));
    return {hexByteStrings(bytes).join(QString()), 0};
}

QStringList hexByteStrings(const QByteArray &digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    QStringList texts;
    texts.reserve(digest.size());
    for (const char byte : digest) {
        const auto value = static_cast<unsigned char>(byte);
        const char pair[2] = {digits[value >> 4], digits[value & 0x0f]};
        texts.append(QString::fromLatin1(pair, 2));
    }
    return texts;
}
