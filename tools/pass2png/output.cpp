#include "pass2png/output.h"
#include "pass2png/workers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

namespace pass2png {
namespace {

// The one named working file that may exist, for the signal handler to remove.
char g_named[4096];
volatile sig_atomic_t g_has_named = 0;

void on_interrupt(int sig) {
    if (g_has_named) unlink(g_named);
    signal(sig, SIG_DFL);
    raise(sig);
}

void set_named(const std::string& name) {
    g_has_named = 0;
    if (name.empty() || name.size() >= sizeof g_named) return;
    std::memcpy(g_named, name.c_str(), name.size() + 1);
    g_has_named = 1;
}

std::string folder_of(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

std::string working_name(const std::string& target) {
    std::random_device rd;
    char tag[32];
    std::snprintf(tag, sizeof tag, ".%d.%08x.part", int(getpid()), unsigned(rd()));
    const std::filesystem::path t(target);
    return (t.parent_path() / ("." + t.filename().string() + tag)).string();
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void remove_working_file_on_interrupt() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, on_interrupt);
}

SafeOutput::~SafeOutput() { discard(); }

void SafeOutput::discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    fd_ = -1;
    if (!named_.empty()) {
        set_named("");
        unlink(named_.c_str());
        named_.clear();
    }
}

bool SafeOutput::open(const std::string& target, std::string& error) {
    target_ = target;
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot write " + target + ": it is a folder";
        return false;
    }
    const std::string folder = folder_of(target);
    // Unnamed until it is whole: a kill at any moment leaves nothing.
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    unnamed_ = fd_ >= 0;
    if (!unnamed_) {
        std::string name = folder + "/." + std::filesystem::path(target).filename().string() +
                           ".XXXXXX";
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot write in " + folder + ": " + std::strerror(errno);
            return false;
        }
        named_ = name;
        set_named(named_);
    }
    // As a file made by its name would be: the umask's say, not the working file's 0600.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    file_ = fdopen(fd_, "wb");
    if (!file_) {
        error = "cannot write in " + folder + ": " + std::strerror(errno);
        close(fd_);
        fd_ = -1;
        discard();
        return false;
    }
    return true;
}

bool SafeOutput::commit(std::string& error) {
    if (!file_) return false;
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        error = "cannot write " + target_ + ": " + std::strerror(errno ? errno : EIO);
        discard();
        return false;
    }
    if (unnamed_) {
        // A name of its own first (link cannot replace), then over the target at once.
        const std::string name = working_name(target_);
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        set_named(name);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            error = "cannot write " + target_ + ": " + std::strerror(errno);
            set_named("");
            discard();
            return false;
        }
        named_ = name;
    }
    if (std::rename(named_.c_str(), target_.c_str()) != 0) {
        error = "cannot write " + target_ + ": " + std::strerror(errno);
        discard();
        return false;
    }
    set_named("");
    named_.clear();
    std::fclose(file_);
    file_ = nullptr;
    return true;
}

namespace {

constexpr size_t kBandRows = 8;  // rows deflated together (a band: 17 KB of a grey pass)
constexpr size_t kBandsInFlight = 32;

void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) v.push_back(uint8_t(x >> shift));
}

}  // namespace

struct PngStream::Band {
    std::vector<uint8_t> filtered;  // its rows, each with its filter byte
    std::vector<uint8_t> packed;    // deflated
    size_t length = 0;              // of `filtered`, kept once that is freed
    unsigned long adler = 1;        // of `filtered`
    bool last = false;
    bool ok = true;
    std::future<void> done;
};

PngStream::~PngStream() {
    for (auto& b : sent_)
        if (b->done.valid()) b->done.wait();
}

void PngStream::chunk(const char* type, const uint8_t* data, size_t n) {
    if (failed_) return;
    std::vector<uint8_t> head;
    put32(head, uint32_t(n));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (n > 0) crc = crc32(crc, data, uInt(n));
    std::vector<uint8_t> tail;
    put32(tail, uint32_t(crc));
    if (std::fwrite(head.data(), 1, head.size(), file_) != head.size() ||
        (n > 0 && std::fwrite(data, 1, n, file_) != n) ||
        std::fwrite(tail.data(), 1, tail.size(), file_) != tail.size()) {
        failed_ = true;
        errno_ = errno;
    }
}

void PngStream::text_chunks(const TextChunks& text) {
    for (const auto& [key, value] : text) {
        std::vector<uint8_t> data(key.begin(), key.end());
        data.push_back(0);
        data.insert(data.end(), value.begin(), value.end());
        chunk("tEXt", data.data(), data.size());
    }
}

bool PngStream::begin(FILE* f, int width, int height, int channels, const TextChunks& text, int depth) {
    file_ = f;
    stride_ = size_t(width) * size_t(channels) * size_t(depth / 8);
    previous_.assign(stride_, 0);  // the first row's "row above" is zeros
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::fwrite(signature, 1, sizeof signature, file_) != sizeof signature) {
        failed_ = true;
        errno_ = errno;
    }
    std::vector<uint8_t> ihdr;  // the image header
    put32(ihdr, uint32_t(width));
    put32(ihdr, uint32_t(height));
    ihdr.push_back(uint8_t(depth));
    ihdr.push_back(channels == 3 ? 2 : 0);  // colour type: RGB or grey
    ihdr.push_back(0);  // compression: deflate
    ihdr.push_back(0);  // filter method: adaptive, one filter byte a row
    ihdr.push_back(0);  // no interlace
    chunk("IHDR", ihdr.data(), ihdr.size());
    text_chunks(text);
    band_ = std::make_shared<Band>();
    return !failed_;
}

void PngStream::row(const uint8_t* pixels) {
    if (failed_) return;
    std::vector<uint8_t>& out = band_->filtered;
    out.reserve(kBandRows * (stride_ + 1));
    out.push_back(2);  // the up filter
    const size_t at = out.size();
    out.resize(at + stride_);
    uint8_t* o = out.data() + at;
    const uint8_t* up = previous_.data();
    for (size_t i = 0; i < stride_; ++i) o[i] = uint8_t(pixels[i] - up[i]);
    std::copy(pixels, pixels + stride_, previous_.begin());
    if (out.size() >= kBandRows * (stride_ + 1)) send_band(false);
}

void PngStream::send_band(bool last) {
    std::shared_ptr<Band> b = std::move(band_);
    band_ = std::make_shared<Band>();
    b->last = last;
    b->length = b->filtered.size();
    Band* band = b.get();
    b->done = run_async([band] {
        band->adler = adler32(1, band->filtered.data(), uInt(band->filtered.size()));
        z_stream z{};
        // Raw deflate: the stream's header and checksum are the file's, written once.
        if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY) != Z_OK) {
            band->ok = false;
            return;
        }
        band->packed.resize(deflateBound(&z, uLong(band->filtered.size())) + 16);
        z.next_in = band->filtered.data();
        z.avail_in = uInt(band->filtered.size());
        z.next_out = band->packed.data();
        z.avail_out = uInt(band->packed.size());
        const int r = deflate(&z, band->last ? Z_FINISH : Z_FULL_FLUSH);
        band->ok = band->last ? r == Z_STREAM_END : r == Z_OK && z.avail_in == 0;
        band->packed.resize(band->packed.size() - z.avail_out);
        deflateEnd(&z);
        std::vector<uint8_t>().swap(band->filtered);
    });
    sent_.push_back(std::move(b));
    while (sent_.size() > kBandsInFlight) write_band();
}

// The oldest band, once deflated, as a chunk of the picture's data.
void PngStream::write_band() {
    std::shared_ptr<Band> b = std::move(sent_.front());
    sent_.pop_front();
    b->done.get();
    if (!b->ok) failed_ = true;
    // The checksum of all the rows, from each band's, in order.
    adler_ = adler32_combine(adler_, b->adler, z_off_t(b->length));
    std::vector<uint8_t> data;
    if (!header_written_) {
        data = {0x78, 0x01};  // zlib's header: deflate, 32 KB window, the fastest level
        header_written_ = true;
    }
    data.insert(data.end(), b->packed.begin(), b->packed.end());
    if (b->last) put32(data, uint32_t(adler_));
    chunk("IDAT", data.data(), data.size());
}

bool PngStream::end(const TextChunks& trailing) {
    if (!file_) return false;
    send_band(true);
    while (!sent_.empty()) write_band();
    text_chunks(trailing);
    chunk("IEND", nullptr, 0);
    // What the stream still holds reaches the file now, so a full disk shows here.
    if (!failed_ && std::fflush(file_) != 0) failed_ = true, errno_ = errno;
    return !failed_;
}

}  // namespace pass2png
