#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace fakes {

// The bytes of a served body, read piece by piece so that a fake can serve a 1 GiB
// file without holding it in memory.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    // Copies `length` bytes starting at `offset` (within size()) into `out`.
    virtual void read(std::int64_t offset, char *out, std::size_t length) const = 0;
    // The whole content as a string (for small sources and checks in tests).
    std::string readAll() const;
    std::string readRange(std::int64_t offset, std::int64_t length) const;
    // The MD5 of the whole content in lower-case hexadecimal, as Drive's md5Checksum
    // gives it. Computed on first use and kept: a multi-gigabyte source is read once.
    std::string md5Hex() const;

private:
    mutable std::once_flag m_md5Once;
    mutable std::string m_md5;
};

// Bytes held in memory.
std::shared_ptr<const ByteSource> bytesOf(std::string content);
// `size` bytes of a fixed pseudo-random pattern chosen by `seed`; cheap to produce
// at any offset.
std::shared_ptr<const ByteSource> patternBytes(std::int64_t size, std::uint32_t seed = 1);

}
