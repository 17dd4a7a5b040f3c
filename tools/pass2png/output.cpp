#include "pass2png/output.h"

#include <fcntl.h>
#include <png.h>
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

PngStream::~PngStream() {
    png_structp png = static_cast<png_structp>(png_);
    png_infop info = static_cast<png_infop>(info_);
    if (png) png_destroy_write_struct(&png, &info);
}

void PngStream::write_data(void* p, unsigned char* data, size_t n) {
    auto* self = static_cast<PngStream*>(png_get_io_ptr(static_cast<png_structp>(p)));
    // A failed write is remembered, not raised, so no jump leaves a frame of ours.
    if (!self->failed_ && std::fwrite(data, 1, n, self->file_) != n) {
        self->failed_ = true;
        self->errno_ = errno;
    }
}

void PngStream::flush_data(void*) {}

bool PngStream::begin(FILE* f, int width, int height, int channels, const TextChunks& text, int depth) {
    depth_ = depth;
    file_ = f;
    text_ = text;
    chunks_.resize(text_.size());
    for (size_t i = 0; i < text_.size(); ++i) {
        chunks_[i] = {};
        chunks_[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks_[i].key = const_cast<char*>(text_[i].first.c_str());
        chunks_[i].text = const_cast<char*>(text_[i].second.c_str());
    }
    return start(width, height, channels);
}

// Apart from begin(), so that no object of ours lives in the frame libpng may jump to.
bool PngStream::start(int width, int height, int channels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_ = png;
    info_ = info;
    if (!info) return failed_ = true, false;
    if (setjmp(png_jmpbuf(png))) return failed_ = true, false;
    png_set_write_fn(png, this, reinterpret_cast<png_rw_ptr>(&PngStream::write_data),
                     reinterpret_cast<png_flush_ptr>(&PngStream::flush_data));
    // A received picture is noisy: zlib's harder levels, and trying every filter on every
    // row, cost more than the whole decoding for a few per cent of the file; on what is left
    // once each row has the one above taken off (a scan line is much like the next) a search
    // for repeats finds little, and Huffman codes alone give nearly all of it. Against
    // level 3 with every filter tried, a pass's file grows by 3-6 % at a quarter of the time.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_HUFFMAN_ONLY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth_,
                 channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_text(png, info, static_cast<png_textp>(chunks_.data()), int(chunks_.size()));
    png_write_info(png, info);
    return !failed_;
}

void PngStream::row(const uint8_t* pixels) {
    png_structp png = static_cast<png_structp>(png_);
    if (!png || failed_) return;
    if (setjmp(png_jmpbuf(png))) {
        failed_ = true;
        return;
    }
    png_write_row(png, pixels);
}

bool PngStream::end(const TextChunks& trailing) {
    png_structp png = static_cast<png_structp>(png_);
    if (!png || failed_) return false;
    std::vector<png_text> chunks(trailing.size());
    for (size_t i = 0; i < trailing.size(); ++i) {
        chunks[i] = {};
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char*>(trailing[i].first.c_str());
        chunks[i].text = const_cast<char*>(trailing[i].second.c_str());
    }
    return finish(chunks.data(), int(chunks.size()));
}

// Apart from end(), so that no object of ours lives in the frame libpng may jump to.
bool PngStream::finish(void* chunks, int count) {
    png_structp png = static_cast<png_structp>(png_);
    if (setjmp(png_jmpbuf(png))) return failed_ = true, false;
    // libpng copies the text; chunks set after the header are written at the end.
    if (count > 0) png_set_text(png, static_cast<png_infop>(info_), static_cast<png_textp>(chunks), count);
    png_write_end(png, static_cast<png_infop>(info_));
    // What the stream still holds reaches the file now, so a full disk shows here.
    if (!failed_ && std::fflush(file_) != 0) failed_ = true, errno_ = errno;
    return !failed_;
}

}  // namespace pass2png
