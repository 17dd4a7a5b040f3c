// Files from giflib's encoder (255-byte sub-blocks, its own code-width timing and table
// resets) decode to the grey of every pixel.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "depix.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The write callback giflib calls with each piece of its output. UserData is the pointer given to
// EGifOpen, here the address of the file vector, so that vector must outlive the encoder.
// Returning n reports the whole piece as written; a smaller count would make giflib fail the
// write.
int collect(GifFileType* gif, const GifByteType* bytes, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

// A GIF87a of w x h with 2^bits colours written by giflib.
Bytes giflib_gif(int w, int h, int bits, const Bytes& pixels, std::vector<GifColorType>& colours) {
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, collect, &error);
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
    EGifSetGifVersion(gif, false);
    EGifPutScreenDesc(gif, w, h, bits, 0, map);
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    for (int y = 0; y < h; ++y) {
        EGifPutLine(gif, const_cast<GifPixelType*>(&pixels[size_t(y) * w]), w);
    }
    // Closing writes the GIF trailer and frees gif, so the bytes are complete only from here on.
    // The map made above is separate and still has to be freed.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return file;
}

void quiet(const char*) {}

}  // namespace

TEST(DepixGiflib, EncodedByGiflib) {
    struct Case {
        int w, h, bits;
        bool smooth;
    } cases[] = {{300, 200, 8, false}, {1024, 768, 8, true}, {97, 31, 4, false}, {64, 9, 1, false}};
    std::mt19937 rng(21);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        std::vector<GifColorType> colours(size_t(1) << c.bits);
        for (auto& k : colours) {
            k.Red = GifByteType(rng()), k.Green = GifByteType(rng()), k.Blue = GifByteType(rng());
        }
        Bytes pixels(size_t(c.w) * c.h);
        for (size_t i = 0; i < pixels.size(); ++i) {
            // Smooth indices step every 5 columns and every 3 rows: x 12, y 7 gives 2 + 2 = 4. The
            // sum can reach 204 + 255, so the mask wraps it into the 256 colours. Noise is masked
            // to the table size, 0 to 15 for 4 bits.
            pixels[i] = c.smooth ? uint8_t((i % c.w / 5 + i / c.w / 3) & 0xFF)
                                 : uint8_t(rng() & ((1u << c.bits) - 1));
        }
        Bytes file = giflib_gif(c.w, c.h, c.bits, pixels, colours);
        ASSERT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
        FILE* in = fmemopen(file.data(), file.size(), "rb");
        char* data = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&data, &size);
        EXPECT_EQ(depix::decode_gif(in, out, "giflib.gif", quiet), 0);
        fclose(in);
        // data and size are dependable only after this close flushes the stream; the buffer then
        // belongs to the caller and is released with free.
        fclose(out);
        Bytes decoded(data, data + size);
        free(data);
        ASSERT_EQ(decoded.size(), pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            const GifColorType& k = colours[pixels[i]];
            ASSERT_EQ(decoded[i], depix::grey_of(k.Red, k.Green, k.Blue)) << i;
        }
    }
}
