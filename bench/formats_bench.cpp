// lzwout's GIF encoder and DEPIX's decoder against giflib on the same 1024 x 768 picture:
// a scene from the synthetic NOAA pass, under a grey palette.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "depix.h"
#include "dsp/synth.h"
#include "gif_writer.h"

namespace {

// Both encoders and both decoders work on this one picture size, 1024 x 768 = 786432 pixels, so
// their items-per-second figures compare directly.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// The whole picture is synthesised in the constructor, one signal line per row, so during encoding
// a row costs only an address: row y starts at y * 1024 in `pixels`.
class ScenePicture : public exporters::PictureSource {
  public:
    ScenePicture() : pixels(size_t(kWidth) * kHeight) {
        apt::SynthOptions options;
        options.lines = kHeight;
        options.seed = 3;
        // Must hold at least 80 + 1024 = 1104 units, because the copy below takes 1024 bytes
        // starting at offset 80.
        std::vector<uint8_t> line(size_t(apt::synth_line_units(options.format)));
        for (int y = 0; y < kHeight; ++y) {
            apt::synth_line(options, y, line.data());
            // Video A and its telemetry start some 80 words into a NOAA line.
            std::memcpy(&pixels[size_t(y) * kWidth], line.data() + 80, kWidth);
        }
    }
    // The pointer refers to `pixels` itself and stays good while the picture lives; y must lie in
    // 0 to 767, as nothing checks it.
    const uint8_t* fetch_row(int16_t y) override { return &pixels[size_t(y) * kWidth]; }
    void read_dac_entry(int index, uint8_t* rgb) override {
        // Scales an index to the DAC's 6-bit range: 0 to 3 give 0, 255 gives 63, so four
        // neighbouring indexes share one grey.
        rgb[0] = rgb[1] = rgb[2] = uint8_t(index / 4);
    }
    std::vector<uint8_t> pixels;
};

ScenePicture& scene() {
    static ScenePicture picture;
    return picture;
}

// lzwout's writer, whole file, into `sink` (closed afterwards).
void encode_ours(exporters::GifEncoder& encoder, FILE* sink) {
    exporters::OutputFile out;
    out.attach(sink);
    exporters::write_gif_header(out, scene(), kWidth, kHeight);
    out.set_buffer(exporters::kOutputBuffer);
    exporters::compress_picture(encoder, out, scene(), kWidth, kHeight);
    exporters::write_gif_trailer(out);
    out.close();
}

// Encodes on the first call only and hands out a copy after that, so both decoders read identical
// bytes and a caller may change its own.
std::vector<uint8_t> encoded_scene() {
    static std::vector<uint8_t> bytes = [] {
        char name[] = "/tmp/formats_bench_XXXXXX";
        // mkstemp writes the chosen name over the X's, which is why `name` is a writable array;
        // the reopening and the unlink below depend on that result.
        const int fd = mkstemp(name);
        auto encoder = std::make_unique<exporters::GifEncoder>();
        // The stream takes over the descriptor, and encode_ours closes it, so the bytes are
        // flushed before the file is read back.
        encode_ours(*encoder, fdopen(fd, "wb"));
        std::vector<uint8_t> v;
        if (FILE* f = fopen(name, "rb")) {
            int c;
            while ((c = getc(f)) != EOF) v.push_back(uint8_t(c));
            fclose(f);
        }
        unlink(name);
        return v;
    }();
    return bytes;
}

// giflib's output callback: UserData is the vector given to EGifOpen, and returning n reports that
// the whole block was taken.
int giflib_write(GifFileType* gif, const GifByteType* bytes, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

// A read position over borrowed bytes; the vector must outlive it, and `at` never passes the
// vector's size.
struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

int giflib_read(GifFileType* gif, GifByteType* dst, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    // Clamps the last read: with 100 bytes and `at` at 90, a request for 20 copies 10, and the
    // next one returns 0.
    const size_t k = std::min(size_t(n), r->bytes->size() - r->at);
    std::memcpy(dst, r->bytes->data() + r->at, k);
    r->at += k;
    return int(k);
}

void BM_LzwoutEncode(benchmark::State& state) {
    auto encoder = std::make_unique<exporters::GifEncoder>();
    scene();  // built once, outside the timing, as for every other case
    for (auto _ : state) {
        // Opened anew for each iteration because encode_ours closes its sink.
        FILE* sink = fopen("/dev/null", "wb");
        encode_ours(*encoder, sink);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.counters["bytes"] = double(encoded_scene().size());
}
BENCHMARK(BM_LzwoutEncode)->Unit(benchmark::kMillisecond);

void BM_GiflibEncode(benchmark::State& state) {
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        // Integer division drops the low two bits (7 becomes 4, 255 becomes 252), giving the same
        // groups of four as read_dac_entry on an 8-bit scale.
        colours[i].Red = colours[i].Green = colours[i].Blue = GifByteType(i / 4 * 4);
    }
    std::vector<uint8_t> out;
    out.reserve(1 << 20);
    for (auto _ : state) {
        // Keeps the capacity reserved above, so growing the vector stays out of the timing while
        // the file fits in 1 MiB.
        out.clear();
        int error = 0;
        GifFileType* gif = EGifOpen(&out, giflib_write, &error);
        // giflib keeps its own copy of the map, so this one is freed separately after the close.
        ColorMapObject* map = GifMakeMapObject(256, colours);
        EGifSetGifVersion(gif, false);
        EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
        for (int y = 0; y < kHeight; ++y) {
            EGifPutLine(gif, &scene().pixels[size_t(y) * kWidth], kWidth);
        }
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_GiflibEncode)->Unit(benchmark::kMillisecond);

void quiet(const char*) {}

void BM_DepixDecode(benchmark::State& state) {
    std::vector<uint8_t> file = encoded_scene();
    FILE* sink = fopen("/dev/null", "wb");
    std::vector<char> buffer(depix::kOutputBuffer);
    // Has to precede any output to the stream, and `buffer` has to live until the fclose after the
    // loop.
    setvbuf(sink, buffer.data(), _IOFBF, buffer.size());
    for (auto _ : state) {
        FILE* in = fmemopen(file.data(), file.size(), "rb");
        // SkipWithError does not leave the loop body, so the fclose below still runs after a
        // failed decode.
        if (depix::decode_gif(in, sink, "scene.gif", quiet) != 0) state.SkipWithError("decode");
        fclose(in);
    }
    fclose(sink);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_DepixDecode)->Unit(benchmark::kMillisecond);

void BM_GiflibDecode(benchmark::State& state) {
    const std::vector<uint8_t> file = encoded_scene();
    for (auto _ : state) {
        // A fresh reader starts each decode at byte 0 again.
        Reader reader{&file, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&reader, giflib_read, &error);
        if (DGifSlurp(gif) != GIF_OK) state.SkipWithError("slurp");
        // Has to come before DGifCloseFile, which frees the raster.
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_GiflibDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
