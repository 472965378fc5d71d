/*
 * Walks the bytes of a GIF once, front to back, and collects its header, tables, block order and
 * frames in a GifLayout. Reader holds the position and answers -1, an empty string or false when
 * the data runs out, so ParseGif can test the last of several reads instead of each one. A graphic
 * control extension fills a pending frame, which the next image completes before it joins the
 * list. The walk ends at the trailer with bValid set, or at the first error with its text in error
 * and the fields read so far.
 */
#include "GifFile.h"

namespace capturetest {

namespace {

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}
    bool Has(int n) const { return m_pos + n <= m_bytes.size(); }
    // The cast keeps a byte such as 0xFF at 255; as a signed char it would come out as -1 and look
    // like the end of the data.
    int Byte() { return Has(1) ? static_cast<std::uint8_t>(m_bytes[m_pos++]) : -1; }
    int Word() {
        const int lo = Byte();
        const int hi = Byte();
        // The low byte comes first in the file: 0x2C then 0x01 gives 44 | 256 = 300.
        return lo < 0 || hi < 0 ? -1 : lo | (hi << 8);
    }
    std::string Text(int n) {
        if (!Has(n)) {
            return {};
        }
        std::string text(m_bytes.constData() + m_pos, static_cast<std::size_t>(n));
        m_pos += n;
        return text;
    }
    bool Skip(int n) {
        if (!Has(n)) {
            return false;
        }
        m_pos += n;
        return true;
    }
    // Sub-blocks up to the terminator; their data appended to *data (if given).
    bool SubBlocks(std::string* data) {
        for (;;) {
            const int size = Byte();
            if (size < 0) {
                return false;
            }
            if (size == 0) {
                return true;
            }
            std::string block = Text(size);
            if (static_cast<int>(block.size()) != size) {
                return false;
            }
            if (data) {
                *data += block;
            }
        }
    }
    bool AtEnd() const { return m_pos == m_bytes.size(); }

private:
    const QByteArray& m_bytes;
    int m_pos = 0;
};

int TableBytes(std::uint8_t packed) {
    // Bit 7 says that a table follows and the low three bits give its size: 0x87 gives 3 * 256 =
    // 768 bytes, 0x80 gives 3 * 2 = 6, and 0x07 gives 0.
    return (packed & 0x80) ? 3 * (1 << ((packed & 7) + 1)) : 0;
}

}  // namespace

GifLayout ParseGif(const QByteArray& bytes) {
    GifLayout gif;
    Reader in(bytes);
    gif.signature = in.Text(6);
    gif.nWidth = in.Word();
    gif.nHeight = in.Word();
    const int packed = in.Byte();
    gif.nBackground = in.Byte();
    gif.nAspect = in.Byte();
    // Once a Byte fails, the later ones fail too, so nAspect, read last, also stands for the two
    // sizes and the background.
    if (gif.signature != "GIF89a" || packed < 0 || gif.nAspect < 0) {
        gif.error = "bad header";
        return gif;
    }
    gif.nPacked = static_cast<std::uint8_t>(packed);
    gif.nGlobalTableSize = TableBytes(gif.nPacked);
    gif.globalTable = in.Text(gif.nGlobalTableSize);
    if (static_cast<int>(gif.globalTable.size()) != gif.nGlobalTableSize) {
        gif.error = "short global table";
        return gif;
    }
    GifFrame pending;
    for (;;) {
        const int introducer = in.Byte();
        if (introducer == 0x3B) {
            gif.order += ';';
            gif.bTrailerLast = in.AtEnd();
            gif.bValid = true;
            return gif;
        }
        if (introducer == 0x21) {
            const int label = in.Byte();
            if (label == 0xFF) {
                gif.order += 'A';
                const int size = in.Byte();
                const std::string name = in.Text(size);
                std::string data;
                if (!in.SubBlocks(&data)) {
                    gif.error = "short application extension";
                    return gif;
                }
                if (name == "NETSCAPE2.0" && data.size() == 3 && data[0] == 1) {
                    gif.bLooping = true;
                    // Low byte first: data of 1, 5, 0 is a count of 5. The casts keep bytes from
                    // 0x80 up from turning negative.
                    gif.nLoopCount = static_cast<std::uint8_t>(data[1]) |
                                     (static_cast<std::uint8_t>(data[2]) << 8);
                }
            } else if (label == 0xF9) {
                gif.order += 'C';
                const int size = in.Byte();
                const int flags = in.Byte();
                const int delay = in.Word();
                const int transparent = in.Byte();
                // The order matters: the last test itself reads the block terminator, and
                // transparent, the last field before it, is -1 if an earlier one was cut short.
                if (size != 4 || transparent < 0 || in.Byte() != 0) {
                    gif.error = "bad graphic control extension";
                    return gif;
                }
                pending.bControl = true;
                pending.nDisposal = (flags >> 2) & 7;
                pending.bTransparent = (flags & 1) != 0;
                pending.nDelay = delay;
                pending.nTransparentIndex = transparent;
            } else if (label == 0xFE) {
                gif.order += 'M';
                if (!in.SubBlocks(&gif.comment)) {
                    gif.error = "short comment";
                    return gif;
                }
            } else {
                gif.order += '?';
                if (!in.SubBlocks(nullptr)) {
                    gif.error = "short extension";
                    return gif;
                }
            }
            continue;
        }
        if (introducer == 0x2C) {
            gif.order += 'I';
            pending.nLeft = in.Word();
            pending.nTop = in.Word();
            pending.nWidth = in.Word();
            pending.nHeight = in.Word();
            const int imagePacked = in.Byte();
            if (imagePacked < 0) {
                gif.error = "short image descriptor";
                return gif;
            }
            pending.nPacked = static_cast<std::uint8_t>(imagePacked);
            pending.nLocalTableSize = TableBytes(pending.nPacked);
            pending.localTable = in.Text(pending.nLocalTableSize);
            if (static_cast<int>(pending.localTable.size()) != pending.nLocalTableSize) {
                gif.error = "short local table";
                return gif;
            }
            pending.nMinCodeSize = in.Byte();
            if (!in.SubBlocks(nullptr)) {
                gif.error = "short image data";
                return gif;
            }
            gif.frames.push_back(pending);
            // A fresh frame keeps an image without its own control extension from inheriting the
            // delay and disposal of the one before.
            pending = GifFrame{};
            continue;
        }
        // Data that ends without a trailer also arrives here, with introducer -1, and reports
        // "unknown block -1".
        gif.error = "unknown block " + std::to_string(introducer);
        return gif;
    }
}

}  // namespace capturetest
