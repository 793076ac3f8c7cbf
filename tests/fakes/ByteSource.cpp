#include "fakes/ByteSource.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace fakes {

std::string ByteSource::readAll() const
{
    return readRange(0, size());
}

std::string ByteSource::readRange(std::int64_t offset, std::int64_t length) const
{
    std::string out(static_cast<std::size_t>(length), '\0');
    if (length > 0)
        read(offset, out.data(), out.size());
    return out;
}

std::string ByteSource::md5Hex() const
{
    std::call_once(m_md5Once, [this] {
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        // No larger than the content: folders of thousands of small files hash each.
        std::vector<char> buffer(static_cast<std::size_t>(std::clamp<std::int64_t>(size(), 1, 4 << 20)));
        for (std::int64_t offset = 0; offset < size();) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size() - offset, buffer.size()));
            read(offset, buffer.data(), n);
            EVP_DigestUpdate(context, buffer.data(), n);
            offset += static_cast<std::int64_t>(n);
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        EVP_MD_CTX_free(context);
        static const char *kHex = "0123456789abcdef";
        for (unsigned int i = 0; i < length; ++i) {
            m_md5 += kHex[digest[i] >> 4];
            m_md5 += kHex[digest[i] & 0xf];
        }
    });
    return m_md5;
}

namespace {

class MemoryBytes final : public ByteSource
{
public:
    explicit MemoryBytes(std::string content) : m_content(std::move(content)) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(m_content.size()); }
    void read(std::int64_t offset, char *out, std::size_t length) const override
    {
        std::memcpy(out, m_content.data() + offset, length);
    }

private:
    std::string m_content;
};

class PatternBytes final : public ByteSource
{
public:
    PatternBytes(std::int64_t size, std::uint32_t seed) : m_size(size), m_block(kBlock)
    {
        std::uint32_t state = seed * 2654435761u + 1;
        for (auto &byte : m_block) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<char>(state & 0xff);
        }
    }
    std::int64_t size() const override { return m_size; }
    void read(std::int64_t offset, char *out, std::size_t length) const override
    {
        while (length > 0) {
            const auto inBlock = static_cast<std::size_t>(offset % kBlock);
            const std::size_t n = std::min(length, kBlock - inBlock);
            std::memcpy(out, m_block.data() + inBlock, n);
            out += n;
            offset += static_cast<std::int64_t>(n);
            length -= n;
        }
    }

private:
    // Prime-sized so that equal parts of a file at power-of-two offsets differ.
    static constexpr std::size_t kBlock = 1048573;
    std::int64_t m_size;
    std::vector<char> m_block;
};

}

std::shared_ptr<const ByteSource> bytesOf(std::string content)
{
    return std::make_shared<MemoryBytes>(std::move(content));
}

std::shared_ptr<const ByteSource> patternBytes(std::int64_t size, std::uint32_t seed)
{
    return std::make_shared<PatternBytes>(size, seed);
}

}
